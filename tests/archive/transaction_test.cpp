// Update transactions: where a commit starts writing, what it saves and copies back, the
// events and their operation, nesting, the one-transaction rule of split archives, the failure
// question's answers, a cancel, and the byte-for-byte rollback when the disk fills.
#include "tests/archive/write_fixture.h"

#include "archive/ZEVolumes.h"
#include "classlib/Interaction.h"

using namespace writefx;

namespace {

// Each test starts from the Machine fixture and works on one archive path. AddStreams is the usual
// way to give that archive its earlier contents before the step under test.
class Transactions : public Machine {
protected:
  // The tests pass this Windows-form path to the engine and to the byte helpers.
  const std::string archive = "C:\\t\\a.zip";

  // Adds named streams in one commit to the archive (created when missing).
  void AddStreams(const std::vector<std::pair<std::string, std::string>>& entries) {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    // Outside a transaction each AddStreamEntry commits on its own, as the cancel test below
    // shows. The Begin/End pair makes every entry in the list part of a single commit.
    zip.BeginUpdate();
    // The streams must outlive EndUpdate, because pending entries are only read when the commit
    // writes them. Nothing reaches the file inside an open transaction.
    std::vector<std::unique_ptr<TMemoryStream>> keep;
    for (const auto& [name, bytes] : entries) {
      keep.push_back(std::make_unique<TMemoryStream>());
      keep.back()->WriteBuffer(bytes.data(), bytes.size());
      // A fixed date gives the entries the same timestamps on every run.
      zip.AddStreamEntry(W(name), keep.back().get(), false, 0, 0, 0x20, EncodeDate(2020, 5, 17));
    }
    zip.EndUpdate();
    zip.CloseArchiveFile();
  }
};

// The archive's first four bytes are a local-header signature, so a new archive holds nothing
// ahead of its first entry.
TEST_F(Transactions, ANewArchiveStartsWithItsFirstLocalHeaderAndLeavesNoTemporaryFile) {
  AddStreams({{"one.txt", Sample(3000)}});
  const std::string bytes = ReadBytes(archive);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(TempFilesLeft(), 0);
  EXPECT_EQ(ContentsOf(archive)["one.txt"], Sample(3000));
}

// An append keeps every byte before the old central directory. The new entry's local header starts
// at the directory's old offset.
TEST_F(Transactions, AppendingKeepsTheEntriesBeforeTheOldDirectoryInPlace) {
  AddStreams({{"one.txt", Sample(3000, 1)}, {"two.txt", Sample(2000, 2)}});
  const std::string before = ReadBytes(archive);
  int64_t dirOffset = 0;
  {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    // The directory offset is read in an opening of its own, before the second AddStreams changes
    // the file.
    dirOffset = zip.DirManager->DirectoryOffset;
    zip.CloseArchiveFile();
  }
  AddStreams({{"three.txt", Sample(1000, 3)}});
  const std::string after = ReadBytes(archive);
  EXPECT_EQ(after.substr(0, size_t(dirOffset)), before.substr(0, size_t(dirOffset)));
  EXPECT_EQ(after.substr(size_t(dirOffset), 4), std::string("PK\x03\x04", 4)) << "the new entry replaces the old directory";
  EXPECT_EQ(NamesOf(archive), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(Transactions, ReplacingTheFirstOfThreeCopiesTheOthersBehindIt) {
  AddStreams({{"a.bin", Sample(5000, 1)}, {"b.bin", Sample(6000, 2)}, {"c.bin", Sample(7000, 3)}});
  // Names are matched without regard to case, so "A.BIN" takes the place of "a.bin" and the entry
  // keeps the new spelling.
  AddStreams({{"A.BIN", Sample(100, 9)}}); // the same name without regard to case replaces it
  const auto entries = EntriesOf(archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A.BIN");
  // The replacement sits at offset 0, in the first entry's old place. b.bin and c.bin follow it in
  // their earlier order.
  EXPECT_EQ(entries[0].item.Header.LocalHeaderOffset, 0u);
  EXPECT_LT(entries[1].item.Header.LocalHeaderOffset, entries[2].item.Header.LocalHeaderOffset);
  auto contents = ContentsOf(archive);
  EXPECT_EQ(contents["A.BIN"], Sample(100, 9));
  EXPECT_EQ(contents["b.bin"], Sample(6000, 2));
  EXPECT_EQ(contents["c.bin"], Sample(7000, 3));
  EXPECT_EQ(TempFilesLeft(), 0);
}

// A commit with no pending entry leaves the bytes unchanged. It still raises one start event and
// one end event, both with the delete operation.
TEST_F(Transactions, ACommitWithNothingPendingRewritesTheDirectoryWithDeleteEvents) {
  AddStreams({{"a.bin", Sample(500)}});
  const std::string before = ReadBytes(archive);
  TZipEngine zip;
  std::vector<std::pair<TZEProgressPhase, TZEProcessOperation>> events;
  zip.OnOverallProgress = [&](TObject*, double, TZEProcessOperation op, TZEProgressPhase ph, bool&) {
    events.push_back({ph, op});
  };
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BeginUpdate();
  zip.EndUpdate();
  zip.CloseArchiveFile();
  EXPECT_EQ(ReadBytes(archive), before);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(ppStart, poDelete));
  EXPECT_EQ(events[1], std::make_pair(ppEnd, poDelete));
}

// An EndUpdate without a transaction does nothing, and the inner EndUpdate only lowers the nesting
// depth. The size is 0 because OpenArchiveFile created the file empty. After the outer EndUpdate
// the size is above 22, the size of an archive that holds only its end record.
TEST_F(Transactions, NestedTransactionsCommitOnceAtTheOutermostEnd) {
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.EndUpdate(); // without a transaction: nothing
  zip.BeginUpdate();
  zip.BeginUpdate();
  TMemoryStream data;
  data.WriteBuffer("hello", 5);
  zip.AddStreamEntry(u"x.txt", &data, false, 0, 0, 0x20, 0);
  zip.EndUpdate();
  EXPECT_EQ(std::filesystem::file_size(Host(archive)), 0u) << "nothing written inside the outer transaction";
  zip.EndUpdate();
  EXPECT_GT(std::filesystem::file_size(Host(archive)), 22u);
  zip.CloseArchiveFile();
  EXPECT_EQ(ContentsOf(archive)["x.txt"], "hello");
}

// After one transaction on a split archive, each later BeginUpdate raises native error 62. The
// second try shows that the first refusal left no transaction half open.
TEST_F(Transactions, ASplitArchiveTakesOneTransactionPerOpening) {
  TZipEngine zip;
  zip.SetSpanningMode(smSplitting);
  zip.SpanningOptions().VolumeSize = vsCustom;
  zip.SpanningOptions().SetCustomVolumeSize(65536);
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BeginUpdate();
  zip.EndUpdate();
  for (int depth : {1, 2}) {
    try {
      zip.BeginUpdate();
      ADD_FAILURE() << "a second transaction began";
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError, 62) << depth;
    }
  }
  zip.CloseArchiveFile();
}

// This add is outside a transaction, so it commits at once. Setting cancel in the ppStart event
// stops that commit before anything is written.
TEST_F(Transactions, ACancelInTheStartEventLeavesTheFileAndNoPendingEntry) {
  AddStreams({{"a.bin", Sample(500)}});
  const std::string before = ReadBytes(archive);
  TZipEngine zip;
  zip.OnOverallProgress = [](TObject*, double, TZEProcessOperation, TZEProgressPhase ph, bool& cancel) {
    cancel = ph == ppStart;
  };
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  TMemoryStream data;
  data.WriteBuffer("new", 3);
  zip.AddStreamEntry(u"b.bin", &data, false, 0, 0, 0x20, 0);
  // A count of 1 means b.bin was dropped, not kept pending for a later commit.
  EXPECT_EQ(zip.DirManager->Current->Count(), 1);
  EXPECT_FALSE(zip.DirManager->Current->ItemPtr(0)->Pending);
  zip.CloseArchiveFile();
  EXPECT_EQ(ReadBytes(archive), before);
}

// The answers to the failure question for a source that cannot be opened.
struct LockedCase {
  int answer;
  std::vector<std::string> names;
};

class LockedSource : public Transactions, public ::testing::WithParamInterface<LockedCase> {};

// a.txt cannot be opened and b.txt can. One answer is pushed, and History proves the question was
// asked exactly once.
TEST_P(LockedSource, TheAnswerDecidesWhatTheArchiveHolds) {
  AddStreams({{"old.txt", "old"}});
  const std::string before = ReadBytes(archive);
  WriteBytes("C:\\t\\src\\a.txt", "aaa");
  WriteBytes("C:\\t\\src\\b.txt", "bbb");
  platform::sim::FailOpen("C:\\t\\src\\a.txt");
  Interaction user;
  user.PushResult(GetParam().answer);
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t\\src";
  zip.FileMasks().Add(u"*.*");
  // The engine gives the failure as the user's answer and does not throw, for Ignore as for Abort.
  EXPECT_NO_THROW(zip.AddMatchingFiles());
  zip.CloseArchiveFile();
  const auto shown = user.History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("File processing error, possibly disk is full"), std::string::npos) << shown[0].text;
  EXPECT_NE(shown[0].text.find("00033"), std::string::npos) << shown[0].text;
  EXPECT_EQ(NamesOf(archive), GetParam().names);
  // Abort also restores the archive byte for byte, not just its list of names.
  if (GetParam().answer == mrAbort) {
    EXPECT_EQ(ReadBytes(archive), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LockedSource,
                         ::testing::Values(LockedCase{mrIgnore, {"old.txt", "b.txt"}},
                                           LockedCase{mrAbort, {"old.txt"}}));

// A folder entry is stored with method 0, and its CRC and both sizes are zero. It is written at
// offset 0, and the test reads it back from there.
TEST_F(Transactions, AFolderEntrysLocalHeaderIsWrittenOnceWithZeroes) {
  MakeFolder("C:\\t\\src\\empty");
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t\\src";
  zip.FileMasks().Add(u"*.*");
  zip.AddMatchingFiles();
  zip.CloseArchiveFile();
  const std::string b = ReadBytes(archive);
  ASSERT_GE(b.size(), 30u);
  TLocalFileHeader h;
  ReadLocalHeader(reinterpret_cast<const uint8_t*>(b.data()), h);
  EXPECT_EQ(h.Flags, 2);
  EXPECT_EQ(h.Method, 0);
  EXPECT_EQ(h.Crc32, 0u);
  EXPECT_EQ(h.CompressedSize, 0u);
  EXPECT_EQ(h.UncompressedSize, 0u);
  // The name length is 6 because the name is "empty/", with the slash that marks a folder.
  EXPECT_EQ(h.NameLength, 6); // "empty/"
  // 6 characters of 2 bytes each give 12, plus 12 more bytes, so the extra field's length is 24.
  EXPECT_EQ(h.ExtraLength, 2 * 6 + 12) << "the Unicode-name field";
}

// A failed commit leaves the archive as it was, byte for byte, whatever its layout: also when
// nothing had to be moved and the old directory was only cut off.
TEST_F(Transactions, AnAbortedAppendLeavesTheArchiveByteForByte) {
  // The same two-entry archive is tried in three layouts. In each one an Abort must leave every
  // byte, including the leading and trailing bytes, where it was.
  AddStreams({{"one.txt", Sample(3000, 1)}, {"two.txt", Sample(2000, 2)}});
  const std::string plain = ReadBytes(archive);
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"plain", plain},
      // Offsets that count from the archive's own start: its directory, written again, would
      // record the positions in the file.
      {"prepended data", std::string(300, 'p') + plain},
      {"bytes after the end record", plain + std::string(40, 't')},
  };
  WriteBytes("C:\\t\\src\\locked.txt", "locked");
  platform::sim::FailOpen("C:\\t\\src\\locked.txt");
  for (const auto& row : rows) {
    // The file is rewritten each round, so one row's result cannot leak into the next.
    WriteBytes(archive, row.bytes);
    // This checks that the engine still reads the archive in this layout before the failing add.
    ASSERT_EQ(NamesOf(archive), (std::vector<std::string>{"one.txt", "two.txt"})) << row.what;
    Interaction user;
    user.PushResult(mrAbort);
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    zip.FileMasks().Add(u"*.*");
    EXPECT_NO_THROW(zip.AddMatchingFiles()) << row.what;
    // AddMatchingFiles returns normally, so LastOutcome is the only place the abort shows.
    EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Aborted) << row.what;
    zip.CloseArchiveFile();
    EXPECT_TRUE(ReadBytes(archive) == row.bytes) << row.what;
    EXPECT_EQ(TempFilesLeft(), 0) << row.what;
  }
}

