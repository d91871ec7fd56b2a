// Streams: memory and file streams, their round trips, share modes and errors naming the file.
#include "core_fixture.h"

#include <cstring>
#include <numeric>
#include <vector>

#include "classlib/Classes.h"

namespace {

std::vector<char> Pattern(std::size_t n) {
  std::vector<char> data(n);
  for (std::size_t i = 0; i < n; ++i)
    data[i] = char((i * 131 + i / 7) & 0xFF);
  return data;
}

// The memory stream starts empty. Writing at a position past its size grows it to fit. Read
// returns only the bytes that remain, which is 0 at the end, and it does not throw.
TEST(CoreMemoryStream, WriteReadSeekAndSize) {
  TMemoryStream m;
  EXPECT_EQ(m.Size(), 0);
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Position(), 5);
  // Writing past the end grows the stream and zero-fills the gap.
  m.Seek(Int64(8), soBeginning);
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.Size(), 9);
  // Nine bytes are compared, so positions 5 to 7, the gap left by the seek, must hold zeros.
  EXPECT_EQ(std::memcmp(m.Memory(), "hello\0\0\0!", 9), 0);
  m.SetPosition(0);
  char buffer[16] = {};
  // From position 0 only 9 of the 16 requested bytes exist, so 9 come back. The next read starts
  // at the end and returns 0.
  EXPECT_EQ(m.Read(buffer, 16), 9);
  EXPECT_EQ(m.Read(buffer, 16), 0);
  // Seeking -4 from the end of a 9-byte stream lands at 5. Seeking +1 from the current position
  // then gives 6.
  EXPECT_EQ(m.Seek(-4, soFromEnd), 5);
  EXPECT_EQ(m.Seek(Int64(1), soCurrent), 6);
  // Shrinking to 3 while the position is 6 pulls the position back to the new end.
  m.SetSize(Int64(3));
  EXPECT_EQ(m.Position(), 3);
  EXPECT_EQ(m.Size(), 3);
  m.SetPosition(0);
  // ReadBuffer throws EReadError here because only 3 of the 4 requested bytes are present. Read
  // would have returned the short count instead.
  EXPECT_THROW(m.ReadBuffer(buffer, 4), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  // Clear frees the block entirely, so Memory() is null rather than an empty buffer.
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST(CoreMemoryStream, CopyFromWholeAndPart) {
  // The length is uneven, so any copy made in fixed-size chunks has to finish with a partial
  // piece.
  std::vector<char> data = Pattern(3 * 1024 * 1024 + 17);
  TMemoryStream source;
  source.WriteBuffer(data.data(), data.size());
  TMemoryStream all;
  // The source's position is at its end after the write. A count of 0 still copies everything from
  // the start, and the result is the number of bytes copied.
  EXPECT_EQ(all.CopyFrom(&source, 0), Int64(data.size())); // 0: the whole source from its start
  ASSERT_EQ(all.Size(), Int64(data.size()));
  EXPECT_EQ(std::memcmp(all.Memory(), data.data(), data.size()), 0);
  source.SetPosition(100);
  TMemoryStream part;
  // A nonzero count copies from the source's current position, here bytes 100 to 1099.
  EXPECT_EQ(part.CopyFrom(&source, 1000), 1000);
  EXPECT_EQ(std::memcmp(part.Memory(), data.data() + 100, 1000), 0);
  source.SetPosition(source.Size() - 10);
  // Only 10 bytes remain after the position, so asking for 11 throws rather than copying a short
  // piece.
  EXPECT_THROW(part.CopyFrom(&source, 11), EReadError);
}

class CoreFileStreamTest : public CoreTest {};

TEST_F(CoreFileStreamTest, LargeRoundTripAnsiAndWideNames) {
  std::vector<char> data = Pattern(9 * 1024 * 1024 + 3);
  {
    TFileStream out(Path("big.bin"), fmCreate);
    // In uneven pieces, to cross the stream's own block sizes.
    std::size_t done = 0, piece = 1;
    while (done < data.size()) {
      std::size_t n = std::min(piece, data.size() - done);
      out.WriteBuffer(data.data() + done, n);
      done += n;
      // Piece sizes grow as 1, 4, 13, 40, 121 and so on. The last piece is cut to whatever
      // remains.
      piece = piece * 3 + 1;
    }
    EXPECT_EQ(out.Size(), Int64(data.size()));
  }
  // The writer was closed at the end of the block above. The file is reopened here through a wide
  // name with writes denied to others.
  TWideFileStream in(AnsiToWide(Path("big.bin")), fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(in.Size(), Int64(data.size()));
  std::vector<char> back(data.size());
  in.ReadBuffer(back.data(), back.size());
  EXPECT_EQ(back, data);
  char extra;
  EXPECT_EQ(in.Read(&extra, 1), 0);
  // Seeking -3 from the end returns the absolute position, which is the size minus 3.
  EXPECT_EQ(in.Seek(Int64(-3), soEnd), Int64(data.size()) - 3);

  TMemoryStream m;
  m.LoadFromFile(Path("big.bin"));
  ASSERT_EQ(m.Size(), Int64(data.size()));
  EXPECT_EQ(std::memcmp(m.Memory(), data.data(), data.size()), 0);
  // Saving through a wide name and reopening through an 8-bit name checks that both name forms
  // reach the same file.
  m.SaveToFile(AnsiToWide(Path("copy.bin")));
  TFileStream copy(Path("copy.bin"), fmOpenRead);
  EXPECT_EQ(copy.Size(), Int64(data.size()));
}

TEST_F(CoreFileStreamTest, ErrorsNameTheFile) {
  AnsiString missing = Path("missing.bin");
  try {
    TFileStream s(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    // The message joins the quoted path with the system's text for the error code.
    EXPECT_EQ(e.Message, "Cannot open file \"" + missing + "\". The system cannot find the file specified.");
  }
  AnsiString badFolder = Path("no\\such\\folder\\f.bin");
  try {
    TWideFileStream s(AnsiToWide(badFolder), fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    // When the folders do not exist, creation fails with the path-not-found text rather than the
    // file-not-found text.
    EXPECT_EQ(e.Message, "Cannot create file \"" + badFolder + "\". The system cannot find the path specified.");
  }
  // LoadFromFile reports a missing file with the same EFOpenError that the stream constructor
  // throws.
  EXPECT_THROW(TMemoryStream().LoadFromFile(missing), EFOpenError);
}

TEST_F(CoreFileStreamTest, ShareModes) {
  {
    TFileStream create(Path("s.bin"), fmCreate);
    create.WriteBuffer("abc", 3);
  }
  // Each case opens the file with first, then tries second while first is still open. The field
  // allowed says whether that second open must succeed.
  struct Case {
    Word first, second;
    bool allowed;
  } cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true}, // the archive probe, then a reader
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyWrite, true},
      {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.first << " then " << c.second);
    // first is destroyed at the end of each iteration, so every case begins with no handle open on
    // the file.
    TFileStream first(Path("s.bin"), c.first);
    bool opened = true;
    try {
      // The name differs only in case and still reaches the same file, so the share check applies
      // to it.
      TFileStream second(Path("S.BIN"), c.second);
    } catch (const EFOpenError& e) {
      opened = false;
      // A refused open must be an EFOpenError whose message contains the sharing-violation text.
      // Any other failure escapes the catch and fails the test.
      EXPECT_NE(e.Message.find("being used by another process"), AnsiString::npos) << e.Message;
    }
    EXPECT_EQ(opened, c.allowed);
  }
}

TEST_F(CoreFileStreamTest, SizeAndModes) {
  {
    TFileStream s(Path("m.bin"), fmCreate | fmShareExclusive);
    s.WriteBuffer("0123456789", 10);
    // SetSize keeps the first 4 bytes and moves the position to the new end.
    s.SetSize(Int64(4));
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
  }
  {
    TFileStream w(Path("m.bin"), fmOpenWrite);
    char c;
    // Read on a write-only stream returns 0 instead of throwing.
    EXPECT_EQ(w.Read(&c, 1), 0); // opened for writing only
    // The write lands after the 4 kept bytes, so the file becomes 6 bytes long.
    w.Seek(Int64(0), soEnd);
    w.WriteBuffer("xy", 2);
  }
  TFileStream r(Path("m.bin"), fmOpenRead);
  char buffer[8] = {};
  EXPECT_EQ(r.Read(buffer, 8), 6);
  EXPECT_STREQ(buffer, "0123xy");
  EXPECT_EQ(r.Write("z", 1), 0); // opened for reading only
  EXPECT_THROW(r.WriteBuffer("z", 1), EWriteError);
  // SetSize on a stream opened for reading throws the general EStreamError, not EWriteError.
  EXPECT_THROW(r.SetSize(Int64(1)), EStreamError);
  // FileModeArgs turns a mode word into platform open arguments. fmCreate maps to CREATE_ALWAYS,
  // and a deny-write share maps to FILE_SHARE_READ alone.
  EXPECT_EQ(FileModeArgs(fmCreate).disposition, unsigned(platform::CREATE_ALWAYS));
  EXPECT_EQ(FileModeArgs(fmOpenReadWrite | fmShareDenyWrite).share, unsigned(platform::FILE_SHARE_READ));
}

} // namespace
