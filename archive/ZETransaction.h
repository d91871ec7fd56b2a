// Update transactions: every change to an archive happens between BeginUpdate and the
// outermost EndUpdate, whose commit writes the pending entries and rolls the archive back byte
// for byte when it fails or is cancelled. The members are TZEBaseArchiver's (ZipEngine.h).
#pragma once

#include <cstdint>

// The entries' local records lie in directory order, so the commit rewrites the archive from
// the first entry whose name changed or that is pending; before it nothing is read or moved.
constexpr int64_t kTailCopyBlock = 1 << 20;
