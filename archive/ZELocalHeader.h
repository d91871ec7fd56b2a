// Where the local header of an entry stands, and whether it agrees with the entry's central
// record. One rule says that the entry's local header stands at a place: the local-header
// signature there, and its data within the file. Whether its name and whether its CRC-32 and
// sizes agree with the record are separate questions, asked of a header that stands. The
// directory reader, the extraction and the commit ask them here, and the commit takes the
// length of a local entry from here. The directory's check of every entry's local header
// (TZEDirManager::CheckLocalHeaders, declared in ZEDirectory.h) is defined here as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ZERecords.h"
#include "classlib/System.h"

class TStream;
struct TDirItem;

// Puts a stream's position back where a search or check found it.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream* stream);
  ~TPositionKeeper();
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
  TStream* stream_;
  Int64 position_;
};

// Reads exactly count bytes at position of the stream; false when it holds fewer.
bool ReadExactAt(TStream& stream, int64_t position, void* buffer, size_t count);

// Reads local headers through one window, so that the headers of a directory of many small
// entries, read in the order of their positions, take a few large reads, and those of large
// entries are read without their data. The stream's position is left where the reads leave it.
class TLocalHeaderReader {
public:
  explicit TLocalHeaderReader(TStream& stream);

  int64_t Size() const { return size_; }

  // The header read next is followed by one at position: a window read from now on is the
  // largest when that one lies within it, else just what a header takes.
  void ReachTo(uint64_t position) { reach_ = position; }

  // Exactly count bytes at position; false when the file holds fewer.
  bool Read(uint64_t position, void* buffer, size_t count);

private:
  static constexpr size_t kWindow = 1 << 16;
  // What a local header usually takes with its name and extra field.
  static constexpr uint64_t kHeaderBytes = 1024;
  TStream& stream_;
  int64_t size_;
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  uint64_t reach_ = 0;
};

// One local header as read: its fixed fields, its name bytes and its extra field, and the
// position of the entry's data behind them.
struct TLocalHeaderImage {
  TLocalFileHeader Header;
  std::string Name;
  std::vector<uint8_t> Extra;
  uint64_t DataStart = 0;
};

// Reads the local header at position: its signature, fixed fields, name and extra field, all
// within the file. Nothing of the entry's data is asked.
bool LocalHeaderReadsAt(TLocalHeaderReader& reader, uint64_t position, TLocalHeaderImage& local);

// Whether the local header of the entry stands at position: the local-header signature there,
// and the entry's data (the header with its name and extra field, then as many bytes as the
// entry's record gives) within the file. The header read is in local when the answer is true.
// Nothing else of the header is asked: its name and its fields are the questions below.
bool LocalHeaderStandsAt(TLocalHeaderReader& reader, uint64_t position, const TDirItem& entry,
                         TLocalHeaderImage& local);
bool LocalHeaderStandsAt(TStream& stream, uint64_t position, const TDirItem& entry);

// Whether the plain name bytes of a local header are those of the entry's record.
bool LocalNameAgrees(const TLocalHeaderImage& local, const TDirItem& entry);

// Whether the copies of the entry's name disagree: the plain name bytes of its record and of its
// local header, and the Unicode name in each (the engine's own Unicode-name field, which the
// engine writes in both headers, or another writer's Unicode path field). Where both headers
// carry a Unicode name and the two agree, so do the copies, whatever plain bytes a writer put
// beside them; only beside the engine's own fields, which stand with the bytes the engine
// encodes the name to, a plain copy that gives another name disagrees. A Unicode name that one
// header carries and the other lacks, or holds damaged, disagrees with it. When the copies
// disagree, agreed is the name the entry is read under: the Unicode name where one header alone
// carries one; where both do and differ, the one the plain copies give; where only the plain
// copies stand (most tools write the plain names alone), the record's, since the local header's
// could be anything, a path out of the target included.
bool NameCopiesDisagree(const TLocalHeaderImage& local, const TDirItem& entry, bool oemNames, WideString& agreed);

// Whether the local header gives the CRC-32 and sizes of the entry's record where it holds them:
// in its 32-bit fields, or in its ZIP64 field where those hold the marker. A header with flag
// bit 3 (APPNOTE 4.4.4) holds none: its data descriptor does.
bool LocalSizesAgree(const TLocalHeaderImage& local, const TDirItem& entry);

// Whether every field a local header shares with a central record agrees: version needed,
// method, time, date, CRC-32 and sizes, but the CRC-32 and sizes that a data descriptor leaves 0
// and the sizes that a ZIP64 local field holds in place of the header's. This is what tells an
// archive's first local header apart from look-alikes when data were prepended to it.
bool LocalFieldsMatchRecord(const TLocalFileHeader& h, const TCentralFileHeader& c);

// The length of the local entry at position at of s, whose first byte stands at origin in the
// archive: header, name, extra fields, data (as many bytes as the central record gives) and data
// descriptor. -1 when the entry's local header does not stand there.
int64_t LocalEntryLength(TStream& s, int64_t at, int64_t origin, const TDirItem& entry);
