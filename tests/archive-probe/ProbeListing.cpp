// The archive probe's listing.
#include "tests/archive-probe/ProbeListing.h"

#include <cstdio>

#include "archive/TavroZip.h"
#include "archive/ZEDirectory.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"

void RefuseMissingVolumes(TZipEngine& engine) {
  auto refuse = [](WideString& name, bool& cancel) { cancel = !IsExistingFile(name); };
  engine.OnRequestFirstVolume = [refuse](TObject*, WideString& name, bool& cancel) { refuse(name, cancel); };
  engine.OnRequestLastVolume = [refuse](TObject*, WideString& name, bool& cancel) { refuse(name, cancel); };
  engine.OnRequestMiddleVolume = [refuse](TObject*, int32_t, WideString& name, bool& cancel) { refuse(name, cancel); };
}

// The text is read as UTF-16. Each code unit, or each high and low surrogate pair combined,
// becomes one code point, which is then written as one to four UTF-8 bytes.
std::string Utf8Of(const WideString& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one is one code point; for example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // For example, U+00E9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) = C3, then 0x80 | 0x29 =
    // A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

AnsiString ListArchive(const WideString& archiveName, std::ostream& out) {
  TZipEngine engine;
  RefuseMissingVolumes(engine);
  engine.FileName = archiveName;
  engine.OpenInMode(kOpenModeReadOnly);
  // The entries are a reference into the engine's directory, so everything about them, including
  // the count for the damage text, is taken before CloseArchiveFile.
  const TZEDirArray& entries = *engine.DirManager->Current;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TDirItem& item = *entries.ItemPtr(i);
    char numbers[96];
    // The longest line of numbers is five tabs, a 10-digit method, two 20-digit sizes and two
    // 8-digit hex fields, which is 71 characters and fits in 96.
    std::snprintf(numbers, sizeof numbers, "\t%u\t%llu\t%llu\t%08x\t%08x", unsigned(item.Method),
                  static_cast<unsigned long long>(item.CompressedSize()),
                  static_cast<unsigned long long>(item.UncompressedSize()), unsigned(item.Header.Crc32),
                  unsigned(item.Header.ExternalAttributes));
    out << Utf8Of(item.Name) << numbers << '\n';
  }
  const AnsiString damage = engine.DirManager->Rebuilt ? CTavroZip::DamagedArchiveText(entries.Count()) : AnsiString();
  engine.CloseArchiveFile();
  return damage;
}