// A replacement whose file cannot be read, answered Ignore, leaves the entry's earlier version
// in its place, also when the replacing name differs in case; the rest of the add is written.
TEST_F(Transactions, ASkippedReplacementKeepsTheEarlierVersion) {
  // The earlier copy must survive whether the unreadable source matches the stored name exactly or
  // only without regard to case.
  for (const char* name : {"a.txt", "A.TXT"}) {
    std::filesystem::remove(Host(archive));
    AddStreams({{"a.txt", Sample(3000, 1)}, {"b.txt", Sample(2000, 2)}});
    std::filesystem::remove_all(Host("C:\\t\\src"));
    WriteBytes("C:\\t\\src\\" + std::string(name), "unreadable");
    WriteBytes("C:\\t\\src\\new.txt", "new");
    platform::sim::FailOpen("C:\\t\\src\\" + std::string(name));
    Interaction user;
    user.PushResult(mrIgnore);
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    zip.FileMasks().Add(u"*.*");
    EXPECT_NO_THROW(zip.AddMatchingFiles()) << name;
    zip.CloseArchiveFile();
    // a.txt keeps its first place and its earlier bytes, and new.txt is added after b.txt.
    EXPECT_EQ(NamesOf(archive), (std::vector<std::string>{"a.txt", "b.txt", "new.txt"})) << name;
    const auto contents = ContentsOf(archive);
    EXPECT_TRUE(contents == (std::map<std::string, std::string>{
                                {"a.txt", Sample(3000, 1)}, {"b.txt", Sample(2000, 2)}, {"new.txt", "new"}}))
        << name;
  }
}

