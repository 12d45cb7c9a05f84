// Hostile bodies for the password maintainer's and the connection's plain
// commands: cut short, with a string length or a list count past the end of
// the message, or negative. Each is refused with an error reply before
// anything is allocated for it, and the same connection goes on to answer a
// well-formed request.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "hostile/hostile_session.h"
#include "protocol/remote_classes.h"

namespace kov::appserver::hostile {
namespace malformed_command_bodies_test {

// Raw little-endian bytes, written as they stand.
void Raw(TCommandStream& r, const std::vector<uint8_t>& bytes) {
  r.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

const std::vector<uint8_t> kHugeLength = {0xFF, 0xFF, 0xFF, 0x7F};
const std::vector<uint8_t> kNegative = {0xFE, 0xFF, 0xFF, 0xFF};

class MalformedCommandBodies : public HostileServer {
 protected:
  void SetUp() override { StartServer(); }

  // jsmith's own password status, well formed: the connection still works.
  void ExpectStatusAnswered(RawClient& client, int32_t maintainer) {
    TCommandStream& reply = Call(client, maintainer, protocol::cmdGetPwdStatus,
                                 [](TCommandStream& r) {
                                   r.WriteString(protocol::kPasswordTable);
                                   core::writeIntToStream(kLowRightsID, r);
                                 });
    EXPECT_EQ(Failure(reply), "");
    EXPECT_LE(core::ReadByteFromStream(reply), 2);
  }
};

TEST_P(MalformedCommandBodies, AreRefusedAndTheConnectionGoesOn) {
  struct Case {
    const char* name;
    bool toMaintainer;
    int32_t command;
    std::function<void(TCommandStream&)> body;
  };
  const std::vector<Case> cases = {
      {"status, the table's length past the end", true, protocol::cmdGetPwdStatus,
       [](TCommandStream& r) { Raw(r, kHugeLength); }},
      {"status, the record's id cut short", true, protocol::cmdGetPwdStatus,
       [](TCommandStream& r) {
         r.WriteString(protocol::kPasswordTable);
         Raw(r, {0x03, 0x00});
       }},
      {"status, a negative table length", true, protocol::cmdGetPwdStatus,
       [](TCommandStream& r) {
         Raw(r, kNegative);
         core::writeIntToStream(kLowRightsID, r);
       }},
      {"nonce, nothing at all", true, protocol::cmdGetTblIDNonce, {}},
      {"change, the hash's length past the end", true, protocol::cmdChangePwd,
       [](TCommandStream& r) {
         r.WriteString(protocol::kPasswordTable);
         core::writeIntToStream(kLowRightsID, r);
         r.WriteString("N");
         r.WriteString("SHA256");
         Raw(r, kHugeLength);
       }},
      {"script, a value count past the end", false, protocol::cmRunScript,
       [](TCommandStream& r) {
         core::writeIntToStream(0, r);
         Raw(r, kHugeLength);
       }},
      {"script, a negative value count", false, protocol::cmRunScript,
       [](TCommandStream& r) {
         core::writeIntToStream(0, r);
         Raw(r, kNegative);
       }},
      {"default filter, the parameters' length past the end", false,
       protocol::cmSetDefaultFilter,
       [](TCommandStream& r) {
         r.WriteString("F");
         Raw(r, kHugeLength);
       }},
      {"delegate, the id cut short", false, protocol::cmSetDelegate,
       [](TCommandStream& r) { Raw(r, {0x07}); }},
  };
  std::unique_ptr<RawClient> jsmith = LogOn(kLowRightsUser, kLowRightsPassword);
  ASSERT_NE(jsmith, nullptr);
  const int32_t maintainer = Create(*jsmith, protocol::kPasswordMaintainerClass);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandStream& reply =
        Call(*jsmith, c.toMaintainer ? maintainer : jsmith->connection, c.command, c.body);
    EXPECT_NE(Failure(reply), "");
    ExpectStatusAnswered(*jsmith, maintainer);
  }
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(MalformedCommandBodies);

}  // namespace malformed_command_bodies_test
}  // namespace kov::appserver::hostile
