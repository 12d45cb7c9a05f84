// The demonstration database as `kovaniserver --create-demo` writes it,
// read back with the sqlite3 program and checked for the coherence the
// schema load, the logon and the portal rely on.

#include "appserver/demo/demo_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "appserver/security/password_store.h"
#include "appserver/sqlite/column_probe.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "demo_support.h"
#include "server_program.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using demo_test::DemoFile;
using demo_test::RunServer;
using demo_test::Sqlite3;
using demo_test::Sqlite3Write;
using test_support::ErrorOf;
using test_support::RunCommand;
using test_support::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CreateDemo, TheProgramWritesADatabaseTheSqliteProgramReadsBack) {
  TempFolder folder("create_demo");
  const std::string file = folder / "KovaniDemo.db";
  EXPECT_EQ(RunServer("--create-demo '" + file + "'"),
            "Created the demonstration database " + file + "\nexit=0\n");

  EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Sqlite3(file, "SELECT USR_ID, USR_LOGON, IFNULL(USR_RES_ID, '-') FROM USR ORDER BY 1"),
            "1|Default|-\n2|Administrator|1\n3|jsmith|2");
  EXPECT_EQ(Sqlite3(file,
                    "SELECT ROL_DESCR FROM URL JOIN USR ON USR_ID = URL_USR_ID JOIN ROL ON "
                    "ROL_ID = URL_ROL_ID ORDER BY USR_ID, ROL_ID"),
            "ADMINISTRATORS\nUSERS\nOWN BOOKINGS\nOWN NOTES AND FILTERS\nREAD-ONLY SECURITY\n"
            "OWN RESOURCE");
  // Dates are day numbers since 1899-12-30 in TIMESTAMP columns.
  EXPECT_EQ(Sqlite3(file, "SELECT type FROM pragma_table_info('BKG') WHERE name = 'BKG_START'"),
            "TIMESTAMP");
  // The seed's dates (the first booking on Monday 2026-11-02, the last
  // ending 2027-05-14) move by the whole weeks from the seed's day to today.
  const std::string moved = std::to_string(DemoDateShift(DemoToday()));
  EXPECT_EQ(Sqlite3(file,
                    "SELECT datetime(BKG_START + 2415018.5) = datetime('2026-11-02 09:00', '+" +
                        moved +
                        " days'), time(BKG_END + 2415018.5, '+1 second', "
                        "'start of day', '+' || CAST(round((BKG_END - CAST(BKG_END AS INTEGER)) * "
                        "1440) AS INTEGER) || ' minutes'), strftime('%w', BKG_START + 2415018.5) "
                        "FROM BKG WHERE BKG_ID = 1"),
            "1|17:30:00|1");
  // Bookings cover several months.
  EXPECT_EQ(Sqlite3(file,
                    "SELECT date(MIN(BKG_START) + 2415018.5) = date('2026-11-02', '+" + moved +
                        " days'), date(MAX(BKG_END) + 2415018.5) = date('2027-05-14', '+" + moved +
                        " days') FROM BKG WHERE BKG_STATUS = 'P'"),
            "1|1");
  // No password is stored with the users.
  EXPECT_EQ(Sqlite3(file, "SELECT COUNT(*) FROM pragma_table_info('USR') WHERE name LIKE '%PASS%'"),
            "0");
  EXPECT_EQ(Sqlite3(file, "SELECT COUNT(*) FROM PWH"), "0");
}