// An existing split archive is not changed: its volumes are written once, and the commit would
// cut the volume that is open.
TEST_F(Transactions, AnExistingSplitArchiveRefusesAChangeAndKeepsItsVolumes) {
  {
    // 150000 bytes in volumes of 65536 need three volumes, Z01, Z02 and the last one under the
    // archive's own name. The add outside a transaction commits at once.
    TZipEngine zip;
    zip.SetSpanningMode(smSplitting);
    zip.SpanningOptions().VolumeSize = vsCustom;
    zip.SpanningOptions().SetCustomVolumeSize(65536);
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    TMemoryStream data;
    const std::string bytes = Noise(150000, 3);
    data.WriteBuffer(bytes.data(), bytes.size());
    zip.AddStreamEntry(u"a.bin", &data, false, 0, 0, 0x20, 0);
    zip.CloseArchiveFile();
  }
  const std::vector<std::string> volumes = {"C:\\t\\a.Z01", "C:\\t\\a.Z02", archive};
  std::vector<std::string> before;
  for (const std::string& v : volumes)
    before.push_back(ReadBytes(v));
  ASSERT_FALSE(before[1].empty());
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  ASSERT_EQ(zip.SpanningMode(), smSplitting);
  zip.BeginUpdate();
  TMemoryStream data;
  data.WriteBuffer("hello", 5);
  // The refusal, native error 52, may come from AddStreamEntry or from EndUpdate. Both calls sit
  // inside the one try.
  try {
    zip.AddStreamEntry(u"b.bin", &data, false, 0, 0, 0x20, 0);
    zip.EndUpdate();
    ADD_FAILURE() << "the change was made";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError, 52);
  }
  zip.CloseArchiveFile();
  // Every volume, not just the last, must come through unchanged.
  for (size_t i = 0; i < volumes.size(); ++i)
    EXPECT_TRUE(ReadBytes(volumes[i]) == before[i]) << volumes[i];
  EXPECT_EQ(ContentsOf(archive)["a.bin"], Noise(150000, 3));
}

