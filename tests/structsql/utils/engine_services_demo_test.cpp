// The name checks, the field lists and the value conversion over the schema
// of a logged-on session.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "database/session.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/sql_validator.h"
#include "structsql/utils/value_converter.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace {

using EngineServicesDemoTest = testing::RestoringStructSqlDemoTest;

// The same type and, unless null, the same text.
bool Same(const core::Variant& a, const core::Variant& b) {
  // The base type is compared first, so an integer 1 and the text "1" differ although both read as
  // "1". The null test comes before AsString, so two nulls of one type match without their text
  // being read.
  return a.BaseType() == b.BaseType() && (a.IsNull() || a.AsString() == b.AsString());
}

TEST_P(EngineServicesDemoTest, NamesPassOnlyInTheirSchemaSpelling) {
  TSQLObjValidator validator(&LogOn());
  std::string message;
  EXPECT_TRUE(validator.IsTableValid("BKG", message));
  EXPECT_TRUE(validator.IsFieldValid("BKG", "BKG_RES_ID", message));
  struct Case {
    // The call is wrapped so that it runs inside the loop, after the message has been cleared, and
    // not while the table is being built. The lambdas capture by reference, so they all write to
    // the one message declared above. An unknown table passed to IsFieldValid is reported with the
    // field's text, not the table's.
    std::function<bool()> check;
    const char* message;
  } cases[] = {
      {[&] { return validator.IsTableValid("bkg", message); }, "Table bkg not found in the DB"},
      {[&] { return validator.IsTableValid("BKG; DROP TABLE RES", message); },
       "Table BKG; DROP TABLE RES not found in the DB"},
      {[&] { return validator.IsFieldValid("BKG", "bkg_id", message); },
       "Field bkg_id for table BKG not found in DB Schema"},
      {[&] { return validator.IsFieldValid("BKG", "BKG_ID) OR (1=1", message); },
       "Field BKG_ID) OR (1=1 for table BKG not found in DB Schema"},
      {[&] { return validator.IsFieldValid("XYZ", "XYZ_ID", message); },
       "Field XYZ_ID for table XYZ not found in DB Schema"},
      {[&] { return validator.IsAliasValid("", message); }, "Alias  is not a valid one"},
      {[&] { return validator.IsAliasValid("a b", message); }, "Alias a b is not a valid one"},
      {[&] { return validator.IsAliasValid("a.b", message); }, "Alias a.b is not a valid one"},
      {[&] { return validator.IsAliasValid("a-b", message); }, "Alias a-b is not a valid one"},
      {[&] { return validator.IsAliasValid("t1\n", message); }, "Alias t1\n is not a valid one"},
  };
  for (const Case& c : cases) {
    // Without this, a check that refused a name but wrote no message would leave the previous
    // case's text to be compared.
    message.clear();
    EXPECT_FALSE(c.check()) << c.message;
    EXPECT_EQ(message, c.message);
  }
  // Letters of both cases, a digit and an underscore are accepted, by the same validator that has
  // just refused the other names.
  EXPECT_TRUE(validator.IsAliasValid("t1_Res", message));
}

