// Split and spanned volumes: the volume size settings, the number of one volume, the names of
// volume files, and the engine's temporary file names. The archiver's members that open,
// switch and fill volumes are declared in ZipEngine.h and defined in ZEVolumes.cpp.
#pragma once

#include <cstdint>

#include "archive/ZipEngine.h"
#include "classlib/Classes.h"

// The size limit of the volumes; vsCustom takes TZESpanningOptions::CustomVolumeSize.
enum TZEVolumeSize { vsAutoDetect, vsCustom, vs1_44MB, vs100MB, vs200MB, vs250MB, vs600MB, vs650MB, vs700MB, vs4700MB };

// The volume settings of an archiver.
class TZESpanningOptions : public TPersistent {
public:
  // The smallest volume the engine accepts: a volume must always hold a whole local header
  // or central record.
  static constexpr int64_t MinCustomVolumeSize = 65536;

  // From another TZESpanningOptions: copies the four settings; otherwise the class library's
  // assignment (which raises).
  void Assign(const TPersistent& source) override;

  // The size limit of the given 0-based volume, -1 for no limit.
  int64_t VolumeSizeFor(int volume) const;

  // Any value below MinCustomVolumeSize is stored as MinCustomVolumeSize.
  void SetCustomVolumeSize(int64_t value) { CustomVolumeSize = value < MinCustomVolumeSize ? MinCustomVolumeSize : value; }

  bool AdvancedNaming = false;
  int64_t FirstVolumeSize = 0;
  TZEVolumeSize VolumeSize = vsAutoDetect;
  // Starts at 0 (below the setter's minimum): a custom size must be set before it is used.
  int64_t CustomVolumeSize = 0;
};

// Names one volume of an archive: the first, the last, a numbered one, or not known yet.
class TZEVolumeNumberInfo : public TObject {
public:
  enum TKind { vkFirst, vkLast, vkNumbered, vkUndetermined };

  TZEVolumeNumberInfo() { Reset(); }

  void Reset() { Kind = vkUndetermined; Number = -1; LastNumber = -1; }
  void SetFirst(bool flag) { if (flag) { Number = 0; Kind = vkFirst; } }
  void SetLast(bool flag) { if (flag) { Number = LastNumber; Kind = vkLast; } }
  void SetNumber(int n) { Kind = vkNumbered; Number = n; }
  bool IsFirst() const { return Number == 0; }
  bool IsLast() const { return LastNumber >= 0 ? Number == LastNumber : Kind == vkLast; }
  static bool SameVolume(const TZEVolumeNumberInfo& a, const TZEVolumeNumberInfo& b);

  TKind Kind = vkUndetermined;
  int32_t Number = -1;
  int32_t LastNumber = -1;
};

// The file name of volume `volume` (-1: the last volume) of the archive called `name`, by the
// naming rules of the mode: base.Z01, base.Z02, ... (or base_001.ext, ... with advanced naming)
// for a split archive, whose last volume keeps the archive's name; the archive's own name
// (or base_001.ext) on every disk of a spanned one. A self-extracting archive's first volume
// is base.exe and its last one base.ZIP.
WideString VolumeNameFor(const WideString& name, TZESpanningMode mode, bool advancedNaming, bool selfExtracting,
                         int volume);

// Whether a move to the next volume has left the reader on the volume file it was reading
// (previousName): no other file was to be had, or, for a spanned archive on a fixed drive,
// which has no other disks, the one file of the archive's name was opened again. Readers stop
// there instead of reading one file again for every volume number an archive's records name.
// Disks of a removable drive all hold a file of the archive's name, so there it is false.
bool StillOnVolumeFile(const TZEBaseArchiver& archiver, const WideString& previousName);

// Whether the extension of the name (from its last "."), lower-cased, holds ".exe".
bool IsSFXName(const WideString& name);

// Bytes available to the caller on the drive of the path; 0 when the query fails.
uint64_t DiskFreeBytes(const WideString& path);

// Creates an empty file with a unique name beginning with "FC" in tempDir, or in the system's
// temporary folder when tempDir is empty, and answers its name. Raises EFCreateError when no
// such file can be created (a folder too long for a file name included).
WideString MakeTempFileName(const WideString& tempDir);

// Size of the blocks in which an entry's temporary file is copied into the volumes.
constexpr int32_t kVolumeCopyBlock = 1000000;
// An entry of a split archive is held in memory up to this many bytes (header and data) before
// its copy into the volumes; a larger one goes through a temporary file.
constexpr int64_t kEntryInMemoryLimit = int64_t(4) << 20;
// A split archive's writer asks the drive's free space again only when its count of what is
// left comes within this many bytes of what a write needs.
constexpr int64_t kFreeSpaceMargin = int64_t(16) << 20;
// A new volume is refused unless its drive has more than this many bytes free.
constexpr uint64_t kMinVolumeFreeBytes = 65536;
