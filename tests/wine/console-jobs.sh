#!/usr/bin/env bash
# The console's commands end to end (64-bit build) under Wine and a private Xvfb server, in a
# fresh prefix with the demo drive as removable drive K: labelled KORVELLA: "Lancia QEL
# Korvella" through the drive's own batch file (the stand-in of the product's program starts),
# "Controllo Coerenza" with a stand-in chkdsk that records its arguments, the two catalogue
# windows opened from their buttons, and, through the real file dialogs, a backup of the drive
# in two volumes (checked by 7-Zip against the drive's files), the close box during a backup
# into volumes (no volume left), a restore, a restore from a damaged copy of the backup (the
# failure question, the failure text, the product's files kept), the close box during a restore
# (each file whole, nothing left beside), a database export and import, an import of an empty
# archive (the failure box), an import of an archive whose qel.db is a text (refused, the
# database folder as it was), an export of a folder holding a path of 300 characters (its
# question and failure box within the screen), a backup of a drive whose every file another
# program holds open (no archive left), a restore of entries named like the system's devices
# with the ports pointed at plain files (no port touched, each entry under a name that is no
# device), and a service pack. The progress panel and the boxes are screenshot (into
# WORK_DIR/screens).
# Usage: console-jobs.sh BIN_DIR QEL_TOOLS_EXE STANDIN_EXE WORK_DIR DEMO_DRIVE_TOOL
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

kit_demo_drive "$drive" "${5:-}" "$standin" || exit 1
# Enough data that the backup runs long enough to be caught on its progress panel, and that it
# fills more than one 100 MiB volume.
head -c $((110 * 1024 * 1024)) /dev/urandom >"$drive/bulk.bin"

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

