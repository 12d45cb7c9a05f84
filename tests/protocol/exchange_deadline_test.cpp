#include "protocol/exchange_deadline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "protocol/command_stream.h"

namespace exchange_deadline_test {

using kov::platform::Socket;
using kov::protocol::BoundedExchangeWait;
using kov::protocol::TCommandStream;
using kov::protocol::TExchangeDeadlineScope;
using namespace std::chrono_literals;

// A message of 100 bytes whose sender waits `delay` before sending it,
// read by the calling thread with a socket time-out of 10 s; the reader
// keeps its end, the sender's thread its own.
class LateMessage {
 public:
  explicit LateMessage(std::chrono::milliseconds delay) {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    reader_ = Socket(fds[0]);
    writer_ = Socket(fds[1]);
    sender_ = std::thread([this, delay] {
      TCommandStream out(64);
      const std::vector<uint8_t> body(100, 7);
      out.Write(body.data(), 100);
      std::this_thread::sleep_for(delay);
      writer_.SendAll(out.Message(), out.MessageSize(), 10000);
    });
  }
  ~LateMessage() { sender_.join(); }

  // Reads the message; raises the socket's time-out when it did not come.
  void Read() {
    TCommandStream in(64);
    in.SetSocketTimeout(10000);
    in.ReadFromSocket(reader_);
  }

 private:
  Socket reader_, writer_;
  std::thread sender_;
};

// Within a scope a read waits only until its deadline; once the scope has
// ended, whether normally or by an exception, the thread's reads wait their
// own time-out again, so a long exchange after the bounded step is never cut.
TEST(ExchangeDeadline, BoundsTheReadsOfItsThreadOnlyWhileItIsOpen) {
  {
    LateMessage late(1500ms);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(
        {
          const TExchangeDeadlineScope scope(300ms);
          late.Read();
        },
        kov::platform::ESocketTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1200ms);
  }
  // The scope above ended by the time-out's exception.
  EXPECT_EQ(BoundedExchangeWait(3600000), 3600000);
  EXPECT_EQ(BoundedExchangeWait(-1), -1);
  LateMessage late(800ms);
  EXPECT_NO_THROW(late.Read());
}

// Scopes nest with the earlier deadline holding, and a scope bounds only
// the thread that opened it.
TEST(ExchangeDeadline, NestedScopesKeepTheEarlierDeadlineAndOtherThreadsAreFree) {
  const TExchangeDeadlineScope outer(2s);
  {
    const TExchangeDeadlineScope inner(1h);
    EXPECT_LE(BoundedExchangeWait(-1), 2000);
    EXPECT_LE(BoundedExchangeWait(3600000), 2000);
  }
  {
    const TExchangeDeadlineScope inner(100ms);
    EXPECT_LE(BoundedExchangeWait(3600000), 100);
  }
  EXPECT_GT(BoundedExchangeWait(3600000), 100);
  int32_t elsewhere = 0;
  std::thread([&] { elsewhere = BoundedExchangeWait(3600000); }).join();
  EXPECT_EQ(elsewhere, 3600000);
}

}  // namespace exchange_deadline_test
