/*
 * Checks what can be done with a script without a database: reading the comment block at its top,
 * storing the details in a stream, and putting values in place of prm(...). The header reader
 * fills a TScriptDetails, whose stream form depends on the structure version of the stream.
 * Expansion finds each placeholder's parameter by name in the details, takes the value at the same
 * index from a list and turns it into SQL text by the data type. Date texts also depend on the
 * current structure version, so those tests set it with a guard.
 */
#include "database/scripts/sql_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/text/string_list.h"
#include "script_lines.h"
#include "support/error_of.h"
#include "support/hex.h"
#include "support/structure_version_guard.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using test_support::Hex;

// The details as one text: description, then name|description|type|default
// of each parameter.
std::string Shown(const TScriptDetails& d) {
  std::string out = d.Description();
  for (int32_t i = 0; i < d.GetParameterCount(); ++i) {
    const TScriptParam& p = d.GetParameters(i);
    out +=
        " [" + p.Name() + "|" + p.Description() + "|" + p.DataType() + "|" + p.DefaultValue() + "]";
  }
  return out;
}

struct HeaderCase {
  const char* what;
  std::vector<std::string> lines;
  const char* shown;
};

// The header has to be the first line that is not blank; once SQL has come, a later block is not
// read. Each line is split at its first '=', so DESCRIPTION=a=b gives a=b, and blanks around name
// and value are dropped. Names inside braces belong to a parameter only if PARAMETER came before.
TEST(ScriptHeader, ReadsDescriptionAndParameters) {
  const HeaderCase cases[] = {
      {"full header",
       {"", "  /*SCRIPTDETAILS", "Description = Close old bookings ", "PARAMETER", "{",
        "Name=CUTOFF", "Description=Last day", "DataType=Date", "DefaultValue=2024,1,1", "}",
        "Parameter", "{", "name=STATUS", "datatype=QuotedString", "}", "*/",
        "update BKG set BKG_STATUS = prm(STATUS);"},
       "Close old bookings [CUTOFF|Last day|Date|2024,1,1] [STATUS||QuotedString|]"},
      {"any case for the keywords, '=' inside a value",
       {"/*scriptdetails", "DESCRIPTION=a=b", "*/"},
       "a=b"},
      {"names that are not writable properties are ignored",
       {"/*SCRIPTDETAILS", "FileName=x.SQL", "Colour=red", "PARAMETER", "{", "ParameterType=1",
        "Name=N", "Nonsense=1", "}", "*/"},
       " [N|||]"},
      {"no header: the first line is SQL", {"", "delete from X;", "/*SCRIPTDETAILS", "*/"}, ""},
      {"lines after the header are not read",
       {"/*SCRIPTDETAILS", "Description=one", "*/", "Description=two"},
       "one"},
      {"braces without PARAMETER belong to nothing",
       {"/*SCRIPTDETAILS", "{", "Name=LOST", "}", "Description=kept", "*/"},
       "kept"},
      {"other header lines are ignored",
       {"/*SCRIPTDETAILS", "some words", "PARAMETER", "{", "more words", "Name=P", "}", "*/"},
       " [P|||]"},
      {"an empty file", {}, ""},
  };
  for (const HeaderCase& c : cases) {
    TScriptDetails details;
    ReadScriptHeader(testing::Lines(c.lines), details);
    EXPECT_EQ(Shown(details), c.shown) << c.what;
    // Holds for the case with a FileName line too: the file name is set by the code that loads the
    // script, not by the header.
    EXPECT_EQ(details.FileName(), "") << c.what;
  }
}

// In the second case the closing mark stands inside the braces of a parameter, so it does not end
// the header and the text runs out first.
TEST(ScriptHeader, AHeaderThatIsNotClosedIsRefused) {
  for (const std::vector<std::string>& lines : std::vector<std::vector<std::string>>{
           {"/*SCRIPTDETAILS", "Description=x"},
           {"/*SCRIPTDETAILS", "PARAMETER", "{", "Name=P", "*/"},
       }) {
    TScriptDetails details;
    EXPECT_EQ(ErrorOf([&] { ReadScriptHeader(testing::Lines(lines), details); }), "Error in Script Details");
  }
}

