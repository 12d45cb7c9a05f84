// Code values and error translation, run on a real SQLite database: the
// condition the look-ups compose must find exactly the intended row there.

#include "database/code_values.h"

#include <gtest/gtest.h>

#include "database/error_translation.h"
#include "small_schema.h"
#include "sqlite_session.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using testing::SqliteSession;

class CodeValues : public ::testing::Test {
 protected:
  CodeValues() {
    db.Exec("CREATE TABLE CDE (CDE_CAT TEXT, CDE_CODE TEXT, CDE_VAL TEXT)");
    db.Exec("INSERT INTO CDE VALUES ('AFT', 'THRESHOLD', '80')");
    db.Exec("INSERT INTO CDE VALUES ('O''B', 'x''y', 'quoted')");
    db.Exec("INSERT INTO CDE VALUES ('FFD', 'EMPTY', NULL)");
    // Two rows share one key, so the look-up has to settle for one of them. The test expects the
    // row inserted first.
    db.Exec("INSERT INTO CDE VALUES ('DUP', 'A', 'first')");
    db.Exec("INSERT INTO CDE VALUES ('DUP', 'A', 'second')");
  }
  SqliteSession db;
};

// The default is used only when no row matches. A row whose value is NULL counts as found and
// gives empty text, not "100". The category with the embedded "or" must stay a literal, since as a
// condition it would match some row and return its value.
TEST_F(CodeValues, RowValueOrTheDefault) {
  struct Case {
    const char* category;
    const char* code;
    const char* value;
  };
  const Case cases[] = {
      {"ALC", "THRESHOLD", "100"},  // no row: the default
      {"AFT", "THRESHOLD", "80"},
      {"aft", "THRESHOLD", "100"},  // the database compares as it does
      {"O'B", "x'y", "quoted"},     // apostrophes quoted, not breaking the condition
      {"O'B' or '1'='1", "x", "100"},
      {"FFD", "EMPTY", ""},  // a null value reads as empty text
      {"DUP", "A", "first"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetCodeValue(db, c.category, c.code, "100"), c.value) << c.category << "/" << c.code;
  // Compares the statement of the last case, so the DUP entry has to stay at the end of the list.
  EXPECT_EQ(db.log.back(),
            "SELECT CDE.CDE_VAL FROM CDE CDE WHERE CDE_CAT = 'DUP' and CDE_CODE = 'A'");
  EXPECT_EQ(db.queriesReturned, db.queriesHandedOut);
}

TEST_F(CodeValues, DatabaseErrorsReachTheCallerAndTheQueryGoesBack) {
  db.Exec("DROP TABLE CDE");
  EXPECT_EQ(test_support::ErrorOf<testing::ESqliteError>(
                [&] { GetCodeValue(db, "ALC", "THRESHOLD", "100"); }),
            "no such table: CDE");
  // The counts must agree on the error path too, otherwise each failed look-up would keep a query
  // from returning to the cache.
  EXPECT_EQ(db.queriesReturned, db.queriesHandedOut);
}

class ErrorTranslation : public ::testing::Test {
 protected:
  ErrorTranslation() {
    testing::AddTable(structure, "ETT", "Error translations");
    db.Exec("CREATE TABLE ETT (ETT_ERROR TEXT, ETT_TRANSLATION TEXT)");
    db.Exec(
        "INSERT INTO ETT VALUES ('ORA-00001: unique constraint violated', "
        "'That code is already in use')");
    // Covers two things at once: an apostrophe in the error text that must be quoted in the
    // look-up, and a translation that holds a macro to expand.
    db.Exec("INSERT INTO ETT VALUES ('it''s locked', '_UPPER(x)')");
  }
  SqliteSession db;
  schema::TTableStructure structure;
  TSQLErrorTranslator translator;
};

// Trimming applies only to the text used for the look-up. When no row matches, the caller gets the
// original back with its spaces, as the "  unknown error  " case shows.
TEST_F(ErrorTranslation, TranslatesTheTrimmedTextOrAnswersTheRawOne) {
  struct Case {
    const char* raw;
    const char* result;
  };
  const Case cases[] = {
      {"ORA-00001: unique constraint violated", "That code is already in use"},
      {"  ORA-00001: unique constraint violated \r\n", "That code is already in use"},
      {"it's locked", "UPPER(x)"},  // the dialect's macros expanded
      {"  unknown error  ", "  unknown error  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translator.TranslateSQLException(db, &structure, c.raw), c.result) << c.raw;
    // The flag marks a translation in progress and must be down again after each call, whether or
    // not a row was found.
    EXPECT_FALSE(translator.Translating());
  }
  EXPECT_EQ(db.queriesReturned, db.queriesHandedOut);
}

// A schema without ETT and no schema at all are treated alike: the raw text comes back and no
// query is run, so a database lacking the table causes no second error.
TEST_F(ErrorTranslation, WithoutTheTableNothingIsQueried) {
  schema::TTableStructure empty;
  EXPECT_EQ(translator.TranslateSQLException(db, &empty, "ORA-00001: unique constraint violated"),
            "ORA-00001: unique constraint violated");
  EXPECT_EQ(translator.TranslateSQLException(db, nullptr, "x"), "x");
  EXPECT_TRUE(db.log.empty());
}

// The look-up's own error passes to the caller untranslated. Translating it would query the
// missing table again and fail in the same way.
TEST_F(ErrorTranslation, AFailingTranslationQueryIsNotTranslatedAgain) {
  db.Exec("DROP TABLE ETT");
  EXPECT_EQ(test_support::ErrorOf<testing::ESqliteError>(
                [&] { translator.TranslateSQLException(db, &structure, "x"); }),
            "no such table: ETT");
  EXPECT_FALSE(translator.Translating()) << "the guard is cleared on the error path";
  EXPECT_EQ(db.queriesReturned, db.queriesHandedOut);
}

}  // namespace
}  // namespace kov::database
