// The archive component: TZEBaseArchiver and TZipEngine with their settings, option sets,
// events and default dialogs. One component stands for one archive at a time, kept in a
// file, in split volumes or in memory. The operations' work lives in the engine's other
// files, each of which declares its members in its own block below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "archive/ZEErrors.h"
#include "archive/ZERecords.h"
#include "archive/ZEUtils.h"
#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

class TZEDirManager;
struct TDirItem;       // ZEDirectory.h
struct TZEArchiveItem; // ZEExtract.h
class TZEPrefetch;     // ZEParallel.h
class TZEPrefetchedEntry;
class TZEDecodeAhead; // ZEDecodeAhead.h
struct TZEDecodeJob;
class TZESpanningOptions;
class TZEVolumeNumberInfo;
class TZEEntryCipher; // ZEEntryCipher.h

enum TZESpanningMode : uint8_t { smNone, smSpanning, smSplitting };
enum TZip64Mode : uint8_t { zmDisabled, zmAuto, zmAlways };
enum TZECryptoAlgorithm : uint8_t { caPkzipClassic, caAES_128, caAES_192, caAES_256 };
enum TZEFileShareMode : uint8_t { smShareCompat, smShareExclusive, smShareDenyWrite, smShareDenyRead, smShareDenyNone };
enum TZEOverwriteMode : uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
// What a batch operation does with an entry; passed to the progress and failure events.
enum TZEProcessOperation : uint8_t { poAdd, poDelete, poUpdate, poExtract, poTest };
enum TZEProgressPhase : uint8_t { ppStart, ppProcess, ppEnd };
// The answer to a per-file failure.
enum TZEAction : uint8_t { fxaRetry, fxaIgnore, fxaAbort };

// File modes of an open archive (the class library's file-mode numbers).
constexpr uint16_t kOpenModeCreate = 0xFFFF;
constexpr uint16_t kOpenModeReadWrite = 0x22; // read and write, writing denied to others
constexpr uint16_t kOpenModeReadOnly = 0x40;  // read only, nothing denied

// String table ids of the default dialogs (English base texts in the program's string table).
constexpr int kStrLastDisk = 65232;
constexpr int kStrDiskNumber = 65233;
constexpr int kStrDiskFull = 65234;
constexpr int kStrProcessFailure = 65235;
constexpr int kStrLastDiskFileMissing = 65236;
constexpr int kStrOverwrite = 65259;
constexpr int kStrPasswordCaption = 65260;
constexpr int kStrPasswordPrompt = 65261;
constexpr int kStrBlankDisk = 65262;
constexpr int kStrFirstDisk = 65263;

// The archiver's options; assignment from another TZEOptions copies all but ShareMode.
class TZEOptions : public TPersistent {
public:
  void Assign(const TPersistent& source) override;

  TZEStorePathMode StorePath = spRelativePath;
  bool Recurse = true;
  TZEFileShareMode ShareMode = smShareDenyNone;
  TZEOverwriteMode OverwriteMode = omAlways;
  bool CreateDirs = true;
  bool ReplaceReadOnly = true;
  bool SetAttributes = true;
  int32_t SearchAttr = 0x28BF;
  bool FlushBuffers = true;
  bool OEMFileNames = true;
};

// Events. Volume numbers are 1-based here (the engine's 0-based number plus 1).
using TZEProgressEvent = std::function<void(TObject* Sender, double Progress, TZEProcessOperation Operation,
                                            TZEProgressPhase ProgressPhase, bool& Cancel)>;
using TZEFileProgressEvent = std::function<void(TObject* Sender, const WideString& FileName, double Progress,
                                                TZEProcessOperation Operation, TZEProgressPhase ProgressPhase,
                                                bool& Cancel)>;
using TZECopyTempFileProgressEvent =
    std::function<void(TObject* Sender, double Progress, TZEProgressPhase ProgressPhase, bool& Cancel)>;
using TZEConfirmOverwriteEvent = std::function<void(TObject* Sender, const WideString& SourceFileName,
                                                    WideString& DestFileName, bool& Confirm)>;
using TZEConfirmProcessFileEvent =
    std::function<void(TObject* Sender, const WideString& FileName, TZEProcessOperation Operation, bool& Confirm)>;
using TZEOnPasswordEvent = std::function<void(TObject* Sender, const WideString& FileName, AnsiString& NewPassword,
                                              bool& SkipFile)>;
using TZEProcessFileFailureEvent =
    std::function<void(TObject* Sender, const WideString& FileName, TZEProcessOperation Operation, int32_t NativeError,
                       int32_t ErrorCode, const AnsiString& ErrorMessage, TZEAction& Action)>;
using TZEOnRequestBlankVolumeEvent =
    std::function<void(TObject* Sender, int32_t VolumeNumber, WideString& VolumeFileName, bool& Cancel)>;
