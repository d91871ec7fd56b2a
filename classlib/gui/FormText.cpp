/*
 * Reads form text and language text into trees that the loader can walk. A lexer turns the bytes
 * into tokens with one token of lookahead, counts lines for its error messages, and converts
 * quoted UTF-8 text to Windows-1252 bytes. A recursive parser then builds one Node for each
 * 'object ... end' block, holding its properties and its child objects. ParseLanguage reuses the
 * same lexer to collect key = 'text' pairs under hexadecimal [locale] sections, and every syntax
 * or encoding error throws EFormLoadError naming the source and the line. ColumnKey and
 * SplitColumnKey build and take apart 'list.Columns.n' keys.
 */
#include "classlib/gui/FormText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace formtext {
namespace {

// Code points of the bytes 0x80 to 0x9F of Windows-1252; 0 marks the five unused bytes.
constexpr char32_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps a code point to its single Windows-1252 byte, or returns false when it has none. For
// example, U+00E9 is in the direct range and becomes byte 0xE9.
bool CodePointTo1252(char32_t cp, char& out) {
  // Below 0x80 and from 0xA0 to 0xFF, Windows-1252 equals the code point. Code points 0x80 to 0x9F
  // are not taken here, because those bytes carry other characters.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    out = char(cp);
    return true;
  }
  // A code point found at index i of the table becomes byte 0x80 + i. The zero test keeps unused
  // slots from matching anything.
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] != 0 && kHigh1252[i] == cp) {
      out = char(0x80 + i);
      return true;
    }
  }
  return false;
}

// The kind decides which field holds the token's content: text for Ident and Text, number for
// Number, punct for Punct. End marks the end of the input.
struct Token {
  enum Kind { End, Ident, Number, Text, Punct };
  Kind kind = End;
  AnsiString text;
  long long number = 0;
  char punct = 0;
  int line = 1;
};

class Lexer {
public:
  Lexer(std::string_view text, const AnsiString& source) : text_(text), source_(source) {}

  // Messages read "<source>, line <n>: <what>".
  [[noreturn]] void Fail(int line, const AnsiString& what) const {
    throw EFormLoadError(source_ + ", line " + std::to_string(line) + ": " + what);
  }

