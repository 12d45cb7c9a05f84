// A cached row whose block grows past 64 KB and shrinks back, through
// edits posted, cancelled and committed by one session and read by another,
// on every transport; the sqlite3 program is the oracle.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::Tq3DistQuery;

// A value of length bytes, none zero, that differs along its length.
std::string GrowingPattern(size_t length, char first) {
  // The pattern repeats every 23 bytes, and 65536 % 23 is 9, so bytes 64 KB apart differ and a
  // value read from a wrapped offset would not compare equal.
  std::string value(length, ' ');
  for (size_t i = 0; i < length; ++i) value[i] = static_cast<char>(first + i % 23);
  return value;
}

// Reads and writes share this selection by description. Before the first insert it finds no row;
// afterwards it finds the one that later edits change.
std::unique_ptr<sql::Tq3SQL> GrowingDocument(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("DCS", "DCS");
  object->AddSQLField("DCS", "DCS_ID");
  object->AddSQLField("DCS", "DCS_DESCR");
  object->AddSQLField("DCS", "DCS_BLOB");
  object->AddSQLField("DCS", "DCS_TYPE");
  object->SetCondition("DCS.DCS_DESCR = 'growing'");
  return object;
}

// The document's columns as the session reads them: its blob's bytes and
// the text after it.
struct GrowingDocumentSeen {
  std::string blob;
  std::string type;
  // The blob and type kept are those of the last row read, so the test also checks that this count
  // is 1.
  int rows = 0;
};

// Runs use on the document's dataset, open in a query of the session.
void WithGrowingDocument(database::TQ3Database& session,
                         const std::function<void(schema::TQ3DataSet&)>& use) {
  // Declared first and so destroyed last: the session stays current until the query has been given
  // back.
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  auto object = GrowingDocument(session);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  // The dataset belongs to the open query, so use must not keep the reference after it returns.
  use(static_cast<Tq3DistQuery&>(*query).Dataset());
  query->Close();
}

GrowingDocumentSeen ReadGrowingDocument(database::TQ3Database& session) {
  GrowingDocumentSeen seen;
  WithGrowingDocument(session, [&](schema::TQ3DataSet& ds) {
    for (ds.First(); !ds.Eof(); ds.Next()) {
      ++seen.rows;
      const std::vector<uint8_t> bytes = ds.FieldByName("DCS_BLOB").AsBytes();
      seen.blob.assign(bytes.begin(), bytes.end());
      seen.type = ds.FieldByName("DCS_TYPE").AsString();
    }
  });
  return seen;
}

// Sets the blob (and the text after it) of the document, posting and
// committing, or cancelling the edit.
void WriteGrowingDocument(database::TQ3Database& session, const std::string& blob,
                          const std::string& type, bool insert, bool cancel = false) {
  WithGrowingDocument(session, [&](schema::TQ3DataSet& ds) {
    session.StartTransaction(false);
    if (insert) {
      ds.Insert();
      // Without this text the condition in GrowingDocument would not find the new row again.
      ds.FieldByName("DCS_DESCR").SetAsString("growing");
    } else {
      ds.Edit();
    }
    ds.FieldByName("DCS_BLOB").SetAsString(blob);
    ds.FieldByName("DCS_TYPE").SetAsString(type);
    if (cancel) {
      // The edit is dropped without a Post, then the rollback ends the transaction begun above.
      ds.Cancel();
      session.Rollback();
    } else {
      ds.Post();
      session.Commit();
    }
  });
}

TEST_P(DataPathWriteTest, ARowGrowingPast64KBAndShrinkingBackReadsWholeEverywhere) {
  std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> reader = LogOn("Administrator", kAdminPassword);
  const std::string oracle =
      "SELECT length(DCS_BLOB), hex(substr(DCS_BLOB, 1, 4)), hex(substr(DCS_BLOB, -4)), "
      "DCS_TYPE FROM DCS WHERE DCS_DESCR = 'growing'";
  // Builds the line the oracle prints. For the step "small" the value is DEFGHIJKLM, giving
  // "10|44454647|4A4B4C4D|first". The blob needs at least 4 bytes, or size() - 4 wraps round and
  // substr throws.
  auto expected = [](const std::string& blob, const std::string& type) {
    auto hex = [](const std::string& s) {
      static const char digits[] = "0123456789ABCDEF";
      std::string out;
      // Taken as unsigned char so that the shift cannot give a negative index.
      for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
      }
      return out;
    };
    return std::to_string(blob.size()) + "|" + hex(blob.substr(0, 4)) + "|" +
           hex(blob.substr(blob.size() - 4)) + "|" + type;
  };

  struct Step {
    const char* what;
    size_t length;
    const char* type;
    bool cancel;
  };
  // Each step starts from the row the last committed one left, so order matters. The first must
  // not be cancelled, as the later ones edit its row. 131072 is exactly twice 65536, so its low 16
  // bits are all zero.
  const Step steps[] = {
      {"small", 10, "first", false},
      {"just under 64 KB", 65400, "under", false},
      {"past 64 KB", 70000, "past", false},
      {"cancelled back to small", 12, "cancelled", true},
      {"back to small", 7, "small again", false},
      {"past 64 KB again", 131072, "twice", false},
  };
  // What the last committed step stored; a cancelled step leaves both as they were, so its checks
  // expect the 70000 bytes from before.
  std::string blob;
  std::string type;
  bool first = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string value = GrowingPattern(step.length, static_cast<char>('A' + step.length % 7));
    WriteGrowingDocument(*writer, value, step.type, first, step.cancel);
    first = false;
    if (!step.cancel) {
      blob = value;
      type = step.type;
    }
    EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(), oracle), expected(blob, type));
    // The writer rereads its own edit, while the reader must pick up a change made by another
    // session.
    for (database::TQ3Database* session : {writer.get(), reader.get()}) {
      const GrowingDocumentSeen seen = ReadGrowingDocument(*session);
      EXPECT_EQ(seen.rows, 1);
      EXPECT_EQ(seen.blob.size(), blob.size());
      // Compared inside EXPECT_TRUE, so a mismatch does not print up to 128 KB of pattern; the
      // size check above reports the lengths.
      EXPECT_TRUE(seen.blob == blob);
      EXPECT_EQ(seen.type, type);
    }
  }
}

}  // namespace
}  // namespace kov::appserver::datapath_test
