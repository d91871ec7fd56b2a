#!/usr/bin/env bash
# The catalogue's Windows end-to-end suite: the Database Management window (64-bit build)
# under Wine and a private Xvfb server, in a fresh prefix with a removable drive K: labelled
# KORVELLA that holds the demo catalogue and its sample files. The window is shown by a small
# program of the suite, as the console's "Gestione Database" shows it. Screenshots of the work
# panels go to WORK_DIR/screens. Every wait polls with a time-out; the prefix's processes end
# with the suite, pass or fail.
# Usage: catalogue-db.sh BIN_DIR DBFORM_WINDOW_EXE WORK_DIR DEMO_DRIVE_TOOL
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
work=$3
demo_tool=$4
rm -rf "$work"
mkdir -p "$work/programs" "$work/screens"
cp "$2" "$work/programs/dbform_window.exe"
window_exe="$work/programs/dbform_window.exe"
drive="$work/drive-k"
[ -x "$demo_tool" ] || { kit_log "FAIL no demo drive tool $demo_tool (build the native flavour)"; exit 1; }
"$demo_tool" "$drive" >/dev/null || exit 1

kit_suite_begin "$work" "$drive"

WIN='caption=Database Management'
PANELS=(Pnl_ORI1 Pnl_ORI2 PNL_MOD PNL_MOD2 PNL_MNG_DB PNL_MNG_DB_MOD)

open_window() {
  kit_start "$window_exe" 'K:\QEL_Korvella\'
  pids+=("$kit_started")
  window_pid=$kit_started
  kit_ui wait "$WIN" 60 >/dev/null
}
close_window() {
  kit_ui click "$WIN" BTN_DB_CLOSE \; gone "$WIN" 20 && wait_for 20 gone "$window_pid"
}
# Only the panel named is shown of the six.
only_panel() {
  local p checks=()
  for p in "${PANELS[@]}"; do
    if [ "$p" = "$1" ]; then checks+=(expect-visible "$WIN" "$p" 10 \;); else checks+=(expect-hidden "$WIN" "$p" 5 \;); fi
  done
  kit_ui "${checks[@]}" list >/dev/null
}

# ---- cases --------------------------------------------------------------------------------

case_window_opens_without_a_panel() {
  open_window || return 1
  local p checks=()
  for p in "${PANELS[@]}"; do checks+=(expect-hidden "$WIN" "$p" 5 \;); done
  kit_ui expect-visible "$WIN" BTN_DB_ORI 10 \; expect-visible "$WIN" BTN_DB_CLOSE 5 \; "${checks[@]}" \
         list >/dev/null || return 1
  kit_screenshot "$WIN" "$work/screens/window.png"
  close_window
}

case_panels_of_the_top_bar() {
  open_window || return 1
  kit_ui click "$WIN" BTN_DB_ORI || return 1
  only_panel Pnl_ORI1 || return 1
  kit_ui expect-enabled "$WIN" BTN_DB_openori 5 \; expect-disabled "$WIN" BTN_Reg_ori 5 || return 1
  kit_screenshot "$WIN" "$work/screens/pnl_ori1.png"
  kit_ui click "$WIN" BTN_DB_MOD || return 1
  only_panel PNL_MOD || return 1
  kit_ui expect-disabled "$WIN" MarcaORI 5 \; expect-disabled "$WIN" BTN_Reg_mod 5 || return 1
  kit_screenshot "$WIN" "$work/screens/pnl_mod.png"
  # The originals of a make, listed from the catalogue.
  kit_ui click "$WIN" BTN_DB_EXPORT \; select "$WIN" MarcaDB "FIAT" \; expect-enabled "$WIN" BTN_db_search 10 \; \
         click "$WIN" BTN_db_search \; expect-hidden "$WIN" PNL_Search_DB 20 || return 1
  only_panel PNL_MNG_DB || return 1
  kit_screenshot "$WIN" "$work/screens/pnl_mng_db.png"
  close_window
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_window_opens_without_a_panel
  case_panels_of_the_top_bar
)
kit_run_cases "$work" "${cases[@]}"
