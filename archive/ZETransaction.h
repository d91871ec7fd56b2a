// Update transactions: every change to an archive happens between BeginUpdate and the
// outermost EndUpdate, whose commit writes the pending entries and rolls the archive back byte
// for byte when it fails or is cancelled. The members are TZEBaseArchiver's (ZipEngine.h).
#pragma once

#include <cstdint>

// The commit rewrites the archive from the first local entry, in the order of the file, that
// changes or goes (or from the directory when entries are only added); the entries in front of
// it are neither read nor moved, those behind it are copied back in blocks of this size.
constexpr int64_t kTailCopyBlock = 1 << 20;
// What the commit saves of the archive for its rollback (the entries it moves, the old directory
// and end records) is kept in memory up to this size, else in a temporary file.
constexpr int64_t kTailInMemoryLimit = int64_t(4) << 20;
