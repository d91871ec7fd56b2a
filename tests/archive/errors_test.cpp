// Engine error texts: native code to message, the component-name prefix, formatting, and
// the zlib result checks.
#include <gtest/gtest.h>

#include "archive/ZEErrors.h"
#include "classlib/Classes.h"

namespace {

// Each case builds the exception from a code alone, so no component name leads the message and any
// placeholder stays unfilled. The code is appended padded to five characters with zeros: 7 gives
// 00007, -1 gives 000-1 with the sign inside the padding, and 12345 needs no padding.
TEST(EngineErrors, NativeCodeToText) {
  struct Case {
    int32_t code;
    int32_t wantIndex;
    const char* wantText;
  } cases[] = {
      {7, 1, "Index out of bounds - Native error: 00007"},
      {13, 7, "Archive is not open - Native error: 00013"},
      {5, 2, "Invalid compression mode. Mode must be in [0-9] range - Native error: 00005"},
      {0, 0, "Unknown error - Native error: 00000"},
      {62, 37, "Multiple transactions are not supported for multi-volume archives - Native error: 00062"},
      {48, 27, "Archive is damaged. Open failed - Native error: 00048"},
      {57, 27, "Archive is damaged. Open failed - Native error: 00057"},
      // Raised without arguments, a placeholder shows as it stands.
      {15, 6, "File \"%s\" not found - Native error: 00015"},
      // Codes outside the table keep message 0.
      {63, 0, "Unknown error - Native error: 00063"},
      {-1, 0, "Unknown error - Native error: 000-1"},
      {12345, 0, "Unknown error - Native error: 12345"},
  };
  // ErrorCode is the message index the code maps to, and NativeError is the code as passed. Codes
  // 48 and 57 share index 27, so a message alone does not identify its code.
  for (const auto& c : cases) {
    EZFException e(c.code);
    EXPECT_EQ(e.NativeError, c.code);
    EXPECT_EQ(e.ErrorCode, c.wantIndex) << c.code;
    EXPECT_EQ(e.Message, c.wantText) << c.code;
  }
}

TEST(EngineErrors, EveryCodeHasItsTableMessage) {
  // The expected message index for each code from 0 to 62, checked one by one against
  // ZEMessageIndexFor.
  const int32_t table[63] = {0,  1,  1,  1,  1,  2,  3,  1,  4,  5,  5,  6,  6,  7,  7,  6,  1,  8,  6,  9,  10,
                             1,  11, 9,  1,  11, 13, 14, 15, 5,  6,  6,  16, 12, 17, 18, 19, 20, 6,  21, 22, 23,
                             6,  23, 24, 24, 25, 26, 27, 28, 29, 30, 31, 6,  6,  32, 33, 27, 34, 34, 35, 36, 37};
  for (int32_t code = 0; code < 63; ++code) EXPECT_EQ(ZEMessageIndexFor(code), table[code]) << code;
  // Slots 38 to 40 lie past 37, the highest index any code maps to, and must give an empty text.
  for (int32_t slot = 38; slot <= 40; ++slot) EXPECT_STREQ(ZEMessageText(slot), "");
}

// The component's name and a colon lead the message only when a component is given and its name is
// set. An unnamed component and a null pointer give the same bare text.
TEST(EngineErrors, ComponentNamePrefix) {
  TComponent named(nullptr);
  named.SetName("Zip1");
  TComponent unnamed(nullptr);
  EXPECT_EQ(EZFException(13, &named).Message, "Zip1: Archive is not open - Native error: 00013");
  EXPECT_EQ(EZFException(13, &unnamed).Message, "Archive is not open - Native error: 00013");
  EXPECT_EQ(EZFException(13, nullptr).Message, "Archive is not open - Native error: 00013");
}

// CreateFmt fills the message's placeholders from its arguments and accepts wide strings, narrow
// strings and 64-bit integers. 5000000000 exceeds 32 bits and must still print in full.
TEST(EngineErrors, CreateFmt) {
  EXPECT_EQ(EZFException::CreateFmt(15, nullptr, WideString(u"dir/a.txt")).Message,
            "File \"dir/a.txt\" not found - Native error: 00015");
  EXPECT_EQ(EZFException::CreateFmt(61, nullptr, AnsiString("C:\\x")).Message,
            "File name is too long: \r\n\"C:\\x\" - Native error: 00061");
  EXPECT_EQ(EZFException::CreateFmt(34, nullptr, int64_t(5000000000LL), int64_t(7)).Message,
            "Invalid compressed size, rfs.size = 5000000000, count = 7 - Native error: 00034");
  // Code 33 maps to message index 12, and the formatted exception must keep that index too.
  EZFException e = EZFException::CreateFmt(33, nullptr, AnsiString("src.bin"));
  EXPECT_EQ(e.ErrorCode, 12);
  EXPECT_EQ(e.Message, "Cannot open file \"src.bin\" - Native error: 00033");
  // A name with a percent sign is taken as it is, not as a format.
  EXPECT_EQ(EZFException::CreateFmt(15, nullptr, AnsiString("100%d.txt")).Message,
            "File \"100%d.txt\" not found - Native error: 00015");
}

// The zlib results 0, 1 and 2 pass through unchanged. The negative results -2, -3 and -5 raise the
// exception for the matching direction with the text "error"; ADD_FAILURE marks a call that
// returned instead of throwing.
TEST(EngineErrors, ZlibChecks) {
  for (int ok : {0, 1, 2}) {
    EXPECT_EQ(CompressCheck(ok), ok);
    EXPECT_EQ(DecompressCheck(ok), ok);
  }
  for (int bad : {-2, -3, -5}) {
    try {
      CompressCheck(bad);
      ADD_FAILURE() << bad;
    } catch (const ECompressionError& e) {
      EXPECT_STREQ(e.what(), "error");
    }
    try {
      DecompressCheck(bad);
      ADD_FAILURE() << bad;
    } catch (const EDecompressionError& e) {
      EXPECT_STREQ(e.what(), "error");
    }
  }
}

} // namespace
