#pragma once

// The process's one JSON value model: nlohmann's ordered_json, which keeps
// an object's members in the order they were added, so that replies, stored
// settings and the values scripts read keep the order they were written in.
// Every subsystem names it core::Json; headers that only pass values along
// include json_fwd.h.

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
