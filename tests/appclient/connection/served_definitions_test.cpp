// The definitions of a schema fetch's reply, kept by their bytes: a reply
// that begins with the bytes of one read before gives copies of the
// definitions read then, whatever follows them, and its reader goes on
// after them; a reply that differs in a byte, or whose strings come in
// another form, is read anew.

#include "appclient/connection/served_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appclient/connection/parsed_schemas.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "schema/tables/table_info.h"
#include "support/structure_version_guard.h"

namespace kov::appclient {
namespace {

using TDescribedTables = std::vector<std::pair<std::string, std::string>>;

// A reply holding the tables' definitions (each with its description),
// then `after`, as the rest of a reply follows its definitions.
void WriteServedReply(protocol::TCommandStream& reply, const TDescribedTables& tables,
                      const std::string& after) {
  core::writeIntToStream(static_cast<int32_t>(tables.size()), reply);
  for (const auto& [name, description] : tables) {
    core::writeStringToStream(name, reply);
    core::writeByteToStream(1, reply);
    schema::TTableInfo table;
    table.SetTableName(name);
    table.SetTableDescription(description);
    table.WriteToStream(reply);
  }
  core::writeStringToStream(after, reply);
  reply.MoveToParameterStreamStart();
}

TDescribedTables Described(const TTableDefinitions& tables) {
  TDescribedTables described;
  for (const auto& [name, table] : tables) described.emplace_back(name, table->TableDescription());
  return described;
}

// The reply's definitions as read, and what the reply holds after them.
std::pair<TDescribedTables, std::string> ReadServedReply(protocol::TCommandStream& reply) {
  TDescribedTables tables = Described(ReadServedDefinitions(reply));
  return {std::move(tables), core::ReadStringFromStream(reply)};
}

std::shared_ptr<const TParsedSchema> KeptFor(protocol::TCommandStream& reply) {
  TDefinitionsSource source;
  source.served = true;
  source.unicode = reply.Unicode();
  source.codePage = reply.Unicode() ? 0 : reply.CodePage();
  source.streamVersion = core::StructureVersionOf(reply);
  return FindServedSchema(
      source, std::string_view(reinterpret_cast<const char*>(reply.Body()),
                               static_cast<size_t>(reply.Size())));
}

class ServedDefinitionsTest : public ::testing::Test {
 protected:
  ServedDefinitionsTest() { ForgetParsedSchemas(); }
  ~ServedDefinitionsTest() override { ForgetParsedSchemas(); }

  const TDescribedTables tables_ = {{"RES", "Resources"}, {"BKG", "Bookings"}, {"JOB", "Jobs"}};
};

TEST_F(ServedDefinitionsTest, TheSameDefinitionsFollowedByOtherBytesAreCopiesOfThoseReadBefore) {
  protocol::TCommandStream first;
  WriteServedReply(first, tables_, "rights of the first");
  EXPECT_EQ(ReadServedReply(first), std::make_pair(tables_, std::string("rights of the first")));
  const std::shared_ptr<const TParsedSchema> kept = KeptFor(first);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Described(kept->tables), tables_);

  protocol::TCommandStream second;
  WriteServedReply(second, tables_, "other rights, longer than the first's");
  EXPECT_EQ(ReadServedReply(second),
            std::make_pair(tables_, std::string("other rights, longer than the first's")));
  // Copied from what was kept, not read and kept again.
  EXPECT_EQ(KeptFor(second), kept);
  EXPECT_EQ(ParsedSchemasHeld().first, 1u);

  // What a logon does to its copies reaches neither the kept definitions
  // nor the next reply's.
  protocol::TCommandStream third;
  WriteServedReply(third, tables_, "");
  TTableDefinitions copies = ReadServedDefinitions(third);
  copies.at(0).second->SetTableDescription("changed by its logon");
  EXPECT_EQ(Described(kept->tables), tables_);
  protocol::TCommandStream fourth;
  WriteServedReply(fourth, tables_, "");
  EXPECT_EQ(ReadServedReply(fourth).first, tables_);
}

TEST_F(ServedDefinitionsTest, AReplyThatDiffersIsReadAsItIs) {
  protocol::TCommandStream first;
  WriteServedReply(first, tables_, "after");
  ReadServedReply(first);
  ASSERT_NE(KeptFor(first), nullptr);

  TDescribedTables changed = tables_;
  changed[2].second = "Jobz";
  TDescribedTables fewer = tables_;
  fewer.pop_back();
  TDescribedTables more = tables_;
  more.emplace_back("ACT", "Activities");
  const struct {
    const char* name;
    TDescribedTables tables;
  } cases[] = {{"the last description's last letter", changed},
               {"a table fewer", fewer},
               {"a table more", more},
               {"none", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::TCommandStream reply;
    WriteServedReply(reply, c.tables, "after");
    EXPECT_EQ(ReadServedReply(reply), std::make_pair(c.tables, std::string("after")));
  }
}

// The same definitions with their strings in a code page, or written at
// another structure version, are other bytes to read another way: neither
// is taken for the other, and each is kept for its own form.
TEST_F(ServedDefinitionsTest, TheStringsFormAndTheVersionArePartOfWhatIsKept) {
  protocol::TCommandStream unicode;
  WriteServedReply(unicode, tables_, "after");
  ReadServedReply(unicode);
  const auto unicodeKept = KeptFor(unicode);
  ASSERT_NE(unicodeKept, nullptr);

  protocol::TCommandStream codePage;
  codePage.SetUnicode(false);
  codePage.SetCodePage(1252);
  WriteServedReply(codePage, tables_, "after");
  EXPECT_EQ(ReadServedReply(codePage), std::make_pair(tables_, std::string("after")));
  const auto codePageKept = KeptFor(codePage);
  ASSERT_NE(codePageKept, nullptr);
  EXPECT_NE(codePageKept, unicodeKept);

  {
    // The process reading at another version does not take what was kept.
    test_support::StructureVersionGuard other(core::StreamStructureVersion() - 1);
    EXPECT_EQ(KeptFor(unicode), nullptr);
    protocol::TCommandStream older;
    WriteServedReply(older, tables_, "after");
    EXPECT_EQ(ReadServedReply(older), std::make_pair(tables_, std::string("after")));
  }
  EXPECT_EQ(KeptFor(unicode), unicodeKept);
}

}  // namespace
}  // namespace kov::appclient
