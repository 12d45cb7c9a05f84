#pragma once

// Who a session acts for: the database user (USR_ID), the resource (RES_ID)
// that user is, the table the logon name was found in, the resource and
// user the session opened as, the delegation in force, and the database's
// cache identity.
//
// An unknown logon is refused: a name found in none of USR, RES and RESRES
// leaves the user unknown (-1), and the session must not open for it. Only
// when the setting [GLOBAL] AllowDefaultLogon is on does such a name fall
// back to the default user (USR_LOGON "Default") and its roles.
//
// Not thread-safe: used by the thread that owns the session.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::database {

class TRecordSecurityHost;

// The refusal of a logon that names no user.
class EUnknownLogon : public kov::Exception {
 public:
  KOV_ERROR_NAME("EUnknownLogon")
  KOV_ERROR_CATEGORY(kNotLoggedOn)
  using kov::Exception::Exception;
};

struct TSessionIdentity {
  std::string NetworkLogon;       // the logon name the session opens for
  int32_t UserID = -1;            // USR_ID; -1 until known
  int32_t ResID = -1;             // RES_ID the session acts as; -1 until known
  std::string UserTbl;            // "USR", "RES" or "RESRES"
  int32_t UserTblID = -1;         // the user's ID in that table
  int32_t OriginatorID = -1;      // the resource the session opened as
  int32_t OriginatorUserID = -1;  // the user the session opened as
  int32_t DelegateAsID = -1;      // resource delegated to; -1 when none
  int32_t DelegateAsUserID = -1;  // that resource's user; -1 when none
  int32_t CacheID = 0;            // the database's cache identity; 0 when none
};

struct TIdentitySettings {
  // [GLOBAL] DropDomainString: a domain-qualified name not found as given
  // is looked up again without its domain.
  bool DropDomainString = true;
  // [GLOBAL] AllowDefaultLogon: an unknown name becomes the default user.
  bool AllowDefaultLogon = false;
};

// The two settings from [GLOBAL]; missing keys give the defaults.
TIdentitySettings ReadIdentitySettings(core::TCustomIniFile& Ini);

// The server's own user ID.
inline constexpr int32_t GetServerUserID() { return -2; }

// Finds the user of Identity.NetworkLogon (upper-cased, compared with the
// upper-cased USR_LOGON, then RES_USRLOGON of RES and RESRES where those
// columns exist; with DropDomainString the name is tried again after its
// first backslash). Sets ResID, UserTbl and UserTblID as it finds them and
// answers the user ID, or -1: without a USR table, and for an unknown name
// unless AllowDefaultLogon lends the default user. Query failures reach the
// caller.
int32_t LookupUserID(TRecordSecurityHost& Host, TSessionIdentity& Identity,
                     const TIdentitySettings& Settings);
// Identity.ResID when known, else the USR_RES_ID of Identity.UserID's row;
// failures are swallowed and leave the answer as it was.
int32_t LookupResID(TRecordSecurityHost& Host, const TSessionIdentity& Identity);
// CDE_VAL of the entry CCH/ID (category and code in any case) as a number;
// 0 without a CDE table, without the entry or for a value that is no
// number. Query failures reach the caller.
int32_t GetCacheID(TRecordSecurityHost& Host);

// Raises EUnknownLogon when the identity names no user.
void RequireKnownUser(const TSessionIdentity& Identity);

}  // namespace kov::database
