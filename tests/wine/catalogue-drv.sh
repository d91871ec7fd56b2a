#!/usr/bin/env bash
# The Driver Management window (64-bit build) under Wine and a private Xvfb server, in a fresh
# prefix with a removable drive K: labelled KORVELLA that holds the demo catalogue: the search,
# a user driver picked in the list view, recatalogued, then deleted through the confirmation
# box; a driver that an original uses is refused while the busy panel lies over the list. The
# catalogue (sqlite3) and the driver files
# are checked afterwards. Screenshots of both panels and of the confirmation box go to
# WORK_DIR/screens, and again in English, Portuguese and Italian to screens/en, pt and it,
# with every caption checked to fit its control. Every wait polls with a time-out; the
# prefix's processes end with the suite, pass or fail.
# Usage: catalogue-drv.sh BIN_DIR DRVMNG_HOST_EXE WORK_DIR DEMO_DRIVE_TOOL
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
work=$3
demo_tool=$4
rm -rf "$work"
mkdir -p "$work/programs" "$work/screens"
cp "$2" "$work/programs/drvmng_host.exe"
host="$work/programs/drvmng_host.exe"
drive="$work/drive-k"
product="$drive/QEL_Korvella"
db="$product/Database/qel.db"
drk="$product/Database/DRK"

# The native fixture tool writes the demo drive (tools/test builds the native flavour first).
kit_demo_drive "$drive" "$demo_tool" "$KIT_WINE_BIN/QELKorvella.exe" || exit 1

kit_suite_begin "$work" "$drive"

W='caption=Driver Management'
BOX='caption=Brelvast - Tavrolen'
FREE=USR_PUNTO12_STAGE1 # a user driver that no original uses
USED=USR_GOLF4_ECO      # the user driver of the original 2

# sql STATEMENT: one value of the catalogue, as sqlite3 prints it.
sql() { sqlite3 -batch -noheader "$db" "$1"; }
# is WANT COMMAND...: the command prints exactly WANT.
is() {
  local want=$1 got; shift
  got=$("$@") || return 1
  [ "$got" = "$want" ] || { echo "got \"$got\", not \"$want\" from $*"; return 1; }
}

# Opens the window as the console does and waits for it.
open_window() {
  kit_start "$host"
  pids+=("$kit_started")
  host_pid=$kit_started
  kit_ui wait "$W" 30 >/dev/null
}

# ---- cases --------------------------------------------------------------------------------

case_recatalogue_then_delete() {
  open_window || return 1
  kit_ui expect-visible "$W" Button4 10 \; expect-disabled "$W" BTN_RIC 5 \; \
         expect-disabled "$W" BTN_DEL 5 \; expect-hidden "$W" TE_DRV_NAME 5 || return 1
  kit_ui click "$W" Button4 \; expect-rows "$W" DrvList 2 10 || return 1
  # The real list view: the placeholder-free rows of both user drivers, one column each.
  kit_ui rows "$W" DrvList | tr -d '\r' | grep -q "	$FREE	Punto 1.2 elaborazione utente	" \
    || { echo "no row of $FREE in the list"; kit_ui rows "$W" DrvList; return 1; }
  kit_ui select-row "$W" DrvList "text=$FREE" 10 \; \
         expect-enabled "$W" BTN_RIC 5 \; expect-enabled "$W" BTN_DEL 5 || return 1
  kit_screenshot "$W" "$work/screens/drvmng-list-panel.png"

  kit_ui click "$W" BTN_RIC \; expect-visible "$W" TE_DRV_NAME 10 \; \
         expect-text "$W" TE_DRV_NAME "$FREE" 5 \; expect-text "$W" NewMarcaCB FIAT 5 \; \
         expect-text "$W" NewModelloCB "PUNTO 1.2 8V" 5 \; expect-hidden "$W" DrvList 5 || return 1
  kit_ui select "$W" NewMarcaCB VOLKSWAGEN \; select "$W" NewModelloCB "GOLF IV" \; \
         type "$W" Drv_desc "Golf dell'officina" \; expect-enabled "$W" BTN_UPD_DRV 5 || return 1
  kit_screenshot "$W" "$work/screens/drvmng-recatalogue-panel.png"
  kit_ui click "$W" BTN_UPD_DRV \; expect-msgbox "Driver ricatalogato con successo." 20 \; \
         answer OK 10 \; expect-visible "$W" TE_DRV_NAME 5 || return 1
  is "VOLKSWAGEN|GOLF IV 1.9 TDI|Golf dell'officina|True" \
     sql "select MARCA||'|'||MODELLO||'|'||DESCRIZIONE||'|'||FLAG_USER from DRIVERS where NOMEFILE='$FREE';" \
    || return 1

  # The message lies beneath the buttons it overlaps.
  kit_ui click "$W" BTN_DEL_DRV \; wait "$BOX" 20 \; \
         expect-text "$BOX" lblMsg "Vuoi Cancellare il Driver selezionato?" 5 \; \
         expect-uncovered "$BOX" btn_ok 5 \; expect-uncovered "$BOX" btn_cancel 5 || return 1
  kit_screenshot "$BOX" "$work/screens/drvmng-confirmation.png"
  kit_ui click "$BOX" btn_ok \; expect-msgbox "Eliminazione Driver completata con successo." 20 \; \
         answer OK 10 \; expect-visible "$W" DrvList 10 \; expect-hidden "$W" TE_DRV_NAME 5 \; \
         expect-disabled "$W" BTN_DEL 5 \; expect-rows "$W" DrvList 1 10 || return 1
  is 0 sql "select count(*) from DRIVERS where NOMEFILE='$FREE';" || return 1
  [ ! -e "$drk/$FREE.DRU" ] || { echo "the driver file $FREE.DRU is still there"; return 1; }
  is 1 sql "select count(*) from DRIVERS where NOMEFILE='$USED';" || return 1
  [ -e "$drk/$USED.DRU" ] || { echo "the driver file $USED.DRU went"; return 1; }

  kit_ui click "$W" Button1 \; gone "$W" 20 && wait_for 20 gone "$host_pid"
}

