#pragma once

// The one family of stream and file errors every layer raises and catches.

#include "platform/exception.h"

namespace kov::platform {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
// A read that delivered fewer bytes than the caller needs.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};
// A write that took fewer bytes than it was given.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};
// A file could not be created (fmCreate) or opened (any other mode).
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

}  // namespace kov::platform
