// String lists, 8-bit and wide: the shared operations, the vector-backed list, and loading
// and saving text files.
#include "classlib/Classes.h"

#include <algorithm>
#include <numeric>

#include "platform/Text.h"

namespace {

template <typename S>
S Literal(const char* text) {
  return S(text, text + std::char_traits<char>::length(text));
}

// Compares in the user's locale, case-insensitively unless caseSensitive; CompareString returns 1,
// 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or 1.
int Compare(const AnsiString& a, const AnsiString& b, bool caseSensitive) {
  return platform::CompareStringA(platform::LOCALE_USER_DEFAULT, caseSensitive ? 0 : platform::NORM_IGNORECASE, a.data(),
                                  int(a.size()), b.data(), int(b.size())) - 2;
}

// Wide counterpart of the overload above, with the same mapping to -1, 0 or 1.
int Compare(const WideString& a, const WideString& b, bool caseSensitive) {
  return platform::CompareStringW(platform::LOCALE_USER_DEFAULT, caseSensitive ? 0 : platform::NORM_IGNORECASE, a.data(),
                                  int(a.size()), b.data(), int(b.size())) - 2;
}

// Throws EStringListError with the bad index in its message, e.g. "List index out of bounds (5)";
// being noreturn lets callers such as Check fall through without a return.
[[noreturn]] void IndexError(int index) { throw EStringListError(Format("List index out of bounds (%d)", index)); }

} // namespace

template <typename S>
int TStringsOf<S>::CompareStrings(const S& a, const S& b) const {
  // The searches and sorts in this file compare through here, so CaseSensitive decides equality
  // for IndexOf, IndexOfName, Find and Sort alike.
  return Compare(a, b, CaseSensitive);
}

template <typename S>
int TStringsOf<S>::IndexOf(const S& value) const {
  // Linear scan returning the first match; a sorted TStringListOf uses a binary search instead.
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), value) == 0)
      return i;
  return -1;
}

template <typename S>
int TStringsOf<S>::IndexOfName(const S& name) const {
  // Only lines containing '=' can match; the name is everything before the first '=', so "a=b=c"
  // has the name "a".
  for (int i = 0, n = Count(); i < n; ++i) {
    const S& line = Get(i);
    std::size_t eq = line.find(CharT('='));
    if (eq != S::npos && CompareStrings(line.substr(0, eq), name) == 0)
      return i;
  }
  return -1;
}

template <typename S>
int TStringsOf<S>::IndexOfObject(const TObject* object) const {
  // Compares pointers only; a null object finds the first line with no object attached.
  for (int i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == object)
      return i;
  return -1;
}

template <typename S>
void TStringsOf<S>::Exchange(int a, int b) {
  // Slot a's text and object are saved first because Put and PutObject overwrite them in place.
  S textA = Get(a);
  TObject* objectA = GetObject(a);
  Put(a, Get(b));
  PutObject(a, GetObject(b));
  Put(b, textA);
  PutObject(b, objectA);
}

template <typename S>
void TStringsOf<S>::AddStrings(const TStringsOf& other) {
  // Appends each line with its object, in source order.
  for (int i = 0, n = other.Count(); i < n; ++i)
    AddObject(other.Get(i), other.GetObject(i));
}

template <typename S>
void TStringsOf<S>::Assign(const TPersistent& source) {
  // Only a list of the same character type is copied here; anything else goes to
  // TPersistent::Assign.
  if (auto* strings = dynamic_cast<const TStringsOf*>(&source)) {
    // Self-assignment returns early because Clear would otherwise empty the source before it is
    // copied.
    if (strings == this)
      return;
    Clear();
    AddStrings(*strings);
    return;
  }
  TPersistent::Assign(source);
}

template <typename S>
S TStringsOf<S>::Text() const {
  // Every line, the last included, gets CR LF: lines "a" and "b" give "a\r\nb\r\n", and an empty
  // list gives an empty string.
  S text;
  for (int i = 0, n = Count(); i < n; ++i) {
    text += Get(i);
    text += CharT('\r');
    text += CharT('\n');
  }
  return text;
}

