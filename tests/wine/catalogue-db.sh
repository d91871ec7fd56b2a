#!/usr/bin/env bash
# The catalogue's Windows end-to-end suite: the Database Management window (64-bit build)
# under Wine and a private Xvfb server, in a fresh prefix with a removable drive K: labelled
# KORVELLA that holds the demo catalogue and its sample files. The window is shown by a small
# program of the suite, as the console's "Gestione Database" shows it. The round trip registers
# an original and a modified file through the real file dialogs and list views, exports both
# through the real save dialog and deletes the modified file, checking the catalogue with
# sqlite3 and the stored files with unzip after each step. Screenshots of the work panels go
# to WORK_DIR/screens; every panel is photographed again in English, Portuguese and Italian
# (screens/en, pt, it), with every caption checked to fit its control and every busy panel
# lying over its work panel's controls. Last, the window's three searches over a catalogue of
# thousands of rows show their busy panels over their lists. Every wait polls with
# a time-out; the prefix's processes end with the suite, pass or fail.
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
kit_demo_drive "$drive" "$demo_tool" "$KIT_WINE_BIN/QELKorvella.exe" || exit 1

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
# only_panel PANEL [WIN]: only the panel named is shown of the six.
only_panel() {
  local p w=${2:-$WIN} checks=()
  for p in "${PANELS[@]}"; do
    if [ "$p" = "$1" ]; then checks+=(expect-visible "$w" "$p" 10 \;); else checks+=(expect-hidden "$w" "$p" 5 \;); fi
  done
  kit_ui "${checks[@]}" list >/dev/null
}

# ---- the catalogue and the stored files as the host sees them ----------------------------

catalogue="$drive/QEL_Korvella/Database/qel.db"
samples="$drive/Samples"
exports="$work/exports"
mkdir -p "$exports"
ORIGINAL=punto12_iaw59f.bin
MODIFIED=punto12_iaw59f_mod.bin

# expect_sql SQL WANT: the query answers exactly WANT (rows by line, columns by "|").
expect_sql() {
  local got
  got=$(sqlite3 "$catalogue" "$1") || { echo "sqlite3 failed on: $1"; return 1; }
  [ "$got" = "$2" ] && return 0
  printf 'catalogue: %s\n  answers: %s\n  wanted:  %s\n' "$1" "$got" "$2"
  return 1
}
md5_upper() { md5sum "$1" | cut -c1-32 | tr a-f A-F; }
# A stored ECU file: a sound one-entry archive whose entry bears the file's own name.
expect_stored() {
  local file=$1 name
  name=$(basename "$file")
  unzip -tq "$file" || { echo "unzip -t refuses $file"; return 1; }
  [ "$(unzip -Z1 "$file")" = "$name" ] || { echo "$file does not hold the one entry $name"; return 1; }
}
# expect_same EXPORTED SOURCE: the exported file is the source byte for byte.
expect_same() {
  wait_for 20 test -f "$1" || { echo "no exported file $1"; return 1; }
  cmp "$1" "$2"
}
# confirm_registration PANEL SHOT BUTTON SEARCH_PANEL FILE_BOX: the registration panel shown
# alone and photographed, then confirmed with BUTTON (string 1024), which leads back to the
# search panel with its file box emptied.
confirm_registration() {
  only_panel "$1" || return 1
  kit_screenshot "$WIN" "$work/screens/$2"
  kit_ui click "$WIN" "$3" \; expect-msgbox "File Registrato corettamente" 30 \; answer OK 10 \; \
         expect-visible "$WIN" "$4" 10 \; expect-text "$WIN" "$5" "" 5
}
# The key the next registration takes (the largest plus one).
next_key() { sqlite3 "$catalogue" "select ifnull(max($1)+1,1) from $2;"; }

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

