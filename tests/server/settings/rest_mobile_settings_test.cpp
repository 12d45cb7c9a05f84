/*
 * Checks the settings read at the start from RestServices.ini and Mobile.ini, two files beside the
 * global one. Each test writes its file into a portal folder first and then starts the globals,
 * because the start is what reads them. The two files differ in how they fail: a repeated REST
 * path fails the whole start, while an error in the mobile file is reported as a problem, empties
 * the mobile structure and lets the start succeed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/portal_folder.h"

namespace kov::server {
namespace {

using test::PortalFolder;

TEST(RestServicesSettings, EdgeCases) {
  PortalFolder portal;
  // Path1 names no operations and so allows all those tried below, Path2 lists two after its
  // slashes, and the empty Path3 ends the list before Path4.
  portal.Write("RestServices.ini",
               "[RestSQL]\nVersioningCheckUpdate=1\nFilesEntryPoint=rest\n"
               "Path1=Resources\nPath2=Jobs/insert/update\nPath3=\nPath4=Late\n");
  auto globals = portal.StartWith("");
  const TRestPath& paths = *globals->FRestPaths;
  EXPECT_TRUE(globals->FRestMandatoryVersionUpdateCheck);
  EXPECT_EQ(globals->FRestFilesEntryPoint, "rest");
  // Paths are stored in lower case and looked up exactly, so "jobs" is found but "Resources" is
  // not, and callers must pass lower case. Index is allowed on jobs although the entry names just
  // insert and update, while delete is refused.
  const struct {
    const char* path;
    const char* operation;
    bool allowed;
  } cases[] = {
      {"resources", "index", true},  {"resources", "INSERT", true}, {"resources", "update", true},
      {"resources", "delete", true}, {"Resources", "index", false}, {"jobs", "insert", true},
      {"jobs", "update", true},      {"jobs", "index", true},       {"jobs", "delete", false},
      {"late", "index", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths.IsOperationAllowed(c.path, c.operation), c.allowed)
        << c.path << " " << c.operation;
  // A refused operation could also come from a known path, so this asks whether the path was
  // stored at all.
  EXPECT_FALSE(paths.HasPath("late")) << "the list ends at the first empty key";
}

// Both entries come down to the key "jobs" once the case and the operation part are removed, so
// they collide even though their texts differ.
TEST(RestServicesSettings, APathTwiceFailsTheStart) {
  PortalFolder portal;
  portal.Write("RestServices.ini", "[RestSQL]\nPath1=Jobs\nPath2=jobs/insert\n");
  // The global file has to exist, or the start would fail for want of it and not because of the
  // repeated path.
  portal.Global("");
  auto globals = portal.Start();
  EXPECT_FALSE(globals->FSuccessFullStartup);
  EXPECT_NE(globals->StartupError().find("jobs"), std::string::npos);
}

TEST(MobileSettings, FieldsAliasesAndConditions) {
  PortalFolder portal;
  portal.Write("Mobile.ini",
               "[TABLES]\nTableCount=1\n[TABLE1]\nTableName=RES\nFieldCount=4\n"
               "Field1Name=remoteId\nField1Type=integer\nField2Name=CC\nField2Type=integer\n"
               "Field3Name=RES_DESCR\nField3Type=string\nField3Searchable=1\n"
               "Field4Name=FREEHOURS\nField4Type=float\nField4IsCalcFld=1\n"
               "[FNA]\nFNACount=2\nFNA1=BOOK\nFNA2=PLAN\n[LOGGING]\nEnabled=0\n"
               "[Global]\nCreateMainForm=1\n");
  auto globals = portal.StartWith("");
  ASSERT_EQ(globals->FMobileTablesFields.Count(), 1);
  // The lists are nested: a table's object is its list of fields, and a field's object is a string
  // with its alias. The pointer casts are unchecked, so these types must match what the loader
  // stored.
  const auto fields = std::static_pointer_cast<core::TStringList>(
      globals->FMobileTablesFields.GetObject(0));
  EXPECT_EQ(fields->ToStringArray(),
            (std::vector<std::string>{"RES_ID", "RES_CHANGE_COUNT", "RES_DESCR",
                                      "Q3Calcfn_FREEHOURS"}));
  // The alias keeps the name from the file where the column name differs from it, as with remoteId
  // and RES_ID. RES_DESCR is the same in both, so its alias is empty.
  const char* aliases[] = {"remoteId", "CC", "", "FREEHOURS"};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(*std::static_pointer_cast<std::string>(fields->GetObject(i)), aliases[i]);
  // The calculated field appears here without its Q3Calcfn_ prefix. The condition for defaults,
  // checked next, leaves out the id, the change counter and the calculated field.
  EXPECT_EQ(globals->FFLDCondition, "'RES_ID','RES_CHANGE_COUNT','RES_DESCR','FREEHOURS'");
  EXPECT_EQ(globals->FFieldDefaultsCondition, "'RES_DESCR'");
  EXPECT_EQ(globals->FFNAsFromMobileIni.ToStringArray(),
            (std::vector<std::string>{"BOOK", "PLAN"}));
  EXPECT_FALSE(globals->FMobileDbLoggingEnabled);
  EXPECT_TRUE(globals->FMobileCreateMainForm);
  const nlohmann::json structure = nlohmann::json::parse(globals->FMobileStructure);
  ASSERT_EQ(structure.size(), 4u);
  // The JSON library sorts members by name when it dumps a parsed object, so this comparison
  // cannot show their order in the original text. The search in the raw string that follows does
  // that.
  EXPECT_EQ(structure[2].dump(),
            R"({"structure":{"iscalcfld":false,"name":"RES_DESCR","searchable":true,"tbl":"RES","type":"string"}})");
  EXPECT_NE(globals->FMobileStructure.find(
                R"({"structure":{"tbl":"RES","name":"RES_DESCR","iscalcfld":false,"type":"string","searchable":true}})"),
            std::string::npos)
      << "members in file order";
  EXPECT_EQ(structure[3]["structure"]["iscalcfld"], true);
  // Without a Searchable key the member is absent, not false.
  EXPECT_FALSE(structure[0]["structure"].contains("searchable"));
}

// The list runs to the highest numbered key within the count, so a huge count costs no huge loop.
// With 3, the missing FNA2 becomes an empty entry; with 2, the last key within the count is FNA1,
// so the list is just BOOK. A count beyond that last key is noted, a negative one gives an empty
// list without a note, and keys such as FNAX or FNA-1 do not count as numbered.
TEST(MobileSettings, TheFnaListEndsAtTheLastKeyWhateverTheCount) {
  const struct {
    const char* count;
    std::vector<std::string> fnas;
    bool noted;
  } cases[] = {
      {"2147483647", {"BOOK", "", "PLAN"}, true},
      {"3", {"BOOK", "", "PLAN"}, false},
      {"2", {"BOOK"}, true},
      {"-5", {}, false},
  };
  for (const auto& c : cases) {
    PortalFolder portal;
    portal.Write("Mobile.ini", std::string("[TABLES]\nTableCount=1\n[TABLE1]\nTableName=RES\n"
                                           "FieldCount=1\nField1Name=A\nField1Type=string\n"
                                           "[FNA]\nFNACount=") +
                                   c.count + "\nFNA1=BOOK\nfna3=PLAN\nFNAX=no\nFNA-1=no\n");
    portal.Global("");
    TSettingsProblems problems;
    auto globals = portal.Start(&problems);
    ASSERT_TRUE(globals->FSuccessFullStartup);
    EXPECT_EQ(globals->FFNAsFromMobileIni.ToStringArray(), c.fnas) << c.count;
    EXPECT_EQ(problems.Items().size(), c.noted ? 1u : 0u) << c.count;
    // The note about the count is a remark and not an error.
    for (const TSettingsProblem& problem : problems.Items()) EXPECT_FALSE(problem.isError);
  }
}

TEST(MobileSettings, ErrorsEmptyTheStructure) {
  const struct {
    const char* text;
    const char* message;
    size_t tablesKept;
  } cases[] = {
      {"", "TableCount is 0 or doesn't exist for section TABLES.", 0},
      {"[TABLES]\nTableCount=1\n[TABLE1]\nFieldCount=1\n",
       "TableName is \"\" or doesn't exist for section TABLE1.", 0},
      {"[TABLES]\nTableCount=1\n[TABLE1]\nTableName=RES\n",
       "FieldCount is 0 or doesn't exist for section TABLE1.", 0},
      {"[TABLES]\nTableCount=1\n[TABLE1]\nTableName=RES\nFieldCount=2\nField1Name=A\n"
       "Field1Type=string\nField2Name=B\n[FNA]\nFNACount=1\nFNA1=X\n",
       "Field2Type is \"\" or doesn't exist for section TABLE1.", 1},
  };
  for (const auto& c : cases) {
    PortalFolder portal;
    portal.Write("Mobile.ini", c.text);
    portal.Global("");
    TSettingsProblems problems;
    auto globals = portal.Start(&problems);
    ASSERT_TRUE(globals->FSuccessFullStartup) << "mobile errors never stop the start";
    // Each text yields exactly one problem, as reading stops at the first error. In the last row
    // the missing Field2Type also keeps the FNA section from being taken.
    ASSERT_EQ(problems.Items().size(), 1u) << c.text;
    EXPECT_EQ(problems.Items()[0].why, c.message);
    EXPECT_EQ(globals->FMobileStructure, "[]");
    EXPECT_EQ(globals->FFLDCondition, "");
    EXPECT_EQ(globals->FFieldDefaultsCondition, "");
    EXPECT_EQ(globals->FFNAsFromMobileIni.Count(), 0);
    EXPECT_FALSE(globals->FMobileDbLoggingEnabled);
    // The field lists are not emptied with the rest: in the last row RES stays although the
    // structure is "[]". A non-zero count here is therefore no proof that the mobile settings were
    // read in full.
    EXPECT_EQ(static_cast<size_t>(globals->FMobileTablesFields.Count()), c.tablesKept);
  }
}

}  // namespace
}  // namespace kov::server
