#include "appserver/security/user_directory.h"

#include <cstdlib>
#include <utility>

#include "appserver/sqlite/kept_statement.h"
#include "appserver/sqlite/own_connections.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"

namespace kov::appserver {

UserDirectory::UserDirectory(const std::string& databasePath)
    : connection_(std::make_unique<SqliteConnection>(databasePath, true)) {}

UserDirectory::UserDirectory(std::shared_ptr<SqliteOwnConnections> connections)
    : own_(std::move(connections)), connection_(own_->Take()) {}

UserDirectory::~UserDirectory() {
  if (own_) own_->GiveBack(std::move(connection_));
}

bool UserDirectory::HasTable(const std::string& name) {
  // SQLite finds a table or view of the main schema by its name ignoring
  // ASCII case, as UPPER folds it, straight from the schema it holds: no
  // walk of sqlite_master's rows. An index or trigger is no table, and a
  // table has at least one column.
  try {
    SqliteKeptStatement statement(*connection_, "SELECT 1 FROM pragma_table_info(?, 'main')");
    statement->BindText(1, name);
    return statement->Step();
  } catch (const ESqliteError&) {
    // SQLite could not describe it (a view over a dropped table, a virtual
    // table of a module it lacks) or could not read the schema at all:
    // asked of sqlite_master, so that such a table still counts and the
    // statement that reads it fails with its own error.
  }
  SqliteKeptStatement statement(
      *connection_,
      "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND UPPER(name) = UPPER(?)");
  statement->BindText(1, name);
  return statement->Step();
}

namespace {

// The user of the statement's next row (USR_ID, USR_RES_ID, USR_LOGON).
std::optional<TDirectoryUser> ReadUser(SqliteStatement& statement) {
  if (!statement.Step()) return std::nullopt;
  TDirectoryUser user;
  user.userID = static_cast<int32_t>(statement.ColumnInteger(0));
  user.resourceID = statement.ColumnText(1) ? static_cast<int32_t>(statement.ColumnInteger(1)) : -1;
  user.logon = statement.ColumnText(2).value_or("");
  return user;
}

}  // namespace

std::optional<TDirectoryUser> UserDirectory::FindExact(const std::string& logonName) {
  SqliteKeptStatement statement(
      *connection_,
      "SELECT USR_ID, USR_RES_ID, USR_LOGON FROM USR WHERE UPPER(USR_LOGON) = UPPER(?) "
      "ORDER BY USR_ID");
  statement->BindText(1, logonName);
  return ReadUser(*statement);
}

std::string UserDirectory::LastLookedUpName(const std::string& logonName, bool dropDomain) {
  const size_t slash = logonName.find('\\');
  if (dropDomain && slash != std::string::npos && slash + 1 < logonName.size())
    return logonName.substr(slash + 1);
  return logonName;
}

std::optional<TDirectoryUser> UserDirectory::FindUser(const std::string& logonName,
                                                      bool allowDefault, bool dropDomain) {
  if (!HasTable("USR")) return std::nullopt;
  if (!logonName.empty()) {
    if (auto user = FindExact(logonName)) return user;
    const std::string withoutDomain = LastLookedUpName(logonName, dropDomain);
    if (withoutDomain != logonName)
      if (auto user = FindExact(withoutDomain)) return user;
  }
  if (allowDefault) return FindExact("Default");
  return std::nullopt;
}

std::optional<TDirectoryUser> UserDirectory::StandInUser(const PasswordStore::StandIn& standIn) {
  if (!HasTable("USR")) return std::nullopt;
  // Among the users a logon can succeed for (those with a password), the
  // only ones whose own IDs a logon reply shows; every user when none has
  // one.
  const bool passwords = HasTable("PWH");
  for (const bool withPassword : {passwords, false}) {
    SqliteKeptStatement statement(
        *connection_, std::string("SELECT USR_ID, USR_RES_ID, USR_LOGON FROM USR") +
                          (withPassword ? " WHERE USR_ID IN (SELECT PWH_USR_ID FROM PWH)" : "") +
                          " ORDER BY USR_ID");
    // Highest-random-weight choice; of equal weights the lowest ID wins.
    std::optional<TDirectoryUser> chosen;
    uint64_t heaviest = 0;
    while (std::optional<TDirectoryUser> user = ReadUser(*statement)) {
      const uint64_t weight = standIn.Weight(user->userID);
      if (chosen && weight <= heaviest) continue;
      chosen = std::move(user);
      heaviest = weight;
    }
    if (!chosen) continue;
    // The stand-in borrows the IDs only: it is no user and can never log on.
    chosen->logon.clear();
    return chosen;
  }
  return std::nullopt;
}

std::vector<TDirectoryDelegate> UserDirectory::Delegates(int32_t originatorResID) {
  std::vector<TDirectoryDelegate> delegates;
  if (!HasTable("DELEGATES")) return delegates;
  SqliteKeptStatement statement(
      *connection_,
      "SELECT DELEGATEFORID, DELEGATEFORDESC FROM DELEGATES WHERE ORIGINATORID = ? "
      "ORDER BY DELEGATEFORID");
  statement->BindInteger(1, originatorResID);
  while (statement->Step())
    delegates.push_back(
        {static_cast<int32_t>(statement->ColumnInteger(0)), statement->ColumnText(1).value_or("")});
  return delegates;
}

int32_t UserDirectory::CacheID() {
  if (!HasTable("CDE")) return 0;
  SqliteKeptStatement statement(
      *connection_,
      "SELECT CDE_VAL FROM CDE WHERE UPPER(CDE_CAT) = 'CCH' AND UPPER(CDE_CODE) = 'ID'");
  if (!statement->Step()) return 0;
  const std::string value = statement->ColumnText(0).value_or("");
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  return end != value.c_str() && *end == '\0' ? static_cast<int32_t>(number) : 0;
}

}  // namespace kov::appserver
