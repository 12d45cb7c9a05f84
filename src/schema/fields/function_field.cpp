/*
 * Holds the working parts of calculated columns and their parameters: guarded access to their
 * texts, effective rights, flag and key lookups, copying, and a versioned binary form. A column's
 * form starts with its base class's part, continues with its own values and nests one form per
 * parameter. The version held by the reader or writer decides which values are present, so
 * WriteForm and ReadForm must make the same tests in the same order. Clone gives a column for
 * another table, with parameters of its own. A query column is simpler: it guards its calculation
 * text and refuses writes when no stored column stands behind it.
 */
#include "schema/fields/function_field.h"

#include <optional>
#include <typeinfo>

#include "core/db/params.h"
#include "core/text/string_utils.h"
#include "schema/memberwise_copy.h"
#include "schema/object_lock.h"
#include "schema/record_settings.h"
#include "schema/security_sets.h"
#include "schema/stream_form.h"

namespace kov::schema {

namespace {

// The four calculation texts are missing from the forms 42 to 77.
constexpr int32_t kFirstCalcGapVersion = 42;
constexpr int32_t kCalcBackVersion = 78;
// Unless a constant is named as a first or last bound, it is the lowest form version that carries
// its value. WriteForm and ReadForm share these constants, so changing one alters how existing
// forms of that version are read.
constexpr int32_t kParametersVersion = 6;
constexpr int32_t kBaseFieldVersion = 26;
constexpr int32_t kUserSecurityVersion = 30;
constexpr int32_t kDrivingFieldsVersion = 35;
constexpr int32_t kCapsVersion = 37;
constexpr int32_t kFirstExplanationVersion = 39;
constexpr int32_t kLastExplanationVersion = 52;
constexpr int32_t kAttributeVersion = 47;
constexpr int32_t kDisallowStoredVersion = 53;
constexpr int32_t kRunAtVersion = 54;
constexpr int32_t kDateSensitiveVersion = 56;
constexpr int32_t kHasParametersVersion = 60;
constexpr int32_t kFlagsVersion = 70;
constexpr int32_t kParamTypesVersion = 71;
constexpr int32_t kOwnLinesVersion = 80;
constexpr int32_t kFilterParameterVersion = 82;
constexpr int32_t kDetailVersion = 95;
constexpr int32_t kFunctionMandatoryVersion = 99;
constexpr int32_t kDefaultsTableVersion = 100;
constexpr int32_t kGenericPropertiesVersion = 123;
constexpr int32_t kOriginatorVersion = 127;

}  // namespace

// ---------------------------------------------------------------- parameter

std::string TFunctionParameter::GetCode() { return LockedCopy(*this, fCode); }
// The getters return copies, not references, because another thread may replace the text as soon
// as the lock is released.
void TFunctionParameter::SetCode(const std::string& value) { LockedAssign(*this, fCode, value); }
std::string TFunctionParameter::GetName() { return LockedCopy(*this, fName); }
void TFunctionParameter::SetName(const std::string& value) { LockedAssign(*this, fName, value); }
std::string TFunctionParameter::GetTable() { return LockedCopy(*this, fTable); }
void TFunctionParameter::SetTable(const std::string& value) { LockedAssign(*this, fTable, value); }
std::string TFunctionParameter::GetField() { return LockedCopy(*this, fField); }
void TFunctionParameter::SetField(const std::string& value) { LockedAssign(*this, fField, value); }
std::string TFunctionParameter::GetDescriptionField() {
  return LockedCopy(*this, fDescriptionField);
}
void TFunctionParameter::SetDescriptionField(const std::string& value) {
  LockedAssign(*this, fDescriptionField, value);
}
std::string TFunctionParameter::GetCondition() { return LockedCopy(*this, fCondition); }
void TFunctionParameter::SetCondition(const std::string& value) {
  LockedAssign(*this, fCondition, value);
}
std::string TFunctionParameter::GetDefault() { return LockedCopy(*this, fDefault); }
void TFunctionParameter::SetDefault(const std::string& value) {
  LockedAssign(*this, fDefault, value);
}

// One lock spans the whole form, so the texts written belong together even if another thread is
// setting them. The order is fixed by ReadForm, which takes the values by position.
void TFunctionParameter::WriteForm(FormWriter& w) {
  ObjectLock lock(*this);
  w.Str(fCode);
  w.Str(fCondition);
  w.Str(fDefault);
  w.Str(fDescriptionField);
  w.Str(fField);
  w.Str(fName);
  if (w.V() >= kParamTypesVersion) {
    w.Byte(fParameterSetType);
    w.Byte(fDataType);
  }
  if (w.V() >= kDetailVersion) w.Str(fDetailDriverField);
}

void TFunctionParameter::ReadForm(FormReader& r) {
  // The lock is optional because a parameter still being built is not reachable by other threads.
  // When it is taken, it lasts until the method returns, since the optional is destroyed only
  // there.
  std::optional<ObjectLock> lock;
  if (!r.Unshared()) lock.emplace(*this);
  fCode = r.Str();
  fCondition = r.Str();
  fDefault = r.Str();
  fDescriptionField = r.Str();
  fField = r.Str();
  fName = r.Str();
  if (r.V() >= kParamTypesVersion) {
    fParameterSetType = static_cast<TffParameterSetType>(r.Ordinal(ffpEntry, "parameter kind"));
    fDataType = r.FieldType();
  }
  if (r.V() >= kDetailVersion) fDetailDriverField = r.Str();
}

// Counts just the six texts present in every version; the kind, the type and the detail driver
// field depend on the version and are left out. The result is thus a lower bound: with a StrSize()
// of 4 it is 24.
int64_t TFunctionParameter::MinFormSize(const FormReader& r) { return 6 * r.StrSize(); }

void TFunctionParameter::WriteToStream(core::TStream& AStream) { WriteFormTo(*this, AStream); }

void TFunctionParameter::ReadFromStream(core::TStream& AStream) { ReadFormFrom(*this, AStream); }

// ---------------------------------------------------------------- function field

TTableFunctionFieldInfo::TTableFunctionFieldInfo() = default;

KOV_COPIED_MEMBERWISE(TTableFunctionFieldInfo, 1344);
// Written out by hand because the atomic fProcessed has no copy constructor, which rules out a
// defaulted one. A new member must be added to this list, or the copy silently gets its default.
// fTable is left out on purpose: it stays null until the copy is given its own table.
TTableFunctionFieldInfo::TTableFunctionFieldInfo(const TTableFunctionFieldInfo& other)
    : TFieldInfo(other),
      fFrom(other.fFrom),
      fCalc(other.fCalc),
      fBaseField(other.fBaseField),
      fLink(other.fLink),
      fCondition(other.fCondition),
      fMinVal(other.fMinVal),
      fMaxVal(other.fMaxVal),
      fNullVal(other.fNullVal),
      fFunctionParameters(other.fFunctionParameters),
      fDrivingFields(other.fDrivingFields),
      fParentSecurityFields(other.fParentSecurityFields),
      fProtected(other.fProtected),
      fFieldUserSecurity(other.fFieldUserSecurity),
      fNumerator(other.fNumerator),
      fDenominator(other.fDenominator),
      fCapped(other.fCapped),
      fLowCap(other.fLowCap),
      fOrderGroup(other.fOrderGroup),
      fAttributeFnField(other.fAttributeFnField),
      fHasParameters(other.fHasParameters),
      fNeedsParametersSet(other.fNeedsParametersSet),
      fDisallowStoredFunction(other.fDisallowStoredFunction),
      fAddRunAtParameter(other.fAddRunAtParameter),
      fCacheableResult(other.fCacheableResult),
      fDateSensitive(other.fDateSensitive),
      fReasonableDefaultParam(other.fReasonableDefaultParam),
      fFlags(other.fFlags),
      fParameterDeclaration(other.fParameterDeclaration),
      fHasORIGINATOROwnLine(other.fHasORIGINATOROwnLine),
      fHasRESOwnLine(other.fHasRESOwnLine),
      fHasUSROwnLine(other.fHasUSROwnLine),
      fHasFilterParameter(other.fHasFilterParameter),
      fDBFnName(other.fDBFnName),
      fDetailTable(other.fDetailTable),
      fDetailLinkField(other.fDetailLinkField),
      fForceDBCalcField(other.fForceDBCalcField),
      fMandatory(other.fMandatory),
      fProcessed(other.fProcessed.load()),
      fDefaultsTable(other.fDefaultsTable),
      fDefaultsTableCondition(other.fDefaultsTableCondition),
      fDefaultsTableLUField(other.fDefaultsTableLUField),
      fGenericProperties(other.fGenericProperties) {
  // The list's copy shares its parameters: each is copied in its place.
  for (int32_t i = 0; i < fFunctionParameters.Count(); ++i)
    if (const auto* parameter = FunctionParameter(i))
      fFunctionParameters.PutObject(
          i, core::AsListObject(std::make_shared<TFunctionParameter>(*parameter)));
}

namespace {

// A copy of a calculated column of exactly the class T.
template <class T>
std::unique_ptr<TTableFunctionFieldInfo> CopyOf(const T& field) {
  // The typeid of a polymorphic reference is that of the actual object. A further subclass without
  // its own Clone would inherit its parent's and be cut down to T, losing its added members, so it
  // is refused instead.
  if (typeid(field) != typeid(T))
    throw kov::Exception(field.ClassName() + " cannot be copied as a calculated column");
  // T's implicit copy constructor is public and calls the protected one of the base. For the debug
  // class it also carries over LineNumber, EndLineNumber and CFFile.
  return std::make_unique<T>(field);
}

}  // namespace

std::unique_ptr<TTableFunctionFieldInfo> TTableFunctionFieldInfo::Clone() const {
  // Repeats the test of CopyOf instead of calling it, because the copy constructor of this class
  // is protected: std::make_unique could not reach it, while new inside a member can.
  if (typeid(*this) != typeid(TTableFunctionFieldInfo))
    throw kov::Exception(ClassName() + " cannot be copied as a calculated column");
  return std::unique_ptr<TTableFunctionFieldInfo>(new TTableFunctionFieldInfo(*this));
}

std::unique_ptr<TTableFunctionFieldInfo> TTableCombinationFunctionFieldInfo::Clone() const {
  return CopyOf(*this);
}

std::unique_ptr<TTableFunctionFieldInfo> TDebugTableFunctionFieldInfo::Clone() const {
  return CopyOf(*this);
}

std::string TTableFunctionFieldInfo::GetFrom() { return LockedCopy(*this, fFrom); }
void TTableFunctionFieldInfo::SetFrom(const std::string& value) {
  LockedAssign(*this, fFrom, value);
}
std::string TTableFunctionFieldInfo::GetCalc() { return LockedCopy(*this, fCalc); }
void TTableFunctionFieldInfo::SetCalc(const std::string& value) {
  LockedAssign(*this, fCalc, value);
}
std::string TTableFunctionFieldInfo::GetLink() { return LockedCopy(*this, fLink); }
void TTableFunctionFieldInfo::SetLink(const std::string& value) {
  LockedAssign(*this, fLink, value);
}
std::string TTableFunctionFieldInfo::GetBaseField() { return LockedCopy(*this, fBaseField); }
void TTableFunctionFieldInfo::SetBaseField(const std::string& value) {
  LockedAssign(*this, fBaseField, value);
}
std::string TTableFunctionFieldInfo::GetCondition() { return LockedCopy(*this, fCondition); }
void TTableFunctionFieldInfo::SetCondition(const std::string& value) {
  LockedAssign(*this, fCondition, value);
}
std::string TTableFunctionFieldInfo::GetMinValue() { return LockedCopy(*this, fMinVal); }
std::string TTableFunctionFieldInfo::GetMaxValue() { return LockedCopy(*this, fMaxVal); }
std::string TTableFunctionFieldInfo::GetNullValue() { return LockedCopy(*this, fNullVal); }
void TTableFunctionFieldInfo::SetNullValue(const std::string& value) {
  LockedAssign(*this, fNullVal, value);
}

// The text and the cap change under one lock. The comparison is textual, so "0.0" leaves fLowCap
// alone, and a later "5" does not bring it back. Order matters: SetCapped0Percent(true) followed
// by SetMinValue("0") ends with false, the reverse with true.
void TTableFunctionFieldInfo::SetMinValue(const std::string& value) {
  ObjectLock lock(*this);
  fMinVal = value;
  if (value == "0") fLowCap = false;
}

// Works one way only: "100" sets fCapped, "100.0" does not, and a later "50" leaves it set. Only
// SetCapped100Percent(false) or reading a form can clear it.
void TTableFunctionFieldInfo::SetMaxValue(const std::string& value) {
  ObjectLock lock(*this);
  fMaxVal = value;
  if (value == "100") fCapped = true;
}

// The order of the tests decides: a column that is both protected and hidden can still be read.
// For the rest, the user rights are cut to reading, so full rights become {scRead} and rights
// without reading become none.
core::TSecurity TTableFunctionFieldInfo::GetFieldSecurity() {
  if (fProtected) return core::TSecurity{core::scRead};
  if (fHidden) return core::TSecurity();
  return AndSecurity(GetFieldUserSecurity(), core::TSecurity{core::scRead});
}

core::TSecurity TTableFunctionFieldInfo::GetFieldUserSecurity() {
  ObjectLock lock(*this);
  return fFieldUserSecurity;
}

void TTableFunctionFieldInfo::SetFieldUserSecurity(core::TSecurity Value) {
  ObjectLock lock(*this);
  fFieldUserSecurity = Value;
}

// After setting ftString with the mapping on, fFieldType holds ftWideString, so a later test of it
// against ftString fails. Other types are stored as given.
void TTableFunctionFieldInfo::SetFieldType(core::TFieldType Value) {
  if (Value == core::ftString && RecordLayerSettings().CFMapStringToWString)
    Value = core::ftWideString;
  fFieldType = Value;
}

void TTableFunctionFieldInfo::AddFnParameter(std::shared_ptr<TFunctionParameter> AParam) {
  if (!AParam) return;
  // Taken before the call below because the order in which arguments are evaluated is not fixed:
  // AParam could already be moved from when its name is asked. The list line keeps this name even
  // if the parameter is renamed later.
  const std::string name = AParam->GetName();
  fFunctionParameters.AddObject(name, core::AsListObject(std::move(AParam)));
}

// The cast is unchecked, so objects put in the list through FunctionParameters() must be
// TFunctionParameter. Null is a normal result, as ReadForm adds a line without an object when the
// form has no parameter for it; callers have to test for it.
TFunctionParameter* TTableFunctionFieldInfo::FunctionParameter(int32_t index) const {
  return static_cast<TFunctionParameter*>(core::ListObjectAt(fFunctionParameters, index));
}

// "A, B" is stored as ",A,B," and an empty text as ",,". Only the space character is dropped; tabs
// stay.
void TTableFunctionFieldInfo::SetFlags(const std::string& flagsString) {
  std::string flags = ",";
  for (char c : flagsString)
    if (c != ' ') flags.push_back(c);
  flags.push_back(',');
  fFlags = std::move(flags);
}

std::string TTableFunctionFieldInfo::GetFlags() const {
  // Flags that were never set are an empty string without the frame, on which substr(1) would
  // throw. The stored ",A,B," gives "A,B", and ",," gives an empty text.
  if (fFlags.size() < 2) return std::string();
  return fFlags.substr(1, fFlags.size() - 2);
}

bool TTableFunctionFieldInfo::ContainsFlag(const std::string& Flag) const {
  // The commas on both sides make this match whole names: in ",AB,C," the flag "AB" is found but
  // "B" is not, since ",B," does not occur.
  return fFlags.find("," + Flag + ",") != std::string::npos;
}

bool TTableFunctionFieldInfo::ContainsAnyFlag(const std::string& flags) const {
  core::TStringList parts;
  parts.SetCommaText(flags);
  for (int32_t i = 0; i < parts.Count(); ++i)
    if (ContainsFlag(parts[i])) return true;
  return false;
}

// The first '=' splits the line, so a value may contain more of them: "a = b=c" gives "b=c" for
// the key "a". AKey itself is not trimmed. A line "a=" also gives an empty text, so the result
// cannot tell an empty value from a missing key.
std::string TTableFunctionFieldInfo::ValueForKey(const std::string& AKey) const {
  for (int32_t i = 0; i < fGenericProperties.Count(); ++i) {
    const std::string& line = fGenericProperties[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (core::Trim(std::string_view(line).substr(0, eq)) == AKey)
      return std::string(core::Trim(std::string_view(line).substr(eq + 1)));
  }
  return std::string();
}

// A form of version 50, for example, has no calculation texts, then the parameters, base field,
// user rights, driving fields, caps, explanation and attribute flag, and ends there. A value added
// here needs its own version test and the same place in ReadForm.
void TTableFunctionFieldInfo::WriteForm(FormWriter& w) {
  TFieldInfo::WriteForm(w);
  const int32_t V = w.V();
  if (V < kFirstCalcGapVersion || V >= kCalcBackVersion) {
    // Held for these four texts only, so that they match each other; it is released before the
    // parameters are written, each of which takes its own lock.
    ObjectLock lock(*this);
    w.Str(fCalc);
    w.Str(fCondition);
    w.Str(fFrom);
    w.Str(fLink);
  }
  if (V >= kParametersVersion) {
    w.Int(fFunctionParameters.Count());
    for (int32_t i = 0; i < fFunctionParameters.Count(); ++i) {
      w.Str(fFunctionParameters[i]);
      TFunctionParameter* parameter = FunctionParameter(i);
      // From version 73 a Boolean tells whether a parameter form follows the name. Older forms
      // have no such mark, so a line without a parameter gets the form of a default one and comes
      // back as a line that has a parameter.
      if (V >= 73) w.Bool(parameter != nullptr);
      if (parameter != nullptr) {
        parameter->WriteForm(w);
      } else if (V < 73) {
        TFunctionParameter().WriteForm(w);  // every line carries one there
      }
    }
  }
  if (V >= kBaseFieldVersion) w.Str(GetBaseField());
  if (V >= kUserSecurityVersion) {
    {
      ObjectLock lock(*this);
      // This narrows the rights in the object itself, not just in the form, so they stay reduced
      // after writing even if the column is shown again. The masking keeps only bits set on both
      // sides: 7 and 1 would give 1.
      if (fHidden)
        fFieldUserSecurity = core::TSecurity::FromBits(
            static_cast<uint16_t>(fFieldUserSecurity.Bits() & HiddenFieldSecurity().Bits()));
      w.Security(fFieldUserSecurity);
    }
    w.Bool(fProtected);
  }
  if (V >= kDrivingFieldsVersion) w.Strings(fDrivingFields);
  if (V >= kCapsVersion) {
    w.Bool(fCapped);
    w.Bool(fLowCap);
    w.Str(fNumerator);
    w.Str(fDenominator);
  }
  if (V >= kFirstExplanationVersion && V <= kLastExplanationVersion) w.Str(fFieldExplanation);
  if (V >= kAttributeVersion) w.Bool(fAttributeFnField);
  if (V >= kDisallowStoredVersion) w.Bool(fDisallowStoredFunction);
  if (V >= kRunAtVersion) w.Bool(fAddRunAtParameter);
  if (V >= kDateSensitiveVersion) w.Bool(fDateSensitive);
  if (V >= kHasParametersVersion) w.Bool(fHasParameters);
  // Written with its framing commas, unlike what GetFlags returns.
  if (V >= kFlagsVersion) w.Str(fFlags);
  if (V >= kOwnLinesVersion) {
    w.Bool(fHasRESOwnLine);
    w.Bool(fHasUSROwnLine);
    // Sits between values of older versions, so it cannot be moved to the end of the form: the
    // reader expects it right after the USR flag.
    if (V >= kOriginatorVersion) w.Bool(fHasORIGINATOROwnLine);
  }
  if (V >= kFilterParameterVersion) w.Bool(fHasFilterParameter);
  if (V >= kDetailVersion) {
    w.Str(fDetailTable);
    w.Str(fDetailLinkField);
  }
  if (V >= kFunctionMandatoryVersion) w.Bool(fMandatory);
  if (V >= kDefaultsTableVersion) {
    w.Str(fDefaultsTable);
    w.Str(fDefaultsTableCondition);
    w.Str(fDefaultsTableLUField);
  }
  if (V >= kGenericPropertiesVersion) w.Strings(fGenericProperties);
}

// Values that the form's version lacks are left as they were, so a fresh object keeps its defaults
// for them.
void TTableFunctionFieldInfo::ReadForm(FormReader& r) {
  TFieldInfo::ReadForm(r);
  const int32_t V = r.V();
  if (V < kFirstCalcGapVersion || V >= kCalcBackVersion) {
    // All four texts are read into locals before the lock is taken. If a read throws, the column
    // keeps its old texts, and other threads wait only for the moves.
    std::string calc = r.Str();
    std::string condition = r.Str();
    std::string from = r.Str();
    std::string link = r.Str();
    std::optional<ObjectLock> lock;
    if (!r.Unshared()) lock.emplace(*this);
    fCalc = std::move(calc);
    fCondition = std::move(condition);
    fFrom = std::move(from);
    fLink = std::move(link);
  }
  if (V >= kParametersVersion) {
    const int32_t count = r.Count(r.LineSize(), "parameters");
    // Cleared only after the count has been read, so an exception there leaves the old parameters
    // in place.
    fFunctionParameters.Clear();
    for (int32_t i = 0; i < count; ++i) {
      std::string name = r.Str();
      if (r.LineFlag()) {
        FormReader::Nest nest(r);
        auto parameter = std::make_shared<TFunctionParameter>();
        // The new parameter is known only to this branch, so its ReadForm can do without the lock.
        // The scope is limited to the branch because this says nothing about the column itself,
        // for which r.Unshared() is asked again below.
        FormReader::UnsharedScope unshared(r);
        parameter->ReadForm(r);
        // Added directly, not through AddFnParameter, to keep the line name from the form, which
        // need not equal the parameter's own name.
        fFunctionParameters.AddObject(name, core::AsListObject(std::move(parameter)));
      } else {
        fFunctionParameters.Add(name);
      }
    }
  }
  if (V >= kBaseFieldVersion) {
    if (r.Unshared()) {
      fBaseField = r.Str();
    } else {
      SetBaseField(r.Str());
    }
  }
  if (V >= kUserSecurityVersion) {
    fFieldUserSecurity = r.Security();
    fProtected = r.Bool();
  }
  if (V >= kDrivingFieldsVersion) {
    fDrivingFields.Clear();
    r.Strings(fDrivingFields);
  }
  if (V >= kCapsVersion) {
    fCapped = r.Bool();
    fLowCap = r.Bool();
    fNumerator = r.Str();
    fDenominator = r.Str();
  }
  if (V >= kFirstExplanationVersion && V <= kLastExplanationVersion) fFieldExplanation = r.Str();
  if (V >= kAttributeVersion) fAttributeFnField = r.Bool();
  if (V >= kDisallowStoredVersion) fDisallowStoredFunction = r.Bool();
  if (V >= kRunAtVersion) fAddRunAtParameter = r.Bool();
  if (V >= kDateSensitiveVersion) fDateSensitive = r.Bool();
  if (V >= kHasParametersVersion) fHasParameters = r.Bool();
  // Assigned as read, since the text already has its frame; SetFlags would turn ",A," into
  // ",,A,,", and GetFlags would then return ",A,".
  if (V >= kFlagsVersion) fFlags = r.Str();
  if (V >= kOwnLinesVersion) {
    fHasRESOwnLine = r.Bool();
    fHasUSROwnLine = r.Bool();
    if (V >= kOriginatorVersion) fHasORIGINATOROwnLine = r.Bool();
  }
  if (V >= kFilterParameterVersion) fHasFilterParameter = r.Bool();
  if (V >= kDetailVersion) {
    fDetailTable = r.Str();
    fDetailLinkField = r.Str();
  }
  if (V >= kFunctionMandatoryVersion) fMandatory = r.Bool();
  if (V >= kDefaultsTableVersion) {
    fDefaultsTable = r.Str();
    fDefaultsTableCondition = r.Str();
    fDefaultsTableLUField = r.Str();
  }
  if (V >= kGenericPropertiesVersion) {
    fGenericProperties.Clear();
    r.Strings(fGenericProperties);
  }
}

// ---------------------------------------------------------------- query column

std::string TQueryFunctionFieldInfo::GetFieldCalcString() {
  return LockedCopy(*this, fFieldCalcString);
}

void TQueryFunctionFieldInfo::SetFieldCalcString(const std::string& value) {
  LockedAssign(*this, fFieldCalcString, value);
}

std::string TQueryFunctionFieldInfo::ReadOnlyMessage() const {
  return "Field '" + FieldName() + "' cannot be modified";
}

// Does nothing for a column with a stored column behind it. The answer depends on SetStoredColumn,
// so that has to be called before this check.
void TQueryFunctionFieldInfo::CheckWritable() const {
  if (Calculated()) throw core::EDatabaseError(ReadOnlyMessage());
}

}  // namespace kov::schema
