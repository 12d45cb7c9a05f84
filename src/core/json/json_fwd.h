#pragma once

// core::Json declared without the whole library (see json.h).

#include <nlohmann/json_fwd.hpp>

namespace kov::core {

// Not thread-safe: one thread at a time. A value; copies may go to other
// threads.
using Json = nlohmann::ordered_json;

}  // namespace kov::core
