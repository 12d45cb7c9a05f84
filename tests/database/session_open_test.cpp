// Opening a session through a registered driver: the order of the steps,
// hooks that replace steps, which failures end the open and which are
// swallowed, the login prompt, and the state an opened session holds.

#include <gtest/gtest.h>

#include "database/session.h"
#include "memory_driver.h"
#include "platform/exception.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/dialects/access_sql.h"
#include "sql/dialects/db2_sql.h"
#include "sql/dialects/oracle_sql.h"
#include "sql/dialects/sqlserver_sql.h"
#include "sql/generator/schema_view.h"
#include "support/data_layer_settings_scope.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using testing::MemoryDriver;

// These tests run Open on a MemoryDriver, which appends the name of each step it is asked for to
// trace, and then compare that trace and the fields the open left in the session. The list below
// is the sequence of an open without hooks or a login prompt: tests of a complete run compare with
// all of it, tests of a failing step with its beginning. Hooks, failing steps and login settings
// have to be in place before Open, since they decide how that run goes. The later tests read
// single fields, filters, the dialect choice and the generator's view of the schema, several of
// them without opening the session at all.
const std::vector<std::string> kOpenOrder = {"DoOpen",           "GetUserName",
                                             "QueryCacheLength", "PopulateQueryCache",
                                             "GetStructure",     "GetIDMultiplierAndAddition",
                                             "LookupUserID",     "LookupResID",
                                             "GetCacheID",       "FillScriptList",
                                             "GetFilterGroups",  "GetSupportedFns",
                                             "ModifyStructure",  "ModifyFunctionalAccess",
                                             "DoAfterOpen",      "SetDefaultFilter"};

// The factory returns the base type, so the pointer is cast first and released only once the cast
// has succeeded. On a failed cast the session still owns the object and frees it on return, and
// the caller sees null.
std::unique_ptr<MemoryDriver> NewDriver() {
  testing::RegisterMemoryDriver();
  std::unique_ptr<TQ3Database> session = GenericCreateDatabase("memtest");
  auto* driver = dynamic_cast<MemoryDriver*>(session.get());
  if (!driver) return nullptr;
  session.release();
  return std::unique_ptr<MemoryDriver>(driver);
}

using ScopedSettings = test_support::DataLayerSettingsScope;

TEST(SessionOpen, RunsItsStepsInOrderThroughTheRegisteredDriver) {
  // The settings have to be in place before Open, because the session's default filter name and
  // parameters come from them, as the checks on "Active" and "1,2" below show.
  sql::TDataLayerSettings settings;
  settings.DEFAULTFILTER = "Active";
  settings.DEFAULTFILTERPARAM = "1,2";
  ScopedSettings scoped(settings);
  auto db = NewDriver();
  ASSERT_NE(db, nullptr);

  db->Open();

  // An exact comparison: a step that is missing, added, repeated or swapped fails the test.
  EXPECT_EQ(db->trace, kOpenOrder);
  EXPECT_EQ(db->DatabaseStructure(), db->structure);
  EXPECT_EQ(db->GetUserID(), 41);
  EXPECT_EQ(db->GetResID(), 42);
  // OriginatorID follows the resource ID (42) and OriginatorUserID the user ID (41). The driver's
  // look-ups give different numbers, so a mix-up of the two would show here.
  EXPECT_EQ(db->OriginatorID(), 42);
  EXPECT_EQ(db->OriginatorUserID(), 41);
  EXPECT_EQ(db->CacheID(), 43);
  EXPECT_EQ(db->IDMultiplier(), 1000);
  EXPECT_EQ(db->GetNetworkLogon(), "tester");
  EXPECT_EQ(db->GetScriptCount(), 1);
  EXPECT_EQ(db->GetScriptDescription(0), "first.sql");
  EXPECT_EQ(db->fDefaultFilter, "Active");
  EXPECT_EQ(db->GetDefaultFilterParams(), "1,2");
  // Although PopulateQueryCache ran, no query waits in the cache after this driver's open.
  EXPECT_FALSE(db->QueryCacheFull());
  EXPECT_EQ(db->NoQueriesInCache(), 0);
}

