#pragma once

// The filter groups of a schema: named groups of tables (FTG, with the
// tables of each in FTT) that a user picks a filter for at once.

#include <string>

#include "core/text/string_list.h"

namespace kov::schema {
class TTableStructure;
}

namespace kov::database {

class TQ3Database;

// The table names of one filter group.
// Not thread-safe: one thread at a time.
class TFilterGroupTableList {
 public:
  TFilterGroupTableList() = default;
  TFilterGroupTableList(const TFilterGroupTableList&) = delete;
  TFilterGroupTableList& operator=(const TFilterGroupTableList&) = delete;

  void AddTAble(const std::string& name) { fTables.Add(name); }
  // By the list's own comparison (without regard to case).
  bool HasTable(const std::string& name) const { return fTables.IndexOf(name) >= 0; }
  const core::TStringList& Tables() const { return fTables; }

 private:
  core::TStringList fTables;
};

// Fills Groups with one entry per group, in FTG_DESCR order, each with its
// TFilterGroupTableList as object; an entry's index is the group's number,
// which each table of the structure in the group records (AddFilter).
// Nothing is read unless the structure has both FTG and FTT; an error ends
// the reading and keeps the groups read so far. Answers whether nothing
// failed (the groups are all the file holds).
bool ReadFilterGroups(TQ3Database& Session, schema::TTableStructure* Structure,
                      core::TStringList& Groups);

}  // namespace kov::database
