#!/usr/bin/env bash
# Checks the UI driver against the sample program: finding windows and controls by caption
# and KitName, texts, visibility and enabled state, clicks, a drop-down pick, a menu item of
# another process, message boxes read and answered, typing into an edit, a memo and a combo
# box, list-view rows read and selected and a column header clicked, a check box set, the
# common Open and Save As dialogs filled, and failures that name what was missing. Then the
# same commands against the class library's own controls (CLASSLIB_EXE): what its Win32
# backend shows, which events it raises for the user's actions and for the program's, and that
# a control lies over the siblings the form lists before it.
# Usage: driver-check.sh BIN_DIR SAMPLE_EXE WORK_DIR [CLASSLIB_EXE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/prefix.sh"
kit_under_xvfb "$@"

export KIT_WINE_BIN=$1
sample=$2
work=$3
classlib_app=${4:-}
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
check "a box within the screen whose text fits" \
  kit_ui click "$W" BtnHello \; expect-msgbox-fits 10 \; answer OK 5
refuse "a box that a long path makes wider than the screen is reported" "beyond the screen" \
  kit_ui click "$W" BtnLong \; expect-msgbox-fits 10
check "the long box is answered" kit_ui answer OK 5 \; expect-text "$W" LblState "long box closed" 5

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

text_has() { # needle, then the command whose output must contain it
  local needle=$1 got; shift
  got=$("$@" | tr -d '\r') || return 1
  grep -qF -- "$needle" <<<"$got" || { echo "got: $got" >&2; return 1; }
}

check "typing replaces an edit's text, one change a character" \
  kit_ui type "$W" EdName hello \; expect-text "$W" LblState "edit 5: hello" 5 \; \
         expect-text "$W" EdName hello 5
check "typing nothing empties the edit with one change" \
  kit_ui type "$W" EdName "" \; expect-text "$W" LblState "edit 6: " 5
check "line breaks become Enter in a memo" \
  kit_ui type "$W" MmNotes $'line one\nline two' \; expect-text "$W" LblState "memo: 2 lines" 5
check "the memo reads its two lines" output_is $'line one\nline two' kit_ui text "$W" MmNotes
check "typing into a combo box's edit field" \
  kit_ui type "$W" CbModel three \; expect-text "$W" LblState "combo typed: three" 5 \; \
         expect-text "$W" CbModel three 5
refuse "a drop-down list has no edit field" "has no edit field" kit_ui type "$W" CbDrives x 1
refuse "an edit takes no line break" "takes one line only" kit_ui type "$W" EdName $'a\nb' 1

rows=$'0\talpha\t10\tfirst\n1\tbeta\t20\tsecond\n2\tgamma\t30\tthird'
check "the rows with every column, the hidden one too" output_is "$rows" kit_ui rows "$W" LvRows
check "the row count" kit_ui expect-rows "$W" LvRows 3 5
refuse "a wrong row count is reported with the count" "has 3 rows, not 4" \
  kit_ui expect-rows "$W" LvRows 4 1
check "a row selected by index" \
  output_is $'0\talpha\t10\tfirst' kit_ui select-row "$W" LvRows 0 \; \
  expect-text "$W" LblList "+0" 5
check "another row selected by its first column: the first is deselected before" \
  kit_ui select-row "$W" LvRows text=gamma \; expect-text "$W" LblList "+0 -0 +2" 5
check "a row selected by part of a hidden column" \
  kit_ui select-row "$W" LvRows 'text~secon' \; expect-text "$W" LblList "+0 -0 +2 -2 +1" 5
check "selecting the selected row changes nothing" \
  kit_ui select-row "$W" LvRows 1 \; settle "$W" \; expect-text "$W" LblList "+0 -0 +2 -2 +1" 1
refuse "an absent row is reported with the rows" "2	gamma	30	third" \
  kit_ui select-row "$W" LvRows text=delta 1
refuse "a row past the end is reported" "no row 3" kit_ui select-row "$W" LvRows 3 1
check "a column click has reached the program when the command ends" \
  output_is $'0\tgamma\t30\tthird\n1\tbeta\t20\tsecond\n2\talpha\t10\tfirst' \
  kit_ui column "$W" LvRows 1 \; rows "$W" LvRows
check "the program saw the click on column 1" text_has "c1" kit_ui text "$W" LblList
refuse "a column of width 0 cannot be clicked" "too narrow" kit_ui column "$W" LvRows 2 1
refuse "an absent column is reported" "has 3 columns" kit_ui column "$W" LvRows 3 1
refuse "rows of a control that is no list view" "not a list view" kit_ui rows "$W" EdName 1

