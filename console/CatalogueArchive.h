// The check an import makes before it changes the drive: the archive must hold the product's
// catalogue at its top, as the database export writes it, so that extracting it into the
// database folder puts a catalogue there and nothing beside the folder's own files.
#pragma once

#include <vector>

#include "archive/TavroZip.h"
#include "classlib/System.h"

// Why an archive fails the check: a text of the string table, read in the chosen language where
// it is shown, and the words put in for its %s in turn (the entry's name, the list of missing
// tables, the engine's or SQLite's own words, which stay as they are).
struct TCatalogueFault {
  int String = 0;
  std::vector<AnsiString> Words;
};

// Whether the open archive holds the catalogue at its top: at least one file entry is written
// as "qel.db" straight into the target folder (letter case ignored, as Windows names are), and
// every such entry is unencrypted, decodes whole (its check sum holds, also in an archive that
// is damaged elsewhere) and opens, read in memory and read-only, as an SQLite database holding
// the catalogue's five tables. When it does not, why names the fault and the archive is as it
// was; the check writes no file anywhere.
bool HoldsCatalogueAtTop(CTavroZip& zip, TCatalogueFault& why);