// Looking up a name ignores case and answers -1 when there is none, whereas asking for an index
// outside the list raises an error. So the result of GetParameterIndex must be checked before it
// is used as an index.
TEST(ScriptDetails, ParametersByIndexAndName) {
  TScriptDetails details;
  details.AddParameter().SetName("First");
  details.AddParameter().SetName("SECOND");
  EXPECT_EQ(details.GetParameterIndex("second"), 1);
  EXPECT_EQ(details.GetParameterIndex("FIRST"), 0);
  EXPECT_EQ(details.GetParameterIndex("third"), -1);
  EXPECT_EQ(ErrorOf([&] { details.GetParameters(2); }), "Parameter out of range (2)");
  EXPECT_EQ(ErrorOf([&] { details.GetParameters(-1); }), "Parameter out of range (-1)");
}

// Whatever is not one of the three special names counts as spString, even Integer and the empty
// text. The kind therefore does not tell an integer from a raw text; ScriptParamReplacementString
// goes by the name of the type and does check integers.
TEST(ScriptDetails, ParameterTypeFollowsTheDataType) {
  const std::pair<const char*, TScriptParamType> cases[] = {{"QuotedString", spQuotedString},
                                                            {"NUMBER", spNumber},
                                                            {"date", spDate},
                                                            {"String", spString},
                                                            {"Integer", spString},
                                                            {"", spString}};
  for (const auto& [type, expected] : cases) {
    TScriptParam p;
    p.SetDataType(type);
    EXPECT_EQ(p.ParameterType(), expected) << type;
  }
}

// Description, file name, then the parameter list: a count and each
// parameter's description, name, type and (from version 19) default value.
constexpr const char* kDetails129 =
    "01000000 4400 | 05000000 6600 2E00 5300 5100 4C00 | 01000000 |"
    "01000000 7000 | 01000000 4E00 | 06000000 4E00 7500 6D00 6200 6500 7200 | 01000000 3100";
constexpr const char* kDetails18 =
    "01000000 4400 | 05000000 6600 2E00 5300 5100 4C00 | 01000000 |"
    "01000000 7000 | 01000000 4E00 | 06000000 4E00 7500 6D00 6200 6500 7200";

// Built through the header reader. The file name has to be added afterwards, since a header cannot
// set it.
TScriptDetails Sample() {
  TScriptDetails details;
  ReadScriptHeader(testing::Lines({"/*SCRIPTDETAILS", "Description=D", "PARAMETER", "{", "Description=p",
                          "Name=N", "DataType=Number", "DefaultValue=1", "}", "*/"}),
                   details);
  details.SetFileName("f.SQL");
  return details;
}

// 18 and 19 are the versions on either side of the change. Writing and reading are each compared
// with fixed bytes, not with each other, so the same mistake in both would still show.
TEST(ScriptDetails, StreamFormByVersion) {
  const std::pair<int32_t, const char*> cases[] = {
      {129, kDetails129}, {19, kDetails129}, {18, kDetails18}};
  for (const auto& [version, hex] : cases) {
    TScriptDetails details = Sample();
    core::TMemoryStream out;
    // Must be set before writing, as the version decides whether the default value is written. The
    // reading stream needs the same one, or the fields would be taken from the wrong places.
    out.SetStructureVersion(version);
    details.WriteToStream(out);
    EXPECT_EQ(out.Bytes(), Hex(hex)) << version;

    core::TMemoryStream in(Hex(hex));
    in.SetStructureVersion(version);
    TScriptDetails read;
    read.ReadFromStream(in);
    // A version 18 stream has no default value, so the 1 that Sample gave the parameter is lost
    // and reads back empty.
    EXPECT_EQ(Shown(read), version > 18 ? "D [N|p|Number|1]" : "D [N|p|Number|]") << version;
    EXPECT_EQ(read.FileName(), "f.SQL");
  }
}

using test_support::StructureVersionGuard;

struct Replacement {
  const char* type;
  const char* value;
  const char* text;  // or the error
};

