#pragma once

// The session whose connection is current on the calling thread: its tables
// and the user, resource and originating resource it serves. With a shared
// structure one table object serves every session, and with the cache also
// shared one cached row does, so tables and rows answer the reading
// session's IDs and table rather than those of whoever made them. The
// connection layer installs its session when it makes the connection
// current on a thread (TCurrentSessionScope).
//
// Thread safety: the installed session is the calling thread's own.

#include <cstdint>

namespace kov::schema {

class TInternalTable;

class ICurrentSession {
 public:
  virtual ~ICurrentSession() = default;
  // The session's table at a structure index, or null.
  virtual TInternalTable* TableAt(int32_t StructureIndex) = 0;
  virtual int32_t UserID() = 0;
  virtual int32_t ResID() = 0;
  virtual int32_t OriginatorID() = 0;
};

// The calling thread's session; null when none is installed.
ICurrentSession* ThreadCurrentSession();

// Installs a session on the calling thread for its lifetime and puts back
// the one installed before it.
class TCurrentSessionScope {
 public:
  explicit TCurrentSessionScope(ICurrentSession* session);
  ~TCurrentSessionScope();
  TCurrentSessionScope(const TCurrentSessionScope&) = delete;
  TCurrentSessionScope& operator=(const TCurrentSessionScope&) = delete;

 private:
  ICurrentSession* previous_;
};

}  // namespace kov::schema
