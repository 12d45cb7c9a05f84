/*
 * Words system error codes for exceptions.
 */
#include "platform/encryption_error.h"

#include <cerrno>
#include <cstring>

namespace kov::platform {

std::string SysErrorMessageDword(int code) {
  char buffer[512] = {};
  // The GNU strerror_r answers its own text pointer.
  std::string text = ::strerror_r(code, buffer, sizeof buffer);
  // Without the unsigned cast, bytes above 127 could compare as negative and be trimmed like
  // blanks.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text + " " + std::to_string(code);
}

void WrapExceptionAroundWincryptFn(bool succeeded) {
  // Reads errno now, so no other call may come between.
  if (!succeeded) throw EEncryptionException(SysErrorMessageDword(errno));
}

}  // namespace kov::platform