TEST(SessionOpen, HooksReplaceTheirSteps) {
  auto db = NewDriver();
  // A schema object apart from db->structure, so that comparing pointers tells which of the two
  // the session took.
  auto hooked = std::make_shared<schema::TTableStructure>();
  std::vector<std::string> hooks;
  db->fOnGetStructure = [&] {
    hooks.push_back("structure");
    return hooked;
  };
  // The result tells whether the hook supplied the numbers: with true the session takes 7 and 3,
  // with false it uses its own step, as the next test shows.
  db->fOnGetIDMultiplierAddition = [&](int32_t& m, int32_t& a) {
    m = 7;
    a = 3;
    return true;
  };
  db->fOnGetUserID = [] { return 5; };
  db->fOnGetResID = [] { return 6; };
  db->fOnGetScriptList = [] {
    auto list = std::make_shared<core::TStringList>();
    list->Add("a.sql");
    list->Add("b.sql");
    return list;
  };
  // The hook receives the schema the open has already chosen, so the structure step has to come
  // first. Run the other way round, this would record "groups of other".
  db->fOnGetFilterGroups = [&](const TQ3Database::TStructureRef& s) {
    hooks.push_back(s == hooked ? "groups of hooked" : "groups of other");
    return std::make_shared<core::TStringList>();
  };
  db->fOnGetSupportedfns = [] {
    auto list = std::make_shared<core::TStringList>();
    list->Add("NVL");
    return list;
  };
  db->fOnModifyStructure = [&](TQ3Database&) { hooks.push_back("modify structure"); };
  db->fOnModifyFunctionalAccess = [&](TQ3Database&) { hooks.push_back("modify access"); };

  db->Open();

  // Nine of the sixteen steps have a hook here, and a hooked step no longer calls the driver's
  // method. The seven left keep their relative order.
  EXPECT_EQ(db->trace, (std::vector<std::string>{"DoOpen", "GetUserName", "QueryCacheLength",
                                                 "PopulateQueryCache", "GetCacheID", "DoAfterOpen",
                                                 "SetDefaultFilter"}));
  // The four hooks that record themselves run in the same places as the driver steps they replace:
  // structure, filter groups, structure changes, access changes.
  EXPECT_EQ(hooks, (std::vector<std::string>{"structure", "groups of hooked", "modify structure",
                                             "modify access"}));
  EXPECT_EQ(db->DatabaseStructure(), hooked);
  EXPECT_EQ(db->IDMultiplier(), 7);
  EXPECT_EQ(db->IDAddition(), 3);
  EXPECT_EQ(db->GetUserID(), 5);
  // The originator follows the resource ID from the hook just as it follows one that was looked
  // up.
  EXPECT_EQ(db->OriginatorID(), 6);
  EXPECT_EQ(db->GetScriptCount(), 2);
  // The list holds "NVL" and the question is "nvl": function names match regardless of case.
  EXPECT_TRUE(db->Supported("nvl"));
  EXPECT_FALSE(db->Supported("decode"));
}

TEST(SessionOpen, HooksThatSupplyNothingFallBackToTheSessionsOwnStep) {
  auto db = NewDriver();
  // Each hook has its own way to say that it has nothing: an empty reference, false, or the ID -1,
  // which is also the value of an ID not yet known. The 9 of the resource hook is a real answer
  // and suppresses the look-up.
  db->fOnGetStructure = [] { return TQ3Database::TStructureRef(); };
  db->fOnGetIDMultiplierAddition = [](int32_t&, int32_t&) { return false; };
  db->fOnGetUserID = [] { return -1; };
  db->fOnGetResID = [] { return 9; };

  db->Open();

  EXPECT_EQ(db->DatabaseStructure(), db->structure);
  EXPECT_EQ(db->IDMultiplier(), 1000);
  EXPECT_EQ(db->GetUserID(), 41);  // -1 from the hook: looked up
  EXPECT_EQ(db->GetResID(), 9);    // from the hook: no look-up
  const auto& t = db->trace;
  EXPECT_NE(std::find(t.begin(), t.end(), "GetStructure"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "LookupUserID"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "LookupResID"), t.end());
}

