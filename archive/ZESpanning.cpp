// Spanning removable disks: a commit that writes a spanned archive onto floppy disks keeps the
// bytes meant for the disk in the drive in memory and writes them out in one go when the disk
// is full (the volume writer does that) or when the entries are done, so that the disk sees a
// few large writes instead of one per block. A disk that the directory fills to the end
// leaves the end records for the next disk.
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "platform/Files.h"

void TZEBaseArchiver::BeginVolumeBuffer() {
  DropVolumeBuffer();
  if (SpanningMode() == smSpanning && IsFloppyPath(FileName))
    volumeBuffer_ = new TMemoryStream;
}

void TZEBaseArchiver::FlushVolumeBuffer() {
  if (!volumeBuffer_ || volumeBuffer_->Size() == 0)
    return;
  // The buffered bytes counted as used room of the current disk, so they fit on it.
  WriteExact(volumeBuffer_->Memory(), volumeBuffer_->Size(), ArchiveStream, *CurrentVolume, -1, nullptr);
  volumeBuffer_->Clear();
}

void TZEBaseArchiver::DropVolumeBuffer() {
  delete volumeBuffer_;
  volumeBuffer_ = nullptr;
}

int64_t TZEBaseArchiver::VolumePosition() const {
  return ArchiveStream->Position() + (volumeBuffer_ ? volumeBuffer_->Size() : 0);
}

void TZEBaseArchiver::MakeRoomForEndRecords(TStream*& stream, TZEVolumeNumberInfo& volume, int64_t bytes) {
  // The end records are written beside the volume limit, but a disk cannot take more than
  // it has room for: on a full disk they would fail and lose the whole set.
  if (SpanningMode() != smSpanning || DiskFreeBytes(OpenVolumeName) >= static_cast<uint64_t>(bytes))
    return;
  if (auto* file = dynamic_cast<THandleStream*>(stream))
    platform::FlushFileBuffers(file->Handle());
  volume.SetNumber(volume.Number + 1);
  OpenVolume(volume);
  stream = ArchiveStream;
}
