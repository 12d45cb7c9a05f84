#pragma once

// The command ids of the remote class "TDistributedConnection", spoken by the
// client's connection and the server's servant alike.

#include <cstdint>

namespace kov::appclient {

enum TDistributedConnectionCommand : int32_t {
  cmConnect = 0,
  cmGetStructure = 1,
  cmStartTransaction = 2,
  cmCommitTransaction = 3,
  cmRollBack = 4,
  cmStartAudit = 5,
  cmEndAudit = 6,
  cmGetFunctionalAccess = 7,
  cmRunScript = 8,
  cmChangePassword = 9,
  cmGetAttributes = 10,
  CmSendHashedPW = 11,
  cmSetUpAuthentication = 12,
  cmAuthenticate = 13,
  cmSetDefaultFilter = 14,
  cmConnect2 = 15,
  cmEstablishUnicode = 16,
  cmSetDelegate = 17,
};

}  // namespace kov::appclient