// The seed's dates move by whole weeks towards the day of creation: a day
// ten weeks and three days after the seed's day moves them by 70 days, the
// day before it by -7; weekdays stay, and nothing but dates changes.
TEST(DemoDatabase, DatesMoveByTheWholeWeeksBetweenTheSeedsDayAndTheDayOfCreation) {
  TempFolder folder("demo_dates");
  const std::string seed = folder / "seed.db";
  CreateDemoDatabase(seed, kDemoSeedDay);
  struct Case {
    int32_t createdOn;
    int64_t moved;
  };
  for (const Case c : {Case{kDemoSeedDay + 73, 70}, Case{kDemoSeedDay - 1, -7},
                       Case{kDemoSeedDay + 6, 0}}) {
    SCOPED_TRACE(c.createdOn);
    const std::string file = folder / ("demo" + std::to_string(c.createdOn) + ".db");
    CreateDemoDatabase(file, c.createdOn);
    const std::string d = std::to_string(c.moved);
    const std::string attach = "ATTACH '" + seed + "' AS s; ";
    // Every date column of every table, against the seed's day's database.
    const std::vector<std::string> columns = Lines(Sqlite3(
        file,
        "SELECT m.name || '.' || p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE "
        "m.type = 'table' AND p.type = 'TIMESTAMP' ORDER BY 1"));
    ASSERT_GT(columns.size(), 20u);
    for (const std::string& column : columns) {
      const std::string table = column.substr(0, column.find('.'));
      const std::string name = column.substr(column.find('.') + 1);
      EXPECT_EQ(Sqlite3(file, attach + "SELECT (SELECT TOTAL(" + name + ") FROM main." + table +
                                  ") - (SELECT TOTAL(" + name + ") FROM s." + table +
                                  ") = " + d + " * (SELECT COUNT(" + name + ") FROM s." + table +
                                  ")"),
                "1")
          << column;
    }
    EXPECT_EQ(Sqlite3(file, attach +
                                "SELECT COUNT(*) FROM main.BKG a JOIN s.BKG b USING (BKG_ID) WHERE "
                                "a.BKG_START - b.BKG_START = " + d +
                                " AND a.BKG_TIME = b.BKG_TIME AND a.BKG_RES_ID = b.BKG_RES_ID AND "
                                "strftime('%w', a.BKG_START + 2415018.5) = strftime('%w', "
                                "b.BKG_START + 2415018.5)"),
              Sqlite3(seed, "SELECT COUNT(*) FROM BKG"));
  }
}

TEST(DemoDatabase, ThePasswordStoreKeepsItsHashesInTheHiddenTable) {
  DemoFile demo("demo_passwords");
  {
    PasswordStore store(demo.path());
    store.SetPassword(3, "sm1th-pass");
  }
  const std::string row = demo.Query("SELECT PWH_SALT || '|' || PWH_ALGORITHM || '|' || PWH_HASH "
                                     "FROM PWH WHERE PWH_USR_ID = 3");
  const size_t bar = row.find('|');
  ASSERT_NE(bar, std::string::npos) << row;
  const std::string salt = row.substr(0, bar);
  // H1 = SHA-256 of the password followed by the salt, as Python computes it.
  const std::string expected = RunCommand(
      "python3 -c 'import hashlib,sys; "
      "print(hashlib.sha256((sys.argv[1] + sys.argv[2]).encode()).hexdigest().upper())' "
      "sm1th-pass '" + salt + "'");
  EXPECT_EQ(row.substr(bar + 1) + "\n", "SHA256|" + expected);
  EXPECT_EQ(PasswordStore(demo.path()).Find(3)->salt, salt);
}

// A shared template cut short after it was written is written again the
// next time a process takes it, rather than copied damaged into every test.
// A day no other test uses, so no other process copies this template.
TEST(DemoTemplate, ATemplateCutShortIsWrittenAgain) {
  constexpr int32_t kDay = kDemoSeedDay - 7000;
  const std::string file = demo_test::SharedDemoTemplate(kDay);
  ASSERT_TRUE(demo_test::DemoTemplateIsWhole(file));
  const auto whole = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, whole / 2);
  EXPECT_FALSE(demo_test::DemoTemplateIsWhole(file));
  EXPECT_EQ(demo_test::SharedDemoTemplate(kDay), file);
  EXPECT_EQ(std::filesystem::file_size(file), whole);
  EXPECT_EQ(Sqlite3(file, "PRAGMA quick_check;"), "ok");
}

