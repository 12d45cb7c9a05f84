// Hostile bodies for the table link's changes (command 2): a record block
// whose length is impossible, past the end of the message, empty or cut to
// less than its length, and a change of no known kind. Each is refused with
// the error the schema layer or the servant gives for it, nothing is
// written, and the same connection goes on to answer a well-formed request.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "hostile/hostile_session.h"
#include "protocol/remote_classes.h"

namespace kov::appserver::hostile {
namespace malformed_table_changes_test {

void Raw(TCommandStream& r, const std::vector<uint8_t>& bytes) {
  r.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Booking 9 is jsmith's own (resource 2): a change of it is one jsmith may
// send, so every refusal below is the body's.
constexpr int32_t kOwnBooking = 9;

class MalformedTableChanges : public HostileServer {
 protected:
  void SetUp() override { StartServer(); }

  // The change's ID, change count and kind, then the rest as given.
  static std::function<void(TCommandStream&)> Change(uint8_t kind,
                                                     const std::vector<uint8_t>& rest) {
    return [kind, rest](TCommandStream& r) {
      core::writeIntToStream(kOwnBooking, r);
      core::writeIntToStream(1, r);
      core::writeByteToStream(kind, r);
      Raw(r, rest);
    };
  }
};

TEST_P(MalformedTableChanges, AreRefusedAsTheBlockReaderRefusesThemAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(TCommandStream&)> body;
    std::string failure;
  };
  const std::string before = Sqlite3("SELECT * FROM BKG ORDER BY BKG_ID");
  const std::vector<Case> cases = {
      // A length no block can have, with bytes enough behind it for another
      // change: the block is refused, not taken as a shorter one.
      {"a block length of 3", Change(0, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "ERecordBlockError: Record data block length 3 is impossible"},
      {"a negative block length", Change(0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
       "ERecordBlockError: Record data block length 4294967295 is impossible"},
      {"a block length past the end", Change(0, {0xE8, 0x03, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0}),
       "ERecordBlockError: Record data block is cut short"},
      {"an empty block", Change(0, {0, 0, 0, 0}),
       "EServantInput: The change of record 9 has no data"},
      {"half a block length", Change(1, {12, 0}),
       "EServantInput: The change of record 9 has no data"},
      {"a change of kind 7", Change(7, {}),
       "EServantInput: Unknown change type 7 for record 9"},
  };
  std::unique_ptr<RawClient> jsmith = LogOn(kLowRightsUser, kLowRightsPassword);
  ASSERT_NE(jsmith, nullptr);
  const int32_t link = Create(*jsmith, protocol::kTableLinkClass,
                              [](TCommandStream& r) { r.WriteString("BKG"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Failure(Call(*jsmith, link, protocol::cmdMakeTableChanges, c.body)), c.failure);
    // The link still answers: its row 9 comes back.
    TCommandStream& rows = Call(*jsmith, link, protocol::cmdRefreshRecords,
                                [](TCommandStream& r) { core::writeIntToStream(kOwnBooking, r); });
    EXPECT_EQ(Failure(rows), "");
    EXPECT_GT(rows.Size() - rows.Position(), 4);
  }
  EXPECT_EQ(Sqlite3("SELECT * FROM BKG ORDER BY BKG_ID"), before);
}

KOV_HOSTILE_TRANSPORTS(MalformedTableChanges);

}  // namespace malformed_table_changes_test
}  // namespace kov::appserver::hostile
