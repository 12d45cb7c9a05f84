#pragma once

// The password policy: validators described in a policy INI ("PwdPolicies.Ini").
// A consolidated validator lists named rules in its section, each key a
// rule's name and its value the rule's type code; each rule reads its own
// settings from the section named like the key. Validators report failure
// only through their result and message; they never raise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/streamable.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::security {

class TPasswordValidator;
class TConsolidatedPasswordValidator;
std::unique_ptr<TConsolidatedPasswordValidator> BuildPasswordPolicy(core::TCustomIniFile& Ini,
                                                                    const std::string& LogonName);

// A validator class of the policy registry: its type code and its virtual
// constructor (INI, section, the name of the user whose password is set).
struct TPasswordValidatorClass {
  std::string Validatorcode;
  std::unique_ptr<TPasswordValidator> (*create)(core::TCustomIniFile& Ini,
                                                const std::string& Section,
                                                const std::string& LogonName);
};
using CPasswordValidator = const TPasswordValidatorClass*;

// Not thread-safe: one thread at a time.
class TPasswordValidator : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TPasswordValidator"; }

  virtual bool Valid(const std::string& PassString, std::string& ErrString) = 0;
  // Whether creation reads the published properties from the rule's section.
  virtual bool AutoPopulateproperties() const { return true; }

 protected:
  // The second half of creation: reads the properties when
  // AutoPopulateproperties answers true.
  virtual void Populate(core::TCustomIniFile& Ini, const std::string& Section,
                        const std::string& LogonName);

  template <class T>
  static std::unique_ptr<TPasswordValidator> CreateFrom(core::TCustomIniFile& Ini,
                                                        const std::string& Section,
                                                        const std::string& LogonName) {
    std::unique_ptr<TPasswordValidator> validator = std::make_unique<T>();
    validator->Populate(Ini, Section, LogonName);
    return validator;
  }
};

// Every sub-validator in order; the first failure wins.
// Not thread-safe: one thread at a time.
class TConsolidatedPasswordValidator : public TPasswordValidator {
 public:
  static const char* StaticClassName() { return "TConsolidatedPasswordValidator"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TConsolidatedPasswordValidator>();
  }
  static CPasswordValidator Class();

  bool Valid(const std::string& PassString, std::string& ErrString) override;
  bool AutoPopulateproperties() const override { return false; }
  void AddValidator(std::unique_ptr<TPasswordValidator> Validator);
  size_t ValidatorCount() const { return fValidatorArray.size(); }

 protected:
  void Populate(core::TCustomIniFile& Ini, const std::string& Section,
                const std::string& LogonName) override;

 private:
  // Sections of the consolidated validators being built around this one, so
  // that a rule naming an enclosing section is skipped instead of recursing
  // without end.
  void PopulateNested(core::TCustomIniFile& Ini, const std::string& Section,
                      const std::string& LogonName, std::vector<std::string>& enclosing);

  std::vector<std::unique_ptr<TPasswordValidator>> fValidatorArray;

  friend std::unique_ptr<TConsolidatedPasswordValidator> BuildPasswordPolicy(
      core::TCustomIniFile& Ini, const std::string& LogonName);
};

// "password must be at least %D characters" / "password cannot be more then
// %D characters"; a bound of 0 or less is no bound. Counts UTF-16 units.
// Not thread-safe: one thread at a time.
class TPasswordLengthValidator : public TPasswordValidator {
 public:
  static const char* StaticClassName() { return "TPasswordLengthValidator"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TPasswordLengthValidator>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static CPasswordValidator Class();

  bool Valid(const std::string& PassString, std::string& ErrString) override;
  int32_t MinLen() const { return fMinLen; }
  void SetMinLen(int32_t value) { fMinLen = value; }
  int32_t MaxLen() const { return fMaxLen; }
  void SetMaxLen(int32_t value) { fMaxLen = value; }

 private:
  int32_t fMinLen = 0;
  int32_t fMaxLen = 0;
};

// "password includes logon name" when the user's name occurs in the
// password, letter case ignored in every script. Without a configured UserName the name is
// that of the user whose password is being set.
// Not thread-safe: one thread at a time.
class TPasswordNoUserValidator : public TPasswordValidator {
 public:
  static const char* StaticClassName() { return "TPasswordNoUserValidator"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TPasswordNoUserValidator>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static CPasswordValidator Class();

  bool Valid(const std::string& PassString, std::string& ErrString) override;
  const std::string& UserName() const { return fUserName; }
  void SetUserName(const std::string& value) { fUserName = value; }

 protected:
  void Populate(core::TCustomIniFile& Ini, const std::string& Section,
                const std::string& LogonName) override;

 private:
  std::string fUserName;
};

// Fails with FailureMessage when RegEx (PCRE, case-sensitive, unanchored)
// finds no match; an empty pattern matches every password. A pattern that
// does not compile accepts no password.
// Not thread-safe: one thread at a time.
class TPasswordRegExValidator : public TPasswordValidator {
 public:
  static const char* StaticClassName() { return "TPasswordRegExValidator"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TPasswordRegExValidator>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static CPasswordValidator Class();

  bool Valid(const std::string& PassString, std::string& ErrString) override;
  const std::string& RegEx() const { return fRegEx; }
  void SetRegEx(const std::string& value) { fRegEx = value; }
  const std::string& FailureMessage() const { return fExpFail; }
  void SetFailureMessage(const std::string& value) { fExpFail = value; }

 private:
  std::string fRegEx;
  std::string fExpFail;
};

// The policy registry: "CPV", "LENGTH", "NOUSER", "REGEX" are registered
// first. Start-up only: registerpolicy appends.
// Requires: no registration once requests run.
void registerpolicy(CPasswordValidator AClass);
// The first class whose code equals Code ignoring case, or nullptr.
CPasswordValidator GetPolicy(const std::string& Code);

// The policy of a policy file: one consolidated validator over the section
// "validators" (accepting every password when the section is missing).
// LogonName is the user whose password is being set.
std::unique_ptr<TConsolidatedPasswordValidator> BuildPasswordPolicy(core::TCustomIniFile& Ini,
                                                                    const std::string& LogonName);

// Whether the password satisfies the policy of the policy file for the user
// LogonName; otherwise ErrString holds the first failing rule's message.
bool PasswordMeetsPolicy(core::TCustomIniFile& Ini, const std::string& LogonName,
                         const std::string& Password, std::string& ErrString);

// What a password-change form shows for its two entries.
enum class TPasswordStatusColour { None, Red, Green, Maroon };
struct TPasswordChangeStatus {
  std::string Text;  // the status line
  TPasswordStatusColour Colour = TPasswordStatusColour::None;
  bool Visible = false;
  bool OkEnabled = false;
};
// The status of a new password and its confirmation under the validator
// (none: no policy).
TPasswordChangeStatus PasswordChangeStatus(TPasswordValidator* Validator,
                                           const std::string& NewPassword,
                                           const std::string& ConfirmPassword);

// Password maintenance; this base supports none.
// Not thread-safe: one thread at a time.
class TPasswordMaintainer {
 public:
  enum TPasswordStatus { pwNotset, pwunlocked, pwlocked };
  virtual ~TPasswordMaintainer() = default;
  virtual TPasswordStatus Getpwdstatus(const std::string& TableCode, int32_t RecordID);
  virtual bool unlockPwd(const std::string& TableCode, int32_t RecordID, std::string& Message);
  virtual bool ChangePwd(const std::string& TableCode, int32_t RecordID,
                         const std::string& Password, std::string& Message);
};

}  // namespace kov::security
