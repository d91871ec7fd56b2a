// The archiver component: defaults, setters and their checks, the guards of the operations,
// the engine lock, the event dispatchers and the default dialogs (answered by a scripted
// Interaction).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "archive/ZEDirectory.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/Interaction.h"
#include "classlib/Localizer.h"
#include "classlib/StringTable.h"
#include "platform/Simulation.h"

namespace {

// The dialogs take their texts from the program's string table, which the localizer serves.
class StringTableEnvironment : public ::testing::Environment {
public:
  // Installs this environment's localizer only when none is set, so a localizer installed
  // elsewhere is kept and LoadStr still resolves through it.
  void SetUp() override {
    if (Localizer == nullptr) Localizer = &localizer_;
  }
  // Clears the global only if it still points at this environment's own localizer, so any other
  // localizer is left alone.
  void TearDown() override {
    if (Localizer == &localizer_) Localizer = nullptr;
  }

private:
  // Its address is what SetUp publishes through the global Localizer pointer, so it must live as
  // long as the environment, which gtest owns.
  TLocalizer localizer_;
};
// Registration during static initialization makes gtest run SetUp before the first test, so every
// dialog test below can load its texts; the pointer is kept only to force the registration.
const auto* const stringTable = ::testing::AddGlobalTestEnvironment(new StringTableEnvironment);

// Pins the exact texts, with their printf placeholders, under the ids the default dialogs use, so
// the dialog tests further down can compare whole messages.
TEST(Component, DialogTextsAreInTheStringTable) {
  struct Case {
    int id;
    const char* text;
  } cases[] = {
      {65232, "Please insert the last disk"},
      {65233, "Please insert disk #%d"},
      {65234, "Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the disk or find "
              "another blank disk"},
      {65235, "%s. File processing error, possibly disk is full"},
      {65236, "File '%s' not found on inserted disk. Please insert last disk with required file"},
      {65259, "Overwrite file \"%s\" with \"%s\""},
      {65260, "Password for \"%s\""},
      {65261, "Enter password: "},
      {65262, "Please insert a blank disk #%d"},
      {65263, "Please insert the first disk"},
  };
  // The id is streamed on failure so a mismatch names the entry that broke.
  for (const auto& c : cases) EXPECT_EQ(LoadStr(c.id), c.text) << c.id;
}

// Records the state a new engine with no owner starts in; later tests rely on these values, such
// as smNone spanning and an omAlways overwrite mode.
TEST(Component, Defaults) {
  TZipEngine zip(nullptr);
  EXPECT_EQ(zip.CompressionLevel(), clFastest);
  EXPECT_EQ(zip.CompressionMode(), 1);
  EXPECT_EQ(zip.NewEntryMethod, kMethodDeflated);
  EXPECT_EQ(zip.Zip64Mode, zmDisabled);
  EXPECT_TRUE(zip.UnicodeFilenames);
  EXPECT_EQ(zip.EncryptionMethod, caPkzipClassic);
  EXPECT_EQ(zip.SpanningMode(), smNone);
  // The trailing space is part of the reported version string.
  EXPECT_EQ(zip.CurrentVersion(), u"5.00 ");
  EXPECT_FALSE(zip.ExtractCorruptedFiles);
  EXPECT_TRUE(zip.Password().empty());
  EXPECT_TRUE(zip.FileName.empty() && zip.BaseDir.empty() && zip.TempDir.empty() && zip.SFXStub.empty());
  EXPECT_FALSE(zip.InMemory());
  EXPECT_EQ(zip.FileMasks().Count() + zip.ExclusionMasks().Count() + zip.NoCompressionMasks().Count(), 0);
  EXPECT_FALSE(zip.Active);
  EXPECT_TRUE(zip.RecoverDamaged);
  EXPECT_EQ(zip.DirManager, nullptr);
  EXPECT_EQ(zip.ArchiveStream, nullptr);
  // A current-volume object exists from construction, numbered -1 until a volume is opened.
  ASSERT_NE(zip.CurrentVolume, nullptr);
  EXPECT_EQ(zip.CurrentVolume->Number, -1);
  EXPECT_EQ(zip.UpdateDepth, 0);
  EXPECT_FALSE(zip.IsUpdating());
  EXPECT_EQ(zip.OpenMode, 0);
  EXPECT_FALSE(zip.IsCustomStream || zip.Committed || zip.Cancelled);
  EXPECT_TRUE(zip.StandardSignatures);
  // With no volume size set, the per-volume size query answers -1.
  EXPECT_EQ(zip.SpanningOptions().VolumeSizeFor(0), -1);

  const TZEOptions& o = zip.Options();
  EXPECT_EQ(o.StorePath, spRelativePath);
  EXPECT_TRUE(o.Recurse);
  EXPECT_EQ(o.ShareMode, smShareDenyNone);
  EXPECT_EQ(o.OverwriteMode, omAlways);
  EXPECT_TRUE(o.CreateDirs && o.ReplaceReadOnly && o.SetAttributes && o.FlushBuffers && o.OEMFileNames);
  EXPECT_EQ(o.SearchAttr, 10431);

  // The setter is accepted, but the reported version stays the same.
  zip.SetCurrentVersion(u"9.99");
  EXPECT_EQ(zip.CurrentVersion(), u"5.00 ");
}

// Level and numeric mode stay in step both ways, and each choice also sets the method for new
// entries: only clNone or mode 0 gives stored; everything else gives deflated.
TEST(Component, CompressionLevelAndMode) {
  struct LevelCase {
    TZECompressionLevel level;
    uint8_t wantMode;
    uint16_t wantMethod;
  } levels[] = {{clNone, 0, kMethodStored}, {clFastest, 1, kMethodDeflated}, {clNormal, 6, kMethodDeflated},
                {clMax, 9, kMethodDeflated}};
  // A new engine per case keeps one case's settings from leaking into the next.
  for (const auto& c : levels) {
    TZipEngine zip(nullptr);
    zip.SetCompressionLevel(c.level);
    EXPECT_EQ(zip.CompressionMode(), c.wantMode) << int(c.level);
    EXPECT_EQ(zip.NewEntryMethod, c.wantMethod) << int(c.level);
  }
  struct ModeCase {
    uint8_t mode;
    TZECompressionLevel wantLevel;
    uint16_t wantMethod;
  } modes[] = {{0, clNone, kMethodStored},    {1, clFastest, kMethodDeflated}, {3, clFastest, kMethodDeflated},
               {4, clNormal, kMethodDeflated}, {6, clNormal, kMethodDeflated},  {7, clMax, kMethodDeflated},
               {9, clMax, kMethodDeflated}};
  // Modes map to levels by range: 1 to 3 give clFastest, 4 to 6 give clNormal and 7 to 9 give
  // clMax, while the exact mode number is kept rather than rounded to the level's own mode.
  for (const auto& c : modes) {
    TZipEngine zip(nullptr);
    zip.SetCompressionMode(c.mode);
    EXPECT_EQ(zip.CompressionMode(), c.mode);
    EXPECT_EQ(zip.CompressionLevel(), c.wantLevel) << int(c.mode);
    EXPECT_EQ(zip.NewEntryMethod, c.wantMethod) << int(c.mode);
  }
  TZipEngine zip(nullptr);
  // A known state of mode 4 and clNormal, so the checks after each rejected value prove that
  // nothing changed.
  zip.SetCompressionMode(4);
  for (uint8_t bad : {uint8_t(10), uint8_t(255)}) {
    try {
      // Values above 9 must raise EZFException with native error 5 and leave the mode, level and
      // method untouched.
      zip.SetCompressionMode(bad);
      // Reached only if no exception was thrown.
      ADD_FAILURE() << int(bad);
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError, 5);
      EXPECT_EQ(e.Message, "Invalid compression mode. Mode must be in [0-9] range - Native error: 00005");
    }
    EXPECT_EQ(zip.CompressionMode(), 4);
    EXPECT_EQ(zip.CompressionLevel(), clNormal);
    EXPECT_EQ(zip.NewEntryMethod, kMethodDeflated);
  }
}

