// The in-memory central directory of an open archive: TDirItem (one entry), TZEDirArray (the
// entries with their case-insensitive name index) and TZEDirManager (the present directory,
// its transaction backup, the end records, the archive comment and the prepended stub).
// Writing the directory is in ZEDirectory.cpp, reading and rebuilding it in ZEDirReader.cpp, the
// check of the entries' local headers against it in ZELocalHeader.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ZERecords.h"
#include "archive/ZEUtils.h"
#include "classlib/System.h"

class TStream;
class TMemoryStream;
class TZEBaseArchiver;
class TZEVolumeNumberInfo;
struct TLocalHeaderImage;

// One extra field of an entry, kept as read or added.
struct TZEExtraField {
  uint16_t HeaderId = 0;
  uint16_t DataSize = 0;
  std::vector<uint8_t> Data; // DataSize bytes; empty when the size is 0
};

// The record of one archive entry. Only the central-header image, the name, the comment, the
// extra fields and the ZIP64 and AES values come from the archive; the rest is the working
// state of a transaction or a batch and is never read from or written to an archive.
struct TDirItem {
  TCentralFileHeader Header; // the 46-byte central-header image
  WideString Name;           // "/" separators; a folder's name ends with "/"
  // The name bytes of the entry's headers as read (or last written) and the name they stand
  // for: while Name stays that name, they are written back as they are, so that a name another
  // tool wrote (UTF-8 under flag bit 11, or a code page of its own) survives every rewrite.
  AnsiString NameBytes;
  WideString NameBytesName;
  AnsiString Comment;
  std::vector<TZEExtraField> Extras;
  uint8_t AesStrength = 0; // 0, or 1/2/3 for AES-128/192/256
  bool IsZip64 = false;
  uint64_t Zip64Size = 0;
  uint64_t Zip64CompSize = 0;
  uint64_t Zip64Offset = 0;
  uint32_t Zip64Disk = 0;
  bool Pending = false;
  AnsiString Password;
  TStream* SourceStream = nullptr;
  bool OwnsSource = false; // the array frees SourceStream when it deletes the entry
  int64_t SourcePosition = 0;
  bool Marked = false;
  WideString SourceFileName;
  uint16_t Method = 0; // the real method (the image holds 99 for an AES entry)
  uint8_t Level = 0;
  uint8_t Operation = 0; // TZEProcessOperation of the pending change
  // The backup entry this one stands for while a transaction runs; -1 for an entry it added.
  int32_t BackupIndex = -1;
  // Where the entry's local header and data must end: at the next entry's local header or at
  // the directory. Set for every entry with data when a directory is read or written (a
  // rebuilt directory has none); an entry that shares its local header with an earlier one
  // ends where it begins, so nothing of it is read.
  bool DataBounded = false;
  uint64_t DataEnd = 0;
  // The archive is damaged and the entry's local header stands neither where its record puts it
  // nor where the archive's displacement does: nothing of it is read.
  bool HeaderMissing = false;

  // The 64-bit values, whichever of the image and the ZIP64 field holds them.
  uint64_t UncompressedSize() const;
  uint64_t CompressedSize() const;
  uint64_t LocalHeaderOffset() const;
  uint32_t DiskNumberStart() const;
  // Sets the local header's position: in the ZIP64 field when it needs 64 bits (which marks the
  // entry as a ZIP64 entry) or when marked asks for the field, else in the 32-bit field.
  void SetLocalHeaderOffset(uint64_t position, bool marked);
  bool IsFolder() const { return (Header.ExternalAttributes & kAttrFolder) != 0; }
  // A folder as extraction makes it: a name that ends in "/", or the folder bit without data
  // (other writers store files with data under that bit).
  bool IsFolderEntry() const { return (!Name.empty() && Name.back() == u'/') || (IsFolder() && UncompressedSize() == 0); }
};

// The growable array of entries. Slots grow by a step that doubles up to MaxGrowStep; every
// entry's lower-cased name is string i of NameIndex. Indexes are 0-based; an index outside
// the entries raises the engine's errors 1 to 4 as noted.
class TZEDirArray : public TObject {
public:
  static constexpr int32_t MaxGrowStep = 10000;

