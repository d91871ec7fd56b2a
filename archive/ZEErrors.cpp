// The engine's message table, the native-code table and the building of EZFException texts.
#include "archive/ZEErrors.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

namespace {

// Indexed by ErrorCode. The "%s" and "%d" slots are filled only on the CreateFmt path; the plain
// constructor shows them as they stand. Slots 38..40 hold empty strings, so an index that lands
// there gives a text with no message before " - Native error".
constexpr std::array<const char*, kZEMessageSlots> kMessages = {
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find Zip64 directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation instead of MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to add files several times",
    "Deflate64 compression method is not supported",
    "MakeSFX error",
    "Hashed list of file names is invalid",
    "Cannot delete folder \"%s\"",
    "File name is too long: \r\n\"%s\"",
    "Multiple transactions are not supported for multi-volume archives",
    "",
    "",
    "",
};

// Native code -> message index, one pair per code 0..62.
struct NativeCodeEntry {
  // The engine's raised code; the lookup matches on this field, not on the pair's position.
  int32_t code;
  // An index into kMessages; ZEMessageText turns a value outside 0..40 into "".
  int32_t message;
};
// Many codes share one message. For example, code 34 maps to slot 17, whose two "%d" take the size
// and the count from the integer CreateFmt.
constexpr std::array<NativeCodeEntry, kZENativeCodeCount> kNativeCodes = {{
    {0, 0},   {1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 2},   {6, 3},   {7, 1},   {8, 4},   {9, 5},
    {10, 5},  {11, 6},  {12, 6},  {13, 7},  {14, 7},  {15, 6},  {16, 1},  {17, 8},  {18, 6},  {19, 9},
    {20, 10}, {21, 1},  {22, 11}, {23, 9},  {24, 1},  {25, 11}, {26, 13}, {27, 14}, {28, 15}, {29, 5},
    {30, 6},  {31, 6},  {32, 16}, {33, 12}, {34, 17}, {35, 18}, {36, 19}, {37, 20}, {38, 6},  {39, 21},
    {40, 22}, {41, 23}, {42, 6},  {43, 23}, {44, 24}, {45, 24}, {46, 25}, {47, 26}, {48, 27}, {49, 28},
    {50, 29}, {51, 30}, {52, 31}, {53, 6},  {54, 6},  {55, 32}, {56, 33}, {57, 27}, {58, 34}, {59, 34},
    {60, 35}, {61, 36}, {62, 37},
}};

// "<message> - Native error: NNNNN", with "<name>: " in front when the component has a name.
AnsiString ComposeText(int32_t nativeError, const TComponent* component, const AnsiString& message) {
  AnsiString text = message;
  if (component != nullptr && !component->Name().empty()) text = component->Name() + ": " + text;
  char code[16];
  // The width of 5 pads with leading blanks, and the loop below turns them into zeros: code 8
  // gives "    8", then "00008". A code wider than five digits prints in full. Sixteen bytes hold
  // any int32_t and its terminator.
  std::snprintf(code, sizeof code, "%5" PRId32, nativeError);
  for (char* p = code; *p != '\0'; ++p)
    if (*p == ' ') *p = '0';
  return text + " - Native error: " + code;
}

} // namespace

AnsiString ZEFillPlaceholders(const AnsiString& message, std::initializer_list<AnsiString> values) {
  AnsiString out;
  out.reserve(message.size() + 64);
  auto next = values.begin();
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // At the last character this is '\0', so a lone trailing '%' is copied as it stands.
    const char spec = i + 1 < message.size() ? message[i + 1] : '\0';
    if (c == '%' && spec == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (spec == 's' || spec == 'd') && next != values.end()) {
      // The value goes in as text and is never scanned for placeholders itself.
      out += *next++;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

const char* ZEMessageText(int32_t index) {
  // Guards the array index, so a negative or oversized ErrorCode gives an empty message instead of
  // reading past the table.
  if (index < 0 || index >= kZEMessageSlots) return "";
  return kMessages[size_t(index)];
}

int32_t ZEMessageIndexFor(int32_t nativeError) {
  // A linear scan of 63 pairs. A code outside the table maps to slot 0 ("Unknown error"), while
  // NativeError still keeps the raw code.
  for (const auto& entry : kNativeCodes)
    if (entry.code == nativeError) return entry.message;
  return 0;
}

EZFException::EZFException(int32_t nativeError, const TComponent* component)
    : EZFException(FormattedTag{}, nativeError, component, ZEMessageText(ZEMessageIndexFor(nativeError))) {}

// ErrorCode is always derived from the native code, even when the message text came from
// elsewhere.
EZFException::EZFException(FormattedTag, int32_t nativeError, const TComponent* component, const AnsiString& message)
    : Exception(ComposeText(nativeError, component, message)),
      ErrorCode(ZEMessageIndexFor(nativeError)),
      NativeError(nativeError) {}

EZFException EZFException::CreateFmt(int32_t nativeError, const TComponent* component, const AnsiString& text) {
  // The text fills the first placeholder. If the code's message has none, the text is dropped and
  // the message is used unchanged.
  AnsiString message = ZEFillPlaceholders(ZEMessageText(ZEMessageIndexFor(nativeError)), {text});
  return EZFException(FormattedTag{}, nativeError, component, message);
}

EZFException EZFException::CreateFmt(int32_t nativeError, const TComponent* component, const WideString& text) {
  // The wide name is narrowed first and then goes through the same path as the AnsiString
  // overload.
  return CreateFmt(nativeError, component, WideToAnsi(text));
}

EZFException EZFException::CreateFmt(int32_t nativeError, const TComponent* component, int64_t first, int64_t second) {
  AnsiString message =
      ZEFillPlaceholders(ZEMessageText(ZEMessageIndexFor(nativeError)), {std::to_string(first), std::to_string(second)});
  return EZFException(FormattedTag{}, nativeError, component, message);
}

EZFException EZFException::CreateWithMessage(int32_t nativeError, const TComponent* component,
                                             const AnsiString& message) {
  return EZFException(FormattedTag{}, nativeError, component, message);
}

int CompressCheck(int result) {
  // Every negative zlib code raises here, Z_BUF_ERROR (-5) among them. A call whose Z_BUF_ERROR is
  // an expected outcome must therefore not go through this check.
  if (result < 0) throw ECompressionError("error");
  return result;
}

int DecompressCheck(int result) {
  if (result < 0) throw EDecompressionError("error");
  return result;
}
