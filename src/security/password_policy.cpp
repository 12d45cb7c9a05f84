/*
 * Builds a tree of password rules from INI sections and checks passwords against it. The code in a
 * rule's INI value selects a class record from the registry, and the record's create function
 * makes the validator and calls its virtual Populate to load the settings. Groups nest through
 * PopulateNested, which carries the enclosing section names down the recursion. A check walks the
 * tree in order and stops at the first failure. PasswordMeetsPolicy builds a new tree for each
 * call, while PasswordChangeStatus turns a check and a confirmation into what a form displays.
 */
#include "security/password_policy.h"

#include <algorithm>
#include <mutex>

#include "core/ini/ini_file.h"
#include "core/objects/object_ini_form.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/text/unicode_case.h"
#include "platform/text/regex.h"
#include "platform/utf16.h"

namespace kov::security {

namespace {

// Puts the number in place of the first "%D": 8 turns "at least %D characters" into "at least 8
// characters". The text must contain "%D", because replace throws std::out_of_range when find
// gives npos.
std::string WithNumber(std::string text, int32_t number) {
  const size_t at = text.find("%D");
  return text.replace(at, 2, std::to_string(number));
}

// Hands out the list itself and takes no lock. A push_back may invalidate the iterators of a
// GetPolicy loop, which is why registration has to be finished before requests run.
std::vector<CPasswordValidator>& PolicyRegistry() {
  static std::vector<CPasswordValidator> registry = {
      TConsolidatedPasswordValidator::Class(), TPasswordLengthValidator::Class(),
      TPasswordNoUserValidator::Class(), TPasswordRegExValidator::Class()};
  return registry;
}

}  // namespace

// ---------------------------------------------------------------- base

void TPasswordValidator::Populate(core::TCustomIniFile& Ini, const std::string& Section,
                                  const std::string& /*LogonName*/) {
  if (AutoPopulateproperties()) ReadFromIni(Section, Ini);
}

// ---------------------------------------------------------------- consolidated

CPasswordValidator TConsolidatedPasswordValidator::Class() {
  // A static record keeps one address for the whole run. PopulateNested relies on this when it
  // compares class pointers to recognise a group.
  static const TPasswordValidatorClass cls{"CPV", &CreateFrom<TConsolidatedPasswordValidator>};
  return &cls;
}

bool TConsolidatedPasswordValidator::Valid(const std::string& PassString, std::string& ErrString) {
  // A group without rules has nothing that can fail, so it accepts every password.
  for (const auto& validator : fValidatorArray)
    if (!validator->Valid(PassString, ErrString)) return false;
  return true;
}

void TConsolidatedPasswordValidator::AddValidator(std::unique_ptr<TPasswordValidator> Validator) {
  fValidatorArray.push_back(std::move(Validator));
}

void TConsolidatedPasswordValidator::Populate(core::TCustomIniFile& Ini, const std::string& Section,
                                              const std::string& LogonName) {
  // Used when a group is created through its class record: no enclosing group is known, so the
  // list starts empty.
  std::vector<std::string> enclosing;
  PopulateNested(Ini, Section, LogonName, enclosing);
}

void TConsolidatedPasswordValidator::PopulateNested(core::TCustomIniFile& Ini,
                                                    const std::string& Section,
                                                    const std::string& LogonName,
                                                    std::vector<std::string>& enclosing) {
  // Added before the rules are read, so that a group naming its own section is caught as well. If
  // [validators] has A=CPV and [A] has validators=CPV, the list is validators, A when the second
  // rule is reached, and that rule is skipped.
  enclosing.push_back(Section);
  core::TStringList rules;
  Ini.ReadSection(Section, rules);
  for (int32_t i = 0; i < rules.Count(); ++i) {
    const std::string rule = rules[i];
    // A code that no registered class has gives nullptr; that rule is passed over and the
    // remaining ones still apply.
    CPasswordValidator cls = GetPolicy(Ini.ReadString(Section, rule, "NOTKNOWN"));
    if (cls == nullptr) continue;
    if (cls == Class()) {
      // Only the sections around this one count, since each is removed again when its group is
      // done. Two sibling groups may therefore both name the same section, and each gets its own
      // validators from it.
      const bool loops = std::any_of(enclosing.begin(), enclosing.end(),
                                     [&](const auto& s) { return core::SameText(s, rule); });
      if (loops) continue;
      auto nested = std::make_unique<TConsolidatedPasswordValidator>();
      // Not made through cls->create, which would start an empty list and lose sight of the outer
      // groups.
      nested->PopulateNested(Ini, rule, LogonName, enclosing);
      AddValidator(std::move(nested));
    } else {
      // The key doubles as the section name: for short=LENGTH the bounds are read from [short].
      AddValidator(cls->create(Ini, rule, LogonName));
    }
  }
  enclosing.pop_back();
}

// ---------------------------------------------------------------- length

const core::TPropertyTable& TPasswordLengthValidator::ClassProperties() {
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<TPasswordLengthValidator>(
          &core::TStreamableObject::ClassProperties())
          .Integer("MinLen", &TPasswordLengthValidator::MinLen,
                   &TPasswordLengthValidator::SetMinLen)
          .Integer("MaxLen", &TPasswordLengthValidator::MaxLen,
                   &TPasswordLengthValidator::SetMaxLen)
          .Build();
  return table;
}

CPasswordValidator TPasswordLengthValidator::Class() {
  static const TPasswordValidatorClass cls{"LENGTH", &CreateFrom<TPasswordLengthValidator>};
  return &cls;
}

bool TPasswordLengthValidator::Valid(const std::string& PassString, std::string& ErrString) {
  // Counted in UTF-16 units, not bytes: "Müller" has length 6 although its UTF-8 form takes 7
  // bytes, and a character beyond U+FFFF counts as 2.
  const int64_t length = Utf16Length(PassString);
  // The bounds themselves are allowed: with MinLen 8 and MaxLen 12, lengths 8 and 12 pass while 7
  // and 13 fail.
  if (fMinLen > 0 && length < fMinLen) {
    ErrString = WithNumber("password must be at least %D characters", fMinLen);
    return false;
  }
  if (fMaxLen > 0 && length > fMaxLen) {
    ErrString = WithNumber("password cannot be more then %D characters", fMaxLen);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- no user

const core::TPropertyTable& TPasswordNoUserValidator::ClassProperties() {
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<TPasswordNoUserValidator>(
          &core::TStreamableObject::ClassProperties())
          .String("UserName", &TPasswordNoUserValidator::UserName,
                  &TPasswordNoUserValidator::SetUserName)
          .Build();
  return table;
}

CPasswordValidator TPasswordNoUserValidator::Class() {
  static const TPasswordValidatorClass cls{"NOUSER", &CreateFrom<TPasswordNoUserValidator>};
  return &cls;
}

void TPasswordNoUserValidator::Populate(core::TCustomIniFile& Ini, const std::string& Section,
                                        const std::string& LogonName) {
  // The section is read first so that a UserName configured there takes precedence over LogonName.
  TPasswordValidator::Populate(Ini, Section, LogonName);
  // The user whose password is set, not the account the server runs under.
  if (fUserName.empty()) fUserName = LogonName;
}

bool TPasswordNoUserValidator::Valid(const std::string& PassString, std::string& ErrString) {
  // An unknown name cannot be looked for: an empty one would be found in
  // every password.
  if (fUserName.empty()) return true;
  // Letter case of every script, not only a to z: "MÜLLER" holds "Müller".
  if (core::FoldCaseUnicode(PassString).find(core::FoldCaseUnicode(fUserName)) ==
      std::string::npos)
    return true;
  ErrString = "password includes logon name";
  return false;
}

// ---------------------------------------------------------------- regex

const core::TPropertyTable& TPasswordRegExValidator::ClassProperties() {
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<TPasswordRegExValidator>(
          &core::TStreamableObject::ClassProperties())
          .String("RegEx", &TPasswordRegExValidator::RegEx, &TPasswordRegExValidator::SetRegEx)
          .String("FailureMessage", &TPasswordRegExValidator::FailureMessage,
                  &TPasswordRegExValidator::SetFailureMessage)
          .Build();
  return table;
}

CPasswordValidator TPasswordRegExValidator::Class() {
  static const TPasswordValidatorClass cls{"REGEX", &CreateFrom<TPasswordRegExValidator>};
  return &cls;
}

bool TPasswordRegExValidator::Valid(const std::string& PassString, std::string& ErrString) {
  if (fRegEx.empty()) return true;
  bool found = false;
  // The pattern is compiled at each check, inside the try, so that an ERegExpr becomes a failed
  // check and does not reach the caller.
  try {
    platform::Regex regex(fRegEx);
    platform::RegexMatch match;
    // A match anywhere is enough: "[0-9]" accepts "ab1c". A rule about the whole password needs
    // anchors in its pattern.
    found = regex.Find(PassString, 0, match);
  } catch (const ERegExpr&) {
    found = false;  // a broken policy must not let every password through
  }
  // FailureMessage may be empty, so a caller has to go by the result and not by whether there is a
  // message.
  if (!found) ErrString = fExpFail;
  return found;
}

// ---------------------------------------------------------------- registry

void registerpolicy(CPasswordValidator AClass) { PolicyRegistry().push_back(AClass); }

CPasswordValidator GetPolicy(const std::string& Code) {
  // Searches from the front, so an earlier class keeps its code when a later one is registered
  // under the same code. The hash function look-up works the other way round.
  for (CPasswordValidator cls : PolicyRegistry())
    if (core::SameText(cls->Validatorcode, Code)) return cls;
  return nullptr;
}

std::unique_ptr<TConsolidatedPasswordValidator> BuildPasswordPolicy(core::TCustomIniFile& Ini,
                                                                    const std::string& LogonName) {
  auto validator = std::make_unique<TConsolidatedPasswordValidator>();
  std::vector<std::string> enclosing;
  // Starting the list with "validators" also stops an inner group from leading back to the top
  // section.
  validator->PopulateNested(Ini, "validators", LogonName, enclosing);
  return validator;
}

bool PasswordMeetsPolicy(core::TCustomIniFile& Ini, const std::string& LogonName,
                         const std::string& Password, std::string& ErrString) {
  // Validators write the message only when they fail, so old text from the caller would otherwise
  // survive a successful check.
  ErrString.clear();
  return BuildPasswordPolicy(Ini, LogonName)->Valid(Password, ErrString);
}

// ---------------------------------------------------------------- status

TPasswordChangeStatus PasswordChangeStatus(TPasswordValidator* Validator,
                                           const std::string& NewPassword,
                                           const std::string& ConfirmPassword) {
  TPasswordChangeStatus status;
  // The policy is judged before the confirmation, so a rejected password shows its reason even
  // while the second entry is still empty.
  if (Validator != nullptr) {
    std::string message;
    if (!Validator->Valid(NewPassword, message)) {
      status.Text = message;
      status.Colour = TPasswordStatusColour::Red;
      status.Visible = true;
      return status;
    }
  }
  // Entries that differ keep the defaults: no status line, and OK stays disabled.
  if (ConfirmPassword != NewPassword) return status;
  status.Visible = true;
  status.OkEnabled = true;
  // The entries are equal here, so both are empty. This point is reached only if the policy
  // accepts an empty password; with MinLen 8 the length message has already been returned.
  if (ConfirmPassword.empty()) {
    status.Text = "Delete Password";
    status.Colour = TPasswordStatusColour::Maroon;
  } else {
    status.Text = "Password confirmed";
    status.Colour = TPasswordStatusColour::Green;
  }
  return status;
}

// ---------------------------------------------------------------- maintainer

TPasswordMaintainer::TPasswordStatus TPasswordMaintainer::Getpwdstatus(const std::string&,
                                                                       int32_t) {
  return pwNotset;
}

// Answers false with a message, so that callers can handle missing support like any other refusal.
bool TPasswordMaintainer::unlockPwd(const std::string&, int32_t, std::string& Message) {
  Message = "password maintainance not supported";
  return false;
}

bool TPasswordMaintainer::ChangePwd(const std::string&, int32_t, const std::string&,
                                    std::string& Message) {
  Message = "password maintainance not supported";
  return false;
}

}  // namespace kov::security