# An original chosen through the open dialog, identified, its driver selected in the list,
# described and registered: its ORI row and stored file "Database\ORI\<id>.ori".
case_register_original() {
  local id md5
  id=$(next_key id_ori ori) md5=$(md5_upper "$samples/$ORIGINAL")
  open_window || return 1
  kit_ui click "$WIN" BTN_DB_ORI \; click "$WIN" BTN_DB_openori \; \
         open-file "K:\\Samples\\$ORIGINAL" 30 \; expect-text "$WIN" TB_ORI_FILE "K:\\Samples\\$ORIGINAL" 10 \; \
         expect-hidden "$WIN" Pnl_searching 30 \; expect-rows "$WIN" DrvList 2 20 || return 1
  kit_ui rows "$WIN" DrvList | tr -d '\r' >"$work/drvlist.txt"
  grep -q $'^[0-9]\tFI_PUNTO12_IAW59F\tPunto 1.2 8V Marelli IAW 59F\tMARELLI IAW 59F 59F.M5\t27C512\tSI$' \
       "$work/drvlist.txt" || { echo "DrvList:"; cat "$work/drvlist.txt"; return 1; }
  kit_ui select-row "$WIN" DrvList "text=FI_PUNTO12_IAW59F" \; expect-enabled "$WIN" BTN_Reg_ori 10 \; \
         click "$WIN" BTN_Reg_ori \; expect-visible "$WIN" Pnl_ORI2 10 \; \
         expect-text "$WIN" T_DRIVER FI_PUNTO12_IAW59F 5 \; \
         type "$WIN" T_DESC $'Punto cliente Verdi\nlettura da banco' || return 1
  confirm_registration Pnl_ORI2 pnl_ori2.png BTN_ORI_REG Pnl_ORI1 TB_ORI_FILE || return 1
  expect_sql "select ID_DRIVER, NOTE, NOMEFILE, PATH, MD5 from ORI where ID_ORI = $id;" \
             "FI_PUNTO12_IAW59F|Punto cliente Verdi"$'\r\n'"lettura da banco|$id.ori|$ORIGINAL|$md5" || return 1
  expect_stored "$drive/QEL_Korvella/Database/ORI/$id.ori" || return 1
  close_window
}

# A modified file chosen through the open dialog, its original found by make and selected in
# the list of originals, described and registered: its MOD row and "Database\MOD\<id>.mod".
case_register_modified() {
  local ori mod md5
  ori=$(sqlite3 "$catalogue" "select ID_ORI from ORI where PATH = '$ORIGINAL';")
  [ -n "$ori" ] || { echo "no registered $ORIGINAL to attach to"; return 1; }
  mod=$(next_key id_mod mod) md5=$(md5_upper "$samples/$MODIFIED")
  open_window || return 1
  kit_ui click "$WIN" BTN_DB_MOD \; click "$WIN" Button2 \; open-file "K:\\Samples\\$MODIFIED" 30 \; \
         expect-enabled "$WIN" MarcaORI 10 \; select "$WIN" MarcaORI FIAT \; \
         expect-enabled "$WIN" BTN_Ori_search 10 \; click "$WIN" BTN_Ori_search \; \
         expect-hidden "$WIN" PNL_search_ori 30 \; expect-rows "$WIN" OriList 2 20 \; \
         select-row "$WIN" OriList "text=$ORIGINAL" \; expect-enabled "$WIN" BTN_Reg_mod 10 \; \
         click "$WIN" BTN_Reg_mod \; expect-visible "$WIN" PNL_MOD2 10 \; \
         expect-text "$WIN" TE_OriName "$ORIGINAL" 5 \; \
         type "$WIN" Memo_MOD $'Stage 2, limitatore rimosso' || return 1
  confirm_registration PNL_MOD2 pnl_mod2.png BTN_DBMOD PNL_MOD TB_MOD_FILE || return 1
  expect_sql "select ID_ORI, NOTE, NOMEFILE, PATH, MD5 from MOD where ID_MOD = $mod;" \
             "$ori|Stage 2, limitatore rimosso|$mod.mod|$MODIFIED|$md5" || return 1
  expect_stored "$drive/QEL_Korvella/Database/MOD/$mod.mod" || return 1
  close_window
}