// The identity, cache and script steps swallow their failures and leave
// their fields as they were; every other step's failure ends the open.
TEST(SessionOpen, GuardedStepsSwallowTheirFailures) {
  // All five guarded steps fail in the same open, so this also shows that one swallowed failure
  // does not keep the next guarded step from running.
  auto db = NewDriver();
  db->failing = {"GetIDMultiplierAndAddition", "LookupUserID", "LookupResID", "GetCacheID",
                 "FillScriptList"};

  db->Open();

  // The trace is complete because the driver records a step before it fails, and the open goes on
  // after each of these failures.
  EXPECT_EQ(db->trace, kOpenOrder);
  // These are the values of an unopened session: multiplier 1, IDs -1, no scripts. The originator
  // is -1 as well, because it follows the resource ID that was never found.
  EXPECT_EQ(db->IDMultiplier(), 1);
  EXPECT_EQ(db->GetUserID(), -1);
  EXPECT_EQ(db->GetResID(), -1);
  EXPECT_EQ(db->OriginatorID(), -1);
  EXPECT_EQ(db->CacheID(), 0);
  EXPECT_EQ(db->GetScriptCount(), 0);
}

TEST(SessionOpen, AnUnguardedFailureEndsTheOpenAtThatStep) {
  for (const char* step :
       {"DoOpen", "GetStructure", "GetFilterGroups", "GetSupportedFns", "ModifyStructure",
        "ModifyFunctionalAccess", "DoAfterOpen", "SetDefaultFilter"}) {
    SCOPED_TRACE(step);
    auto db = NewDriver();
    db->failing = {step};
    // The driver's own message reaches the caller unchanged, without a prefix or wrapper from
    // Open.
    EXPECT_EQ(ErrorOf([&] { db->Open(); }), std::string(step) + " failed");
    ASSERT_FALSE(db->trace.empty());
    EXPECT_EQ(db->trace.back(), step);
    // The expected trace is kOpenOrder up to and including the failing step, hence at + 1. For
    // "GetStructure", at index 4, that is the first five names, and nothing after it may have run.
    const auto at = std::find(kOpenOrder.begin(), kOpenOrder.end(), step);
    EXPECT_EQ(db->trace, std::vector<std::string>(kOpenOrder.begin(), at + 1));
  }
}

TEST(SessionOpen, TheBaseSessionLoadsItsOwnSchemaWhenNoneIsGiven) {
  // A driver that hands no schema gets one loaded from its own database
  // (the load itself is tested over the SQLite driver); its filter groups
  // come from that schema too.
  struct OwnSchema : MemoryDriver {
    // The overrides name the base class explicitly to get past MemoryDriver's versions, which
    // would hand out its prepared schema and groups.
    TStructureRef GetStructure() override { return TQ3Database::GetStructure(); }
    TStringListRef GetFilterGroups(const TStructureRef& s) override {
      return TQ3Database::GetFilterGroups(s);
    }
  } db;
  db.Open();
  // The schema comes from the base class: present, not the driver's prepared one, and without
  // tables. The filter groups are likewise an empty list and not null.
  ASSERT_NE(db.DatabaseStructure(), nullptr);
  EXPECT_NE(db.DatabaseStructure(), db.structure);
  EXPECT_EQ(db.DatabaseStructure()->Count(), 0);
  ASSERT_NE(db.FilterGroups(), nullptr);
  EXPECT_EQ(db.FilterGroups()->Count(), 0);
}