  TZEDirArray();
  ~TZEDirArray() override;
  TZEDirArray(const TZEDirArray&) = delete;
  TZEDirArray& operator=(const TZEDirArray&) = delete;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(Items.size()); }
  int32_t GrowStep() const { return growStep_; }
  // Grows the slots when n exceeds the capacity; n = 0 releases every slot.
  void SetCount(int32_t n);
  // Empties the entries and the name index; the slots stay allocated.
  void Clear();
  void GetItem(int32_t i, TDirItem& record) const; // error 2
  TDirItem* ItemPtr(int32_t i);                    // error 3
  const TDirItem* ItemPtr(int32_t i) const;        // error 3
  void SetItem(int32_t i, const TDirItem& record); // error 1; 58 when i is beyond the name index
  void Delete(int32_t i);                          // error 4; frees an owned source stream
  void Assign(const TZEDirArray& other);           // an independent copy
  void ClearMarks();
  // Finds an entry of exactly this name, else one whose name differs only in case; among
  // several, the one stored last.
  bool Find(const WideString& name, int32_t& i);
  // Renames entry i and keeps the index in step; error 59 when the entry's current name
  // stands at another position of the index (a new entry named while another has its name).
  void SetName(int32_t i, const WideString& name);

  std::vector<TDirItem> Items; // Capacity slots, the first Count in use
  TZEHashedStringList NameIndex;

private:
  int32_t growStep_ = 500;
  int32_t count_ = 0;
};

// The text of a damaged archive whose directory was rebuilt from its local headers, with the
// number of entries the rebuild recovered.
AnsiString RebuiltDirectoryText(int32_t recoveredEntries);

// The directory of one open archive.
class TZEDirManager : public TObject {
public:
  TZEDirManager(TStream* stream, TZEBaseArchiver* archiver, bool isNew);
  ~TZEDirManager() override;
  TZEDirManager(const TZEDirManager&) = delete;
  TZEDirManager& operator=(const TZEDirManager&) = delete;

  // Empties the present directory and resets the end record.
  void ResetDirectory();
  // Writes the central directory and the end records behind the last entry's data; the
  // stream, when given, becomes Stream first. A finished split archive's last volume is
  // renamed to the archive's own name. Every failure passes to the caller.
  void WriteDirectory(TStream* stream = nullptr);

