// The resource search through the stand-in server over the demonstration
// database, in process and over TCP, as jsmith and as Administrator:
// saved-search conditions, the skills-document search and its score, the
// escalation entries, the 101-row limit and hostile texts. jsmith's rights
// here reach his own resource and the London office only. sqlite3 is the
// oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bookingdata/resource_search/resource_search.h"
#include "core/variant/variant.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"
#include "gateway/records/kov_data.h"
#include "gateway/selection/esc_condition.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "platform/exception.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::testing {
namespace {

using Resources = std::vector<std::unique_ptr<gateway::TResourceData>>;

// Skills documents (file values of the set "Skills"): "java" three times
// for resource 3 (Manchester), twice for 7 (London), four times for 5
// (London, made inactive, so no search finds it) and once for 4 (Berlin).
// jsmith reads his own resource and London's; the Madrid and Berlin
// resources are in retail; and 120 more active London resources for the
// row limit.
const std::vector<std::string>& SearchSetUp() {
  static const std::vector<std::string> statements{
      "INSERT INTO AVB (AVB_ID, AVB_TBL_ID, AVB_ATB_ID, AVB_ATR_ID, AVB_ACF_ID, AVB_FILENAME, "
      "AVB_VALUE) VALUES "
      "(20, 3, 1, 10, 3, 'cv3.txt', CAST('Java developer. JAVA and SQL; java tools' AS BLOB)), "
      "(21, 7, 1, 10, 3, 'cv7.txt', CAST('SQL and Java, Javanese; MÜLLER' AS BLOB)), "
      "(22, 5, 1, 10, 3, 'cv5.txt', CAST('java java java java' AS BLOB)), "
      "(23, 4, 1, 11, 3, 'cv4.txt', CAST('C++ and some Java; it''s \"quoted\" % _' AS BLOB))",
      "UPDATE RES SET RES_ACTIVE_BIT = 0 WHERE RES_ID = 5",
      "UPDATE RES SET RES_INDUSTRY = 'Retail' WHERE RES_ID IN (4, 8)",
      "UPDATE TAC SET TAC_FLD = 'RES_OFFICE', TAC_FLD_VAL = 'London' "
      "WHERE TAC_ROL_ID = 8 AND TAC_TBL = 'RES' AND TAC_FLD_VAL = '*'",
      // A linked multi-value field of RES: "Has Tags" through RTG; TAG 4
      // repeats the description of TAG 1.
      "CREATE TABLE RTG (RTG_ID INTEGER PRIMARY KEY, RTG_RES_ID INTEGER, RTG_TAG_ID INTEGER, "
      "RTG_CHANGE_COUNT INTEGER DEFAULT 1)",
      "INSERT INTO TBL (TBL_CODE, TBL_DESCR) VALUES ('RTG', 'Resource Tags')",
      "INSERT INTO TLK (TLK_LINK, TLK_MASTER, TLK_MASTER_FLD, TLK_DETAIL, TLK_DETAIL_FLD, "
      "TLK_MASTER_DESCR, TLK_DETAIL_DESCR, TLK_LINK_TBL) VALUES "
      "('MV', 'RES', 'RES_ID', 'TAG', 'TAG_ID', 'Has Tags', 'Tag ID', 'RTG')",
      "INSERT INTO TAG (TAG_ID, TAG_DESCR) VALUES (3, 'Retail'), (4, 'Finance')",
      "INSERT INTO RTG (RTG_ID, RTG_RES_ID, RTG_TAG_ID) VALUES (1, 3, 1), (2, 3, 3), (3, 7, 3), "
      "(4, 4, 4)",
      "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1119) "
      "INSERT INTO RES (RES_ID, RES_DESCR, RES_OFFICE, RES_ACTIVE_BIT) "
      "SELECT i, 'Extra ' || i, 'London', 1 FROM n"};
  return statements;
}

class ResourceSearchTest : public BookingDataTest {
 protected:
  ResourceSearchTest() : BookingDataTest(SearchSetUp()) {}

  template <class Body>
  void AsEachUser(Body body) {
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(admin ? "Administrator" : "jsmith");
      std::unique_ptr<TUserGateway> user = admin ? Admin() : Smith();
      body(**user, admin);
    }
  }