TEST(SessionOpen, ACancelledLoginPromptStopsBeforeTheDriverConnects) {
  auto db = NewDriver();
  db->SetLoginPrompt(true);
  EXPECT_EQ(ErrorOf([&] { db->Open(); }), "Login Cancelled");
  // ShowLogin is the only entry, so the prompt comes before DoOpen and a cancel leaves the driver
  // unconnected. The driver's prompt answers false unless showLoginAnswer is set.
  EXPECT_EQ(db->trace, std::vector<std::string>{"ShowLogin"});

  auto accepted = NewDriver();
  accepted->SetLoginPrompt(true);
  accepted->showLoginAnswer = true;
  accepted->Open();
  EXPECT_EQ(accepted->trace.front(), "ShowLogin");

  // A driver that logs on by other means turns the generic prompt off.
  auto own = NewDriver();
  // The prompt is switched on, yet the trace equals kOpenOrder without a leading ShowLogin:
  // genericPrompt decides whether Open asks at all.
  own->SetLoginPrompt(true);
  own->genericPrompt = false;
  own->Open();
  EXPECT_EQ(own->trace, kOpenOrder);
}

TEST(SessionOpen, TheGenericPromptAnswersCancelOnAServerWithoutADesktop) {
  struct BasePrompt : MemoryDriver {
    // Calls the base prompt, since MemoryDriver's own only returns a prepared answer.
    bool ShowLogin() override { return TQ3Database::ShowLogin(); }
  } db;
  // With the prompt off there is nothing to ask, so the base answers true. Once it is on, the
  // answer is false, and Open reports that the same way as a cancel by the user.
  EXPECT_TRUE(db.ShowLogin());
  db.SetLoginPrompt(true);
  EXPECT_FALSE(db.ShowLogin());
  EXPECT_EQ(ErrorOf([&] { db.Open(); }), "Login Cancelled");
}

TEST(SessionOpen, AGivenNetworkLogonIsKept) {
  auto db = NewDriver();
  // A name set before the open fills the field already, so the open has no need of GetUserName and
  // the step is missing from the trace.
  db->SetNetworkLogon("DOMAIN\\someone");
  db->Open();
  EXPECT_EQ(db->GetNetworkLogon(), "DOMAIN\\someone");
  EXPECT_EQ(std::find(db->trace.begin(), db->trace.end(), "GetUserName"), db->trace.end());
}

// The logon name an open took from the user name follows the user at a
// reopen under another; one given by the caller stays through reopens.
TEST(SessionOpen, AReopenUnderAnotherUserTakesThatUsersNetworkLogon) {
  // After the first open the logon field is filled whether the name was derived or given, so
  // testing it for emptiness at a reopen would keep "tester" for the next user. The session has to
  // know where the name came from, and setting one by hand makes it a given name from then on.
  auto db = NewDriver();
  db->Open();
  EXPECT_EQ(db->GetNetworkLogon(), "tester");
  db->Close();
  db->SetUserName("someone else");
  db->Open();
  EXPECT_EQ(db->GetNetworkLogon(), "someone else");

  db->SetNetworkLogon("DOMAIN\\given");
  db->Close();
  db->SetUserName("a third");
  db->Open();
  EXPECT_EQ(db->GetNetworkLogon(), "DOMAIN\\given");
}

TEST(SessionOpen, FunctionsAreUnsupportedUntilAListIsGiven) {
  auto db = NewDriver();
  // Before the open there is no list, which reads as "not supported" and not as an error. An empty
  // function name gets the same answer.
  EXPECT_FALSE(db->Supported("NVL"));
  db->Open();  // the test configuration has no [SupportedFns] section
  EXPECT_FALSE(db->Supported("NVL"));
  EXPECT_FALSE(db->Supported(""));
}

TEST(SessionFields, StartAsAnUnopenedSession) {
  auto db = NewDriver();
  EXPECT_EQ(db->GetUserID(), -1);
  EXPECT_EQ(db->GetResID(), -1);
  EXPECT_EQ(db->DelegateAsID(), -1);
  EXPECT_EQ(db->DelegateAsUserID(), -1);
  EXPECT_EQ(db->IDMultiplier(), 1);
  EXPECT_EQ(db->IDAddition(), 0);
  EXPECT_EQ(db->DatabaseStructure(), nullptr);
  EXPECT_EQ(db->ScriptList(), nullptr);
  // The script list is null at this point. The count treats that as zero, while asking for a
  // description by index throws.
  EXPECT_EQ(db->GetScriptCount(), 0);
  EXPECT_THROW(db->GetScriptDescription(0), Exception);
}

