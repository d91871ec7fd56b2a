#!/usr/bin/env bash
# Times the catalogue windows' long lists with their real windows under Wine: runs
# search_window (win64 build) under a private Xvfb server, in a Wine prefix of its own, over
# the large catalogue that search_bench makes in the native flavour (run search_bench first),
# and prints its report: the manual search of the make FIAT, the make's list of originals and
# the Driver Management list of the user drivers, each with its time per row.
# Usage: bench/search-window.sh SEARCH_WINDOW_EXE CATALOGUE_ROOT WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/wine/prefix.sh"
kit_under_xvfb "$@"

exe=$1 catalogue=$2 work=$3
[ -f "$catalogue/QEL_Korvella/Database/qel.db" ] || { kit_log "no catalogue in $catalogue (run search_bench)"; exit 1; }
mkdir -p "$work"
trap kit_prefix_end EXIT
kit_prefix_new "$work/prefix" || { kit_log "no Wine prefix"; exit 1; }
report="$work/search-window.txt"
rm -f "$report"
root=$(kit_winpath "$catalogue")
"$kit_wine" "$exe" "$root\\QEL_Korvella\\" "$root\\ecu.bin" FIAT "$(kit_winpath "$work")\\search-window.txt"
[ -f "$report" ] || { kit_log "search_window wrote no report"; exit 1; }
cat "$report"
