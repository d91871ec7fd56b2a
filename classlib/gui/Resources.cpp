/*
 * Keeps a process-wide list of named data blocks, sorted by kind and found by kind and
 * case-insensitive name. Registering an existing kind and name replaces that block's data instead
 * of adding a second block. Every registration increments a generation number, which lets readers
 * such as the localizer notice new data. All access goes through one mutex. Blocks hold views of
 * the given bytes, not copies, so the registered data must outlive its use.
 */
#include "classlib/Resources.h"

#include <mutex>

namespace resources {
namespace {

struct Block {
  std::string kind, name;
  std::string_view data;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::vector<Block>& Blocks() {
  static std::vector<Block> blocks;
  return blocks;
}

// Only ASCII letters are folded to upper case; kinds are compared exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = char(x - 32);
    if (y >= 'a' && y <= 'z')
      y = char(y - 32);
    if (x != y)
      return false;
  }
  return true;
}

unsigned generation = 0;

} // namespace

unsigned Generation() {
  std::lock_guard<std::mutex> guard(Lock());
  return generation;
}

void Register(const char* kind, const char* name, const unsigned char* data, std::size_t size) {
  std::lock_guard<std::mutex> guard(Lock());
  std::string_view view(reinterpret_cast<const char*>(data), size);
  // The generation advances on replacement too, not only when a block is added.
  ++generation;
  for (Block& b : Blocks()) {
    if (b.kind == kind && SameName(b.name, name)) {
      b.data = view;
      return;
    }
  }
  Blocks().push_back({kind, name, view});
}

std::optional<std::string_view> Find(std::string_view kind, std::string_view name) {
  std::lock_guard<std::mutex> guard(Lock());
  for (const Block& b : Blocks())
    if (b.kind == kind && SameName(b.name, name))
      return b.data;
  return std::nullopt;
}

std::vector<AnsiString> Names(std::string_view kind) {
  std::lock_guard<std::mutex> guard(Lock());
  std::vector<AnsiString> names;
  for (const Block& b : Blocks())
    if (b.kind == kind)
      names.push_back(b.name);
  return names;
}

} // namespace resources
