// The driver and property registries, the connection check and the shared
// text functions of the session layer.

#include <gtest/gtest.h>

#include "database/driver_registry.h"
#include "database/session_functions.h"
#include "memory_driver.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using testing::MemoryDriver;

// Drivers told apart by what they describe themselves as.
struct FirstDriver : MemoryDriver {
  std::string Description() override { return "first"; }
};
struct SecondDriver : MemoryDriver {
  std::string Description() override { return "second"; }
};

// A session can be made from its code alone, in whatever mix of cases the code is written. The
// structure stays null until Open, so creating a session does not yet load it.
TEST(DriverRegistry, CreatesSessionsByCodeInAnyCase) {
  testing::RegisterMemoryDriver();
  for (const char* code : {"MEMTEST", "memtest", "MemTest", "mEMtEST"}) {
    SCOPED_TRACE(code);
    std::unique_ptr<TQ3Database> session = GenericCreateDatabase(code);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(dynamic_cast<MemoryDriver*>(session.get()), nullptr);
    EXPECT_EQ(session->DatabaseStructure(), nullptr);  // made, not opened
  }
}

TEST(DriverRegistry, RefusesAnUnknownCodeNamingItAsGiven) {
  EXPECT_EQ(ErrorOf([] { GenericCreateDatabase("NoSuchDriver"); }),
            "Database  Driver  - <NoSuchDriver> not registered");
  // An empty code gets the same error as any other unknown code, with nothing between the angle
  // brackets.
  EXPECT_EQ(ErrorOf([] { GenericCreateDatabase(""); }), "Database  Driver  - <> not registered");
}

TEST(DriverRegistry, TheFirstRegistrationOfACodeWins) {
  // The two codes differ only in case, so they count as one. The second registration neither
  // raises nor replaces the first, which also lets this test run again in the same process.
  RegisterDatabaseDriver<FirstDriver>("RegistryTwice");
  RegisterDatabaseDriver<SecondDriver>("registrytwice");
  EXPECT_EQ(GenericCreateDatabase("REGISTRYTWICE")->Description(), "first");
}

TEST(DriverRegistry, OneDriverUnderSeveralCodes) {
  for (const char* code : {"RegUSER", "RegSERVER", "RegDST"})
    RegisterDatabaseDriver<SecondDriver>(code);
  for (const char* code : {"reguser", "regserver", "regdst"})
    EXPECT_EQ(GenericCreateDatabase(code)->Description(), "second");
}

// ---- per-session properties

struct Diary : TDatabaseProperty {
  // Keeps the session it was made for and the version of its factory, so that a test can tell
  // which session and which factory a property came from.
  explicit Diary(TQ3Database& db, int version) : session(&db), version(version) {}
  TQ3Database* session;
  int version;
};
// Shares only the base class with Diary, which makes it the wrong type to ask for in the class
// check below.
struct Currency : TDatabaseProperty {};

// V is both the version the factory reports on registration and the one stamped on each Diary, so
// a property reveals which factory made it.
template <int V>
struct DiaryFactory : TDatabasePropertyCreateFactory {
  std::unique_ptr<TDatabaseProperty> CreateProperty(TQ3Database& DB) override {
    return std::make_unique<Diary>(DB, V);
  }
  int32_t Version() override { return V; }
};

TEST(PropertyRegistry, MakesEachPropertyOncePerSession) {
  RegisterDatabaseProperty("TestDiary", std::make_unique<DiaryFactory<1>>());
  MemoryDriver a;
  MemoryDriver b;
  Diary* first = a.GetDBProperty<Diary>("TestDiary");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->session, &a);
  // Another spelling must give back the very object made before, so the session finds the
  // properties it holds without regard to case as well.
  EXPECT_EQ(a.GetDBProperty<Diary>("testdiary"), first);
  Diary* other = b.GetDBProperty<Diary>("TESTDIARY");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
}

TEST(PropertyRegistry, AnUnregisteredNameGivesNothingEveryTime) {
  MemoryDriver db;
  EXPECT_EQ(db.GetDBProperty<Diary>("NeverRegistered"), nullptr);
  // Asks the same session again through the untyped form: the first miss must not have left an
  // entry behind.
  EXPECT_EQ(db.GetDBProperty("NeverRegistered", nullptr), nullptr);
}

