// Profile files: parsed into sections on construction, written back whole after each change.
// Lines that are neither sections nor keys (comments, blanks) are kept where they stand.
#include "classlib/IniFiles.h"

#include <algorithm>

// Parses a profile file into an ordered list of sections when constructed. Each section holds its
// entries in file order; an entry with an empty key is a line kept exactly as it was read. Reads
// look up sections and keys without regard to ASCII case. Each write, erase or delete changes the
// list in memory and then calls UpdateFile, which rewrites the whole file. A file that does not
// exist gives no sections, and the first write creates it.
TIniFile::TIniFile(const AnsiString& fileName) : fileName_(fileName) { Load(); }

void TIniFile::Load() {
  sections_.clear();
  if (!FileExists(fileName_))
    return;
  TStringList lines;
  lines.LoadFromFile(fileName_);
  Section* current = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    AnsiString line = Trim(lines[i]);
    // A section header is a trimmed line wrapped in brackets; the name is trimmed too, so "[ Main
    // ]" becomes "Main". A header that repeats makes a second section, and lookups only ever find
    // the first one.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), {}});
      current = &sections_.back();
      continue;
    }
    if (!current) {
      // Lines before the first section belong to a nameless one, written back first.
      sections_.push_back(Section{AnsiString(), {}});
      current = &sections_.back();
    }
    std::size_t eq = line.find('=');
    // Lines with no "=", lines starting with ";" and lines starting with "=" are stored untrimmed
    // with an empty key. For key lines, "a = b" gives the key "a" and the value "b".
    if (eq == AnsiString::npos || line[0] == ';' || eq == 0)
      current->entries.push_back(Entry{AnsiString(), lines[i]});
    else
      current->entries.push_back(Entry{TrimRight(line.substr(0, eq)), TrimLeft(line.substr(eq + 1))});
  }
}

const TIniFile::Section* TIniFile::FindSection(const AnsiString& name) const {
  // An empty name finds the nameless section that holds the lines before the first header, if
  // there is one.
  for (const auto& s : sections_)
    if (SameText(s.name, name) && (!s.name.empty() || name.empty()))
      return &s;
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(const AnsiString& name) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue) const {
  const Section* s = FindSection(section);
  if (!s)
    return defaultValue;
  for (const auto& e : s->entries) {
    if (e.key.empty() || !SameText(e.key, ident))
      continue;
    AnsiString value = Trim(e.value);
    // Matching outer quotes are removed: 'abc' and "abc" both read as abc. A single quote
    // character on its own is kept, because at least two characters are needed.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return defaultValue;
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, int defaultValue) const {
  AnsiString text = ReadString(section, ident, AnsiString());
  // Both an absent key and an empty value give the default, and so does text that is not an
  // integer.
  return text.empty() ? defaultValue : StrToIntDef(text, defaultValue);
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool defaultValue) const {
  // Any nonzero integer reads as true. Text such as "yes" is not an integer, so it reads as the
  // default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  Section* s = FindSection(section);
  if (!s) {
    // A section that is missing is added at the end, with its name stored exactly as given.
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return !e.key.empty() && SameText(e.key, ident); });
  if (it != s->entries.end()) {
    it->value = value;
  } else {
    // After the section's last key, before any trailing blank lines.
    auto pos = s->entries.end();
    // The loop steps back over trailing entries that have an empty key and blank text, so the new
    // key lands before them; comment lines stop the loop. For entries [a=1, "", ""], the new key
    // goes in at index 1.
    while (pos != s->entries.begin() && std::prev(pos)->key.empty() && Trim(std::prev(pos)->value).empty())
      --pos;
    s->entries.insert(pos, Entry{ident, value});
  }
  UpdateFile();
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const AnsiString& section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) const {
  const Section* s = FindSection(section);
  return s && std::any_of(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return !e.key.empty() && SameText(e.key, ident); });
}

void TIniFile::ReadSections(TStrings* sections) const {
  sections->Clear();
  for (const auto& s : sections_)
    if (!s.name.empty())
      sections->Add(s.name);
}

void TIniFile::ReadSection(const AnsiString& section, TStrings* idents) const {
  idents->Clear();
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.key.empty())
        idents->Add(e.key);
}

void TIniFile::ReadSectionValues(const AnsiString& section, TStrings* lines) const {
  lines->Clear();
  if (const Section* s = FindSection(section))
    for (const auto& e : s->entries)
      if (!e.key.empty())
        lines->Add(e.key + "=" + e.value);
}

void TIniFile::EraseSection(const AnsiString& section) {
  // This search skips the nameless section, so it can never be erased.
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return !s.name.empty() && SameText(s.name, section); });
  if (it == sections_.end())
    return;
  sections_.erase(it);
  UpdateFile();
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  Section* s = FindSection(section);
  if (!s)
    return;
  auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return !e.key.empty() && SameText(e.key, ident); });
  if (it == s->entries.end())
    return;
  s->entries.erase(it);
  UpdateFile();
}

// Rebuilds every line: headers for named sections, raw text for keyless entries, and key=value for
// keys, with no spaces around "=". Any quotes that ReadString would strip stay in the file.
void TIniFile::UpdateFile() {
  TStringList lines;
  for (const auto& s : sections_) {
    if (!s.name.empty())
      lines.Add("[" + s.name + "]");
    for (const auto& e : s.entries)
      lines.Add(e.key.empty() ? e.value : e.key + "=" + e.value);
  }
  try {
    lines.SaveToFile(fileName_);
  } catch (const EStreamError& e) {
    // The stream's own error is replaced by one that names the file.
    throw EIniFileException(Format("Unable to write to %s", fileName_.c_str()));
  }
}
