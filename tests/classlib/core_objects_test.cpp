// Components and persistence, threads, the critical section and profile files.
#include "core_fixture.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "classlib/SyncObjs.h"
#include "classlib/Thread.h"

namespace {

// Writes its name into the shared log when destroyed, so a test can read the order in which
// components were freed.
class TTracked : public TComponent {
public:
  TTracked(TComponent* owner, std::vector<AnsiString>* log, AnsiString name) : TComponent(owner), log_(log) { SetName(name); }
  ~TTracked() override { log_->push_back(Name()); }

private:
  std::vector<AnsiString>* log_;
};

// The expected log runs "c", "owner", "b", "a", "a.child". c is deleted by hand first. The owner
// logs its own name, then its base frees b before a, last owned first. a logs before freeing
// a.child.
TEST(CoreComponent, OwnerFreesOwnedLastFirst) {
  std::vector<AnsiString> log;
  {
    TTracked owner(nullptr, &log, "owner");
    auto* a = new TTracked(&owner, &log, "a");
    new TTracked(a, &log, "a.child");
    new TTracked(&owner, &log, "b");
    auto* c = new TTracked(&owner, &log, "c");
    EXPECT_EQ(owner.ComponentCount(), 3);
    // Names match regardless of case, so "B" finds "b"; a name nobody has gives nullptr.
    EXPECT_EQ(owner.FindComponent("B")->Name(), "b");
    EXPECT_EQ(owner.FindComponent("none"), nullptr);
    delete c; // leaves its owner's list
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(a->Owner(), &owner);
  }
  // Each destructor logs before its base frees what the component owns.
  EXPECT_EQ(log, (std::vector<AnsiString>{"c", "owner", "b", "a", "a.child"}));
}

// The message names the source class first and the destination class second.
TEST(CorePersistent, AssignWithoutSupportNamesBothClasses) {
  TComponent a(nullptr), b(nullptr);
  try {
    a.Assign(b);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TComponent to a TComponent");
  }
  TStringList list;
  try {
    list.Assign(a);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TComponent to a TStringList");
  }
}

// Created suspended. Execute polls until it is terminated or state is nonzero, then adds 1 and
// sets ReturnValue to 7. The destructor adds 100, so state shows both that it ran and that it was
// destroyed.
class TWorker : public TThread {
public:
  TWorker(std::atomic<int>* state) : TThread(true), state_(state) {}
  ~TWorker() override { *state_ += 100; }

protected:
  void Execute() override {
    while (!Terminated() && *state_ == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *state_ += 1;
    ReturnValue = 7;
  }

private:
  std::atomic<int>* state_;
};

// state stays 0 here, so Execute keeps polling until Terminate. It ends at 1 because the worker is
// still alive at the check.
TEST(CoreThread, SuspendedResumeTerminateWaitFor) {
  std::atomic<int> state{0};
  TWorker worker(&state);
  EXPECT_TRUE(worker.Suspended());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(state, 0); // created suspended: nothing ran
  worker.Resume();
  EXPECT_FALSE(worker.Suspended());
  worker.Terminate();
  EXPECT_EQ(worker.WaitFor(), 7);
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(state, 1);
}

// state starts at 1, so Execute does not wait. The thread then deletes itself, giving 1 + 1 + 100
// = 102.
TEST(CoreThread, FreeOnTerminateDeletesItselfAfterOnTerminate) {
  std::atomic<int> state{1};
  std::atomic<bool> notified{false};
  auto* worker = new TWorker(&state);
  worker->FreeOnTerminate = true;
  worker->OnTerminate = [&](TObject*) { notified = true; };
  worker->Resume();
  // Up to a minute: on a loaded machine the thread may start late.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Reaching 100 means the destructor ran. If the deadline passes first, the expectations below
  // fail instead of the test hanging.
  while (state < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(state, 102); // ran once, then its destructor
  EXPECT_TRUE(notified);
}

class TFailingWorker : public TThread {
public:
  TFailingWorker() : TThread(true) {}

protected:
  void Execute() override { throw std::bad_alloc(); }
};

// The bad_alloc thrown by Execute is kept in FatalException. The thread still finishes and
// OnTerminate still runs.
TEST(CoreThread, ExceptionOfExecuteEndsTheThreadAndIsKept) {
  TFailingWorker worker;
  std::atomic<bool> notified{false};
  worker.OnTerminate = [&](TObject*) { notified = true; };
  worker.Resume();
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_TRUE(notified);
  ASSERT_TRUE(worker.FatalException);
  EXPECT_THROW(std::rethrow_exception(worker.FatalException), std::bad_alloc);
}

TEST(CoreCriticalSection, ExcludesOtherThreadsAndReenters) {
  TCriticalSection lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads at 20000 rounds each give 80000 only if no increment is lost. Each round
      // enters twice, checking that the owning thread can re-enter.
      for (int i = 0; i < 20000; ++i) {
        lock.Enter();
        lock.Acquire(); // the owner may enter again
        ++counter;
        lock.Release();
        lock.Leave();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 80000);
}

class CoreIniFile : public CoreTest {};

TEST_F(CoreIniFile, ReadWriteCaseInsensitiveAndKeepsOtherLines) {
  {
    TStringList lines;
    lines.SetText("; a comment\r\n[CA]\r\nFile.bin = \"A note\" \r\nCount=12\r\n\r\n[Other]\r\nx=1\r\n");
    lines.SaveToFile(Path("s.ini"));
  }
  TIniFile ini(Path("s.ini"));
  // Section and key names ignore case. The blanks around the value and its quotes are stripped,
  // leaving "A note".
  EXPECT_EQ(ini.ReadString("ca", "FILE.BIN", "-"), "A note");
  EXPECT_EQ(ini.ReadString("CA", "missing", "-"), "-");
  EXPECT_EQ(ini.ReadString("nosection", "x", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("CA", "count", 0), 12);
  // A value that is not a number gives the default, 5.
  EXPECT_EQ(ini.ReadInteger("CA", "File.bin", 5), 5);
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_TRUE(ini.ValueExists("Other", "X"));
  ini.WriteString("ca", "count", "13");
  ini.WriteString("CA", "New", "v");
  ini.WriteBool("Fresh", "On", true);
  // A second object reads the changes, so each write reaches the file at once.
  TIniFile again(Path("s.ini"));
  EXPECT_EQ(again.ReadInteger("CA", "Count", 0), 13);
  EXPECT_EQ(again.ReadString("CA", "new", ""), "v");
  EXPECT_TRUE(again.ReadBool("fresh", "on", false));
  TStringList lines;
  lines.LoadFromFile(Path("s.ini"));
  EXPECT_EQ(lines[0], "; a comment");
  // The file now reads comment, [CA], File.bin, Count=13 in its old place, then New=v at index 4.
  EXPECT_EQ(lines.IndexOf("New=v"), 4); // after the section's last key, before its blank line
  again.DeleteKey("CA", "new");
  again.EraseSection("other");
  TIniFile third(Path("s.ini"));
  EXPECT_FALSE(third.ValueExists("CA", "New"));
  EXPECT_FALSE(third.SectionExists("Other"));
  TStringList sections;
  third.ReadSections(&sections);
  // Other is erased and Fresh was added at the end, so the file order is CA, Fresh.
  EXPECT_EQ(sections.CommaText(), "CA,Fresh");
  TIniFile missing(Path("none.ini"));
  EXPECT_EQ(missing.ReadString("a", "b", "c"), "c");
  TIniFile unwritable(Path("no\\folder\\x.ini"));
  // A missing file reads as defaults, but writing into a folder that does not exist throws.
  EXPECT_THROW(unwritable.WriteString("a", "b", "c"), EIniFileException);
}

} // namespace