# The registered original and its modified file selected in the file-management panels and
# exported through the save dialog (byte for byte the chosen files), then the modified file
# deleted: its row and its stored file go.
case_export_and_delete() {
  local ori mod
  ori=$(sqlite3 "$catalogue" "select ID_ORI from ORI where PATH = '$ORIGINAL';")
  mod=$(sqlite3 "$catalogue" "select ID_MOD from MOD where PATH = '$MODIFIED';")
  [ -n "$ori" ] && [ -n "$mod" ] || { echo "the round trip's files are not registered"; return 1; }
  rm -f "$exports"/*
  open_window || return 1
  kit_ui click "$WIN" BTN_DB_EXPORT \; select "$WIN" MarcaDB FIAT \; expect-enabled "$WIN" BTN_db_search 10 \; \
         click "$WIN" BTN_db_search \; expect-hidden "$WIN" PNL_Search_DB 30 \; \
         select-row "$WIN" DBListORI "text=$ORIGINAL" \; expect-enabled "$WIN" BTN_Export 10 \; \
         expect-enabled "$WIN" BTN_Show_Mod 10 \; click "$WIN" BTN_Export \; \
         save-file "$(kit_winpath "$exports")\\ori.bin" 30 || return 1
  expect_same "$exports/ori.bin" "$samples/$ORIGINAL" || return 1
  kit_ui click "$WIN" BTN_Show_Mod \; expect-visible "$WIN" PNL_MNG_DB_MOD 10 \; \
         expect-text "$WIN" TE_DB_MNG_ORI "$ORIGINAL" 10 \; expect-rows "$WIN" MOD_LIST 1 20 \; \
         select-row "$WIN" MOD_LIST "text=$MODIFIED" \; expect-enabled "$WIN" BTN_DB_MOD_EXP 10 \; \
         expect-enabled "$WIN" BTN_DEL_MOD 5 || return 1
  only_panel PNL_MNG_DB_MOD || return 1
  kit_screenshot "$WIN" "$work/screens/pnl_mng_db_mod.png"
  kit_ui click "$WIN" BTN_DB_MOD_EXP \; save-file "$(kit_winpath "$exports")\\mod.bin" 30 || return 1
  expect_same "$exports/mod.bin" "$samples/$MODIFIED" || return 1
  kit_ui click "$WIN" BTN_DEL_MOD \; expect-msgbox "File Rimosso correttamente." 30 \; answer OK 10 \; \
         expect-rows "$WIN" MOD_LIST 0 20 \; expect-disabled "$WIN" BTN_DEL_MOD 5 \; \
         expect-disabled "$WIN" BTN_DB_MOD_EXP 5 || return 1
  expect_sql "select count(*) from MOD where ID_MOD = $mod;" 0 || return 1
  [ ! -e "$drive/QEL_Korvella/Database/MOD/$mod.mod" ] || { echo "$mod.mod stayed"; return 1; }
  # The original stays, and so does its stored file.
  expect_sql "select NOMEFILE from ORI where ID_ORI = $ori;" "$ori.ori" || return 1
  expect_stored "$drive/QEL_Korvella/Database/ORI/$ori.ori" || return 1
  close_window
}

# ---- the window in each language ----------------------------------------------------------

declare -A TITLE=([0410]='Database Management' [0409]='Database Management' [0416]='Gerenciamento de Database')
declare -A LANGUAGE_DIR=([0410]=it [0409]=en [0416]=pt)

# shoot WIN PANEL FILE BUSY: the panel shown alone with every caption of the window fitting its
# control, photographed into FILE.png, then with its busy panel over it (no sibling covering
# it) into FILE-busy.png.
shoot() {
  local w=$1 panel=$2 file=$3 busy=$4
  only_panel "$panel" "$w" || return 1
  kit_ui expect-fits "$w" 10 || return 1
  kit_screenshot "$w" "$file.png"
  kit_ui show "$w" "$busy" 5 \; expect-uncovered "$w" "$busy" 5 || return 1
  kit_screenshot "$w" "$file-busy.png"
  kit_ui hide "$w" "$busy" 5
}

# Every panel in the language chosen in the console, English and Portuguese, then Italian
# again: each photographed into screens/<en|pt|it>/ with every caption fitting its control. The
# registrations are cancelled; nothing is written to the catalogue.
case_every_panel_in_each_language() {
  local locale w dir before
  local counts="select count(*) from ORI; select count(*) from MOD; select count(*) from DRV_DOWNLOAD;"
  before=$(sqlite3 "$catalogue" "$counts")
  for locale in 0409 0416 0410; do
    kit_console_language $locale
    w="caption=${TITLE[$locale]}" dir="$work/screens/${LANGUAGE_DIR[$locale]}"
    mkdir -p "$dir"
    kit_start "$window_exe" 'K:\QEL_Korvella\'
    pids+=("$kit_started")
    window_pid=$kit_started
    kit_ui wait "$w" 60 >/dev/null \; expect-fits "$w" 10 || return 1
    kit_screenshot "$w" "$dir/window.png"
    # An original (a file that is not registered as one, and whose driver is there): the driver
    # search, then the description of the driver chosen.
    kit_ui click "$w" BTN_DB_ORI \; click "$w" BTN_DB_openori \; open-file "K:\\Samples\\$MODIFIED" 30 \; \
           select-row "$w" DrvList "text=FI_PUNTO12_IAW59F" 30 \; expect-hidden "$w" Pnl_searching 30 || return 1
    shoot "$w" Pnl_ORI1 "$dir/pnl_ori1" Pnl_searching || return 1
    kit_ui expect-enabled "$w" BTN_Reg_ori 10 \; click "$w" BTN_Reg_ori \; expect-visible "$w" Pnl_ORI2 10 || return 1
    shoot "$w" Pnl_ORI2 "$dir/pnl_ori2" PNL_REG_ORI || return 1
    kit_ui click "$w" BTN_CANCEL_ORI \; expect-visible "$w" Pnl_ORI1 10 || return 1
    # A modified file: the search for its original, then its description.
    kit_ui click "$w" BTN_DB_MOD \; click "$w" Button2 \; open-file "K:\\Samples\\$MODIFIED" 30 \; \
           expect-enabled "$w" MarcaORI 10 \; select "$w" MarcaORI FIAT \; expect-enabled "$w" BTN_Ori_search 10 \; \
           click "$w" BTN_Ori_search \; select-row "$w" OriList "text=punto_rossi.bin" 30 \; \
           expect-hidden "$w" PNL_search_ori 30 || return 1
    shoot "$w" PNL_MOD "$dir/pnl_mod" PNL_search_ori || return 1
    kit_ui expect-enabled "$w" BTN_Reg_mod 10 \; click "$w" BTN_Reg_mod \; expect-visible "$w" PNL_MOD2 10 || return 1
    shoot "$w" PNL_MOD2 "$dir/pnl_mod2" PNL_MOD_WARN || return 1
    kit_ui click "$w" Button4 || return 1
    # The stored originals of a make, and the modified files of one of them.
    kit_ui click "$w" BTN_DB_EXPORT \; select "$w" MarcaDB FIAT \; expect-enabled "$w" BTN_db_search 10 \; \
           click "$w" BTN_db_search \; select-row "$w" DBListORI "text=punto_rossi.bin" 30 \; \
           expect-hidden "$w" PNL_Search_DB 30 \; expect-enabled "$w" BTN_Show_Mod 10 || return 1
    shoot "$w" PNL_MNG_DB "$dir/pnl_mng_db" PNL_Search_DB || return 1
    kit_ui click "$w" BTN_Show_Mod \; expect-visible "$w" PNL_MNG_DB_MOD 10 \; expect-rows "$w" MOD_LIST 2 20 || return 1
    only_panel PNL_MNG_DB_MOD "$w" || return 1
    kit_ui expect-fits "$w" 10 || return 1
    kit_screenshot "$w" "$dir/pnl_mng_db_mod.png"
    kit_ui click "$w" BTN_DB_CLOSE \; gone "$w" 20 && wait_for 20 gone "$window_pid" || return 1
  done
  [ "$(sqlite3 "$catalogue" "$counts")" = "$before" ] \
    || { echo "the catalogue changed"; return 1; }
}

# ---- busy panels over a large catalogue ---------------------------------------------------

LARGE=delta_originale.bin
LARGE_SIZE=524288
LARGE_DRIVERS=1500
LARGE_ORIGINALS=3000

# A make of its own with many drivers and originals: each driver's window covers most of a
# 512 KiB original and never fits it, so that the driver search computes a digest of about
# half a megabyte for every driver, and each search of the make's originals lists thousands of
# rows; each search takes seconds whatever a row costs to show.
add_large_catalogue() {
  local base
  base=$(next_key id_ori ori)
  head -c $LARGE_SIZE /dev/urandom >"$samples/$LARGE" || return 1
  sqlite3 "$catalogue" "
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $LARGE_DRIVERS)
    insert into DRIVERS (NOMEFILE, DESCRIZIONE, MARCA, MODELLO, DOWNLOADED, FLAG_USER, SUSPENDED, START_MD5,
                         END_MD5, MD5, M_CENTRALINA, V_CENTRALINA, N_CENTRALINA, T_EPROM, CKS)
      select 'LA_DELTA_' || i, 'Delta 1.6 variante ' || i, 'LANCIA', 'DELTA 1.6', 'True', 'False', 'False',
             i * 64, $LARGE_SIZE, '00000000000000000000000000000000', 'BOSCH', 'ME', '7.9.10', '29F400', 'SI'
      from n;
    with recursive n(i) as (select 0 union all select i + 1 from n where i < $LARGE_ORIGINALS - 1)
    insert into ORI (ID_ORI, ID_DRIVER, NOTE, NOMEFILE, PATH, MD5, LAST_MOD_DATE)
      select $base + i, 'LA_DELTA_' || (i % $LARGE_DRIVERS + 1), 'Cliente ' || i, ($base + i) || '.ori',
             'delta_' || i || '.bin', upper(hex(randomblob(16))), '2024-03-01 09:30:00'
      from n;"
}

# search_over_list BUTTON PANEL LIST ROWS: the search BUTTON starts shows its busy panel over
# the list, with no sibling covering it, until the list holds its ROWS.
search_over_list() {
  local button=$1 panel=$2 list=$3 rows=$4
  kit_ui click "$WIN" "$button" \; expect-visible "$WIN" "$panel" 20 \; expect-uncovered "$WIN" "$panel" 5 \; \
         expect-hidden "$WIN" "$panel" 120 \; expect-rows "$WIN" "$list" "$rows" 20
}

# The three searches of the window, each over thousands of rows: the driver identification of
# an original (no driver fits it: the placeholder row), the originals of a make for a modified
# file, and the originals of a make in the file management.
case_busy_panels_lie_over_their_lists() {
  add_large_catalogue || return 1
  open_window || return 1
  kit_ui click "$WIN" BTN_DB_ORI \; click "$WIN" BTN_DB_openori \; open-file "K:\\Samples\\$LARGE" 30 \; \
         expect-visible "$WIN" Pnl_searching 20 \; expect-uncovered "$WIN" Pnl_searching 5 || return 1
  kit_screenshot "$WIN" "$work/screens/pnl_ori1-searching.png"
  kit_ui expect-hidden "$WIN" Pnl_searching 120 \; expect-rows "$WIN" DrvList 1 20 || return 1
  kit_ui click "$WIN" BTN_DB_MOD \; click "$WIN" Button2 \; open-file "K:\\Samples\\$LARGE" 30 \; \
         expect-enabled "$WIN" MarcaORI 10 \; select "$WIN" MarcaORI LANCIA \; expect-enabled "$WIN" BTN_Ori_search 10 \
    || return 1
  search_over_list BTN_Ori_search PNL_search_ori OriList $LARGE_ORIGINALS || return 1
  kit_ui click "$WIN" BTN_DB_EXPORT \; select "$WIN" MarcaDB LANCIA \; expect-enabled "$WIN" BTN_db_search 10 || return 1
  search_over_list BTN_db_search PNL_Search_DB DBListORI $LARGE_ORIGINALS || return 1
  close_window
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_window_opens_without_a_panel
  case_panels_of_the_top_bar
  case_register_original
  case_register_modified
  case_export_and_delete
  case_every_panel_in_each_language
  case_busy_panels_lie_over_their_lists
)
kit_run_cases "$work" "${cases[@]}"
