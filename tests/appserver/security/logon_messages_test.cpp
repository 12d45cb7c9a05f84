/*
 * Checks the logon messages' wire layout against bytes that Python's struct module packs on its
 * own, so the expected values don't come from the code under test. The request test feeds such
 * bytes to the reader and checks the fields it returns; the reply test goes the other way, writing
 * reply and trailer and comparing the stream's body with Python's. Running it needs
 * /usr/bin/python3.
 */
#include "appserver/security/logon_messages.h"

#include <gtest/gtest.h>

#include "protocol/command_stream.h"
#include "support/hex.h"
#include "support/run_command.h"

namespace kov::appserver {
namespace {

// Python's struct module lays out the messages from their definition;
// "u" is a UTF-16 wire string.
std::vector<uint8_t> PythonBytes(const std::string& expression) {
  // The length prefix counts UTF-16 units, not bytes: 'HOST' packs as 4 followed by 8 bytes.
  const std::string program =
      "import struct\n"
      "def u(s):\n"
      "    b = s.encode('utf-16-le')\n"
      "    return struct.pack('<i', len(b) // 2) + b\n"
      "print((" +
      expression + ").hex())\n";
  // The program sits inside shell double quotes, so an expression may hold single quotes only, and
  // backslashes are halved three times: eight in the C++ source are four in the string, two after
  // the shell and one in Python's text.
  return test_support::Hex(test_support::RunCommand("/usr/bin/python3 -c \"" + program + "\""));
}

std::vector<uint8_t> BodyOf(protocol::TCommandStream& s) {
  return std::vector<uint8_t>(s.Body(), s.Body() + s.Size());
}

TEST(LogonMessages, TheRequestIsReadFieldByField) {
  protocol::TCommandStream s(256, protocol::WireSettings{});
  s.SetUnicode(true);
  const std::vector<uint8_t> bytes = PythonBytes(
      "struct.pack('<iBi', 127, 1, 1252) + u('CORP\\\\\\\\ann') + u('HOST') + u('') + "
      "u('dbu') + u('dbp') + struct.pack('<ii', 127, 65001) + u('CORP\\\\\\\\svc') + "
      "struct.pack('<4H', 8, 1, 0, 42)");
  ASSERT_FALSE(bytes.empty());
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.MoveToParameterStreamStart();
  const TLogonRequest r = ReadLogonRequest(s);
  EXPECT_EQ(r.streamVersion, 127);
  // The message carries two code pages, 1252 near its start and 65001 later; the later one is
  // kept.
  EXPECT_EQ(r.codePage, 65001u);
  EXPECT_EQ(r.networkName, "CORP\\ann");
  EXPECT_EQ(r.machineName, "HOST");
  EXPECT_EQ(r.password, "");
  EXPECT_EQ(r.dbUserName, "dbu");
  EXPECT_EQ(r.dbPassword, "dbp");
  EXPECT_EQ(r.processUser, "CORP\\svc");
  EXPECT_EQ(r.build, (std::array<uint16_t, 4>{8, 1, 0, 42}));
  // Nothing left over shows that the reader consumed the whole message.
  EXPECT_EQ(s.Remaining(), 0);
}

TEST(LogonMessages, TheReplyAndItsTrailerFollowTheVersion) {
  TLogonReply reply;
  reply.serverCode = "K";
  reply.serverDescription = "D";
  reply.serverMachine = "M";
  reply.serverName = "N";
  reply.userID = 1;
  reply.resID = 11;
  reply.cacheID = 77;
  reply.maxSend = 4096;
  reply.nonce1 = "n1";
  reply.alg1 = "SHA256";
  reply.nonce2 = "n2";
  reply.alg2 = "SHA256";
  // Both versions get the same delegate, so its absence at 101 is decided by the version and not
  // by an empty list.
  const std::vector<TLogonDelegate> delegates{{14, "Carol"}};
  struct Case {
    int32_t version;
    std::string python;
  } cases[] = {
      {129,
       "b'\\\\x01' + u('K') + u('D') + u('M') + u('N') + struct.pack('<ii', 1, 11) + u('') + "
       "u('') + struct.pack('<BiiBB', 0, 77, 4096, 0, 1) + u('n1') + u('SHA256') + "
       "u('n2') + u('SHA256') + struct.pack('<BB', 1, 0) + u('warn') + "
       "struct.pack('<ii', 1, 14) + u('Carol')"},
      // Before 127 no delegates follow the warning; before 102 no
      // forced-change flag.
      {101,
       "b'\\\\x01' + u('K') + u('D') + u('M') + u('N') + struct.pack('<ii', 1, 11) + u('') + "
       "u('') + struct.pack('<BiiB', 0, 77, 4096, 1) + u('n1') + u('SHA256') + "
       "u('n2') + u('SHA256') + struct.pack('<BB', 1, 0) + u('warn')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    protocol::TCommandStream s(256, protocol::WireSettings{});
    s.SetUnicode(true);
    // The trailer follows the reply in the same stream with nothing between them, so one
    // comparison covers both and their order matters.
    WriteLogonReply(reply, c.version, s);
    WriteLogonTrailer("warn", delegates, c.version, s);
    EXPECT_EQ(BodyOf(s), PythonBytes(c.python));
  }
}

}  // namespace
}  // namespace kov::appserver