// Fault injection: the disk fills while the entries are written.
TEST_F(Transactions, ADiskThatFillsDuringTheCommitRollsTheArchiveBackByteForByte) {
  AddStreams({{"keep1.bin", Sample(4000, 1)}, {"keep2.bin", Sample(4000, 2)}});
  const std::string before = ReadBytes(archive);
  // Each room is far below the 200000-byte entry. The three sizes let the disk run out at
  // different points of the commit.
  for (uint64_t room : {10, 3000, 40000}) {
    platform::sim::SetFreeSpaceLimit('C', room);
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    // Replacing the first entry saves the tail, so the rollback copies it back.
    TMemoryStream big;
    const std::string bytes = Sample(200000, 5);
    big.WriteBuffer(bytes.data(), bytes.size());
    // Entry data that do not fit cancel the commit; a header or the saved tail that does not
    // fit raises. Either way the commit did not complete.
    bool raised = false;
    // Replacing keep1.bin means the saved tail, keep2.bin, has to be copied back when the commit
    // rolls back.
    try {
      zip.AddStreamEntry(u"keep1.bin", &big, false, 0, 0, 0x20, 0);
    } catch (const Exception&) {
      raised = true;
    }
    // Either a throw or an outcome other than Completed counts as the failed commit.
    EXPECT_TRUE(raised || zip.LastOutcome != TZEBaseArchiver::TZEOutcome::Completed) << room;
    zip.CloseArchiveFile();
    // With the limit lifted, the archive must equal its bytes before the round, and no temporary
    // file may be left.
    platform::sim::ClearFreeSpaceLimit('C');
    EXPECT_EQ(ReadBytes(archive), before) << room;
    EXPECT_EQ(TempFilesLeft(), 0) << room;
  }
}

}  // namespace
