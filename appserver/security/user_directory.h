#pragma once

// What the logon reads about users straight from the server database,
// before any session exists for them: the user a logon name names, the
// delegates that user's resource may act for, and the database's cache
// identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/security/password_store.h"

namespace kov::appserver {

class SqliteConnection;
class SqliteOwnConnections;

struct TDirectoryUser {
  int32_t userID = -1;
  int32_t resourceID = -1;
  // The name the user was found under (USR_LOGON as stored).
  std::string logon;
};

struct TDirectoryDelegate {
  int32_t id = -1;
  std::string name;
};

// Not thread-safe: one thread at a time (one connection per directory).
class UserDirectory {
 public:
  explicit UserDirectory(const std::string& databasePath);
  // On one of the server's own connections, given back when done: opening
  // one reads the file's whole schema, and its statements stay compiled.
  explicit UserDirectory(std::shared_ptr<SqliteOwnConnections> connections);
  ~UserDirectory();
  UserDirectory(const UserDirectory&) = delete;
  UserDirectory& operator=(const UserDirectory&) = delete;

  // The USR row whose USR_LOGON equals the name ignoring case; with
  // dropDomain a name "DOMAIN\user" not found as given is tried again
  // without its domain. With allowDefault an unknown name becomes the user
  // "Default". None when there is no such user (or no USR table).
  std::optional<TDirectoryUser> FindUser(const std::string& logonName, bool allowDefault,
                                         bool dropDomain = true);
  // The name FindUser looks up last: without its domain when dropDomain
  // and the name has one. An unknown name is answered for this name, so
  // that "DOMAIN\user" and "user" answer alike whether or not the user is
  // known.
  static std::string LastLookedUpName(const std::string& logonName, bool dropDomain);
  // What a logon that cannot succeed (an unknown name, a user without a
  // password) is answered with: the user ID and resource ID of the user
  // with a password (of any user when none has one) that weighs most for
  // the name's stand-in, and no logon name. A real name's reply shows its
  // user's own IDs, so a stand-in's lie in the same range and pairs: the
  // IDs do not tell an unknown name from a known one. Since each user's
  // weight depends on the name and that user alone, a name keeps its IDs
  // while other users come and go: asking again after such a change tells
  // a guesser nothing. None when there are no users.
  std::optional<TDirectoryUser> StandInUser(const PasswordStore::StandIn& standIn);
  // The DELEGATES rows of the originator, in DELEGATEFORID order; empty
  // without the table.
  std::vector<TDirectoryDelegate> Delegates(int32_t originatorResID);
  // CDE_VAL of the entry CCH/ID as a number; 0 without it.
  int32_t CacheID();

 private:
  bool HasTable(const std::string& name);
  std::optional<TDirectoryUser> FindExact(const std::string& logonName);

  std::shared_ptr<SqliteOwnConnections> own_;
  std::unique_ptr<SqliteConnection> connection_;
};

}  // namespace kov::appserver
