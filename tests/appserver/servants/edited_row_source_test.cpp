// The row standing for an edited record keeps the columns the rest of the
// statement names and drops only those nothing can read; the results the
// narrowed statements give equal those of the whole row (sqlite3 as the
// oracle, on a table of the same shape).

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "appserver/servants/edited_row_source.h"

namespace kov::appserver::edited_row_test {
namespace {

// The same text must go into EditedRowSource and WithEditedRowNarrowed, since the tests build the
// row with one and look for it again with the other. Its :ID is the parameter Rows binds.
const std::string kStored = "T STORED ON STORED.T_ID = :ID";

// T_ID bound, T_START a driving value, the others stored.
std::vector<TEditedRowColumn> Columns() {
  // Each entry gives the SQL value, the column name and whether the value is bound. Names stand as
  // SQL spells them, so the odd one carries its own quotes. T_STATUS is a prefix of T_STATUS_X on
  // purpose: a plain substring search would confuse the two.
  return {{":ID", "T_ID", true},
          {"STORED.T_NOTE", "T_NOTE", false},
          {":START", "T_START", true},
          {"STORED.T_STATUS", "T_STATUS", false},
          {"STORED.T_STATUS_X", "T_STATUS_X", false},
          {"STORED.\"T ODD\"", "\"T ODD\"", false}};
}

// The statement's fields (`fields`) over the row, as the evaluation renders
// it.
std::string Statement(const std::string& fields) {
  return "Select " + fields + " from " + EditedRowSource(Columns(), kStored) + " EDITED_ROW";
}

// The names of the columns the narrowed statement's row still carries.
std::vector<std::string> Kept(const std::string& statement) {
  const std::string narrowed =
      WithEditedRowNarrowed(statement, EditedRowSource(Columns(), kStored), Columns(), kStored);
  std::vector<std::string> kept;
  // Searching for value and name together, such as "STORED.T_STATUS AS T_STATUS", keeps T_STATUS_X
  // from counting as T_STATUS. The result follows the order of Columns(), so expected lists must
  // be written in that order too.
  for (const TEditedRowColumn& column : Columns())
    if (narrowed.find(column.value + " AS " + column.name) != std::string::npos)
      kept.push_back(column.name);
  return kept;
}

using Names = std::vector<std::string>;
// What stays when the fields name no stored column: the two bound columns, and the quoted name
// although it is stored and unread.
const Names kBoundOnly = {"T_ID", "T_START", "\"T ODD\""};

TEST(EditedRowSourceTest, KeepsTheBoundColumnsAndThoseTheFieldsName) {
  struct Case {
    const char* what;
    std::string fields;
    Names kept;
  };
  // Keeping a column too many is harmless, while dropping one that is read would break the
  // statement. That is why a name inside a literal still counts as a use.
  const std::vector<Case> cases = {
      {"only driving values", "EDITED_ROW.T_START + 1 AS R0", kBoundOnly},
      {"a stored column, qualified", "EDITED_ROW.T_STATUS AS R0",
       {"T_ID", "T_START", "T_STATUS", "\"T ODD\""}},
      {"unqualified, in another case", "CASE WHEN t_status = 'P' THEN 1 END AS R0",
       {"T_ID", "T_START", "T_STATUS", "\"T ODD\""}},
      {"quoted", "\"T_NOTE\" AS R0", {"T_ID", "T_NOTE", "T_START", "\"T ODD\""}},
      {"in a sub-query", "(SELECT COUNT(*) FROM U WHERE U_NOTE = T_NOTE) AS R0",
       {"T_ID", "T_NOTE", "T_START", "\"T ODD\""}},
      {"a longer name is another name", "EDITED_ROW.T_STATUS_X AS R0",
       {"T_ID", "T_START", "T_STATUS_X", "\"T ODD\""}},
      {"a name in a literal keeps it", "'T_NOTE' AS R0",
       {"T_ID", "T_NOTE", "T_START", "\"T ODD\""}},
      {"a product is no wildcard", "EDITED_ROW.T_START * 2 AS R0", kBoundOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(Kept(Statement(c.fields)), c.kept) << c.what;
}

// A wildcard reads columns without naming them, so no name search can tell which are unused;
// blanks, line breaks and comments between the dot and the star must not hide it. The last
// statement holds no edited row at all. These texts are only compared, not run.
TEST(EditedRowSourceTest, AWildcardOrASecondCopyOfTheRowKeepsTheStatementWhole) {
  const std::vector<std::string> statements = {
      Statement("(SELECT COUNT(*) FROM (SELECT EDITED_ROW.* )) AS R0"),
      Statement("(SELECT COUNT(*) FROM (SELECT EDITED_ROW .\n * )) AS R0"),
      Statement("(SELECT COUNT(*) FROM (SELECT EDITED_ROW./**/* )) AS R0"),
      Statement("(SELECT COUNT(*) FROM (SELECT EDITED_ROW.-- the row\n * )) AS R0"),
      Statement("1 AS R0") + " JOIN " + EditedRowSource(Columns(), kStored) + " AGAIN",
      "Select 1 AS R0 from T",
  };
  for (const std::string& statement : statements)
    EXPECT_EQ(WithEditedRowNarrowed(statement, EditedRowSource(Columns(), kStored), Columns(),
                                    kStored),
              statement);
}

// The value of every row of the statement, as sqlite3 reads it.
std::string Rows(sqlite3* db, const std::string& statement) {
  sqlite3_stmt* select = nullptr;
  // A statement that does not compile yields text starting with "error", which the caller must
  // check for, because two equal errors would otherwise compare as equal results.
  if (sqlite3_prepare_v2(db, statement.c_str(), -1, &select, nullptr) != SQLITE_OK)
    return std::string("error: ") + sqlite3_errmsg(db);
  std::string rows;
  // T holds ids 1 and 2 but not 7, so the last pass covers a record with no stored row. The bound
  // start, 10.5 for id 1, differs from the stored 1, so reading the wrong one shows.
  for (const int id : {1, 2, 7}) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(select);
    sqlite3_bind_int(select, sqlite3_bind_parameter_index(select, ":ID"), id);
    sqlite3_bind_double(select, sqlite3_bind_parameter_index(select, ":START"), 10.5 * id);
    while (sqlite3_step(select) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(select); ++c) {
        const unsigned char* text = sqlite3_column_text(select, c);
        // The text is copied at once because the next step invalidates the pointer. NULL is
        // spelled out to differ from an empty string.
        rows += (text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        rows += '|';
      }
  }
  sqlite3_finalize(select);
  return rows;
}

TEST(EditedRowSourceTest, TheNarrowedStatementAnswersWhatTheWholeRowAnswers) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE T (T_ID INTEGER PRIMARY KEY, T_NOTE TEXT, T_START REAL, "
                         "T_STATUS TEXT, T_STATUS_X TEXT, \"T ODD\" TEXT);"
                         "CREATE TABLE U (U_ID INTEGER PRIMARY KEY, U_NOTE TEXT, T_STATUS TEXT);"
                         "INSERT INTO T VALUES (1, 'a', 1, 'P', 'x', 'o'), (2, 'b', 2, 'C', NULL, "
                         "NULL);"
                         "INSERT INTO U VALUES (1, 'a', 'C'), (2, 'a', 'P'), (3, 'b', 'P');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // For id 1 the first list gives "21.0|1|", and the last gives "a,b|" from the two U rows with
  // status P.
  const std::vector<std::string> fields = {
      "EDITED_ROW.T_START * 2 AS R0, EDITED_ROW.T_ID AS R1",
      "CASE WHEN t_status = 'P' THEN EDITED_ROW.T_START END AS R0",
      // T_STATUS of U inside, the edited row's T_NOTE from outside.
      "(SELECT COUNT(*) FROM U WHERE U_NOTE = T_NOTE AND T_STATUS = 'P') AS R0",
      "(SELECT GROUP_CONCAT(U_NOTE) FROM U WHERE U.T_STATUS = EDITED_ROW.T_STATUS) AS R0",
  };
  for (const std::string& field : fields) {
    const std::string whole = Statement(field);
    const std::string narrowed =
        WithEditedRowNarrowed(whole, EditedRowSource(Columns(), kStored), Columns(), kStored);
    // Without a strictly shorter text, the comparison below could pass on a statement that was
    // never narrowed.
    EXPECT_LT(narrowed.size(), whole.size()) << field;
    EXPECT_EQ(Rows(db, narrowed), Rows(db, whole)) << field;
    EXPECT_EQ(Rows(db, whole).find("error"), std::string::npos) << Rows(db, whole);
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace kov::appserver::edited_row_test