// The tests' oracle runs the sqlite3 program with no shell between: the
// statement and the file's name reach it as written, whatever they hold, and
// what it prints on its error output comes back with its rows.
TEST(DemoSqlite3, TheStatementAndTheFileReachTheProgramAsWrittenAndItsErrorsComeBack) {
  TempFolder folder("sqlite3_oracle");
  const std::string file = folder / "it's a $HOME `x` \\ file.db";
  EXPECT_EQ(Sqlite3(file, "CREATE TABLE T (V TEXT); INSERT INTO T VALUES ('a'), ('b');"), "");
  EXPECT_EQ(Sqlite3(file, "SELECT 'it''s $HOME `x` \\ \"q\" ' || group_concat(V, char(10)) FROM T;"
                          "\nSELECT count(*) FROM T"),
            "it's $HOME `x` \\ \"q\" a\nb\n2");
  // The program writes its error unbuffered and its rows buffered: the
  // error may come first.
  const std::string failed = Sqlite3(file, "SELECT 11; SELECT * FROM NOSUCH");
  const std::vector<std::string> lines = Lines(failed);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "11"), lines.end()) << failed;
  EXPECT_NE(failed.find("no such table: NOSUCH"), std::string::npos) << failed;
  // The exit status comes back too: a success, a failed statement, and a
  // program killed by a signal (sh's own SIGTERM).
  int status = -1;
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T", &status), "2");
  EXPECT_EQ(status, 0);
  // (A backup that does not exist in a folder that does would be made, empty.)
  Sqlite3(file, ".restore \"" + (folder / "no such folder/backup.db") + "\"", &status);
  EXPECT_EQ(status, 1);
  test_support::RunProgram({"sh", "-c", "kill -TERM $$"}, &status);
  EXPECT_EQ(status, 128 + SIGTERM);
}

