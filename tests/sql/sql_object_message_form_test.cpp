// The SQL object written into a protocol message is, byte for byte, the
// form the shared encoder writes into a memory stream, and reads back from
// the message as the same object: a message's own string writing and
// reading change no byte of a query.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "settings_guard.h"
#include "protocol/commands/query_link_codec.h"
#include "sql/sql_object.h"
#include "sql/sql_object_parts.h"

namespace kov::sql {
namespace {

constexpr int32_t kMessageFormVersion = 129;

std::vector<uint8_t> MemoryForm(const Tq3SQL& q) {
  core::TMemoryStream s;
  s.SetStructureVersion(kMessageFormVersion);
  q.WriteToStream(s);
  return s.Bytes();
}

struct QueryCase {
  const char* name;
  std::function<void(Tq3SQL&)> fill;
};

const std::vector<QueryCase>& QueryCases() {
  static const std::vector<QueryCase> cases = {
      {"empty", [](Tq3SQL&) {}},
      {"columns and a limit",
       [](Tq3SQL& q) {
         q.AddSQLTable("SBK", "SBK", false, std::string(), true);
         for (const char* column : {"SBK_ID", "SBK_BKG_ID", "SBK_DATE", "SBK_CHANGE_COUNT"})
           q.AddSQLField("SBK", column);
         q.SetCondition("SBK.SBK_ID <= 1000");
         q.SetMaxRows(500);
       }},
      {"joins, order and parameters",
       [](Tq3SQL& q) {
         q.AddSQLTable("RES", "R", true, "R.RES_ID > 0");
         q.AddSQLTable("JOBS", "J");
         q.AddSQLField("R", "RES_NAME", "NAME", 45000, 45100.5, "ps", false, 30, "ff", "fp");
         q.AddSQLField("J", "JOB_ID");
         q.AddSQLJoin("R", "RES_ID", "J", "JOB_RES", sjLeftOuter);
         q.AddSQLSortField("R", "RES_NAME", q3oDesc);
         q.AddSQLSortField("J", "JOB_ID", q3oAsc);
         q.SetCondition("R.RES_ID = :ID and R.RES_NAME like :NAME");
         q.AddParameter("ID", core::Variant(42), core::ftInteger);
         q.AddParameter("NAME", core::Variant(std::string("Zo\xC3\xAB%")), core::ftWideString);
         q.AddParameter("WIDE", core::Variant(int64_t{1} << 40), core::ftLargeint);
       }},
      {"macros and an ID list",
       [](Tq3SQL& q) {
         q.AddSQLTable("BKG", "B");
         q.AddSQLField("B", "BKG_ID");
         q.SetCondition("B.BKG_START > _NOW() and B.BKG_ID in " +
                        q.IDArray({"3", "5", "8", "13"}) + " and _UPPER(B.BKG_NAME) = 'X'");
         q.AddSQLAggregateFunction("count(*)", "N");
         q.SetSortType(ssGroup);
       }},
      {"texts beyond ASCII",
       [](Tq3SQL& q) {
         q.AddSQLTable("RES", "R\xC3\xA9s");
         q.AddSQLField("R\xC3\xA9s", "RES_NAME", "\xE5\x90\x8D\xF0\x9F\x98\x80");
         q.SetCondition(std::string("RES_NAME <> '\xFF'") + std::string(1, '\0') + "tail");
         q.AddSQLHistoryJoin("R", "RES_ID", "H", "HIS_RES", "HA", "HISTAB");
         q.SetFunctionParametersString("x=\xC3\xA9");
       }},
  };
  return cases;
}

TEST(SqlObjectMessageForm, AMessageCarriesTheMemoryFormAndReadsBackEqual) {
  testing::ScopedDataLayerSettings noCap(testing::WithCap(0));
  for (const QueryCase& c : QueryCases()) {
    SCOPED_TRACE(c.name);
    Tq3SQL q;
    c.fill(q);
    const std::vector<uint8_t> expected = MemoryForm(q);

    protocol::TCommandStream message(64);
    message.SetStructureVersion(kMessageFormVersion);
    core::writeIntToStream(9, message);  // the object follows other parameters
    q.WriteToStream(message);
    ASSERT_EQ(message.Size(), 4 + static_cast<int64_t>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(message.Body() + 4, message.Body() + message.Size()), expected);

    message.SetPosition(4);
    Tq3SQL read;
    read.ReadFromStream(message);
    EXPECT_EQ(message.Position(), message.Size());
    EXPECT_EQ(MemoryForm(read), expected);
  }
}

// The query link's commands 6 and 7 through their codecs, with the object
// as their part: command 6 is the object's form and then its options,
// command 7 the object's parameter values alone, and each reads back into
// a fresh object as the object sent.
TEST(SqlObjectMessageForm, TheQueryLinksCommandsCarryTheObjectThroughTheirCodecs) {
  testing::ScopedDataLayerSettings noCap(testing::WithCap(0));
  for (const QueryCase& c : QueryCases()) {
    SCOPED_TRACE(c.name);
    Tq3SQL q;
    c.fill(q);
    std::vector<uint8_t> expected = MemoryForm(q);
    for (const uint8_t b : {0x01, 0x02, 0x00, 0x00, 0x00, 0x01}) expected.push_back(b);

    protocol::TCommandStream message(64);
    message.SetStructureVersion(kMessageFormVersion);
    TSQLObjectPart sent(std::as_const(q));
    protocol::TPassQueryRequest request(sent, kMessageFormVersion);
    request.options.open = true;
    request.options.firstFunctionColumn = 2;
    request.options.blobHandling = true;
    request.Write(message);
    EXPECT_EQ(std::vector<uint8_t>(message.Body(), message.Body() + message.Size()), expected);

    message.SetPosition(0);
    Tq3SQL read;
    TSQLObjectPart into(read);
    protocol::TPassQueryRequest received(into, kMessageFormVersion);
    received.Read(message);
    EXPECT_EQ(message.Position(), message.Size());
    EXPECT_EQ(MemoryForm(read), MemoryForm(q));
    EXPECT_TRUE(received.options.open);
    EXPECT_EQ(received.options.firstFunctionColumn, 2);
    EXPECT_TRUE(received.options.blobHandling);

    protocol::TCommandStream values(64);
    values.SetStructureVersion(kMessageFormVersion);
    TSQLParameterValuesPart valuesSent(std::as_const(q));
    protocol::TPassParametersRequest{valuesSent}.Write(values);
    core::TMemoryStream memory;
    memory.SetStructureVersion(kMessageFormVersion);
    q.WriteParameterValuesToStream(memory);
    EXPECT_EQ(std::vector<uint8_t>(values.Body(), values.Body() + values.Size()), memory.Bytes());
    values.SetPosition(0);
    TSQLParameterValuesPart valuesInto(read);
    protocol::TPassParametersRequest{valuesInto}.Read(values);
    EXPECT_EQ(values.Position(), values.Size());
    EXPECT_EQ(MemoryForm(read), MemoryForm(q));

    // A part made of an object it may only send reads nothing into it.
    message.SetPosition(0);
    TSQLObjectPart sendOnly(std::as_const(q));
    EXPECT_THROW(sendOnly.ReadPart(message), std::logic_error);
  }
}


// A message in code-page mode writes its strings its own way (a byte count
// and the code page's bytes), so the object goes into it value by value and
// reads back equal; and a message cut short anywhere is refused, never read
// as a shorter object.
TEST(SqlObjectMessageForm, ACodePageMessageKeepsItsStringsAndACutMessageIsRefused) {
  testing::ScopedDataLayerSettings noCap(testing::WithCap(0));
  for (const QueryCase& c : QueryCases()) {
    SCOPED_TRACE(c.name);
    Tq3SQL q;
    c.fill(q);
    const std::vector<uint8_t> memory = MemoryForm(q);

    protocol::TCommandStream codePage(64);
    codePage.SetStructureVersion(kMessageFormVersion);
    codePage.SetUnicode(false);
    q.WriteToStream(codePage);
    const std::vector<uint8_t> written(codePage.Body(), codePage.Body() + codePage.Size());
    if (q.TableCount() > 0) {
      EXPECT_LT(written.size(), memory.size());  // one byte a character
    }
    codePage.SetPosition(0);
    if (std::string(c.name) != "texts beyond ASCII") {  // the code page cannot hold them all
      Tq3SQL read;
      read.ReadFromStream(codePage);
      EXPECT_EQ(codePage.Position(), codePage.Size());
      EXPECT_EQ(MemoryForm(read), memory);
    }

    for (size_t cut = 0; cut < memory.size(); ++cut) {
      protocol::TCommandStream message(64);
      message.SetStructureVersion(kMessageFormVersion);
      message.WriteBuffer(memory.data(), static_cast<int64_t>(cut));
      message.SetPosition(0);
      Tq3SQL read;
      EXPECT_THROW(read.ReadFromStream(message), core::EReadError) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace kov::sql