// The spanning mode can be changed while Active is false; once Active is true the setter must
// refuse and keep the old mode.
TEST(Component, SpanningModeOnlyWhileClosed) {
  TZipEngine zip(nullptr);
  zip.SetSpanningMode(smSplitting);
  EXPECT_EQ(zip.SpanningMode(), smSplitting);
  zip.Active = true; // what a successful open leaves
  // The EZFException handler comes first, so a coded engine error counts as a failure even though
  // only a plain Exception with the fixed message is wanted.
  try {
    zip.SetSpanningMode(smNone);
    ADD_FAILURE();
  } catch (const EZFException&) {
    ADD_FAILURE() << "a plain exception is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Cannot set spanning mode on open archive");
  }
  EXPECT_EQ(zip.SpanningMode(), smSplitting);
  // Active is cleared again so the engine is destroyed in the closed state.
  zip.Active = false;
}

TEST(Component, SpanningModeRefusedAfterARealOpen) {
  // Resets the simulated platform so the open runs against a known state, and again at the end so
  // later tests start clean.
  platform::sim::Reset();
  TZipEngine zip(nullptr);
  zip.FileName = u"C:\\open.zip";
  zip.OpenArchiveFile();
  ASSERT_TRUE(zip.Active);
  EXPECT_THROW(zip.SetSpanningMode(smSplitting), Exception);
  EXPECT_EQ(zip.SpanningMode(), smNone);
  // Closing clears Active, after which the same setter is accepted again.
  zip.CloseArchiveFile();
  EXPECT_FALSE(zip.Active);
  zip.SetSpanningMode(smSplitting);
  EXPECT_EQ(zip.SpanningMode(), smSplitting);
  platform::sim::Reset();
}

