/*
 * Checks the framed message that client and server exchange, a 24-byte header followed by a body,
 * down to its bytes. Streams are filled through their writers and compared with hand-written
 * bytes, or their bytes are fed back through a buffer, a read function or a local socket pair to
 * see what the reader accepts and what it raises. The last test covers the texts made from system
 * error codes.
 */
#include "appclient/command_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "appclient/exceptions.h"
#include "core/stream/value_encoding.h"
#include "platform/socket.h"

using namespace kov::appclient;
using kov::platform::Socket;

namespace {

std::vector<uint8_t> Bytes(const TCommandStream& s) {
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
  // The first 0x24 is the whole length, 36: the 24-byte header plus 12 of body, which is 4 for the
  // int32 and 4 + 2 * 2 for the string. Integers are little-endian, so -2 becomes FE FF FF FF.
  const std::vector<uint8_t> expected = {0x24, 0,    0,    0,    1, 0, 0, 0, 3,   0, 0,   0,
                                         7,    0,    0,    0,    0, 0, 0, 0, 0,   0, 0,   0,
                                         0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'A', 0, 'b', 0};
  EXPECT_EQ(Bytes(s), expected);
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

TEST(CommandStream, ClearReturnsToTheStartSizeWithAZeroHeader) {
  TCommandStream s(32);
  EXPECT_EQ(s.Length(), 24);
  std::vector<uint8_t> big(1000, 7);
  s.SetCommandType(ctBatch);
  s.Write(big.data(), 1000);
  // 1000 bytes of body and 24 of header make 1024, so the buffer must grow past its starting 32;
  // Clear has to give that memory back and wipe the kind as well.
  EXPECT_GE(s.AllocatedSize(), 1024);
  EXPECT_EQ(s.Length(), 1024);
  s.Clear();
  EXPECT_EQ(s.AllocatedSize(), 32);
  EXPECT_EQ(Bytes(s), std::vector<uint8_t>({24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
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
  // Eight bytes are asked for and four remain. The read is all or nothing, so it returns 0 and
  // leaves the position where a smaller read can still succeed.
  EXPECT_EQ(s.Read(buffer, 8), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(CommandStream, HeaderInThreePiecesStillGivesOneMessage) {
  TCommandStream source(64);
  source.SetCommandType(ctReturnedResult);
  kov::core::writeIntToStream(42, source);
  const std::vector<uint8_t> wire = Bytes(source);
  // 5 + 11 + 8 fill the 24-byte header and 4 the body, 28 in all. The two zeros do not mean the
  // end of the data, and each must lead to one call of the wait function, hence waits == 2.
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
  EXPECT_EQ(Bytes(target), wire);
  EXPECT_EQ(waits, 2);
}

TEST(CommandStream, KindFourRaisesExceptAnAuthenticationRequestFromASocket) {
  auto make = [](const std::string& className) {
    auto s = std::make_unique<TCommandStream>(64);
    s->SetCommandType(ctException);
    s->WriteString(className);
    s->WriteString("no access");
    s->WriteString("extra");
    return s;
  };
  {
    auto [a, b] = SocketPair();
    // The class name is matched without regard to case. The reader changes the kind of this one
    // message instead of raising it, so ReadFromSocket returns true.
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
  // Through a read function even the authentication request raises.
  auto reply = make("EAuthenticationNeededException");
  const std::vector<uint8_t> wire = Bytes(*reply);
  size_t at = 0;
  TCommandStream in(64);
  EXPECT_THROW(in.ReadWithReadfn([&](void* p, int64_t n) -> int64_t {
    std::memcpy(p, wire.data() + at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return n;
  }),
               EServerException);
}

TEST(CommandStream, LengthsOutsideTheLimitsAreRefused) {
  WireSettings settings;
  settings.maxMessageSize = 1000;
  struct Case {
    int32_t length;
    bool accepted;
  };
  // The magnitude must lie between 24 and the maximum, both included, whatever the sign: -24 reads
  // as 24, while -23 is too small.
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
  // The message is 124 bytes long and 60 are sent, so the header promises 64 more than arrive.
  // Without the close below, the reader would be left waiting for them.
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
  // A member claiming more bytes than are left, and a tail shorter than a header.
  for (int32_t bad : {49, 23}) {
    TCommandStream broken(64);
    broken.AddSubCommandStream(member);
    broken.MoveToParameterStreamStart();
    // This write replaces the member's length field but also ends the body after it, so SetSize
    // brings the 24 bytes back. A claimed 49 is more than the 24 there, and 23 is less than a
    // header.
    kov::core::writeIntToStream(bad, broken);
    broken.SetSize(24);
    broken.MoveToParameterStreamStart();
    EXPECT_THROW(broken.GetSubCommandStream(sub), EMessageFormatError) << bad;
  }
  TCommandStream tail(64);
  tail.AddSubCommandStream(member);
  // One whole member of 24 bytes, then 6 stray ones: too few for a header, yet not the proper end
  // at which GetSubCommandStream returns false.
  tail.SetSize(30);
  tail.SetPosition(24);
  EXPECT_THROW(tail.GetSubCommandStream(sub), EMessageFormatError);
}

TEST(SystemErrors, TextLosesItsTrailingStopAndGainsTheCode) {
  EXPECT_EQ(SysErrorMessageDword(ENOENT), "No such file or directory 2");
  // The function reads errno itself when told that a call failed, so the value has to be set right
  // before it.
  errno = EACCES;
  try {
    WrapExceptionAroundWincryptFn(false);
    FAIL();
  } catch (const EEncryptionException& e) {
    EXPECT_STREQ(e.what(), "Permission denied 13");
  }
  EXPECT_NO_THROW(WrapExceptionAroundWincryptFn(true));
}
