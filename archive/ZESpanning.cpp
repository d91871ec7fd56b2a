// Spanning removable disks: a commit that writes a spanned archive onto floppy disks keeps the
// bytes meant for the disk in the drive in memory and writes them out in one go when the disk
// is full (the volume writer does that) or when the entries are done, so that the disk sees a
// few large writes instead of one per block.
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"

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
