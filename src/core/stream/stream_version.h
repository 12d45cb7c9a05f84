#pragma once

// The structure version: which binary layout this process writes and
// expects to read. Set once at start-up from the [Stream] settings, before
// any other code streams; read by every encoding whose layout depends on it.

#include <bitset>
#include <cstdint>

#include "platform/exception.h"

namespace kov::core {

inline constexpr int32_t DefaultStructureVersion = 2;
inline constexpr int32_t AuthenticationStructureVersion = 77;
inline constexpr int32_t HistoryDefaultsSV = 86;
inline constexpr int32_t LocaleSuppprtSV = 87;
inline constexpr int32_t TableWarningsErrorsSV = 87;
inline constexpr int32_t CFieldDecimalPlaces = 88;
inline constexpr int32_t SSAlwaysDynamicString = 89;
inline constexpr int32_t UpdatableModelErrorsSV = 90;
inline constexpr int32_t PassIncludeZeroRecSV = 91;
inline constexpr int32_t UpdatedDrivingFormula = 93;
inline constexpr int32_t DEADDBFNNameSV = 94;
inline constexpr int32_t TrueRecordCountSV = 95;
inline constexpr int32_t DDCalcfieldsSV = 95;
inline constexpr int32_t PassNeedsBlobHandlingSV = 96;
inline constexpr int32_t RemoveClientAssignmentFromStructure = 98;
inline constexpr int32_t MandatoryCalcFields = 99;
inline constexpr int32_t FFDefaultsSV = 100;
inline constexpr int32_t NonCascadeMVSV = 101;
inline constexpr int32_t SendPasswordPolicySV = 102;
inline constexpr int32_t TCPRobustDistconnectSV = 103;
inline constexpr int32_t Next52SupportSV = 110;
inline constexpr int32_t UNICODE2009SupportSV = 120;
inline constexpr int32_t FieldCharSetSV = 121;
inline constexpr int32_t IgnoreProtectFieldSV = 122;
inline constexpr int32_t GenericCalcFieldProperties = 123;
inline constexpr int32_t SHAAlgSupport = 124;
inline constexpr int32_t ActionLogicalSecuritySV = 125;
inline constexpr int32_t HistoryFieldMacros = 126;
inline constexpr int32_t DelegateSupportSV = 127;
inline constexpr int32_t SkillsSecuritySV = 128;
inline constexpr int32_t EventsOnCommit = 129;
inline constexpr int32_t InternalStructureVersion = 129;

// A set of versions 0..255.
using TStructureSet = std::bitset<256>;

// Start-up failure: the configured version cannot be used.
class EStructureVersionError : public Exception {
 public:
  KOV_ERROR_NAME("EStructureVersionError")
  using Exception::Exception;
};

// The process-wide version. A connection that negotiates another version
// sets it on its own streams (TStream::SetStructureVersion) rather than here,
// since other threads may be streaming.
int32_t StreamStructureVersion();
void SetStreamStructureVersion(int32_t version);

// The versions this process recognises, and whether one is a member
// (nothing outside 0..255 is).
const TStructureSet& RecogniseStructureSet();
bool IsRecognisedStructureVersion(int32_t version);
// The value of RejectVersionsPrior taken at start-up.
int32_t RejectPrior();

// The members before any setting applies: 2-28, 30, 33-72, 74-103, 120-129.
TStructureSet InitialRecogniseStructureSet();

struct StructureVersionSettings {
  int32_t version = InternalStructureVersion;
  int32_t rejectPrior = 0;
  TStructureSet recognised;
};
// What the [Stream] settings UseVersion and RejectVersionsPrior give, without
// touching the process-wide state; raises EStructureVersionError for a
// version that is not recognised or is older than Unicode support.
StructureVersionSettings ResolveStructureVersionSettings(int32_t useVersion,
                                                         int32_t rejectVersionsPrior);
// Start-up: applies the [Stream] settings (the configuration passes
// UseVersion, default 129, and RejectVersionsPrior, default 0). On failure
// the process-wide state is left as it was and start-up must stop.
void SetUpStreamStructureVersion(int32_t useVersion, int32_t rejectVersionsPrior);

}  // namespace kov::core
