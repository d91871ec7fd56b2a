#!/usr/bin/env bash
# Table test of the set-up's source-line maker: each folder of apt-sources/ is one case, a
# sample apt configuration (apt/) of a Debian 12 machine with the lines it makes (want) and the
# exit status (status) it ends with.
# Usage: deb-src-lines-test.sh DEB_SRC_LINES
set -uo pipefail
tool=$1
cases=$(cd "$(dirname "$0")" && pwd)/apt-sources
failed=0
for dir in "$cases"/*/; do
  name=$(basename "$dir")
  got=$(bash "$tool" "$dir/apt" bookworm 2>/dev/null)
  status=$?
  want=$(cat "$dir/want")
  want_status=$(cat "$dir/status")
  if [ "$got" != "$want" ] || [ "$status" != "$want_status" ]; then
    echo "FAIL $name: exit status $status (want $want_status)"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/  /'
    failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
