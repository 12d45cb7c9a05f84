#include "appserver/demo/demo_database.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"

namespace kov::appserver {

// Defined in the source CMake generates from schema.sql and seed.sql.
extern const char kDemoSchemaSql[];
extern const char kDemoSeedSql[];

std::string_view DemoSchemaSql() { return kDemoSchemaSql; }
std::string_view DemoSeedSql() { return kDemoSeedSql; }

namespace {

// SQLite's message without the statement text, which for a whole script is
// the whole file.
std::string ShortMessage(const ESqliteError& e) {
  const std::string message = e.Message();
  const size_t at = message.find(" in: ");
  return at == std::string::npos ? message : message.substr(0, at);
}

std::string AlreadyExists(const std::string& path) {
  return "The file " + path + " already exists; the demonstration database is not written over it";
}

void RemoveQuietly(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-journal").c_str());
}

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw EDemoDatabaseError("Cannot write " + path + " to disk: " + std::strerror(error));
  }
  ::close(fd);
}

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Moves every value of every date column (declared TIMESTAMP, DATETIME or
// DATE: day numbers) by Days. Rows are updated one at a time, so a moved
// value could meet a value not yet moved in a unique index: the values pass
// through their negatives, which no value of the seed is (and negation is
// exact, as adding whole days to a day number is).
void MoveDates(SqliteConnection& connection, int64_t Days) {
  if (Days == 0) return;
  std::vector<std::pair<std::string, std::string>> columns;
  {
    SqliteStatement dates = connection.Prepare(
        "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND upper(p.type) IN ('TIMESTAMP', 'DATETIME', 'DATE') "
        "ORDER BY m.name, p.cid");
    while (dates.Step()) columns.emplace_back(*dates.ColumnText(0), *dates.ColumnText(1));
  }
  for (const auto& [table, column] : columns) {
    const std::string c = QuotedName(column);
    const std::string update = "UPDATE " + QuotedName(table) + " SET " + c + " = ";
    const std::string filled = " WHERE " + c + " IS NOT NULL";
    SqliteStatement away = connection.Prepare(update + "-(" + c + " + :DAYS)" + filled);
    away.BindInteger(away.ParameterIndex(":DAYS"), Days);
    while (away.Step()) {
    }
    connection.Exec(update + "-" + c + filled);
  }
}

}  // namespace

int32_t DemoToday() { return static_cast<int32_t>(core::DateOf(core::LocalNow())); }

int64_t DemoDateShift(int32_t CreatedOn) {
  const int64_t days = static_cast<int64_t>(CreatedOn) - kDemoSeedDay;
  const int64_t weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
  return weeks * 7;
}

int32_t DemoSeedWeekShift() {
  const int32_t calendarToday = DemoToday() - core::LocalDateShift();
  return static_cast<int32_t>(-DemoDateShift(calendarToday));
}

void UseDemoSeedCalendar() {
  const int32_t shift = DemoSeedWeekShift();
  if (::setenv("KOV_LOCAL_DATE_SHIFT", std::to_string(shift).c_str(), 1) != 0)
    throw EDemoDatabaseError(std::string("Cannot set the calendar's shift: ") +
                             std::strerror(errno));
  core::SetLocalDateShift(shift);
}

void CreateDemoDatabase(const std::string& Path) { CreateDemoDatabase(Path, DemoToday()); }

void CreateDemoDatabase(const std::string& Path, int32_t CreatedOn) {
  if (Path.empty()) throw EDemoDatabaseError("No path was given for the demonstration database");
  if (::access(Path.c_str(), F_OK) == 0)
    throw EDemoDatabaseError(AlreadyExists(Path));
  const std::string building = Path + ".creating-" + std::to_string(::getpid());
  RemoveQuietly(building);
  try {
    {
      // The file holds the users' password hashes and the keys of their
      // cache files: only the server's user may read it. SQLite gives its
      // journal and write-ahead log files the mode of the database file.
      const int fd = ::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) throw EDemoDatabaseError("Cannot create " + building + ": " + std::strerror(errno));
      ::close(fd);
      SqliteConnection connection(building);
      connection.Exec("BEGIN");
      connection.Exec(std::string(DemoSchemaSql()));
      connection.Exec(std::string(DemoSeedSql()));
      MoveDates(connection, DemoDateShift(CreatedOn));
      connection.Exec("COMMIT");
    }
    // On disk before it takes its name: a crash must not leave a named
    // file that is cut short.
    SyncFile(building);
    // link() never replaces an existing name, so a file made at Path
    // meanwhile is kept and this one is dropped.
    if (::link(building.c_str(), Path.c_str()) != 0) {
      const int error = errno;
      throw EDemoDatabaseError(error == EEXIST ? AlreadyExists(Path)
                                               : "Cannot create " + Path + ": " + std::strerror(error));
    }
  } catch (const ESqliteError& e) {
    RemoveQuietly(building);
    throw EDemoDatabaseError("Creating the demonstration database " + Path +
                             " failed: " + ShortMessage(e));
  } catch (...) {
    RemoveQuietly(building);
    throw;
  }
  RemoveQuietly(building);
}

}  // namespace kov::appserver