# Whether the program that wrote the stand-in's record started in the product folder.
started_in_product_folder() {
  local cwd
  cwd=$(text_of "$1" | sed -n 's/^cwd=//p' | head -n 1)
  [ "${cwd^^}" = 'K:\QEL_KORVELLA' ] || [ "${cwd^^}" = 'K:\QEL_KORVELLA\' ]
}

# "Lancia QEL Korvella" runs the demo drive's own batch file, as on a product drive: it starts
# the product's program (the stand-in) from the product folder, which its batch file reaches
# from the drive's root, and the console ends.
case_run_product_batch() {
  local started="$product/started.txt"
  rm -f "$started"
  start_commands || return 1
  kit_ui click "$CAPTION" BTN_QelRun || return 1
  wait_for 30 gone "$console_pid" || { echo "the console did not end"; return 1; }
  wait_for 30 test -s "$started" || { echo "the batch file did not start the product's program"; return 1; }
  cat "$started"
  grep -qiF 'QELKorvella.exe' "$started" || { echo "not the product's program"; return 1; }
  started_in_product_folder "$started"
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

# Whether the archive (with its volumes NAME.Z01, NAME.Z02, ...) passes 7-Zip's test, and (with
# a folder) holds exactly that folder's files. 7-Zip finds the volumes of a split archive only by
# the names NAME.zip and NAME.z01, ...: it is given links of those names.
archive_matches() {
  local archive=$1 folder=${2:-} out="$work/7z-out" links="$work/7z-links" v base
  base=$(basename "${archive%.*}")
  rm -rf "$out" "$links"
  mkdir -p "$links"
  ln -s "$archive" "$links/$base.zip"
  for v in "${archive%.*}".Z[0-9][0-9]; do
    [ -e "$v" ] && ln -s "$v" "$links/$base.z${v##*.Z}"
  done
  echo "volumes: $(ls "$links" | tr '\n' ' ')"
  7z t "$links/$base.zip" >"$work/7z-test.log" 2>&1 || { cat "$work/7z-test.log"; echo "7z t failed on $archive"; return 1; }
  grep -E '^(Files|Folders|Size|Volumes):' "$work/7z-test.log"
  [ -n "$folder" ] || return 0
  7z x -y -o"$out" "$links/$base.zip" >/dev/null || { echo "7z x failed on $archive"; return 1; }
  diff -r "$folder" "$out" || { echo "the archive differs from $folder"; return 1; }
}

# The archive jobs wait for these texts of the job's end (strings 1004 and 1005, Italian).
BACKUP_DONE='Backup Completato.'
RESTORE_DONE='Restore Completato.'
backups="C:\\backups"
# The import's refusal of an archive without the catalogue at its top (string 1062, in Italian and
# in Portuguese), before the reason.
NO_CATALOGUE="L'archivio non contiene un Database Korvella (il file qel.db nella sua cartella principale): il Database non è stato modificato."
NO_CATALOGUE_PT="O arquivo de backup não contém um Database Korvella (o arquivo qel.db na sua pasta principal): o Database não foi alterado."

# Clicks the command and answers its file dialog (open-file or save-file) with the Windows path.
run_job() {
  local button=$1 dialog=$2 path=$3
  kit_ui click "$CAPTION" "$button" \; "$dialog" "$path" 30
}
# Waits for the job's end text and confirms it; the commands return.
job_done() {
  kit_ui expect-msgbox "$1" "${2:-120}" \; answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20
}

case_backup_of_the_drive() {
  mkdir -p "$WINEPREFIX/drive_c/backups"
  rm -f "$WINEPREFIX/drive_c/backups/drive."*
  start_commands || return 1
  run_job BTN_Bck save-file "$backups\\drive.kbk" || return 1
  # The progress panel, once the first progress report has switched it to the backup's text.
  kit_ui expect-visible "$CAPTION" Panel2 20 \; expect-text "$CAPTION" lbl_Msg 'Backup in corso' 30 || return 1
  kit_screenshot "$CAPTION" "$work/screens/backup-progress.png"
  job_done "$BACKUP_DONE" || return 1
  close_console || return 1
  ls -l "$WINEPREFIX/drive_c/backups"
  archive_matches "$WINEPREFIX/drive_c/backups/drive.kbk" "$drive"
}

# The close box while a backup writes its second volume: the console cancels the job, waits for
# its worker and ends within seconds, without a question, and the new archive is gone with every
# volume written and the engine's temporary files. A second bulk file leaves the backup a hundred
# megabytes to write once its second volume has begun.
case_end_during_backup() {
  local b="$WINEPREFIX/drive_c/backups"
  mkdir -p "$b"
  rm -f "$b/ended."*
  head -c $((110 * 1024 * 1024)) /dev/urandom >"$drive/bulk2.bin"
  end_during_backup
  local rc=$?
  rm -f "$drive/bulk2.bin"
  return $rc
}
end_during_backup() {
  local b="$WINEPREFIX/drive_c/backups" start elapsed left
  start_commands || return 1
  run_job BTN_Bck save-file "$backups\\ended.kbk" || return 1
  wait_for 120 test -e "$b/ended.Z02" || { echo "the backup never began its second volume"; return 1; }
  ls -l "$b"
  start=$SECONDS
  kit_ui close "$CAPTION" 5 || return 1
  wait_for 60 gone "$console_pid" || { echo "the console did not end"; return 1; }
  elapsed=$((SECONDS - start))
  echo "the console ended ${elapsed} s after the close box"
  ls -la "$b"
  if compgen -G "$b/ended.*" >/dev/null; then
    echo "the cancelled backup left its archive or volumes"
    return 1
  fi
  left=$(find "$WINEPREFIX/drive_c/users" -name 'FC*' -type f)
  [ -z "$left" ] || { echo "the cancelled backup left temporary files: $left"; return 1; }
  [ "$elapsed" -le 10 ] || { echo "the end took too long"; return 1; }
}

case_restore_brings_back_deleted_files() {
  [ -s "$WINEPREFIX/drive_c/backups/drive.kbk" ] || { echo "no backup to restore"; return 1; }
  cp "$product/QELKorvella.exe" "$work/product-before.exe"
  rm -f "$product/QELKorvella.exe" "$drive/Qel_Korvella.bat"
  start_commands || return 1
  run_job BTN_Restore open-file "$backups\\drive.kbk" || return 1
  job_done "$RESTORE_DONE" || return 1
  close_console || return 1
  cmp "$work/product-before.exe" "$product/QELKorvella.exe" || return 1
  test -s "$drive/Qel_Korvella.bat" || { echo "the batch file did not come back"; return 1; }
}

# Inverts 16 bytes in the middle of the stored data of one entry of a (split) archive: the
# directory in the last volume (NAME.kbk) gives the entry's volume and local header.
damage_entry() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, glob
last, name = sys.argv[1], sys.argv[2]
volumes = sorted(glob.glob(last[:-4] + '.Z[0-9][0-9]')) + [last]
data = open(last, 'rb').read()
end = data.rfind(b'PK\x05\x06')
count, size, offset = struct.unpack('<HII', data[end + 10:end + 20])
at = offset
for _ in range(count):
    (_, _, _, _, _, _, _, _, compressed, _, nlen, xlen, clen, disk, _, _, local) = struct.unpack('<IHHHHHHIIIHHHHHII', data[at:at + 46])
    entry = data[at + 46:at + 46 + nlen].decode('cp850')
    at += 46 + nlen + xlen + clen
    if entry != name:
        continue
    header = open(volumes[disk], 'rb').read()[local:local + 30]
    nlen2, xlen2 = struct.unpack('<HH', header[26:30])
    # The data may go on in the following volumes.
    at, disk = local + 30 + nlen2 + xlen2 + compressed // 2, disk
    while at >= len(open(volumes[disk], 'rb').read()):
        at -= len(open(volumes[disk], 'rb').read())
        disk += 1
    for _ in range(16):
        volume = bytearray(open(volumes[disk], 'rb').read())
        volume[at] ^= 0xFF
        open(volumes[disk], 'wb').write(bytes(volume))
        at += 1
        if at == len(volume):
            at, disk = 0, disk + 1
    sys.exit(0)
sys.exit('no entry ' + name)
PY
}

# A restore from a copy of the backup whose catalogue entry is damaged: the failure question
# comes, Ignore goes on, and the job ends with the facade's text naming the file instead of
# "Restore Completato."; every file of the product is as it was, and nothing is left beside them.
case_restore_from_damaged_copy() {
  local b="$WINEPREFIX/drive_c/backups" v text
  [ -s "$b/drive.kbk" ] || { echo "no backup to restore"; return 1; }
  rm -f "$b/damaged."*
  for v in "$b"/drive.*; do cp "$v" "$b/damaged.${v##*.}"; done
  damage_entry "$b/damaged.kbk" 'QEL_Korvella/Database/qel.db' || return 1
  rm -rf "$work/product-before"
  cp -a "$product" "$work/product-before"
  start_commands || return 1
  run_job BTN_Restore open-file "$backups\\damaged.kbk" || return 1
  text=$(kit_ui msgbox 180) || return 1
  echo "asked: $text"
  grep -q 'Invalid size or check sum' <<<"$text" || { echo "not the failure question"; return 1; }
  kit_ui answer Ignore 10 || return 1
  text=$(kit_ui msgbox 300) || return 1
  echo "shown: $text"
  grep -q 'Restore Completato' <<<"$text" && { echo "a restore that left a file out told it completed"; return 1; }
  grep -qF '1 entry was not extracted: QEL_Korvella\Database\qel.db.' <<<"$text" || { echo "the text does not name qel.db"; return 1; }
  kit_ui answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console || return 1
  diff -r "$work/product-before" "$product" || { echo "the product's files changed"; return 1; }
  local left
  left=$(find "$drive" -name 'FC*.tmp')
  [ -z "$left" ] || { echo "the restore left files beside those it replaced: $left"; return 1; }
  rm -f "$b/damaged."*
}

# The close box while a restore replaces the drive's files: the console cancels the job and ends;
# each file is whole, as it was or as the backup holds it, and nothing is left beside them.
case_end_during_restore() {
  local b="$WINEPREFIX/drive_c/backups" left
  [ -s "$b/drive.kbk" ] || { echo "no backup to restore"; return 1; }
  cp "$drive/bulk.bin" "$work/bulk-backed-up.bin"
  head -c $((110 * 1024 * 1024)) /dev/urandom >"$drive/bulk.bin" # changed since the backup
  cp "$drive/bulk.bin" "$work/bulk-changed.bin"
  rm -rf "$work/product-before"
  cp -a "$product" "$work/product-before"
  start_commands || return 1
  run_job BTN_Restore open-file "$backups\\drive.kbk" || return 1
  # Closed as soon as the restore moves data, while it writes the changed bulk.bin (first of the
  # drive's files in the backup).
  kit_ui expect-text "$CAPTION" lbl_Msg 'Ripristino Backup in corso' 60 \; close "$CAPTION" 5 || return 1
  wait_for 60 gone "$console_pid" || { echo "the console did not end"; kit_ui msgbox 1; return 1; }
  if cmp -s "$drive/bulk.bin" "$work/bulk-changed.bin"; then
    echo "bulk.bin kept as it was"
  elif cmp -s "$drive/bulk.bin" "$work/bulk-backed-up.bin"; then
    echo "bulk.bin restored whole"
  else
    echo "bulk.bin is neither as it was nor as the backup holds it"
    return 1
  fi
  diff -r "$work/product-before" "$product" || { echo "the product's files changed"; return 1; }
  left=$(find "$drive" -name 'FC*.tmp')
  [ -z "$left" ] || { echo "the ended restore left files beside those it replaced: $left"; return 1; }
  cp "$work/bulk-backed-up.bin" "$drive/bulk.bin"
  rm -f "$work/bulk-backed-up.bin" "$work/bulk-changed.bin"
}

case_database_export_and_import() {
  mkdir -p "$WINEPREFIX/drive_c/backups"
  rm -f "$WINEPREFIX/drive_c/backups/db.kbk"
  cp "$product/Database/qel.db" "$work/qel-before.db"
  start_commands || return 1
  run_job Button1 save-file "$backups\\db.kbk" || return 1
  job_done "$BACKUP_DONE" || return 1
  archive_matches "$WINEPREFIX/drive_c/backups/db.kbk" "$product/Database" || return 1
  # The catalogue spoilt, then brought back from the export.
  printf 'not a database' >"$product/Database/qel.db"
  run_job Button2 open-file "$backups\\db.kbk" || return 1
  job_done "$RESTORE_DONE" || return 1
  close_console || return 1
  cmp "$work/qel-before.db" "$product/Database/qel.db"
}

case_service_pack() {
  mkdir -p "$WINEPREFIX/drive_c/sp"
  cp "$standin" "$WINEPREFIX/drive_c/sp/pack.zsp"
  # A stale copy of an earlier install is replaced.
  printf 'old' >"$product/ZSP.exe"
  rm -f "$product/started.txt"
  start_commands || return 1
  run_job BTN_SP open-file 'C:\sp\pack.zsp' || return 1
  wait_for 30 gone "$console_pid" || { echo "the console did not end"; return 1; }
  cmp "$standin" "$product/ZSP.exe" || return 1
  wait_for 30 test -s "$product/started.txt" || { echo "ZSP.exe was not started"; return 1; }
  cat "$product/started.txt"
  started_in_product_folder "$product/started.txt"
}

# Each catalogue window opens from its button, modally, and closes back to the commands.
case_catalogue_windows() {
  start_commands || return 1
  local button caption
  for button in BTN_DbMng:'Database Management' Button4:'Driver Management'; do
    caption=${button#*:}
    button=${button%%:*}
    kit_ui click "$CAPTION" "$button" \; wait "caption=$caption" 30 || return 1
    kit_screenshot "caption=$caption" "$work/screens/$button.png"
    kit_ui close "caption=$caption" 5 \; gone "caption=$caption" 20 || return 1
    kit_ui expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  done
  # "Esci" ends the console.
  kit_ui click "$CAPTION" BTN_EXIT || return 1
  wait_for 20 gone "$console_pid" || { echo "Esci did not end the console"; return 1; }
}

# The text of the message box up, without the caption line the driver prints first.
box_text() { kit_ui msgbox "$1" | tr -d '\r' | tail -n +2; }
# Whether the message box up holds the text, across the lines it is broken onto.
box_says() { box_text 1 2>/dev/null | tr -d '\n' | grep -qF -- "$1"; }

# An import from an archive that holds nothing (as Python's zipfile writes it) imports nothing:
# the failure box instead of "Restore Completato.", saying that the archive holds no catalogue,
# and the database folder as it was.
case_import_of_an_empty_archive() {
  local b="$WINEPREFIX/drive_c/backups" text
  mkdir -p "$b"
  python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').close()" "$b/empty.kbk" || return 1
  rm -rf "$work/database-before"
  cp -a "$product/Database" "$work/database-before"
  start_commands || return 1
  run_job Button2 open-file "$backups\\empty.kbk" || return 1
  text=$(box_text 60) || return 1
  echo "shown: $text"
  [ "$text" = "Importazione Database non riuscita."$'\n'"$NO_CATALOGUE L'archivio non contiene alcun qel.db." ] ||
    { echo "not the failure box of an empty archive"; return 1; }
  kit_ui answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console || return 1
  diff -r "$work/database-before" "$product/Database" || { echo "the database folder changed"; return 1; }
  rm -f "$b/empty.kbk"
}

# An Info-ZIP archive of the database folder's contents whose qel.db is a text of 48 bytes, imported
# by a console set to Portuguese: the import refuses it before it changes anything, with the
# failure box that says in Portuguese that the archive holds no catalogue and why (SQLite's own
# words last; not "Restore finalizado."), and the database folder, every file with its size and
# date, is as it was.
case_import_refuses_a_text_named_qel_db() {
  local b="$WINEPREFIX/drive_c/backups" staging="$work/not-a-catalogue" rc
  mkdir -p "$b"
  rm -rf "$staging" "$b/text.kbk"
  cp -a "$product/Database" "$staging" || return 1
  printf 'This is a text of 48 bytes, not a database file.' >"$staging/qel.db"
  (cd "$staging" && zip -qr "$b/text.kbk" .) || return 1
  kit_console_language 0416
  import_of_a_text_refused
  rc=$?
  kit_console_language 0410
  rm -rf "$staging" "$b/text.kbk"
  return $rc
}
import_of_a_text_refused() {
  local text before
  before=$(cd "$product/Database" && find . -printf '%p %y %s %T@\n' | sort)
  start_commands || return 1
  run_job Button2 open-file "$backups\\text.kbk" || return 1
  text=$(box_text 60) || return 1
  echo "shown: $text"
  grep -q '^Falha na importação do Database\.$' <<<"$text" || { echo "not the import's failure box"; return 1; }
  tr -d '\n' <<<"$text" | grep -qF "$NO_CATALOGUE_PT qel.db no arquivo de backup" ||
    { echo "the box does not say that the archive holds no catalogue"; return 1; }
  tr -d '\n' <<<"$text" |
    grep -qF 'qel.db no arquivo de backup não abre como banco de dados SQLite: file is not a database' ||
    { echo "the box does not say why in Portuguese"; return 1; }
  kit_ui expect-msgbox-fits 5 || return 1
  kit_screenshot class=#32770 "$work/screens/import-refused.png"
  kit_ui answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console || return 1
  [ "$(cd "$product/Database" && find . -printf '%p %y %s %T@\n' | sort)" = "$before" ] ||
    { echo "the database folder changed"; return 1; }
}

# A database export of a folder holding a path of 300 characters, which the engine cannot open:
# its question and then the failure box that names the path each lie within the 1024 x 768
# screen with their texts fitting (the path is broken onto several lines), and the export holds
# every other file.
case_long_path_boxes_fit() {
  local b="$WINEPREFIX/drive_c/backups" deep rc
  # K:\QEL_Korvella\Database\ (25 characters), two folders of 130 and the file's 19.
  deep="$product/Database/$(printf 'd%.0s' {1..130})/$(printf 'e%.0s' {1..130})"
  mkdir -p "$deep" && printf 'too long' >"$deep/long-file-name.txt"
  rm -f "$b/long."*
  long_path_boxes
  rc=$?
  rm -rf "$product/Database/ddd"*
  rm -f "$b/long."*
  return $rc
}
long_path_boxes() {
  local text
  start_commands || return 1
  run_job Button1 save-file "$backups\\long.kbk" || return 1
  kit_ui expect-msgbox-fits 120 || return 1
  text=$(box_text 5) || return 1
  echo "asked: $text"
  grep -q 'long-file-name.txt' <<<"$text" || { echo "the question does not name the file"; return 1; }
  kit_screenshot class=#32770 "$work/screens/long-path-question.png"
  kit_ui answer Ignore 10 || return 1
  wait_for 120 box_says "missing from the archive" || { echo "no failure box"; return 1; }
  kit_ui expect-msgbox-fits 10 || return 1
  text=$(box_text 5) || return 1
  echo "shown: $text"
  grep -q '^Esportazione Database non riuscita\.$' <<<"$text" || { echo "not the export's failure box"; return 1; }
  tr -d '\n' <<<"$text" | grep -qF "$(printf 'e%.0s' {1..130})\\long-file-name.txt" ||
    { echo "the failure box does not hold the whole path"; return 1; }
  kit_screenshot class=#32770 "$work/screens/long-path-failure.png"
  kit_ui answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console
}

# Every file of the drive held open by another program with no sharing, and each "Cannot open
# file" question answered Ignore: the backup archived no file (its folder entries do not count),
# so no archive is left, and the failure box says that nothing was archived, not that the
# archive holds every other file.
case_backup_of_a_held_drive() {
  local b="$WINEPREFIX/drive_c/backups" rc
  mkdir -p "$b"
  rm -f "$b/held."* "$work/held.mark" "$work/held.release"
  start "$KIT_WINE_BIN/file_holder.exe" "$(kit_winpath "$drive")" "$(kit_winpath "$work/held.mark")" \
    "$(kit_winpath "$work/held.release")"
  local holder=$kit_started
  wait_for 30 test -s "$work/held.mark" || { echo "the files were not held"; return 1; }
  echo "files held open: $(text_of "$work/held.mark")"
  held_drive_backup
  rc=$?
  touch "$work/held.release"
  wait_for 20 gone "$holder" || echo "the holder did not end"
  return $rc
}
held_drive_backup() {
  local b="$WINEPREFIX/drive_c/backups" text asked=0
  start_commands || return 1
  run_job BTN_Bck save-file "$backups\\held.kbk" || return 1
  # The questions, until the failure box (whose last failure names a file that cannot be opened too).
  while text=$(box_text 120); do
    grep -q '^Backup non riuscito\.$' <<<"$text" && break
    grep -q 'Cannot open file' <<<"$text" || { echo "not the failure question: $text"; return 1; }
    asked=$((asked + 1))
    kit_ui answer Ignore 10 || return 1
  done
  echo "asked $asked times, then shown: $text"
  [ "$asked" -eq "$(text_of "$work/held.mark")" ] || { echo "not one question for each file held"; return 1; }
  tr -d '\n' <<<"$text" | grep -qF "$asked files are missing from the archive: " || { echo "the box does not count the files"; return 1; }
  tr -d '\n' <<<"$text" | grep -qF 'Nothing was archived.' || { echo "the box does not say nothing was archived"; return 1; }
  grep -q 'every other file' <<<"$text" && { echo "the box speaks of every other file"; return 1; }
  kit_screenshot class=#32770 "$work/screens/held-drive-failure.png"
  kit_ui answer OK 10 \; expect-visible "$CAPTION" BTN_EXIT 20 || return 1
  close_console || return 1
  ls -la "$b"
  if compgen -G "$b/held.*" >/dev/null; then
    echo "the backup of nothing left its archive or volumes"
    return 1
  fi
}

# point_ports COM1_FILE LPT1_FILE: the prefix's ports COM1 and LPT1 are those host files (or, with
# no arguments, the machine's own again); the prefix's server starts anew to take them.
point_ports() {
  local reg="$WINEPREFIX/kit-ports.reg" com1='=-' lpt1='=-'
  [ $# -eq 2 ] && com1="=\"$1\"" lpt1="=\"$2\""
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"COM1"%s\r\n"LPT1"%s\r\n' \
    "$com1" "$lpt1" >"$reg"
  "$kit_wine" regedit /S "$(kit_winpath "$reg")" >/dev/null 2>&1
  kit_prefix_restart
}

# A restore of a backup whose entries carry the names of the system's devices, with the ports
# COM1 and LPT1 (AUX and PRN are the same) pointed at plain files: "Restore Completato.", every
# entry on the drive under a name with a "_" in front (a folder's name too) with its bytes, the
# ports' files as they were and still the prefix's ports, nothing left beside the entries.
case_restore_of_device_names() {
  local b="$WINEPREFIX/drive_c/backups" rc
  mkdir -p "$b"
  printf 'the cable to the vehicle' >"$work/port-com1"
  printf 'the printer' >"$work/port-lpt1"
  point_ports "$work/port-com1" "$work/port-lpt1"
  rm -rf "$drive/devices"
  device_names_restore
  rc=$?
  point_ports
  rm -rf "$drive/devices" "$b/devices.kbk" "$work/port-com1" "$work/port-lpt1"
  return $rc
}
device_names_restore() {
  local b="$WINEPREFIX/drive_c/backups" port left
  # Each entry holds its own name, so that where its bytes went shows which entry it was; beside
  # it the name it is restored under.
  python3 - "$b/devices.kbk" >"$work/device-names.txt" <<'PY' || return 1
import sys, zipfile
names = [('AUX', '_AUX'), ('PRN', '_PRN'), ('COM1', '_COM1'), ('LPT1.log', '_LPT1.log'),
         ('COM1 .txt', '_COM1 .txt'), ('nul', '_nul'), ('CON.ini', '_CON.ini'), ('conin$', '_conin$'),
         ('CONOUT$.txt', '_CONOUT$.txt'), ('lpt1. ', '_lpt1'), ('con/x.txt', '_con/x.txt'),
         ('data/aux/prn.ini', 'data/_aux/_prn.ini'), ('COM10', 'COM10'), ('console.txt', 'console.txt')]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, _ in names:
        z.writestr('devices/' + name, 'bytes of ' + name)
for name, restored in names:
    print('devices/' + restored + '\t' + 'bytes of ' + name)
PY
  # The prefix makes its ports when its services start.
  start_commands || return 1
  for port in com1 lpt1; do
    [ "$(readlink "$WINEPREFIX/dosdevices/$port")" = "$work/port-$port" ] ||
      { echo "the prefix's $port is not the port's file"; ls -l "$WINEPREFIX/dosdevices"; return 1; }
  done
  run_job BTN_Restore open-file "$backups\\devices.kbk" || return 1
  job_done "$RESTORE_DONE" || return 1
  close_console || return 1
  local ok=0 want got
  while IFS=$'\t' read -r want got; do
    if [ "$(cat "$drive/$want" 2>/dev/null)" = "$got" ]; then
      echo "restored: $want"
    else
      echo "not on the drive with its bytes: $want"
      ok=1
    fi
  done <"$work/device-names.txt"
  [ "$(find "$drive/devices" -type f | wc -l)" -eq "$(wc -l <"$work/device-names.txt")" ] ||
    { echo "the drive holds other files:"; find "$drive/devices" -type f; ok=1; }
  [ "$(cat "$work/port-com1")" = 'the cable to the vehicle' ] || { echo "COM1's file changed"; ok=1; }
  [ "$(cat "$work/port-lpt1")" = 'the printer' ] || { echo "LPT1's file changed"; ok=1; }
  for port in com1 lpt1; do
    [ "$(readlink "$WINEPREFIX/dosdevices/$port")" = "$work/port-$port" ] ||
      { echo "the prefix's $port was replaced"; ls -l "$WINEPREFIX/dosdevices"; ok=1; }
  done
  left=$(find "$drive" -name 'FC*.tmp')
  [ -z "$left" ] || { echo "the restore left files beside the entries: $left"; ok=1; }
  return $ok
}

# ---- runner -------------------------------------------------------------------------------

cases=(
  case_run_product_batch
  case_disk_check
  case_catalogue_windows
  case_backup_of_the_drive
  case_end_during_backup
  case_restore_brings_back_deleted_files
  case_restore_from_damaged_copy
  case_end_during_restore
  case_database_export_and_import
  case_import_of_an_empty_archive
  case_import_refuses_a_text_named_qel_db
  case_long_path_boxes_fit
  case_backup_of_a_held_drive
  case_restore_of_device_names
  case_service_pack
)
kit_run_cases "$work" "${cases[@]}"