// SetOptions copies every option field except ShareMode, which stays smShareDenyNone even though
// the source asks for exclusive sharing.
TEST(Component, OptionsAssignmentLeavesShareMode) {
  TZEOptions source;
  source.StorePath = spFullPathWithDrive;
  source.Recurse = false;
  source.ShareMode = smShareExclusive;
  source.OverwriteMode = omIfNewer;
  source.CreateDirs = false;
  source.ReplaceReadOnly = false;
  source.SetAttributes = false;
  source.SearchAttr = 0x27;
  source.FlushBuffers = false;
  source.OEMFileNames = false;
  TZipEngine zip(nullptr);
  // Every source field differs from its default, so each assertion below shows whether that field
  // was copied.
  zip.SetOptions(source);
  const TZEOptions& o = zip.Options();
  EXPECT_EQ(o.StorePath, spFullPathWithDrive);
  EXPECT_FALSE(o.Recurse);
  EXPECT_EQ(o.ShareMode, smShareDenyNone);
  EXPECT_EQ(o.OverwriteMode, omIfNewer);
  EXPECT_FALSE(o.CreateDirs || o.ReplaceReadOnly || o.SetAttributes || o.FlushBuffers || o.OEMFileNames);
  EXPECT_EQ(o.SearchAttr, 0x27);
  // From anything else: the class library's assignment, which raises.
  TWideStringList notOptions;
  // Assigning from a type other than options falls through to the class library's base assignment,
  // which raises Exception.
  EXPECT_THROW(zip.Options().Assign(notOptions), Exception);
}

// The setters copy the contents, so clearing the caller's list afterwards still leaves both masks
// in all three engine lists.
TEST(Component, MaskListsAreCopiedNotShared) {
  TZipEngine zip(nullptr);
  TWideStringList masks;
  masks.Add(u"*.db");
  masks.Add(u"*.ori");
  zip.SetFileMasks(masks);
  zip.SetExclusionMasks(masks);
  zip.SetNoCompressionMasks(masks);
  masks.Clear();
  EXPECT_EQ(zip.FileMasks().Count(), 2);
  EXPECT_EQ(zip.FileMasks()[1], u"*.ori");
  EXPECT_EQ(zip.ExclusionMasks().Count(), 2);
  EXPECT_EQ(zip.NoCompressionMasks().Count(), 2);
  // Self-assignment must not empty the list before copying from it; otherwise the count would drop
  // to zero.
  zip.SetFileMasks(zip.FileMasks()); // assigning its own list keeps it
  EXPECT_EQ(zip.FileMasks().Count(), 2);
}

