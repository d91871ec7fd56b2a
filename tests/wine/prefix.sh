# shellcheck shell=bash
# Shell functions shared by the Wine suites and tools/run (sourced, not run): a fresh Wine
# prefix, the demo product drive, a drive of the prefix backed by a host folder with a label and
# a drive type, running programs and the UI driver in it, screenshots, and the end of the
# prefix's processes.
# Expects KIT_WINEPREFIX (the prefix folder) and KIT_WINE_BIN (the folder of uidriver.exe).

kit_wine=/usr/lib/wine/wine64
kit_wineserver=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine reads arguments and writes file names in the host's encoding.
export LC_ALL=C.UTF-8

kit_log() { echo "[$(date +%H:%M:%S)] $*"; }

# The host path as a Windows path through drive Z:.
kit_winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# kit_prefix_new DIR: a new prefix in DIR (whatever was there goes), ready to run programs.
kit_prefix_new() {
  export WINEPREFIX=$1
  [ -n "$WINEPREFIX" ] && [ "$WINEPREFIX" != / ] || return 1
  "$kit_wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$kit_wine" wineboot -i >/dev/null 2>&1 || true
  kit_prefix_fonts
  kit_prefix_managed N
  "$kit_wineserver" -w
  [ -d "$WINEPREFIX/dosdevices" ] && [ -f "$WINEPREFIX/system.reg" ]
}

# kit_prefix_fonts: Wine's own fonts (Debian's fonts-wine) that the windows use, the forms' face
# Tahoma (regular and bold) and Marlett, which draws the caption buttons, in the prefix's font
# folder, the only place Wine looks for them. Without them every "Tahoma" falls back to a wider
# face that cuts captions, and the caption buttons show letters.
kit_prefix_fonts() {
  local font
  for font in /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf; do
    [ -f "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  return 0
}

# kit_prefix_managed Y|N: whether the X window manager frames the prefix's windows. Without a
# window manager (Xvfb) Wine draws frames and captions itself only for windows it does not
# leave to one (N); screenshots then show the captions.
kit_prefix_managed() {
  local reg="$WINEPREFIX/kit-x11.reg"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="%s"\r\n' \
    "$1" >"$reg"
  "$kit_wine" regedit /S "$(kit_winpath "$reg")" >/dev/null 2>&1
}

# kit_drive_add LETTER HOSTDIR LABEL TYPE: drive LETTER: of the prefix shows HOSTDIR with the
# volume label LABEL; TYPE is one of Wine's drive types (floppy for a removable drive, hd, cdrom,
# network).
kit_drive_add() {
  local letter=${1,,} dir=$2 label=$3 type=$4
  mkdir -p "$dir"
  printf '%s\n' "$label" >"$dir/.windows-label"
  ln -sfn "$(readlink -f "$dir")" "$WINEPREFIX/dosdevices/$letter:"
  local reg="$WINEPREFIX/kit-drive-$letter.reg"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n"%s:"="%s"\r\n' \
    "$letter" "$type" >"$reg"
  "$kit_wine" regedit /S "$(kit_winpath "$reg")" >/dev/null 2>&1
  kit_prefix_restart
}

# kit_drive_remove LETTER: the drive is gone from the prefix.
kit_drive_remove() {
  local letter=${1,,}
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  local reg="$WINEPREFIX/kit-drive-$letter.reg"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n"%s:"=-\r\n' \
    "$letter" >"$reg"
  "$kit_wine" regedit /S "$(kit_winpath "$reg")" >/dev/null 2>&1
  kit_prefix_restart
}

# kit_prefix_restart: ends the prefix's processes, so that the next program starts a new
# server. The drive list and the drive types are read when the server's services start: a
# drive added or removed while they run keeps its old type, or stays listed.
kit_prefix_restart() {
  "$kit_wineserver" -k 2>/dev/null || true
  "$kit_wineserver" -w 2>/dev/null || true
}

# kit_console_language LOCALE: the language the console's "Lingue" menu keeps for the next
# start (0410 Italian, 0409 English, 0416 Portuguese), which its catalogue windows follow.
kit_console_language() {
  local reg="$WINEPREFIX/kit-language.reg"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvella\\qel_tools\\Localizer]\r\n"Language"=dword:0000%s\r\n' \
    "$1" >"$reg"
  "$kit_wine" regedit /S "$(kit_winpath "$reg")" >/dev/null 2>&1
}

# kit_demo_drive DIR DEMO_DRIVE_TOOL STANDIN_EXE: the demo product drive in DIR, as the native
# tool writes it (the catalogue, the sample files, the batch file at the root) with the
# stand-in as the product's program; fails, saying so, when the tool has not been built.
kit_demo_drive() {
  local dir=$1 tool=$2 standin=$3
  if [ ! -x "$tool" ]; then
    kit_log "FAIL no demo drive tool at $tool (build the native flavour: tools/build native -- make_demo_drive)"
    return 1
  fi
  "$tool" "$dir" "$standin" >/dev/null
}