  // What the user may find: active resources, jsmith's own and London's.
  static std::string Reach(bool admin) {
    return admin ? " RES_ACTIVE_BIT = 1" : " RES_ACTIVE_BIT = 1 AND (RES_ID = 2 OR RES_OFFICE = 'London')";
  }

  std::vector<std::string> OracleRows(const std::string& sql) const {
    std::vector<std::string> rows;
    std::istringstream in(Sqlite3(sql));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) rows.push_back(line);
    return rows;
  }
};

std::vector<std::string> Ids(const Resources& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(std::to_string(r->ID));
  return ids;
}

// "id|score" per row.
std::vector<std::string> Scores(const Resources& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    const gateway::TKovField* score = r->GetFieldByName("ContainsScore");
    out.push_back(std::to_string(r->ID) + "|" + (score ? score->GetStrValue() : "?"));
  }
  return out;
}

gateway::TSearchResData Line(const std::string& AField, int32_t AOper, const std::string& AValue) {
  gateway::TSearchResData line;
  line.FTableName = "RES";
  line.FFieldName = AField;
  line.FOperator = AOper;
  line.FValue = AValue;
  return line;
}

gateway::TEscData Entry(const std::string& ALookup, core::Variant AValue) {
  gateway::TEscData entry;
  entry.FName = ALookup;
  entry.FLookup = ALookup;
  entry.FValue = std::move(AValue);
  return entry;
}

// A multi-value entry: its values as a history list.
gateway::TEscData Listed(const std::string& ALookup, const std::vector<std::string>& AIds,
                         const std::vector<std::string>& ANames) {
  std::string xml = "<history>";
  for (size_t i = 0; i < AIds.size(); ++i)
    xml += "<hist><date>1/1/2020</date><id>" + AIds[i] + "</id><name>" + ANames[i] + "</name></hist>";
  gateway::TEscData entry = Entry(ALookup, core::Variant(xml + "</history>"));
  entry.FIsMultiVal = true;
  return entry;
}

gateway::TEscData UseAnd(gateway::TEscData AEntry) {
  AEntry.FUseAndOperator = true;
  return AEntry;
}

// A saved search's resource lines, turned into the selection as the search
// pages do, find the resources the user may find, each with its name and
// the settings' search fields the user may read.
TEST_P(ResourceSearchTest, ASavedSearchFindsWhatTheUserMayFind) {
  TSettingsScope settings("[Search]\nField1=RES_EMAIL\nField2=CurrGrade\nField3=NO_SUCH\n");
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSearchFav fav;
    fav.FResLineData.push_back(Line("RES_DESCR", gateway::OPER_CONTAINS_V, "o"));
    const auto sel = gateway::GetSelectionFields(&fav, "RES", nullptr, "", 0, gw);
    const Resources rows = GetResources(gw, *sel, {});
    std::vector<std::string> ids = Ids(rows);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected = OracleRows(
        "SELECT RES_ID FROM RES WHERE" + Reach(admin) + " AND RES_DESCR LIKE '%o%' ORDER BY CAST(RES_ID AS TEXT)");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ids, expected);
    for (const auto& r : rows) {
      SCOPED_TRACE(r->ID);
      EXPECT_EQ(r->Name, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = " + std::to_string(r->ID)));
      ASSERT_NE(r->GetFieldByName("CurrGrade"), nullptr);
      EXPECT_EQ(r->GetFieldByName("NO_SUCH"), nullptr);
      // jsmith may not read the e-mail addresses: the column is not there.
      const gateway::TKovField* email = r->GetFieldByName("RES_EMAIL");
      if (admin) {
        ASSERT_NE(email, nullptr);
        EXPECT_EQ(email->GetStrValue(),
                  Sqlite3("SELECT COALESCE(RES_EMAIL, '') FROM RES WHERE RES_ID = " + std::to_string(r->ID)));
      } else {
        EXPECT_TRUE(email == nullptr || email->GetStrValue().empty());
      }
    }
  });
}