  // One token of lookahead. The returned reference is overwritten once Next is followed by another
  // Peek or Next, so callers copy what they need first.
  const Token& Peek() {
    if (!peeked_) {
      next_ = Read();
      peeked_ = true;
    }
    return next_;
  }
  Token Next() {
    Peek();
    peeked_ = false;
    return next_;
  }
  int Line() { return Peek().line; }

private:
  // Skips whitespace and '#' comments to the end of the line, and counts each newline into line_.
  // A '#' followed by a digit is a character code such as #13, so it is left for ReadText.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#' && !(pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
        while (pos_ < text_.size() && text_[pos_] != '\n')
          ++pos_;
      } else {
        break;
      }
    }
  }

  // The '.' lets a dotted name such as Font.Name lex as one identifier.
  static bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }

  // A text: quoted parts and #<code> characters, adjacent or joined with '+'.
  Token ReadText() {
    Token t;
    t.kind = Token::Text;
    t.line = line_;
    std::string utf8;
    for (;;) {
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          // A quoted part must close on the same line; it cannot run past a newline or the end of
          // the input.
          if (pos_ >= text_.size() || text_[pos_] == '\n')
            Fail(t.line, "unterminated text");
          char c = text_[pos_++];
          // A doubled quote stands for one quote inside the text, so 'it''s' yields it's.
          if (c == '\'') {
            if (pos_ < text_.size() && text_[pos_] == '\'') {
              utf8 += '\'';
              ++pos_;
              continue;
            }
            break;
          }
          utf8 += c;
        }
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        ++pos_;
        long code = 0;
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
          code = code * 10 + (text_[pos_++] - '0');
        // An empty code, as in a lone '#', or a code above 255 does not fit one byte.
        if (pos_ == start || code > 255)
          Fail(line_, "bad character code");
        // #<code> names a Windows-1252 byte; keep it apart from the UTF-8 parts.
        AnsiString part;
        // The UTF-8 gathered so far is converted before the raw byte is appended. This way #233
        // adds byte 0xE9 itself and is never read back as part of a UTF-8 sequence.
        if (!Utf8To1252(utf8, part))
          Fail(t.line, "text holds a character outside Windows-1252");
        t.text += part;
        t.text += char(code);
        utf8.clear();
      } else {
        break;
      }
      // '+' continues the text on the next line.
      std::size_t save = pos_;
      int saveLine = line_;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == '+') {
        ++pos_;
        SkipBlanks();
        continue;
      }
      // Without a '+', only a part that starts on the same line joins the text, as in
      // 'a'#13#10'b'. A quote on the next line starts a new token.
      if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#') && line_ == saveLine)
        continue;
      // Rewinding leaves the skipped blanks for the next Read, so the next token's line number
      // stays right.
      pos_ = save;
      line_ = saveLine;
      break;
    }
    AnsiString part;
    if (!Utf8To1252(utf8, part))
      Fail(t.line, "text holds a character outside Windows-1252");
    t.text += part;
    return t;
  }

  Token Read() {
    SkipBlanks();
    Token t;
    t.line = line_;
    if (pos_ >= text_.size())
      return t;
    char c = text_[pos_];
    if (c == '\'' || c == '#')
      return ReadText();
    // A '$' prefix selects hexadecimal. Hex letters are read for both bases, but in base 10 a
    // letter ends the digits, and the following check rejects it. For example, 12a fails with "bad
    // number".
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$') {
      t.kind = Token::Number;
      int base = 10;
      if (c == '$') {
        base = 16;
        ++pos_;
      }
      std::size_t start = pos_;
      unsigned long long v = 0;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char d = text_[pos_];
        int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
        if (digit >= base)
          break;
        v = v * unsigned(base) + unsigned(digit);
        // Values above 32 bits stop at once. This also keeps the accumulator from overflowing.
        if (v > 0xFFFFFFFFull)
          Fail(line_, "number out of range");
        ++pos_;
      }
      if (pos_ == start || (pos_ < text_.size() && IsIdentChar(text_[pos_])))
        Fail(line_, "bad number");
      // $FFxxxxxx colours are 32-bit patterns, kept as the signed value they stand for.
      t.number = base == 16 ? static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)))
                            : static_cast<long long>(v);
      return t;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Token::Ident;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_]))
        t.text += text_[pos_++];
      return t;
    }
    // Any other character matches none of the token forms and fails below.
    if (std::string_view(":=[](),<>-").find(c) != std::string_view::npos) {
      t.kind = Token::Punct;
      t.punct = c;
      ++pos_;
      return t;
    }
    Fail(line_, std::string("unexpected character '") + c + "'");
  }

  std::string_view text_;
  AnsiString source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token next_;
  bool peeked_ = false;
};