# kit_start PROGRAM [ARGS...]: starts a Windows program in the background from the current
# host folder; its process id (of the wine loader) is in kit_started.
kit_start() {
  "$kit_wine" "$@" >/dev/null 2>&1 &
  # shellcheck disable=SC2034 # read by the callers
  kit_started=$!
}

# kit_ui COMMAND ARGS...: runs the UI driver (see uidriver.cpp for its commands). Now and then
# Wine ends the driver before its work is done, with no word and exit code 1; the commands
# that it had not finished are then run once more, twice at most, saying so.
kit_ui() {
  local progress rc finished tries=0 args=("$@") rest word i
  progress=$(mktemp "${TMPDIR:-/tmp}/kit-ui.XXXXXX") || return 2
  while :; do
    : >"$progress"
    rc=0
    KIT_UI_PROGRESS=$(kit_winpath "$progress") "$kit_wine" "$KIT_WINE_BIN/uidriver.exe" "${args[@]}" || rc=$?
    finished=$(<"$progress")
    if [ "$rc" -eq 0 ] || [ "$finished" = failed ]; then break; fi
    tries=$((tries + 1))
    if [ "$tries" -gt 2 ]; then
      echo "uidriver: ended with exit code $rc and no word, $tries times, on: $*" >&2
      break
    fi
    echo "uidriver: ended with exit code $rc and no word after ${finished:-0} commands; the rest once more" >&2
    # The commands done are dropped: each one ends at its ";".
    rest=() i=0
    for word in "${args[@]}"; do
      if [ "$i" -ge "${finished:-0}" ]; then rest+=("$word"); fi
      [ "$word" != ";" ] || i=$((i + 1))
    done
    [ "${#rest[@]}" -gt 0 ] || { rc=0; break; }
    args=("${rest[@]}")
  done
  rm -f "$progress"
  return "$rc"
}

# kit_screenshot WINDOW FILE: a PNG of the window's part of the screen (all of the screen when
# the window cannot be found). The window is settled first so it shows its latest state.
# ImageMagick builds the picture from each window's own image (Wine's windows have a colormap
# of their own): the root window's image alone (xwd -root) shows a box that the program maps
# over one of its other windows as a black rectangle, though the box is painted.
kit_screenshot() {
  local spec=$1 file=$2 rect
  mkdir -p "$(dirname "$file")"
  kit_ui settle "$spec" 5 >/dev/null 2>&1 || true
  rect=$(kit_ui rect "$spec" 5 2>/dev/null | tr -d '\r') || rect=""
  if [ -n "$rect" ]; then
    set -- $rect
    # The window frame may reach off screen; clip it to the screen.
    local x=$(( $1 < 0 ? 0 : $1 )) y=$(( $2 < 0 ? 0 : $2 ))
    import -silent -window root -crop "${3}x${4}+${x}+${y}" +repage "png:$file"
  else
    import -silent -window root "png:$file"
  fi
}

# kit_prefix_end: ends every process of the prefix (and its server).
kit_prefix_end() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  kit_prefix_restart
}

# kit_under_xvfb "$@": runs the calling script again under a private Xvfb server (once) and
# exits with its status.
kit_under_xvfb() {
  [ -n "${KIT_IN_XVFB:-}" ] && return 0
  KIT_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
}

# ---- what every suite shares: its started processes, polling waits and the case runner ----

# The processes a suite started (kit_start); a failed case's leftovers are ended before the
# next case, and everything still running when the suite ends.
pids=()
kit_end_started() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  kit_prefix_end
}

# wait_for SECS COMMAND...: polls the command until it succeeds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# kit_suite_begin WORK DRIVE_DIR: a fresh prefix in WORK/prefix with the removable drive K:
# labelled KORVELLA on DRIVE_DIR; the suite's processes and the prefix end with the script.
kit_suite_begin() {
  trap kit_end_started EXIT
  kit_log "prefix $1/prefix"
  kit_prefix_new "$1/prefix" || { kit_log "FAIL no Wine prefix"; exit 1; }
  kit_drive_add k "$2" KORVELLA floppy
  cd "$1" || exit 1
}

# kit_run_cases WORK CASE...: runs each case function (not in a subshell: a case records what
# it starts in pids), logs its outcome and, for a failed one, its output and the open windows.
# Answers whether every case passed.
kit_run_cases() {
  local work=$1; shift
  local failures=0 name rc t0 log p
  for name in "$@"; do
    t0=$SECONDS log="$work/$name.log"
    "$name" >"$log" 2>&1; rc=$?
    if [ $rc -eq 0 ]; then
      kit_log "ok   $name ($((SECONDS - t0)) s)"
    else
      kit_log "FAIL $name ($((SECONDS - t0)) s)"
      sed 's/^/     /' "$log"
      kit_ui list 2>/dev/null | sed 's/^/     window: /'
      failures=$((failures + 1))
      # What the case left running must not disturb the next one.
      for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
      for p in "${pids[@]}"; do wait_for 20 gone "$p"; done
    fi
    pids=()
  done
  kit_log "screenshots in $work/screens: $(cd "$work/screens" && ls | tr '\n' ' ')"
  kit_log "$failures of $# cases failed"
  [ "$failures" -eq 0 ]
}
