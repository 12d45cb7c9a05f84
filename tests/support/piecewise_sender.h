#pragma once

// Sends bytes through a socket from a thread of its own, cut into pieces of
// the given sizes (repeated to the end), so that a reader meets the ways a
// stream can arrive: all at once, one byte at a time, messages split or run
// together. A reader that gives up and closes ends the sending quietly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"

class PiecewiseSender {
 public:
  // The socket and bytes must outlive the sender.
  PiecewiseSender(kov::platform::Socket& socket, const std::vector<uint8_t>& bytes,
                  std::vector<size_t> pieces)
      : thread_([&socket, &bytes, pieces = std::move(pieces)] {
          try {
            size_t at = 0;
            for (size_t i = 0; at < bytes.size(); ++i) {
              const size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
              socket.SendAll(bytes.data() + at, n, 5000);
              at += n;
            }
          } catch (const kov::platform::ESocketError&) {
            // The reader's failure is the one to report.
          }
        }) {}
  ~PiecewiseSender() { Join(); }
  PiecewiseSender(const PiecewiseSender&) = delete;
  PiecewiseSender& operator=(const PiecewiseSender&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};