// Compares a keyword without regard to letter case, so Object, END and end all match.
bool IsWord(const Token& t, const char* word) {
  if (t.kind != Token::Ident)
    return false;
  AnsiString a = t.text, b = word;
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsPunct(const Token& t, char p) { return t.kind == Token::Punct && t.punct == p; }

class Parser {
public:
  Parser(std::string_view text, const AnsiString& source) : lex_(text, source) {}

  // A form holds exactly one root object. Any token after its 'end' is an error.
  Node ParseFile() {
    Node root = ParseObject();
    if (lex_.Peek().kind != Token::End)
      lex_.Fail(lex_.Line(), "text after the last 'end'");
    return root;
  }

  Value ParseValue() {
    Token t = lex_.Next();
    Value v;
    v.line = t.line;
    // A minus sign is accepted only before a number and negates it, so - $FF yields -255.
    if (IsPunct(t, '-')) {
      Token n = lex_.Next();
      if (n.kind != Token::Number)
        lex_.Fail(t.line, "number expected after '-'");
      v.kind = Value::Number;
      v.number = -n.number;
      return v;
    }
    switch (t.kind) {
    case Token::Number:
      v.kind = Value::Number;
      v.number = t.number;
      return v;
    case Token::Text:
      v.kind = Value::Text;
      v.text = t.text;
      return v;
    case Token::Ident:
      v.kind = Value::Ident;
      v.text = t.text;
      return v;
    default:
      break;
    }
    if (IsPunct(t, '['))
      return ParseSet(v);
    if (IsPunct(t, '('))
      return ParseList(v);
    if (IsPunct(t, '<'))
      return ParseCollection(v);
    lex_.Fail(t.line, "value expected");
  }

  Lexer& Lex() { return lex_; }

private:
  // Reads the header 'object Name: Class'. It then takes, in their order, nested objects and 'name
  // = value' properties until 'end'. Reaching the end of the input inside an object fails, naming
  // that object.
  Node ParseObject() {
    Token t = lex_.Next();
    if (!IsWord(t, "object"))
      lex_.Fail(t.line, "'object' expected");
    Node node;
    node.line = t.line;
    Token name = lex_.Next();
    if (name.kind != Token::Ident)
      lex_.Fail(name.line, "object name expected");
    node.name = name.text;
    if (!IsPunct(lex_.Next(), ':'))
      lex_.Fail(name.line, "':' expected after the object name");
    Token cls = lex_.Next();
    if (cls.kind != Token::Ident)
      lex_.Fail(cls.line, "class name expected");
    node.className = cls.text;
    for (;;) {
      const Token& p = lex_.Peek();
      if (p.kind == Token::End)
        lex_.Fail(p.line, "'end' missing for object " + node.name);
      if (IsWord(p, "end")) {
        lex_.Next();
        return node;
      }
      if (IsWord(p, "object")) {
        node.children.push_back(ParseObject());
        continue;
      }
      node.properties.push_back(ParseProperty());
    }
  }

  Property ParseProperty() {
    Token name = lex_.Next();
    if (name.kind != Token::Ident)
      lex_.Fail(name.line, "property name expected");
    if (!IsPunct(lex_.Next(), '='))
      lex_.Fail(name.line, "'=' expected after " + name.text);
    Property p;
    p.name = name.text;
    p.line = name.line;
    p.value = ParseValue();
    return p;
  }

  // Commas are skipped wherever they appear, so [a b], [a, b] and [a,,b] all give the items a and
  // b.
  Value ParseSet(Value& v) {
    v.kind = Value::Set;
    for (;;) {
      Token t = lex_.Next();
      if (IsPunct(t, ']'))
        return v;
      if (IsPunct(t, ','))
        continue;
      if (t.kind != Token::Ident)
        lex_.Fail(t.line, "set element expected");
      v.items.push_back(t.text);
    }
  }

  Value ParseList(Value& v) {
    v.kind = Value::List;
    for (;;) {
      Token t = lex_.Next();
      if (IsPunct(t, ')'))
        return v;
      if (t.kind != Token::Text)
        lex_.Fail(t.line, "text expected in list");
      v.items.push_back(t.text);
    }
  }

  // Reads '<item ... end item ... end>'. Each item's properties become one inner vector of
  // v.collection, in their order.
  Value ParseCollection(Value& v) {
    v.kind = Value::Collection;
    for (;;) {
      Token t = lex_.Next();
      if (IsPunct(t, '>'))
        return v;
      if (!IsWord(t, "item"))
        lex_.Fail(t.line, "'item' expected");
      std::vector<Property> item;
      while (!IsWord(lex_.Peek(), "end")) {
        if (lex_.Peek().kind == Token::End)
          lex_.Fail(t.line, "'end' missing for item");
        item.push_back(ParseProperty());
      }
      lex_.Next();
      v.collection.push_back(std::move(item));
    }
  }

  Lexer lex_;
};

} // namespace

const char* Value::KindName() const {
  switch (kind) {
  case Number: return "number";
  case Text: return "text";
  case Ident: return "identifier";
  case Set: return "set";
  case List: return "list of texts";
  case Collection: return "collection";
  }
  return "value";
}