using TZEOnRequestFirstVolumeEvent = std::function<void(TObject* Sender, WideString& VolumeFileName, bool& Cancel)>;
using TZEOnRequestLastVolumeEvent = std::function<void(TObject* Sender, WideString& VolumeFileName, bool& Cancel)>;
using TZEOnRequestMiddleVolumeEvent =
    std::function<void(TObject* Sender, int32_t VolumeNumber, WideString& VolumeFileName, bool& Cancel)>;
using TZEOnDiskFullEvent =
    std::function<void(TObject* Sender, int32_t VolumeNumber, const WideString& VolumeFileName, bool& Cancel)>;
using TZEOnStoreFileEvent = std::function<void(TObject* Sender, WideString& FileName, uint32_t& FileAttr,
                                               AnsiString& Comment, const WideString& OriginalFileName)>;
using TZEOnExtractFileEvent =
    std::function<void(TObject* Sender, WideString& FileName, uint32_t& FileAttr, const AnsiString& Comment)>;

class TZEEntryBuffer;

class TZEBaseArchiver : public TComponent {
public:
  explicit TZEBaseArchiver(TComponent* owner);
  ~TZEBaseArchiver() override;
  TZEBaseArchiver(const TZEBaseArchiver&) = delete;
  TZEBaseArchiver& operator=(const TZEBaseArchiver&) = delete;

  // --- Published properties --------------------------------------------------------------
  bool ExtractCorruptedFiles = false;

  TZECompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TZECompressionLevel level); // also sets the mode
  uint8_t CompressionMode() const { return compressionMode_; }
  void SetCompressionMode(uint8_t mode); // above 9 raises native error 5, changes nothing

  WideString CurrentVersion() const; // "5.00 "
  void SetCurrentVersion(const WideString&) {} // read-only: writing has no effect

  const AnsiString& Password() const { return password_; }
  virtual void SetPassword(const AnsiString& value);

  WideString FileName;
  WideString BaseDir;
  WideString TempDir;

  TZESpanningMode SpanningMode() const { return spanningMode_; }
  // Raises Exception "Cannot set spanning mode on open archive" while Active.
  void SetSpanningMode(TZESpanningMode mode);
  TZESpanningOptions& SpanningOptions() { return *spanningOptions_; }

  WideString SFXStub;

  TZEOptions& Options() { return *options_; }
  const TZEOptions& Options() const { return *options_; }
  void SetOptions(const TZEOptions& value) { options_->Assign(value); }

  // The mask lists are owned; assigning copies the given list's strings.
  TWideStringList& FileMasks() { return *fileMasks_; }
  void SetFileMasks(const TWideStrings& masks);
  TWideStringList& ExclusionMasks() { return *exclusionMasks_; }
  void SetExclusionMasks(const TWideStrings& masks);
  TWideStringList& NoCompressionMasks() { return *noCompressionMasks_; }
  void SetNoCompressionMasks(const TWideStrings& masks);

  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value); // switching an open archive: ZEOpen.cpp

  // Published by TZipEngine; kept here because the engine's work reads them.
  TZip64Mode Zip64Mode = zmAuto;
  bool UnicodeFilenames = true;
  TZECryptoAlgorithm EncryptionMethod = caPkzipClassic;

  // Events, in published order.
  TZEFileProgressEvent OnFileProgress;
  TZEProgressEvent OnOverallProgress;
  TZECopyTempFileProgressEvent OnCopyTempFileProgress;
  TZEConfirmOverwriteEvent OnConfirmOverwrite;
  TZEConfirmProcessFileEvent OnConfirmProcessFile;
  TNotifyEvent AfterOpen;
  TZEOnPasswordEvent OnPassword;
  TZEProcessFileFailureEvent OnProcessFileFailure;
  TZEOnRequestBlankVolumeEvent OnRequestBlankVolume;
  TZEOnRequestFirstVolumeEvent OnRequestFirstVolume;
  TZEOnRequestLastVolumeEvent OnRequestLastVolume;
  TZEOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
  TZEOnDiskFullEvent OnDiskFull;
  TZEOnStoreFileEvent OnStoreFile;
  TZEOnExtractFileEvent OnExtractFile;

  // --- State -------------------------------------------------------------------------------
  TZEDirManager* DirManager = nullptr;
  TStream* ArchiveStream = nullptr;
  bool Active = false;
  bool RecoverDamaged = true;
  TZEVolumeNumberInfo* CurrentVolume = nullptr;
  uint16_t NewEntryMethod = kMethodDeflated;
  WideString DefaultDir;
  int32_t UpdateDepth = 0;
  uint16_t OpenMode = 0;
  bool IsCustomStream = false;
  bool Committed = false;
  bool Cancelled = false;
  bool StandardSignatures = false; // writes the PKWARE signatures (set by TZipEngine)

  // --- Checks and the engine lock ------------------------------------------------------------
  void CheckOpen() const;           // native error 13 when not Active
  // For a read: CheckOpen, and for an archive opened for a name that holds none (CreatePending)
  // closes it, making nothing, and raises 12 with FileName.
  void CheckArchiveToRead();
  void CheckNotUpdating() const;    // native error 26 inside a transaction
  void CheckSpanningModify() const; // native error 52: split archive with entries, no transaction
  bool IsUpdating() const { return UpdateDepth > 0; }
  // One critical section for the whole process, held while folders are scanned for files to
  // add and while an operation runs over the marked entries.
  static void EnterEngineLock();
  static void LeaveEngineLock();

  // Recomputes NewEntryMethod from CompressionMode.
  virtual void UpdateNewEntryMethod() {}

  // --- Event dispatchers: the handler when one is assigned, else the default ----------------
  // Volume numbers given here are the engine's 0-based ones.
  virtual void DoOverallProgress(double progress, TZEProcessOperation operation, TZEProgressPhase phase, bool& cancel);
  virtual void DoFileProgress(const WideString& fileName, double progress, TZEProcessOperation operation,
                              TZEProgressPhase phase, bool& cancel);
  virtual void DoCopyTempFileProgress(double progress, TZEProgressPhase phase, bool& cancel);
  virtual void DoConfirmOverwrite(const WideString& sourceFileName, WideString& destFileName, bool& confirm);
  virtual void DoConfirmProcessFile(const WideString& fileName, TZEProcessOperation operation, bool& confirm);
  virtual void DoPassword(const WideString& fileName, AnsiString& newPassword, bool& skipFile);
  virtual void DoProcessFileFailure(const WideString& fileName, TZEProcessOperation operation, int32_t nativeError,
                                    int32_t errorCode, const AnsiString& errorMessage, TZEAction& action);
  virtual void DoRequestBlankVolume(int32_t volumeNumber, WideString& volumeFileName, bool& cancel);
  virtual void DoRequestFirstVolume(WideString& volumeFileName, bool& cancel);
  virtual void DoRequestLastVolume(WideString& volumeFileName, bool& cancel);
  virtual void DoRequestMiddleVolume(int32_t volumeNumber, WideString& volumeFileName, bool& cancel);
  virtual void DoDiskFull(int32_t volumeNumber, const WideString& volumeFileName, bool& cancel);
  virtual void DoReservedEvent() {} // no event and no caller
  virtual void DoStoreFile(WideString& fileName, uint32_t& fileAttr, AnsiString& comment,
                           const WideString& originalFileName);
  virtual void DoExtractFile(WideString& fileName, uint32_t& fileAttr, const AnsiString& comment);

  // --- Operations the facade calls (bodies: ZEAdd.cpp, ZEExtract.cpp) -------------------------
  void AddMatchingFiles();
  void AddStreamEntry(const WideString& name, TStream* stream, bool copyToBuffer, int64_t position, int64_t count,
                      uint32_t attributes, TDateTime dateTime);
  void ExtractMatchingFiles(const WideString& mask, uint32_t searchAttributes, const WideString& exclusionMask);
  void ExtractEntryToStream(const WideString& name, TStream* stream);

  // --- Opening and closing (ZEOpen.cpp) ------------------------------------------------------
  // Opens FileName; read-only when it cannot be opened for writing. A name that holds no file
  // opens a new archive whose file the first transaction makes, or the close (CreatePending);
  // in a folder that does not exist the file is made at once, so that the open fails. Raises
  // native errors 9, 10, 12, 28 and those of the opening sequence.
  void OpenArchiveFile();
  // Opens FileName in the given mode (kOpenModeCreate, kOpenModeReadWrite, kOpenModeReadOnly);
  // kOpenModeCreate makes the file at once.
  void OpenInMode(uint16_t mode);
  // Commits what is pending and closes; never raises. Besides the commit, only a new archive
  // to which nothing was added (HoldsNewEmptyArchive, or CreatePending: its file is made now)
  // is written, with the end record alone: an archive that was there and was only read keeps
  // every byte and its date, whatever the reading met.
  void CloseArchiveFile();
  // Set while the open archive is new and its file (a split archive's first volume) is not
  // made yet: nothing is on the drive until a transaction begins or the archive is closed. A
  // read then finds no archive (CheckArchiveToRead), and the archive is given up unmade.
  bool CreatePending = false;
  // Makes the file of a new archive (a split archive's first volume) and its empty directory,
  // which ends CreatePending; on a failure nothing is made and CreatePending stays.
  void MakeArchiveFile();
  // Whether the open stream is empty and is this opening's own: the memory image, or a file
  // that the opening created (CreatedFiles).
  bool HoldsNewEmptyArchive() const;
  // Closes without committing what is pending and removes every file this opening created
  // (CreatedFiles): a new archive's file, or each volume of a new split archive; a
  // CreatePending archive is closed unmade. An archive that was there before is closed and
  // left as it is. Never raises.
  void RemoveCreatedArchive();
  void SetActive(bool open);
  // The opening sequence: creates a new archive or opens an existing one, detecting its
  // volume layout and reading its directory; then Active and the AfterOpen event.
  void DoOpen();
  void CreateArchive();
  void OpenSingleArchive();
  void OpenSFXArchive();
  void DetectSpanningMode();
  void DoAfterOpen();
  bool EndRecordFound = false; // the last volume's end-record search of the running open succeeded

  // --- Split volumes (ZEVolumes.cpp) ---------------------------------------------------------
  // Turns the archive's name into the file name of a volume (-1: the last volume). With
  // checkExisting, a spanned volume that does not exist under one naming is looked for
  // under the other.
  void VolumeFileName(WideString& name, int32_t volume, bool checkExisting);
  // Whether volume names take the self-extractor forms (a stub, SFXStub, or an .exe name).
  bool IsSelfExtracting() const;
  // Makes the volume the open one, creating (OpenMode kOpenModeCreate) or opening its file
  // after the volume events; raises 45 when that is cancelled or the drive has too little room.
  void OpenVolume(TZEVolumeNumberInfo& volume);
  // Closes the archive stream and opens the file with OpenMode; it becomes OpenVolumeName.
  void OpenVolumeStream(const WideString& name);
  // The free bytes of the open volume's drive, for a write that needs up to needed bytes. On a
  // split archive's drive one answer is counted down by what the volumes take and asked again
  // only when it comes within kFreeSpaceMargin of needed (or the volume changes); a disk of a
  // spanned set is asked every time.
  int64_t VolumeFreeBytes(int64_t needed);
  int64_t freeEstimate_ = -1; // -1: to be asked
  // Writes a block into the volumes from volumeStream on, opening the following volumes as
  // each fills; answers the bytes written. With reserve >= 0 the rest of the block and reserve
  // further bytes must fit in one volume, so such a block never straddles two; reserve -1
  // lets it be split. buffer, when given, collects the bytes of the current volume.
  int64_t WriteAcrossVolumes(const void* data, int64_t length, TStream*& volumeStream, TZEVolumeNumberInfo& volume,
                             int64_t reserve, TMemoryStream* buffer);
  // Before the end records of a spanned archive: when the disk in the drive has fewer than
  // bytes free, the next disk is started and stream becomes its file (45 when cancelled).
  void MakeRoomForEndRecords(TStream*& stream, TZEVolumeNumberInfo& volume, int64_t bytes);
  // WriteAcrossVolumes that raises 46 unless every byte was written.
  void WriteExact(const void* data, int64_t length, TStream*& volumeStream, TZEVolumeNumberInfo& volume,
                  int64_t reserve, TMemoryStream* buffer);
  // Copies count bytes (-1: to its end) of source from its position into the volumes, in blocks
  // of kVolumeCopyBlock, with the temporary-copy progress events when withProgress. Stops when
  // an event cancels; raises 46 when the volumes take fewer bytes than given.
  int64_t CopyToVolumes(TStream* source, TStream*& volumeStream, TZEVolumeNumberInfo& volume, bool& cancel,
                        int64_t count, int64_t reserve, TMemoryStream* buffer, bool withProgress);
  // A new empty temporary file "FC....tmp" in TempDir or the system's temporary folder.
  WideString MakeTempFileName() const;

  WideString OpenVolumeName; // the file of the open volume
  // The files this opening created, as they are named now: the file of a new archive, or the
  // volumes of a new split archive (its last one under the archive's name once the directory
  // is written). Empty for an archive that was there, and once the archive is closed.
  std::vector<WideString> CreatedFiles;

  // --- Entry compression (ZECompress.cpp) ------------------------------------------------------
  // Writes the whole source (from its start) as the data of entry into output, positioned
  // behind the entry's local header; sets the entry's CRC-32, sizes and, for an empty source,
  // the stored method. False when cancelled (Cancelled set); raises 34 for a source that
  // delivers fewer bytes than its size, 41 for sizes beyond 32 bits without ZIP64, and
  // ECompressionError when zlib fails.
  bool CompressStream(TStream& source, TStream& output, TDirItem& entry);
  // The same for a source that a reader or helper thread reads ahead (ZEParallel.h).
  bool CompressPrefetched(TZEPrefetchedEntry& source, TStream& output, TDirItem& entry);
  int64_t TotalBytes = 0;      // the 100 % of a commit's overall progress
  int64_t DoneBytes = 0;       // source bytes of the entries finished in this commit
  int64_t EntryDoneBytes = 0;  // of the entry being compressed or decoded
  int64_t EntryTotalBytes = 0;

  // --- Update transactions (ZETransaction.cpp) -----------------------------------------------
  // Opens or nests a transaction; raises 62 on a split archive already committed, 32 on an
  // archive open read-only, 48 with the damage text on a damaged one (its directory rebuilt
  // from the local headers), which takes no change.
  void BeginUpdate();
  // Ends one level; the outermost commits. Nothing without an open transaction.
  void EndUpdate();
  // Ends every level without writing; the directory returns to its state at BeginUpdate.
  void AbandonUpdate();
  // Writes the pending entries. Returns normally after success, a cancel or an abort (the
  // archive rolled back); other failures roll back and raise.
  void CommitUpdate();
  // How the last commit or batch run ended; the facade reports anything but Completed as a
  // failure, with LastFailureText when a per-file failure ended it. NoFileArchived: a commit
  // that RequireFileEntry kept from writing folders alone; the archive is as it was.
  enum class TZEOutcome : uint8_t { Completed, Cancelled, Aborted, NoFileArchived };
  TZEOutcome LastOutcome = TZEOutcome::Completed;
  // Whether a commit must write a file entry: one that would write only folder entries, or
  // nothing, also because every file was left out after its failure question, changes nothing
  // and ends as NoFileArchived. Off by default; the facade sets it, since a backup of folders
  // alone is a backup of nothing.
  bool RequireFileEntry = false;
  AnsiString LastFailureText;
  // The full drive that refused the last commit, whose text it raised (Told): DriveFullText of
  // File and Need, then Rest. Text() tells it again with the room the drive has free now, as
  // the facade does once the files of a new archive are removed. File is empty when no full
  // drive refused the last commit.
  struct TZEDriveFull {
    WideString File;
    AnsiString Need;
    AnsiString Rest;
    AnsiString Told;
    AnsiString Text() const { return DriveFullText(File, Need) + Rest; }
  };
  TZEDriveFull LastDriveFull;
  // What the last commit or batch run left out after a failure question (Ignore or Abort), or
  // did not reach because it was aborted or cancelled: how many entries or files, and the
  // names of the first kLeftOutNamesKept ("\" separators). A commit counts the new files it
  // left out there, and the replacements it left out apart, as not updated: the archive keeps
  // their earlier copies. Entries the overwrite rules keep are not counted: they are no failure.
  static constexpr int32_t kLeftOutNamesKept = 5;
  int32_t LeftOutCount = 0;
  std::vector<WideString> LeftOutNames;
  int32_t NotUpdatedCount = 0;
  std::vector<WideString> NotUpdatedNames;
  bool LeftAnythingOut() const { return LeftOutCount > 0 || NotUpdatedCount > 0; }
  void ClearLeftOut();
  void NoteLeftOut(const WideString& name);
  void NoteNotUpdated(const WideString& name);

  // --- Adding files and streams (ZEAdd.cpp) ----------------------------------------------------
  void AddStreamEntryEx(const WideString& name, TStream* stream, bool copyToBuffer, bool ownsStream, int64_t position,
                        int64_t count, uint32_t attributes, TDateTime dateTime);
  // The index of the new or replaced entry, or -1 when an existing entry is kept.
  // found: the folder scan's listing of a disk item, whose attributes and time then stand
  // instead of a look at the disk.
  int32_t AddEntry(const WideString& fileName, const WideString& baseFolder, TDateTime dateTime, uint32_t attributes,
                   bool fromDisk, const TZESearchRec* found = nullptr);
  void InitNewEntry(int32_t index, const WideString& fileName, TDateTime dateTime, uint32_t attributes, bool fromDisk,
                    const TZESearchRec* found = nullptr);
  void CollectFiles(const TWideStrings& masks, uint32_t searchAttributes, bool recurse, TZEProcessOperation operation,
                    const TWideStrings& exclusions);
  // Whether a disk path (a folder when isFolder) falls under the exclusion mask.
  bool IsExcluded(const WideString& path, const WideString& mask, bool isFolder) const;

  // --- Extraction and entry decoding (ZEExtract.cpp) -------------------------------------------
  // The entry search, the batch run and the two extractions read the open archive: each raises
  // 13 when none is open, and 12 with FileName for a new one that no write has made yet
  // (CheckArchiveToRead).
  bool FindFirstEntry(const WideString& mask, TZEArchiveItem& item, uint32_t searchAttributes,
                      const WideString& exclusionMask);
  bool FindNextEntry(TZEArchiveItem& item);
  bool FindEntryFrom(TZEArchiveItem& item);
  void MarkMatchingEntries(const WideString& mask, uint32_t searchAttributes, const WideString& exclusionMask);
  void ProcessMarkedEntries(TZEProcessOperation operation);
  void ExtractEntryToFolder(int32_t index, const WideString& name, const WideString& targetFolder);
  void TestEntry(int32_t index, const WideString& name);
  void DeleteEntryAt(int32_t index);
  // Updating from disk (ZEUpdate.cpp). The update routine of the batch run: the file of the
  // entry's name under the target folder replaces the entry when it exists and the overwrite
  // rules allow; 24 for an index outside the entries. Folder entries are left alone.
  void UpdateEntryFromDisk(int32_t index, const WideString& name, const WideString& targetFolder);
  // Re-initialises the entry from the file, pending with operation poUpdate, so that the
  // commit writes it in its place; 24 for an index outside, 25 outside a transaction.
  void ReplaceEntryFromDisk(int32_t index, const WideString& diskFileName);
  // Decodes entry index into the stream; 16 for an index outside, 8 when the entry fails its
  // checks (unless cancelled or ExtractCorruptedFiles) and also, with its own text, when the
  // entry is encrypted and the password question was given up (EntrySkipped). A write the
  // drive refuses raises nothing: DriveFull tells it to the caller.
  void ExtractEntryToStreamAt(int32_t index, TStream& stream);
  // Opens the volume that holds entry index and puts the archive stream at its local header.
  TDirItem& SeekToEntry(int32_t index);
  TZEVolumeNumberInfo VolumeOfEntry(const TDirItem& entry) const;
  static uint64_t LocalHeaderOffsetOf(const TDirItem& entry);
  bool DecodeEntry(TStream& archiveStream, TStream& output, TDirItem& entry);
  bool EntrySkipped = false;
  // The drive refused a write of the entry being decoded (the disk-full answer gave it up): the
  // decoding stops without raising, and the extraction tells the full drive. Cleared when an
  // entry's decoding starts.
  bool DriveFull = false;
  // While an entry is written over the file it replaces, a cancel from a progress event is held
  // (CancelHeld) until the file is whole; the run stops after it.
  bool HoldCancel = false;
  bool CancelHeld = false;
  int32_t RunEntries = 0;  // entries in the running extraction
  int32_t RunFinished = 0; // entries finished in it