// "{8-4-4-4-12}" upper-case hex, version 4, RFC 4122 variant.
bool IsBracedVersion4Guid(const std::string& s) {
  // 32 hex digits, 4 dashes and 2 braces make 38 characters. The length is tested first, so that
  // front, back and the fixed positions below are only read on a string long enough.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // Position 0 is the opening brace, so groups of 8, 4, 4 and 4 digits put the dashes at 9, 14,
    // 19 and 24. The last 12 digits take 25 to 36. Lower-case hex is refused.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Position 15 starts the third group and holds the version. Position 20 starts the fourth, where
  // the variant's leading bits 10 leave only 8, 9, A or B.
  return s[15] == '4' && std::string("89AB").find(s[20]) != std::string::npos;
}

TEST(SessionFields, EachSessionHasItsOwnRandomGuid) {
  auto a = NewDriver();
  auto b = NewDriver();
  EXPECT_TRUE(IsBracedVersion4Guid(a->GUIDSession())) << a->GUIDSession();
  EXPECT_TRUE(IsBracedVersion4Guid(b->GUIDSession())) << b->GUIDSession();
  EXPECT_NE(a->GUIDSession(), b->GUIDSession());
}

TEST(SessionFields, DefaultsOfTheDriverOperations) {
  auto db = NewDriver();
  EXPECT_EQ(db->GetDBUserName(), "");
  EXPECT_EQ(db->GetDBPassword(), "");
  EXPECT_TRUE(db->GetLoginProperties().Empty());
  // Without a description of its own the session answers with the user name.
  EXPECT_EQ(db->GetUserDescription(), "tester");
  EXPECT_FALSE(db->GetIsDefaultUser());
  EXPECT_EQ(db->DBDescription(), "MemTest");
  EXPECT_EQ(db->DBStability(), DBDepreciated);
  EXPECT_EQ(db->DBNameWizard("start"), "start");
  EXPECT_EQ(db->QueryCacheLength(), 20);
  // The key is not found, so the default passed in, 17, comes back.
  EXPECT_EQ(db->ReadIntegerFromIni("KovaniGlobal.ini", "S", "K", 17), 17);
  EXPECT_EQ(db->GetWarningMessage(), "");
  // MemoryDriver answers the connection test itself, so this subclass goes back to the base
  // version. That one throws and does not return false, which keeps "no test available" apart from
  // "the connection is dead".
  struct NoTest : MemoryDriver {
    bool ConnectionTest() override { return TQ3Database::ConnectionTest(); }
  } plain;
  EXPECT_EQ(ErrorOf([&] { plain.ConnectionTest(); }), "Connection Test not Implemented");
}