// A set-up write raises with the program's words and the SQL when the write
// fails, whether the program says so or only exits with a failure, and when
// the SQL prints rows (a read taken for a write): no row it was meant to
// write is taken for written.
TEST(DemoSqlite3, AWriteThatFailsOrPrintsRaisesWithTheProgramsWords) {
  TempFolder folder("sqlite3_write");
  const std::string file = folder / "write.db";
  Sqlite3Write(file, "CREATE TABLE T (V TEXT NOT NULL UNIQUE); INSERT INTO T VALUES ('a')");
  struct Case {
    const char* what;
    const char* sql;
    const char* raised;  // found in the error's message; null: nothing raised
  };
  const Case cases[] = {
      {"a row written", "INSERT INTO T VALUES ('b')", nullptr},
      {"a misspelt column", "INSERT INTO T (NOSUCH) VALUES ('c')",
       "table T has no column named NOSUCH"},
      {"a null in a NOT NULL column", "INSERT INTO T VALUES (NULL)",
       "NOT NULL constraint failed: T.V"},
      {"a second statement against a unique key",
       "INSERT INTO T VALUES ('d'); INSERT INTO T VALUES ('a')", "UNIQUE constraint failed: T.V"},
      {"a failure that prints nothing", ".exit 3", "(exit status 3): \nin: .exit 3"},
      {"a read", "SELECT count(*) FROM T", "(exit status 0): 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ErrorOf<std::runtime_error>([&] { Sqlite3Write(file, c.sql); });
    if (c.raised == nullptr) {
      EXPECT_EQ(error, test_support::kNoError);
    } else {
      EXPECT_NE(error.find(c.raised), std::string::npos) << error;
      EXPECT_NE(error.find(std::string("\nin: ") + c.sql), std::string::npos) << error;
    }
  }
  // The row written, and the first of the pair, written before the second failed.
  EXPECT_EQ(Sqlite3(file, "SELECT group_concat(V, ' ') FROM (SELECT V FROM T ORDER BY V)"),
            "a b d");
}

TEST(CreateDemo, AnExistingFileIsNeverWrittenOver) {
  TempFolder folder("create_demo_exists");
  const std::string file = folder / "taken.db";
  TempFolder::Write(file, "not a database");
  EXPECT_EQ(RunServer("--create-demo '" + file + "'"),
            "kovaniserver: The file " + file +
                " already exists; the demonstration database is not written over it\nexit=1\n");
  EXPECT_EQ(TempFolder::Read(file), "not a database");
  EXPECT_EQ(RunServer("--create-demo"), "usage: kovaniserver --create-demo PATH\nexit=2\n");

  // A folder that cannot be written leaves nothing behind.
  const std::string missing = folder / "no/such/folder/demo.db";
  EXPECT_NE(ErrorOf([&] { CreateDemoDatabase(missing); }).find("demo.db"), std::string::npos);
  EXPECT_EQ(RunCommand("ls -A '" + folder.str() + "'"), "taken.db\n");
}

TEST(DemoDatabase, EveryCachedTableHasItsIdAndChangeCountAndEveryColumnAFieldType) {
  DemoFile demo("demo_columns");
  SqliteConnection db(demo.path(), true);
  SqliteStatement tables = db.Prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  // Tables that are no cached rows: keyed otherwise, or audit and log rows.
  const std::set<std::string> withoutChangeCount = {
      "BKG_LOG", "DELEGATES", "DGD", "FLA", "FLG", "FLGA", "FLSA", "FLX", "IDC", "PWH"};
  int32_t count = 0;
  while (tables.Step()) {
    const std::string table = *tables.ColumnText(0);
    SCOPED_TRACE(table);
    ++count;
    SqliteStatement columns =
        db.Prepare("SELECT name, type, cid FROM pragma_table_info('" + table + "')");
    std::map<std::string, int64_t> position;
    while (columns.Step()) {
      const std::string name = *columns.ColumnText(0);
      position[name] = columns.ColumnInteger(2);
      const ProbedFieldType probed = FieldTypeOfDeclaredType(*columns.ColumnText(1));
      if (columns.ColumnText(1) == "TIMESTAMP") {
        EXPECT_EQ(probed.type, core::ftDateTime) << name;
        EXPECT_EQ(probed.size, 8) << name;
      }
      // Column names carry their table's code, but for the few whose names
      // the portal fixes otherwise.
      if (table != "DELEGATES" && table != "FLA" && table != "FLGA" && table != "BKG_LOG") {
        EXPECT_EQ(name.rfind(table + "_", 0), 0u) << name;
      }
    }
    if (withoutChangeCount.count(table) != 0) continue;
    ASSERT_EQ(position.count(table + "_ID"), 1u);
    EXPECT_EQ(position[table + "_ID"], 0);
    ASSERT_EQ(position.count(table + "_CHANGE_COUNT"), 1u);
    EXPECT_EQ(position[table + "_CHANGE_COUNT"], static_cast<int64_t>(position.size()) - 1);
  }
  EXPECT_GT(count, 130);
}

TEST(DemoDatabase, MetadataRowsNameTablesAndColumnsThatExist) {
  DemoFile demo("demo_metadata");
  // Every table but the counters has a description row, and no row names a
  // missing table.
  EXPECT_EQ(demo.Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                       "(SELECT TBL_CODE FROM TBL)"),
            "");
  EXPECT_EQ(demo.Query("SELECT TBL_CODE FROM TBL WHERE TBL_CODE NOT IN (SELECT name FROM "
                       "sqlite_master WHERE type = 'table')"),
            "");
  // Links: both ends, and the link table of history and multi-value fields.
  const std::string missing = demo.Query(
      "SELECT TLK_MASTER || '.' || TLK_MASTER_FLD FROM TLK WHERE NOT EXISTS (SELECT 1 FROM "
      "pragma_table_info(TLK_MASTER) WHERE name = TLK_MASTER_FLD) "
      "UNION ALL SELECT TLK_DETAIL || '.' || TLK_DETAIL_FLD FROM TLK WHERE NOT EXISTS (SELECT 1 "
      "FROM pragma_table_info(TLK_DETAIL) WHERE name = TLK_DETAIL_FLD) "
      "UNION ALL SELECT TLK_LINK_TBL || '.' || TLK_LINK_TBL || '_' || TLK_MASTER || '_ID' FROM "
      "TLK WHERE TLK_LINK_TBL IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
      "pragma_table_info(TLK_LINK_TBL) WHERE name = TLK_LINK_TBL || '_' || TLK_MASTER || '_ID')");
  EXPECT_EQ(missing, "");
  EXPECT_EQ(demo.Query("SELECT TLK_LINK, COUNT(*) FROM TLK WHERE TLK_LINK IN ('HL', 'MV', 'MD') "
                       "GROUP BY 1 ORDER BY 1"),
            "HL|2\nMD|2\nMV|5");
  // Field attributes and defaults name stored columns (or calculated fields,
  // which live in the calculated-fields script and start without the code).
  EXPECT_EQ(demo.Query("SELECT FLD_NAME FROM FLD WHERE FLD_NAME LIKE FLD_TBL || '\\_%' ESCAPE "
                       "'\\' AND NOT EXISTS (SELECT 1 FROM pragma_table_info(FLD_TBL) WHERE "
                       "name = FLD_NAME) UNION ALL SELECT FDD_FIELD FROM FDD WHERE NOT EXISTS "
                       "(SELECT 1 FROM pragma_table_info(FDD_TBL) WHERE name = FDD_FIELD)"),
            "");
  // One code row per (category, code), the rows the schema load reads.
  EXPECT_EQ(demo.Query("SELECT CDE_VAL FROM CDE WHERE CDE_CAT = 'STRUCT' AND CDE_CODE = 'STRUCT' "
                       "UNION ALL SELECT group_concat(CDE_CODE || '=' || CDE_VAL) FROM (SELECT * "
                       "FROM CDE WHERE CDE_CAT = 'IDC' ORDER BY CDE_CODE)"),
            "1\nADD=0,MULTIPLY=1");
}

