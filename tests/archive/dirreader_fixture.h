// Small hand-made archives for the directory tests: entries of raw data with their local headers,
// a central directory and an end record, each part open to damage; and the stand-in paths
// the engine opens them under.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Simulation.h"

namespace fixture {

struct Entry {
  std::string name;
  std::string data;
  uint32_t attributes = 0x20;
  uint16_t flags = 0;
  uint16_t method = 0;      // the data are written as given, whatever the method says
  std::string centralExtra; // raw central extra fields
  std::string localExtra;   // raw local extra fields
};

inline void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Put64(std::string& out, uint64_t v) {
  Put32(out, uint32_t(v));
  Put32(out, uint32_t(v >> 32));
}

inline uint32_t CrcOf(const std::string& data) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// An extra field: id, size, data.
inline std::string Extra(uint16_t id, const std::string& data) {
  std::string out;
  Put16(out, id);
  Put16(out, uint32_t(data.size()));
  return out + data;
}

// The Unicode-name field of a UTF-16 name.
inline std::string UnicodeNameExtra(const std::u16string& name) {
  std::string data;
  Put32(data, 0x5843554E);
  Put32(data, uint32_t(name.size()));
  for (char16_t c : name)
    Put16(data, c);
  return Extra(0x554E, data);
}

// The parts of an archive, built separately so that tests can damage one of them.
struct Parts {
  std::string entries;   // local headers and data
  std::string directory; // central entries
  std::string end;       // end record and comment
  std::string All() const { return entries + directory + end; }
};

// Stored entries; offsets count from `base` (the bytes that will stand before the archive
// when the offsets are to include them).
inline Parts Build(const std::vector<Entry>& list, const std::string& comment = "", uint32_t base = 0) {
  Parts p;
  for (const Entry& e : list) {
    const uint32_t offset = base + uint32_t(p.entries.size());
    const uint32_t crc = CrcOf(e.data);
    std::string& l = p.entries;
    Put32(l, 0x04034B50);
    Put16(l, 20);
    Put16(l, e.flags);
    Put16(l, e.method);
    Put16(l, 0x6000);
    Put16(l, 0x5A21);
    Put32(l, crc);
    Put32(l, uint32_t(e.data.size()));
    Put32(l, uint32_t(e.data.size()));
    Put16(l, uint32_t(e.name.size()));
    Put16(l, uint32_t(e.localExtra.size()));
    l += e.name + e.localExtra + e.data;

    std::string& c = p.directory;
    Put32(c, 0x02014B50);
    Put16(c, 20);
    Put16(c, 20);
    Put16(c, e.flags);
    Put16(c, e.method);
    Put16(c, 0x6000);
    Put16(c, 0x5A21);
    Put32(c, crc);
    Put32(c, uint32_t(e.data.size()));
    Put32(c, uint32_t(e.data.size()));
    Put16(c, uint32_t(e.name.size()));
    Put16(c, uint32_t(e.centralExtra.size()));
    Put16(c, 0);
    Put16(c, 0);
    Put16(c, 0);
    Put32(c, e.attributes);
    Put32(c, offset);
    c += e.name + e.centralExtra;
  }
  std::string& end = p.end;
  Put32(end, 0x06054B50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, uint32_t(list.size()));
  Put16(end, uint32_t(list.size()));
  Put32(end, uint32_t(p.directory.size()));
  Put32(end, base + uint32_t(p.entries.size()));
  Put16(end, uint32_t(comment.size()));
  end += comment;
  return p;
}

inline void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes to a file of the stand-in's C: drive and answers its Windows path.
inline std::u16string PutArchive(const std::string& windowsPath, const std::string& bytes) {
  WriteHostFile(platform::sim::HostPath(windowsPath), bytes);
  return std::u16string(windowsPath.begin(), windowsPath.end());
}

inline uint32_t Get32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
inline uint16_t Get16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

}  // namespace fixture
