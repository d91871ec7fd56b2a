// The engine's own streams: the entry buffer of a split archive (memory up to its limit, the
// temporary file beyond) and the file stream that keeps its position and size itself.
#include "tests/archive/write_fixture.h"

#include "archive/ZEStreams.h"

using namespace writefx;

namespace {

// An entry as the commit writes it: a header of zeros, the data in pieces, then the header again
// over the first bytes, and the position moved to the end.
std::string WriteEntry(TStream& out, size_t header, const std::string& data, size_t piece) {
  const std::string blank(header, '\0');
  out.WriteBuffer(blank.data(), blank.size());
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    EXPECT_EQ(out.Write(data.data() + at, int(n)), int(n));
  }
  const std::string head(header, 'H');
  out.SetPosition(0);
  out.WriteBuffer(head.data(), head.size());
  out.Seek(int64_t(0), soEnd);
  return head + data;
}

std::string ReadAll(TStream& in) {
  in.SetPosition(0);
  std::string s(size_t(in.Size()), '\0');
  in.ReadBuffer(s.data(), s.size());
  return s;
}

class Streams : public Machine {};

TEST_F(Streams, AnEntryStaysInMemoryUpToTheLimitAndMovesToTheFileBeyond) {
  struct Case {
    const char* What;
    size_t Header, Data, Piece;
    bool InMemory;
  } cases[] = {
      {"empty entry", 30, 0, 1, true},
      {"small entry", 30, 200, 64, true},
      {"exactly the limit", 30, 970, 97, true},
      {"one byte past the limit", 30, 971, 971, false},
      {"ten times the limit in pieces", 46, 10000, 333, false},
  };
  std::unique_ptr<TZEFileStream> temp;
  int provided = 0;
  TZEEntryBuffer buffer(1000, [&]() -> TStream* {
    ++provided;
    if (!temp)
      temp = std::make_unique<TZEFileStream>(u"C:\\t\\entry.tmp", fmCreate | fmShareExclusive);
    return temp.get();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int before = provided;
    buffer.Reset();
    const std::string want = WriteEntry(buffer, c.Header, Sample(c.Data, unsigned(c.Data)), c.Piece);
    EXPECT_EQ(buffer.Size(), int64_t(want.size()));
    EXPECT_EQ(buffer.Position(), int64_t(want.size()));
    EXPECT_EQ(provided > before, !c.InMemory);
    buffer.SetPosition(0);
    const uint8_t* memory = buffer.TakeFromMemory(int64_t(want.size()));
    EXPECT_EQ(memory != nullptr, c.InMemory);
    if (memory)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory), want.size()), want);
    else
      EXPECT_EQ(ReadBytes("C:\\t\\entry.tmp"), want) << "the whole entry is in the file, nothing more";
    EXPECT_EQ(ReadAll(buffer), want);
  }
  // After a large entry the next small one is in memory again and leaves the file alone.
  buffer.Reset();
  const std::string small = WriteEntry(buffer, 30, "abc", 3);
  EXPECT_NE(buffer.TakeFromMemory(0), nullptr);
  EXPECT_EQ(ReadAll(buffer), small);
}

TEST_F(Streams, AFileThatCannotTakeTheEntryFailsTheWriteThatCrossesTheLimit) {
  platform::sim::ShortWrites("C:\\t\\entry.tmp", 100);
  TZEFileStream temp(u"C:\\t\\entry.tmp", fmCreate | fmShareExclusive);
  TZEEntryBuffer buffer(500, [&] { return &temp; });
  const std::string data = Sample(400);
  EXPECT_EQ(buffer.Write(data.data(), int(data.size())), int(data.size()));
  EXPECT_EQ(buffer.Write(data.data(), int(data.size())), 0) << "the move to the file fell short";
  EXPECT_EQ(buffer.Position(), 400) << "a failed write leaves the position where the block began";
}

// Every step on the engine's file stream answers the position and size a plain file stream
// asks the system for, also after a write that falls short.
TEST_F(Streams, TheKnownPositionAndSizeAreThoseOfTheFile) {
  platform::sim::ShortWrites("C:\\t\\kept.bin", 700);
  platform::sim::ShortWrites("C:\\t\\asked.bin", 700);
  TZEFileStream kept(u"C:\\t\\kept.bin", fmCreate | fmShareExclusive);
  TWideFileStream asked(u"C:\\t\\asked.bin", fmCreate | fmShareExclusive);
  const std::string bytes = Sample(1000);
  char scratch[1000];
  const std::vector<std::pair<const char*, std::function<int64_t(TStream&)>>> steps = {
      {"write 300", [&](TStream& s) { return s.Write(bytes.data(), 300); }},
      {"seek 10", [&](TStream& s) { return s.Seek(int64_t(10), soBeginning); }},
      {"write 5 inside", [&](TStream& s) { return s.Write(bytes.data(), 5); }},
      {"seek to the end", [&](TStream& s) { return s.Seek(int64_t(0), soEnd); }},
      {"short write", [&](TStream& s) { return s.Write(bytes.data(), 1000); }},
      {"back 50", [&](TStream& s) { return s.Seek(int64_t(-50), soCurrent); }},
      {"read past the end", [&](TStream& s) { return s.Read(scratch, 200); }},
      {"seek past the end", [&](TStream& s) { return s.Seek(int64_t(2000), soBeginning); }},
      {"write there", [&](TStream& s) { return s.Write(bytes.data(), 10); }},
      {"cut to 120", [&](TStream& s) {
         s.SetSize(int64_t(120));
         return int64_t(0);
       }},
      {"read from 100", [&](TStream& s) {
         s.SetPosition(100);
         return int64_t(s.Read(scratch, 50));
       }},
      {"seek before the start", [&](TStream& s) { return s.Seek(int64_t(-500), soCurrent); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    EXPECT_EQ(step(kept), step(asked));
    EXPECT_EQ(kept.Position(), asked.Position());
    EXPECT_EQ(kept.Size(), asked.Size());
  }
  EXPECT_EQ(ReadBytes("C:\\t\\kept.bin"), ReadBytes("C:\\t\\asked.bin"));
}

}  // namespace
