/*
 * Checks a column's defaults from three sides: the list of acceptable values with their formulas,
 * the key and value text of history defaults, and default texts that start with an equals sign.
 * The list tests add values under a set structure version, then derive the driving columns from
 * the formulas and filter the list with values supplied by callbacks, arrays or plain functions. A
 * shared fixture builds a small linked schema that the dummy-value walks and the formula tests
 * both move through. The structure version, the log settings and the registered evaluator are
 * global, so tests that change them put them back before they end.
 */
#include "schema/fields/field_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "containers/quicksort.h"
#include "core/ini/mem_ini.h"
#include "core/log/core_log.h"
#include "core/objects/streamable.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/variant/variant_collection.h"
#include "platform/utf16.h"
#include "schema/record_settings.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "support/error_of.h"
#include "support/log_level.h"
#include "support/structure_version_guard.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using test_support::kNoError;
using test_support::StructureVersionGuard;

// The formula of a listed value, or "-" when it has none.
std::string FormulaOf(const TFieldInfo& field, const std::string& value) {
  // A value that is not listed gets its own marker, so a lost line cannot pass for a line without
  // a formula.
  const int32_t index = field.DefaultValues().IndexOf(value);
  if (index < 0) return "<not listed>";
  // The cast gives null when no formula object is attached, which is how a plain value comes to
  // read as "-".
  auto* formula =
      dynamic_cast<TDefaultAcceptableFormula*>(core::ListObjectAt(field.DefaultValues(), index));
  return formula == nullptr ? "-" : formula->Formula();
}

// ---------------------------------------------------------------- AddDefault

struct AddStep {
  std::string value;
  // Empty or blank adds the value without a condition.
  std::string formula;
};

// One run of AddDefault calls at a given structure version. The lines and formulas run in
// parallel, so both need the same length: the check indexes the formulas by the position of the
// line.
struct AddDefaultCase {
  const char* name;
  int32_t version;
  bool immutable;
  std::vector<AddStep> steps;
  std::vector<std::string> lines;     // the list afterwards, in order
  std::vector<std::string> formulas;  // the formula of each line ("-" for none)
};

class AddDefaultTest : public ::testing::TestWithParam<AddDefaultCase> {};

TEST_P(AddDefaultTest, FillsTheSortedListWithItsFormulas) {
  const AddDefaultCase& c = GetParam();
  // Set before the first AddDefault, because the version decides whether a formula is prefixed,
  // joined, replaced or dropped.
  StructureVersionGuard version(c.version);
  TTableFieldInfo field;
  field.SetImmutableDefaults(c.immutable);
  for (const AddStep& step : c.steps) field.AddDefault(step.value, step.formula);
  // Stops here on a mismatch, since comparing formulas line by line means nothing once the lines
  // themselves differ.
  ASSERT_EQ(field.DefaultValues().ToStringArray(), c.lines);
  for (size_t i = 0; i < c.lines.size(); ++i)
    EXPECT_EQ(FormulaOf(field, c.lines[i]), c.formulas[i]) << c.lines[i];
}

