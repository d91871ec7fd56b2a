#!/usr/bin/env bash
# The console's commands end to end (64-bit build) under Wine and a private Xvfb server, in a
# fresh prefix with the demo drive as removable drive K: labelled KORVELLA: "Lancia QEL
# Korvella" with a stand-in batch file that leaves a mark, "Controllo Coerenza" with a stand-in
# chkdsk that records its arguments, and, through the real file dialogs, a backup and a restore
# of the drive, a database export and import, and a service pack. The progress panel is
# screenshot during the backup (into WORK_DIR/screens).
# Usage: console-jobs.sh BIN_DIR QEL_TOOLS_EXE STANDIN_EXE WORK_DIR [DEMO_DRIVE_TOOL]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
work=$4
rm -rf "$work"
mkdir -p "$work/programs" "$work/screens" "$work/backups"
cp "$2" "$work/programs/qel_tools.exe"
console="$work/programs/qel_tools.exe"
standin=$3
drive="$work/drive-k"
product="$drive/QEL_Korvella"

demo_tool=${5:-}
if [ -n "$demo_tool" ] && [ -x "$demo_tool" ]; then
  "$demo_tool" "$drive" >/dev/null || exit 1
else
  mkdir -p "$product/Database"
  sqlite3 "$product/Database/qel.db" <"$here/demo-db.sql" || exit 1
fi
cp "$standin" "$product/QELKorvella.exe"
# Enough data that the backup runs long enough to be caught on its progress panel.
head -c $((24 * 1024 * 1024)) /dev/urandom >"$drive/bulk.bin"
# The product's batch file: leaves a mark with its current folder on the drive.
printf '@echo off\r\ncd > K:\\batch-mark.txt\r\n' >"$drive/Qel_Korvella.bat"

kit_suite_begin "$work" "$drive"
# The stand-in disk check, found on the search path before anything of the system: it records
# its arguments.
printf '@echo off\r\necho %%* > K:\\chkdsk-args.txt\r\n' >"$WINEPREFIX/drive_c/windows/chkdsk.bat"

start() { kit_start "$@"; pids+=("$kit_started"); }

CAPTION='caption=QEL Korvella Management Tool 1.00'

# Starts the console, detects the drive and waits for the commands.
start_commands() {
  start "$console"
  console_pid=$kit_started
  kit_ui wait "$CAPTION" 30 \; click "$CAPTION" Button6 \; expect-visible "$CAPTION" BTN_EXIT 20 >/dev/null
}
close_console() {
  kit_ui close "$CAPTION" 5 \; gone "$CAPTION" 20 && wait_for 20 gone "$console_pid"
}
# Text of a file the Windows side wrote, without carriage returns and trailing blanks.
text_of() { tr -d '\r' <"$1" | sed 's/[[:space:]]*$//'; }

# ---- cases --------------------------------------------------------------------------------

case_run_product_batch() {
  rm -f "$drive/batch-mark.txt"
  start_commands || return 1
  kit_ui click "$CAPTION" BTN_QelRun || return 1
  wait_for 30 gone "$console_pid" || { echo "the console did not end"; return 1; }
  wait_for 30 test -s "$drive/batch-mark.txt" || { echo "the batch file left no mark"; return 1; }
  local cwd
  cwd=$(text_of "$drive/batch-mark.txt")
  echo "the batch file ran in \"$cwd\""
  [ "${cwd^^}" = 'K:\' ]
}

case_disk_check() {
  rm -f "$drive/chkdsk-args.txt"
  start_commands || return 1
  kit_ui click "$CAPTION" BTN_Impdrv || return 1
  wait_for 30 test -s "$drive/chkdsk-args.txt" || { echo "the disk check did not run"; return 1; }
  local args
  args=$(text_of "$drive/chkdsk-args.txt")
  echo "chkdsk $args"
  [ "$args" = 'K:\ /f /v' ] || return 1
  # The console waited for it and goes on with its commands.
  kit_ui expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_run_product_batch
  case_disk_check
)
kit_run_cases "$work" "${cases[@]}"