  // Reading (ZEDirReader.cpp).
  // Whether the archive has an end record (always true while the archiver rebuilds damaged
  // directories); loads it into EndRecord.
  bool HasEndRecord();
  // Reads the whole directory, or rebuilds it from the local headers when it is damaged.
  // Raises 40 (ZIP64 end record missing), 35 (nothing to rebuild from), 44 (damaged split
  // archive), 59 (name clash while rebuilding).
  void ReadDirectory();
  // The end record nearest to the end whose comment reaches exactly to the end of the stream,
  // unless a record nearer the end leads to a directory that checks out against the file: then
  // the last such record (of those, one whose comment reaches the end when there is one).
  // Signatures inside the comment of an earlier record that is the archive's own are passed
  // over, but for a comment that runs past the end of the file, or one that stops short of it
  // while the record inside reaches it.
  bool FindEndRecord(TEndOfCentralDir& record, int64_t& position);
  // Whether a fresh open of the stream takes the end record that WriteDirectory has just
  // written at its end for the archive's own, and not an older one in the bytes kept in front.
  bool WrittenEndRecordReads();
  // Whether the archive comment holds an end-record signature: other readers take the last one
  // in the file for the archive's end, so an archive written with that comment reads stale.
  bool CommentHoldsEndRecord() const;
  int64_t DetectStubSize(int64_t defaultSize);
  int64_t SearchBytes(int64_t from, uint32_t pattern);
  int64_t FindLocalHeader(int64_t from);
  void OpenVolumeFor(TZEVolumeNumberInfo& volume);
  // Bounds every entry's data by the next local header of its volume and by the directory,
  // from one sort of the entries' positions (ZEDirReader.cpp).
  void BoundEntryData();
  // What the check of the entries' local headers found (ZELocalHeader.h gives the rule and the
  // questions), each list holding entry indexes in the order of the file:
  struct TLocalHeaderFindings {
    // No local header of the entry stands where its record puts it (after the shift taken for
    // prepended data): no signature there, or data that run past the end of the file.
    std::vector<int32_t> Misplaced;
    // The copies of the entry's name disagree; the entry now bears the name they agree on.
    std::vector<int32_t> NamesDisagree;
    // The local header gives another CRC-32 or other sizes than the record where it holds them.
    std::vector<int32_t> SizesDisagree;
    bool Damaged() const { return !Misplaced.empty() || !NamesDisagree.empty() || !SizesDisagree.empty(); }
  };
  // Checks every entry's local header against its record, once per directory read: the open
  // reads no local header, so the file is asked when an update or an extraction first needs the
  // answer. Any finding makes the archive damaged; a directory the engine wrote has none.
  const TLocalHeaderFindings& CheckLocalHeaders();
  // The number of entries the check found misplaced.
  int32_t MisplacedEntries();
  // The damage text of what the check found, empty when it found nothing or has not run. The
  // disagreeing CRC-32s and sizes are told only withSizes: they matter to an update, which would
  // copy the entries, not to an extraction, whose checks meet them.
  AnsiString LocalDamageText(bool withSizes) const;
  // For the extraction of a damaged archive: every misplaced entry whose local header stands
  // under its name where the one displacement the file shows puts it (the directory's actual
  // start minus its recorded offset, or none when the reading took that shift for prepended
  // data) is read from there, its data bound anew; the others are marked HeaderMissing. Once per
  // directory read, from what the check found.
  void FollowDisplacedHeaders();

  TStream* Stream = nullptr;
  bool OnCallerStream = false;
  TZEBaseArchiver* Archiver = nullptr;
  std::unique_ptr<TZEDirArray> Backup;
  std::unique_ptr<TZEDirArray> Current;
  AnsiString Comment;
  TZip64Locator Zip64Locator;
  TZip64EndOfCentralDir Zip64End;
  TEndOfCentralDir EndRecord;
  int64_t StubSize = 0;
  // What reading added to every entry's local-header position, a folder's as a file's, for data
  // prepended to the archive after it was written (its offsets count from its own start); 0
  // when they count from the start of the file.
  int64_t OffsetShift = 0;
  bool IsZip64 = false;
  int64_t DirectoryOffset = 0;
  // The directory was rebuilt from the local headers when the archive was opened: the archive
  // is damaged, and entries may be missing or cut short. Such an archive takes no update.
  bool Rebuilt = false;

private:
  // What the check found for the directory read, whether it ran, and whether the entries were
  // followed to their displaced headers.
  TLocalHeaderFindings findings_;
  bool checked_ = false;
  bool followed_ = false;
  // The check of a split archive, whose entries' local headers lie in their own volumes: each
  // volume is opened once, its headers read in the order of their positions, and only the
  // copies of the names are asked; the volume open before is open again afterwards.
  void CheckSplitNames();
  // Asks whether the copies of entry i's name disagree, given its local header, and keeps the
  // finding, renaming the entry to the name they agree on.
  void AskNameCopies(const TLocalHeaderImage& local, int32_t i);

  // Writing.
  void CopySFXStub();
  void WriteEntries(TStream*& stream, TZEVolumeNumberInfo& volume, TMemoryStream* buffer, int64_t& written);
  void WriteZip64EndRecord(TStream& stream, uint32_t startDisk, uint32_t disk, int64_t dirSize, int64_t dirOffset);
  void WriteZip64Locator(TStream& stream, uint32_t disk);
  void RenameLastVolume();

