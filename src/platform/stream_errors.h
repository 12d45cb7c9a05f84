#pragma once

// The one family of stream and file errors every layer raises and catches.

#include "platform/exception.h"

namespace kov::platform {

class EStreamError : public Exception {
 public:
  KOV_ERROR_NAME("EStreamError")
  using Exception::Exception;
};
// A read that delivered fewer bytes than the caller needs.
class EReadError : public EStreamError {
 public:
  KOV_ERROR_NAME("EReadError")
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};
// A write that took fewer bytes than it was given.
class EWriteError : public EStreamError {
 public:
  KOV_ERROR_NAME("EWriteError")
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};
// A file could not be created (fmCreate) or opened (any other mode).
class EFCreateError : public EStreamError {
 public:
  KOV_ERROR_NAME("EFCreateError")
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  KOV_ERROR_NAME("EFOpenError")
  using EStreamError::EStreamError;
};

}  // namespace kov::platform
