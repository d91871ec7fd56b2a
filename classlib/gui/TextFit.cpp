// Breaking and shortening the long words of a message box's text.
#include "classlib/gui/TextFit.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace textfit {
namespace {

constexpr std::string_view kEllipsis = "...";
constexpr std::string_view kSeparators = "\\/";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The widths of the 256 characters, asked once.
class TWidths {
public:
  explicit TWidths(const TCharWidth& charWidth) {
    for (size_t c = 0; c < widths_.size(); ++c)
      widths_[c] = std::max(0, charWidth(static_cast<unsigned char>(c)));
  }
  int Of(std::string_view s) const {
    int width = 0;
    for (char c : s)
      width += widths_[static_cast<unsigned char>(c)];
    return width;
  }
  // How many characters from the start of s (or, from its end) are no wider than width.
  size_t FromStart(std::string_view s, int width) const {
    size_t n = 0;
    for (int used = 0; n < s.size(); ++n) {
      used += widths_[static_cast<unsigned char>(s[n])];
      if (used > width)
        break;
    }
    return n;
  }
  size_t FromEnd(std::string_view s, int width) const {
    size_t n = 0;
    for (int used = 0; n < s.size(); ++n) {
      used += widths_[static_cast<unsigned char>(s[s.size() - 1 - n])];
      if (used > width)
        break;
    }
    return n;
  }

private:
  std::array<int, 256> widths_{};
};

// The word in at most budget pixels: its beginning, "..." and its last part from the last
// separator on, or, when that part would leave the beginning less than a quarter of the
// budget, the word's beginning and end in halves.
std::string Shorten(std::string_view word, int budget, const TWidths& widths) {
  const int room = std::max(0, budget - widths.Of(kEllipsis));
  const size_t separator = word.find_last_of(kSeparators);
  std::string_view tail = separator == std::string_view::npos ? std::string_view() : word.substr(separator);
  if (tail.empty() || widths.Of(tail) > room - budget / 4) {
    const size_t head = widths.FromStart(word, room / 2);
    const std::string_view rest = word.substr(head);
    tail = rest.substr(rest.size() - widths.FromEnd(rest, room - widths.Of(word.substr(0, head))));
  }
  const size_t head = widths.FromStart(word, room - widths.Of(tail));
  std::string out(word.substr(0, head));
  out.append(kEllipsis);
  out.append(tail);
  return out;
}

// The word on lines of at most maxWidth, joined by line breaks; after a separator where that
// line still takes half the width, unless hard breaks only are asked for.
std::string Break(std::string_view word, int maxWidth, bool atSeparators, const TWidths& widths, int& lines) {
  std::string out;
  lines = 0;
  while (!word.empty()) {
    size_t n = std::max<size_t>(1, widths.FromStart(word, maxWidth)); // a character wider than a line stands alone
    if (atSeparators && n < word.size()) {
      const size_t separator = word.substr(0, n).find_last_of(kSeparators);
      if (separator != std::string_view::npos && 2 * widths.Of(word.substr(0, separator + 1)) >= maxWidth)
        n = separator + 1;
    }
    if (lines++ > 0)
      out += '\n';
    out.append(word.substr(0, n));
    word.remove_prefix(n);
  }
  return out;
}

std::string FitWord(std::string_view word, int maxWidth, int maxLines, const TWidths& widths) {
  std::string kept(word);
  // Half a line of slack, so that breaking after separators seldom needs a line more.
  if (widths.Of(word) > maxWidth * maxLines)
    kept = Shorten(word, maxWidth * maxLines - maxWidth / 2, widths);
  int lines = 0;
  std::string broken = Break(kept, maxWidth, true, widths, lines);
  if (lines > maxLines && kept.size() < word.size())
    broken = Break(kept, maxWidth, false, widths, lines);
  return broken;
}

} // namespace

AnsiString BreakLongWords(const AnsiString& text, int maxWidth, int maxLines, const TCharWidth& charWidth) {
  maxWidth = std::max(1, maxWidth);
  maxLines = std::max(1, maxLines);
  const TWidths widths(charWidth);
  const std::string_view all(text);
  AnsiString out;
  out.reserve(text.size());
  for (size_t at = 0; at < all.size();) {
    if (IsBlank(all[at])) {
      out += all[at++];
      continue;
    }
    size_t end = at;
    while (end < all.size() && !IsBlank(all[end]))
      ++end;
    const std::string_view word = all.substr(at, end - at);
    if (widths.Of(word) <= maxWidth)
      out.append(word);
    else
      out.append(FitWord(word, maxWidth, maxLines, widths));
    at = end;
  }
  return out;
}

} // namespace textfit