TEST(DemoDatabase, CountersStandAtTheHighestIdOfEveryTable) {
  DemoFile demo("demo_counters");
  const std::vector<std::string> tables =
      Lines(demo.Query("SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE "
                       "m.type = 'table' AND p.name = m.name || '_ID' AND p.pk = 1 ORDER BY 1"));
  ASSERT_GT(tables.size(), 120u);
  // One query lists every table whose counter differs from its highest ID.
  std::string mismatches;
  for (const std::string& table : tables) {
    if (!mismatches.empty()) mismatches += " UNION ALL ";
    mismatches += "SELECT '" + table + "' WHERE (SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = '" +
                  table + "') IS NOT (SELECT COALESCE(MAX(" + table + "_ID), 0) FROM " + table +
                  ")";
  }
  EXPECT_EQ(demo.Query(mismatches), "");
  EXPECT_EQ(demo.Query("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE IN ('RES', 'USR') ORDER BY "
                       "IDC_TABLE"),
            "8\n3");
}

TEST(DemoDatabase, BookingTimesFollowTheDiariesAndTheSeededRights) {
  DemoFile demo("demo_rows");
  // A live booking's minutes are its working days' minutes at its loading;
  // bank holidays and weekends are not worked.
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM BKG WHERE BKG_STATUS = 'P' AND BKG_TIME <> (SELECT "
                       "SUM(SBK_TIME) FROM SBK WHERE SBK_BKG_ID = BKG_ID)"),
            "0");
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM SBK JOIN DND ON DND_DATE = SBK_DATE"), "0");
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM SBK WHERE strftime('%w', SBK_DATE + 2415018.5) IN "
                       "('0', '6')"),
            "0");
  // Booking 4 (2026-12-14 to 12-25) loses Christmas Day: nine days of 510.
  EXPECT_EQ(demo.Query("SELECT BKG_TIME, BKG_COST1 FROM BKG WHERE BKG_ID = 4"), "4590|12240.0");
  // Every resource has a diary group from before the bookings.
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM RES WHERE NOT EXISTS (SELECT 1 FROM RSD WHERE "
                       "RSD_RES_ID = RES_ID)"),
            "0");
  // Every right a role holds is one of its key's values.
  EXPECT_EQ(demo.Query("SELECT FNA_FUNCTION FROM FNA LEFT JOIN FNV ON FNV_FUNCTION = FNA_FUNCTION "
                       "WHERE FNV_ACCESS_VALS IS NULL OR ',' || FNV_ACCESS_VALS || ',' NOT LIKE "
                       "'%,' || FNA_ACCESS || ',%'"),
            "");
  EXPECT_EQ(demo.Query("SELECT FNA_ROL_ID, FNA_ACCESS FROM FNA WHERE FNA_FUNCTION = "
                       "'webScheduleEdit' ORDER BY 1"),
            "1|EditAll\n2|EditOwn");
}

}  // namespace
}  // namespace kov::appserver
