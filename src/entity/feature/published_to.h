#pragma once

// Who a notebook or notebook node is published to, stored as the integer.
// The notebook entities below the teams layer need it, so it lives here and
// the layers above take it from here.

#include <cstdint>

namespace kov::entity {

enum TPublishedToOptions : int32_t {
  pPrivate = 0,
  pToResources = 1,
  pToUsers = 2,
  pGlobal = 3,
};

}  // namespace kov::entity