// From version 93 a formula is stored with the $PREFIX marker directly before its text, so " X =
// 1" becomes "$PREFIX X = 1" with its space kept, and at 129 a second formula for the same value
// is joined with OR. At version 92 there is no marker: a new value that comes with a formula is
// dropped, while a value already listed takes the formula, and a later one replaces it. That is
// why the last of "X = 1" and "Y = 2" is left there.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddDefaultTest,
    ::testing::Values(
        AddDefaultCase{"TwoFormulasJoinedWithOr",
                       129,
                       false,
                       {{"A", "X = 1"}, {"A", "Y = 2"}},
                       {"A"},
                       {"$PREFIXX = 1 OR $PREFIXY = 2"}},
        AddDefaultCase{"BlankFormulaAddsThePlainValue", 129, false, {{"B", "   "}}, {"B"}, {"-"}},
        AddDefaultCase{"ValuesAreSortedAndDuplicatesIgnoredWithoutRegardToCase",
                       129,
                       false,
                       {{"b", ""}, {"a", ""}, {"B", ""}},
                       {"a", "b"},
                       {"-", "-"}},
        AddDefaultCase{"FormulaAttachedToAPlainValue",
                       129,
                       false,
                       {{"A", ""}, {"a", " X = 1"}},
                       {"A"},
                       {"$PREFIX X = 1"}},
        AddDefaultCase{"PlainValueKeepsAnExistingFormula",
                       129,
                       false,
                       {{"A", "X = 1"}, {"A", ""}},
                       {"A"},
                       {"$PREFIXX = 1"}},
        AddDefaultCase{"ImmutableListTakesNothing", 129, true, {{"A", ""}, {"B", "X"}}, {}, {}},
        AddDefaultCase{
            "OldVersionIgnoresANewValueWithAFormula", 92, false, {{"A", "X = 1"}}, {}, {}},
        AddDefaultCase{"OldVersionReplacesTheFormulaOfAListedValue",
                       92,
                       false,
                       {{"A", ""}, {"A", "X = 1"}, {"A", "Y = 2"}},
                       {"A"},
                       {"Y = 2"}},
        AddDefaultCase{"PrefixFromVersion93", 93, false, {{"A", "X"}}, {"A"}, {"$PREFIXX"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list counts as filtered when it holds at least one value and either the column has a driving
// prefix or some value has a formula with text in it. The four columns take these conditions one
// at a time.
TEST(FilteredDefaults, TrueOnlyWhenTheListDependsOnOtherColumns) {
  StructureVersionGuard version(129);
  TTableFieldInfo none;
  EXPECT_FALSE(none.FilteredDefaults());
  none.SetDrivingFormulaPrefix("P");
  EXPECT_FALSE(none.FilteredDefaults()) << "no list, nothing to filter";

  TTableFieldInfo plain;
  plain.AddDefault("A", "");
  EXPECT_FALSE(plain.FilteredDefaults());
  plain.SetDrivingFormulaPrefix("P");
  EXPECT_TRUE(plain.FilteredDefaults());

  TTableFieldInfo withFormula;
  withFormula.AddDefault("A", "");
  withFormula.AddDefault("B", "X = 1");
  EXPECT_TRUE(withFormula.FilteredDefaults());

  TTableFieldInfo emptyFormula;
  // Attaches the formula object by hand, because AddDefault leaves a blank formula out and could
  // not produce a listed value whose formula is empty.
  emptyFormula.DefaultValues().AddObject(
      "A", core::AsListObject(std::make_shared<TDefaultAcceptableFormula>("")));
  EXPECT_FALSE(emptyFormula.FilteredDefaults());
}

// ---------------------------------------------------------------- history defaults

struct HistoryCase {
  // Apart from the name and the input text, the fields are what the column must hold after the
  // text is read, including those the text leaves alone.
  const char* name;
  std::string text;
  THDDateType type;
  core::TDateTime date;
  std::string seriesType;
  int32_t offset;
  THDValueType valType;
  int32_t id;
  std::string descr;
  std::string field;
};

class HistoryDefaultsTest : public ::testing::TestWithParam<HistoryCase> {};

// Every case starts from the same column: offset 3, ID 7, a description
// type and the description "old", so that unchanged values show.
TEST_P(HistoryDefaultsTest, ReadsKeyValuePairs) {
  const HistoryCase& c = GetParam();
  TTableFieldInfo field;
  // The multi-value table has to be set before the default text: without one the column keeps the
  // text and reads no pairs from it.
  field.SetMultiValueTable("SKL");
  field.SetHistoryDefaultOffset(3);
  field.SetHistoryDefaultID(7);
  field.SetHistoryDefaultValType(HDVTDESCR);
  field.SetHistoryDefaultDescr("old");
  field.SetDefaultValue(c.text);
  // The text is kept as given, whether or not its pairs could be read.
  EXPECT_EQ(field.RawDefaultValue(), c.text);
  EXPECT_EQ(field.HistoryDefaultType(), c.type);
  EXPECT_DOUBLE_EQ(field.HistoryDefaultDate(), c.date);
  EXPECT_EQ(field.HistoryDefaultTimeSeriesType(), c.seriesType);
  EXPECT_EQ(field.HistoryDefaultOffset(), c.offset);
  EXPECT_EQ(field.HistoryDefaultValType(), c.valType);
  EXPECT_EQ(field.GetHistoryDefaultID(), c.id);
  EXPECT_EQ(field.HistoryDefaultDescr(), c.descr);
  EXPECT_EQ(field.HistoryDefaultField(), c.field);
}

// The date that both "DATE=2015-03-01" and "YMD=2015,,3" must give.
const core::TDateTime k20150301 = core::EncodeDate(2015, 3, 1);

// Pairs are applied from left to right and the later one wins, so "ID=4;ID = 9" leaves 9. In
// "YMD=2015,,3" the two commas separate once, which makes 3 the month, and the absent day falls
// back to 1. Parts that are no numbers fall back to 2008, 1 and 1. An impossible date such as 30
// February clears the type, yet the date set by the earlier DATE pair stays. CURRENT puts the
// offset back to 0, whereas BASE leaves the 3 it started with. Quotes protect a semicolon but
// remain part of the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryDefaultsTest,
    ::testing::Values(HistoryCase{"DateAndIdAcrossASemicolon", "DATE=2015-03-01;ID=5", HDDTDate,
                                  k20150301, "", 3, HDVTID, 5, "old", ""},
                      HistoryCase{"SemicolonInsideQuotesDoesNotSplit", "DESCR='a;b'", HDDTNone, 0,
                                  "", 3, HDVTDESCR, 7, "'a;b'", ""},
                      HistoryCase{"IdThatIsNoNumberChangesOnlyTheType", "ID=x", HDDTNone, 0, "", 3,
                                  HDVTID, 7, "old", ""},
                      HistoryCase{"DateThatIsNoDateChangesOnlyTheType", "DATE=soon", HDDTDate, 0,
                                  "", 3, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"YmdCommaRunSeparatesOnce", "YMD=2015,,3", HDDTDate, k20150301,
                                  "", 3, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"YmdPartsThatAreNoNumbersTakeTheirFallbacks", "YMD=x,y", HDDTDate,
                                  core::EncodeDate(2008, 1, 1), "", 3, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"YmdThatIsNoDateClearsTheType", "DATE=2015-03-01; YMD=2015,2,30",
                                  HDDTNone, k20150301, "", 3, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"CurrentResetsTheOffset", "CURRENT=Month", HDDTOffset, 0, "Month",
                                  0, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"BaseKeepsTheOffset", "BASE=Week", HDDTOffset, 0, "Week", 3,
                                  HDVTDESCR, 7, "old", ""},
                      HistoryCase{"OffsetWithBase", "base = Week ; offset = -2", HDDTOffset, 0,
                                  "Week", -2, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"OffsetThatIsNoNumberChangesOnlyTheType", "OFFSET=zz", HDDTOffset,
                                  0, "", 3, HDVTDESCR, 7, "old", ""},
                      HistoryCase{"IdField", "IDFIELD=RES_ID", HDDTNone, 0, "", 3, HDVTIDField, 7,
                                  "old", "RES_ID"},
                      HistoryCase{"DescrFieldLaterPairWins", "IDFIELD=A;DESCRFIELD=B", HDDTNone, 0,
                                  "", 3, HDVTDESCRField, 7, "old", "B"},
                      HistoryCase{"LinesWithoutEqualsAndUnknownKeysAreSkipped",
                                  "junk;COLOUR=red;ID=4;ID = 9", HDDTNone, 0, "", 3, HDVTID, 9,
                                  "old", ""},
                      HistoryCase{"ValueSplitAtTheFirstEquals", "DESCR=a=b", HDDTNone, 0, "", 3,
                                  HDVTDESCR, 7, "a=b", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no multi-value table set, "ID=5" is ordinary text: the ID stays 0 and the type stays unset.
TEST(HistoryDefaults, PlainColumnOnlyStoresTheText) {
  TTableFieldInfo field;
  field.SetDefaultValue("ID=5");
  EXPECT_EQ(field.RawDefaultValue(), "ID=5");
  EXPECT_EQ(field.GetHistoryDefaultID(), 0);
  EXPECT_EQ(field.HistoryDefaultType(), HDDTNone);
}

TEST(HistoryDefaults, DateThatCannotBeEncodedIsLogged) {
  // General logging on for this test only, without a log file.
  test_support::SetLogLevel("2");
  std::vector<std::string> lines;
  // The callback holds a reference to the local vector, so it must be removed before the vector
  // goes out of scope.
  core::SetOnWriteNotify([&lines](const std::string& line) { lines.push_back(line); });
  TTableFieldInfo field;
  field.SetMultiValueTable("SKL");
  // Month 13 cannot be encoded. The day is absent, which is why the logged parts end in an empty
  // third place.
  field.SetDefaultValue("YMD=2015,13");
  // Both global settings are put back before the checks, so an ASSERT that returns early cannot
  // leave them in force for later tests.
  core::SetOnWriteNotify(nullptr);
  test_support::SetLogLevel("0");
  EXPECT_EQ(field.HistoryDefaultType(), HDDTNone);
  // Must hold before the first line is indexed below.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Unable to encode date when setting default value: (2015, 13, )"),
            std::string::npos)
      << lines[0];
}

// The date asked for depends on the type: none gives 0, a fixed date gives the stored one, and an
// offset type is worked out from today when it is called.
TEST(HistoryDefaults, DefaultDateByType) {
  TTableFieldInfo field;
  EXPECT_EQ(field.GetHistoryDefaultDate(), 0);
  field.SetHistoryDefaultType(HDDTDate);
  field.SetHistoryDefaultDate(k20150301);
  EXPECT_EQ(field.GetHistoryDefaultDate(), k20150301);

  // The first day of next month, worked out from the calendar date of now.
  field.SetMultiValueTable("SKL");
  field.SetDefaultValue("CURRENT=Month;OFFSET=1");
  // The clock is read on both sides of the call, so a month that turns over during the test still
  // matches one of the two expected dates.
  const core::DateParts before = core::DecodeDateTime(core::LocalNow());
  const core::TDateTime got = field.GetHistoryDefaultDate();
  const core::DateParts after = core::DecodeDateTime(core::LocalNow());
  // December has to roll into the next year: month 12 of 2015 gives 1 January 2016, as there is no
  // month 13 to encode.
  auto firstOfNext = [](const core::DateParts& p) {
    return p.month == 12 ? core::EncodeDate(p.year + 1, 1, 1)
                         : core::EncodeDate(p.year, p.month + 1, 1);
  };
  EXPECT_TRUE(got == firstOfNext(before) || got == firstOfNext(after));

  // A series type that is not known gives 0 rather than an error.
  field.SetDefaultValue("CURRENT=NoSuchKind");
  EXPECT_EQ(field.GetHistoryDefaultDate(), 0);
}

// ---------------------------------------------------------------- the schema of the walks

// JOB -> RES (column JOB_RES_ID, link named OWNER) -> DEPT (RES_DEPT_ID);
// JOB_SKILLS a linked set of SKL rows, JOB_TAGS a history of TAG rows.
class SchemaFixture : public ::testing::Test {
 protected:
  // Builds tables for each way a path can go: plain columns by type, a chain of two links, a
  // linked set, a history, and the tables that Ownline and CurrentUser paths start from.
  SchemaFixture() {
    job = &AddTable("JOB");
    Column(*job, "JOB_ID", core::ftInteger);
    Column(*job, "JOB_STATUS", core::ftString);
    Column(*job, "JOB_HOURS", core::ftFloat);
    Column(*job, "JOB_START", core::ftDate);
    Column(*job, "JOB_STAMP", core::ftDateTime);
    Column(*job, "JOB_RES_ID", core::ftInteger)
        .AddLink("RES", "RES_ID", "OWNER", ltManyToOne, dtNoDelete);
    // The two multi-value columns differ in type on purpose: a path through the linked one answers
    // with a set, a path through the history with a single value.
    TTableFieldInfo& skills = Column(*job, "JOB_SKILLS", core::ftBlob);
    skills.SetMultiValueTable("SKL");
    skills.SetMultiValueType(mv_Linked);
    TTableFieldInfo& tags = Column(*job, "JOB_TAGS", core::ftBlob);
    tags.SetMultiValueTable("TAG");
    tags.SetMultiValueType(mv_History);
    // Its link points to a table that is never added, so a walk through LOST finds the link but no
    // table behind it.
    Column(*job, "JOB_LOST_ID", core::ftInteger)
        .AddLink("GONE", "GONE_ID", "LOST", ltManyToOne, dtNoDelete);

    TTableInfo& res = AddTable("RES");
    Column(res, "RES_ID", core::ftInteger);
    Column(res, "RES_NAME", core::ftWideString);
    Column(res, "RES_DEPT_ID", core::ftInteger)
        .AddLink("DEPT", "DEPT_ID", "DEPARTMENT", ltManyToOne, dtNoDelete);
    Column(AddTable("DEPT"), "DEPT_NAME", core::ftString);
    Column(AddTable("USR"), "USR_NAME", core::ftString);
    Column(AddTable("RESRES"), "RR_LEVEL", core::ftInteger);
    Column(AddTable("ORIGINATOR"), "ORIG_CODE", core::ftString);
    Column(AddTable("SKL"), "SKL_NAME", core::ftString);
    Column(AddTable("TAG"), "TAG_NAME", core::ftString);
    Column(AddTable("JOBPLAN"), "PLAN_CODE", core::ftString);
    // Comes last, so that the names are indexed with all tables and columns in place.
    structure.IndexNames();
  }

  // The structure takes ownership of the table. The returned reference points into it and is valid
  // as long as the structure keeps the table.
  TTableInfo& AddTable(const std::string& name) {
    auto table = std::make_unique<TTableInfo>();
    table->SetTableName(name);
    table->SetOwningStructure(&structure);
    return structure.AddObject(name, std::move(table));
  }
  // The table takes ownership of the column and the caller gets a reference to it, which lets a
  // link or multi-value settings be added straight away.
  static TTableFieldInfo& Column(TTableInfo& table, const std::string& name,
                                 core::TFieldType type) {
    auto field = std::make_unique<TTableFieldInfo>();
    field->SetFieldName(name);
    field->SetFieldType(type);
    return table.AddField(std::move(field));
  }
  static core::TStringList Path(std::initializer_list<const char*> elements) {
    core::TStringList path;
    for (const char* e : elements) path.Add(e);
    return path;
  }

  TTableStructure structure;
  // Borrowed from the structure, which owns the table; not to be deleted.
  TTableInfo* job = nullptr;
};

// ---------------------------------------------------------------- dummy values

struct DummyCase {
  const char* name;
  std::vector<const char*> path;
  std::string value;  // VarToStr of the answer, "<set>" + it for a set, or the error
  // The column of the starting table that the walk reports, or empty where it reports none, as for
  // Ownline and CurrentUser paths.
  std::string firstField;
};

class DummyValueTest : public SchemaFixture, public ::testing::WithParamInterface<DummyCase> {};

TEST_P(DummyValueTest, WalksThePathFromTheTable) {
  const DummyCase& c = GetParam();
  core::TStringList path;
  for (const char* e : c.path) path.Add(e);
  std::string first;
  std::string got;
  // Errors are caught as text so that the first column can still be checked afterwards: a walk
  // that fails at its second step has already reported the column it left through.
  const std::string error = ErrorOf([&] {
    core::Variant v = GetDummySLPValForTbl(path, job, first);
    if (core::isCollectionVariant(v)) {
      // The members are appended one after another, so "<set>DummyString" also proves that the set
      // holds exactly one member.
      auto view = core::GetCollectVariantView(v);
      got = "<set>";
      core::Variant member;
      while (view->Next(member)) got += core::VarToStr(member);
    } else {
      // Null is spelled out here to keep it apart from an empty string.
      got = v.IsNull() ? "<null>" : core::VarToStr(v);
    }
  });
  EXPECT_EQ(error == kNoError ? got : error, c.value);
  EXPECT_EQ(first, c.firstField);
}

// In OWNER, DEPARTMENT, DEPT_NAME the walk leaves JOB through JOB_RES_ID, goes on from RES through
// RES_DEPT_ID and ends at a string column, so it answers "DummyString" while the first column
// stays JOB_RES_ID. A link is found by its own name or by the name of its table, in any case.
// After Ownline the next element names the table to start from, so at least three elements are
// needed. OWNER, RES_COLOUR fails on the second table and therefore still reports JOB_RES_ID.
INSTANTIATE_TEST_SUITE_P(
    Cases, DummyValueTest,
    ::testing::Values(
        DummyCase{"OneColumn", {"JOB_STATUS"}, "DummyString", "JOB_STATUS"},
        DummyCase{"OneColumnAnyCase", {"job_hours"}, "0.5", "JOB_HOURS"},
        DummyCase{"Integer", {"JOB_ID"}, "1", "JOB_ID"},
        DummyCase{"OtherTypeIsNull", {"JOB_SKILLS"}, "<null>", "JOB_SKILLS"},
        DummyCase{"ApplicationName", {"applicationname"}, "DummyApp", ""},
        DummyCase{"ThroughALinkKeepsTheFirstColumn",
                  {"OWNER", "DEPARTMENT", "DEPT_NAME"},
                  "DummyString",
                  "JOB_RES_ID"},
        DummyCase{"LinkByTableName", {"res", "RES_NAME"}, "DummyString", "JOB_RES_ID"},
        DummyCase{
            "LinkedSetGivesASet", {"JOB_SKILLS", "SKL_NAME"}, "<set>DummyString", "JOB_SKILLS"},
        DummyCase{"HistoryIsNoSet", {"JOB_TAGS", "TAG_NAME"}, "DummyString", "JOB_TAGS"},
        DummyCase{"UnknownLink", {"NOWHERE", "X"}, "Couldn't evaluate link NOWHERE", ""},
        DummyCase{
            "LinkToATableNotInTheStructure", {"LOST", "X"}, "Couldn't evaluate link LOST", ""},
        DummyCase{"UnknownColumn",
                  {"OWNER", "RES_COLOUR"},
                  "field RES_COLOUR does not exist",
                  "JOB_RES_ID"},
        DummyCase{"OwnlineUser", {"Ownline", "USR", "USR_NAME"}, "DummyString", ""},
        DummyCase{"OwnlineResres", {"OWNLINE", "RESRES", "RR_LEVEL"}, "1", ""},
        DummyCase{"OwnlineOriginator", {"Ownline", "ORIGINATOR", "ORIG_CODE"}, "DummyString", ""},
        DummyCase{"OwnlineWalksOnFromTheTable",
                  {"Ownline", "RES", "DEPARTMENT", "DEPT_NAME"},
                  "DummyString",
                  ""},
        DummyCase{"OwnlineOnAnotherTable",
                  {"Ownline", "JOB", "JOB_ID"},
                  "OWNLINE only allowed on RES, USR or RESRES table",
                  ""},
        DummyCase{
            "OwnlineTooShort", {"Ownline", "USR"}, "Malformed Ownline not enough parameters", ""},
        DummyCase{"CurrentUser", {"CurrentUser", "USR_NAME"}, "DummyString", ""},
        DummyCase{"OriginalStaysOnTheTable", {"ORIGINAL", "JOB_STATUS"}, "DummyString", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemaFixture, DummyDatesAreTodayAndNow) {
  std::string first;
  const core::Variant date = GetDummySLPValForTbl(Path({"JOB_START"}), job, first);
  EXPECT_EQ(date.VarType(), core::varDate);
  // A date column takes the day held in the record layer settings, not a fresh reading of the
  // clock.
  EXPECT_EQ(date.AsDate(), RecordLayerSettings().NowDate);
  // A date-time column reads the clock during the call, so it can only be checked against a
  // reading before and one after it.
  const core::TDateTime before = core::LocalNow();
  const core::Variant stamp = GetDummySLPValForTbl(Path({"JOB_STAMP"}), job, first);
  EXPECT_EQ(stamp.VarType(), core::varDate);
  EXPECT_GE(stamp.AsDate(), before);
  EXPECT_LE(stamp.AsDate(), core::LocalNow());
  const core::Variant money = GetDummySLPValForTbl(Path({"JOB_HOURS"}), job, first);
  // A float column's dummy 0.5 comes as currency, which its text alone does not show.
  EXPECT_EQ(money.VarType(), core::varCurrency);
}

// A history column normally gives a single value. A filter attached to its path element changes
// that by the number of its values: exactly one still means one value, while two, or none at all,
// mean a set.
TEST_F(SchemaFixture, FilterValuesOtherThanOneMakeASet) {
  auto filtered = [&](size_t count) {
    core::TStringList path = Path({"JOB_TAGS", "TAG_NAME"});
    auto filter = std::make_shared<core::TFilterParams>();
    // Repeats the same value, so that the three runs differ in the count alone.
    filter->Params.assign(count, core::Variant(int32_t{1}));
    path.PutObject(0, filter);
    std::string first;
    return core::isCollectionVariant(GetDummySLPValForTbl(path, job, first));
  };
  EXPECT_FALSE(filtered(1));
  EXPECT_TRUE(filtered(2));
  EXPECT_TRUE(filtered(0));
}

// ---------------------------------------------------------------- with the logic language

class DefaultsWithLogic : public SchemaFixture {
 protected:
  // The base class has built the schema by the time this runs, so JOB_STATUS can be looked up. The
  // guard holds version 129 for the life of the fixture, which covers the defaults each test adds.
  DefaultsWithLogic() : version(129) {
    security::RegisterSecurityLogic();
    status = job->GetFieldInfo("JOB_STATUS");
  }
  // Filters with the values of the map (missing names read as null).
  std::vector<std::string> Filter(const std::map<std::string, core::Variant>& values) {
    // Passed in as null, so the method under test has to create the list itself.
    std::unique_ptr<core::TStringList> result;
    status->GetFilteredDefaultsList(result, [&values](const std::string& name) {
      auto it = values.find(name);
      return it == values.end() ? core::Variant::Null() : it->second;
    });
    return result->ToStringArray();
  }

  StructureVersionGuard version;
  TTableFieldInfo* status = nullptr;
};

// BIG's two formulas are joined and both are walked. The OWNER path counts as JOB_RES_ID, the
// column it leaves the table through, and ApplicationName reads no column and adds nothing. The
// result is sorted and free of the path's later columns.
TEST_F(DefaultsWithLogic, DrivingFieldsAreTheFirstColumnsTheFormulasRead) {
  status->AddDefault("OPEN", "");
  status->AddDefault("BIG", "JOB_HOURS > 10");
  status->AddDefault("BIG", "OWNER.DEPARTMENT.DEPT_NAME = 'x'");
  status->AddDefault("SKILLED", "JOB_SKILLS.SKL_NAME = 'y' OR ApplicationName = 'z'");
  EXPECT_EQ(status->GetDrivingFields().ToStringArray(),
            (std::vector<std::string>{"JOB_HOURS", "JOB_RES_ID", "JOB_SKILLS"}));
  // Comparing addresses shows that the second call hands out the same list.
  EXPECT_EQ(&status->GetDrivingFields(), &status->GetDrivingFields()) << "built once";
}

// The column's prefix takes the place of the marker in the stored formula, which in effect reads
// JOB_ID > 0 AND JOB_HOURS > 1. JOB_ID thus becomes a driving column although no value names it,
// and a JOB_ID of 0 rejects A even with enough hours.
TEST_F(DefaultsWithLogic, ThePrefixIsPartOfEveryFormula) {
  status->SetDrivingFormulaPrefix("JOB_ID > 0 AND");
  status->AddDefault("A", "JOB_HOURS > 1");
  EXPECT_EQ(status->GetDrivingFields().ToStringArray(),
            (std::vector<std::string>{"JOB_HOURS", "JOB_ID"}));
  EXPECT_EQ(Filter({{"JOB_ID", 1}, {"JOB_HOURS", 2}}), std::vector<std::string>{"A"});
  EXPECT_EQ(Filter({{"JOB_ID", 0}, {"JOB_HOURS", 2}}), std::vector<std::string>{});
}

TEST_F(DefaultsWithLogic, NoDefaultListMeansNoDrivingFields) {
  EXPECT_EQ(status->GetDrivingFields().Count(), 0);
}

// The formulas are walked in list order: A yields JOB_HOURS, B throws, and C is not reached, so
// JOB_ID is missing. The next call returns this partial list without throwing again, so a caller
// sees the error once.
TEST_F(DefaultsWithLogic, AFailingWalkKeepsWhatWasFoundAndIsNotRepeated) {
  status->AddDefault("A", "JOB_HOURS > 1");
  status->AddDefault("B", "NOWHERE.X = 1");
  status->AddDefault("C", "JOB_ID = 1");
  EXPECT_EQ(ErrorOf([&] { status->GetDrivingFields(); }), "Couldn't evaluate link NOWHERE");
  EXPECT_EQ(status->GetDrivingFields().ToStringArray(), std::vector<std::string>{"JOB_HOURS"});
}

TEST_F(DefaultsWithLogic, DrivingFieldsAreBuiltOnceAcrossThreads) {
  status->AddDefault("A", "JOB_HOURS > 1");
  status->AddDefault("B", "JOB_ID = 1");
  // Sized before any thread starts, so that each thread writes to a slot of its own and the vector
  // never moves under them.
  std::vector<const core::TStringList*> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &status->GetDrivingFields(); });
  // All threads must have finished before their slots are read.
  for (auto& t : threads) t.join();
  for (const auto* list : seen) EXPECT_EQ(list, seen[0]);
  EXPECT_EQ(seen[0]->ToStringArray(), (std::vector<std::string>{"JOB_HOURS", "JOB_ID"}));
}

struct FilterCase {
  const char* name;
  std::map<std::string, core::Variant> values;
  std::vector<std::string> expected;
};

class FilterTest : public DefaultsWithLogic, public ::testing::WithParamInterface<FilterCase> {};

// QUICK is added twice, so its formula accepts hours up to 10 or a JOB_ID of 99. CLOSED and OPEN
// have no formula and pass in each case.
TEST_P(FilterTest, PicksTheValuesWhoseFormulasAccept) {
  status->AddDefault("CLOSED", "");
  status->AddDefault("LONG", "JOB_HOURS > 10");
  status->AddDefault("OPEN", "");
  status->AddDefault("QUICK", "JOB_HOURS <= 10");
  status->AddDefault("QUICK", "JOB_ID = 99");
  EXPECT_EQ(Filter(GetParam().values), GetParam().expected);
}

// With 12 hours and ID 99, LONG passes on the hours and QUICK on its second half, so both appear.
// With no values the hours are null, which satisfies neither the test above 10 nor the one up to
// 10, leaving the plain values.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        FilterCase{"Long", {{"JOB_HOURS", 12}, {"JOB_ID", 1}}, {"CLOSED", "LONG", "OPEN"}},
        FilterCase{"Quick", {{"JOB_HOURS", 3}, {"JOB_ID", 1}}, {"CLOSED", "OPEN", "QUICK"}},
        FilterCase{"JoinedFormulaSecondHalf",
                   {{"JOB_HOURS", 12}, {"JOB_ID", 99}},
                   {"CLOSED", "LONG", "OPEN", "QUICK"}},
        FilterCase{"NoValuesKeepsThePlainOnes", {}, {"CLOSED", "OPEN"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A table whose linked values are the linking column's value and the rest
// of the path, read through the callback it is given.
class LinkedJobTable : public TTableInfo {
 public:
  // Joins the column's value to the path after its first element: with 5 for JOB_RES_ID,
  // OWNER.RES_NAME gives "5.RES_NAME". The loop starts at 1 to skip the link name.
  core::Variant GetLinkedFieldValueAsVar(
      const core::TStringList& FieldNameSL,
      const std::function<core::Variant(const core::TStringList&)>& GetFieldValueFunction)
      override {
    core::TStringList first;
    first.Add("JOB_RES_ID");
    std::string rest;
    for (int32_t i = 1; i < FieldNameSL.Count(); ++i) rest += "." + FieldNameSL[i];
    return core::Variant(core::VarToStr(GetFieldValueFunction(first)) + rest);
  }
};

// No schema stands behind this table, so "5.RES_NAME" can only come from the override above. A
// compares equal to it and B, which expects 6, does not.
TEST(FilteredDefaultsList, LongerPathsGoThroughTheTable) {
  security::RegisterSecurityLogic();
  StructureVersionGuard version(129);
  LinkedJobTable table;
  auto owned = std::make_unique<TTableFieldInfo>();
  owned->SetFieldName("JOB_STATUS");
  TTableFieldInfo& status = table.AddField(std::move(owned));
  status.AddDefault("A", "OWNER.RES_NAME = '5.RES_NAME'");
  status.AddDefault("B", "OWNER.RES_NAME = '6.RES_NAME'");
  std::unique_ptr<core::TStringList> result;
  status.GetFilteredDefaultsList(result, [](const std::string& name) {
    return name == "JOB_RES_ID" ? core::Variant(int32_t{5}) : core::Variant::Null();
  });
  EXPECT_EQ(result->ToStringArray(), std::vector<std::string>{"A"});
}

TEST(FilteredDefaultsList, EmptyPathIsAnAssertionFailure) {
  // The null second argument does no harm here, as the assertion on the empty path ends the call
  // first.
  TTFFComplexGetfieldSimpleWrapper wrapper([](const std::string&) { return core::Variant(); },
                                           nullptr);
  EXPECT_EQ(ErrorOf([&] { wrapper.GetFieldVal(core::TStringList()); }), "Assertion failure");
}

// A list that already exists is neither replaced nor cleared: the same object comes back with
// "kept" in front. The new values follow in the sorted order of the defaults, not the order in
// which they were added.
TEST_F(DefaultsWithLogic, FillsTheCallersListAfterWhatItHolds) {
  status->AddDefault("B", "");
  status->AddDefault("A", "JOB_ID = 1");
  auto list = std::make_unique<core::TStringList>();
  list->Add("kept");
  core::TStringList* before = list.get();
  status->GetFilteredDefaultsList(list, [](const std::string&) { return core::Variant(1); });
  EXPECT_EQ(list.get(), before);
  EXPECT_EQ(list->ToStringArray(), (std::vector<std::string>{"kept", "A", "B"}));
}

// A is already in the result when B's lookup throws, and C is not reached. The exception passes
// through to the caller, who must be ready to find a list filled only in part.
TEST_F(DefaultsWithLogic, ALookupFailurePropagatesAndKeepsTheValuesSoFar) {
  status->AddDefault("A", "");
  status->AddDefault("B", "JOB_ID = 1");
  status->AddDefault("C", "");
  std::unique_ptr<core::TStringList> result;
  EXPECT_EQ(ErrorOf([&] {
              status->GetFilteredDefaultsList(
                  result, [](const std::string&) -> core::Variant { throw Exception("no value"); });
            }),
            "no value");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->ToStringArray(), std::vector<std::string>{"A"});
}

// ---------------------------------------------------------------- the array form

TEST_F(DefaultsWithLogic, ArrayFormGivesOneValuePerDrivingColumn) {
  status->AddDefault("LONG", "JOB_HOURS > 10 AND JOB_ID = 1");
  status->AddDefault("OPEN", "");
  // Driving columns, sorted: JOB_HOURS, JOB_ID.
  std::unique_ptr<core::TStringList> result;
  // Values are matched to the driving columns by position, so 12 is JOB_HOURS and 1 is JOB_ID.
  status->GetFilteredDefaultsList(result, std::vector<core::Variant>{12, 1});
  EXPECT_EQ(result->ToStringArray(), (std::vector<std::string>{"LONG", "OPEN"}));
  // Cleared between calls because the method appends to a list it is given; without this, LONG
  // from the first call would still be there.
  result.reset();
  status->GetFilteredDefaultsList(result, std::vector<core::Variant>{12, 2});
  EXPECT_EQ(result->ToStringArray(), std::vector<std::string>{"OPEN"});
  // One value for two driving columns is refused by an assertion instead of being read as a
  // missing value.
  EXPECT_EQ(
      ErrorOf([&] { status->GetFilteredDefaultsList(result, std::vector<core::Variant>{12}); }),
      "Assertion failure");
}

// Names match in any case, an unknown name is an error rather than null, and a number of values
// that differs from the number of columns is already refused by the constructor.
TEST(DrivingValueArray, LooksValuesUpByColumnName) {
  core::TStringList columns;
  columns.Add("A_ID");
  columns.Add("B_NAME");
  const std::vector<core::Variant> values{7, "x"};
  const TDFArrayLookup lookup(values, columns);
  EXPECT_EQ(lookup.Eval("b_name").AsString(), "x");
  EXPECT_EQ(lookup.Eval("A_ID").AsInteger(), 7);
  EXPECT_EQ(ErrorOf([&] { lookup.Eval("C"); }),
            "Field requested in default evaluation was not known about");
  const std::vector<core::Variant> tooMany{1, 2, 3};
  EXPECT_EQ(ErrorOf<containers::EAssertionFailed>([&] { TDFArrayLookup(tooMany, columns); }),
            "Assertion failure");
}

// ---------------------------------------------------------------- plain-function forms

// The caller's side of the plain functions: values by name, texts it hands
// out and must get back.
struct PlainSource {
  std::map<std::string, std::string> texts;
  std::map<std::string, core::Variant> values;
  // One slot for each text handed out. Release empties the slot but does not remove it, so the
  // size keeps the total to compare with the released count.
  std::vector<std::u16string*> handedOut;
  int released = 0;

  // The plain function has no captured state, so the object pointer passed through by the caller
  // is cast back to the source.
  static core::Variant Value(void* obj, const char16_t* name) {
    auto& self = *static_cast<PlainSource*>(obj);
    auto it = self.values.find(kov::FromUtf16(name));
    return it == self.values.end() ? core::Variant::Null() : it->second;
  }
  // Null means that there is no text for the name, which leads to the value function if one was
  // given, and otherwise to a null value.
  static const char16_t* Text(void* obj, const char16_t* name) {
    auto& self = *static_cast<PlainSource*>(obj);
    auto it = self.texts.find(kov::FromUtf16(name));
    if (it == self.texts.end()) return nullptr;
    // Allocated separately, so the pointer handed out stays valid while the vector grows, until
    // Release is called with it.
    self.handedOut.push_back(new std::u16string(kov::ToUtf16(it->second)));
    return self.handedOut.back()->c_str();
  }
  // Release receives the text alone and no object pointer, so the source in use is found here. It
  // must be set before the first text is handed out.
  static PlainSource* current;
  static void Release(const char16_t* text) {
    for (auto*& s : current->handedOut) {
      // Compares the address and not the characters, so what comes back must be the very pointer
      // that was handed out. An emptied slot is skipped.
      if (s != nullptr && s->c_str() == text) {
        delete s;
        s = nullptr;
        ++current->released;
      }
    }
  }
};
PlainSource* PlainSource::current = nullptr;

TEST(PlainSources, TextWithReleaseAndValueFallback) {
  PlainSource source;
  PlainSource::current = &source;
  source.texts["A"] = "12";
  source.values["B"] = core::Variant(int32_t{3});

  const TDFCPCEval textOnly(&source, &PlainSource::Text, &PlainSource::Release, nullptr);
  EXPECT_EQ(textOnly.Eval("A").AsString(), "12");
  EXPECT_TRUE(textOnly.Eval("B").IsNull());

  const TDFCPCEval withFallback(&source, &PlainSource::Text, &PlainSource::Release,
                                &PlainSource::Value);
  // Text from the source stays a string value; it is not turned into a number.
  EXPECT_EQ(withFallback.Eval("A").VarType(), core::varUString);
  EXPECT_EQ(withFallback.Eval("B").AsInteger(), 3);
  // A was read once by each evaluator, which makes two texts, both given back. B had no text, so
  // nothing was handed out or released for it.
  EXPECT_EQ(source.released, 2);
  EXPECT_EQ(source.handedOut.size(), 2u);

  const TDFCEval plain(&source, &PlainSource::Value);
  EXPECT_EQ(plain.Eval("B").AsInteger(), 3);
  PlainSource::current = nullptr;
}

TEST_F(DefaultsWithLogic, PlainFormsFilterLikeTheMainForm) {
  status->AddDefault("LONG", "JOB_HOURS > 10");
  status->AddDefault("OPEN", "");
  PlainSource source;
  PlainSource::current = &source;
  source.values["JOB_HOURS"] = core::Variant(int32_t{12});

  std::unique_ptr<core::TStringList> byValue;
  status->GetFilteredDefaultsList(byValue, &PlainSource::Value, &source);
  EXPECT_EQ(byValue->ToStringArray(), (std::vector<std::string>{"LONG", "OPEN"}));

  std::unique_ptr<core::TStringList> byText;
  // JOB_HOURS exists only as a value here, and without a value function it reads as null, which
  // drops LONG.
  status->GetFilteredDefaultsList(byText, &PlainSource::Text, &PlainSource::Release, &source);
  EXPECT_EQ(byText->ToStringArray(), std::vector<std::string>{"OPEN"}) << "no text, null";

  std::unique_ptr<core::TStringList> byFallback;
  status->GetFilteredDefaultsList(byFallback, &PlainSource::Text, &PlainSource::Release,
                                  &PlainSource::Value, &source);
  EXPECT_EQ(byFallback->ToStringArray(), (std::vector<std::string>{"LONG", "OPEN"}));

  // With both available, the text "5" is used before the value 12, so LONG falls short of 10 and
  // drops out.
  source.texts["JOB_HOURS"] = "5";
  std::unique_ptr<core::TStringList> textWins;
  status->GetFilteredDefaultsList(textWins, &PlainSource::Text, &PlainSource::Release,
                                  &PlainSource::Value, &source);
  EXPECT_EQ(textWins->ToStringArray(), std::vector<std::string>{"OPEN"});
  // Each text handed out during the three text-based runs must have been given back.
  EXPECT_EQ(source.released, static_cast<int>(source.handedOut.size()));
  PlainSource::current = nullptr;
}

// ---------------------------------------------------------------- "=" default values

// The user-row double: the user's name is "ann"; it records each expression.
class UserRows : public IUserRecordExpression {
 public:
  bool EvaluateForCurrentUser(TTableInfo& UserTable, const std::string& Expression,
                              core::Variant& Result) override {
    // Recorded before the failure and missing-row branches, so a test can tell that the evaluator
    // was called even when its answer is empty.
    expressions.push_back(UserTable.TableName() + ":" + Expression);
    if (fail) throw Exception("broken");
    if (!hasRow) return false;
    // Any other expression gives the integer 42, which makes the caller turn a number into text.
    Result = Expression == "USR_NAME" ? core::Variant("ann") : core::Variant(int32_t{42});
    return true;
  }
  std::vector<std::string> expressions;
  bool hasRow = true;
  bool fail = false;
};

struct DefaultTextCase {
  const char* name;
  std::string text;
  bool hasRow;
  bool fail;
  std::string expected;
  // The calls expected, as table name, colon and expression without its equals sign; empty when
  // the text is used as it stands.
  std::vector<std::string> expressions;
};

class DefaultTextTest : public SchemaFixture,
                        public ::testing::WithParamInterface<DefaultTextCase> {};

TEST_P(DefaultTextTest, EvaluatesOnTheUsersRow) {
  const DefaultTextCase& c = GetParam();
  UserRows rows;
  rows.hasRow = c.hasRow;
  rows.fail = c.fail;
  TFieldDefaultValueEvaluator evaluator(rows);
  // Taken from the fixture's table, because the way to the USR table leads through the structure
  // that owns the column's table.
  TTableFieldInfo& field = *job->GetFieldInfo("JOB_STATUS");
  field.SetDefaultValue(c.text);
  EXPECT_EQ(evaluator.GetDefaultValue(field), c.expected);
  EXPECT_EQ(rows.expressions, c.expressions);
}

// Only a leading equals sign makes an expression, so "a=b" stays text. For "=1+41" the double does
// no sum: it returns its fixed 42. A lone "=" is still evaluated, with an empty expression. A
// missing row and an exception both end in an empty text, and the exception does not reach the
// caller.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultTextTest,
    ::testing::Values(
        DefaultTextCase{"PlainText", "open", true, false, "open", {}},
        DefaultTextCase{"EqualsLaterIsPlain", "a=b", true, false, "a=b", {}},
        DefaultTextCase{"Empty", "", true, false, "", {}},
        DefaultTextCase{"Expression", "=USR_NAME", true, false, "ann", {"USR:USR_NAME"}},
        DefaultTextCase{"NumberAsText", "=1+41", true, false, "42", {"USR:1+41"}},
        DefaultTextCase{"EqualsAloneIsTheEmptyExpression", "=", true, false, "42", {"USR:"}},
        DefaultTextCase{"NoRow", "=USR_NAME", false, false, "", {"USR:USR_NAME"}},
        DefaultTextCase{"FailureGivesEmpty", "=USR_NAME", true, true, "", {"USR:USR_NAME"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers two ways of having no user table: a structure that lacks USR, and a column that belongs
// to no table. Both give an empty text, and the row evaluator is not called at all.
TEST(DefaultText, NoUserTableGivesEmpty) {
  UserRows rows;
  TFieldDefaultValueEvaluator evaluator(rows);
  TTableStructure structure;
  auto table = std::make_unique<TTableInfo>();
  table->SetOwningStructure(&structure);
  TTableInfo& job = structure.AddObject("JOB", std::move(table));
  auto owned = std::make_unique<TTableFieldInfo>();
  TTableFieldInfo& field = job.AddField(std::move(owned));
  field.SetDefaultValue("=USR_NAME");
  EXPECT_EQ(evaluator.GetDefaultValue(field), "");
  TTableFieldInfo loose;
  loose.SetDefaultValue("=USR_NAME");
  EXPECT_EQ(evaluator.GetDefaultValue(loose), "");
  EXPECT_TRUE(rows.expressions.empty());
}

TEST(DefaultText, ServesTheColumnsDefaultValueOnceRegistered) {
  UserRows rows;
  TFieldDefaultValueEvaluator evaluator(rows);
  // The registration keeps a pointer to a local object, so it is taken back before the test ends.
  // The value is read in between and checked afterwards.
  SetFieldDefaultsEvaluator(&evaluator);
  TTableFieldInfo field;
  field.SetDefaultValue("fixed");
  const std::string value = field.GetDefaultValue();
  SetFieldDefaultsEvaluator(nullptr);
  EXPECT_EQ(value, "fixed");
}

}  // namespace
}  // namespace kov::schema
