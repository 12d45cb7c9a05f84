#include "schema/debug_output.h"

#include <cstdio>

namespace kov::schema {

void Q3DSBreakableOutputDebugString(const std::string& AString) {
  std::fprintf(stderr, "%s\n", AString.c_str());
}

}  // namespace kov::schema