// EncryptionMethod goes back to caPkzipClassic only when the previous password was empty;
// replacing an existing password keeps the method that was chosen.
TEST(Component, PasswordSetterResetsTheMethodOnlyForTheFirstPassword) {
  TZipEngine zip(nullptr);
  zip.EncryptionMethod = caAES_256;
  zip.SetPassword("one");
  EXPECT_EQ(zip.EncryptionMethod, caPkzipClassic);
  EXPECT_EQ(zip.Password(), "one");
  zip.EncryptionMethod = caAES_128;
  zip.SetPassword("two");
  EXPECT_EQ(zip.EncryptionMethod, caAES_128);
  EXPECT_EQ(zip.Password(), "two");
}

TEST(Component, OperationGuards) {
  TZipEngine zip(nullptr);
  // The component name prefixes the guard messages, as the expected "Zip1: ..." text shows.
  zip.SetName("Zip1");
  // Returns the native error of any EZFException the call throws, or -1 if it returns normally;
  // other exception types escape and fail the test.
  auto nativeOf = [](auto call) {
    try {
      call();
    } catch (const EZFException& e) {
      return e.NativeError;
    }
    return -1;
  };
  EXPECT_EQ(nativeOf([&] { zip.CheckOpen(); }), 13);
  try {
    zip.CheckOpen();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.Message, "Zip1: Archive is not open - Native error: 00013");
  }
  // CheckNotUpdating passes at depth 0 and fails with 26 once UpdateDepth is nonzero.
  EXPECT_EQ(nativeOf([&] { zip.CheckNotUpdating(); }), -1);
  zip.UpdateDepth = 1;
  EXPECT_EQ(nativeOf([&] { zip.CheckNotUpdating(); }), 26);
  zip.UpdateDepth = 0;

  // 52: a split archive with entries, modified outside a transaction.
  TMemoryStream stream;
  // A directory manager over an empty memory stream gives CheckSpanningModify entries to count;
  // the test creates it and deletes it itself.
  zip.DirManager = new TZEDirManager(&stream, &zip, true);
  zip.SetSpanningMode(smSplitting);
  EXPECT_EQ(nativeOf([&] { zip.CheckSpanningModify(); }), -1) << "no entries yet";
  // A single entry in the current directory makes the split archive count as non-empty.
  zip.DirManager->Current->SetCount(1);
  EXPECT_EQ(nativeOf([&] { zip.CheckSpanningModify(); }), 52);
  // A nonzero update depth counts as being inside a transaction, which lifts the restriction.
  zip.UpdateDepth = 1;
  EXPECT_EQ(nativeOf([&] { zip.CheckSpanningModify(); }), -1) << "inside a transaction";
  zip.UpdateDepth = 0;
  zip.SetSpanningMode(smNone);
  EXPECT_EQ(nativeOf([&] { zip.CheckSpanningModify(); }), -1) << "single file";
  // Nulled after the delete so the engine keeps no dangling pointer.
  delete zip.DirManager;
  zip.DirManager = nullptr;
}

// One lock serves the whole process: a second engine on another thread waits until the main thread
// leaves it, and one thread may enter it more than once.
TEST(Component, EngineLockIsOneForTheProcess) {
  std::atomic<bool> holding{false}, released{false}, enteredAfterRelease{false};
  // Taken through the class itself before the thread starts, so the other thread's attempt has to
  // wait.
  TZEBaseArchiver::EnterEngineLock();
  std::thread other([&] {
    TZipEngine second(nullptr); // another component: still the same lock
    // Blocks until the main thread signals, which it does only while holding the lock.
    holding.wait(false);
    second.EnterEngineLock();
    // True only if the release flag was already set when the lock was granted, which shows the
    // thread could not get in earlier.
    enteredAfterRelease = released.load();
    second.LeaveEngineLock();
  });
  holding = true;
  holding.notify_one();
  // The pause lets the other thread reach EnterEngineLock and block, so the test sees real waiting
  // rather than a late start.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Set before leaving the lock, so any thread that gets in afterwards reads true.
  released = true;
  TZEBaseArchiver::LeaveEngineLock();
  other.join();
  EXPECT_TRUE(enteredAfterRelease);
  // Recursive on one thread, as the scan calls nest.
  TZEBaseArchiver::EnterEngineLock();
  TZEBaseArchiver::EnterEngineLock();
  TZEBaseArchiver::LeaveEngineLock();
  TZEBaseArchiver::LeaveEngineLock();
}

