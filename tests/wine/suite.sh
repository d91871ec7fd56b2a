#!/usr/bin/env bash
# The Windows end-to-end suite: the console and the launcher (64-bit build) under Wine and a
# private Xvfb server, in a fresh prefix with a removable drive K: labelled KORVELLA that holds
# the catalogue and the stand-in of the product's program. Every caption of the main window is
# checked to fit its control in each language. Screenshots of the console's panels go to
# WORK_DIR/screens. Every wait polls with a time-out; the prefix's processes end with
# the suite, pass or fail.
# Usage: suite.sh BIN_DIR QEL_TOOLS_EXE KORVELLA_START_EXE STANDIN_EXE WORK_DIR DEMO_DRIVE_TOOL
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
work=$5
rm -rf "$work"
mkdir -p "$work/programs" "$work/screens"
# The programs run from a folder of the run, so that nothing they write beside themselves
# outlives it.
cp "$2" "$work/programs/qel_tools.exe"
cp "$3" "$work/programs/Korvella_start.exe"
console="$work/programs/qel_tools.exe"
launcher="$work/programs/Korvella_start.exe"
drive="$work/drive-k"
product="$drive/QEL_Korvella"
started="$product/started.txt"

# The demo drive of the native fixture tool (tools/test builds the native flavour first).
kit_demo_drive "$drive" "${6:-}" "$4" || exit 1

kit_suite_begin "$work" "$drive"
start() { kit_start "$@"; pids+=("$kit_started"); }

CAPTION='caption=QEL Korvella Management Tool 1.00'
COMMANDS=(BTN_QelRun BTN_DbMng BTN_Bck Button1 BTN_Restore Button2 BTN_Impdrv Button4 BTN_SP BTN_EXIT)

# Starts the console and waits for its main window.
start_console() {
  start "$console"
  console_pid=$kit_started
  kit_ui wait "$CAPTION" 30 >/dev/null
}
# Closes the console's main window and waits for the program to end.
close_console() {
  kit_ui close "$CAPTION" 5 \; gone "$CAPTION" 20 && wait_for 20 gone "$console_pid"
}

# ---- cases --------------------------------------------------------------------------------

case_launcher_starts_product() {
  rm -f "$started"
  start "$launcher"
  local pid=$kit_started
  wait_for 60 test -s "$started" || { echo "the product's program was not started"; return 1; }
  wait_for 20 gone "$pid" || { echo "the launcher did not end"; return 1; }
  local cwd cmdline
  cwd=$(sed -n 's/^cwd=//p' "$started" | tr -d '\r')
  cmdline=$(sed -n 's/^cmdline=//p' "$started" | tr -d '\r')
  echo "started in \"$cwd\" as $cmdline"
  case "${cwd,,}" in 'k:\qel_korvella' | 'k:\qel_korvella\') ;; *) return 1 ;; esac
  grep -qiF 'K:\QEL_Korvella\QELKorvella.exe' <<<"$cmdline"
}

case_launcher_without_drive() {
  kit_drive_remove k
  rm -f "$started"
  start "$launcher"
  local pid=$kit_started rc=0
  kit_ui expect-msgbox "Korvella not found!" 60 \; answer OK 10 || rc=1
  [ $rc -eq 0 ] && { wait_for 20 gone "$pid" || { echo "the launcher did not end"; rc=1; }; }
  [ ! -e "$started" ] || { echo "the product's program was started"; rc=1; }
  kit_drive_add k "$drive" KORVELLA floppy
  return $rc
}

case_console_automatic_detection() {
  start_console || return 1
  kit_ui expect-visible "$CAPTION" Button6 10 \; expect-visible "$CAPTION" Button7 5 \; \
         expect-hidden "$CAPTION" Button3 5 \; expect-hidden "$CAPTION" BTN_EXIT 5 || return 1
  kit_screenshot "$CAPTION" "$work/screens/panel3-detection.png"
  kit_ui click "$CAPTION" Button6 || return 1
  local b checks=()
  for b in "${COMMANDS[@]}"; do
    checks+=(expect-visible "$CAPTION" "$b" 10 \; expect-enabled "$CAPTION" "$b" 5 \;)
  done
  kit_ui "${checks[@]}" expect-hidden "$CAPTION" Button6 5 || return 1
  kit_screenshot "$CAPTION" "$work/screens/panel1-commands.png"
  close_console
}

