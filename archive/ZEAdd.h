// Adding files and streams: the folder scan that turns files and folders under BaseDir into
// pending entries, and the entries added from streams. The members are TZEBaseArchiver's
// (ZipEngine.h); the helpers below are shared with the extraction.
#pragma once

#include <cstdint>

#include "classlib/Classes.h"

// Copies count bytes (0: the whole source from position 0) in blocks of at most 10,000
// bytes; raises the stream read or write error when a block is not moved completely.
int64_t CopyStreamPart(TStream& destination, TStream& source, int64_t count);

// The search path of a mask against a folder, and whether the mask was relative (unchanged
// when the mask is empty, which finds nothing and answers an empty path).
WideString ResolveMaskPath(const WideString& mask, const WideString& folder, const WideString& defaultDir,
                           bool& relative);

// The last component of a path, without its trailing backslash.
WideString ParentFolderName(const WideString& path);

// The DOS date (high half) and time (low half) of a local date-time; 0 outside 1980 to 2107.
uint32_t DateTimeToDos(TDateTime value);
// The current local time as a DOS date and time.
uint32_t NowDos();
