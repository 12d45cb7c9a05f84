#pragma once

// What a user's session reads from the file as it opens, besides its rights
// (kept_rights.h): the ID multiplier and addition, the cache ID and the
// filter groups of its schema, three queries at every logon. They are kept
// for the user's next logon on the same kept schema and handed to it while
// nothing was committed to the file since they were read. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "appserver/main/data_version_watch.h"
#include "platform/mutex.h"

namespace kov::core {
class TStringList;
}

namespace kov::appserver {

class TSqliteDatabase;

class TKeptOpening {
 public:
  explicit TKeptOpening(TDataVersionWatch& commits) : commits_(commits) {}

  // One session's opening on the user's kept schema, from before its Open
  // to just after it. Not thread-safe: the opening thread's alone.
  class Opening {
   public:
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    // Once the session is open: its hooks taken away, and what it read
    // kept when it read all of it, with no failure and no commit meanwhile.
    void Opened();

   private:
    friend class TKeptOpening;
    struct Read;
    Opening(TKeptOpening& owner, TSqliteDatabase& session, int32_t userID,
            std::shared_ptr<const void> schema);
    void Forget();

    TKeptOpening& owner_;
    TSqliteDatabase& session_;
    const int32_t userID_;
    const std::shared_ptr<const void> schema_;
    std::shared_ptr<Read> read_;
  };

  // Before the session of the user's kept schema opens: its hooks answer
  // what is kept for that schema, or read it as the session would and note
  // it for Opened.
  std::unique_ptr<Opening> Open(TSqliteDatabase& session, int32_t userID,
                                std::shared_ptr<const void> schema);

 private:
  struct Values {
    int32_t multiplier = 0;
    int32_t addition = 0;
    int32_t cacheID = 0;
    std::shared_ptr<const core::TStringList> filterGroups;
  };
  struct Kept {
    std::weak_ptr<const void> schema;
    // The file's data version read before the values were.
    TDataVersionWatch::Stamp stamp;
    Values values;
  };

  TDataVersionWatch& commits_;
  platform::Mutex lock_;
  std::map<int32_t, Kept> kept_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
