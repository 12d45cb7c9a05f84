#pragma once

#include "platform/exception.h"

namespace kov::web {

// A page built wrongly by its program: a bad or repeated component name, a
// script that would end its own element, a template naming no component.
class EWebPage : public Exception {
 public:
  KOV_ERROR_NAME("EWebPage")
  using Exception::Exception;
};

// A post-back the page cannot take: a control it does not have, or a value a
// control does not offer. Nothing of the page is changed by it.
class EWebPostBack : public Exception {
 public:
  KOV_ERROR_NAME("EWebPostBack")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

}  // namespace kov::web