case_console_manual_fixed_drive() {
  start_console || return 1
  kit_ui click "$CAPTION" Button7 \; expect-visible "$CAPTION" CB_Korv 10 \; \
         expect-text "$CAPTION" lblKorvselect "Korvella non rilevata: Selezionare l'unità corretta." 5 \
    || return 1
  kit_screenshot "$CAPTION" "$work/screens/pkorvunit-manual.png"
  # C: is the prefix's fixed disk: refused, and the panel stays.
  kit_ui select "$CAPTION" CB_Korv "c:" \; click "$CAPTION" Button3 \; \
         expect-msgbox "Drive non campatibile con Chiave Korvella." 30 \; answer OK 10 \; \
         expect-visible "$CAPTION" CB_Korv 5 \; expect-hidden "$CAPTION" BTN_EXIT 5 || return 1
  # The removable drive chosen by hand is accepted, with every command.
  local b checks=()
  for b in "${COMMANDS[@]}"; do checks+=(expect-enabled "$CAPTION" "$b" 10 \;); done
  kit_ui select "$CAPTION" CB_Korv "k:" \; click "$CAPTION" Button3 \; \
         expect-visible "$CAPTION" BTN_EXIT 10 \; "${checks[@]}" expect-hidden "$CAPTION" CB_Korv 5 \
    || return 1
  close_console
}

case_console_refuses_while_product_runs() {
  rm -f "$started"
  start "$product/QELKorvella.exe" wait
  local product_pid=$kit_started
  wait_for 60 test -s "$started" || { echo "the stand-in did not start"; return 1; }
  start "$console"
  console_pid=$kit_started
  local rc=0
  kit_ui expect-msgbox "QEL Korvella in funzione. Chiudere QEL Korvella e rilanciare il programma." 30 \; \
         answer OK 10 || rc=1
  [ $rc -eq 0 ] && { wait_for 30 gone "$console_pid" || { echo "the console did not end"; rc=1; }; }
  kill "$product_pid" 2>/dev/null
  wait_for 20 gone "$product_pid"
  return $rc
}

case_language_switch_to_english() {
  start_console || return 1
  kit_ui menu "$CAPTION" "File/Lingue/English (United States)" \; \
         expect-text "$CAPTION" Button6 "Automatic Detection" 10 \; \
         expect-text "$CAPTION" Button7 "Manual Detection" 5 \; \
         expect-text "$CAPTION" Label1 "QEL KORVELLA Detection" 5 || return 1
  kit_ui click "$CAPTION" Button6 \; \
         expect-text "$CAPTION" BTN_QelRun "Run QEL Korvella" 10 \; \
         expect-text "$CAPTION" BTN_Bck "Take Backup" 5 \; \
         expect-text "$CAPTION" BTN_Restore "Restore Backup" 5 \; \
         expect-text "$CAPTION" BTN_Impdrv "Check Consistency" 5 \; \
         expect-text "$CAPTION" BTN_SP "Korvella Service Pack" 5 \; \
         expect-text "$CAPTION" BTN_DbMng "Database" 5 \; \
         expect-text "$CAPTION" Button1 "Export Database" 5 \; \
         expect-text "$CAPTION" Button2 "Import Database" 5 \; \
         expect-text "$CAPTION" Button4 "User Driver" 5 \; \
         expect-text "$CAPTION" BTN_EXIT "Exit" 5 || return 1
  kit_screenshot "$CAPTION" "$work/screens/panel1-english.png"
  close_console || return 1
  # The choice is kept for the next start.
  start_console || return 1
  kit_ui expect-text "$CAPTION" Button6 "Automatic Detection" 10 || return 1
  close_console
}

# Every caption of the main window fits its control in each language, the commands' too: the
# detection panel as the console starts, then the commands after the automatic detection.
# Italian comes last, so the choice the console keeps is its first one again.
case_captions_fit_in_each_language() {
  local locale
  for locale in 0409 0416 0410; do
    kit_console_language $locale
    start_console || return 1
    kit_ui expect-visible "$CAPTION" Button6 10 \; expect-fits "$CAPTION" 10 \; click "$CAPTION" Button6 \; \
           expect-visible "$CAPTION" BTN_SP 10 \; expect-fits "$CAPTION" 10 || return 1
    kit_screenshot "$CAPTION" "$work/screens/panel1-commands-$locale.png"
    close_console || return 1
  done
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_launcher_starts_product
  case_launcher_without_drive
  case_console_automatic_detection
  case_console_manual_fixed_drive
  case_console_refuses_while_product_runs
  case_language_switch_to_english
  case_captions_fit_in_each_language
)
kit_run_cases "$work" "${cases[@]}"
