#pragma once

// The per-thread session registry: which database session the calling thread
// works for, so that code without a session at hand can find it. The web
// layer registers the session of the request a thread serves.

#include <string>

namespace kov::sql {

class TQ3Database;

class TDbConFactory {
 public:
  TDbConFactory() = delete;

  // Stores the session (not owned) in the calling thread's slot; null clears.
  // A session destroyed since reads as null.
  static void setInstance(TQ3Database* dbi);
  // The calling thread's session, or null; the group does not matter.
  static TQ3Database* getInstance(const std::string& group = std::string());
  static bool hasInitialisedInstance();
  // Nothing to free: the registry owns no session.
  static void FreeInstance() {}
};

}  // namespace kov::sql