template <typename S>
void TStringsOf<S>::SetText(const S& text) {
  Clear();
  std::size_t start = 0;
  // Breaks at CR LF, a lone CR or a lone LF, and a trailing break adds no empty line, so Text then
  // SetText round-trips; "a\r\nb\n\nc" yields "a", "b", "" and "c".
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != CharT('\r') && text[end] != CharT('\n'))
      ++end;
    Add(text.substr(start, end - start));
    // CR is consumed before LF, so CR LF is one break, while LF then CR counts as two and leaves
    // an empty line between.
    if (end < text.size() && text[end] == CharT('\r'))
      ++end;
    if (end < text.size() && text[end] == CharT('\n'))
      ++end;
    start = end;
  }
}

template <typename S>
S TStringsOf<S>::Names(int index) const {
  const S& line = Get(index);
  std::size_t eq = line.find(CharT('='));
  return eq == S::npos ? S() : line.substr(0, eq);
}

template <typename S>
S TStringsOf<S>::Values(const S& name) const {
  int i = IndexOfName(name);
  if (i < 0)
    return S();
  const S& line = Get(i);
  // Everything after the first '=' is the value, so "a=b=c" gives "b=c"; IndexOfName only matches
  // lines with '=', so find succeeds here.
  return line.substr(line.find(CharT('=')) + 1);
}

template <typename S>
void TStringsOf<S>::SetValue(const S& name, const S& value) {
  int i = IndexOfName(name);
  // An empty value removes the name's line instead of storing "name=".
  if (value.empty()) {
    if (i >= 0)
      Delete(i);
    return;
  }
  S line = name + CharT('=') + value;
  // Replaces the first line with that name in place, otherwise appends a new one.
  if (i >= 0)
    Put(i, line);
  else
    Add(line);
}

template <typename S>
S TStringsOf<S>::CommaText() const {
  S text;
  for (int i = 0, n = Count(); i < n; ++i) {
    const S& item = Get(i);
    if (i)
      text += CharT(',');
    // Quotes an item that is empty or holds a space, a control character, a comma or a double
    // quote, doubling inner quotes: say "hi" becomes "say ""hi""", and items a and b c give a,"b
    // c".
    bool quote = item.empty() || std::any_of(item.begin(), item.end(), [](CharT c) {
      return c <= CharT(' ') || c == CharT(',') || c == CharT('"');
    });
    if (!quote) {
      text += item;
      continue;
    }
    text += CharT('"');
    for (CharT c : item) {
      if (c == CharT('"'))
        text += CharT('"');
      text += c;
    }
    text += CharT('"');
  }
  return text;
}

// ---------------------------------------------------------------------------------------

template <typename S, typename Base>
std::size_t TStringListOf<S, Base>::Check(int index) const {
  // Valid indices run from 0 to Count - 1; anything else, negatives included, throws through
  // IndexError.
  if (index < 0 || index >= int(items_.size()))
    IndexError(index);
  return std::size_t(index);
}

template <typename S, typename Base>
void TStringListOf<S, Base>::Put(int index, const S& value) {
  // Writing text at a position could break the order a sorted list keeps, so it is refused.
  if (sorted_)
    throw EStringListError("Operation not allowed on sorted list");
  items_[Check(index)].text = value;
}

template <typename S, typename Base>
void TStringListOf<S, Base>::Insert(int index, const S& value) {
  if (sorted_)
    throw EStringListError("Operation not allowed on sorted list");
  // index may equal Count, which appends at the end.
  if (index < 0 || index > int(items_.size()))
    IndexError(index);
  items_.insert(items_.begin() + index, Item{value, nullptr});
}

template <typename S, typename Base>
void TStringListOf<S, Base>::Delete(int index) {
  // Deleting keeps the remaining lines in order, so it is allowed on sorted lists too.
  items_.erase(items_.begin() + std::ptrdiff_t(Check(index)));
}

template <typename S, typename Base>
int TStringListOf<S, Base>::Add(const S& value) {
  // Unsorted lists append; sorted ones insert where Find points, which keeps the order.
  if (!sorted_) {
    items_.push_back(Item{value, nullptr});
    return int(items_.size()) - 1;
  }
  int index = 0;
  // dupIgnore returns the existing index without adding; for other Duplicates values besides
  // dupError, the new line goes before the existing equal ones, since Find reports the first equal
  // position.
  if (Find(value, index)) {
    if (Duplicates == dupIgnore)
      return index;
    if (Duplicates == dupError)
      throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Item{value, nullptr});
  return index;
}

template <typename S, typename Base>
int TStringListOf<S, Base>::IndexOf(const S& value) const {
  if (!sorted_)
    return Base::IndexOf(value);
  int index = 0;
  return Find(value, index) ? index : -1;
}

