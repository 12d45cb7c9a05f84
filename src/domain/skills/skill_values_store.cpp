// The skill value entities against the session's attribute updater for the
// resource: reading the values, storing the entity's changes, and loading
// one blob value for the browser.

#include <cctype>
#include <exception>
#include <vector>
#include <map>
#include <memory>
#include <string>

#include "core/stream/file_blob.h"
#include "core/stream/stream.h"
#include "core/text/ascii_case.h"
#include "core/text/base64.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/security/skill_value_rights.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/skills/skill_value_hooks.h"
#include "domain/skills/skill_values.h"
#include "schema/security_violation.h"

namespace kov::domain {

namespace {

constexpr const char* kResourceTable = "RES";

// A variant never assigned and one holding null are treated alike throughout this file.
bool IsNullValue(const core::Variant& value) { return value.IsNull() || value.IsEmpty(); }

bool IsTextValue(const core::Variant& value) {
  const core::TVarType type = value.VarType();
  return type == core::varString || type == core::varUString || type == core::varOleStr;
}

// The value staged (or loaded) for the key, when it is not null.
bool CurrentValue(const database::TAttributeUpdater& updater, int32_t resId, int32_t setId,
                  int32_t attrId, int32_t fieldId, core::Variant& value) {
  // The value is meaningful to the caller only when this returns true; GetValue may find an entry
  // that is null.
  return updater.GetValue(resId, setId, attrId, fieldId, value) && !IsNullValue(value);
}

bool IsDateType(core::TFieldType type) { return type == core::ftDate || type == core::ftDateTime; }

// Boolean counts as a number here, which is why storeToRepository turns the current Boolean into 1
// or 0 before comparing.
bool IsNumberType(core::TFieldType type) {
  return type == core::ftSmallint || type == core::ftInteger || type == core::ftLargeint ||
         type == core::ftBoolean || type == core::ftFloat;
}

// Two values of a field of the type: numbers by number (a stored value may
// be text), dates by date, anything else by text.
bool SameValue(core::TFieldType type, const core::Variant& a, const core::Variant& b) {
  try {
    if (IsNumberType(type)) return a.AsDouble() == b.AsDouble();
    if (IsDateType(type)) return a.AsDate() == b.AsDate();
  } catch (const std::exception&) {
    // A value that cannot be converted counts as different, so the caller goes on to stage the new
    // one instead of failing on the comparison.
    return false;
  }
  return a.AsString() == b.AsString();
}

// A Boolean field's new value that means "not set": false, 0 or its text.
bool IsFalseValue(const core::Variant& value) {
  // Text is matched as written and not converted, so "0" and "false" mean not set, while "0.0"
  // does not.
  if (IsTextValue(value)) {
    const std::string text = value.AsString();
    return text == "0" || core::SameText(text, "false");
  }
  try {
    return value.AsDouble() == 0;
  } catch (const std::exception&) {
    // What cannot be read as a number is not taken for false; the caller then stages it as an
    // ordinary update.
    return false;
  }
}

// Reads exactly count digits and moves the position past them, or returns -1 and leaves the
// position alone. On "2024-05" from position 0 with a count of 4 it returns 2024 and moves to 4.
// No digits give a negative number, so -1 is unambiguous.
int ReadDigits(const std::string& text, size_t& at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    // The cast is needed because isdigit is undefined for a negative char, which a byte above 127
    // can be.
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

// Steps over the character only when it matches, so a failed call leaves the position where it
// was.
bool Expect(const std::string& text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// An XML-schema date-time ("yyyy-mm-dd", optionally "Thh:mm[:ss[.fff]]"
// and a zone "Z" or "+hh:mm"/"-hh:mm") in coordinated universal time; a
// time without a zone is taken as written.
core::TDateTime XmlDateTimeToUtc(const std::string& text) {
  // Always throws. The return type only lets each check below be written as a single return
  // statement.
  const auto refuse = [&]() -> core::TDateTime {
    throw ESkillValuesJson("'" + text + "' is not an XML date-time");
  };
  size_t at = 0;
  const int year = ReadDigits(text, at, 4);
  if (year < 0 || !Expect(text, at, '-')) return refuse();
  const int month = ReadDigits(text, at, 2);
  if (month < 0 || !Expect(text, at, '-')) return refuse();
  const int day = ReadDigits(text, at, 2);
  core::TDateTime result = 0;
  // Month and day have only been read as two digits so far; whether they make a real date is left
  // to TryEncodeDate.
  if (day < 0 || !core::TryEncodeDate(year, month, day, result)) return refuse();
  // A date alone ends here without a time part. A zone directly after the date is refused, since
  // the next character has to be 'T'.
  if (at == text.size()) return result;
  if (!Expect(text, at, 'T')) return refuse();
  const int hour = ReadDigits(text, at, 2);
  if (hour < 0 || !Expect(text, at, ':')) return refuse();
  const int minute = ReadDigits(text, at, 2);
  int second = 0;
  int millisecond = 0;
  if (minute < 0) return refuse();
  if (at < text.size() && text[at] == ':') {
    ++at;
    second = ReadDigits(text, at, 2);
    if (second < 0) return refuse();
    if (at < text.size() && text[at] == '.') {
      ++at;
      int digits = 0;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        // Digits after the third are checked and counted but dropped, not rounded: ".1239" gives
        // 123 milliseconds.
        if (digits < 3) millisecond = millisecond * 10 + (text[at] - '0');
        ++digits;
        ++at;
      }
      if (digits == 0) return refuse();
      // Scales a short fraction up to milliseconds: ".5" is read as 5 with one digit, then
      // multiplied by ten twice to 500.
      for (; digits < 3; ++digits) millisecond *= 10;
    }
  }
  // Hour 24 and second 60 are refused too, although some notations allow them.
  if (hour > 23 || minute > 59 || second > 59) return refuse();
  result += core::EncodeTime(hour, minute, second, millisecond);
  if (at == text.size()) return result;
  // 'Z' counts only as the last character. With anything after it the code goes on to the sign
  // test, which refuses it.
  if (text[at] == 'Z' && at + 1 == text.size()) return result;
  // There is at least one character left to read, because the end of the text was handled above.
  const char sign = text[at++];
  if (sign != '+' && sign != '-') return refuse();
  const int zoneHours = ReadDigits(text, at, 2);
  if (zoneHours < 0 || zoneHours > 14 || !Expect(text, at, ':')) return refuse();
  const int zoneMinutes = ReadDigits(text, at, 2);
  // Requiring the end of the text here refuses anything trailing after the zone.
  if (zoneMinutes < 0 || zoneMinutes > 59 || at != text.size()) return refuse();
  // The date-time counts in days, so the offset is a fraction of a day: "+02:00" is 120 / 1440,
  // about 0.0833.
  const double offset = (zoneHours * 60 + zoneMinutes) / (24.0 * 60.0);
  // A zone ahead of universal time is subtracted: 12:00+02:00 becomes 10:00, and 12:00-02:00
  // becomes 14:00.
  return sign == '+' ? result - offset : result + offset;
}

// The caller owns the updater and must keep it for as long as it uses the view or a blob read
// through it.
std::unique_ptr<database::TAttributeUpdater> ResourceUpdater(database::TQ3Database& session,
                                                             int32_t resId) {
  return session.GetAttrUpdater(kResourceTable, resId);
}

// Values are read only for a resource whose skills or CV the user may
// see, and changed only for one the user may edit. The value tables' row
// security does not know these rights, so the entity asks the session's
// own rights, never anything the request JSON carries; changes are checked
// again by the server when they are applied.
void RequireSkillRights(database::TQ3Database& session, int32_t resId, bool edit) {
  // Whether the resource is the user's own is decided by the session's resource id and passed
  // along with the access rights.
  if (!database::SkillValueRightsReach(session.FunctionalAccess(), resId == session.GetResID(),
                                       edit))
    throw schema::ESkillSecurityViolation("No right to the skills of resource " +
                                          std::to_string(resId));
}

}  // namespace

// ------------------------------------------------------------ reading

bool TSkillValuesEntity::refreshFromRepository() {
  // Cleared before anything can fail, so without a session, or when the rights check throws, the
  // entity holds no skills rather than old ones.
  FSkillValues.clear();
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return true;
  RequireSkillRights(*session, FResId, false);
  const database::TAttributeCollection& catalogue = database::SessionAttributeCollection(*session);
  const std::unique_ptr<database::TAttributeUpdater> updater = ResourceUpdater(*session, FResId);
  // Without a chosen set there is no request set either, and 0 stands for none; the test on each
  // row therefore asks for more than 0.
  const int32_t requestSet = FSetId > 0 ? catalogue.GetAttrSet(FSetId).RequestSetID : 0;
  // Finds the skill of a row by attribute id. FSkillValues shares the same objects and keeps them
  // in the order in which their first rows arrive.
  std::map<int32_t, std::shared_ptr<TSkillValueEntity>> skills;
  auto view = updater->GetView();
  database::RAttributeUpdate row;
  while (view->Next(row)) {
    if (row.TblID != FResId) continue;
    const bool inRequestSet = requestSet > 0 && row.SetID == requestSet;
    const bool null = row.Null || IsNullValue(row.Value);
    // With no set chosen, rows of all sets are taken; otherwise those of the chosen set and its
    // request set.
    if (!(FSetId <= 0 || row.SetID == FSetId || inRequestSet)) continue;
    // A null row is kept only in the request set, where it becomes a field with a null value.
    // Elsewhere it is the same as having no value, and must be dropped before a skill is created
    // for it.
    if (null && !inRequestSet) continue;
    // A reference into the map: a new attribute id yields an empty pointer, and assigning through
    // the reference fills the map entry.
    std::shared_ptr<TSkillValueEntity>& skill = skills[row.AttrID];
    if (!skill) {
      skill = std::make_shared<TSkillValueEntity>();
      skill->SetAttrId(row.AttrID);
      int32_t order = -1;
      // The order is asked for the entity's set, not the row's, and only once per skill; when
      // there is none, SetSortOrder is not called.
      if (updater->GetSortOrder(FResId, FResId, FSetId, row.AttrID, order))
        skill->SetSortOrder(order);
      FSkillValues.push_back(skill);
    }
    const TSklAttrData data = GetSklAttrData(catalogue, row.AttrID, row.FieldID);
    std::shared_ptr<TSkillFieldValueEntity> field;
    if (IsSkillBlobType(data.FieldType.FieldType)) {
      // Not kept: the loaded blob reads through this updater, which ends
      // here; the blob entity reads it again when it is asked for.
      auto blob = std::make_shared<TSkillFieldBlobValueEntity>();
      // The blob entity needs the resource id to find its value again; the attribute, field and
      // set ids it also uses are set below.
      blob->SetResId(FResId);
      field = blob;
    } else {
      field = std::make_shared<TSkillFieldValueEntity>();
      field->SetValue(null ? core::Variant::Null() : row.Value);
    }
    field->SetAttrId(row.AttrID);
    field->SetFieldId(row.FieldID);
    field->SetSetId(row.SetID);
    field->SetDate(row.Date);
    field->SetATHID(row.ATHID);
    skill->AddFieldValue(field);
  }
  return true;
}

// ------------------------------------------------------------ storing

void TSkillValuesEntity::storeToRepository(bool startTransaction) {
  (void)startTransaction;
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return;
  // Checked before the updater is created, so a refused user stages nothing.
  RequireSkillRights(*session, FResId, true);
  const database::TAttributeCollection& catalogue = database::SessionAttributeCollection(*session);
  // Before anything is read or staged: a skill the user may not see is
  // refused by its id, as the server's staging refuses it.
  for (const std::shared_ptr<TSkillValueEntity>& skill : FSkillValues)
    database::RequireSkillVisible(catalogue, skill->AttrId());
  const std::unique_ptr<database::TAttributeUpdater> updater = ResourceUpdater(*session, FResId);
  // Looked at only for deleted skills, to find a value that exists in that set but not in the
  // entity's own.
  const int32_t requestedSet = SkillValueSets().RequestedSet;
  core::Variant current;
  for (const std::shared_ptr<TSkillValueEntity>& skill : FSkillValues) {
    const int32_t attrId = skill->AttrId();
    const database::RAttr attr = catalogue.GetAttr(attrId);
    const database::RAttrClass cls = catalogue.GetAttrClass(attr.AttrClass);
    if (skill->Deleted()) {
      // Goes over the fields of the attribute's class, not those listed in the skill, so a deleted
      // skill loses values the request did not mention.
      for (const database::RAttrField& field : cls.fields) {
        if (CurrentValue(*updater, FResId, FSetId, attrId, field.ID, current)) {
          skill->SetIsRequest(
              updater->AddClear(FResId, FSetId, attrId, field.ID, field.FieldType, false)
                  .IsRequest);
        } else if (requestedSet > 0 &&
                   CurrentValue(*updater, FResId, requestedSet, attrId, field.ID, current)) {
          // There is nothing in the entity's own set to clear here, only a value in the requested
          // set, so the update is rejected instead.
          updater->RejectUpdate(FResId, FSetId, attrId, field.ID, field.FieldType, "");
        }
      }
      // For a deleted skill the sort order and the listed fields are ignored.
      continue;
    }
    // A skill without a stored place keeps none: a position is never
    // negative.
    if (skill->SortOrder() >= 0)
      updater->AddSortOrder(FResId, FResId, FSetId, attrId, skill->SortOrder());
    for (const std::shared_ptr<TSkillFieldValueEntity>& value : skill->Fields()) {
      // A null value means no change, which is also how a blob sent back as an object arrives from
      // setJson. Emptying a field takes its Deleted flag.
      if (!value->Deleted() && IsNullValue(value->Value())) continue;
      const database::RAttrField* field = nullptr;
      for (const database::RAttrField& candidate : cls.fields)
        if (candidate.ID == value->FieldId()) field = &candidate;
      // A field id the attribute's class does not have is passed over without an error.
      if (field == nullptr) continue;
      const core::TFieldType type = catalogue.GetAttrFieldType(field->FieldType).FieldType;
      // A deleted field is cleared only if it has a value now; its own value is not looked at.
      if (value->Deleted()) {
        if (CurrentValue(*updater, FResId, FSetId, attrId, field->ID, current))
          value->SetIsRequest(
              updater->AddClear(FResId, FSetId, attrId, field->ID, field->FieldType, false)
                  .IsRequest);
        continue;
      }
      if (IsSkillBlobType(type)) {
        std::string fileName;
        std::string content;
        const TSkillUploadedFiles& uploads = SkillUploadedFiles();
        // For a blob the value is text that the upload hook turns into a file name and content.
        // Other types, a missing hook or an unknown upload end the whole store, before
        // ApplyUpdates has run.
        if (!IsTextValue(value->Value()) || !uploads ||
            !uploads(value->Value().AsString(), fileName, content))
          throw Exception("Cannot find file for blob field: " + attr.Description);
        core::Variant blob = core::VarBlobCreate(nullptr);
        core::TMemoryStream stream(std::vector<uint8_t>(content.begin(), content.end()));
        // The file name is kept inside the blob variant, where the blob entity's
        // refreshFromRepository reads it back.
        core::LoadBlobVariantFromStream(blob, stream, fileName);
        // Blobs are not compared with the current value, so each upload is staged.
        updater->AddUpdate(FResId, FSetId, attrId, field->ID, field->FieldType, blob, "");
        continue;
      }
      const bool hasCurrent = CurrentValue(*updater, FResId, FSetId, attrId, field->ID, current);
      core::Variant next = value->Value();
      // Converted before the comparison below, so that a date sent as text is compared as a date
      // in universal time. Empty text is left as it is.
      if (IsDateType(type) && IsTextValue(next) && !next.AsString().empty())
        next = core::Variant::Date(XmlDateTimeToUtc(next.AsString()));
      // Brings the stored Boolean to 1 or 0, the form in which SameValue compares numbers.
      if (type == core::ftBoolean && hasCurrent)
        current = core::Variant(int32_t{current.AsBoolean() ? 1 : 0});
      // An unchanged value is not staged, and its IsRequest stays as it was.
      if (hasCurrent && SameValue(type, current, next)) continue;
      // A Boolean set to false is stored as no value: it is cleared, while true is staged as an
      // update.
      const database::RAttributeUpdate staged =
          type == core::ftBoolean && IsFalseValue(next)
              ? updater->AddClear(FResId, FSetId, attrId, field->ID, field->FieldType, false)
              : updater->AddUpdate(FResId, FSetId, attrId, field->ID, field->FieldType, next, "");
      value->SetIsRequest(staged.IsRequest);
    }
  }
  // The one point where the staged changes are applied. An exception anywhere above skips it, so
  // changes of earlier skills are not applied on their own.
  updater->ApplyUpdates();
}

// ------------------------------------------------------------ one blob

bool TSkillFieldBlobValueEntity::refreshFromRepository() {
  core::Variant raw = FRawBlob;
  // Declared outside the block below because a loaded blob reads through its updater; it has to
  // live until the content has been copied out of raw.
  std::unique_ptr<database::TAttributeUpdater> updater;
  database::TQ3Database* session = database::CurrentSession();
  if (IsNullValue(raw) && session != nullptr) {
    RequireSkillRights(*session, FResId, false);
    updater = ResourceUpdater(*session, FResId);
    // The result is not needed: when nothing is found raw stays null, and the test below returns
    // false.
    updater->GetValue(FResId, SetId(), AttrId(), FieldId(), raw);
  }
  if (IsNullValue(raw)) return false;
  std::string content;
  std::string fileName;
  if (core::isBlobVariant(raw)) {
    core::TMemoryStream stream;
    core::WriteBlobVariantToStream(raw, stream);
    content.assign(stream.Bytes().begin(), stream.Bytes().end());
    fileName = core::GetBlobFileName(raw);
  } else {
    // A value that is not a blob variant is taken as text and has no file name.
    content = raw.AsString();
  }
  const TSkillTempFileCreator& creator = SkillTempFileCreator();
  // The hook, when set, stores the content and answers with a name. Without a hook, or when it
  // answers with empty text, the content itself goes into the value as a base64 data URL.
  FFileName = creator ? creator(fileName, content) : std::string();
  if (FFileName.empty()) FFileName = "data:image/png;base64," + core::EncodeBase64(content, true);
  SetValue(core::Variant(FFileName));
  FLoaded = true;
  return true;
}

}  // namespace kov::domain
