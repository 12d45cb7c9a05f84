// Saved searches and their lines as JSON, without a server: display values,
// the written text (read back by Python's json module) and reading keys.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "gateway/models/search_fav.h"
#include "gateway/models/search_fav_json.h"
#include "platform/convert_error.h"
#include "support/run_command.h"

namespace kov::gateway {
namespace {

// Python's reading of a JSON text, written back with sorted keys.
std::string PythonJson(const std::string& text) {
  // The text reaches Python as one shell-quoted argument, so quotes inside the JSON survive the
  // shell. Standard error joins the output, so when Python cannot parse the text its message comes
  // back as the result and shows in the failed check. print adds a newline, which an exact
  // comparison has to expect.
  return test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1]), "
      "sort_keys=True))' " +
      test_support::ShellQuoted(text) + " 2>&1");
}

// Entry 5 has a name of one blank, so a display text made from this list must name only entries 4,
// 6 and 7. The golden JSON below repeats the list, so a change here means changing that text too.
constexpr const char* kHistory =
    "<history><hist><id>4</id><name>Smith</name><date>1/1/2024</date></hist>"
    "<hist><id>5</id><name> </name></hist>"
    "<hist><id>6</id><name>Jones</name></hist><hist><id>7</id><name>O'Neil</name></hist>"
    "</history>";

