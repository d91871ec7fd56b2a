// The program's string table: texts by number, in the language the localizer has chosen
// (the base language, Italian, until it chose another). Texts are Windows-1252 bytes.
#pragma once

#include "classlib/System.h"

// The text of string id in the current language; the base text when the language lacks it;
// an empty text for an id the table does not hold.
AnsiString LoadStr(int id);
