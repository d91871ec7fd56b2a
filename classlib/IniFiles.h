// Profile (.ini) files: sections of "key=value" lines, read and written through the
// platform's file functions. Sections and keys compare without regard to case.
#pragma once

#include "classlib/Classes.h"

class TIniFile : public TObject {
public:
  // The file is read now when it exists (missing: empty); writes save it at once.
  explicit TIniFile(const AnsiString& fileName);
  const AnsiString& FileName() const { return fileName_; }

  // Reading a missing key answers the default; values keep their inner spaces, are trimmed
  // at both ends, and lose one pair of enclosing double quotes.
  AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& defaultValue) const;
  int ReadInteger(const AnsiString& section, const AnsiString& ident, int defaultValue) const;
  bool ReadBool(const AnsiString& section, const AnsiString& ident, bool defaultValue) const;
  // Raise EIniFileException (an EInOutError) when the file cannot be written.
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& ident, int value);
  void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);

  bool SectionExists(const AnsiString& section) const;
  bool ValueExists(const AnsiString& section, const AnsiString& ident) const;
  void ReadSections(TStrings* sections) const;
  void ReadSection(const AnsiString& section, TStrings* idents) const;
  void ReadSectionValues(const AnsiString& section, TStrings* lines) const;
  void EraseSection(const AnsiString& section);
  void DeleteKey(const AnsiString& section, const AnsiString& ident);
  // Writes the file (done by every change already).
  void UpdateFile();

private:
  struct Entry {
    AnsiString key, value;
  };
  struct Section {
    AnsiString name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(const AnsiString& name) const;
  Section* FindSection(const AnsiString& name);
  void Load();

  AnsiString fileName_;
  std::vector<Section> sections_;
};

class EIniFileException : public EInOutError {
public:
  using EInOutError::EInOutError;
};
