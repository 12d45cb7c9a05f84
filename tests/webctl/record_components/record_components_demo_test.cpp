/*
 * Checks the XML reply that GetTableComponentsAsXml builds for one record, field by field. A test
 * picks its row with Sqlite3, calls the function inside AsEachUserWithRights, and lets Read turn
 * the reply into an RReply to compare with what Sqlite3 gives for the same row. The rights and the
 * date format have to be on the gateway before the call, since the expected fields, descriptions
 * and dates depend on them. Where the two users differ, the admin flag chooses the expectation.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/xml/xml_helpers.h"
#include "gateway/xml_child_text.h"
#include "gateway_demo_fixture.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/table_field_info.h"
#include "security/user_security.h"
#include "sql/query.h"
#include "core/time/date_time.h"
#include "server/settings/server_globals.h"
#include "webctl/record_components/record_components.h"

// The record components of the generic details dialog over the
// demonstration database, through a gateway connected to the stand-in
// server, as jsmith and as Administrator, each value against the row as
// sqlite3 reads it. The set-up lets jsmith read client 1 only, so that a
// job of client 2 links to a record he may not see.
namespace kov::webctl::test {
namespace {

using appserver::demo_test::Transport;
using gateway::gateway_demo_fixture::GatewayDemoFixture;

// One field as Read found it. hasDispVal tells a missing disp-val from an empty one, and when
// valIsCollection is true val stays empty, because the value is made of elements and not of text.
struct RField {
  std::string mandatory, descr, id, val, dispVal, compXml;
  bool hasDispVal = false;
  bool valIsCollection = false;
};

// The reply's fields by name, in order.
struct RReply {
  std::vector<std::string> names;
  std::map<std::string, RField> fields;
};

// Reports faults with EXPECT, because ASSERT cannot be used in a function that returns a value.
// Without a top node the result is empty; with a top node of another name reading goes on.
RReply Read(const std::string& xml) {
  RReply reply;
  core::IXMLNodePtr top = core::GetTopNodeFromXml(xml);
  EXPECT_TRUE(top && top->NodeName() == "xml") << xml;
  if (!top) return reply;
  core::IXMLNodeListPtr fields = top->ChildNodes();
  for (int32_t i = 0; fields && i < fields->Count(); ++i) {
    core::IXMLNodePtr field = fields->GetNode(i);
    RField f;
    const std::string name = gateway::XmlChildText(*field, "name");
    f.mandatory = gateway::XmlChildText(*field, "mandatory");
    f.descr = gateway::XmlChildText(*field, "descr");
    if (core::IXMLNodePtr comp = field->ChildNodes()->FindNode("comp")) f.compXml = comp->XML();
    core::IXMLNodePtr value = field->ChildNodes()->FindNode("value");
    EXPECT_TRUE(value != nullptr) << name;
    // A field without a value element enters neither names nor fields, so a later at() on it
    // throws.
    if (!value) continue;
    f.id = gateway::XmlChildText(*value, "id");
    core::IXMLNodePtr val = value->ChildNodes()->FindNode("val");
    // The first child decides: an element there, as in a history, makes the value a collection; a
    // val with plain text or without children is not one.
    f.valIsCollection = val && val->ChildNodes() && val->ChildNodes()->Count() > 0 &&
                        val->ChildNodes()->GetNode(0)->NodeType() == core::ntElement;
    f.val = val && !f.valIsCollection ? val->NodeValAsString() : std::string();
    core::IXMLNodePtr disp = value->ChildNodes()->FindNode("disp-val");
    f.hasDispVal = disp != nullptr;
    if (disp) f.dispVal = disp->NodeValAsString();
    reply.names.push_back(name);
    reply.fields[name] = f;
  }
  return reply;
}

class RecordComponentsDemoTest : public GatewayDemoFixture {
 protected:
  // The first row gives role 3 a right on the CLT record whose CLT_ID is 1. The second gives
  // JOB_CATEGORY a caption with an ampersand, angle brackets and quotes, characters that show
  // whether a text was encoded twice.
  RecordComponentsDemoTest()
      : GatewayDemoFixture("webctl_record_components",
                           {"INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, "
                            "TAC_LEVEL) VALUES (3, 'CLT', '', 'CLT_ID', '1', 1)",
                            "INSERT INTO FLD (FLD_TBL, FLD_NAME, FLD_ATTRIBUTE, FLD_VALUE) VALUES "
                            "('JOB', 'JOB_CATEGORY', 'ALI', 'R&D <category> \"x\"')"}) {}

  // Runs body once for each user that AsEachUser supplies, with that user's own rights and a fixed
  // date format on the gateway. The date test relies on dd/mm/yyyy matching sqlite's %d/%m/%Y.
  template <class Body>
  void AsEachUserWithRights(Body body) {
    AsEachUser([&](gateway::TGetDbData& db, bool admin) {
      std::unique_ptr<security::TUserSecurity> rights = db.GetUserSecurity();
      db.SetUserSecurity(rights.get());
      db.FDateFormat = "dd/mm/yyyy";
      body(db, admin);
      // Detaches the raw pointer before rights is destroyed at the end of this lambda. A failed
      // ASSERT inside body returns from body alone, so this line still runs.
      db.SetUserSecurity(nullptr);
    });
  }

  // d/m/yyyy of a stored date-time column, as sqlite3 reads it.
  std::string UkDate(const std::string& table, const std::string& column, int id) {
    // strftime reads a bare number as a Julian day, and 2415018.5 is the Julian day of 30/12/1899,
    // the day the stored values count from. A stored 2 gives 2415020.5, which is 1/1/1900.
    const std::string day = column + " + 2415018.5";
    // The casts drop leading zeros, so 05 and 03 become 5/3 before the year is added. The key
    // column must be named after the table, as BKG_ID is for BKG.
    return Sqlite3("SELECT CAST(strftime('%d', " + day + ") AS INTEGER) || '/' || CAST(strftime('%m', " +
                   day + ") AS INTEGER) || '/' || strftime('%Y', " + day + ") FROM " + table + " WHERE " +
                   table + "_ID = " + std::to_string(id));
  }
};

// Mandatory fields first, each group in the table's field order; hidden
// and unreadable fields left out.
TEST_P(RecordComponentsDemoTest, MandatoryFieldsComeFirstAndUnreadableOnesAreLeftOut) {
  const int bkg = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2"));
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool admin) {
    const RReply reply = Read(GetTableComponentsAsXml(db, "BKG", bkg, false, nullptr));
    ASSERT_GE(reply.names.size(), 4u);
    std::vector<std::string> expected;
    schema::TTableInfo* table = db.GetTableInfo("BKG");
    // Two passes over the same ordered list keep the table's order within each group: an optional
    // A followed by mandatory B and C gives B, C, A.
    for (const bool mandatory : {true, false})
      for (schema::TFieldInfo* f : table->getOrderedFieldList().Items())
        if (f->AsTableField() && f->GetMandatory() == mandatory && !f->Hidden() &&
            f->GetFieldSecurity().Contains(core::scRead))
          expected.push_back(f->FieldName());
    EXPECT_EQ(reply.names, expected);
    EXPECT_EQ(reply.fields.at(reply.names[0]).mandatory, "1");
    EXPECT_EQ(reply.fields.at(reply.names.back()).mandatory, "0");
    EXPECT_EQ(reply.fields.count("BKG_CLIENT_UUID"), 0u) << "hidden";
    EXPECT_EQ(reply.fields.count("BKGTrueLoading"), 0u) << "calculated";
    // jsmith may not read contact details.
    const RReply res = Read(GetTableComponentsAsXml(db, "RES", 3, false, nullptr));
    EXPECT_EQ(res.fields.count("RES_EMAIL"), admin ? 1u : 0u);
    if (admin) {
      EXPECT_EQ(res.fields.at("RES_EMAIL").val, Sqlite3("SELECT RES_EMAIL FROM RES WHERE RES_ID = 3"));
    }
    EXPECT_EQ(res.fields.at("RES_DESCR").val, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 3"));
    EXPECT_EQ(res.fields.at("RES_ID").compXml.find("ctLabel") != std::string::npos, true) << "the key";
  });
}

TEST_P(RecordComponentsDemoTest, ALimitListNarrowsTheFields) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    // The list filters and does not order: RES_OFFICE is asked for first but comes second, and the
    // unknown RES_NOPE is passed over without an error.
    const std::vector<std::string> two = {"RES_OFFICE", "RES_DESCR", "RES_NOPE"};
    EXPECT_EQ(Read(GetTableComponentsAsXml(db, "RES", 2, false, &two)).names,
              (std::vector<std::string>{"RES_DESCR", "RES_OFFICE"}));
    // An empty list is not the same as nullptr: nullptr sets no limit, an empty list lets no field
    // through.
    const std::vector<std::string> none;
    EXPECT_TRUE(Read(GetTableComponentsAsXml(db, "RES", 2, false, &none)).names.empty());
    EXPECT_EQ(GetTableComponentsAsXml(db, "NOPE", 2, false, nullptr).find("<xml></xml>") != std::string::npos,
              true);
  });
}

// Dates: d/m/yyyy to edit with the user's format to show; view-only the
// user's format alone; a date that is not set gives no value at all.
TEST_P(RecordComponentsDemoTest, DatesAreWrittenForEditingAndForShowing) {
  const int bkg = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2"));
  // The unset case needs a booking whose change date is NULL; with other data the test stops here.
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(bkg) +
                    " AND BKG_CHANGE_DATE IS NULL"),
            "1");
  const std::string uk = UkDate("BKG", "BKG_START", bkg);
  const std::string shown = Sqlite3("SELECT strftime('%d/%m/%Y', BKG_START + 2415018.5) FROM BKG WHERE BKG_ID = " +
                                    std::to_string(bkg));
  const std::string hhmm = Sqlite3("SELECT strftime('%H:%M', BKG_START + 2415018.5) FROM BKG WHERE BKG_ID = " +
                                   std::to_string(bkg));
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    const RReply edit = Read(GetTableComponentsAsXml(db, "BKG", bkg, false, nullptr));
    const RField& start = edit.fields.at("BKG_START");
    EXPECT_EQ(start.val, uk);
    EXPECT_TRUE(start.hasDispVal);
    EXPECT_EQ(start.dispVal, shown);
    const RField& unset = edit.fields.at("BKG_CHANGE_DATE");
    EXPECT_EQ(unset.val, "");
    EXPECT_FALSE(unset.hasDispVal);
    const RReply view = Read(GetTableComponentsAsXml(db, "BKG", bkg, true, nullptr));
    // A view-only date carries its time only when that is not midnight: 09:30 on 5 March 2024
    // gives 05/03/2024 09:30, midnight gives 05/03/2024.
    EXPECT_EQ(view.fields.at("BKG_START").val, hhmm == "00:00" ? shown : shown + " " + hhmm);
    EXPECT_FALSE(view.fields.at("BKG_START").hasDispVal);
    EXPECT_NE(view.fields.at("BKG_START").compXml.find("ctLabel"), std::string::npos);
  });
}

// A link to a record the user may not see: no description, the id still
// there; the same when the dialog shows the link in place of another field
// (the replacement columns), and for a whole record the user may not see.
TEST_P(RecordComponentsDemoTest, ALinkToARecordTheUserMayNotSeeIsNotDescribed) {
  const int hidden = std::stoi(Sqlite3("SELECT MIN(JOB_ID) FROM JOB WHERE JOB_CLT_ID = 2"));
  const int shown = std::stoi(Sqlite3("SELECT MIN(JOB_ID) FROM JOB WHERE JOB_CLT_ID = 1"));
  const std::string contoso = Sqlite3("SELECT CLT_DESCR FROM CLT WHERE CLT_ID = 2");
  const std::string northwind = Sqlite3("SELECT CLT_DESCR FROM CLT WHERE CLT_ID = 1");
  // An empty description would make the two users' expectations equal, and the test would prove
  // nothing.
  ASSERT_FALSE(contoso.empty());
  // globals is handed to no call, yet the replacement added to it must take effect in the calls
  // below, so it has to stay in scope until AsEachUserWithRights returns.
  server::TKovServerGlobals globals(folder_.path().string());
  // JOB_CODE now shows the link held in JOB_CLT_ID, so both names in the loop must give the same
  // id and description.
  globals.FDetailsDialogFieldReplacements.Add("JOB_CODE=JOB_CLT_ID");
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool admin) {
    for (const char* field : {"JOB_CLT_ID", "JOB_CODE"}) {
      SCOPED_TRACE(field);
      // Copied, not bound by reference: the RReply is a temporary and is gone at the end of the
      // statement.
      const RField h = Read(GetTableComponentsAsXml(db, "JOB", hidden, false, nullptr)).fields.at(field);
      EXPECT_EQ(h.id, "2");
      EXPECT_EQ(h.val, admin ? contoso : "");
      // The job of client 1 is the counter-check: its description reaches both users, so the blank
      // above comes from the rights and not from a failed lookup.
      const RField s = Read(GetTableComponentsAsXml(db, "JOB", shown, false, nullptr)).fields.at(field);
      EXPECT_EQ(s.id, "1");
      EXPECT_EQ(s.val, northwind);
    }
    // Another resource's booking is not jsmith's to read at all.
    const int other = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 3"));
    const RReply booking = Read(GetTableComponentsAsXml(db, "BKG", other, false, nullptr));
    const RField& res = booking.fields.at("BKG_RES_ID");
    // Here the id is withheld as well and reads -1, unlike the link above, which kept its 2. The
    // fields themselves still appear in the reply, or at() would throw.
    EXPECT_EQ(res.id, admin ? "3" : "-1");
    EXPECT_EQ(res.val, admin ? Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 3") : "");
    EXPECT_EQ(booking.fields.at("BKG_NOTES").val,
              admin ? Sqlite3("SELECT COALESCE(BKG_NOTES, '') FROM BKG WHERE BKG_ID = " + std::to_string(other))
                    : "");
  });
}

// The value pair read from a dataset without link descriptions: the
// description is read with the user's rights.
TEST_P(RecordComponentsDemoTest, ALinkReadFromAPlainDatasetIsDescribedOnlyWhereVisible) {
  const int hidden = std::stoi(Sqlite3("SELECT MIN(JOB_ID) FROM JOB WHERE JOB_CLT_ID = 2"));
  const std::string contoso = Sqlite3("SELECT CLT_DESCR FROM CLT WHERE CLT_ID = 2");
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool admin) {
    std::unique_ptr<sql::Tq3Query> query = db.GetTableDataWithNoLinks(hidden, "JOB", false);
    ASSERT_NE(query, nullptr);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    // Were this column in the dataset, the description could come straight from the row, and the
    // lookup with the user's rights would go untested.
    ASSERT_EQ(ds.FindField("CLT_DESCR_JOB_CLT_ID"), nullptr);
    int32_t id = 0;
    gateway::RNode val, disp;
    GetDSVals(db, ds, *db.GetFieldInfo("JOB", "JOB_CLT_ID"), id, val, disp, false);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(val.value.AsString(), admin ? contoso : "");
    EXPECT_TRUE(disp.NodeName.empty());
  });
}

// A caption reaches the dialog as any text of the reply does: encoded once,
// by the reply's writer.
TEST_P(RecordComponentsDemoTest, ACaptionIsEncodedOnceByTheReply) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    const std::string caption = "R&D <category> \"x\"";
    ASSERT_EQ(db.GetFieldInfo("JOB", "JOB_CATEGORY")->GetFieldDescription(), caption);
    // The expected text is made by sending the same caption through the XML outputter and reading
    // it back. A caption encoded before it reached the writer would carry one more level of
    // encoding and differ.
    auto out = gateway::InterfaceStructuredOutputterForFormat("xml");
    out->AddNode(gateway::RNode{"descr", {}, {}, caption, "String"});
    const std::string plain = core::GetTopNodeFromXml(out->GetData(false))->NodeValAsString();
    EXPECT_EQ(Read(GetTableComponentsAsXml(db, "JOB", 1, false, nullptr)).fields.at("JOB_CATEGORY").descr, plain);
  });
}

// A history field: its entries as XML to edit and as text to show.
TEST_P(RecordComponentsDemoTest, AHistoryIsAnXmlValueToEditAndATextToShow) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    schema::TTableInfo* res = db.GetTableInfo("RES");
    std::string history;
    for (schema::TFieldInfo* f : res->getOrderedFieldList().Items())
      if (f->MultiValueType() == schema::mv_History && f->GetMultiValueTable() == "DGP") history = f->FieldName();
    ASSERT_FALSE(history.empty());
    const std::string group = Sqlite3("SELECT DGP_DESCR FROM RSD JOIN DGP ON DGP_ID = RSD_DGP_ID "
                                      "WHERE RSD_RES_ID = 2 ORDER BY RSD_ID LIMIT 1");
    ASSERT_FALSE(group.empty());
    const std::string xml = GetTableComponentsAsXml(db, "RES", 2, false, nullptr);
    const RField edit = Read(xml).fields.at(history);
    EXPECT_TRUE(edit.valIsCollection) << xml;
    EXPECT_NE(xml.find("<name>" + group + "</name>"), std::string::npos);
    EXPECT_TRUE(edit.hasDispVal);
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(edit.dispVal.rfind(group + ": ", 0), 0u) << edit.dispVal;
    const RField view = Read(GetTableComponentsAsXml(db, "RES", 2, true, nullptr)).fields.at(history);
    EXPECT_FALSE(view.valIsCollection);
    EXPECT_EQ(view.val, edit.dispVal);
    // The same history as an XML text of its own.
    const int dgp = std::stoi(Sqlite3("SELECT DGP_ID FROM DGP WHERE DGP_DESCR = '" + group + "'"));
    // Only the id and the date are set, so the group's name in the result has to be looked up from
    // the id.
    core::TLinkedMVFieldBit entry;
    entry.LinkedID = dgp;
    entry.Index = core::EncodeDate(2024, 3, 5);
    const std::string text = GetHistoryArrayAsXmlString({entry}, db, db.GetFieldInfo("RES", history));
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("<history><hist><id>" + std::to_string(dgp) + "</id><name>" + group + "</name>"),
              std::string::npos)
        << text;
  });
}

// TEST_P cases run only for the transports listed here.
INSTANTIATE_TEST_SUITE_P(Transports, RecordComponentsDemoTest, ::testing::Values(Transport::InProcess));

}  // namespace
}  // namespace kov::webctl::test