TEST(SearchResData, DisplayValueByOperatorFieldAndType) {
  // A TDateTime counts days, with the time as the fraction, so date and time are simply added.
  // 13:05 lets the "h:nn am/pm" case show 1:05 pm, which proves the twelve-hour clock.
  const core::TDateTime leapDay = core::EncodeDate(2024, 2, 29) + core::EncodeTime(13, 5, 0, 0);
  const struct Case {
    const char* value;
    core::TDateTime date;
    const char* field;
    core::TFieldType type;
    int32_t oper;
    const char* format;
    const char* expected;
  } cases[] = {
      // "in": the names of the history list, blank ones skipped.
      {kHistory, 0, "RES_DESCR", core::ftString, OPER_IN_V, "", "Smith, Jones or O'Neil"},
      {"<history><hist><name>x</name></hist><hist><name>y</name></hist></history>", 0, "F",
       core::ftString, OPER_IN_V, "", "x or y"},
      {"<history><hist><name>x</name></hist></history>", 0, "F", core::ftString, OPER_IN_V, "", "x"},
      {"", 0, "F", core::ftString, OPER_IN_V, "", ""},
      // Yes/no fields by name or type.
      {"1", 0, "RDR_ISFLEXIBLEDATE_BIT", core::ftInteger, 0, "", "true"},
      {"0", 0, "RDR_ISFLEXIBLEDATE_BIT", core::ftInteger, 0, "", "false"},
      {"yes", 0, "RES_ACTIVE_BIT", core::ftString, 0, "", "false"},
      // Any non-zero number is true, as the variant conversion reads it.
      {"01", 0, "RES_ACTIVE_BIT", core::ftString, 0, "", "true"},
      {"-1", 0, "RES_ACTIVE_BIT", core::ftString, 0, "", "true"},
      {"True", 0, "F", core::ftBoolean, 0, "", "true"},
      {"00", 0, "RES_ACTIVE_BIT", core::ftString, 0, "", "false"},
      {"", 0, "F", core::ftBoolean, 0, "", "false"},
      {"1", 0, "F", core::ftBoolean, 0, "", "true"},
      {"1", 0, "_BIT", core::ftString, 0, "", "true"},
      {"1", 0, "BIT", core::ftString, 0, "", "1"},
      // Dates in the format given; the date 0 shows nothing.
      {"29/02/2024", leapDay, "RES_UPDATED_ON", core::ftDateTime, 3, "dd/mm/yyyy", "29/02/2024"},
      {"x", leapDay, "F", core::ftDate, 3, "d mmm yyyy h:nn am/pm", "29 Feb 2024 1:05 pm"},
      {"01/01/2024", 0, "F", core::ftDate, 3, "dd/mm/yyyy", ""},
      // Anything else as it is.
      {"Smith", leapDay, "RES_DESCR", core::ftString, 0, "dd/mm/yyyy", "Smith"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TSearchResData::GetDisplayValue(c.value, c.date, c.field, c.type, c.oper, c.format),
              c.expected)
        << c.value << " " << c.field;
}

// A date line, an in-list line and a dated skill line. The golden test writes them out, and the
// reading tests start from them so that a line left over after reading would show.
TSearchFav SampleSearch() {
  TSearchFav fav;
  fav.SetSavedID(41);
  // The length has to be set before the lines are touched: the references taken below point into
  // the array, and setting the length again while they are in use could leave them dangling.
  fav.SetResLength(2);
  TSearchResData& date = fav.FResLineData[0];
  date.FTableName = "RES";
  date.FFieldName = "RES_UPDATED_ON";
  date.FOperator = 3;
  date.FValue = "05/03/2024";
  date.FIDValue = -1;
  // The display text comes from this value and the caller's format, while the control text in
  // FValue is written as it stands: "05/03/2024" is shown as "5 March 2024".
  date.FDateValue = core::EncodeDate(2024, 3, 5);
  date.FFieldType = core::ftDateTime;
  date.FFieldAlias = "Updated <on>";
  date.FLogical = 1;
  TSearchResData& names = fav.FResLineData[1];
  names.FTableName = "RES";
  names.FFieldName = "RES_DESCR";
  names.FOperator = OPER_IN_V;
  names.FValue = kHistory;
  names.FFieldType = core::ftString;
  fav.SetSklLength(1);
  TSearchSkillData& skill = fav.FSkillLineData[0];
  skill.FSklAttr = "Safety Certificate";
  skill.FSklAttrID = 10;
  skill.FSklFieldID = 6;
  skill.FSklParAttrID = 9;
  skill.FSklParAttrName = "Qualifications";
  skill.FValue = "31/12/2025";
  // This text must not reach the JSON: the golden text has "31 December 2025" as the skill's
  // display value, worked out from FDateValue.
  skill.FDisplayValue = "shown";
  skill.FDateValue = core::EncodeDate(2025, 12, 31);
  skill.FFieldType = core::ftDateTime;
  skill.FOperator = 6;
  return fav;
}

// The exact text fixes the order of the keys and the escaping: each slash becomes \/ while < and >
// stay plain. Python then shows that an independent parser turns \/ back into a slash.
TEST(SearchFavJson, WritesTheGoldenTextThatPythonReads) {
  const std::string text = SearchFavToJson(SampleSearch(), "d mmmm yyyy");
  EXPECT_EQ(text,
            R"({"reslines":[{"fieldName":"RES_UPDATED_ON","tableName":"RES","valueControlValID":-1,)"
            R"("valueControlVal":"05\/03\/2024","valueDisplayVal":"5 March 2024",)"
            R"("fieldDescr":"Updated <on>","operID":3,"tbllogical":1,"isDate":true},)"
            R"({"fieldName":"RES_DESCR","tableName":"RES","valueControlValID":0,)"
            R"("valueControlVal":"<history><hist><id>4<\/id><name>Smith<\/name><date>1\/1\/2024)"
            R"(<\/date><\/hist><hist><id>5<\/id><name> <\/name><\/hist><hist><id>6<\/id>)"
            R"(<name>Jones<\/name><\/hist><hist><id>7<\/id><name>O'Neil<\/name><\/hist><\/history>",)"
            R"("valueDisplayVal":"Smith, Jones or O'Neil","fieldDescr":"","operID":8,"tbllogical":0,)"
            R"("isDate":false}],)"
            R"("skilllines":[{"fieldName":"","tableName":"","valueControlValID":0,)"
            R"("valueControlVal":"31\/12\/2025","valueDisplayVal":"31 December 2025","fieldDescr":"",)"
            R"("operID":6,"tbllogical":0,"isDate":true,"attrID":10,"attrName":"Safety Certificate",)"
            R"("parAttrID":9,"parAttrName":"Qualifications","fieldID":6}],"scr_id":41})");
  // Python reads the same values back.
  const std::string parsed = PythonJson(text);
  EXPECT_NE(parsed.find(R"("valueDisplayVal": "5 March 2024")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("valueControlVal": "05/03/2024")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("scr_id": 41)"), std::string::npos) << parsed;
  // Sorting puts attrName, fieldDescr and fieldID side by side, since capital D comes before
  // capital I, so one search checks three keys of the skill line.
  EXPECT_NE(parsed.find(R"("attrName": "Safety Certificate", "fieldDescr": "", "fieldID": 6)"),
            std::string::npos)
      << parsed;

  // A search without lines: two empty arrays and its id.
  TSearchFav empty;
  empty.SetSavedID(7);
  const std::string emptyText = SearchFavToJson(empty, "dd/mm/yyyy");
  EXPECT_EQ(emptyText, R"({"reslines":[],"skilllines":[],"scr_id":7})");
  EXPECT_EQ(PythonJson(emptyText), "{\"reslines\": [], \"scr_id\": 7, \"skilllines\": []}\n");
}