check "a check box set on is clicked once" \
  kit_ui check "$W" CkKeep on \; expect-checked "$W" CkKeep 5 \; \
         expect-text "$W" LblState "keep 1: on" 5
check "setting it on again clicks nothing" \
  kit_ui check "$W" CkKeep on \; settle "$W" \; expect-text "$W" LblState "keep 1: on" 1
check "set off" kit_ui check "$W" CkKeep off \; expect-unchecked "$W" CkKeep 5 \; \
  expect-text "$W" LblState "keep 2: off" 5
refuse "a wrong check state is reported" "is not checked" kit_ui expect-checked "$W" CkKeep 1

printf 'sample' >"$work/picked.bin"
picked=$(kit_winpath "$work/picked.bin")
check "the Open dialog takes a path" \
  kit_ui click "$W" BtnOpen \; open-file "$picked" 20 \; \
         expect-text "$W" LblState "opened: $picked" 5
refuse "the Open dialog's refusal of a missing file is reported" "refused" \
  kit_ui click "$W" BtnOpen \; open-file "${picked%.bin}-missing.bin" 20
check "the refusal is answered and the dialog cancelled" \
  kit_ui answer OK 5 \; cancel-file 5 \; expect-text "$W" LblState "open cancelled" 5
refuse "an Open dialog is not taken for a Save As dialog" "is an Open dialog, not a Save As dialog" \
  kit_ui click "$W" BtnOpen \; save-file "$picked" 20
kit_ui cancel-file 5 >/dev/null
check "the Save As dialog takes a new name" \
  kit_ui click "$W" BtnSave \; save-file "${picked%.bin}-new.bin" 20 \; \
         expect-text "$W" LblState "saved: ${picked%.bin}-new.bin" 5
check "an existing name brings the overwrite question, answered with answer" \
  kit_ui click "$W" BtnSave \; save-file "$picked" 20 \; answer Yes 5 \; \
         expect-text "$W" LblState "saved: $picked" 5
check "Cancel of a Save As dialog" \
  kit_ui click "$W" BtnSave \; cancel-file 20 \; expect-text "$W" LblState "save cancelled" 5
refuse "no file dialog is reported" "no file dialog" kit_ui cancel-file 1

kit_screenshot "$W" "$work/sample.png"
check "the screenshot is a PNG of the window" \
  bash -c "file '$work/sample.png' | grep -q 'PNG image data, 5[0-9][0-9] x'"

check "closing ends the program" kit_ui close "$W" \; gone "$W" 10

