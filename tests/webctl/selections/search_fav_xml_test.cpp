// The selection XML of saved searches: the writer's exact text, the
// reader's forms (as the browser's Selections object posts them), and the
// whole path through the stand-in server: posted XML read with the
// session's schema, turned into SQL and run as jsmith and as Administrator,
// in process and over TCP, with the rows sqlite3 gives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/xml/xml_dates.h"
#include "core/xml/xml_helpers.h"
#include "gateway/get_db_data.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "datapath/attribute_fixture.h"
#include "gateway_demo_fixture.h"
#include "platform/convert_error.h"
#include "sql/sql_object.h"
#include "webctl/selections/search_fav_xml.h"

namespace kov::webctl {
namespace {

using gateway::TSearchFav;
using gateway::TSearchResData;

std::string Body(const std::string& xml) {
  const std::string decl = core::GetXmlEnc();
  EXPECT_EQ(xml.substr(0, decl.size()), decl);
  return xml.substr(decl.size());
}

// The text fixes the defaults and the order of the groups: a date of 0 is written as 30/12/1899,
// day zero of the date-time count, and a list without entries still writes its empty element.
TEST(SearchFavXml, AnEmptySearchWritesEveryGroupEmpty) {
  TSearchFav fav;
  EXPECT_EQ(Body(GetXmlFromSearchFav(fav, true)),
            "<selection><date><range>0</range><sdate>30/12/1899</sdate><edate>30/12/1899</edate></date>"
            "<quickexp>false</quickexp><keyattrexp>true</keyattrexp><quicksel></quicksel>"
            "<quickselunescaped>false</quickselunescaped><job><id>0</id><val></val></job>"
            "<avail><use>false</use><val>0</val></avail><dranges></dranges><keyattrs></keyattrs>"
            "<docsearch><doc></doc><val></val></docsearch><tblsels></tblsels><sklsels></sklsels>"
            "</selection>");
}

TEST(SearchFavXml, LinesDatesAndRangesAreWrittenAsTheClientReadsThem) {
  TSearchFav fav;
  // A date-time is a count of days with the time as a fraction, so the sum is one value. The half
  // past two is lost in writing: sdate is expected as 5/3/2024.
  fav.FStartDate = core::EncodeDate(2024, 3, 5) + core::EncodeTime(14, 30, 0, 0);
  fav.FEndDate = core::EncodeDate(2024, 12, 31);
  fav.FQuickSearch = "O'Neil & \"sons\"";
  TSearchResData& line = fav.FResLineData.emplace_back();
  line.FTableName = "RES";
  line.FFieldName = "RES_DESCR";
  line.FValue = "a<b";
  line.FLocked = true;
  // emplace_back may move the elements already in the vector, so line must not be used from here
  // on.
  TSearchResData& in = fav.FResLineData.emplace_back();
  in.FFieldName = "RES_GRD_ID";
  in.FOperator = gateway::OPER_IN_V;
  in.FValue = "<history></history>";
  gateway::TMarketDateRange& range = fav.FDateRanges.emplace_back();
  range.DateRangeID = 7;
  range.StartDate = core::EncodeDate(2026, 1, 2);
  range.EndDate = core::EncodeDate(2026, 1, 9);
  range.Hours = 7.5;
  range.UseHours = true;
  range.CmpName = "<Kitchen>";
  gateway::TSearchSkillData& skill = fav.FSkillLineData.emplace_back();
  skill.FSklAttrID = 12;
  skill.FSklAttr = "Java";
  skill.FFieldName = "Level";
  skill.FOperator = gateway::OPER_MORETHAN_EQUALS_V;
  skill.FValue = "3";
  skill.FIndSklAttrID = 5;  // not written outside the customer-firm mode

  const std::string editable = GetXmlFromSearchFav(fav, true);
  EXPECT_NE(editable.find("<date><range>0</range><sdate>5/3/2024</sdate><edate>31/12/2024</edate></date>"),
            std::string::npos);
  // HTML-encoded, then XML-escaped.
  EXPECT_NE(editable.find("<quicksel>O&amp;#39;Neil &amp;amp; &amp;quot;sons&amp;quot;</quicksel>"),
            std::string::npos);
  // The value is encoded twice, as the quick search is: the less-than sign first becomes an HTML
  // entity, and XML then escapes the ampersand of that entity.
  EXPECT_NE(editable.find("<tblsel><tbllogical>0</tbllogical><table>RES</table><field>RES_DESCR</field>"
                          "<oper>0</oper><id>0</id><val>a&amp;lt;b</val><imp></imp><locked>1</locked>"
                          "<ismultival>false</ismultival></tblsel>"),
            std::string::npos);
  EXPECT_NE(editable.find("<locked>0</locked><ismultival>true</ismultival>"), std::string::npos);
  EXPECT_NE(editable.find("<drange><id>7</id><changecount>0</changecount><sdate><val>2/1/2026</val></sdate>"
                          "<edate><val>9/1/2026</val></edate><hours>7.5</hours><usehours>true</usehours>"
                          "<component><id>0</id><val>&amp;lt;Kitchen&amp;gt;</val></component></drange>"),
            std::string::npos);
  EXPECT_NE(editable.find("<sklsel><attrid>12</attrid><attrname>Java</attrname><parattrid>0</parattrid>"
                          "<parattrname></parattrname><fieldid>0</fieldid><fieldname>Level</fieldname>"
                          "<oper>6</oper><val>3</val><imp></imp><locked>0</locked>"
                          "<ismultival>false</ismultival></sklsel>"),
            std::string::npos);
  EXPECT_EQ(editable.find("indattrid"), std::string::npos);
  // Without the right to edit, every line is locked.
  const std::string locked = GetXmlFromSearchFav(fav, false);
  // The first check would also pass if no line were written at all; the second shows that the
  // lines are there.
  EXPECT_EQ(locked.find("<locked>0</locked>"), std::string::npos);
  EXPECT_NE(locked.find("<locked>1</locked>"), std::string::npos);
}

// Both searches are built from the same field list, so only the kind of the object can account for
// the difference in keyattrs.
TEST(SearchFavXml, ARoleCriteriaWritesNoKeyAttributes) {
  gateway::TREscFields fields(1);
  fields[0].FieldName = "RES_OFFICE";
  fields[0].FLookupName = "RES_OFFICE";
  gateway::TSearchFav fav(fields);
  gateway::TRoleCriteria role(fields);
  EXPECT_NE(GetXmlFromSearchFav(fav, true).find("<keyattrs><keyattr><field>RES_OFFICE</field>"),
            std::string::npos);
  EXPECT_NE(GetXmlFromSearchFav(role, true).find("<keyattrs></keyattrs>"), std::string::npos);
}

// Wraps lines in a selection whose dates, range value and quick-search flag are fixed; the test
// below checks the start date, the range and the flag after each case. rest goes in front of
// tblsels.
std::string Posted(const std::string& lines, const std::string& rest = "") {
  return "<selection><date><range>2</range><sdate>5/3/2024</sdate><edate>6/3/2024</edate></date>"
         "<quickexp>true</quickexp><quicksel>smith</quicksel>" + rest + "<tblsels>" + lines +
         "</tblsels></selection>";
}

// Each case posts one tblsel and names the operator and value it must be stored with. The null
// attributes, table and gateway leave the reader without a schema, so the XML alone decides.
TEST(SearchFavXml, PostedLinesReadAsTheClientSendsThem) {
  struct Case {
    const char* name;
    std::string line;
    int32_t oper;
    std::string value;
  };
  // Operator 8 holds only together with ismultival true; without it the line falls back to 0. A
  // history is read entry by entry and written anew, so a missing date becomes an empty element
  // and an id that contains markup comes out escaped, as text. With ismultival true, a val of
  // plain text gives an empty history, and no val at all gives an empty value.
  const std::vector<Case> cases = {
      {"plain", "<tblsel><field>RES_DESCR</field><oper>4</oper><val>O'Neil &amp; &lt;b&gt;</val></tblsel>", 4,
       "O'Neil & <b>"},
      {"in without ismultival is =", "<tblsel><oper>8</oper><val>x</val></tblsel>", 0, "x"},
      {"history of two",
       "<tblsel><oper>8</oper><ismultival>true</ismultival><val><history>"
       "<hist><id>3</id><name>A &amp; B</name><date>1/1/2020</date></hist>"
       "<hist><id>4</id><name>C</name><date></date></hist></history></val></tblsel>",
       8,
       "<history><hist><id>3</id><name>A &amp; B</name><date>1/1/2020</date></hist>"
       "<hist><id>4</id><name>C</name><date></date></hist></history>"},
      {"history ids cannot add elements",
       "<tblsel><oper>8</oper><ismultival>true</ismultival><val><history>"
       "<hist><id>&lt;/id&gt;&lt;x&gt;</id><name>n</name></hist></history></val></tblsel>",
       8, "<history><hist><id>&lt;/id&gt;&lt;x&gt;</id><name>n</name><date></date></hist></history>"},
      {"multi-valued plain text", "<tblsel><oper>8</oper><ismultival>true</ismultival><val>x</val></tblsel>", 8,
       "<history></history>"},
      {"multi-valued without val", "<tblsel><oper>8</oper><ismultival>true</ismultival></tblsel>", 8, ""},
      {"operator not a number", "<tblsel><oper>x</oper><val>v</val></tblsel>", 0, "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSearchFav fav;
    GetSearchFavFromXml(&fav, Posted(c.line), nullptr, nullptr, nullptr);
    ASSERT_EQ(fav.FResLineData.size(), 1u);
    EXPECT_EQ(fav.FResLineData[0].FOperator, c.oper);
    EXPECT_EQ(fav.FResLineData[0].FValue, c.value);
    // No case has an id directly under tblsel, so -1 means none was given; the ids inside hist
    // entries are not taken for it.
    EXPECT_EQ(fav.FResLineData[0].FIDValue, -1);
    EXPECT_EQ(fav.FStartDate, core::EncodeDate(2024, 3, 5));
    EXPECT_EQ(fav.FDateRangeVal, 2);
    EXPECT_TRUE(fav.FIsQuickSearch);
  }
}

// The writer puts the hours as a bare number and the use-hours flag beside
// it: both read back, as does the "val" child form.
TEST(SearchFavXml, DateRangesReadBothHoursFormsAndTheUseHoursFlag) {
  TSearchFav fav;
  fav.FDateRanges.emplace_back().Hours = 9;
  fav.FDateRanges[0].UseHours = true;
  fav.FDateRanges[0].DateRangeID = 4;
  fav.FDateRanges[0].StartDate = core::EncodeDate(2026, 2, 1);
  fav.FDateRanges[0].CmpName = "Main";
  TSearchFav back;
  GetSearchFavFromXml(&back, GetXmlFromSearchFav(fav, true), nullptr, nullptr, nullptr);
  ASSERT_EQ(back.FDateRanges.size(), 1u);
  EXPECT_EQ(back.FDateRanges[0].Hours, 9);
  EXPECT_TRUE(back.FDateRanges[0].UseHours);
  EXPECT_EQ(back.FDateRanges[0].DateRangeID, 4);
  EXPECT_EQ(back.FDateRanges[0].StartDate, core::EncodeDate(2026, 2, 1));
  EXPECT_EQ(back.FDateRanges[0].CmpName, "Main");
  // back still holds the range of the first read; a size of 2 and not 3 shows that reading
  // replaces the list. A text that is no number gives 0 as hours but -1 as id.
  GetSearchFavFromXml(&back,
                      "<selection><dranges><drange><hours><val>2.5</val></hours></drange>"
                      "<drange><id>x</id><hours>many</hours></drange></dranges></selection>",
                      nullptr, nullptr, nullptr);
  ASSERT_EQ(back.FDateRanges.size(), 2u);
  EXPECT_EQ(back.FDateRanges[0].Hours, 2.5);
  EXPECT_EQ(back.FDateRanges[1].Hours, 0);
  EXPECT_EQ(back.FDateRanges[1].DateRangeID, -1);
}

TEST(SearchFavXml, DatesEmptyTextsAndBrokenXml) {
  TSearchFav fav;
  fav.FJobName = "kept";
  // The number 5 is a plain day count, 4/1/1900, and differs from the empty date 0, so a reset
  // would show.
  fav.FStartDate = 5;
  fav.FResLineData.emplace_back();
  fav.FDefaultViews = {"v"};
  // An empty text clears the lines and keeps the rest.
  GetSearchFavFromXml(&fav, "  ", nullptr, nullptr, nullptr);
  EXPECT_TRUE(fav.FResLineData.empty());
  EXPECT_TRUE(fav.FDefaultViews.empty());
  EXPECT_EQ(fav.FJobName, "kept");
  EXPECT_EQ(fav.FStartDate, 5);
  // So does XML that does not parse; no error.
  fav.FResLineData.emplace_back();
  EXPECT_NO_THROW(GetSearchFavFromXml(&fav, "<selection><tblsels>", nullptr, nullptr, nullptr));
  EXPECT_TRUE(fav.FResLineData.empty());
  EXPECT_EQ(fav.FJobName, "kept");
  // A date with a time part reads as today; a part that is no number as 1
  // or 2000; a month that does not exist raises, keeping what was read.
  GetSearchFavFromXml(&fav, "<selection><date><sdate>5/3/2024 10:00</sdate><edate>x/y/z</edate></date>"
                            "<def_view_templates><v>A</v><v></v><v>B</v></def_view_templates></selection>",
                      nullptr, nullptr, nullptr);
  EXPECT_EQ(fav.FStartDate, core::TodayDate());
  // Each part falls back by itself: x to day 1, y to month 1, z to year 2000.
  EXPECT_EQ(fav.FEndDate, core::EncodeDate(2000, 1, 1));
  EXPECT_EQ(fav.FDefaultViews, (std::vector<std::string>{"A", "B"}));
  // The text means day 1 of month 13. The job is read before the date ranges, so FJobName already
  // holds J when the error is raised.
  EXPECT_THROW(GetSearchFavFromXml(&fav,
                                   "<selection><job><val>J</val></job><dranges><drange><sdate><val>1/13/2024"
                                   "</val></sdate></drange></dranges></selection>",
                                   nullptr, nullptr, nullptr),
               kov::EConvertError);
  EXPECT_EQ(fav.FJobName, "J");
  EXPECT_NO_THROW(GetSearchFavFromXml(nullptr, "<selection/>", nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------- through the server

using gateway::gateway_demo_fixture::GatewayDemoFixture;

// Drives a posted selection the whole way: GetSearchFavFromXml reads it, GetSelectionFields makes
// a condition of it, Run sends that through the gateway, and Oracle asks sqlite the same question
// directly. Both give ascending ids joined by commas, so the results compare as plain text.
class SearchFavXmlDemoTest : public GatewayDemoFixture {
 protected:
  // Row 40 holds a quote, LIKE wildcards and markup, row 41 a text that one case looks up exactly,
  // row 42 a letter outside ASCII. That literal is split after the escape, because a following e
  // is a hex digit and would become part of it.
  SearchFavXmlDemoTest()
      : GatewayDemoFixture("search_fav_xml",
                           {"INSERT INTO RES (RES_ID, RES_DESCR, RES_GRD_ID, RES_OFFICE) VALUES "
                            "(40, 'O''Neil % _x <b>&', 3, 'a'), (41, 'Oxxxxx', 2, NULL), "
                            "(42, 'Ren\xc3\xa9" "e', NULL, 'b')"}) {}

  // Selects RES_ID under ACondition, as the user the gateway stands for, and returns the ids as,
  // for instance, 3,40; no rows give an empty text.
  std::string Run(gateway::TGetDbData& AGateway, const std::string& ACondition) {
    std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLSortField("RES", "RES_ID");
    object->SetCondition(ACondition);
    std::string ids;
    for (const auto& row : gateway::gateway_demo_fixture::RunObject(AGateway, *object))
      ids += (ids.empty() ? "" : ",") + row.at("RES_ID");
    return ids;
  }

  // The inner query sorts before group_concat joins, so the list has the same form as the one from
  // Run. AWhere is put in as it stands and forms the whole WHERE clause, so an OR needs no
  // brackets.
  std::string Oracle(const std::string& AWhere) {
    return Sqlite3("SELECT group_concat(RES_ID, ',') FROM (SELECT RES_ID FROM RES WHERE " + AWhere +
                   " ORDER BY RES_ID)");
  }
};

// A selection as the browser posts it, read with the session's schema
// (the field types come from the table), turned into SQL and run: hostile
// texts match as texts.
TEST_P(SearchFavXmlDemoTest, PostedSelectionsRunAsSqliteSays) {
  struct Case {
    const char* name;
    std::string lines;
    std::string oracle;
  };
  // The contains case is checked with instr and not LIKE, because the percent sign and the
  // underscore in the value must match as themselves; upper on both sides makes the comparison
  // ignore case. In the second case tbllogical 1 joins its line to the one before with OR.
  const std::vector<Case> cases = {
      {"contains with quotes and markup",
       "<tblsel><table>RES</table><field>RES_DESCR</field><oper>4</oper><val>O'Neil % _x &lt;b&gt;&amp;</val>"
       "</tblsel>",
       "instr(upper(RES_DESCR), upper('O''Neil % _x <b>&')) > 0"},
      {"or-joined link field",
       "<tblsel><table>RES</table><field>RES_DESCR</field><oper>0</oper><val>Oxxxxx</val></tblsel>"
       "<tblsel><tbllogical>1</tbllogical><table>RES</table><field>RES_GRD_ID</field><oper>0</oper><id>3</id>"
       "<val>3</val></tblsel>",
       "upper(RES_DESCR) = 'OXXXXX' OR RES_GRD_ID = 3"},
      {"in-list of ids",
       "<tblsel><table>RES</table><field>RES_GRD_ID</field><oper>8</oper><ismultival>true</ismultival><val>"
       "<history><hist><id>2</id><name>g2</name></hist><hist><id>3</id><name>g3</name></hist></history>"
       "</val></tblsel>",
       "RES_GRD_ID IN (2, 3)"},
      {"non-ASCII", "<tblsel><table>RES</table><field>RES_DESCR</field><oper>0</oper><val>Ren\xc3\xa9" "e</val></tblsel>",
       "RES_ID = 42"},
  };
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    schema::TTableInfo* res = gateway.GetTableInfo("RES");
    ASSERT_NE(res, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TSearchFav fav;
      // The skill attributes, table and gateway are passed here, unlike in the tests above, so
      // that the reader can set the field type that is checked below.
      GetSearchFavFromXml(&fav, core::GetXmlEnc() + Posted(c.lines), &gateway.GetSklAttrs(), res, &gateway);
      ASSERT_FALSE(fav.FResLineData.empty());
      EXPECT_NE(fav.FResLineData[0].FFieldType, core::ftUnknown);
      const std::unique_ptr<gateway::TSelectionFields> sel =
          gateway::GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
      ASSERT_FALSE(sel->SearchString.empty());
      SCOPED_TRACE(sel->SearchString);
      const std::string got = Run(gateway, sel->SearchString);
      const std::string want = Oracle(c.oracle);
      // Guards against a case that passes only because both sides are empty.
      EXPECT_FALSE(want.empty()) << "every case finds rows";
      // The administrator must get exactly the rows sqlite finds. For jsmith the rights may hide
      // some, so his ids need only be among them, and finding none is accepted.
      if (admin) {
        EXPECT_EQ(got, want);
      } else {
        // Cuts got at its commas: for 3,40 the first turn takes 3 and moves at to 2, the second
        // finds no comma, takes 40 and sets at to npos, which ends the loop.
        for (size_t at = 0; !got.empty() && at != std::string::npos;) {
          const size_t comma = got.find(',', at);
          const std::string id = got.substr(at, comma == std::string::npos ? comma : comma - at);
          // The commas around both texts make whole ids match, so that 4 is not found inside 40.
          EXPECT_NE(("," + want + ",").find("," + id + ","), std::string::npos) << id;
          at = comma == std::string::npos ? comma : comma + 1;
        }
      }
    }
  });
}

// The demonstration cases run once in process and once over TCP; the plain TEST cases above need
// no server.
INSTANTIATE_TEST_SUITE_P(Transports, SearchFavXmlDemoTest,
                         ::testing::Values(appserver::demo_test::Transport::InProcess,
                                           appserver::demo_test::Transport::Tcp),
                         appserver::datapath_test::AttributeTransportName);

}  // namespace
}  // namespace kov::webctl