TEST(SessionFields, UnderlyingCodeAndDialectFollowTheDatabaseType) {
  struct Case {
    TDatabaseType type;
    const char* code;
    std::function<bool(sql::Tq3SQL*)> isDialect;
  };
  // Each check returns the result of a dynamic_cast, and a null pointer becomes false. Paradox has
  // its own code but shares the Access dialect, so the code alone does not identify the dialect
  // class.
  const std::vector<Case> cases = {
      {dbAccess, "ACC", [](sql::Tq3SQL* s) { return dynamic_cast<sql::Tq3AccessSQL*>(s); }},
      {dbOracle, "ORA", [](sql::Tq3SQL* s) { return dynamic_cast<sql::Tq3OracleSQL*>(s); }},
      {dbParadox, "PDX", [](sql::Tq3SQL* s) { return dynamic_cast<sql::Tq3AccessSQL*>(s); }},
      {dbSQLServer, "SQL", [](sql::Tq3SQL* s) { return dynamic_cast<sql::TQ3SQLServerSQL*>(s); }},
      {dbDB2, "DB2", [](sql::Tq3SQL* s) { return dynamic_cast<sql::TQ3DB2SQL*>(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto db = NewDriver();
    db->dbType = c.type;
    // This flag makes the driver use the dialect choice of the base session, which goes by the
    // database type set just above.
    db->baseSqlObject = true;
    EXPECT_EQ(db->GetUnderlyingDBCode(), c.code);
    std::unique_ptr<sql::Tq3SQL> object = db->GetSQLObject();
    EXPECT_TRUE(c.isDialect(object.get()));
  }
}

TEST(SessionFilters, DefaultFilterComesFromTheTablesNamedFilter) {
  auto db = NewDriver();
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName("RES");
  table->AddSQLFilter("Active", "RES_ACTIVE = 1");
  // The two tables share the filter name "Active" with different SQL, and each has one name of its
  // own. That separates looking up SQL by table from collecting names across tables.
  table->AddSQLFilter("Mine", "RES_ID = #USERRES");
  auto other = std::make_unique<schema::TTableInfo>();
  other->SetTableName("BKG");
  other->AddSQLFilter("Active", "BKG_ACTIVE = 1");
  other->AddSQLFilter("Current", "BKG_END > 0");
  db->structure->AddObject("RES", std::move(table));
  db->structure->AddObject("BKG", std::move(other));
  db->Open();

  // Empty parameters read as a pair of quotes, before a filter is set as well as after one is set
  // with an empty string.
  EXPECT_EQ(db->GetDefaultFilterParams(), "''");
  db->SetDefaultFilter("Active", "");
  // The table code matches in any case, and the same filter name gives each table's own SQL. An
  // unknown table gives an empty string and no error.
  EXPECT_EQ(db->GetDefaultFilterSQL("res"), "RES_ACTIVE = 1");
  EXPECT_EQ(db->GetDefaultFilterSQL("BKG"), "BKG_ACTIVE = 1");
  EXPECT_EQ(db->GetDefaultFilterSQL("XYZ"), "");
  EXPECT_EQ(db->GetDefaultFilterParams(), "''");

  core::TStringList cases;
  cases.Add("kept");
  db->PopulateFilterCases(cases);
  // The caller's entry stays in front. "Active" exists in both tables but is listed once, and
  // Current of BKG precedes Mine of RES although RES was added first.
  EXPECT_EQ(cases.ToStringArray(), (std::vector<std::string>{"kept", "Active", "Current", "Mine"}));
}

TEST(SessionFields, TheFirstReplacementStringWins) {
  auto db = NewDriver();
  db->SetReplacementStr("Resource", "Person");
  db->SetReplacementStr("Booking", "Job");
  // The name "Resource" is already present, so this call changes nothing: Person stays and no
  // third entry appears.
  db->SetReplacementStr("Resource", "Machine");
  EXPECT_EQ(db->StringOverrides().ToStringArray(),
            (std::vector<std::string>{"Resource=Person", "Booking=Job"}));
}

TEST(SessionSchema, TheGeneratorSeesTheHeldSchemasTables) {
  auto db = NewDriver();
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName("RES");
  table->SetTableDescription("Resources");
  db->structure->AddObject("RES", std::move(table));
  // The driver has its schema already, but the session takes it over only in Open and finds no
  // table before that.
  EXPECT_EQ(db->GetTableInfo("RES"), nullptr);  // no schema yet
  db->Open();
  const sql::SqlSchemaTable* view = db->GetTableInfo("res");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Description(), "Resources");
  // Repeated look-ups, in any case, return the same pointer, so a view can be compared by address
  // while its schema is held.
  EXPECT_EQ(db->GetTableInfo("RES"), view);  // one view per table
  EXPECT_EQ(db->GetTableAlias("RES"), "Resources");
  EXPECT_EQ(db->GetTableInfo("NONE"), nullptr);
  db->SetStructure(nullptr);
  // Without a schema the look-up gives null again, so views made for the old schema must not be
  // handed out any longer.
  EXPECT_EQ(db->GetTableInfo("RES"), nullptr);
}

}  // namespace
}  // namespace kov::database
