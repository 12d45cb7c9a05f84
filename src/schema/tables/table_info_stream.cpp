// The stream form of a table's metadata, as the application server sends
// every table of the schema and as the schema cache keeps it.

#include "core/stream/stream_version.h"
#include "schema/object_lock.h"
#include "schema/stream_form.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

namespace {

// Each constant is the first stream version that carries its part of the form. WriteForm and
// ReadForm test the same constants, so changing one moves the part on both sides and makes forms
// already stored under the old rule misread.
constexpr int32_t kDatesAndCalcFieldsVersion = 3;
constexpr int32_t kSecurityTypeVersion = 13;
constexpr int32_t kVirtualTableVersion = 25;
constexpr int32_t kFilterGroupsVersion = 26;
constexpr int32_t kOpenOrVersion = 28;
constexpr int32_t kAllCalcFieldsVersion = 30;
constexpr int32_t kSecurityLogicVersion = 38;
constexpr int32_t kAttributesVersion = 47;
constexpr int32_t kDropDownVersion = 53;
constexpr int32_t kDropDownNameVersion = 55;
constexpr int32_t kDefaultParamsVersion = 64;
constexpr int32_t kUpdatableLogicVersion = 66;
constexpr int32_t kOrderByVersion = 72;
constexpr int32_t kSQLFiltersVersion = 82;
constexpr int32_t kWarningsVersion = 87;
constexpr int32_t kUpdatableErrorsVersion = 90;
constexpr int32_t kActionLogicVersion = 125;

// Before version 30 only the fields IsReadableField accepts are sent. They are collected first
// because the count goes ahead of them and must match: of five fields with two unreadable, version
// 29 gets the count 3 and three fields, version 30 gets 5 and all five.
void WriteFunctionFields(FormWriter& w, TTableInfo& table, TFieldInfoList& list) {
  std::vector<TFieldInfo*> written;
  for (TFieldInfo* field : list.Items())
    if (w.V() >= kAllCalcFieldsVersion || table.IsReadableField(field)) written.push_back(field);
  w.Int(static_cast<int32_t>(written.size()));
  for (TFieldInfo* field : written) field->WriteForm(w);
}

}  // namespace

// The parts carry no tags, so the order of the writes is the format. ReadForm must take the same
// parts in the same order under the same version tests; a value added to one side alone shifts
// everything behind it.
void TTableInfo::WriteForm(FormWriter& w) {
  const int32_t V = w.V();
  w.Str(fTableName);
  w.Str(fTableDescription);
  w.Str(fIDFieldName);
  w.Bool(fHasID);
  w.Bool(fHasChangeCount);
  w.Bool(fHasAudit);
  w.Int(fFieldsList.Count());
  for (TFieldInfo* field : fFieldsList.Items()) field->WriteForm(w);
  w.Security(fSecurity);
  if (V >= kDatesAndCalcFieldsVersion) {
    w.Str(GetDateFieldName());
    w.Str(fStartDateFieldName);
    w.Str(fEndDateFieldName);
    WriteFunctionFields(w, *this, FunctionFieldsList_);
    WriteFunctionFields(w, *this, CombinationFieldsList_);
  }
  if (V >= kSecurityTypeVersion) {
    // The two replacements must run in this order, because the first can yield a type the second
    // replaces as well. At version 27 a stLogic table whose fPreLogicSecurityType is stOpenOr
    // first becomes stOpenOr, then stOr. Only the local copy changes.
    TSecurityType type = fSecurityType;
    if (V <= kSecurityLogicVersion && type == stLogic) type = fPreLogicSecurityType;
    if (V < kOpenOrVersion && type == stOpenOr) type = stOr;
    w.Byte(type);
  }
  if (V >= kVirtualTableVersion) {
    w.Bool(fVirtualTable);
    w.Str(fVirtualTableBaseSQL);
  }
  if (V >= kFilterGroupsVersion) {
    const std::vector<int32_t> filters = Filters();
    w.Int(static_cast<int32_t>(filters.size()));
    for (int32_t filter : filters) w.Int(filter);
  }
  if (V >= kSecurityLogicVersion) {
    w.Str(fReadSecurityLogic);
    w.Str(fUpdateSecurityLogic);
    w.Str(fDeleteSecurityLogic);
    w.Str(fAppendSecurityLogic);
  }
  if (V >= kAttributesVersion) {
    w.Bool(fHasAttributes);
    if (fHasAttributes) {
      w.Int(GetAttributeSetCount());
      // Sets go out last to first, and ReadForm fills its slots from the highest down. Sets A, B,
      // C are written C, B, A and land in slots 2, 1, 0, so their order in memory survives.
      for (auto it = fAttributeSets.rbegin(); it != fAttributeSets.rend(); ++it) {
        w.Str(it->Name);
        w.Int(it->ID);
      }
    }
  }
  if (V >= kDropDownVersion) {
    w.Int(static_cast<int32_t>(fDropDownFieldList.size()));
    for (const auto& field : fDropDownFieldList) {
      w.Str(field->FieldPath);
      w.Int(field->DefaultWidth);
      if (V >= kDropDownNameVersion) w.Str(field->DisplayName);
    }
  }
  if (V >= kDefaultParamsVersion) w.Str(fDefaultParamsStr);
  if (V >= kUpdatableLogicVersion) w.Str(fUpdatableSecurityLogic);
  if (V >= kOrderByVersion) w.Str(fOrderBy);
  if (V >= kSQLFiltersVersion) {
    w.Int(static_cast<int32_t>(fSQLFilters.size()));
    for (const TTableSQLFilter& filter : fSQLFilters) {
      w.Str(filter.FilterName);
      w.Str(filter.SQL);
    }
  }
  if (V >= kWarningsVersion) {
    // Only the place in this array tells the lists apart on the stream, so the array in ReadForm
    // has to name them in the same order. fUpdatableSecurityErrors stays outside because it starts
    // at a later version.
    for (const core::TStringList* list :
         {&fReadSecurityWarnings, &fUpdateSecurityWarnings, &fDeleteSecurityWarnings,
          &fAppendSecurityWarnings, &fReadSecurityErrors, &fUpdateSecurityErrors,
          &fDeleteSecurityErrors, &fAppendSecurityErrors})
      w.Strings(*list);
  }
  if (V >= kUpdatableErrorsVersion) w.Strings(fUpdatableSecurityErrors);
  if (V >= kActionLogicVersion) {
    // These entries carry no count: a 1 stands before each and a 0 closes them. Two entries give
    // 1, name, logic, 1, name, logic, 0, and no entries give the 0 alone.
    for (const auto& [name, logic] : ActionLogicEntries()) {
      w.Byte(1);
      w.Str(name);
      w.Str(logic);
    }
    w.Byte(0);
  }
}

