#pragma once

// The rights of each user's last session, kept for the user's next logon:
// reading them takes three queries (the functions, then the values of the
// user's roles held directly and through groups) at every logon, and they
// change only with a commit to the file. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "appserver/main/data_version_watch.h"
#include "platform/mutex.h"

namespace kov::core {
class TFunctionalAccessList;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::appserver {

class TKeptRights {
 public:
  explicit TKeptRights(TDataVersionWatch& commits) : commits_(commits) {}

  // Gives the opened session the user's rights: a copy of those kept for
  // the user when the session's schema is built from the same fingerprint
  // and nothing was committed to the file since they were read; otherwise
  // read as the session reads them, and kept when read whole with no commit
  // meanwhile.
  void Give(database::TQ3Database& session, int32_t userID, const std::string& fingerprint);

  // A list of its own (its own creation number) with copies of the rights.
  static std::shared_ptr<core::TFunctionalAccessList> CopyOf(
      const core::TFunctionalAccessList& rights);

 private:
  struct Kept {
    std::string fingerprint;
    // The file's data version read before the rights were.
    TDataVersionWatch::Stamp stamp;
    std::shared_ptr<const core::TFunctionalAccessList> rights;
  };

  TDataVersionWatch& commits_;
  platform::Mutex lock_;
  std::map<int32_t, Kept> kept_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