  // Reading.
  // Whether the directory the end record at place leads to stands in this file as it says: it
  // ends where the end records begin, at or after its recorded offset, and starts with a
  // central header (an empty one only for the last record of the file).
  bool DirectoryChecksOut(int64_t place, const TEndOfCentralDir& record, bool lastSignature);
  // Whether the reading of a directory that checks out accounts for the rest of the file: no
  // record of an archive follows the end record and its comment, the first entry's local header
  // agrees with its record at its position, or stands shift further on (agreeing, or under its
  // name whatever its other fields say; at its position under its name when nothing is
  // prepended), and the archive is not one stored in another (a local header in front of the
  // prepended archive, bytes after it).
  bool AccountsForFile(int64_t place, const TEndOfCentralDir& record, int64_t start, uint64_t directorySize,
                       int64_t shift);
  // Whether the end record at place, whose comment reaches the end of the file, leads to the
  // directory of an archive stored as the last entry of another that lost its own directory:
  // read as it stands, it shifts past a local header of the outer archive at the file's start.
  bool ReadsAsStoredArchive(int64_t place, const TEndOfCentralDir& record);
  // The name bytes of the central header at position.
  std::vector<uint8_t> CentralNameAt(int64_t position, const TCentralFileHeader& central);
  // Whether the entry's local header stands at the position (ZELocalHeader.h) as the one of its
  // record: its fields agree with the record, or it bears the record's name bytes whatever its
  // other fields say.
  bool LocalHeaderFoundAt(int64_t position, const TDirItem& entry);
  // Makes the record at place the archive's: its position, and its comment as far as it goes.
  bool TakeEndRecord(int64_t place, int64_t streamSize, const TEndOfCentralDir& record, int64_t& position);
  bool FindZip64Locator(int64_t& p);
  // The ZIP64 end record the locator leads to, when it checks out; p moves before it.
  bool ReadZip64EndRecord(int64_t& p);
  bool EndRecordNeedsZip64() const;
  bool CentralHeaderAt(int64_t position);
  // Reads count entries from start, or, with a whole size, the central headers that fill it
  // (each with its signature); answers the bytes they take.
  uint64_t ReadEntries(int64_t start, uint32_t count, int firstVolume, int lastVolume, uint64_t wholeSize);
  // Whether the entry's local header stands at the position with fields that agree with its
  // record (ZELocalHeader.h), its name not asked.
  bool CheckLocalHeaderAt(int64_t position, const TDirItem& entry);
  // The size of the data prepended to an archive whose offsets do not count them, decided from
  // every entry's local header; 0 when the offsets count from the start of the file.
  int64_t PrependedShift();
  bool OffsetsIncludeStub();
  void AddStubToOffsets();
  void RecoverDirectory();
  void RebuildFromLocalHeaders();
  bool FindDataDescriptor(int64_t from, TDataDescriptor& descriptor);
  bool SplitArchive() const;
  bool OemNames() const;
};

// The header name bytes the entry is written with: those it was read with while its name is
// the one they were read as. A name changed since its bytes were read or written is encoded
// anew as its flag bit 11 says (UTF-8, else the code pages of EncodeEntryName), and its
// Unicode path fields, which hold the former name, are dropped.
const AnsiString& HeaderNameBytes(TDirItem& item, bool oemNames);
// Whether the entry's header name bytes are UTF-8: under flag bit 11, or beyond ASCII and read
// as the UTF-8 of its name, as tools on Unix-like systems write them without the flag. The
// headers the engine writes name the MS-DOS host, under which only the flag keeps other tools
// reading such bytes as UTF-8.
bool NameBytesAreUtf8(const TDirItem& item);
// Whether an extra field carries the entry's name (the engine's Unicode-name field, a Unicode
// path field): such fields stand in the local header as well as in the central entry.
bool IsNameExtraField(uint16_t headerId);

// Drops the extra fields of an entry whose data are replaced: they describe the old data, but
// for a Unicode path field, which belongs to the name bytes the entry keeps. The commit writes
// the engine's Unicode-name field anew.
void KeepNameFieldsOnly(TDirItem& item);

// The size of the central ZIP64 field an entry needs (0 when none of its fields is marked).
uint32_t Zip64ExtraSize(const TDirItem& item);
// The central extra field length of an entry: its ZIP64 field plus every other extra field.
uint32_t ExtraFieldsSize(const TDirItem& item);
