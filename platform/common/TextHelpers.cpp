// Whole-string conversions over MultiByteToWideChar and WideCharToMultiByte.
#include "platform/Text.h"

namespace platform {

// The first call, with an output size of 0, asks for the length needed; the second fills a string
// of exactly that length. The count is the view's size, not -1, so no terminator is converted and
// the string holds no trailing zero. A failing length call (0) gives an empty string and skips the
// second call.
std::u16string AnsiToWide(std::string_view text, UINT codePage) {
  if (text.empty())
    return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string wide(std::size_t(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string WideToAnsi(std::u16string_view text, UINT codePage) {
  if (text.empty())
    return {};
  // Same two-step pattern; with no default character given, a character the page lacks becomes the
  // page's own default.
  int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

std::u16string Utf8ToWide(std::string_view text) { return AnsiToWide(text, CP_UTF8); }
std::string WideToUtf8(std::u16string_view text) { return WideToAnsi(text, CP_UTF8); }

} // namespace platform
