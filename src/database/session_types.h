#pragma once

// The enumerations and small records declared with the database session.
// Their ordinals travel in settings and on the wire, so the order is fixed.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::database {

enum TDatabaseType : uint8_t { dbAccess, dbOracle, dbParadox, dbSQLServer, dbDB2 };

enum TTransIsolation : uint8_t { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

enum TDBStability : uint8_t { DBSupported, DBUnsupported, DBDepreciated, DBNeverTouch };

enum TLoginBits : uint8_t { liChangePassword, liSeperateDBLogin };

// A set of TLoginBits, one bit per member.
// Not thread-safe: one thread at a time.
struct TLoginSet {
  uint8_t bits = 0;
  bool Contains(TLoginBits bit) const { return (bits >> bit) & 1U; }
  void Include(TLoginBits bit) { bits = static_cast<uint8_t>(bits | (1U << bit)); }
  bool Empty() const { return bits == 0; }
};

// What the server asked for when it wants the password proved by hashes.
// Not thread-safe: one thread at a time.
struct RPWAthenticationOptions {
  std::string Nonce1;
  std::string Alg1;
  std::string Nonce2;
  std::string Alg2;
  std::string ExpectedResult;
  bool AlwaysFail = false;
  bool IncludesFailure = false;
  bool NeedsReset = false;
};

// The session's own failures: a cancelled login, an unregistered driver, a
// connection test the driver does not offer.
class EDatabaseSessionError : public Exception {
 public:
  KOV_ERROR_NAME("EDatabaseSessionError")
  using Exception::Exception;
};

// A statement names a table, view, index or trigger the database does not
// hold. Drivers raise it where their database tells this kind of failure
// apart, so that callers decide on the kind and never on words of a
// message (a script passes over dropping what is not there).
class EDatabaseObjectMissing : public Exception {
 public:
  KOV_ERROR_NAME("EDatabaseObjectMissing")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};

}  // namespace kov::database
