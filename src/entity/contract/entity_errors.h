#pragma once

// The errors of the entity framework. The security refusal of a verb is
// appclient's EEntitySecurityViolation, re-exported here.

#include <cstdint>
#include <string>

#include "appclient/exceptions.h"
#include "schema/security_violation.h"
#include "platform/exception.h"

namespace kov::entity {

using appclient::EEntitySecurityViolation;
using schema::ETableSecurityViolation;

// A failed repository operation on entities.
class ERepositoryError : public Exception {
 public:
  KOV_ERROR_NAME("ERepositoryError")
  using Exception::Exception;
};
// A missing row, entity or entity class.
class EEntityNotFound : public ERepositoryError {
 public:
  KOV_ERROR_NAME("EEntityNotFound")
  KOV_ERROR_CATEGORY(kNotFound)
  using ERepositoryError::ERepositoryError;
};
// An operation that the entity's state or the command framework forbids.
class EOperationNotPermitted : public Exception {
 public:
  KOV_ERROR_NAME("EOperationNotPermitted")
  using Exception::Exception;
};
// "Attribute not found: " followed by the attribute's name.
class EAttributeNotFound : public Exception {
 public:
  KOV_ERROR_NAME("EAttributeNotFound")
  explicit EAttributeNotFound(const std::string& name) : Exception("Attribute not found: " + name) {}
};
// Rejecting a ghosted booking request that already has confirmed bookings.
class EConfirmedGhostBookings : public Exception {
 public:
  KOV_ERROR_NAME("EConfirmedGhostBookings")
  using Exception::Exception;
};
// A booking request that is needed but missing.
class EBRQNotSpecified : public Exception {
 public:
  KOV_ERROR_NAME("EBRQNotSpecified")
  using Exception::Exception;
};
// A missing scenario.
class EScnEntityNotFound : public EEntityNotFound {
 public:
  KOV_ERROR_NAME("EScnEntityNotFound")
  using EEntityNotFound::EEntityNotFound;
};
// A scenario that is not active.
class EScnNotInActiveState : public EEntityNotFound {
 public:
  KOV_ERROR_NAME("EScnNotInActiveState")
  EScnNotInActiveState(int32_t AScnID, std::string AScnName, const std::string& AMsg)
      : EEntityNotFound(AMsg), FScnID(AScnID), FScnName(std::move(AScnName)) {}
  int32_t ScenarioID() const { return FScnID; }
  const std::string& ScenarioName() const { return FScnName; }

 private:
  int32_t FScnID;
  std::string FScnName;
};
// An index outside a collection's items.
class ERangeError : public Exception {
 public:
  KOV_ERROR_NAME("ERangeError")
  using Exception::Exception;
};
// An operation that cannot run in the object's present state (a command
// list changed under its iterator).
class EInvalidOperation : public Exception {
 public:
  KOV_ERROR_NAME("EInvalidOperation")
  using Exception::Exception;
};
// A general error of the framework with the system's own wording (the
// "SLP Error ..." texts, "Unregistered Class: ...").
class EEntityError : public Exception {
 public:
  KOV_ERROR_NAME("EEntityError")
  using Exception::Exception;
};
// A stored row that changed after the entity read it (another session's
// change since): storing the entity would write over that change.
class EEntityStale : public EEntityError {
 public:
  KOV_ERROR_NAME("EEntityStale")
  using EEntityError::EEntityError;
};

}  // namespace kov::entity
