#pragma once

// The table definitions of schema fetch replies as the server wrote them,
// kept beside the schema they were written from: a user's logons with no
// cache file (each new portal's, each test's) are sent every definition of
// the user's schema, which is shared by all of that user's sessions, so the
// second such logon is sent the bytes written for the first instead of
// writing each definition again.
//
// Kept bytes are found only for the very schema object they were written
// from, while it lives, for the same tables in the same order, each at the
// definition generation it had then (TTableInfo::DefinitionGeneration), and
// for the same stream form: a changed definition, another set of tables
// (another cache, another hidden-tables setting), a schema built again (a
// changed setting, script, rights row or table) or another form (Unicode or
// code page, structure version) is written afresh.
//
// Bounded: at most kFormsPerSchema kept writes per schema, and at most
// kMaxHeldBytes in all; the least lately used go first, and those of a
// schema no longer alive as soon as a write is kept. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"

namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::appserver {

// What decides how the definitions' bytes come out besides the definitions:
// the reply's string form and structure version, and the process's
// structure version.
struct TWrittenForm {
  bool unicode = false;
  uint32_t codePage = 0;  // the code page strings are written in; 0 in Unicode
  int32_t streamVersion = 0;
  int32_t processVersion = 0;
  bool operator==(const TWrittenForm&) const = default;
};

// One table as the reply lists it.
struct TSentTable {
  std::string name;
  const schema::TTableInfo* table = nullptr;
  uint64_t generation = 0;
  bool operator==(const TSentTable&) const = default;
};

class TWrittenDefinitions {
 public:
  static constexpr size_t kFormsPerSchema = 4;
  static constexpr size_t kMaxHeldBytes = 32u << 20;

  // The process's store.
  static TWrittenDefinitions& Process();

  // The bytes kept for exactly these tables of the schema in this form, or
  // null.
  std::shared_ptr<const std::string> Find(const std::shared_ptr<schema::TTableStructure>& schema,
                                          const TWrittenForm& form,
                                          const std::vector<TSentTable>& sent);
  // Keeps the bytes written for these tables of the schema in this form, in
  // place of any kept for the same. Bytes larger than the whole bound are
  // not kept.
  void Keep(const std::shared_ptr<schema::TTableStructure>& schema, const TWrittenForm& form,
            std::vector<TSentTable> sent, std::string bytes);
  // Forgets every kept write.
  void Forget();
  // The writes kept now and their bytes in all (for tests).
  std::pair<size_t, size_t> Held();

 private:
  struct Entry {
    TWrittenForm form;
    std::vector<TSentTable> sent;
    std::shared_ptr<const std::string> bytes;
    uint64_t used = 0;  // the store's clock when last found or kept
  };
  struct Holder {
    std::weak_ptr<schema::TTableStructure> schema;
    std::vector<Entry> entries;
  };
  using Holders = std::map<const schema::TTableStructure*, Holder>;

  // The holder of this very schema, or end (one of a freed schema at the
  // same address is dropped).
  Holders::iterator HolderOf(const std::shared_ptr<schema::TTableStructure>& schema)
      REQUIRES(lock_);
  void Drop(Holders::iterator holder, size_t entry) REQUIRES(lock_);
  // Frees room for `incoming` more bytes: the writes of freed schemas, then
  // the least lately used.
  void MakeRoom(size_t incoming) REQUIRES(lock_);

  platform::Mutex lock_;
  Holders holders_ GUARDED_BY(lock_);
  size_t held_ GUARDED_BY(lock_) = 0;
  uint64_t clock_ GUARDED_BY(lock_) = 0;
};

}  // namespace kov::appserver
