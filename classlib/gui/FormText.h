// Reading the text of form resources and language data: the tokens, the object tree with
// its properties, the language sections, and the UTF-8 to Windows-1252 conversion of texts.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "classlib/Forms.h"

namespace formtext {

struct Property;

struct Value {
  enum Kind { Number, Text, Ident, Set, List, Collection };
  Kind kind = Number;
  long long number = 0;
  AnsiString text;                // Text (Windows-1252 bytes) or Ident
  std::vector<AnsiString> items;  // Set: identifiers; List: texts
  std::vector<std::vector<Property>> collection;
  int line = 0;

  const char* KindName() const;
};

struct Property {
  AnsiString name;
  Value value;
  int line = 0;
};

struct Node {
  AnsiString name, className;
  int line = 0;
  std::vector<Property> properties;
  std::vector<Node> children;
};

// Parses one form text; raises EFormLoadError "<form>, line <n>: <what>".
Node ParseForm(std::string_view text, const AnsiString& formName);

// Language data: per locale, object name (or string number) and text, in file order.
using LangSection = std::vector<std::pair<AnsiString, AnsiString>>;
std::map<unsigned, LangSection> ParseLanguage(std::string_view text, const AnsiString& sourceName);

// A list view's column headers are keyed in the language data as "<list>.Columns.<index>",
// the index counted from 0 in the order of the form's Columns.
AnsiString ColumnKey(const AnsiString& list, int index);
// Splits such a key into the list's name and the index; false for any other key.
bool SplitColumnKey(const AnsiString& key, AnsiString& list, int& index);

// UTF-8 to Windows-1252; answers false (and stops) at a character the code page lacks or
// at bytes that are not UTF-8.
bool Utf8To1252(std::string_view utf8, AnsiString& out);

} // namespace formtext