private:
  // OpenInMode; with deferCreation a new archive is opened CreatePending (ZEOpen.cpp).
  void OpenAs(uint16_t mode, bool deferCreation);
  // Working state of a commit (ZETransaction.cpp).
  bool CompressEntry(int32_t index);
  // Where the rewrite starts: the first byte of the lowest local entry that changes or goes,
  // or where the directory begins; a kept entry reaching across that point is moved too. Fills
  // moved_ with the kept local entries behind it. Raises, before anything is written, 35 when
  // one of them, or a kept local entry in front that reaches across that point, does not stand
  // whole in the file where its record says, and 52 for an existing split archive.
  void PlanRewrite();
  // Copies the local entry of kept entry index from the saved tail to the end (once for
  // records that share it), its local header made to agree with the bytes copied, and points
  // the entry at its new place; an entry in front of the rewrite stays where it is. Raises 7
  // when the entry's earlier version is not there.
  void CopyUnchangedEntry(int32_t index);
  void SaveTailToTemp();
  void DeleteTempTail();
  void RestoreTailFromTemp();
  void RollbackUpdate();
  void FreeEntrySource(TDirItem& entry, TStream*& opened);
  uint16_t ShareModeToFileMode() const;
  void WriteLocalHeaderTo(TStream& output, const TDirItem& entry, const AnsiString& nameBytes, bool zip64Reserve,
                          bool rewrite, int64_t headerSize);
  int64_t tailStart_ = 0;
  // A local entry behind the tail start: where it stood, its length, where the commit wrote it
  // (-1 until then), and the CRC-32 and sizes of the central record its length was taken from,
  // which its copy's local header takes.
  struct TZEMovedEntry {
    uint64_t From = 0;
    int64_t Length = 0;
    int64_t To = -1;
    uint32_t Crc32 = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    // The local entry at from of length bytes, which the record entry reads, not written yet.
    static TZEMovedEntry Of(uint64_t from, int64_t length, const TDirItem& entry);
  };
  std::vector<TZEMovedEntry> moved_; // ordered by From
  TZEMovedEntry* MovedEntryAt(uint64_t from);
  // The directory's end records and where it began, as they were before the commit wrote
  // anything, for the rollback.
  struct TZEDirectoryEnds {
    int64_t DirectoryOffset = 0;
    TEndOfCentralDir EndRecord;
    TZip64EndOfCentralDir Zip64End;
    TZip64Locator Zip64Locator;
  };
  TZEDirectoryEnds savedEnds_;
  // The archive file's last-write time before the commit (0: not known), which a rollback gives
  // back with the bytes.
  uint64_t savedWriteTime_ = 0;
  WideString tailFileName_;
  TStream* tailStream_ = nullptr;
  TZEAction failureAction_ = fxaIgnore;
  bool volumeCopyAborted_ = false;
  // A full drive that the running commit met (cleared when a commit starts): the file it could
  // not write, whether that is the archive (or a volume) or one of the commit's temporary
  // files, and the bytes that write lacked at least. Once rolled back, the commit raises 46
  // with the full drive's text in place of the stream error or the cancel that the refused
  // write ended it with; a write refused for another reason raises the stream write error.
  void NoteDriveFull(const WideString& file, uint64_t lack, bool archive = true);
  // Looks at the commit's own files (the archive or its open volume, the saved tail, the
  // entries' temporary file) for a write they refused, noting a full drive; answers whether one
  // was refused. Asked before the files are dropped or the rollback writes to them.
  bool NoteRefusedWrites();
  void RaiseForRefusedWrite(bool refused);
  bool driveFull_ = false;
  WideString driveFullFile_;
  bool driveFullOfArchive_ = false;
  uint64_t driveFullLack_ = 0;
  // The files (pending entries that are no folders) of the running commit and their sizes
  // before compression: all of them, those written, and those left out after their failure
  // question. A full drive's text tells from them how far the commit got and what it still
  // had to archive.
  struct TZEFileCount {
    int32_t Files = 0;
    uint64_t Bytes = 0;
    void Add(uint64_t bytes) {
      ++Files;
      Bytes += bytes;
    }
  };
  TZEFileCount commitFiles_, archivedFiles_, leftOutFiles_;
  // LastDriveFull of the full drive noted, from the counts above.
  TZEDriveFull DriveFullOfCommit() const;
  void DropEntryTemp();
  // The temporary file of a split archive's entries, created when first needed.
  TStream* EntryTemp();
  TStream* entryTemp_ = nullptr;
  WideString entryTempName_;
  // What a split archive's entry is written to before its copy into the volumes: memory, or
  // the temporary file for a large entry.
  TZEEntryBuffer* entryBuffer_ = nullptr;
  // The commit's sources read ahead (ZEParallel.cpp), and whether the entry being written is
  // on its first attempt (a retry reads the file anew).
  TZEPrefetch* prefetch_ = nullptr;
  bool firstAttempt_ = true;
  bool IsPrefetchable(const TDirItem& entry) const;
  std::unique_ptr<TZEPrefetch> StartPrefetch(int32_t first);
  void EndPrefetch(std::unique_ptr<TZEPrefetch>& prefetch);
  // The copy of the floppy disk being written by a spanned commit (ZESpanning.cpp): created
  // by BeginVolumeBuffer only for a spanned archive on drive A: or B:, emptied into the disk
  // by the volume writer when it moves on and by FlushVolumeBuffer after the last entry.
  void BeginVolumeBuffer();
  void FlushVolumeBuffer();
  void DropVolumeBuffer();
  // Where the next byte lands in the current volume: the file's position and what the buffer
  // holds for it.
  int64_t VolumePosition() const;
  TMemoryStream* volumeBuffer_ = nullptr;

  // Scan state of an add (ZEAdd.cpp).
  void ScanFolder(const WideString& folder, const WideString& baseFolder, WideString mask, const WideString& defaultDir,
                  bool recurse);
  // Lists pattern with the search attributes listed: each file that the file pass takes for
  // the attributes taken goes to AddFoundFile in listing order; the sub-folders are answered
  // in listing order ("." and ".." left out).
  std::vector<TZESearchRec> ListFolder(const WideString& pattern, uint32_t listed, uint32_t taken,
                                       const WideString& baseFolder, const WideString& defaultDir);
  bool AddFoundFile(const TZESearchRec& found, const WideString& folder, const WideString& baseFolder,
                    const WideString& defaultDir);
  void AddFoundFileEntry(const WideString& fullName, const WideString& baseFolder, const TZESearchRec& found);
  bool IsOwnVolumeFile(const WideString& fullName) const;
  const TWideStrings* scanExclusions_ = nullptr;
  uint32_t scanAttributes_ = 0;

  // Decoding state (ZEExtract.cpp).
  // The length of an entry's data that start at dataStart, as far as the archive has them.
  uint64_t StoredLengthFrom(TStream& archiveStream, int64_t dataStart, uint64_t stored) const;
  void BeginEntryDecoding(uint64_t size);
  // The entries that follow the one being extracted, decoded on helper threads meanwhile (a
  // batch run's, null without helpers); aheadNext_: the next entry to consider for it.
  TZEDecodeAhead* decodeAhead_ = nullptr;
  int32_t aheadNext_ = 0;
  bool DecodableAhead(const TDirItem& entry) const;
  // The arena a batch run's decoding ahead needs: 0 when none of its entries can be decoded so.
  int64_t DecodeAheadArenaBytes() const;
  // Reads the marked entries from head on, on the open volume, as far as the budget allows.
  void DecodeAheadFrom(int32_t head);
  // The entry's data read into a job; nullptr when they cannot be read ahead, or (noRoom) not now.
  std::unique_ptr<TZEDecodeJob> ReadEntryAhead(int32_t index, const TDirItem& entry, bool& noRoom);
  // Writes what a helper decoded with the reports of a decoding in turn; false as DecodeEntry.
  bool WriteDecoded(const TZEDecodeJob& job, TStream& output, TDirItem& entry);
  // The folder the batch run made or found last for an extracted file.
  WideString lastFolderMade_;
  bool InflateEntry(TStream& output, TDirItem& entry, uint64_t compressedSize, uint64_t& produced, uint32_t& crc);
  bool ReadAcrossVolumes(uint8_t* buffer, int64_t count);
  // Reads the encryption header and tries Password, then what DoPassword gives, until one
  // passes (a password that DoPassword gave and that passed becomes Password); false when
  // the header cannot be read or the user skips the entry (EntrySkipped).
  bool CheckPassword(TDirItem& entry, TZEEntryCipher& cipher);
  // Whether the overwrite rules let the entry replace the existing file full, which has those
  // attributes (omPrompt's confirmation may rename full).
  bool OverwriteAllowed(const TDirItem& entry, const WideString& name, WideString& full, uint32_t attributes);
  // The name a file entry whose name leaves no name gets: the archive's; raises 19 when the
  // archive has none either.
  WideString NamelessEntryName(int32_t index) const;

  // Writing an extracted entry to its file (ZEWriteFile.cpp).
  // Writes entry index to the new file full and, when it is whole, gives it those attributes;
  // false when a file of that name is there after all (nothing written). Raises the entry's
  // failures, 19 when the file cannot be made, 46 when the drive has no room (the file removed).
  bool WriteNewFile(int32_t index, const WideString& full, uint32_t attributes);
  // How the data of an entry written to a file ended.
  enum class TWriteEnd : uint8_t { Whole, Cancelled, DriveFull };
  // Decodes entry index into file, the file named written, then sets its time and closes it;
  // written is removed unless it is whole. An exception of the decoding removes it and passes on.
  TWriteEnd WriteEntryFile(int32_t index, std::unique_ptr<THandleStream> file, const WideString& written);
  // Replaces the existing file full (which has those attributes) with entry index: by a file
  // made beside it and moved onto it, or, where the drive has no room for that, in place once
  // the entry has passed its checks. false when cancelled (the file as it was); raises the
  // entry's failures, 19 when the file cannot be written, 46 when the drive has no room.
  bool ReplaceExistingFile(int32_t index, const WideString& full, uint32_t attributes);
  // Writes over the file only when the drive has its growth free; a write that stops part way
  // all the same (a failing drive) raises with the file named as damaged, and leaves it without
  // the entry's time and with its read-only bit.
  bool OverwriteInPlace(int32_t index, const WideString& full, uint32_t attributes);
  // How a full drive left the file an entry was written to: a new file removed, an existing
  // one as it was, or one written over in place only in part.
  enum class TFileLeft : uint8_t { Removed, AsItWas, Damaged };
  // Native error 46 for a file the drive has no room for: the room it needs (beyond what the
  // file it replaces holds, for beyondTheFile), what is free and lacking, and how the file is left.
  EZFException DriveFullError(const WideString& full, uint64_t needed, bool beyondTheFile, TFileLeft left) const;
  // Moves the decoded replacement onto full, which has those attributes, in one call; a
  // read-only full loses that bit only then. Raises 19 with full (the replacement removed,
  // full as it was) when the move fails.
  void PutReplacementInPlace(const WideString& replacement, const WideString& full, uint32_t attributes);
  // The number the batch run tries first for the next file made beside one it replaces.
  uint32_t replacementNumber_ = 1;

  // Whether the overwrite rules let the file replace the entry (ZEUpdate.cpp).
  bool UpdateAllowed(const TDirItem& e, const WideString& diskFile, const WideString& name);