// An OR in the search's condition cannot reach past the is-searchable
// condition: the inactive resource 5 stays out.
TEST_P(ResourceSearchTest, AnOrInTheConditionKeepsToSearchableResources) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    gateway::TSelectionFields sel;
    sel.SearchString = "RES.RES_ID = 1 OR RES.RES_ID = 5";
    EXPECT_EQ(Ids(GetResources(gw, sel, {})), std::vector<std::string>{"1"});
  });
}

// The document search finds the resources whose skills documents hold the
// text, in any letter case, best score (occurrences) first.
TEST_P(ResourceSearchTest, TheDocumentSearchOrdersByScore) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSelectionFields sel;
    sel.BlobString = "java";
    // Occurrences counted by sqlite3: the text's length less the length
    // without the term, over the term's length.
    const std::vector<std::string> expected = OracleRows(
        "SELECT AVB_TBL_ID || '|' || N FROM (SELECT AVB_TBL_ID, SUM((LENGTH(LOWER(CAST(AVB_VALUE "
        "AS TEXT))) - LENGTH(REPLACE(LOWER(CAST(AVB_VALUE AS TEXT)), 'java', ''))) / 4) AS N "
        "FROM AVB JOIN RES ON RES_ID = AVB_TBL_ID WHERE" + Reach(admin) +
        " AND LOWER(CAST(AVB_VALUE AS TEXT)) LIKE '%java%' GROUP BY AVB_TBL_ID) ORDER BY N DESC");
    EXPECT_EQ(Scores(GetResources(gw, sel, {})), expected);
    EXPECT_EQ(expected.empty(), false);
    if (admin) {
      EXPECT_EQ(expected, (std::vector<std::string>{"3|3", "7|2", "4|1"}));
    }
    // Every term must occur; a phrase is found as written.
    sel.BlobString = "java AND \"sql; java\"";
    EXPECT_EQ(Ids(GetResources(gw, sel, {})),
              admin ? std::vector<std::string>{"3"} : std::vector<std::string>{});
    sel.BlobString = "cobol";
    EXPECT_TRUE(GetResources(gw, sel, {}).empty());
    // Letters outside ASCII in either case: resource 7's document names
    // "MÜLLER" once.
    sel.BlobString = "müller";
    EXPECT_EQ(Scores(GetResources(gw, sel, {})), std::vector<std::string>{"7|1"});
    // A saved search's document line, turned into the selection as the
    // search pages do, with a resource line beside it.
    gateway::TSearchFav fav;
    fav.FResLineData.push_back(Line("RES_OFFICE", gateway::OPER_NOTEQUALS_V, "Berlin"));
    gateway::TSearchSkillData document;
    document.FSklAttrID = 10;
    document.FSklAttr = "Safety Certificate";
    document.FFieldName = "Certificate";
    document.FFieldType = core::ftBlob;
    document.FValue = "Java";
    fav.FSkillLineData.push_back(document);
    const auto saved = gateway::GetSelectionFields(&fav, "RES", nullptr, "", 0, gw);
    EXPECT_EQ(saved->BlobString, "Java");
    const std::vector<std::string> found = Scores(GetResources(gw, *saved, {}));
    const std::vector<std::string> mine = admin ? std::vector<std::string>{"3|3", "7|2"}
                                                : std::vector<std::string>{"7|2"};
    EXPECT_EQ(found, mine);
  });
}

// A document changed after a search is found by the next search: the
// document search is not answered from a cache.
TEST_P(ResourceSearchTest, TheNextSearchSeesAChangedDocument) {
  std::unique_ptr<TUserGateway> admin = Admin();
  gateway::TSelectionFields sel;
  sel.BlobString = "cobol";
  EXPECT_TRUE(GetResources(**admin, sel, {}).empty());
  Sqlite3Write("UPDATE AVB SET AVB_VALUE = CAST('COBOL and Cobol' AS BLOB) WHERE AVB_ID = 21");
  EXPECT_EQ(Scores(GetResources(**admin, sel, {})), std::vector<std::string>{"7|2"});
}

