#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/sync/mutex.h"

namespace kov::platform {
class ExclusiveFileHold;
}

namespace kov::core {

// A lock for a file shared between machines: the named mutex of the file's
// name keeps apart the processes of this machine, an exclusive hold on the
// file those of other machines. A missing file is locked by the mutex alone.
// Requires: each thread releases only what it acquired; then threads may share one object.
class TFileMutex : public TSynchroObject {
 public:
  // The mutex waits up to 60000 ms whatever TimeOut says; TimeOut bounds the
  // tries on the file.
  TFileMutex(const std::string& FileName, int32_t TimeOut);
  ~TFileMutex() override;

  // Tries the file every 10 ms. When the time runs out without the file,
  // the mutex is given back and "Mutex Could not be locked" is raised.
  void Acquire() override;
  void Release() override;

  int32_t LockCounter() const { return fLockCounter; }

 private:
  std::string fFileName;
  std::unique_ptr<platform::ExclusiveFileHold> FileStream;
  std::unique_ptr<TMutex> fMutex;
  int32_t fLockCounter = 0;
  int32_t fTimeOut;
};

}  // namespace kov::core
