#pragma once

// The outcome scale of commands, feedback, messages and validators, the
// command types, and the built-in English texts of the framework's message
// keys. Free functions over constant tables: callable from any thread.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kov::entity {

// Ordered by severity: a higher value is worse; anything worse than
// CVO_warning marks a failed run.
enum CModelValidationOutcome : uint8_t {
  CVO_not_executed_yet = 0,
  CVO_Ok = 1,
  CVO_info = 2,
  CVO_autoCorrect = 3,
  CVO_warning = 4,
  CVO_error = 5,
  CVO_prompt = 6,
  CVO_internal_error = 7,
};

// Whether an outcome marks a failed run.
inline bool IsFailedOutcome(CModelValidationOutcome outcome) { return outcome > CVO_warning; }

enum CKOCommandType : uint8_t {
  CT_Undefined = 0,
  CT_REP_LoadFromRepository = 1,
  CT_REP_SaveToRepository = 2,
  CT_REP_RefreshFromRepository = 3,
  CT_MOD_SetAttributeValues = 4,
  CT_MOD_ClearModel = 5,
  CT_MOD_SetIndexedAttributeValues = 6,
  CT_MOD_AddRemoveEntity = 7,
  CT_MOD_CloneAndIncreaseNDescrEntity = 8,
  CT_REP_DeleteFromRepository = 9,
};

// A set of command types, bit i standing for type i.
// Not thread-safe: one thread at a time. A value.
class SCommandTypes {
 public:
  SCommandTypes() = default;
  SCommandTypes(std::initializer_list<CKOCommandType> types) {
    for (CKOCommandType t : types) Include(t);
  }
  void Include(CKOCommandType t) { bits_ |= Bit(t); }
  void Exclude(CKOCommandType t) { bits_ &= static_cast<uint16_t>(~Bit(t)); }
  // False for a value beyond the set's 16 members.
  bool Contains(int type) const { return type >= 0 && type < 16 && (bits_ >> type) & 1u; }
  bool Empty() const { return bits_ == 0; }
  SCommandTypes& operator+=(SCommandTypes other) {
    bits_ |= other.bits_;
    return *this;
  }
  SCommandTypes& operator-=(SCommandTypes other) {
    bits_ &= static_cast<uint16_t>(~other.bits_);
    return *this;
  }

 private:
  static uint16_t Bit(CKOCommandType t) { return static_cast<uint16_t>(1u << (t & 15)); }
  uint16_t bits_ = 0;
};

// The built-in text of a message key (keys compared exactly); the key
// itself when it has none.
std::string getTextOrDefault(const std::string& id_string);
// The text of the outcome's title key, or of that key with "_PLURAL"; empty
// (with a debug line) for CVO_prompt and values outside the scale.
std::string getValidatorOutcomeTitle(CModelValidationOutcome outcome_level, bool APlural);
// The text of the outcome's description key; empty as above.
std::string getValidatorOutcomeDescription(CModelValidationOutcome outcome_level);
// The outcome's word in JSON ("not executed", "ok", ... "internal error");
// empty for a value outside the scale.
std::string getValidatorOutcome(CModelValidationOutcome outcome);

}  // namespace kov::entity
