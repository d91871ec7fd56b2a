#!/usr/bin/env bash
# Checks the UI driver against the sample program: finding windows and controls by caption
# and KitName, texts, visibility and enabled state, clicks, a drop-down pick, a menu item of
# another process, message boxes read and answered, and failures that name what was missing.
# Usage: driver-check.sh BIN_DIR SAMPLE_EXE WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
sample=$2
work=$3
mkdir -p "$work"
trap kit_prefix_end EXIT

failures=0
check() { # description, then the command; the command must succeed
  local what=$1; shift
  if "$@"; then kit_log "ok   $what"; else kit_log "FAIL $what"; failures=$((failures + 1)); fi
}
refuse() { # description, then a command that must fail with a message naming its cause
  local what=$1 needle=$2; shift 2
  local err
  if err=$("$@" 2>&1); then
    kit_log "FAIL $what (it succeeded)"; failures=$((failures + 1))
  elif ! grep -qF -- "$needle" <<<"$err"; then
    kit_log "FAIL $what (message: $err)"; failures=$((failures + 1))
  else
    kit_log "ok   $what"
  fi
}
output_is() { # expected output, then the command
  local want=$1 got; shift
  got=$("$@" | tr -d '\r') || return 1
  [ "$got" = "$want" ] || { echo "got: $got" >&2; return 1; }
}

kit_log "prefix $work/prefix"
kit_prefix_new "$work/prefix" || { kit_log "FAIL no Wine prefix"; exit 1; }
cd "$work" || exit 1
kit_start "$sample"

W='caption=Kit Sample 1.00'
check "finds the window by caption" output_is "Kit Sample 1.00" kit_ui wait "$W" 30
check "finds it by part of the caption and by class" \
  kit_ui wait 'caption~Sample 1.0' 5 \; wait class=KitSampleWindow 5
check "reads a nested control by KitName" output_is "Saluta" kit_ui text "$W" name=BtnHello
check "finds a control by caption" output_is "Saluta" kit_ui text "$W" text=Saluta
check "reads a label" kit_ui expect-text "$W" LblState idle 5
refuse "a missing control is named" "name=NoSuchButton" kit_ui text "$W" NoSuchButton 1
refuse "a missing window is named" "caption=Nobody" kit_ui wait caption=Nobody 1

check "a click toggles visibility and enabled state" \
  kit_ui expect-visible "$W" BtnSpare 5 \; expect-enabled "$W" BtnConfirm 5 \; \
         click "$W" BtnToggle \; expect-hidden "$W" BtnSpare 5 \; expect-disabled "$W" BtnConfirm 5
refuse "a disabled button is not clicked" "is disabled" kit_ui click "$W" BtnConfirm 1
refuse "a wrong state is reported" "is not visible" kit_ui expect-visible "$W" BtnSpare 1
kit_ui click "$W" BtnToggle >/dev/null

check "a click opens a message box whose text is read" \
  kit_ui click "$W" BtnHello \; expect-msgbox "Hello from the sample" 10
check "the message box's caption and text" \
  output_is $'Sample\nHello from the sample' kit_ui msgbox 5
refuse "a wrong text is reported with the one shown" "reads \"Hello from the sample\"" \
  kit_ui expect-msgbox "Goodbye" 1
refuse "an absent button is reported" "has no button Maybe" kit_ui answer Maybe 1
check "answering closes the box and the program goes on" \
  kit_ui answer OK 5 \; expect-text "$W" LblState greeted 5

check "a drop-down pick reaches the program" \
  output_is "c: [system]" kit_ui select "$W" CbDrives "c:"
check "the pick shows" kit_ui expect-text "$W" CbDrives "c: [system]" 5 \; \
  expect-text "$W" LblState "selection changed" 5
refuse "an absent entry is reported with the entries" "[k: [KORVELLA]]" \
  kit_ui select "$W" CbDrives "z:" 1
check "a question is answered with the button chosen" \
  kit_ui click "$W" BtnConfirm \; expect-msgbox "Chosen: c: [system]" 10 \; answer No 5 \; \
         expect-text "$W" LblState no 5

check "a menu item of another process changes the captions" \
  kit_ui menu "$W" "File/Language/English" \; expect-text "$W" BtnHello Greet 5 \; \
         expect-text "$W" BtnToggle Toggle 5
refuse "an absent menu item is reported with the captions seen" "[English] [Italiano]" \
  kit_ui menu "$W" "File/Language/Deutsch" 2

kit_screenshot "$W" "$work/sample.png"
check "the screenshot is a PNG of the window" \
  bash -c "file '$work/sample.png' | grep -q 'PNG image data, 30[0-9] x'"

check "closing ends the program" kit_ui close "$W" \; gone "$W" 10

kit_log "$failures failed"
[ "$failures" -eq 0 ]
