#pragma once

// What a client's statement may read on one connection. Tables the user may
// read whole are read as they are stored. A table the user may read only in
// part (row security, or columns it may not read) is shadowed by a
// temporary view of the same name, which SQLite finds before the stored
// table; the view reads the stored table only through a second, raw view
// whose name carries a secret of the connection. The authorizer lets a
// statement read such a table only when SQLite reports that raw view as the
// reader, which no text a client writes can name without the secret.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::appserver {

// Not thread-safe: belongs to its connection.
struct SqliteReadScope {
  // The schema (with the user's security) the views were made for; expired
  // or another one means they must be made again.
  std::weak_ptr<const void> schema;
  // Tables the user reads as stored, and tables read only through their
  // views: names upper-cased (SQLite's names ignore ASCII case).
  std::set<std::string> open;
  std::set<std::string> shadowed;
  // The raw view of a shadowed table is this prefix and the table's name.
  std::string rawPrefix;
  // The temporary schema's version after the views were made inside a
  // transaction, whose rollback would take them away again; -1 when they
  // were made outside one.
  int64_t tempSchemaVersion = -1;

  bool IsOpen(std::string_view table) const { return open.count(core::UpperAscii(table)) > 0; }
  bool IsShadowed(std::string_view table) const {
    return shadowed.count(core::UpperAscii(table)) > 0;
  }
  std::string RawViewOf(std::string_view table) const {
    return rawPrefix + core::UpperAscii(table);
  }
  bool IsRawView(std::string_view name) const {
    return !rawPrefix.empty() && name.size() > rawPrefix.size() &&
           core::SameText(name.substr(0, rawPrefix.size()), rawPrefix);
  }
};

}  // namespace kov::appserver