// --- Dispatchers with handlers ----------------------------------------------------------------

TEST(Dispatchers, HandlersReceiveTheSenderAndBackslashNames) {
  // Dispatchers pass the engine as sender and turn forward slashes into backslashes before a
  // handler sees a name; DoStoreFile turns the handler's result back into slashes.
  TZipEngine zip(nullptr);
  WideString seen;
  bool cancel = true;
  zip.OnFileProgress = [&](TObject* sender, const WideString& name, double progress, TZEProcessOperation op,
                           TZEProgressPhase phase, bool& c) {
    EXPECT_EQ(sender, &zip);
    EXPECT_EQ(progress, 50.0);
    EXPECT_EQ(op, poExtract);
    EXPECT_EQ(phase, ppProcess);
    EXPECT_TRUE(c) << "the caller's flag is passed as it is";
    seen = name;
  };
  // The cancel flag is passed in true and reaches the handler unchanged.
  zip.DoFileProgress(u"dir/file.txt", 50.0, poExtract, ppProcess, cancel);
  EXPECT_EQ(seen, u"dir\\file.txt");

  zip.OnStoreFile = [&](TObject*, WideString& name, uint32_t& attr, AnsiString& comment, const WideString& original) {
    EXPECT_EQ(name, u"a\\b\\c.txt");
    EXPECT_EQ(original, u"C:\\src\\c.txt");
    // The handler adds a backslash prefix, and on return every backslash becomes a slash, giving
    // "x/a/b/c.txt".
    name = u"x\\" + name;
    attr = 0x21;
    comment = "note";
  };
  WideString stored = u"a/b/c.txt";
  uint32_t attr = 0x20;
  AnsiString comment;
  zip.DoStoreFile(stored, attr, comment, u"C:\\src\\c.txt");
  EXPECT_EQ(stored, u"x/a/b/c.txt");
  EXPECT_EQ(attr, 0x21u);
  EXPECT_EQ(comment, "note");

  // Without a handler the stored name is untouched, yet the extract dispatcher still converts its
  // slashes.
  TZipEngine bare(nullptr);
  WideString untouched = u"a/b";
  bare.DoStoreFile(untouched, attr, comment, u"");
  EXPECT_EQ(untouched, u"a/b");
  WideString extracted = u"d/e/f";
  bare.DoExtractFile(extracted, attr, comment);
  EXPECT_EQ(extracted, u"d\\e\\f") << "extraction goes on with backslashes even without a handler";
}

TEST(Dispatchers, DefaultsWithoutHandlers) {
  // The Interaction has no scripted answers, and its empty history at the end proves no dialog
  // appeared.
  Interaction ui; // nothing may be asked
  TZipEngine zip(nullptr);
  bool flag = true;
  zip.DoOverallProgress(10, poAdd, ppStart, flag);
  EXPECT_FALSE(flag);
  flag = true;
  zip.DoFileProgress(u"f", 10, poAdd, ppStart, flag);
  EXPECT_FALSE(flag);
  flag = true;
  zip.DoCopyTempFileProgress(10, ppEnd, flag);
  EXPECT_FALSE(flag);
  flag = false;
  zip.DoConfirmProcessFile(u"f", poExtract, flag);
  EXPECT_TRUE(flag);
  flag = false;
  zip.DoDiskFull(0, u"C:\\a.zip", flag);
  EXPECT_TRUE(flag) << "outside spanning a full disk cancels";
  TZEAction action = fxaRetry;
  // Without a handler, native error 45 becomes fxaAbort with no dialog, unlike the codes in the
  // dialog tests below.
  zip.DoProcessFileFailure(u"f", poAdd, 45, 24, "volume", action);
  EXPECT_EQ(action, fxaAbort);
  flag = true;
  WideString name = u"C:\\missing.zip";
  // Outside spanning, a blank-volume request with number -1 and no handler leaves cancel false.
  zip.DoRequestBlankVolume(-1, name, flag);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(ui.History().empty());
}

