// The per-user registry of the stand-in, kept in a text file: one line per value,
// "<key>\t<value name>\t<type>\t<data in hex>", and "<key>" alone for a key without values.
#include "platform/Registry.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "platform/posix/Machine.h"

namespace platform {

using namespace posix;

namespace {

// The handle of an opened key; its path is the map key used in m.registry, already upper-cased.
struct KeyObject : Object {
  std::string path; // upper case, "" for HKEY_CURRENT_USER itself
};

// Upper-cases ASCII letters only, so key and value names match regardless of ASCII case while any
// other byte must match exactly.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = char(c - 32);
  return text;
}

// Two lowercase hex digits per byte, high half first; for example the byte 0x1F becomes "1f", and
// empty data becomes an empty field.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reads the digits in pairs; a trailing odd digit is dropped, and a pair that is not hex makes
// std::stoi throw.
std::string Unhex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out += char(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// Joins a parent key and a sub-key path; "a\\b" components, no empty ones.
std::string JoinKey(const std::string& parent, const char* subKey) {
  std::string result = parent;
  std::string sub = subKey ? subKey : "";
  std::size_t pos = 0;
  while (pos <= sub.size()) {
    std::size_t end = sub.find('\\', pos);
    if (end == std::string::npos)
      end = sub.size();
    std::string part = sub.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty())
      continue;
    if (!result.empty())
      result += '\\';
    result += part;
  }
  return result;
}

// Reads the file only while registryLoaded is clear; after that m.registry is the only copy
// consulted. A missing file leaves an empty registry.
void Load(Machine& m) {
  if (m.registryLoaded)
    return;
  m.registryLoaded = true;
  m.registry.clear();
  m.registryKeyNames.clear();
  std::ifstream in(m.registryFile);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t'))
      fields.push_back(field);
    if (fields.empty() || fields[0].empty())
      continue;
    std::string key = Upper(fields[0]);
    // The first spelling seen for a key is kept for writing back, since emplace leaves an existing
    // entry alone.
    m.registryKeyNames.emplace(key, fields[0]);
    // Creates the key even when the line carries no value, so a bare key line survives a load.
    m.registry[key];
    // A value needs at least key, name and type; the type is parsed as a decimal number
    // (std::stoul throws on a non-number) and a missing data field gives empty data. Value names
    // are stored upper-cased, so they are written back that way.
    if (fields.size() >= 3)
      m.registry[key][Upper(fields[1])] = {DWORD(std::stoul(fields[2])), fields.size() >= 4 ? Unhex(fields[3]) : ""};
  }
}

LONG Save(Machine& m) {
  std::string temporary = m.registryFile + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out)
      return LONG(ERROR_ACCESS_DENIED);
    for (const auto& [key, values] : m.registry) {
      const std::string& name = m.registryKeyNames[key];
      // A key with values is written only through its value lines; a key without any needs this
      // bare line or it would vanish on the next load.
      if (values.empty())
        out << name << "\n";
      for (const auto& [valueName, value] : values)
        out << name << '\t' << valueName << '\t' << value.first << '\t' << Hex(value.second) << "\n";
    }
    if (!out.flush())
      return LONG(ERROR_WRITE_FAULT);
  }
  if (std::rename(temporary.c_str(), m.registryFile.c_str()) != 0)
    return LONG(ERROR_ACCESS_DENIED);
  return LONG(ERROR_SUCCESS);
}

// The key path of a handle: HKEY_CURRENT_USER or a key opened from it; false for others.
bool PathOf(HKEY key, std::string& path) {
  if (key == HKEY_CURRENT_USER) {
    path.clear();
    return true;
  }
  // Any other predefined root is not a KeyObject and so is refused.
  auto object = TheMachine().Find<KeyObject>(key);
  if (!object)
    return false;
  path = object->path;
  return true;
}

// Each call makes a distinct handle, even for the same path, and each must be closed with
// RegCloseKey.
HKEY NewHandle(const std::string& path) {
  auto object = std::make_shared<KeyObject>();
  object->path = path;
  return reinterpret_cast<HKEY>(TheMachine().AddHandle(object));
}

} // namespace