void TTableInfo::ReadFields(FormReader& r) {
  const int32_t count = r.Count(TFieldInfo::MinFormSize(r), "fields");
  // The count fits the bytes left, so room for it is bounded by them.
  fFields.reserve(fFields.size() + static_cast<size_t>(count));
  fFieldsList.Items().reserve(fFieldsList.Items().size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    FormReader::Nest nest(r);
    auto field = std::make_unique<TTableFieldInfo>();
    FormReader::UnsharedScope unshared(r);
    field->ReadForm(r);
    // A position of 0 counts as not given and is replaced by the place in the stream: a third
    // field that arrives with 0 gets 2. This is settled before AddField takes the field over and
    // leaves the local pointer empty.
    if (field->NaturalPosition() == 0) field->SetNaturalPosition(i);
    AddField(std::move(field));
  }
}

// The flag picks both the class created and the list the field joins. Nothing read here marks the
// kind, so the calls must follow the order of WriteForm, function fields first and combination
// fields second.
void TTableInfo::ReadFunctionFields(FormReader& r, bool combination) {
  const int32_t count = r.Count(TFieldInfo::MinFormSize(r), "calculated fields");
  for (int32_t i = 0; i < count; ++i) {
    FormReader::Nest nest(r);
    std::unique_ptr<TTableFunctionFieldInfo> field;
    if (combination) {
      field = std::make_unique<TTableCombinationFunctionFieldInfo>();
    } else {
      field = std::make_unique<TTableFunctionFieldInfo>();
    }
    {
      FormReader::UnsharedScope unshared(r);
      field->ReadForm(r);
    }
    if (combination) {
      AddCombinationField(std::move(field));
    } else {
      AddFunctionField(std::move(field));
    }
  }
}