TEST(PropertyRegistry, OnlyAHigherVersionReplacesAFactory) {
  // The registry has no removal, so each run of this test takes a name no
  // earlier run registered (the suite may be repeated in one process).
  static int run = 0;
  const std::string name = "VersionedDiary" + std::to_string(++run);
  RegisterDatabaseProperty(name, std::make_unique<DiaryFactory<1>>());
  RegisterDatabaseProperty(name, std::make_unique<DiaryFactory<1>>());
  EXPECT_EQ(FindDatabasePropertyFactory("versioneddiary" + std::to_string(run))->Version(), 1);
  RegisterDatabaseProperty(name, std::make_unique<DiaryFactory<2>>());
  RegisterDatabaseProperty(name, std::make_unique<DiaryFactory<1>>());
  // The session is made after all four registrations, in the order 1, 1, 2, 1. It gets version 2,
  // so the late version 1 did not push out the higher one.
  MemoryDriver db;
  EXPECT_EQ(db.GetDBProperty<Diary>(name)->version, 2);
}

TEST(PropertyRegistry, AHeldPropertyOfAnotherClassFailsTheAssertion) {
  RegisterDatabaseProperty("ClassCheckedDiary", std::make_unique<DiaryFactory<1>>());
  MemoryDriver db;
  // This first lookup makes the session hold a Diary. Asking for the same name as a Currency then
  // raises instead of returning null or a wrongly cast pointer.
  ASSERT_NE(db.GetDBProperty<Diary>("ClassCheckedDiary"), nullptr);
  EXPECT_EQ(ErrorOf([&] { db.GetDBProperty<Currency>("ClassCheckedDiary"); }), "Assertion failure");
}

// ---- connection check