if [ -n "$classlib_app" ]; then
  C='caption=Kit Controls'
  kit_start "$classlib_app"
  check "the class library's form is up" kit_ui wait "$C" 30
  check "rows whose fields are set after Add show them, one Add at a time" \
    kit_ui click "$C" BtnFill \; expect-rows "$C" LvFiles 3 5
  check "the rows, the width-0 column too" \
    output_is $'0\talpha\t10\tk1\n1\tbeta\t20\tk2\n2\tgamma\t30\tk3' kit_ui rows "$C" LvFiles
  check "a user's row choice raises OnSelectItem, the row left with false" \
    kit_ui select-row "$C" LvFiles 1 \; select-row "$C" LvFiles text=gamma \; \
           expect-text "$C" LblList "+beta -beta +gamma" 5
  check "an Add adds its row and keeps the selection, with no selection events" \
    kit_ui click "$C" BtnAdd \; expect-rows "$C" LvFiles 4 5 \; expect-text "$C" LblState added 5 \; \
           expect-text "$C" LblList "+beta -beta +gamma" 1
  check "a row changed by the program shows the change" \
    kit_ui click "$C" BtnMark \; settle "$C" \; select-row "$C" LvFiles 'text~marked'
  check "a column click sorts with the program's compare" \
    output_is $'0\talpha\t10\tk1\n1\tbeta\t20\tk2\n2\textra1\t5\tk9\n3\tgamma*\tmarked\tk3' \
    kit_ui column "$C" LvFiles 1 \; rows "$C" LvFiles
  check "a second click sorts the other way" \
    output_is $'0\tgamma*\tmarked\tk3\n1\textra1\t5\tk9\n2\tbeta\t20\tk2\n3\talpha\t10\tk1' \
    kit_ui column "$C" LvFiles 1 \; rows "$C" LvFiles
  check "the selected row moved with the sort and is still the only one selected" \
    output_is $'0\tgamma*\tmarked\tk3' kit_ui select-row "$C" LvFiles 0 \; \
    expect-text "$C" LblList "+beta -beta +gamma c1 c1" 1
  kit_screenshot "$C" "$work/classlib.png"
  check "a panel that the form lists after the list view lies over it when shown" \
    kit_ui click "$C" BtnBusy \; expect-visible "$C" PnlBusy 5 \; expect-uncovered "$C" PnlBusy 5
  kit_screenshot "$C" "$work/classlib-busy.png"
  check "and goes when hidden" kit_ui click "$C" BtnBusy \; expect-hidden "$C" PnlBusy 5
  check "clearing the rows raises OnSelectItem with false" \
    kit_ui click "$C" BtnClear \; expect-rows "$C" LvFiles 0 5 \; \
           expect-text "$C" LblList "+beta -beta +gamma c1 c1 -gamma*" 5

  check "typing into an edit raises OnChange for each character" \
    kit_ui type "$C" EdName hello \; expect-text "$C" LblState "edit 5: hello" 5
  check "typing into a combo box's edit field: OnChange, no entry chosen" \
    kit_ui type "$C" CbModel three \; expect-text "$C" LblState "combo 5: three at -1" 5
  check "an entry picked from the combo box" \
    kit_ui select "$C" CbModel two \; expect-text "$C" LblState "combo 6: two at 1" 5
  check "typing lines into a memo" \
    kit_ui type "$C" MmNotes $'a\nb' \; expect-text "$C" LblState "memo 3: 2 lines" 5
  check "a user's click on the check box" \
    kit_ui check "$C" CkKeep on \; expect-text "$C" LblState "keep on" 5
  check "the program's changes raise no OnChange; its check box change runs OnClick" \
    kit_ui click "$C" BtnFill \; click "$C" BtnProgram \; \
           expect-text "$C" LblList "+beta -beta +gamma c1 c1 -gamma* changes 5 6 3" 5 \; \
           expect-text "$C" LblState "keep off" 5 \; expect-unchecked "$C" CkKeep 5 \; \
           expect-text "$C" EdName "set by program" 5 \; expect-text "$C" CbModel two 5
  check "the program's memo text shows without a trailing line break" \
    output_is $'from\nthe program' kit_ui text "$C" MmNotes

  check "the class library's Open dialog" \
    kit_ui click "$C" BtnOpen \; open-file "$picked" 20 \; expect-text "$C" LblState "opened: $picked" 5
  check "its Save dialog asks before replacing a file" \
    kit_ui click "$C" BtnSave \; save-file "$picked" 20 \; answer Yes 5 \; \
           expect-text "$C" LblState "saved: $picked" 5
  check "its Save dialog cancelled" \
    kit_ui click "$C" BtnSave \; cancel-file 20 \; expect-text "$C" LblState "save cancelled" 5
  check "a long path in the class library's message box is broken to fit the screen" \
    kit_ui click "$C" BtnLongBox \; expect-msgbox-fits 10
  long_path="K:\\QEL_Korvella\\Database\\$(printf 'a%.0s' {1..140})\\$(printf 'b%.0s' {1..140})\\qel-export.db"
  box_holds_path() { # the box's text holds the path, broken onto several lines
    local text
    text=$(kit_ui msgbox 5 | tr -d '\r') || return 1
    [ "$(wc -l <<<"$text")" -ge 5 ] || { echo "got: $text" >&2; return 1; }
    tr -d '\n' <<<"$text" | grep -qF -- "$1" || { echo "got: $text" >&2; return 1; }
  }
  check "the box holds the whole path, on several lines" box_holds_path "$long_path"
  kit_screenshot class=#32770 "$work/classlib-long-box.png"
  check "the box is answered" kit_ui answer OK 5 \; expect-text "$C" LblState "long box closed" 5
  check "a question of the class library's own with a long path fits the screen" \
    kit_ui click "$C" BtnLongAsk \; expect-msgbox-fits 10
  kit_screenshot class=#32770 "$work/classlib-long-question.png"
  check "the question is answered" kit_ui answer Ignore 5 \; expect-text "$C" LblState "long question: ignore" 5
  check "closing the class library's form ends it" kit_ui close "$C" \; gone "$C" 10
fi

kit_log "$failures failed"
[ "$failures" -eq 0 ]
