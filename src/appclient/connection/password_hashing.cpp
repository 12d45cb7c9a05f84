/*
 * Keeps the process-wide password hashing functions and the policy check in function-local
 * statics, each built on first use, so start-up code elsewhere can install them without depending
 * on static initialisation order.
 */
#include "appclient/connection/password_hashing.h"

#include <utility>

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "platform/exception.h"

namespace kov::appclient {

namespace {
TConnectionPasswordHashing& Installed() {
  static TConnectionPasswordHashing hashing;
  return hashing;
}
TConnectionPasswordPolicy& InstalledPolicy() {
  static TConnectionPasswordPolicy policy;
  return policy;
}
}  // namespace

TConnectionPasswordPolicy SetConnectionPasswordPolicy(TConnectionPasswordPolicy policy) {
  // After the swap the parameter holds the policy that was installed before, which is what the
  // caller gets back.
  std::swap(InstalledPolicy(), policy);
  return policy;
}

const TConnectionPasswordPolicy& ConnectionPasswordPolicy() { return InstalledPolicy(); }

TConnectionPasswordHashing SetConnectionPasswordHashing(TConnectionPasswordHashing hashing) {
  return std::exchange(Installed(), std::move(hashing));
}

const TConnectionPasswordHashing& ConnectionPasswordHashing() {
  const TConnectionPasswordHashing& hashing = Installed();
  // A pair with only one function set counts as not installed, so callers may call either without
  // testing it.
  if (!hashing.HashPW || !hashing.GenerateNonce)
    throw Exception("No password hashing is installed for server connections");
  return hashing;
}

bool IsPlainTextHashAlgorithm(const std::string& algorithm) {
  return core::SameText(core::Trim(algorithm), "PlainText");
}

}  // namespace kov::appclient
