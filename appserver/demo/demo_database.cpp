#include "appserver/demo/demo_database.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"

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

}  // namespace

void CreateDemoDatabase(const std::string& Path) {
  if (Path.empty()) throw EDemoDatabaseError("No path was given for the demonstration database");
  if (::access(Path.c_str(), F_OK) == 0)
    throw EDemoDatabaseError(AlreadyExists(Path));
  const std::string building = Path + ".creating-" + std::to_string(::getpid());
  RemoveQuietly(building);
  try {
    {
      SqliteConnection connection(building);
      connection.Exec("BEGIN");
      connection.Exec(std::string(DemoSchemaSql()));
      connection.Exec(std::string(DemoSeedSql()));
      connection.Exec("COMMIT");
    }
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