// Parts newer than the stream version are skipped and keep the values the table already had.
// Drop-down fields and SQL filters are added to their lists without clearing them, so the form is
// meant for a newly made table.
void TTableInfo::ReadForm(FormReader& r) {
  FormReader::Nest nest(r);
  const int32_t V = r.V();
  fTableName = r.Str();
  fTableDescription = r.Str();
  fIDFieldName = r.Str();
  fHasID = r.Bool();
  fHasChangeCount = r.Bool();
  fHasAudit = r.Bool();
  ReadFields(r);
  fSecurity = r.Security();
  if (V >= kDatesAndCalcFieldsVersion) {
    SetDateFieldName(r.Str());
    fStartDateFieldName = r.Str();
    fEndDateFieldName = r.Str();
    ReadFunctionFields(r, false);
    ReadFunctionFields(r, true);
  }
  if (V >= kSecurityTypeVersion)
    fSecurityType = static_cast<TSecurityType>(r.Ordinal(stLogic, "security type"));
  if (V >= kVirtualTableVersion) {
    fVirtualTable = r.Bool();
    fVirtualTableBaseSQL = r.Str();
  }
  if (V >= kFilterGroupsVersion) {
    const int32_t count = r.Count(4, "filter groups");
    std::vector<int32_t> filters;
    filters.reserve(static_cast<size_t>(count));
    // The numbers are gathered in a local vector and the lock is held only for the move. A read
    // that throws halfway leaves fFilters as it was.
    for (int32_t i = 0; i < count; ++i) filters.push_back(r.Int());
    ObjectLock lock(*this);
    fFilters = std::move(filters);
  }
  if (V >= kSecurityLogicVersion) {
    fReadSecurityLogic = r.Str();
    SetUpdateSecurityLogic(r.Str());
    fDeleteSecurityLogic = r.Str();
    fAppendSecurityLogic = r.Str();
  }
  if (V >= kAttributesVersion) {
    fHasAttributes = r.Bool();
    if (fHasAttributes) {
      const int32_t count = r.Count(r.StrSize() + 4, "attribute sets");
      fAttributeSets.assign(static_cast<size_t>(count), RAttributeSet{});
      for (int32_t i = count - 1; i >= 0; --i) {
        fAttributeSets[static_cast<size_t>(i)].Name = r.Str();
        fAttributeSets[static_cast<size_t>(i)].ID = r.Int();
      }
    }
  }
  if (V >= kDropDownVersion) {
    const int32_t count = r.Count(r.StrSize() + 4, "drop-down fields");
    for (int32_t i = 0; i < count; ++i) {
      auto field = std::make_unique<TDropDownField>();
      field->FieldPath = r.Str();
      field->DefaultWidth = r.Int();
      if (V >= kDropDownNameVersion) field->DisplayName = r.Str();
      fDropDownFieldList.push_back(std::move(field));
    }
  }
  if (V >= kDefaultParamsVersion) fDefaultParamsStr = r.Str();
  if (V >= kUpdatableLogicVersion) fUpdatableSecurityLogic = r.Str();
  if (V >= kOrderByVersion) fOrderBy = r.Str();
  if (V >= kSQLFiltersVersion) {
    const int32_t count = r.Count(2 * r.StrSize(), "SQL filters");
    for (int32_t i = 0; i < count; ++i) {
      TTableSQLFilter filter;
      filter.FilterName = r.Str();
      filter.SQL = r.Str();
      fSQLFilters.push_back(std::move(filter));
    }
  }
  if (V >= kWarningsVersion) {
    for (core::TStringList* list :
         {&fReadSecurityWarnings, &fUpdateSecurityWarnings, &fDeleteSecurityWarnings,
          &fAppendSecurityWarnings, &fReadSecurityErrors, &fUpdateSecurityErrors,
          &fDeleteSecurityErrors, &fAppendSecurityErrors})
      r.Strings(*list);
  }
  if (V >= kUpdatableErrorsVersion) r.Strings(fUpdatableSecurityErrors);
  if (V >= kActionLogicVersion) {
    while (r.Ordinal(1, "action flag") == 1) {
      std::string name = r.Str();
      std::string logic = r.Str();
      // A repeated name is a damaged form: the tree refuses it.
      fActionLogicalSecurity->Insert(name, logic, true);
    }
  }
}

void TTableInfo::WriteToStream(core::TStream& AStream) { WriteFormTo(*this, AStream); }

void TTableInfo::ReadFromStream(core::TStream& AStream) {
  ReadFormFrom(*this, AStream);
  // Comes after the read, so a hash worked out from a half-read table belongs to the old
  // generation and is not used again. ReadForm does not call this itself.
  DefinitionChanged();
}

// The kept hash counts only while both the stream version and the generation match, since the
// version decides which parts of the form are written. Threads that miss together may each work it
// out.
int32_t TTableInfo::DefinitionHash() {
  const int32_t version = core::StreamStructureVersion();
  uint64_t generation = 0;
  {
    platform::MutexLock guard(fHashLock);
    if (fKeptHash.known && fKeptHash.version == version &&
        fKeptHash.generation == fDefinitionGeneration)
      return fKeptHash.hash;
    generation = fDefinitionGeneration;
  }
  // Worked out without the lock (writing takes the table's own lock); a
  // change meanwhile moves the generation on and the result is not kept.
  const int32_t hash = HashVal(0);
  platform::MutexLock guard(fHashLock);
  // With generation 7 noted above and a change to 8 during the work, the result is returned but
  // not kept, and the next call works it out anew.
  if (generation == fDefinitionGeneration) fKeptHash = {true, version, hash, generation};
  return hash;
}

// Makes a kept hash stale without touching it, as the generations no longer match at the next
// DefinitionHash. Call it once the change is complete.
void TTableInfo::DefinitionChanged() {
  platform::MutexLock guard(fHashLock);
  ++fDefinitionGeneration;
}

uint64_t TTableInfo::DefinitionGeneration() {
  platform::MutexLock guard(fHashLock);
  return fDefinitionGeneration;
}

}  // namespace kov::schema