TEST(ConnectedDB, AnswersWhetherTheSessionIsUsable) {
  struct Case {
    const char* name;
    std::function<void(MemoryDriver&)> setUp;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"connected, test query runs", [](MemoryDriver&) {}, true},
      {"not connected", [](MemoryDriver& d) { d.connected = false; }, false},
      {"connected state fails", [](MemoryDriver& d) { d.failing = {"GetConnected"}; }, false},
      {"driver's test passes", [](MemoryDriver& d) { d.hasTest = true; }, true},
      {"driver's test answers no",
       [](MemoryDriver& d) {
         d.hasTest = true;
         d.testAnswer = false;
       },
       false},
      {"driver's test fails",
       [](MemoryDriver& d) {
         d.hasTest = true;
         d.failing = {"ConnectionTest"};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDriver db;
    db.Open();
    // Runs after Open, so that a failure switched on here hits the check and not the opening of
    // the session.
    c.setUp(db);
    EXPECT_EQ(ConnectedDB(&db), c.expected);
  }
  EXPECT_FALSE(ConnectedDB(nullptr));
}

TEST(ConnectedDB, RunsTheDialectsTestQueryAndGivesTheQueryBack) {
  MemoryDriver db;
  db.Open();
  // Taken after Open, so that the difference below counts only what the check itself opens.
  const int32_t before = db.opens;
  EXPECT_TRUE(ConnectedDB(&db));
  EXPECT_EQ(db.opens, before + 1);
  // A query the check kept for itself would be missing from the cache here.
  EXPECT_EQ(db.NoQueriesInCache(), 1);
}

TEST(ConnectedDB, AFailingTestQueryAnswersFalseAndStillGivesTheQueryBack) {
  // Replaces only the text of the test query, so that the session still opens normally and the
  // failure comes from running the check.
  struct BrokenTest : MemoryDriver {
    std::unique_ptr<sql::Tq3SQL> GetSQLObject() override {
      struct Broken : testing::PlainSelectSQL {
        std::string GetConectionTestQuery() override { return "SELECT FROM nowhere"; }
      };
      return std::make_unique<Broken>();
    }
  } db;
  db.Open();
  EXPECT_FALSE(ConnectedDB(&db));
  EXPECT_EQ(db.NoQueriesInCache(), 1);
}

// ---- shared functions

TEST(SessionFunctions, FieldTypesFromText) {
  // A single letter is a type code in either case, while longer text is a type name without its
  // "ft" prefix, which is why "ftInteger" is unknown. An unknown letter, an unknown name and empty
  // text all give ftUnknown without raising.
  const std::pair<const char*, core::TFieldType> cases[] = {
      {"s", core::ftWideString},
      {"S", core::ftWideString},
      {"d", core::ftDate},
      {"F", core::ftFloat},
      {"i", core::ftInteger},
      {"T", core::ftDateTime},
      {"x", core::ftUnknown},
      {"Integer", core::ftInteger},
      {"integer", core::ftInteger},
      {"WideString", core::ftWideString},
      {"DateTime", core::ftDateTime},
      {"Nonsense", core::ftUnknown},
      {"", core::ftUnknown},
      {"ftInteger", core::ftUnknown},
  };
  for (const auto& [text, type] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(GetStrFieldType(text), type);
  }
  // The ordinals the stream forms rely on.
  EXPECT_EQ(core::ftInteger, 3);
  EXPECT_EQ(core::ftFloat, 6);
  EXPECT_EQ(core::ftDate, 9);
  EXPECT_EQ(core::ftDateTime, 11);
  EXPECT_EQ(core::ftWideString, 24);
}

TEST(SessionFunctions, ASingleCharacterIsUpperCasedInPlaceAndMustBeALetter) {
  // The argument must be a variable, because the function writes the upper-case letter back into
  // it.
  char c = 'f';
  EXPECT_EQ(GetSinglecharfieldType(c), core::ftFloat);
  EXPECT_EQ(c, 'F');
  char digit = '1';
  EXPECT_EQ(ErrorOf([&] { GetSinglecharfieldType(digit); }),
            "Can not convert non alphabetic [1] into field type");
  // Text of one character follows the single-character rule, so "_" raises, although longer
  // nonsense merely gives ftUnknown.
  EXPECT_EQ(ErrorOf([] { GetStrFieldType("_"); }),
            "Can not convert non alphabetic [_] into field type");
}

TEST(SessionFunctions, DefaultTableDescriptions) {
  // A leading "ET_" in upper case is dropped and each underscore after it becomes a space: ET_A__B
  // leaves A__B, then "A  B" with two spaces. A name without that exact prefix comes back
  // unchanged, underscores included.
  const std::pair<const char*, const char*> cases[] = {
      {"ET_MY_TABLE", "MY TABLE"}, {"RES", "RES"},     {"ET_", ""},
      {"et_lower", "et_lower"},    {"XET_A", "XET_A"}, {"ET_A__B", "A  B"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(GetReasonableDefaultTableAlias(name), expected);
}

TEST(SessionFunctions, FunctionFieldMacroText) {
  // A plain name goes in bare. One holding a closing parenthesis, which would otherwise end the
  // macro early, is put in single quotes with its own quotes doubled: O'Neil) becomes 'O''Neil)'.
  EXPECT_EQ(FnFieldCondition("Cost"), "#FNFLD(Cost)");
  EXPECT_EQ(FnFieldCondition("Cost(1)"), "#FNFLD('Cost(1)')");
  EXPECT_EQ(FnFieldCondition("O'Neil)"), "#FNFLD('O''Neil)')");
}

TEST(SessionFunctions, BlankStructureAndNothingEvent) {
  auto blank = GetBlankStructure();
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->Count(), 0);
  // The first structure is still held here, so a different pointer proves that each of the two
  // calls made its own.
  EXPECT_NE(GetBlankStructure(), blank);
  MemoryDriver db;
  // Both events must be set before Open, which is when the structure is fetched and modified.
  db.fOnModifyStructure = NothingEvent;
  db.fOnGetStructure = GetBlankStructure;
  db.Open();
  EXPECT_EQ(db.DatabaseStructure()->Count(), 0);
  const auto& t = db.trace;
  // The driver's trace lists its steps by name. With an event set in its place, the driver's own
  // ModifyStructure step must not appear.
  EXPECT_EQ(std::find(t.begin(), t.end(), "ModifyStructure"), t.end());
}

}  // namespace
}  // namespace kov::database
