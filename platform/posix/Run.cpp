// Program starts of the stand-in: recorded with their current folder, and run on the host
// when a test asks for it; system() is recorded and answers the exit code a test set.
#include "platform/Run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/posix/Machine.h"

extern char** environ;

namespace platform {

using namespace posix;

namespace {

// Empty when the current folder cannot be read or does not fit the buffer.
std::string CurrentFolder() {
  char buffer[MAX_PATH * 2];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Looks at the text after the last dot, in any case; for example "RUN.CMD" counts as a batch file.
bool IsBatch(const std::string& program) {
  std::size_t dot = program.find_last_of('.');
  if (dot == std::string::npos)
    return false;
  std::string ext = program.substr(dot);
  for (char& c : ext)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bat" || ext == ".cmd";
}

std::intptr_t RunOnHost(int mode, const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder) {
  // A name with a folder separator or drive colon is mapped to a host path and run as given; a
  // bare name is searched on PATH by posix_spawnp.
  bool hasFolder = program.find_first_of("\\/:") != std::string::npos;
  std::string host = hasFolder ? sim::HostPath(program) : program;
  // Batch files never run on the host, and a program with no host mapping fails with -1 before any
  // spawn.
  if (host.empty() || IsBatch(program))
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string hostFolder = sim::HostPath(folder);
  // The child starts in the host form of the recorded folder; an empty mapping leaves it in this
  // process's folder.
  if (!hostFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, hostFolder.c_str());
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = hasFolder ? posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawnp(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  // P_NOWAIT returns the host pid at once; otherwise the wait is retried when a signal interrupts
  // it, and the result is the exit code, or -1 when the child did not exit normally.
  if (mode == P_NOWAIT)
    return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The argument list ends at the first null pointer, and a null arg0 means no arguments at all.
// Every start is recorded, with the folder current at the call, whether or not it then runs on the
// host.
std::intptr_t spawnlp(int mode, const char* program, const char* arg0, ...) {
  if (!program)
    return -1;
  sim::Start start;
  start.program = program;
  start.mode = mode;
  start.currentFolder = CurrentFolder();
  if (arg0) {
    start.args.push_back(arg0);
    va_list list;
    va_start(list, arg0);
    while (const char* arg = va_arg(list, const char*))
      start.args.push_back(arg);
    va_end(list);
  }
  bool onHost = false;
  {
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    m.starts.push_back(start);
    onHost = m.runOnHost;
  }
  if (onHost)
    return RunOnHost(mode, start.program, start.args, start.currentFolder);
  // A recorded start: a process handle for no-wait, exit code 0 for a wait.
  return mode == P_NOWAIT ? std::intptr_t(0x7000) : 0;
}

// Never runs the command: it records it with the current folder and returns the exit code the test
// set.
int system(const char* command) {
  if (!command)
    return 1; // a command interpreter is available
  Machine& m = TheMachine();
  std::string folder = CurrentFolder();
  std::lock_guard lock(m.mutex);
  m.systemCalls.push_back(sim::SystemCall{command, folder});
  return m.systemExitCode;
}

} // namespace platform
