#pragma once

// Schemas built by the servers of this process, handed to every server of
// the process that would build the same one: two servers over copies of
// one file, or a server started again after another stopped, each build
// its own schema in full otherwise (the calculated fields' checks and
// stored-function processing are most of a server's start and of each
// user's first logon). A schema is found only by the key of everything it
// was built from (structure_fingerprint.h, script_files_watch.h,
// schema_build_key.h), so a server whose file, scripts or settings differ
// builds its own. The schemas handed out are shared read-only, as a
// server's sessions of one user already share theirs.
//
// Bounded: a schema that some server still holds stays findable for as
// long as it is held (the store keeps it only weakly); besides, the store
// itself holds the kHeldUnused most lately used schemas, held by a server or
// not, so that a server started after another stopped still finds them.
// Memory beyond what live servers hold is at most those. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/mutex.h"

namespace kov::schema {
class TTableStructure;
}

namespace kov::appserver {

class TSharedSchemas {
 public:
  // Schemas kept beyond those the servers hold.
  static constexpr size_t kHeldUnused = 8;

  // The process's store.
  static TSharedSchemas& Process();

  // The schema kept under the key, or none.
  std::shared_ptr<schema::TTableStructure> Find(const std::string& key);
  // Keeps the schema under the key, in place of one kept before.
  void Keep(const std::string& key, const std::shared_ptr<schema::TTableStructure>& schema);
  // How many schemas can be found now.
  size_t Count();

 private:
  using Schema = std::shared_ptr<schema::TTableStructure>;
  struct Entry {
    std::weak_ptr<schema::TTableStructure> schema;
    // Its place among the held ones.
    std::list<std::pair<std::string, Schema>>::iterator held;
  };
  // Makes the entry's schema the most lately used held one.
  void Hold(std::map<std::string, Entry>::iterator entry, const Schema& schema) REQUIRES(lock_);
  void ForgetUnheld() REQUIRES(lock_);

  platform::Mutex lock_;
  std::map<std::string, Entry> entries_ GUARDED_BY(lock_);
  // Most lately used first, at most kHeldUnused.
  std::list<std::pair<std::string, Schema>> held_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