// Numbers, integers and dates must fit their type as a whole, and an empty number does not. A date
// is three numbers, put into the macro with the blanks they came with. Raw texts go into the
// statement as they are, so semicolons and comment marks are refused in them, while single dashes,
// slashes and stars pass. A quoted text may hold anything, because its quotes are doubled.
TEST(ScriptParameters, ValueTextsByType) {
  const Replacement cases[] = {
      {"String", "BKG_STATUS", "BKG_STATUS"},
      {"Other", "a b", "a b"},
      {"QuotedString", "it's", "'it''s'"},
      {"quotedstring", "", "''"},
      {"Number", "12.5", "12.5"},
      {"NUMBER", "-3", "-3"},
      {"Number", "12,5x", "Invalid Number parameter"},
      {"Number", "", "Invalid Number parameter"},
      {"Integer", "42", "42"},
      {"Integer", "4.2", "Invalid Integer parameter"},
      {"Date", "2024,3,7", "_YMD(2024,3,7)"},
      {"date", " 2024 , 3 , 7 ", "_YMD( 2024 , 3 , 7 )"},
      // A date value cannot close the macro and go on as SQL of its own.
      {"Date", "2024,3,7) or (1=1", "Invalid Date parameter"},
      {"Date", "2024,3", "Invalid Date parameter"},
      {"Date", "07-Mar-2024", "Invalid Date parameter"},
      // A raw value cannot end the statement or hide the rest of it.
      {"String", "1; DELETE FROM RES", "Invalid String parameter"},
      {"String", "1 -- rest", "Invalid String parameter"},
      {"Other", "1 /* rest */", "Invalid String parameter"},
      {"String", "a-b / c * d", "a-b / c * d"},
      {"QuotedString", "a;b--c/*d", "'a;b--c/*d'"},
  };
  // Set for the whole test because the form of a date depends on it; an older version would accept
  // 07-Mar-2024.
  StructureVersionGuard version(129);
  for (const Replacement& c : cases) {
    std::string text;
    const std::string error =
        ErrorOf([&] { text = ScriptParamReplacementString(c.type, c.value); });
    // Each case has a single expected text: the replacement when nothing was raised, otherwise the
    // error message.
    EXPECT_EQ(error == test_support::kNoError ? text : error, c.text) << c.type << " " << c.value;
  }
}

// At this version a date is not checked for three numbers but passed as a quoted text. Doubling
// the quotes keeps it in one piece: x') or ('1 becomes 'x'') or (''1', a single literal.
TEST(ScriptParameters, OlderClientsGetAQuotedToDate) {
  StructureVersionGuard version(80);
  EXPECT_EQ(ScriptParamReplacementString("Date", "07-Mar-2024"), "To_Date('07-Mar-2024')");
  EXPECT_EQ(ScriptParamReplacementString("Date", "x') or ('1"), "To_Date('x'') or (''1')");
}

// Names match in any case, and a line may hold several placeholders, even side by side:
// prm(N)prm(N) with the value 7 gives 77. One inside quotes is left as text.
TEST(ScriptParameters, PlaceholdersAreReplacedOutsideQuotes) {
  StructureVersionGuard version(129);
  TScriptDetails details = Sample();  // N, a number
  TScriptParam& s = details.AddParameter();
  s.SetName("S");
  s.SetDataType("QuotedString");
  // In the order of the parameters: 7 belongs to N, which Sample brings along, and O'Neil to S,
  // which was added after it.
  const core::TStringList values = testing::Lines({"7", "O'Neil"});
  const std::pair<const char*, const char*> cases[] = {
      {"update X set A = prm(N) where B = PRM(s);", "update X set A = 7 where B = 'O''Neil';"},
      {"select 'prm(N)', prm(n) from DUAL", "select 'prm(N)', 7 from DUAL"},
      {"no placeholders", "no placeholders"},
      {"prm(N)prm(N)", "77"},
      {"Ünïcode prm(S) é", "Ünïcode 'O''Neil' é"},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(ExpandScriptParameters(line, details, values), expected) << line;
  EXPECT_EQ(ErrorOf([&] { ExpandScriptParameters("x = prm(N", details, values); }),
            "'prm(' without corresponding ')'");
  // The message shows the name in capitals, however the script spells it.
  EXPECT_EQ(ErrorOf([&] { ExpandScriptParameters("x = prm(other)", details, values); }),
            "Parameter OTHER Does not exist");
  // A caller can supply its own conversion. It gets the type and the value as entered, with the
  // quote not yet doubled, and its result goes into the line unchanged.
  EXPECT_EQ(ExpandScriptParameters("x = prm(S)", details, values,
                                   [](const std::string& type, const std::string& value) {
                                     return "<" + type + ":" + value + ">";
                                   }),
            "x = <QuotedString:O'Neil>");
}

}  // namespace
}  // namespace kov::database
