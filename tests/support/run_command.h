#pragma once

// Runs a shell command and answers what it printed, for tests that ask an
// independent program (Python's zlib, struct, datetime) to check bytes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kov::test_support {

// The text as one shell word: inside single quotes, where only a single
// quote itself needs care, so SQL or data with quotes, brackets or $ reaches
// the program unchanged.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

// Runs the program (found on PATH) with the arguments as they are, no shell
// between, and answers what it printed on its standard output and error
// together, through one pipe as a shell's `2>&1` joins them. A test that asks a program thousands of
// times pays one process start a call instead of a shell's and the
// program's. Raises when the program cannot be started. With exitStatus,
// the program's exit status goes there (128 + the signal's number when a
// signal ended it, -1 when it could not be waited for), so that a caller
// can tell a failure that printed nothing from a success.
inline std::string RunProgram(const std::vector<std::string>& arguments,
                              int* exitStatus = nullptr) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (started != 0) {
    ::close(out[0]);
    throw std::runtime_error("Cannot start " + arguments.front());
  }
  std::string printed;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      printed.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (exitStatus != nullptr) {
    if (waited < 0)
      *exitStatus = -1;  // the program's end could not be learnt
    else
      *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return printed;
}

}  // namespace kov::test_support
