#include "protocol/command_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/value_encoding.h"
#include "platform/socket.h"
#include "protocol/batch_members.h"
#include "protocol/protocol_errors.h"
#include "support/piecewise_sender.h"

using namespace kov::protocol;
using kov::platform::Socket;

namespace {

std::vector<uint8_t> StreamBytes(const TCommandStream& s) {
  return std::vector<uint8_t>(s.Message(), s.Message() + s.MessageSize());
}

// A connected pair of sockets in this process.
std::pair<Socket, Socket> SocketPair() {
  int fds[2];
  EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  return {Socket(fds[0]), Socket(fds[1])};
}

}  // namespace

TEST(CommandStream, CallMessageMatchesTheHandWrittenBytes) {
  TCommandStream s(64);
  s.SetCommandType(ctObjectCommand);
  s.SetObjectAddress(3);
  s.SetCommandID(7);
  kov::core::writeIntToStream(-2, s);
  s.WriteString("Ab");  // Unicode mode: count of UTF-16 units, then the units
  const std::vector<uint8_t> expected = {0x24, 0,    0,    0,    1, 0, 0, 0, 3,   0, 0,   0,
                                         7,    0,    0,    0,    0, 0, 0, 0, 0,   0, 0,   0,
                                         0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'A', 0, 'b', 0};
  EXPECT_EQ(StreamBytes(s), expected);
}

TEST(CommandStream, CodePageModeAndClassNamesWriteBytes) {
  TCommandStream s(64);
  s.SetUnicode(false);
  s.SetCodePage(1252);
  s.WriteString("\xC3\xA9");  // é is one byte in Windows-1252
  s.WriteOCString("TKeepAlive");
  const std::vector<uint8_t> body(s.Body(), s.Body() + s.Size());
  std::vector<uint8_t> expected = {1, 0, 0, 0, 0xE9, 10, 0, 0, 0};
  for (char c : std::string("TKeepAlive")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(body, expected);
  s.MoveToParameterStreamStart();
  EXPECT_EQ(s.ReadString(), "\xC3\xA9");
  EXPECT_EQ(s.REadOCString(), "TKeepAlive");
}

// The shared string encoders use the command stream's own string form in
// either mode, and a string cut short fails as the stream's own reader does.
TEST(CommandStream, StringEncodersUseTheStreamsMode) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "Unicode" : "code page");
    TCommandStream viaEncoder(64), direct(64);
    for (TCommandStream* s : {&viaEncoder, &direct}) {
      s->SetUnicode(unicode);
      s->SetCodePage(1252);
    }
    const std::string text = unicode ? "\xC3\xA9\xF0\x9F\x98\x80" : "\xC3\xA9";
    kov::core::writeStringToStream(text, viaEncoder);
    direct.WriteString(text);
    EXPECT_EQ(StreamBytes(viaEncoder), StreamBytes(direct));
    viaEncoder.MoveToParameterStreamStart();
    EXPECT_EQ(kov::core::ReadStringFromStream(viaEncoder), text);
    // Cut the last byte off: both readers refuse it alike.
    viaEncoder.SetSize(viaEncoder.Size() - 1);
    direct.SetSize(direct.Size() - 1);
    viaEncoder.MoveToParameterStreamStart();
    direct.MoveToParameterStreamStart();
    std::string viaError, directError;
    try {
      kov::core::ReadStringFromStream(viaEncoder);
    } catch (const kov::core::EReadError& e) {
      viaError = e.what();
    }
    try {
      direct.ReadString();
    } catch (const kov::core::EReadError& e) {
      directError = e.what();
    }
    EXPECT_FALSE(viaError.empty());
    EXPECT_EQ(viaError, directError);
  }
}