template <typename S, typename Base>
bool TStringListOf<S, Base>::Find(const S& value, int& index) const {
  // The first position whose string is not below value.
  int low = 0, high = int(items_.size());
  // Binary search over [low, high), valid only while items_ is ordered by CompareStrings; items
  // "a", "c", "c" with value "c" end at index 1 and true, and value "b" ends at index 1 and false,
  // its insertion point.
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (this->CompareStrings(items_[std::size_t(mid)].text, value) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  index = low;
  // At the end of the list index equals Count and the result is false.
  return low < int(items_.size()) && this->CompareStrings(items_[std::size_t(low)].text, value) == 0;
}

template <typename S, typename Base>
void TStringListOf<S, Base>::Sort() {
  // A stable sort, so lines that compare equal, such as different case when CaseSensitive is
  // false, keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return this->CompareStrings(a.text, b.text) < 0; });
}

template <typename S, typename Base>
void TStringListOf<S, Base>::CustomSort(const std::function<int(const TStringListOf& list, int a, int b)>& compare) {
  // Sorts a permutation of indices rather than the items, so compare always sees the list
  // unchanged and its a and b refer to the current contents.
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  // The items are then moved into the new order in a single pass.
  for (int i : order)
    sorted.push_back(std::move(items_[std::size_t(i)]));
  items_ = std::move(sorted);
}

template <typename S, typename Base>
void TStringListOf<S, Base>::SetSorted(bool sorted) {
  // Sorting happens only when switching on; switching off keeps the current order.
  if (sorted && !sorted_)
    Sort();
  sorted_ = sorted;
}

// The member templates are defined in this file, so these explicit instantiations provide the four
// classes to other files.
template class TStringsOf<AnsiString>;
template class TStringsOf<WideString>;
template class TStringListOf<AnsiString, TStrings>;
template class TStringListOf<WideString, TWideStrings>;

// ---------------------------------------------------------------------------------------

namespace {
AnsiString ReadAll(TStream* stream) {
  // Reads from the current position to the end; a position at or past the end gives an empty
  // result.
  Int64 size = stream->Size() - stream->Position();
  AnsiString bytes(std::size_t(size > 0 ? size : 0), '\0');
  if (!bytes.empty())
    stream->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}
} // namespace

// The bytes are taken as 8-bit text as they are, with no check for a byte order mark.
void TStrings::LoadFromStream(TStream* stream) { SetText(ReadAll(stream)); }

void TStrings::SaveToStream(TStream* stream) const {
  // Written through Text, so every line ends in CR LF and no byte order mark precedes it.
  AnsiString text = Text();
  stream->WriteBuffer(text.data(), text.size());
}

void TStrings::LoadFromFile(const AnsiString& fileName) {
  // fmShareDenyWrite keeps other writers out while the file is read.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TStrings::SaveToFile(const AnsiString& fileName) const {
  // fmCreate creates the file or empties an existing one.
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

void TWideStrings::LoadFromStream(TStream* stream) {
  AnsiString bytes = ReadAll(stream);
  // A leading FF FE marks UTF-16 little-endian: it is skipped and each byte pair becomes one
  // WideChar, low byte first, and an odd last byte is dropped; FF FE 41 00 gives L"A".
  if (bytes.size() >= 2 && Byte(bytes[0]) == 0xFF && Byte(bytes[1]) == 0xFE) {
    WideString text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += WideChar(Byte(bytes[i]) | (Byte(bytes[i + 1]) << 8));
    SetText(text);
  } else if (bytes.size() >= 3 && Byte(bytes[0]) == 0xEF && Byte(bytes[1]) == 0xBB && Byte(bytes[2]) == 0xBF) {
    SetText(platform::Utf8ToWide(std::string_view(bytes).substr(3)));
  } else {
    // Without either mark the bytes are converted from the ANSI code page.
    SetText(platform::AnsiToWide(bytes));
  }
}

void TWideStrings::SaveToStream(TStream* stream) const {
  WideString text = Text();
  // Always writes the FF FE mark with each character low byte first, which LoadFromStream reads
  // back through its first branch.
  AnsiString bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (WideChar c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  stream->WriteBuffer(bytes.data(), bytes.size());
}

void TWideStrings::LoadFromFile(const WideString& fileName) {
  TWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TWideStrings::SaveToFile(const WideString& fileName) const {
  TWideFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}
