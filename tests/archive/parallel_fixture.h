// What the tests of the helper threads share: the count of the process's threads (none of an
// archiver's helpers may outlive its run) and a backup of a folder on the engine.
#pragma once

#include <dirent.h>

#include "archive/ZEVolumes.h"
#include "tests/archive/write_fixture.h"

namespace writefx {

// The threads of this process.
inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

// Backs the source folder up into the archive, split into volumes of volumeSize bytes when it is
// not 0; the "*.jpg" files are stored.
inline void BackUpFolder(const std::string& source, const std::string& archive, int64_t volumeSize) {
  TZipEngine zip;
  zip.FileName = W(archive);
  if (volumeSize > 0) {
    zip.SetSpanningMode(smSplitting);
    zip.SpanningOptions().VolumeSize = vsCustom;
    zip.SpanningOptions().SetCustomVolumeSize(volumeSize);
  }
  zip.NoCompressionMasks().Add(u"*.jpg");
  zip.OpenArchiveFile();
  zip.BaseDir = W(source);
  zip.FileMasks().Add(u"*.*");
  zip.AddMatchingFiles();
  zip.CloseArchiveFile();
}

}  // namespace writefx