// A hostile document text is searched for as text: it never changes the
// statement, and a text the search language cannot read is refused.
TEST_P(ResourceSearchTest, HostileDocumentTextsAreTexts) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSelectionFields sel;
    for (const char* text : {"x') OR 1=1 --", "' UNION SELECT RES_ID, 99 FROM RES --",
                             "%", "_"}) {
      SCOPED_TRACE(text);
      sel.BlobString = text;
      const Resources rows = GetResources(gw, sel, {});
      const bool inBerlin = std::string(text) == "%" || std::string(text) == "_";
      EXPECT_EQ(Ids(rows), inBerlin && admin ? std::vector<std::string>{"4"} : std::vector<std::string>{});
    }
    // The portal's own quoting of a phrase with a quote and an apostrophe.
    sel.BlobString = "\"it's \"\"quoted\"\"\"";
    EXPECT_EQ(Ids(GetResources(gw, sel, {})),
              admin ? std::vector<std::string>{"4"} : std::vector<std::string>{});
    for (const char* bad : {"\"open", "AND java", "java NEAR"}) {
      SCOPED_TRACE(bad);
      sel.BlobString = bad;
      EXPECT_THROW(GetResources(gw, sel, {}), Exception);
    }
  });
}

// Escalation entries restrict by a text, a link, a calculated field; "[All]"
// and blanks restrict nothing, a link's id that is none adds nothing, and
// a hostile value is a value.
TEST_P(ResourceSearchTest, EscalationEntriesRestrictTheSearch) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSelectionFields sel;
    const struct {
      std::vector<gateway::TEscData> entries;
      const char* oracle;
    } cases[] = {
        {{Entry("RES_OFFICE", core::Variant(std::string("London")))}, "RES_OFFICE = 'London'"},
        {{Entry("RES_GRD_ID", core::Variant(int32_t{2})), Entry("RES_OFFICE", core::Variant(std::string("[All]"))),
          Entry("CurrGrade", core::Variant(std::string("  ")))},
         "RES_GRD_ID = 2"},
        {{Entry("CurrGrade", core::Variant(std::string(
              Sqlite3("SELECT GRD_DESCR FROM GRD WHERE GRD_ID = 3")))),
          Entry("RES_GRD_ID", core::Variant(std::string("abc")))},
         "RES_GRD_ID = 3"},
        {{Entry("RES_OFFICE", core::Variant(std::string("x' OR 1=1 --")))}, "0"},
        {{Entry("RES_OFFICE", core::Variant(std::string(" [All]")))}, "0"},
        {{Entry("NO_SUCH", core::Variant(std::string("1")))}, "1"},
        {{Listed("RES_GRD_ID", {"1", "3"}, {"Junior", "Senior"})}, "RES_GRD_ID IN (1, 3)"},
        {{Listed("RES_OFFICE", {"0", "0"}, {"Paris", "O'Neil') OR (1=1"})}, "RES_OFFICE IN ('Paris')"},
        // A linked multi-value field: any listed value, each description
        // standing for its first row (TAG 4 is not "Finance").
        {{Listed("Has Tags", {"1", "3"}, {"Finance", "Retail"})},
         "RES_ID IN (SELECT RTG_RES_ID FROM RTG WHERE RTG_TAG_ID IN (1, 3))"},
        {{UseAnd(Listed("Has Tags", {"1", "3"}, {"Finance", "Retail"}))},
         "RES_ID IN (SELECT RTG_RES_ID FROM RTG WHERE RTG_TAG_ID = 1) AND "
         "RES_ID IN (SELECT RTG_RES_ID FROM RTG WHERE RTG_TAG_ID = 3)"},
        {{UseAnd(Listed("Has Tags", {}, {}))}, "1"},
        {{Entry("Has Tags", core::Variant(std::string("Finance")))},
         "RES_ID IN (SELECT RTG_RES_ID FROM RTG WHERE RTG_TAG_ID = 1)"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.oracle);
      const Resources rows = GetResources(gw, sel, c.entries);
      EXPECT_EQ(std::to_string(rows.size()),
                Sqlite3("SELECT MIN(101, COUNT(*)) FROM RES WHERE" + Reach(admin) + " AND " + c.oracle));
      for (const auto& r : rows)
        for (const auto& e : c.entries)
          if (e.FLookup != "NO_SUCH") {
            EXPECT_NE(r->GetFieldByName(e.FLookup), nullptr) << e.FLookup;
          }
    }
    // A number field's value must be a number.
    EXPECT_THROW(GetResources(gw, sel, {Entry("RES_BKG_EDIT_HOURS",
                                              core::Variant(std::string("24 OR 1=1")))}),
                 Exception);
    // A skills-document entry needs a document search this read does not make.
    gateway::TEscData skill = Entry("Safety Certificate", core::Variant(std::string("java")));
    skill.IsSkl = true;
    EXPECT_THROW(GetResources(gw, sel, {skill}), Exception);
  });
}

