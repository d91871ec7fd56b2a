// Routines the archive engine rests on: wide path and file routines over the platform's
// wide file functions, path resolution and stored names, mask matching, the name index
// (TZEStringHash, TZEHashedStringList), drive tests, the compression maps and TNullStream.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

// Compression level of the archiver; each maps to a deflate level ("mode") 0..9.
enum TZECompressionLevel : uint8_t { clNone, clFastest, clNormal, clMax };

// How a file's path becomes its entry name.
enum TZEStorePathMode : uint8_t { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };

// File attributes as the file system reports them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;

// --- Paths and files ----------------------------------------------------------------------

WideString AppendBackslash(const WideString& path); // "" gives "\"
WideString StripBackslash(const WideString& path);
// A stored entry name ("/" separators) with "\" separators, as the user sees it.
WideString BackslashedName(const WideString& storedName);
bool IsExistingFolder(const WideString& path);
bool IsExistingFile(const WideString& path);
// Whether c is a letter that can name a drive ("C" of "C:\\").
bool IsDriveLetter(WideChar c);
// Whether a file name (one name of a path) stands for a device of the system rather than a
// file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any letter case,
// alone or before an extension, with blanks or dots after it.
bool IsDeviceName(const WideString& name);
// The path under which the file at a full path opens as that file: one whose last name is a
// device name takes the literal form ("\\?\" in front), in which the system reads no name as a
// device. Any other path, and one that the literal form would read otherwise (not a drive path,
// or with "/", "." or ".." in it), is answered as it is.
WideString FileItselfPath(const WideString& path);
// Creates the folder and its missing parents; answers whether it exists afterwards.
// An empty path raises EInOutError "Unable to create directory".
bool MakeFolderPath(const WideString& path);
WideString ToLowerText(const WideString& text);
WideString ToUpperText(const WideString& text);
constexpr int kReplaceAll = 1;
constexpr int kReplaceIgnoreCase = 2;
WideString ReplaceText(const WideString& text, const WideString& oldText, const WideString& newText, int flags);
int64_t TextByteLength(const WideString& text); // 2 bytes per UTF-16 unit
bool RemoveFile(const WideString& path);
bool RenameFilePath(const WideString& from, const WideString& to);

// One match of a directory search.
struct TZESearchRec {
  WideString Name;
  uint32_t Attr = 0;
  int64_t Size = 0;
  uint32_t Time = 0; // local last-write time, DOS date in the high half, time in the low half
  uint32_t IncludeAttr = 0; // the attributes asked for
  void* Handle = nullptr;   // the platform's search handle
};
// Entries with the hidden, system or folder attribute are skipped unless asked for.
// Answer 0, or the system's error code (no further match included).
int BeginFileSearch(const WideString& pattern, uint32_t attributes, TZESearchRec& rec);
int NextFileSearch(TZESearchRec& rec);
void EndFileSearch(TZESearchRec& rec);

// The attributes of the path; 4 (system) when they cannot be read but a directory search
// still finds it, -1 when it does not exist.
int32_t ReadFileAttributes(const WideString& path);
bool WriteFileAttributes(const WideString& path, uint32_t attributes);

WideString NamePart(const WideString& path);      // after the last "\" or ":"
WideString FolderPart(const WideString& path);    // up to and including the last "\" or ":"
WideString ExtensionPart(const WideString& path); // from the last "." of the name part
WideString FullPathOf(const WideString& path);    // the system's full-path resolution
WideString CurrentFolder();
// The file's local last-write time as DOS date and time; -1 for a folder or a missing file.
int32_t FileDosTime(const WideString& path);
void FillBytes(void* buffer, uint8_t value, int64_t count);

// --- Path composition -----------------------------------------------------------------------

// AppendBackslash of the first folder when it is not empty, else of the second.
WideString JoinBase(const WideString& first, const WideString& second);
// The full path of name against base (or defaultDir, or the current folder); of the base
// itself when name is empty. Names with a drive or a network prefix stand as they are.
WideString ResolvePath(const WideString& base, const WideString& name, const WideString& defaultDir);
// The entry name ("/" separators, no drive or server) under which a file is stored.
WideString StoredName(const WideString& fileName, const WideString& baseDir, TZEStorePathMode mode,
                      const WideString& defaultDir);
// The path relative to the base folder; the path unchanged when the drives differ.
WideString RelativePathTo(const WideString& base, const WideString& path);

// --- Text comparison ------------------------------------------------------------------------

// "*" any run, "?" any one character; "*.*" matches everything. Nothing else is special.
bool MatchMask(const WideString& name, const WideString& mask, bool ignoreCase);
int CompareTextWide(const WideString& a, const WideString& b, int n);
constexpr int kCompareIgnoreCase = 1;
int CompareTextAnsi(const WideString& a, const WideString& b, int flags);

// --- Code pages -----------------------------------------------------------------------------

// Between the system's ANSI and OEM code pages (on Linux the stand-in's 1252 and 850);
// WideToAnsi and AnsiToWide are the class library's.
AnsiString AnsiToOem(const AnsiString& text);
AnsiString OemToAnsi(const AnsiString& text);

// --- Drives and folders ---------------------------------------------------------------------

