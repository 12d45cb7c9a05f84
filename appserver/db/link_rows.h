#pragma once

// Where a multi-valued column (a history or set-of-links column) keeps its
// values: the column's link table, one row per entry, naming the owning row
// (<link>_<table>_ID), the linked row (<link>_<linked table>_ID) and, in a
// dated table, the entry's start (<link>_START) and end (<link>_END). The
// rows are read through the user's row security of the link table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/stream/history_array.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// Not thread-safe: one thread at a time; the schema outlives it.
struct LinkStorage {
  schema::TTableFieldInfo* field = nullptr;
  schema::TTableInfo* table = nullptr;  // the link table
  std::string owner;
  std::string linked;
  // Empty when the link table has no such column: a table without a start
  // keeps its links in the order they were added.
  std::string start;
  std::string end;
};

// The storage of a multi-valued column of the table; nothing when the
// schema does not hold its link table.
std::optional<LinkStorage> LinkStorageOf(TSqliteDatabase& session, schema::TTableInfo& table,
                                          schema::TTableFieldInfo& field);

// One stored link: the link row's ID, its owning row and its entry. An
// entry's index is its start (0 for none) in a dated table, otherwise its
// place among its owner's links.
struct LinkRow {
  int32_t id = 0;
  int32_t owner = 0;
  core::TLinkedMVFieldBit entry;
};

// The links of the given owners that the user may read, each owner's in
// start order (in the order added without a start column).
std::vector<LinkRow> SelectLinkRows(TSqliteDatabase& session, const LinkStorage& storage,
                                     const std::vector<int32_t>& owners);

}  // namespace kov::appserver
