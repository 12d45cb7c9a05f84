#pragma once

// The record-layer table that keeps a schema table's rows in a session: the
// session's own table object when its driver keeps one, else the one the
// table information hands out. Entities read rows by id and follow links
// through it.

#include <memory>

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TInternalTable;
class TTableInfo;
}  // namespace kov::schema

namespace kov::entity {

// A session kept by an entity's value lists: the one the owner gave, which
// reads as null once that session is destroyed.
// Not thread-safe: one thread at a time (the owning entity's).
class TSessionRef {
 public:
  void Set(database::TQ3Database* session);
  database::TQ3Database* Get() const { return alive_.expired() ? nullptr : session_; }

 private:
  database::TQ3Database* session_ = nullptr;
  std::weak_ptr<const void> alive_;
};

// Null when neither keeps the table's rows.
schema::TInternalTable* TableRecords(database::TQ3Database& session, schema::TTableInfo& info);

}  // namespace kov::entity
