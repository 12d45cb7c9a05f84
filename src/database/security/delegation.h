#pragma once

// Delegation: a session switches to act for a resource on whose behalf the
// person who logged on may work, as the table DELEGATES lists (ORIGINATORID
// may act for DELEGATEFORID). The originator never changes, so delegation
// always refers to the person who logged on.

#include <cstdint>

#include "platform/callback.h"

namespace kov::database {

class TRecordSecurityHost;
struct TSessionIdentity;

// When DELEGATES has a row from Identity.OriginatorID to DelegateID: the
// session acts as that resource, and as its user when RES_USR_ID is above
// 0 (else the user stays); DelegateAsID and DelegateAsUserID follow. In any
// case RecreateFunctionalAccess runs, so the rights follow the user.
// Nothing happens without a DELEGATES table. Query failures reach the
// caller. The logic set is not rebuilt.
void SetDelegate(TRecordSecurityHost& Host, TSessionIdentity& Identity, int32_t DelegateID,
                 const Callback<void()>& RecreateFunctionalAccess);

}  // namespace kov::database
