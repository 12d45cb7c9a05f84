#pragma once

// The process-wide cache of fetched schemas per user, used when schemas are
// shared ([Cache] SharedStructure): a user's schema is fetched at most once
// an hour for all of that user's connections. Its lock also runs the
// fetches of shared schemas one at a time.
//
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kov::core {
class TFunctionalAccessList;
}
namespace kov::schema {
class TTableStructure;
}

namespace kov::appclient {

// Entries this old or older are discarded on look-up.
inline constexpr std::chrono::hours CacheStructureTimeOut{1};

std::recursive_mutex& SharedStructureLock();

// The user's schema and its rights when an entry younger than the time-out
// exists; an older entry is removed and nothing is answered.
std::shared_ptr<schema::TTableStructure> GetSharedStructure(
    int32_t UserID, std::shared_ptr<core::TFunctionalAccessList>& FnAccess,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Replaces the user's entry.
void SaveSharedUserStructure(
    int32_t UserID, std::shared_ptr<schema::TTableStructure> Structure,
    std::shared_ptr<core::TFunctionalAccessList> FnAccess,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Shutdown: drops every entry.
void ClearSharedStructures();

}  // namespace kov::appclient