// The root HKEY_CURRENT_USER itself, the empty path, always opens; any other path must already
// exist, compared upper-cased. Options and access rights are ignored.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  if (!result)
    return LONG(ERROR_INVALID_PARAMETER);
  std::string parent;
  if (!PathOf(key, parent))
    return LONG(ERROR_INVALID_HANDLE);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  Load(m);
  std::string path = JoinKey(parent, subKey);
  if (!path.empty() && !m.registry.count(Upper(path)))
    return LONG(ERROR_FILE_NOT_FOUND);
  *result = NewHandle(Upper(path));
  return LONG(ERROR_SUCCESS);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result, DWORD* disposition) {
  if (!result)
    return LONG(ERROR_INVALID_PARAMETER);
  std::string parent;
  if (!PathOf(key, parent))
    return LONG(ERROR_INVALID_HANDLE);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  Load(m);
  std::string path = JoinKey(parent, subKey);
  // An empty path counts as existing, so creating the root adds nothing and writes nothing.
  bool existed = path.empty() || m.registry.count(Upper(path));
  if (!existed) {
    // The key and each missing parent, with their names as given.
    std::string partial;
    // Example: from the root with Software\App, the prefixes Software and Software\App are added
    // when absent; a prefix already present keeps its stored spelling. From an opened key the
    // parent part is already upper case.
    for (std::size_t pos = 0; pos <= path.size();) {
      std::size_t end = path.find('\\', pos);
      if (end == std::string::npos)
        end = path.size();
      partial = path.substr(0, end);
      if (!m.registry.count(Upper(partial))) {
        m.registry[Upper(partial)];
        m.registryKeyNames[Upper(partial)] = partial;
      }
      pos = end + 1;
    }
    // The file is written only when some key was added; on a write failure the new keys stay in
    // memory and no handle is returned.
    if (LONG saved = Save(m); saved != LONG(ERROR_SUCCESS))
      return saved;
  }
  if (disposition)
    *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(Upper(path));
  return LONG(ERROR_SUCCESS);
}

// A null value name means the default value, stored under the empty name.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  std::string path;
  if (!PathOf(key, path))
    return LONG(ERROR_INVALID_HANDLE);
  if (data && !dataSize)
    return LONG(ERROR_INVALID_PARAMETER);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  Load(m);
  auto k = m.registry.find(path);
  if (k == m.registry.end())
    return LONG(ERROR_FILE_NOT_FOUND);
  auto v = k->second.find(Upper(valueName ? valueName : ""));
  if (v == k->second.end())
    return LONG(ERROR_FILE_NOT_FOUND);
  if (type)
    *type = v->second.first;
  const std::string& bytes = v->second.second;
  // Without dataSize only the type is reported; with dataSize but no data the call asks for the
  // number of bytes.
  if (!dataSize)
    return LONG(ERROR_SUCCESS);
  // Example: a 10-byte value with *dataSize 4 gives ERROR_MORE_DATA and *dataSize 10, with nothing
  // copied. Bytes are returned as stored, with no terminator added.
  if (data && *dataSize < bytes.size()) {
    *dataSize = DWORD(bytes.size());
    return LONG(ERROR_MORE_DATA);
  }
  if (data)
    std::memcpy(data, bytes.data(), bytes.size());
  *dataSize = DWORD(bytes.size());
  return LONG(ERROR_SUCCESS);
}

// Replaces any value of the same upper-cased name, its type included, and rewrites the whole file
// on every call.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  std::string path;
  if (!PathOf(key, path))
    return LONG(ERROR_INVALID_HANDLE);
  if (!data && dataSize)
    return LONG(ERROR_INVALID_PARAMETER);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  Load(m);
  if (!m.registry.count(path))
    return LONG(ERROR_FILE_NOT_FOUND); // deleted meanwhile
  std::string name = valueName ? valueName : "";
  m.registry[path][Upper(name)] = {type, std::string(reinterpret_cast<const char*>(data), dataSize)};
  return Save(m);
}

// Removing the last value keeps the key, which Save then writes as a bare key line.
LONG RegDeleteValueA(HKEY key, const char* valueName) {
  std::string path;
  if (!PathOf(key, path))
    return LONG(ERROR_INVALID_HANDLE);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  Load(m);
  auto k = m.registry.find(path);
  if (k == m.registry.end() || !k->second.erase(Upper(valueName ? valueName : "")))
    return LONG(ERROR_FILE_NOT_FOUND);
  return Save(m);
}

// Closing HKEY_CURRENT_USER succeeds without any handle to remove; a handle that is not a key gets
// ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER)
    return LONG(ERROR_SUCCESS);
  if (!TheMachine().Find<KeyObject>(key))
    return LONG(ERROR_INVALID_HANDLE);
  TheMachine().RemoveHandle(key);
  return LONG(ERROR_SUCCESS);
}

} // namespace platform