TEST_P(EngineServicesDemoTest, FieldListsFollowTheSchema) {
  database::TQ3Database& db = LogOn();
  TSqlFieldsProvider provider(&db);
  const std::vector<std::string> all = provider.GetAllFields("RES");
  // This has to stop the test, since front() on an empty vector is undefined.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "RES_ID");
  // A count of exactly 1 catches both a missing change count field and one listed twice.
  EXPECT_EQ(std::count(all.begin(), all.end(), "RES_CHANGE_COUNT"), 1);
  EXPECT_EQ(provider.GetIdField("BKG"), "BKG_ID");
  EXPECT_EQ(provider.GetChangeCountField("RES"), "RES_CHANGE_COUNT");
  EXPECT_EQ(provider.GetMultivalueDefaultFields("RES"),
            (std::vector<std::string>{"RES_ID", "RES_DESCR"}));
  EXPECT_EQ(provider.GetMultivalueDefaultFields("USR"),
            (std::vector<std::string>{"USR_ID", "USR_FULLNAME"}));
  EXPECT_EQ(provider.GetMultivalueLinkFields("BKG"),
            (std::vector<std::string>{"BKG_ID", "BKG_START"}));
  // The link list can differ from the default list of the same table: RES gives RES_ID and
  // RES_DESCR above, but RES_ID alone here.
  EXPECT_EQ(provider.GetMultivalueLinkFields("RES"), (std::vector<std::string>{"RES_ID"}));
  EXPECT_FALSE(provider.IsDateSensitive("BKG", "BKG_START"));
  try {
    provider.GetAllFields("res");
    ADD_FAILURE();
  } catch (const InvalidSQLQueryTableNotFoundInDBException& e) {
    EXPECT_EQ(e.Message(), "Table: res not found in DB schema");
  }
  EXPECT_TRUE(TSqlFieldsProvider::IsBoolean(db.GetFieldInfo("RES", "RES_ACTIVE_BIT")));
  EXPECT_FALSE(TSqlFieldsProvider::IsBoolean(db.GetFieldInfo("RES", "RES_USR_ID")));
}

TEST_P(EngineServicesDemoTest, ValuesConvertToTheirFieldTypeOrAreRefused) {
  database::TQ3Database& db = LogOn();
  TStructuredSQLValueConverter converter;
  struct Case {
    const char* field;
    const char* value;
    bool ok;
    // Compared for refused values too, where it is null. An empty text is refused for the integer
    // field but is a non-null empty string for RES_DESCR, and 99999999999 is refused because it is
    // above the 32-bit limit of 2147483647.
    core::Variant expected;
  } cases[] = {
      {"RES_ACTIVE_BIT", "true", true, core::Variant(int32_t{1})},
      {"RES_ACTIVE_BIT", "false", true, core::Variant(int32_t{0})},
      {"RES_ACTIVE_BIT", "2", false, core::Variant::Null()},
      {"RES_USR_ID", "2", true, core::Variant(int32_t{2})},
      {"RES_USR_ID", "", false, core::Variant::Null()},
      {"RES_USR_ID", "1 OR 1=1", false, core::Variant::Null()},
      {"RES_USR_ID", "99999999999", false, core::Variant::Null()},
      {"RES_DESCR", "", true, core::Variant(std::string())},
      {"RES_DESCR", "x' OR '1'='1", true, core::Variant(std::string("x' OR '1'='1"))},
  };
  for (const Case& c : cases) {
    // No case expects -5, so a converter that left the output untouched would be noticed. For "2"
    // in RES_ACTIVE_BIT the call must return false and also turn -5 into null.
    core::Variant out = core::Variant(int32_t{-5});
    EXPECT_EQ(converter.ConvertToVariant(c.value, db.GetFieldInfo("RES", c.field), out), c.ok)
        << c.field << " " << c.value;
    EXPECT_TRUE(Same(out, c.expected)) << c.field << " " << c.value;
  }
  core::Variant out;
  const schema::TFieldInfo* rate = db.GetFieldInfo("BKG", "BKG_RATE1");
  // The decimal separator is a point: "1,5" is refused and "1.5" gives a floating-point 1.5.
  EXPECT_FALSE(converter.ConvertToVariant("1,5", rate, out));
  EXPECT_TRUE(converter.ConvertToVariant("1.5", rate, out));
  EXPECT_TRUE(Same(out, core::Variant(1.5)));
  const schema::TFieldInfo* start = db.GetFieldInfo("BKG", "BKG_START");
  EXPECT_TRUE(converter.ConvertToVariant("2024-03-05T14:07:09Z", start, out));
  EXPECT_FALSE(converter.ConvertToVariant("tomorrow", start, out));
  // Without field information any text is accepted but the result is null, so a true return does
  // not promise a value.
  EXPECT_TRUE(converter.ConvertToVariant("anything", nullptr, out));
  EXPECT_TRUE(out.IsNull());
}

INSTANTIATE_TEST_SUITE_P(InProcess, EngineServicesDemoTest,
                         ::testing::Values(testing::Transport::InProcess));

}  // namespace
}  // namespace kov::structsql