// The condition of the entries: in order, each skipped entry still counting
// for the index of a skills-document entry's alias.
TEST_P(ResourceSearchTest, EscalationConditionText) {
  std::unique_ptr<TUserGateway> admin = Admin();
  gateway::TEscData skill = Entry("Safety Certificate", core::Variant(std::string("java")));
  skill.IsSkl = true;
  EXPECT_EQ(gateway::GetEscCondition(**admin,
                                     {Entry("RES_OFFICE", core::Variant(std::string("O'Neil"))),
                                      Entry("RES_OFFICE", core::Variant(std::string("[All]"))),
                                      skill, Entry("RES_GRD_ID", core::Variant(std::string("-3"))),
                                      Entry("CurrGrade", core::Variant(std::string("Senior")))},
                                     false),
            "RES.RES_OFFICE = _PRM('O''Neil', s) AND (RESBLOBSEARCH32.ContainsScore > 0) AND "
            "_FN(CurrGrade, RES, RES) = _PRM('Senior', s)");
  EXPECT_EQ(gateway::GetEscCondition(**admin, {}, true), "");
}

// An industry-and-specialisation skill compares the calculated score with
// its value (the demonstration's score is the resource's industry); the
// operator must be a comparison and the value is bound.
TEST_P(ResourceSearchTest, MatrixSkillsCompareTheirScore) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSelectionFields sel;
    gateway::RZQXSklParams p;
    p.SklSpecID = 3;
    p.SklIndID = 6;
    p.SklOper = "=";
    p.SklValue = "Retail";
    sel.AddSklParams(p);
    EXPECT_EQ(Ids(GetResources(gw, sel, {})),
              OracleRows("SELECT RES_ID FROM RES WHERE" + Reach(admin) +
                         " AND RES_INDUSTRY = 'Retail' ORDER BY RES_ID"));
    gateway::TSelectionFields hostile;
    p.SklValue = "x' OR 1=1 --";
    hostile.AddSklParams(p);
    EXPECT_TRUE(GetResources(gw, hostile, {}).empty());
    gateway::TSelectionFields badOperator;
    p.SklOper = "= 'Retail' OR 1=1 --";
    badOperator.AddSklParams(p);
    EXPECT_THROW(GetResources(gw, badOperator, {}), Exception);
  });
}

// At most 101 resources come back.
TEST_P(ResourceSearchTest, TheSearchStopsAt101Resources) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    ASSERT_GT(std::stoi(Sqlite3("SELECT COUNT(*) FROM RES WHERE" + Reach(admin))), 101);
    gateway::TSelectionFields sel;
    EXPECT_EQ(GetResources(gw, sel, {}).size(), 101u);
  });
}


// The document search reads only the documents the user may read: with
// jsmith's attribute values kept to his own resource, no London document
// scores for him, while the Administrator's search is unchanged.
TEST_P(ResourceSearchTest, TheDocumentSearchKeepsToTheDocumentsTheUserMayRead) {
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (8, 'AVB', '', 'AVB_TBL_ID', '%RESID', 1)");
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    gateway::TSelectionFields sel;
    sel.BlobString = "java";
    const std::vector<std::string> all{"3|3", "7|2", "4|1"};
    EXPECT_EQ(Scores(GetResources(gw, sel, {})), admin ? all : std::vector<std::string>());
    // The resource itself is still found without the document search.
    sel.BlobString.clear();
    sel.SearchString = "RES.RES_ID = 7";
    EXPECT_EQ(Ids(GetResources(gw, sel, {})), std::vector<std::string>{"7"});
  });
}

KOV_BOOKINGDATA_TRANSPORTS(ResourceSearchTest);

}  // namespace
}  // namespace kov::bookingdata::testing