TEST(CommandStream, ClearReturnsToTheStartSizeWithAZeroHeader) {
  TCommandStream s(32);
  EXPECT_EQ(s.Length(), 24);
  std::vector<uint8_t> big(1000, 7);
  s.SetCommandType(ctBatch);
  s.Write(big.data(), 1000);
  EXPECT_GE(s.AllocatedSize(), 1024);
  EXPECT_EQ(s.Length(), 1024);
  s.Clear();
  EXPECT_EQ(s.AllocatedSize(), 32);
  EXPECT_EQ(StreamBytes(s), std::vector<uint8_t>({24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CommandStream, WriteInTheMiddleDropsWhatFollowedAndShortReadsReadNothing) {
  TCommandStream s(32);
  std::vector<uint8_t> body(100, 1);
  s.Write(body.data(), 100);
  s.MoveToParameterStreamStart();
  kov::core::writeIntToStream(5, s);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Length(), 28);
  s.MoveToParameterStreamStart();
  uint8_t buffer[8];
  EXPECT_EQ(s.Read(buffer, 8), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(CommandStream, HeaderInThreePiecesStillGivesOneMessage) {
  TCommandStream source(64);
  source.SetCommandType(ctReturnedResult);
  kov::core::writeIntToStream(42, source);
  const std::vector<uint8_t> wire = StreamBytes(source);
  const std::vector<size_t> pieces = {5, 0, 11, 0, 8, 4};  // 0: nothing available now
  size_t at = 0, piece = 0;
  int waits = 0;
  TCommandStream target(64);
  target.ReadWithReadfn(
      [&](void* buffer, int64_t count) -> int64_t {
        const size_t n =
            std::min<size_t>(pieces[piece++ % pieces.size()], static_cast<size_t>(count));
        std::memcpy(buffer, wire.data() + at, n);
        at += n;
        return static_cast<int64_t>(n);
      },
      [&] { ++waits; });
  EXPECT_EQ(StreamBytes(target), wire);
  EXPECT_EQ(waits, 2);
}

TEST(CommandStream, KindFourRaisesExceptAnAuthenticationRequest) {
  // The server's error replaces a reply it had begun.
  auto make = [](const std::string& className) {
    auto s = std::make_unique<TCommandStream>(64);
    s->WriteString("a reply begun before the error");
    s->WriteServerException(className, "no access", "extra");
    EXPECT_EQ(s->CommandType(), ctException);
    const int64_t at = s->Position();
    EXPECT_EQ(s->ServerExceptionClass(), className);
    EXPECT_EQ(s->Position(), at);
    return s;
  };
  {
    auto [a, b] = SocketPair();
    make("eauthenticationneededexception")->WriteToSocket(a, false);
    TCommandStream in(64);
    EXPECT_TRUE(in.ReadFromSocket(b));
    EXPECT_EQ(in.CommandType(), ctNeedAuthenicationException);
  }
  {
    auto [a, b] = SocketPair();
    make("EDatabaseError")->WriteToSocket(a, false);
    TCommandStream in(64);
    try {
      in.ReadFromSocket(b);
      FAIL() << "no exception";
    } catch (const EServerException& e) {
      EXPECT_STREQ(e.what(), "SERVER EXCEPTION: EDatabaseError: no access");
      EXPECT_EQ(e.ExceptionClassName(), "EDatabaseError");
      EXPECT_EQ(e.ExceptionAdditional(), "extra");
    }
  }
  // Through a read function (the in-process transport) the same.
  const auto readThrough = [](TCommandStream& in, const std::vector<uint8_t>& wire) {
    size_t at = 0;
    return in.ReadWithReadfn([&](void* p, int64_t n) -> int64_t {
      std::memcpy(p, wire.data() + at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
      return n;
    });
  };
  {
    TCommandStream in(64);
    EXPECT_TRUE(readThrough(in, StreamBytes(*make("EAuthenticationNeededException"))));
    EXPECT_EQ(in.CommandType(), ctNeedAuthenicationException);
  }
  TCommandStream in(64);
  EXPECT_THROW(readThrough(in, StreamBytes(*make("EDatabaseError"))), EServerException);
}

TEST(CommandStream, LengthsOutsideTheLimitsAreRefused) {
  WireSettings settings;
  settings.maxMessageSize = 1000;
  struct Case {
    int32_t length;
    bool accepted;
  };
  for (const Case c :
       {Case{24, true}, Case{-24, true}, Case{1000, true}, Case{23, false}, Case{0, false},
        Case{-23, false}, Case{1001, false}, Case{INT32_MIN, false}, Case{INT32_MAX, false}}) {
    std::vector<uint8_t> wire(24, 0);
    std::memcpy(wire.data(), &c.length, 4);
    const int64_t abs = c.length < 0 ? -static_cast<int64_t>(c.length) : c.length;
    if (c.accepted) wire.resize(static_cast<size_t>(abs), 0);
    TCommandStream in(64, settings);
    if (c.accepted) {
      EXPECT_NO_THROW(in.ReadFromBuffer(wire.data(), wire.size())) << c.length;
      EXPECT_EQ(in.Length(), abs);
    } else {
      EXPECT_THROW(in.ReadFromBuffer(wire.data(), wire.size()), EMessageFormatError) << c.length;
    }
  }
}

TEST(CommandStream, APeerThatClosesMidMessageFailsTheRead) {
  auto [a, b] = SocketPair();
  TCommandStream out(64);
  std::vector<uint8_t> body(100, 3);
  out.Write(body.data(), 100);
  a.SendAll(out.Message(), 60, 1000);  // header and part of the body
  a.Close();
  TCommandStream in(64);
  EXPECT_THROW(in.ReadFromSocket(b), kov::platform::ESocketClosed);
}

TEST(CommandStream, BatchMembersMustFitTheBatch) {
  TCommandStream batch(64), member(64);
  member.SetCommandType(ctDestructor);
  member.SetObjectAddress(9);
  batch.AddSubCommandStream(member);
  batch.AddSubCommandStream(member);
  batch.MoveToParameterStreamStart();
  TCommandStream sub(64);
  int count = 0;
  while (batch.GetSubCommandStream(sub)) {
    EXPECT_EQ(sub.ObjectAddress(), 9);
    ++count;
  }
  EXPECT_EQ(count, 2);
  // Stepping over the members checks them alike and ends where the reads end.
  batch.MoveToParameterStreamStart();
  count = 0;
  while (SkipBatchMember(batch)) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(batch.Position(), batch.Size());
  // A member claiming more bytes than are left, and a tail shorter than a header.
  for (int32_t bad : {49, 23}) {
    TCommandStream broken(64);
    broken.AddSubCommandStream(member);
    broken.MoveToParameterStreamStart();
    kov::core::writeIntToStream(bad, broken);
    broken.SetSize(24);
    broken.MoveToParameterStreamStart();
    EXPECT_THROW(broken.GetSubCommandStream(sub), EMessageFormatError) << bad;
    broken.MoveToParameterStreamStart();
    EXPECT_THROW(SkipBatchMember(broken), EMessageFormatError) << bad;
  }
  TCommandStream tail(64);
  tail.AddSubCommandStream(member);
  tail.SetSize(30);
  tail.SetPosition(24);
  EXPECT_THROW(tail.GetSubCommandStream(sub), EMessageFormatError);
  tail.SetPosition(24);
  EXPECT_THROW(SkipBatchMember(tail), EMessageFormatError);
}

// Messages read from a socket come out whole and in order however their
// bytes were cut on the way: header and body together, one byte at a time,
// or several messages in one piece (the rest of which waits for the next
// read). The oracle is the sender's own bytes.
TEST(CommandStream, MessagesFromASocketSurviveAnyCutOfTheirBytes) {
  // A header-only reply, a small call (sent with a negated length, as the
  // recoverable framing does), and a body larger than one receive.
  std::vector<std::vector<uint8_t>> messages;
  std::vector<bool> negated = {false, true, false};
  for (const int32_t bodySize : {0, 269, 40000}) {
    TCommandStream m(64);
    m.SetCommandType(ctReturnedResult);
    m.SetCommandID(bodySize);
    for (int32_t i = 0; i < bodySize; ++i) {
      const uint8_t b = static_cast<uint8_t>(i * 7 + bodySize);
      m.Write(&b, 1);
    }
    messages.push_back(StreamBytes(m));
  }
  std::vector<uint8_t> wire;
  for (size_t i = 0; i < messages.size(); ++i) {
    std::vector<uint8_t> bytes = messages[i];
    if (negated[i]) {
      int32_t length;
      std::memcpy(&length, bytes.data(), 4);
      length = -length;
      std::memcpy(bytes.data(), &length, 4);
    }
    wire.insert(wire.end(), bytes.begin(), bytes.end());
  }
  struct Case {
    const char* name;
    std::vector<size_t> pieces;  // repeated to the end of the bytes
  };
  for (const Case& c :
       {Case{"all messages in one piece", {wire.size()}}, Case{"one byte at a time", {1}},
        Case{"a header and a bit more", {30, 4000, 24, 5}},
        Case{"message by message", {24, 293, wire.size()}}}) {
    SCOPED_TRACE(c.name);
    auto [a, b] = SocketPair();
    PiecewiseSender sender(a, wire, c.pieces);
    TCommandStream in(64);
    in.SetSocketTimeout(5000);
    for (size_t i = 0; i < messages.size(); ++i) {
      bool wasNegated = !negated[i];
      try {
        in.ReadMessageFromSocket(b, &wasNegated);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "message " << i << ": " << e.what();
        break;
      }
      EXPECT_EQ(wasNegated, negated[i]) << i;
      EXPECT_EQ(StreamBytes(in), messages[i]) << i;
      EXPECT_EQ(in.Position(), 0);
    }
    EXPECT_EQ(b.ReadAheadSize(), 0u);
    b.Close();
    sender.Join();
  }
}

// A close in the middle of a message still fails the read, also when the
// part that came was read ahead with the message before it.
TEST(CommandStream, APeerThatClosesAfterAWholeMessageAndAPartFailsTheSecondRead) {
  auto [a, b] = SocketPair();
  TCommandStream first(64), second(64);
  kov::core::writeIntToStream(1, first);
  std::vector<uint8_t> body(100, 3);
  second.Write(body.data(), 100);
  std::vector<uint8_t> wire = StreamBytes(first);
  wire.insert(wire.end(), second.Message(), second.Message() + 60);
  a.SendAll(wire.data(), wire.size(), 1000);
  a.Close();
  TCommandStream in(64);
  in.ReadMessageFromSocket(b, nullptr);
  EXPECT_EQ(StreamBytes(in), StreamBytes(first));
  EXPECT_THROW(in.ReadFromSocket(b), kov::platform::ESocketClosed);
}

// The socket's time-out still ends a message whose rest never comes.
TEST(CommandStream, AMessageWhoseRestNeverComesTimesOut) {
  auto [a, b] = SocketPair();
  TCommandStream out(64);
  std::vector<uint8_t> body(100, 3);
  out.Write(body.data(), 100);
  a.SendAll(out.Message(), 60, 1000);
  TCommandStream in(64);
  in.SetSocketTimeout(50);
  EXPECT_THROW(in.ReadFromSocket(b), kov::platform::ESocketTimeout);
}

// A read leaves the stream as Clear() followed by the growth for the message
// would: the same bytes and the same allocation, whatever the size of the
// message before. The general path (Clear, then a read from memory) is the
// oracle.
TEST(CommandStream, ReadsOfChangingSizesEndAsClearAndGrowthWould) {
  const int32_t start = 1000;
  std::vector<std::vector<uint8_t>> messages;
  for (const int32_t body : {0, 30000, 30000, 100, 976, 977, 70000, 5000, 70000, 0}) {
    TCommandStream m(64);
    m.SetCommandID(body);
    std::vector<uint8_t> bytes(static_cast<size_t>(body));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    m.Write(bytes.data(), body);
    messages.push_back(StreamBytes(m));
  }
  auto [a, b] = SocketPair();
  TCommandStream fromSocket("socket read", start), fromFunction("function read", start),
      fromReply("vouched read", start), oracle("oracle", start);
  std::vector<uint8_t> all;
  std::vector<size_t> sizes;
  for (const auto& m : messages) {
    all.insert(all.end(), m.begin(), m.end());
    sizes.push_back(m.size());
  }
  PiecewiseSender sender(a, all, sizes);
  size_t at = 0;
  for (const auto& m : messages) {
    SCOPED_TRACE(m.size());
    try {
      fromSocket.ReadMessageFromSocket(b, nullptr);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      break;
    }
    fromFunction.ReadWithReadfn([&](void* p, int64_t n) -> int64_t {
      std::memcpy(p, all.data() + at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
      return n;
    });
    // A whole message at hand, its length vouched for, as in process.
    size_t inReply = 0;
    fromReply.ReadWithReadfn(
        [&](void* p, int64_t n) -> int64_t {
          const size_t piece = std::min(static_cast<size_t>(n), m.size() - inReply);
          if (piece == 0) return -1;
          std::memcpy(p, m.data() + inReply, piece);
          inReply += piece;
          return static_cast<int64_t>(piece);
        },
        {}, true);
    oracle.Clear();
    oracle.ReadFromBuffer(m.data(), m.size());
    for (const TCommandStream* s : {&fromSocket, &fromFunction, &fromReply}) {
      EXPECT_EQ(StreamBytes(*s), m);
      EXPECT_EQ(s->AllocatedSize(), oracle.AllocatedSize());
      EXPECT_EQ(s->AllocatedSize(), std::max<int32_t>(start, static_cast<int32_t>(m.size())));
    }
  }
  b.Close();
  sender.Join();
}

// Bytes a body gains without being written (a larger size, reserved room,
// a length taken from the header) read as zero, whatever an earlier, longer
// message left in the buffer: none of it reaches the wire.
TEST(CommandStream, BytesABodyGainsUnwrittenReadAsZero) {
  struct Case {
    const char* name;
    std::function<void(TCommandStream&)> grow;  // from a 10-byte body to 40,000
  };
  const Case cases[] = {
      {"SetSize", [](TCommandStream& s) { s.SetSize(40000); }},
      {"DirectGetMem", [](TCommandStream& s) { s.DirectGetMem(40000 - 10); }},
      {"SetLengthFromPcmnd",
       [](TCommandStream& s) {
         s.SetLength(24 + 40000);
         s.SetLengthFromPcmnd();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandStream s(64);
    const std::vector<uint8_t> old(100000, 0xAB);
    s.Write(old.data(), 100000);  // an earlier, longer body
    s.Seek(0, kov::core::TSeekOrigin::soBeginning);
    const std::vector<uint8_t> head(10, 0x11);
    s.Write(head.data(), 10);  // the body is now these 10 bytes
    ASSERT_EQ(s.Size(), 10);
    c.grow(s);
    ASSERT_EQ(s.Size(), 40000);
    std::vector<uint8_t> expected(40000, 0);
    std::fill(expected.begin(), expected.begin() + 10, 0x11);
    EXPECT_EQ(std::vector<uint8_t>(s.Body(), s.Body() + s.Size()), expected);
  }
}

// A message written in many pieces up to several megabytes keeps every byte
// and its header through each growth of its buffer, and reads back whole.
TEST(CommandStream, AMessageOfMegabytesWrittenInPiecesKeepsEveryByte) {
  TCommandStream s(64);
  s.SetCommandType(ctReturnedResult);
  s.SetObjectAddress(5);
  s.SetCommandID(9);
  std::vector<uint8_t> oracle;
  std::vector<uint8_t> piece(65537);
  for (int round = 0; round < 100; ++round) {
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 31 + round);
    s.Write(piece.data(), static_cast<int64_t>(piece.size()));
    oracle.insert(oracle.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(s.Size(), static_cast<int64_t>(oracle.size()));
  EXPECT_EQ(s.Length(), static_cast<int32_t>(oracle.size()) + 24);
  EXPECT_EQ(s.CommandType(), ctReturnedResult);
  EXPECT_EQ(s.ObjectAddress(), 5);
  EXPECT_EQ(s.CommandID(), 9);
  EXPECT_EQ(std::vector<uint8_t>(s.Body(), s.Body() + s.Size()), oracle);
  TCommandStream copy(64);
  copy.ReadFromBuffer(s.Message(), static_cast<size_t>(s.MessageSize()));
  EXPECT_EQ(StreamBytes(copy), StreamBytes(s));
}

// Streams made and dropped on many threads at once are counted per
// identifier, whether the identifier was seen before or not: while they all
// live each identifier counts its own, and every count goes back to where it
// was once they are gone. Identifiers differ only in case, in bytes past the
// ASCII range or in their last byte of many.
TEST(CommandStream, LiveStreamsAreCountedPerIdentifierAcrossThreads) {
  const std::string longName(300, 'q');
  const std::vector<std::string> identifiers = {"Unknown",
                                                "",
                                                "stream-count-a",
                                                "STREAM-COUNT-A",
                                                "stream-count-\xc3\xa9",
                                                longName + "1",
                                                longName + "2"};
  std::vector<int32_t> before;
  for (const std::string& id : identifiers) before.push_back(LiveCommandStreams(id));
  constexpr int kThreads = 8;
  constexpr int kEach = 3;
  std::latch made(kThreads);
  std::latch counted(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::unique_ptr<TCommandStream>> held;
      // Churn first, so that first sightings race with each other.
      for (int round = 0; round < 200; ++round)
        for (const std::string& id : identifiers) TCommandStream(id, 32);
      for (size_t i = 0; i < identifiers.size(); ++i)
        for (int n = 0; n < kEach + static_cast<int>(i) + t % 2; ++n)
          held.push_back(std::make_unique<TCommandStream>(identifiers[i], 32));
      made.count_down();
      counted.wait();
    });
  made.wait();
  for (size_t i = 0; i < identifiers.size(); ++i) {
    SCOPED_TRACE(identifiers[i].substr(0, 20));
    // Half the threads hold one more of each.
    EXPECT_EQ(LiveCommandStreams(identifiers[i]) - before[i],
              kThreads * (kEach + static_cast<int>(i)) + kThreads / 2);
  }
  counted.count_down();
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < identifiers.size(); ++i)
    EXPECT_EQ(LiveCommandStreams(identifiers[i]), before[i]) << identifiers[i].substr(0, 20);
  EXPECT_EQ(LiveCommandStreams("stream-count-never-made"), 0);
}

namespace {

// What the copying in-process read makes of `wire`, the first `size` bytes
// of which came: the stream, or the error's text.
struct CopiedRead {
  std::vector<uint8_t> message;
  int32_t type = 0;
  std::string error;
};

CopiedRead ReadThroughCopy(const std::vector<uint8_t>& wire, size_t size) {
  TCommandStream in(64);
  size_t at = 0;
  CopiedRead outcome;
  try {
    in.ReadWithReadfn(
        [&](void* p, int64_t n) -> int64_t {
          const size_t got = std::min(static_cast<size_t>(n), size - at);
          if (got == 0) return -1;
          std::memcpy(p, wire.data() + at, got);
          at += got;
          return static_cast<int64_t>(got);
        },
        {}, true);
    outcome.message = StreamBytes(in);
    outcome.type = in.CommandType();
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace

// A message handed over in its block reads as the copying read takes the
// same bytes, or is left for that read (false) when its length is not one
// the bytes hold.
TEST(CommandStream, AMessageAdoptedInItsBlockReadsAsItsCopyWould) {
  auto message = [](int32_t type, const std::vector<std::string>& texts) {
    TCommandStream s(64);
    s.SetCommandType(type);
    for (const std::string& text : texts) s.WriteString(text);
    s.FillInLength();
    return StreamBytes(s);
  };
  const std::vector<uint8_t> reply = message(ctReturnedResult, {std::string(70000, 'r')});
  const std::vector<uint8_t> failure = message(ctException, {"EDatabaseError", "no access", "x"});
  const std::vector<uint8_t> demand = message(ctException, {"EAuthenticationNeededException"});
  auto negated = reply;
  const int32_t minus = -static_cast<int32_t>(reply.size());
  std::memcpy(negated.data(), &minus, 4);
  auto tooShort = reply;
  const int32_t twenty = 20;
  std::memcpy(tooShort.data(), &twenty, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    size_t size;  // of the bytes that came
    bool adopted;
  };
  const Case cases[] = {
      {"a reply", reply, reply.size(), true},
      {"a reply with bytes after it",
       [&] {
         auto w = reply;
         w.resize(w.size() + 9, 7);
         return w;
       }(),
       reply.size() + 9, true},
      {"a negated length", negated, negated.size(), true},
      {"a server exception", failure, failure.size(), true},
      {"a demand for authentication", demand, demand.size(), true},
      {"a length past the bytes", reply, reply.size() - 1, false},
      {"a length shorter than a header", tooShort, tooShort.size(), false},
      {"no length at all", reply, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CopiedRead copied = ReadThroughCopy(c.wire, c.size);
    TCommandStream in(64);
    auto* raw = static_cast<uint8_t*>(std::malloc(c.wire.size()));
    ASSERT_NE(raw, nullptr);
    std::memcpy(raw, c.wire.data(), c.wire.size());
    TMessageBuffer block = TMessageBuffer::Adopt(raw, c.wire.size());
    CopiedRead adopted;
    bool taken = false;
    try {
      taken = in.AdoptMessage(block, c.size);
      adopted.message = StreamBytes(in);
      adopted.type = in.CommandType();
    } catch (const std::exception& e) {
      taken = true;
      adopted.error = e.what();
    }
    EXPECT_EQ(taken, c.adopted);
    if (!taken) {
      // Nothing taken: the block is still the message's, the stream empty.
      EXPECT_EQ(block.data(), raw);
      EXPECT_EQ(in.MessageSize(), CommandHeaderSize);
      EXPECT_FALSE(copied.error.empty());
      continue;
    }
    EXPECT_NE(block.data(), raw) << "the stream's old block comes back";
    EXPECT_EQ(adopted.error, copied.error);
    EXPECT_EQ(adopted.message, copied.message);
    EXPECT_EQ(adopted.type, copied.type);
    if (adopted.error.empty()) {
      in.MoveToParameterStreamStart();
      EXPECT_EQ(in.Size() + CommandHeaderSize, in.Length());
    }
  }
}

// A message handed over leaves the stream empty as Clear() does, ready for
// the next, and the block holds the message whole.
TEST(CommandStream, AHandedOverMessageLeavesAnEmptyStreamBehind) {
  TCommandStream out(64);
  out.SetCommandType(ctReturnedResult);
  const std::string body(300000, 'b');
  out.Write(body.data(), static_cast<int64_t>(body.size()));
  out.FillInLength();
  const std::vector<uint8_t> sent = StreamBytes(out);
  TMessageBuffer block;
  out.HandOverMessage(block);
  ASSERT_GE(block.size(), sent.size());
  EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + sent.size()), sent);
  EXPECT_EQ(out.MessageSize(), CommandHeaderSize);
  EXPECT_EQ(out.AllocatedSize(), 64);
  EXPECT_EQ(out.CommandType(), 0);
  out.SetCommandType(ctReturnedResult);
  out.WriteString("next");
  out.FillInLength();
  TCommandStream in(64);
  in.ReadFromBuffer(out.Message(), static_cast<size_t>(out.MessageSize()));
  EXPECT_EQ(in.ReadString(), "next");
}

// Room written in place makes the bytes Write makes, and past the largest
// message fails as Write does; a reservation past it changes nothing.
TEST(CommandStream, RoomWrittenInPlaceMatchesWriteAndItsLimit) {
  WireSettings settings;
  settings.maxMessageSize = 100000;
  for (const int64_t count : {int64_t{0}, int64_t{5}, int64_t{70000}, int64_t{99960}}) {
    SCOPED_TRACE(count);
    std::string bytes(static_cast<size_t>(count), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    TCommandStream written(64, settings), placed(64, settings);
    written.WriteString("before");
    placed.WriteString("before");
    placed.Reserve(count + 1000000);  // past the largest message: nothing
    EXPECT_EQ(placed.AllocatedSize(), 64);
    placed.Reserve(count);
    written.Write(bytes.data(), count);
    std::memcpy(placed.WriteRoom(count), bytes.data(), bytes.size());
    EXPECT_EQ(StreamBytes(placed), StreamBytes(written));
    EXPECT_EQ(placed.AllocatedSize(), written.AllocatedSize()) << "the same doubling";
  }
  TCommandStream written(64, settings), placed(64, settings);
  std::string writeError, roomError;
  const std::string big(100001, 'x');
  try {
    written.Write(big.data(), static_cast<int64_t>(big.size()));
  } catch (const EMessageTooLarge& e) {
    writeError = e.what();
  }
  try {
    placed.WriteRoom(static_cast<int64_t>(big.size()));
  } catch (const EMessageTooLarge& e) {
    roomError = e.what();
  }
  EXPECT_FALSE(roomError.empty());
  EXPECT_EQ(roomError, writeError);
  EXPECT_EQ(StreamBytes(placed), StreamBytes(written));
}

// Streams made on many threads, each thread using more identifiers than it
// keeps at hand and some of them again after others pushed them out, and
// dropped on other threads than the ones that made them: while they live
// each identifier counts every stream of it, whichever threads made them,
// and the counts go back to where they were once they are all dropped.
TEST(CommandStream, StreamsDroppedOnAnotherThreadCountDownWhereTheyCountedUp) {
  std::vector<std::string> identifiers;
  for (int i = 0; i < 20; ++i) identifiers.push_back("handed-on-" + std::to_string(i));
  std::vector<int32_t> before;
  for (const std::string& id : identifiers) before.push_back(LiveCommandStreams(id));
  constexpr int kThreads = 12;
  std::vector<std::vector<std::unique_ptr<TCommandStream>>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread goes through the identifiers from a place of its own,
      // twice, so that the second round meets each one again after a dozen
      // others.
      for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < identifiers.size(); ++i) {
          const std::string& id = identifiers[(i + static_cast<size_t>(t)) % identifiers.size()];
          made[static_cast<size_t>(t)].push_back(std::make_unique<TCommandStream>(id, 32));
        }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < identifiers.size(); ++i)
    EXPECT_EQ(LiveCommandStreams(identifiers[i]) - before[i], 2 * kThreads) << identifiers[i];
  // Each thread drops the streams another thread made, half of them at once.
  std::vector<std::thread> droppers;
  for (int t = 0; t < kThreads; ++t)
    droppers.emplace_back([&made, t] {
      auto& streams = made[static_cast<size_t>((t + 1) % kThreads)];
      streams.resize(streams.size() / 2);
    });
  for (std::thread& t : droppers) t.join();
  int32_t live = 0;
  for (size_t i = 0; i < identifiers.size(); ++i)
    live += LiveCommandStreams(identifiers[i]) - before[i];
  EXPECT_EQ(live, kThreads * static_cast<int32_t>(identifiers.size()));
  made.clear();
  for (size_t i = 0; i < identifiers.size(); ++i)
    EXPECT_EQ(LiveCommandStreams(identifiers[i]), before[i]) << identifiers[i];
}
