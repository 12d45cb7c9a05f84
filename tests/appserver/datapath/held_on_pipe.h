#pragma once

// A step that may wait on a pipe put where a cache file belongs: the pipe
// is opened for writing once the step has run three seconds, so that a
// step stuck on it ends and the test reports the wait instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kov::appserver::datapath_test {

// Runs the step; once it has run three seconds, a helper opens the pipe for
// writing (again and again) until it ends. Answers whether the helper found
// a reader waiting.
inline bool HeldOnPipe(const std::string& pipe, const std::function<void()>& step) {
  std::atomic<bool> done{false};
  std::atomic<bool> held{false};
  std::thread unblock([&] {
    for (int i = 0; i < 30 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (!done) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        held = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  step();
  done = true;
  unblock.join();
  return held;
}

}  // namespace kov::appserver::datapath_test