case_driver_of_an_original_is_refused() {
  open_window || return 1
  # The first case deleted the other user driver. The refusal is told while the busy panel
  # is up, lying over the list.
  kit_ui click "$W" Button4 \; expect-rows "$W" DrvList 1 10 \; select-row "$W" DrvList "text=$USED" 10 \; \
         click "$W" BTN_DEL \; \
         wait "$BOX" 20 \; click "$BOX" btn_ok \; \
         expect-msgbox "Il Driver è associato ad un originale. Impossibile rimuoverlo." 20 \; \
         expect-visible "$W" PNL_WAIT_DRV 5 \; expect-uncovered "$W" PNL_WAIT_DRV 5 || return 1
  kit_screenshot "$W" "$work/screens/drvmng-refused-busy.png"
  kit_ui answer OK 10 \; expect-hidden "$W" PNL_WAIT_DRV 5 || return 1
  # A cancelled confirmation asks nothing more.
  kit_ui click "$W" BTN_DEL \; wait "$BOX" 20 \; click "$BOX" btn_cancel \; gone "$BOX" 10 || return 1
  is 1 sql "select count(*) from DRIVERS where NOMEFILE='$USED';" || return 1
  [ -e "$drk/$USED.DRU" ] || { echo "the driver file $USED.DRU went"; return 1; }
  kit_ui close "$W" 5 \; gone "$W" 20 && wait_for 20 gone "$host_pid"
}

# ---- the window in each language ----------------------------------------------------------

declare -A TITLE=([0410]='Driver Management' [0409]='Driver Management' [0416]='Gerenciamento de Drivers')
declare -A LANGUAGE_DIR=([0410]=it [0409]=en [0416]=pt)
declare -A QUESTION=([0410]='Vuoi Cancellare il Driver selezionato?' [0409]='Delete the selected Driver?'
                     [0416]='Deseja apagar o driver selecionado?')

# Both panels (the list with its busy panel over it) and the confirmation box in the language
# chosen in the console, English and Portuguese, then Italian again: each photographed into
# screens/<en|pt|it>/ with every caption fitting its control. The confirmation is cancelled.
case_every_panel_in_each_language() {
  local locale w dir
  for locale in 0409 0416 0410; do
    kit_console_language $locale
    w="caption=${TITLE[$locale]}" dir="$work/screens/${LANGUAGE_DIR[$locale]}"
    mkdir -p "$dir"
    kit_start "$host"
    pids+=("$kit_started")
    host_pid=$kit_started
    kit_ui wait "$w" 30 >/dev/null \; click "$w" Button4 \; expect-rows "$w" DrvList 1 10 \; \
           select-row "$w" DrvList "text=$USED" 10 \; expect-enabled "$w" BTN_RIC 5 \; expect-fits "$w" 10 || return 1
    kit_screenshot "$w" "$dir/drvmng-list-panel.png"
    kit_ui show "$w" PNL_WAIT_DRV 5 \; expect-uncovered "$w" PNL_WAIT_DRV 5 || return 1
    kit_screenshot "$w" "$dir/drvmng-list-panel-busy.png"
    kit_ui hide "$w" PNL_WAIT_DRV 5 \; click "$w" BTN_RIC \; expect-visible "$w" TE_DRV_NAME 10 \; \
           expect-fits "$w" 10 || return 1
    kit_screenshot "$w" "$dir/drvmng-recatalogue-panel.png"
    kit_ui click "$w" Button6 \; expect-visible "$w" DrvList 10 \; select-row "$w" DrvList "text=$USED" 10 \; \
           click "$w" BTN_DEL \; wait "$BOX" 20 \; expect-text "$BOX" lblMsg "${QUESTION[$locale]}" 5 \; \
           expect-uncovered "$BOX" btn_ok 5 \; expect-uncovered "$BOX" btn_cancel 5 \; expect-fits "$BOX" 5 || return 1
    kit_screenshot "$BOX" "$dir/drvmng-confirmation.png"
    kit_ui click "$BOX" btn_cancel \; gone "$BOX" 10 \; click "$w" Button1 \; gone "$w" 20 && \
      wait_for 20 gone "$host_pid" || return 1
  done
  is 1 sql "select count(*) from DRIVERS where NOMEFILE='$USED';"
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_recatalogue_then_delete
  case_driver_of_an_original_is_refused
  case_every_panel_in_each_language
)
kit_run_cases "$work" "${cases[@]}"