// Before a handler runs, each dispatcher resets the flag to its own default: cancel false for
// progress, confirm true and action fxaIgnore; the value the handler leaves is what the caller
// gets.
TEST(Dispatchers, HandlerDefaultsForFlags) {
  TZipEngine zip(nullptr);
  zip.OnCopyTempFileProgress = [](TObject*, double, TZEProgressPhase, bool& cancel) { EXPECT_FALSE(cancel); };
  bool flag = true;
  // flag goes in true, yet the handler sees false.
  zip.DoCopyTempFileProgress(1, ppStart, flag);
  zip.OnConfirmProcessFile = [](TObject*, const WideString&, TZEProcessOperation, bool& confirm) {
    EXPECT_TRUE(confirm);
    confirm = false;
  };
  zip.DoConfirmProcessFile(u"f", poAdd, flag);
  EXPECT_FALSE(flag);
  zip.OnProcessFileFailure = [](TObject*, const WideString& name, TZEProcessOperation op, int32_t native,
                                int32_t code, const AnsiString& text, TZEAction& action) {
    EXPECT_EQ(action, fxaIgnore);
    EXPECT_EQ(name, u"src.bin");
    EXPECT_EQ(op, poAdd);
    EXPECT_EQ(native, 45);
    EXPECT_EQ(code, 24);
    EXPECT_EQ(text, "t");
    action = fxaRetry;
  };
  TZEAction action = fxaAbort;
  // Passed fxaAbort, the handler still sees fxaIgnore, and its fxaRetry comes back, even for
  // native 45.
  zip.DoProcessFileFailure(u"src.bin", poAdd, 45, 24, "t", action);
  EXPECT_EQ(action, fxaRetry) << "a handler decides even for native error 45";
}

// Handlers get one-based volume numbers and a rewritten name: zero-based n becomes n+1, a negative
// number counts as 0, and the extension becomes Z plus the two-digit number.
TEST(Dispatchers, VolumeNumbersAreOneBasedForHandlers) {
  TZipEngine zip(nullptr);
  zip.SetSpanningMode(smSplitting);
  std::vector<int32_t> numbers;
  std::vector<WideString> names;
  zip.OnRequestBlankVolume = [&](TObject*, int32_t n, WideString& name, bool& cancel) {
    EXPECT_FALSE(cancel);
    numbers.push_back(n);
    names.push_back(name);
  };
  zip.OnRequestMiddleVolume = [&](TObject*, int32_t n, WideString& name, bool&) {
    numbers.push_back(n);
    names.push_back(name);
  };
  zip.OnDiskFull = [&](TObject*, int32_t n, const WideString&, bool&) { numbers.push_back(n); };
  bool cancel = true;
  WideString name = u"C:\\bk\\backup.kbk";
  // Worked through: -5 counts as 0, so the handler gets 1 and "backup.Z01"; cancel is reset to
  // false although true is passed.
  zip.DoRequestBlankVolume(-5, name, cancel);
  // The name is refreshed because the dispatcher rewrites it in place.
  name = u"C:\\bk\\backup.kbk";
  zip.DoRequestBlankVolume(2, name, cancel);
  name = u"C:\\bk\\backup.kbk";
  zip.DoRequestMiddleVolume(0, name, cancel);
  // DiskFull shifts only the number: 3 reaches the handler as 4.
  zip.DoDiskFull(3, name, cancel);
  EXPECT_EQ(numbers, std::vector<int32_t>({1, 3, 1, 4}));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], u"C:\\bk\\backup.Z01");
  EXPECT_EQ(names[1], u"C:\\bk\\backup.Z03");
  EXPECT_EQ(names[2], u"C:\\bk\\backup.Z01");
}

