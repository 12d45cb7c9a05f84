/*
 * Checks the readers that turn small XML texts into lists, records, SQL fragments and history
 * entries. Most take the top node of the text and walk its children by name or position. Empty or
 * broken texts mostly give an empty result or leave the output untouched, but an id bound for SQL
 * and a history date raise EConvertError when they are malformed. Hist and Entry build the history
 * texts that several tests share.
 */
#include "core/xml/xml_readers.h"

#include <gtest/gtest.h>

#include "core/time/calendar_dates.h"
#include "core/xml/xml_dates.h"
#include "core/xml/xml_settings.h"
#include "platform/convert_error.h"

namespace kov::core {
namespace {

std::string Hist(const std::string& entries) { return "<history>" + entries + "</history>"; }

// Inserts id and name unescaped, so callers must pass text that is valid inside an element. The
// date is fixed because the tests using this helper look only at ids and names.
std::string Entry(const std::string& id, const std::string& name) {
  return "<hist><date>3/11/2014</date><id>" + id + "</id><name>" + name + "</name></hist>";
}

TEST(GetNodeValAsStr, ChildValueRules) {
  IXMLNodePtr r = GetTopNodeFromXml(
      "<r><n>abc</n><m><x>1</x></m><e/><c><![CDATA[q]]></c><k><!--z--></k><n>second</n></r>");
  EXPECT_EQ(GetNodeValAsStr(r, "n"), "abc");
  // A child that holds an element gives that element's XML, without the tags of the child itself.
  // Of two children with the same name the first one counts, as "n" shows.
  EXPECT_EQ(GetNodeValAsStr(r, "m"), "<x>1</x>");
  EXPECT_EQ(GetNodeValAsStr(r, "e"), "");
  EXPECT_EQ(GetNodeValAsStr(r, "missing"), "");
  EXPECT_EQ(GetNodeValAsStr(r, "N"), "");
  // Every kind but text reports as element, so CDATA and comments give XML.
  EXPECT_EQ(GetNodeValAsStr(r, "c"), "<![CDATA[q]]>");
  EXPECT_EQ(GetNodeValAsStr(r, "k"), "<!--z-->");
  EXPECT_EQ(GetNodeValAsStr(nullptr, "n"), "");
}

TEST(GetSortList, NameAndOrder) {
  TSortFieldList list = GetSortList(
      "<sort><f><name>RES_DESCR</name><order>1</order></f>"
      "<f><name>RES_ID</name><order>x</order></f><f><name>N</name></f></sort>");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Field, "RES_DESCR");
  // Only the order "1" is seen to sort descending; "x" and a missing order element both fall back
  // to ascending.
  EXPECT_EQ(list[0].SortOrder, q3oDesc);
  EXPECT_EQ(list[1].Field, "RES_ID");
  EXPECT_EQ(list[1].SortOrder, q3oAsc);
  EXPECT_EQ(list[2].SortOrder, q3oAsc);
  EXPECT_EQ(list[0].Alias, "");
  EXPECT_TRUE(GetSortList("").empty());
  EXPECT_TRUE(GetSortList("<broken").empty());
}

TEST(GetListFromXml, ValuesOfChildren) {
  auto list = GetListFromXml("<l><v>a</v><v/><v><x>1</x></v><v>b</v></l>");
  ASSERT_TRUE(list);
  // The empty element gives an empty entry; the one holding an element is skipped.
  EXPECT_EQ(list->ToStringArray(), (std::vector<std::string>{"a", "", "b"}));
  // An empty text and a lone declaration both mean no entries. The list must still exist, as a
  // null one is what a refused text gives.
  for (const std::string& text : {std::string(), GetXmlEnc()}) {
    auto empty = GetListFromXml(text);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count(), 0);
  }
}

TEST(GetFieldTableList, PairsAndIdGroupFields) {
  // The old entry must be gone after the call: ids is refilled, not extended. The match on "true"
  // is exact, so F2 with "True" is in the pairs but not among the ids.
  TFieldTableArray ids{{"old", "old"}};
  TFieldTableArray pairs = GetFieldTableList(
      "<l><i><field>F1</field><table>T1</table><isid>true</isid></i>"
      "<i><field>F2</field><table>T2</table><isid>True</isid></i></l>",
      ids);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].FieldName, "F2");
  EXPECT_EQ(pairs[1].TableName, "T2");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].FieldName, "F1");
  EXPECT_TRUE(GetFieldTableList(GetXmlEnc(), ids).empty());
  // The ids are cleared even when the text holds no items.
  EXPECT_TRUE(ids.empty());
}

TEST(GetTableIdRecord, ReadsTableAndId) {
  struct Case {
    std::string xml;
    std::string table;
    int32_t id;
  } cases[] = {
      {"<r><t>RES</t><i>12</i></r>", "RES", 12},
      {"<r><t>RES</t><i/></r>", "RES", 5},       // empty id keeps the previous one
      {"<r><t>RES</t><i>x</i></r>", "RES", -1},  // not an integer
      {"<r><t>RES</t></r>", "before", 5},        // too few children: untouched
      {"<r/>", "before", 5},
      {"<r>", "before", 5},  // not well-formed
      {"", "before", 5},
  };
  for (const Case& c : cases) {
    // Both outputs start from known values for each case, so that an untouched one can be told
    // from one that was written.
    std::string table = "before";
    int32_t id = 5;
    // Children are read by position, table first and id second. With fewer than two children
    // nothing is written, so the table name also stays "before".
    GetTableIdRecord(c.xml, table, id);
    EXPECT_EQ(table, c.table) << c.xml;
    EXPECT_EQ(id, c.id) << c.xml;
  }
  std::string table = "before";
  int32_t id = 5;
  GetTableIdRecord(GetXmlEnc(), table, id);
  EXPECT_EQ(table, "before");
}

