// Extraction and entry decoding: the entry search with its masks, the search record, the size an
// entry decodes to, and the rule that keeps every extracted path inside its target folder. The
// members are TZEBaseArchiver's and TZipEngine's (ZipEngine.h), defined in ZEExtract.cpp and,
// for writing an entry to its file, in ZEWriteFile.cpp.
#pragma once

#include <cstdint>

#include "classlib/System.h"

struct TDirItem;

// The state of one entry search.
struct TInternalSearchRec {
  static constexpr size_t kPatternUnits = 260; // 259 units of text and the terminator
  uint32_t Position = 0;   // index of the entry found last
  WideString Pattern;      // "/" separators, no drive; at most kPatternUnits - 1 units
  uint32_t AttrFilter = 0; // search attributes
  WideString SkipPattern;  // exclusion mask; empty excludes nothing
};

struct TZEArchiveItem {
  TInternalSearchRec Search;
};

// Whether a name matches an entry mask ("*.*" and "*" select every name; a mask ending in "."
// selects names without an extension; a name ending in "." is compared without it).
bool MaskMatches(const WideString& name, const WideString& mask);
// Whether the entry's hidden, system, volume and folder bits are all allowed by the search.
bool AttributesMatch(uint32_t entryAttributes, uint32_t searchAttributes);

// The bytes the decoding of the entry must produce, as its directory record gives them; more
// fail the entry.
uint64_t DecodedSize(const TDirItem& entry);

// The entry name ("\" or "/" separators) as a path relative to the target folder: a drive,
// network prefixes, leading separators, "." and ".." components are dropped, so the result
// never leads outside the folder. Each component is a name Windows can make: a character it
// refuses (< > : " | ? * and the control characters) becomes "_", and trailing dots and blanks
// are dropped (a component left empty goes). A trailing "\" stays.
WideString SafeRelativeName(const WideString& name);
