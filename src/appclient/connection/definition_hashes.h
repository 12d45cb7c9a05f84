#pragma once

// The structure hashes of schema definitions read back from the schema
// cache, kept by the bytes each definition was read from. Every logon of a
// client reads the same definitions from its cache and names each to the
// server with its hash; working a hash out writes the whole definition
// again, while bytes seen before give the same definition and so the same
// hash.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kov::appclient {

// The hash of the definition read from `form` at the process's structure
// version: the kept one, else what `compute` answers, which is then kept
// (with a copy of the bytes; a hash found copies nothing).
// Thread-safe, lookups side by side; `compute` runs without the lock. The
// kept hashes are bounded (kMaxDefinitionHashBytes of forms), forgotten all
// at once beyond that.
int32_t CachedDefinitionHash(std::string_view form, const std::function<int32_t()>& compute);

inline constexpr size_t kMaxDefinitionHashBytes = 32u << 20;

}  // namespace kov::appclient