// Each case reads into a search that already has two resource lines and a skill line, then writes
// it back. The id stays 41 whatever scr_id says, and the display text, description and date flag
// sent in the input are not taken over.
TEST(SearchFavJson, ReadingTakesTextsAndNumbersAndReplacesTheLines) {
  struct Case {
    const char* json;
    const char* expected;  // the search written back, with the date format "dd/mm/yyyy"
  } cases[] = {
      // Numbers as text; "abc" gives -1 for the id and 0 for the operator.
      {R"({"reslines":[{"fieldName":"RES_DESCR","tableName":"RES","valueControlValID":"abc",)"
       R"("operID":"abc","tbllogical":"2","valueControlVal":5,"valueDisplayVal":"ignored",)"
       R"("fieldDescr":"ignored","isDate":true}],"scr_id":99})",
       R"({"reslines":[{"fieldName":"RES_DESCR","tableName":"RES","valueControlValID":-1,)"
       R"("valueControlVal":"5","valueDisplayVal":"5","fieldDescr":"","operID":0,"tbllogical":2,)"
       R"("isDate":false}],"skilllines":[],"scr_id":41})"},
      // Skill lines without a catalogue: ids as text, -1 when not numbers.
      {R"({skilllines:[{attrID:'12',parAttrID:'x',fieldID:5.5,attrName:'Spanish',)"
       R"(parAttrName:null,valueControlValID:'7',operID:'1'}]})",
       R"({"reslines":[],"skilllines":[{"fieldName":"","tableName":"","valueControlValID":7,)"
       R"("valueControlVal":"","valueDisplayVal":"","fieldDescr":"","operID":1,"tbllogical":0,)"
       R"("isDate":false,"attrID":12,"attrName":"Spanish","parAttrID":-1,"parAttrName":"",)"
       R"("fieldID":-1}],"scr_id":41})"},
      // No arrays: the lines are gone; an element that is no object is a bare line.
      {R"({"scr_id":3})", R"({"reslines":[],"skilllines":[],"scr_id":41})"},
      {R"({"reslines":"none","skilllines":[1]})",
       R"({"reslines":[],"skilllines":[{"fieldName":"","tableName":"","valueControlValID":0,)"
       R"("valueControlVal":"","valueDisplayVal":"","fieldDescr":"","operID":0,"tbllogical":0,)"
       R"("isDate":false,"attrID":0,"attrName":"","parAttrID":0,"parAttrName":"","fieldID":0}],)"
       R"("scr_id":41})"},
  };
  // An absent number and an unreadable one differ: the bare line from [1] gets attrID 0, while
  // parAttrID 'x' and fieldID 5.5 give -1.
  for (const Case& c : cases) {
    TSearchFav fav = SampleSearch();
    UpdateSearchFavFromJson(fav, c.json, nullptr);
    EXPECT_EQ(SearchFavToJson(fav, "dd/mm/yyyy"), c.expected) << c.json;
  }
  // Texts that are no JSON object change nothing.
  const std::string before = SearchFavToJson(SampleSearch(), "dd/mm/yyyy");
  // The fourth text opens like a valid object and breaks only inside the array, so the whole text
  // has to be parsed before the old lines are dropped.
  for (const char* text : {"", "[]", "not json", "{\"reslines\":[}", "42"}) {
    TSearchFav fav = SampleSearch();
    UpdateSearchFavFromJson(fav, text, nullptr);
    EXPECT_EQ(SearchFavToJson(fav, "dd/mm/yyyy"), before) << text;
  }
}

TEST(SearchFavJson, DatesOfTheSearchControl) {
  // 0.75 is 18:00, so a fallback that kept the time of day would not equal the bare date expected
  // below.
  const core::TDateTime today = core::EncodeDate(2026, 7, 14) + 0.75;
  // The parts are day, month and year, split at slashes or blanks. A part that is no number takes
  // a default: day 1, month 1 or year 2000. A dash does not split, so "2024-03-05" is a single
  // part and falls back to today.
  const struct {
    const char* text;
    core::TDateTime expected;
  } cases[] = {
      {"05/03/2024", core::EncodeDate(2024, 3, 5)},
      {"29/2/2024", core::EncodeDate(2024, 2, 29)},
      {"31/12/1999", core::EncodeDate(1999, 12, 31)},
      {"5 3 2024", core::EncodeDate(2024, 3, 5)},
      {"x/3/2024", core::EncodeDate(2024, 3, 1)},
      {"5/y/2024", core::EncodeDate(2024, 1, 5)},
      {"5/3/z", core::EncodeDate(2000, 3, 5)},
      // Any other number of parts: today, without the time.
      {"2024-03-05", core::EncodeDate(2026, 7, 14)},
      {"", core::EncodeDate(2026, 7, 14)},
      {"1/2/3/4", core::EncodeDate(2026, 7, 14)},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDateFromControlStr(c.text, today), c.expected) << c.text;
  // Parts that are numbers get no default: day 0, month 13 or 29 February of 2023 must raise the
  // conversion error instead of becoming a nearby date.
  for (const char* text : {"31/02/2024", "29/02/2023", "1/13/2024", "0/1/2024", "1/0/2024"})
    EXPECT_THROW(GetDateFromControlStr(text, today), EConvertError) << text;
}

}  // namespace
}  // namespace kov::gateway