// In splitting mode without handlers, volume requests look for the file and cancel when it is
// missing, with no dialog; middle volume 1 is looked for as backup.Z02.
TEST(Dispatchers, VolumeRequestsOutsideSpanningCancelOnMissingFiles) {
  Interaction ui;
  TZipEngine zip(nullptr);
  zip.SetSpanningMode(smSplitting);
  bool cancel = false;
  WideString name = u"C:\\nowhere\\backup.kbk";
  zip.DoRequestLastVolume(name, cancel);
  EXPECT_TRUE(cancel);
  name = u"C:\\nowhere\\backup.kbk";
  zip.DoRequestMiddleVolume(1, name, cancel);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(name, u"C:\\nowhere\\backup.Z02");
  name = u"C:\\nowhere\\backup.kbk";
  zip.DoRequestFirstVolume(name, cancel);
  EXPECT_TRUE(cancel);
  // In create mode a missing first volume does not cancel.
  zip.OpenMode = kOpenModeCreate; // a missing first volume is expected while creating
  name = u"C:\\nowhere\\backup.kbk";
  zip.DoRequestFirstVolume(name, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(ui.History().empty());
}

// --- Default dialogs --------------------------------------------------------------------------

TEST(DefaultDialogs, ProcessFailure) {
  // With native 33 the dialog offers Abort, Retry and Ignore and appends the string-table suffix;
  // with 61 it offers Abort and Ignore and shows the text as given. Cancel for 33 and Retry for 61
  // both map to fxaAbort.
  struct Case {
    int32_t native;
    int answer;
    TZEAction want;
  } cases[] = {{33, mrRetry, fxaRetry}, {33, mrIgnore, fxaIgnore}, {33, mrAbort, fxaAbort},
               {33, mrCancel, fxaAbort}, {61, mrIgnore, fxaIgnore}, {61, mrAbort, fxaAbort},
               {61, mrRetry, fxaAbort}};
  for (const auto& c : cases) {
    // A new Interaction per case, so History holds only this case's dialog.
    Interaction ui;
    ui.PushResult(c.answer);
    TZipEngine zip(nullptr);
    TZEAction action = fxaRetry;
    // The text is the same for both codes; only the native error decides the dialog's buttons and
    // suffix.
    zip.DoProcessFileFailure(u"f", poAdd, c.native, 12, "Cannot open file \"f\" - Native error: 00033", action);
    EXPECT_EQ(action, c.want) << c.native << " answered " << c.answer;
    auto shown = ui.History();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, Interaction::Kind::MessageDlg);
    EXPECT_EQ(shown[0].type, mtConfirmation);
    if (c.native == 61) {
      EXPECT_EQ(shown[0].text, "Cannot open file \"f\" - Native error: 00033");
      EXPECT_EQ(shown[0].buttons, Buttons(mbAbort, mbIgnore));
    } else {
      EXPECT_EQ(shown[0].text,
                "Cannot open file \"f\" - Native error: 00033. File processing error, possibly disk is full");
      EXPECT_EQ(shown[0].buttons, Buttons(mbAbort, mbRetry, mbIgnore));
    }
  }
}

// Yes and No answer only this file; the ToAll answers also set OverwriteMode to omAlways or
// omNever, and Cancel declines without changing the mode.
TEST(DefaultDialogs, Overwrite) {
  struct Case {
    int answer;
    bool wantConfirm;
    TZEOverwriteMode wantMode;
  } cases[] = {{mrYes, true, omPrompt}, {mrNo, false, omPrompt}, {mrNoToAll, false, omNever},
               {mrYesToAll, true, omAlways}, {mrCancel, false, omPrompt}};
  for (const auto& c : cases) {
    Interaction ui;
    ui.PushResult(c.answer);
    TZipEngine zip(nullptr);
    zip.Options().OverwriteMode = omPrompt;
    WideString dest = u"C:\\out\\a.txt";
    // confirm starts opposite to the expected value, so each case proves the dialog wrote it.
    bool confirm = !c.wantConfirm;
    zip.DoConfirmOverwrite(u"a.txt", dest, confirm);
    EXPECT_EQ(confirm, c.wantConfirm) << c.answer;
    EXPECT_EQ(zip.Options().OverwriteMode, c.wantMode) << c.answer;
    auto shown = ui.History();
    ASSERT_EQ(shown.size(), 1u);
    // The destination path fills the first placeholder and the archived name fills the second.
    EXPECT_EQ(shown[0].text, "Overwrite file \"C:\\out\\a.txt\" with \"a.txt\"");
    EXPECT_EQ(shown[0].buttons, Buttons(mbYes, mbNo, mbNoToAll, mbYesToAll));
  }
}