// Decodes 1- to 4-byte UTF-8 sequences and maps each code point to one byte. It returns false on a
// bad lead byte, a truncated sequence, a bad continuation byte, or a character outside
// Windows-1252. For example, the bytes C3 A9 give cp = (0x03 << 6) | 0x29 = 0xE9.
bool Utf8To1252(std::string_view utf8, AnsiString& out) {
  out.clear();
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, which must be inside the input.
    if (i + std::size_t(extra) >= utf8.size())
      return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + std::size_t(k)]);
      if ((cc & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    char b;
    if (!CodePointTo1252(cp, b))
      return false;
    out += b;
    i += std::size_t(extra) + 1;
  }
  return true;
}

Node ParseForm(std::string_view text, const AnsiString& formName) {
  Parser parser(text, formName);
  return parser.ParseFile();
}

std::map<unsigned, LangSection> ParseLanguage(std::string_view text, const AnsiString& sourceName) {
  std::map<unsigned, LangSection> sections;
  LangSection* current = nullptr;
  Parser parser(text, sourceName);
  Lexer& lex = parser.Lex();
  // '[' opens a section: [0409]; the number is hexadecimal.
  for (;;) {
    const Token& t = lex.Peek();
    if (t.kind == Token::End)
      return sections;
    if (IsPunct(t, '[')) {
      // The line is copied before Next, because the next read overwrites the peeked token that t
      // refers to.
      int line = t.line;
      lex.Next();
      Token id = lex.Next();
      unsigned locale = 0;
      // The lexer reads 0409 as the decimal number 409. Its digits are printed back and read again
      // as hexadecimal, giving 0x409. An identifier such as C0A is read as hexadecimal directly.
      AnsiString digits = id.kind == Token::Number ? std::to_string(id.number) : id.text;
      if ((id.kind != Token::Number && id.kind != Token::Ident) || digits.empty() ||
          std::sscanf(digits.c_str(), "%x", &locale) != 1)
        lex.Fail(line, "locale number expected");
      if (!IsPunct(lex.Next(), ']'))
        lex.Fail(line, "']' expected");
      current = &sections[locale];
      continue;
    }
    Token key = lex.Next();
    if (key.kind != Token::Ident && key.kind != Token::Number)
      lex.Fail(key.line, "name expected");
    if (!current)
      lex.Fail(key.line, "text before the first [locale] section");
    if (!IsPunct(lex.Next(), '='))
      lex.Fail(key.line, "'=' expected");
    Token value = lex.Next();
    if (value.kind != Token::Text)
      lex.Fail(key.line, "quoted text expected");
    // A number key is stored as its decimal text, so 007 is stored as "7".
    current->emplace_back(key.kind == Token::Number ? std::to_string(key.number) : key.text, value.text);
  }
}

namespace {

constexpr std::string_view kColumnsInfix = ".Columns.";

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Where ".Columns." begins in key, letter case ignored (the localizer keys its data in lower
// case); npos when it does not.
size_t FindColumnsInfix(AnsiString key) {
  for (char& c : key)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  // rfind takes the last occurrence, so "a.Columns.b.Columns.2" splits at the second infix.
  return key.rfind(".columns.");
}

} // namespace

// For example, ("Grid", 2) gives "Grid.Columns.2".
AnsiString ColumnKey(const AnsiString& list, int index) {
  return list + AnsiString(kColumnsInfix) + std::to_string(index);
}

// For example, "grid.columns.3" gives list "grid" and index 3. The key is rejected when there is
// no infix, when the infix starts the key (an empty list name), or when the suffix is not 1 to 4
// digits.
bool SplitColumnKey(const AnsiString& key, AnsiString& list, int& index) {
  const size_t at = FindColumnsInfix(key);
  if (at == AnsiString::npos || at == 0)
    return false;
  const AnsiString digits = key.substr(at + kColumnsInfix.size());
  // Four digits are more columns than any list holds, and keep stoi in range.
  if (!IsDigits(digits) || digits.size() > 4)
    return false;
  list = key.substr(0, at);
  index = std::stoi(digits);
  return true;
}

} // namespace formtext