bool IsFloppyPath(const WideString& path);    // the drive part is A: or B:
bool IsRemovablePath(const WideString& path); // floppy, or the system calls the drive removable
// Removes the empty folder tree below and including folder (which ends in "\"); files are
// never deleted, so a tree that holds files fails. Answers whether the folder is gone.
bool RemoveFolderTree(const WideString& folder);
// What the drive of file's folder has free for the caller; UINT64_MAX when it does not say.
uint64_t FreeBytesBesideFile(const WideString& file);
// Whether a system error code says that the drive had no room for a write.
bool IsDiskFullError(uint32_t error);
// The drive counts its free space in bytes, a file takes whole clusters: a little more than the
// bytes to be written must be free.
constexpr uint64_t kClusterSlack = 64 << 10;
// Whether the drive of file lacks the room for bytes more (and kClusterSlack). False when it
// does not say.
bool DriveLacksRoomFor(const WideString& file, uint64_t bytes);
// The text of a write that the drive of file has no room for, as every road that writes tells
// it: "The drive is full: "<file>" needs <need>, and <free> bytes are free". need says what the
// write lacks ("3145728 bytes", "at least 4096 bytes more", "room for 40 files of 247463936
// bytes before compression"); the free bytes are the drive's now, left out where it does not
// tell them.
AnsiString DriveFullText(const WideString& file, const AnsiString& need);
// The same with the free bytes measured by the caller (UINT64_MAX: not told).
AnsiString DriveFullText(const WideString& file, const AnsiString& need, uint64_t free);
// What a write that lacked at least lack bytes beyond what the drive had free when it was
// refused needs, for DriveFullText: the room at least against the bytes free now (which a
// rollback may have given back), or only the lack where the drive does not tell its free bytes.
AnsiString LackedRoom(const WideString& file, uint64_t lack);
// DriveFullText of LackedRoom.
AnsiString DriveLacksRoomText(const WideString& file, uint64_t lack);

// --- Compression maps -----------------------------------------------------------------------

uint8_t ModeForLevel(TZECompressionLevel level);
TZECompressionLevel LevelForMode(uint8_t mode);
int32_t BufferSizeForMode(uint8_t mode);
// The two zlib header bytes for a mode, first byte in the low half (0xDA78); 0 above 9.
uint16_t ZlibHeaderForMode(uint8_t mode);

// --- The name index -------------------------------------------------------------------------

// One link of a hash chain.
struct THashItem {
  THashItem* Next = nullptr;
  WideString Key;
  int32_t Value = 0;
};

// Chained hash of wide keys to 32-bit values; a key inserted twice is found at its newest value.
class TZEStringHash : public TObject {
public:
  explicit TZEStringHash(uint32_t bucketCount);
  ~TZEStringHash() override;
  TZEStringHash(const TZEStringHash&) = delete;
  TZEStringHash& operator=(const TZEStringHash&) = delete;

  void Insert(const WideString& key, int32_t value);
  void RemoveKey(const WideString& key); // the first equal item only
  void RemoveKeyValue(const WideString& key, int32_t value); // the item of that key and value only
  int32_t Lookup(const WideString& key) const; // -1 when absent
  // The newest value of the key that accept takes, or -1.
  int32_t Lookup(const WideString& key, const std::function<bool(int32_t)>& accept) const;
  void ClearBuckets();
  virtual uint32_t KeyHash(const WideString& key) const;

  std::vector<THashItem*> Buckets;
  uint32_t BucketCount = 0;
};

// A wide string list with a lazily built index from each string to its position. Keys are
// the strings lower-cased unless the list is case-sensitive. The base list's Add, Put,
// Delete, Clear and IndexOf go through the indexed forms, so the index stays in step.
class TZEHashedStringList : public TWideStringList {
public:
  TZEHashedStringList() = default;
  ~TZEHashedStringList() override;
  TZEHashedStringList(const TZEHashedStringList&) = delete;
  TZEHashedStringList& operator=(const TZEHashedStringList&) = delete;

  int AddString(const WideString& text); // answers the new position
  void ReplaceAt(int position, const WideString& text);
  void DeleteAt(int position);
  void ClearAll();
  int FindString(const WideString& text) const; // the newest position of the key, or -1
  // The newest position of the key that accept takes, or -1.
  int FindString(const WideString& text, const std::function<bool(int)>& accept) const;

  int Add(const WideString& value) override { return AddString(value); }
  void Put(int index, const WideString& value) override { ReplaceAt(index, value); }
  void Insert(int index, const WideString& value) override;
  void Delete(int index) override { DeleteAt(index); }
  void Clear() override { ClearAll(); }
  int IndexOf(const WideString& value) const override { return FindString(value); }

  // Built by the first look-up; dropped when the list outgrows it.
  mutable TZEStringHash* ValueIndex = nullptr;
  mutable bool ValueIndexValid = false;

private:
  WideString KeyOf(const WideString& text) const;
  void DropIndex() const;
};

// A stream that holds nothing: reads and writes answer their count, seeks answer 0.
class TNullStream : public TStream {
public:
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int Seek(int offset, Word origin) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(int newSize) override;
  void SetSize(Int64 newSize) override;
  Int64 GetSize() override { return 0; }
};