TEST(DefaultDialogs, PasswordBox) {
  {
    // A confirmed input query replaces the password and clears skip; its caption and prompt come
    // from the string table.
    Interaction ui;
    ui.PushText("secret");
    TZipEngine zip(nullptr);
    AnsiString password = "old";
    bool skip = true;
    zip.DoPassword(u"enc.bin", password, skip);
    EXPECT_EQ(password, "secret");
    EXPECT_FALSE(skip);
    auto shown = ui.History();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, Interaction::Kind::InputQuery);
    EXPECT_EQ(shown[0].caption, "Password for \"enc.bin\"");
    EXPECT_EQ(shown[0].text, "Enter password: ");
  }
  {
    Interaction ui;
    // A cancelled query keeps the old password and sets skip, whatever text was typed.
    ui.PushText("ignored", false);
    TZipEngine zip(nullptr);
    AnsiString password = "old";
    bool skip = false;
    zip.DoPassword(u"enc.bin", password, skip);
    EXPECT_EQ(password, "old");
    EXPECT_TRUE(skip);
  }
}

// In smSpanning mode each disk request shows an OK/Cancel dialog; blank volume 1 and middle volume
// 2 appear to the user as disks #2 and #3.
TEST(DefaultDialogs, DiskQuestionsInSpanningMode) {
  struct Case {
    const char* what;
    int answer;
    bool wantCancel;
  } cases[] = {{"OK", mrOk, false}, {"Cancel", mrCancel, true}};
  for (const auto& c : cases) {
    Interaction ui;
    // One scripted answer for each of the three requests that follow.
    for (int i = 0; i < 3; ++i) ui.PushResult(c.answer);
    TZipEngine zip(nullptr);
    zip.SetSpanningMode(smSpanning);
    bool cancel = !c.wantCancel;
    WideString name = u"A:\\backup.zip";
    zip.DoRequestBlankVolume(1, name, cancel);
    EXPECT_EQ(cancel, c.wantCancel) << c.what;
    name = u"A:\\backup.zip";
    zip.DoRequestMiddleVolume(2, name, cancel);
    EXPECT_EQ(cancel, c.wantCancel) << c.what;
    name = u"A:\\backup.zip";
    zip.DoRequestFirstVolume(name, cancel);
    EXPECT_EQ(cancel, c.wantCancel) << c.what;
    auto shown = ui.History();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Please insert a blank disk #2");
    EXPECT_EQ(shown[1].text, "Please insert disk #3");
    EXPECT_EQ(shown[2].text, "Please insert the first disk");
    for (const auto& s : shown) EXPECT_EQ(s.buttons, Buttons(mbOK, mbCancel));
  }
}

TEST(DefaultDialogs, LastDiskAsksUntilTheFileIsThereOrCancelled) {
  // The last-disk request loops: after each OK it checks the file again and, while it is still
  // missing, asks with the not-found text, stopping only when the file is found or the user
  // cancels.
  Interaction ui;
  ui.PushResult(mrOk);     // "insert the last disk"
  ui.PushResult(mrOk);     // file still missing: asked again
  ui.PushResult(mrCancel); // gives up
  TZipEngine zip(nullptr);
  zip.SetSpanningMode(smSpanning);
  bool cancel = false;
  // The file is still missing after each OK, so all three scripted answers are used.
  WideString name = u"C:\\no\\last.zip";
  zip.DoRequestLastVolume(name, cancel);
  EXPECT_TRUE(cancel);
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Please insert the last disk");
  EXPECT_EQ(shown[1].text,
            "File 'C:\\no\\last.zip' not found on inserted disk. Please insert last disk with required file");
}

TEST(DefaultDialogs, DiskFullInSpanningModeNamesBothSizes) {
  // Only the start of the message is compared, because the available amount is not set by the
  // test.
  Interaction ui;
  ui.PushResult(mrCancel);
  TZipEngine zip(nullptr);
  zip.SetSpanningMode(smSpanning);
  // With vs1_44MB, the required free space in the message is 1457664 bytes.
  zip.SpanningOptions().VolumeSize = vs1_44MB;
  bool cancel = false;
  zip.DoDiskFull(0, u"C:\\x.zip", cancel);
  EXPECT_TRUE(cancel);
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.rfind("Disk is full. Required free space: 1457664 bytes, but available only: ", 0), 0u)
      << shown[0].text;
}

} // namespace