TEST(GetHistXmlAsSql, IdsAndQuotedNames) {
  // The flag chooses ids when true and names when false; the last argument stands in for blank
  // names, as the second entry below shows.
  EXPECT_EQ(GetHistXmlAsSql(Hist(Entry("4", "a") + Entry("9", "b")), true, "-"), "(4,9)");
  EXPECT_EQ(GetHistXmlAsSql(Hist(Entry("4", "O'Neil") + Entry("9", "  ")), false, "-"),
            "(_PRM('O''Neil',s),_PRM('-',s))");
  // Names are trimmed before quoting. The id is not used in this mode.
  EXPECT_EQ(GetHistXmlAsSql(Hist(Entry("-3", " x ")), false, "-"), "(_PRM('x',s))");
  EXPECT_EQ(GetHistXmlAsSql(Hist(Entry("-3", "x") + "<other/>"), true, "-"), "(-3)");
  // No entries give an empty string rather than "()", so a caller has to handle that case before
  // building a condition from it.
  EXPECT_EQ(GetHistXmlAsSql(Hist(""), true, "-"), "");
  EXPECT_EQ(GetHistXmlAsSql("<History>" + Entry("4", "a") + "</History>", true, "-"), "");
  EXPECT_EQ(GetHistXmlAsSql("", true, "-"), "");
}

TEST(GetHistXmlAsSql, RefusesIdsThatAreNotWholeNumbers) {
  for (const char* id : {"4) OR (1=1", "", " 4", "4.0", "+", "0x10", "1,2"}) {
    // The bad id comes second, after a valid one, so the check has to cover every entry. Ids go
    // into the SQL without quotes, which is why even a leading blank or "4.0" is refused.
    EXPECT_THROW(GetHistXmlAsSql(Hist(Entry("1", "a") + Entry(id, "b")), true, "-"), EConvertError)
        << id;
  }
  // Names are quoted, so any text is safe there.
  EXPECT_EQ(GetHistXmlAsSql(Hist(Entry("x", "a')--")), false, "-"), "(_PRM('a'')--',s))");
}

TEST(GetHistXmlAsList, TrimmedNames) {
  auto list = GetHistXmlAsList(Hist(Entry("1", " Smith ") + Entry("2", "") + "<x/>"));
  // Elements other than "hist" are skipped, but an entry with an empty name still takes its place
  // in the list.
  EXPECT_EQ(list->ToStringArray(), (std::vector<std::string>{"Smith", ""}));
  EXPECT_EQ(GetHistXmlAsList("<other/>")->Count(), 0);
}

TEST(GetHistXmlAsSqlForDisplay, BracketsOnlyAroundSeveral) {
  EXPECT_EQ(GetHistXmlAsSqlForDisplay(Hist(Entry("1", "A")), "[", "]"), "'A'");
  EXPECT_EQ(GetHistXmlAsSqlForDisplay(Hist(Entry("1", "A") + Entry("2", "B")), "[", "]"),
            "['A','B']");
  // Unlike the two functions above, this one keeps the blanks around a name. Quotes are doubled
  // here as well.
  EXPECT_EQ(GetHistXmlAsSqlForDisplay(Hist(Entry("1", "O'Neil") + Entry("2", " J ")), "", ""),
            "'O''Neil',' J '");
  EXPECT_EQ(GetHistXmlAsSqlForDisplay(Hist(""), "[", "]"), "");
}

TEST(GetHistoryArrayFromXml, DatesAndIdsOfHistEntries) {
  // Any name for the node itself; only its "hist" children count.
  IXMLNodePtr node = GetTopNodeFromXml(
      "<h><hist><date>3/11/2014</date><id>17</id><name>Smith</name></hist>"
      "<other><date>1/1/2000</date><id>1</id></other>"
      "<hist><date>31/12/1999</date><id>x7</id></hist>"
      "<hist><id>-4</id></hist></h>");
  // An empty text has no three parts, so this gives the current day without a time, the same value
  // that an entry without a date receives.
  const TDateTime today = GetDateFromStr("");
  const THistoryArray entries = GetHistoryArrayFromXml(node);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].HistoryStart(), 41946.0);  // days from 30/12/1899
  EXPECT_EQ(entries[0].HistoryID(), 17);
  EXPECT_EQ(entries[1].HistoryStart(), 36525.0);
  // An id that is not an integer becomes -1 and the entry is kept. A negative id such as -4 is
  // passed through.
  EXPECT_EQ(entries[1].HistoryID(), -1);
  // No date: today.
  EXPECT_EQ(entries[2].HistoryStart(), today);
  EXPECT_EQ(entries[2].HistoryID(), -4);

  EXPECT_TRUE(GetHistoryArrayFromXml(nullptr).empty());
  EXPECT_TRUE(GetHistoryArrayFromXml(GetTopNodeFromXml("<history/>")).empty());
  // A date that is present but impossible raises for the whole node; it does not fall back to
  // today.
  EXPECT_THROW(GetHistoryArrayFromXml(
                   GetTopNodeFromXml("<history><hist><date>31/2/2014</date></hist></history>")),
               EConvertError);
}

}  // namespace
}  // namespace kov::core
