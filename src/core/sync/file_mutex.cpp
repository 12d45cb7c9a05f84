/*
 * Locks in two stages: the named mutex first, then, at the outermost level only, an exclusive hold
 * on the file itself. Release gives them back in reverse order, so the counter changes while the
 * mutex is held.
 */
#include "core/sync/file_mutex.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text/text_utils.h"
#include "platform/files/lock_service.h"

namespace kov::core {

TFileMutex::TFileMutex(const std::string& FileName, int32_t TimeOut)
    : fFileName(FileName),
      FileStream(std::make_unique<platform::ExclusiveFileHold>()),
      fMutex(std::make_unique<TMutex>(FileName, 60000)),
      fTimeOut(TimeOut) {}

TFileMutex::~TFileMutex() {
  FileStream->Close();
  while (fMutex->Lockcount() > 0) fMutex->Release();
}

void TFileMutex::Acquire() {
  fMutex->Acquire();
  std::error_code ec;
  if (fLockCounter == 0 && std::filesystem::exists(fFileName, ec)) {
    const uint32_t start = GetTickCount();
    while (!FileStream->TryOpen(fFileName)) {
      // A negative fTimeOut counts as 0: the file is tried once and the wait ends there.
      if (GetTicksPassedSince(start) >= static_cast<uint32_t>(fTimeOut < 0 ? 0 : fTimeOut)) {
        // Counting this as acquired would let two machines into the file.
        fMutex->Release();
        throw Exception("Mutex Could not be locked");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ++fLockCounter;
}

void TFileMutex::Release() {
  --fLockCounter;
  // The file is closed before the mutex goes, so the next local owner does not find it still held.
  if (fLockCounter <= 0) FileStream->Close();
  fMutex->Release();
}

}  // namespace kov::core