public:

private:
  // The default dialogs shown when no handler is assigned.
  void AskOverwrite(const WideString& sourceFileName, const WideString& destFileName, bool& confirm);
  void AskPassword(const WideString& fileName, AnsiString& newPassword, bool& skipFile);
  TZEAction AskProcessFailure(int32_t nativeError, const AnsiString& errorMessage);
  void AskLastDisk(const WideString& volumeFileName, bool& cancel);

  TZEOptions* options_ = nullptr;
  TZESpanningOptions* spanningOptions_ = nullptr;
  TWideStringList* fileMasks_ = nullptr;
  TWideStringList* exclusionMasks_ = nullptr;
  TWideStringList* noCompressionMasks_ = nullptr;
  TZECompressionLevel compressionLevel_ = clFastest;
  uint8_t compressionMode_ = 1;
  AnsiString password_;
  TZESpanningMode spanningMode_ = smNone;
  bool inMemory_ = false;
};

// The component the system creates.
class TZipEngine : public TZEBaseArchiver {
public:
  explicit TZipEngine(TComponent* owner = nullptr);

  void SetPassword(const AnsiString& value) override;
  void UpdateNewEntryMethod() override;

  // --- Extraction (ZEExtract.cpp) --------------------------------------------------------------
  // The entry of that name through the directory's name index (case ignored), else the first
  // entry the name selects as a mask.
  bool FindEntryByName(const WideString& name, int32_t& index);
};
