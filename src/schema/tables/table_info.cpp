/*
 * Holds one table's definition: its columns, links, filters, security logic, attribute sets and
 * virtual-table SQL. Columns are owned in vectors and named a second time, by raw pointer, in
 * lists that do the lookups, so both must change together. Questions about rows go to the table's
 * record access when it has one and otherwise get a fixed neutral answer. The structure index, the
 * ID column, the ordered list and the link index are derived from the definition and kept, so they
 * belong after the columns and links are filled in.
 */
#include "schema/tables/table_info.h"

#include <algorithm>
#include <typeinfo>

#include "schema/memberwise_copy.h"
#include "schema/object_lock.h"
#include "schema/record_settings.h"
#include "schema/tables/inherited_sets.h"
#include "schema/tables/table_structure.h"
#include "schema/tables/update_logic_macros.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

bool IsLobType(core::TFieldType type) {
  return type == core::ftBlob || type == core::ftMemo || type == core::ftOraBlob ||
         type == core::ftOraClob || type == core::ftWideMemo;
}

}  // namespace

// The tree is made here because the action logic methods dereference it without a check.
TTableInfo::TTableInfo() : fActionLogicalSecurity(std::make_unique<ActionTree>()) {}

TTableInfo::~TTableInfo() = default;

KOV_COPIED_MEMBERWISE(TTableInfo, 2120);
// The initialisers take over plain values; the body rebuilds whatever would point into the source,
// namely columns, lists, action logic and the link index. The ordered list is not taken over
// either: the copy builds its own, over its own columns, when getOrderedFieldList is first called.
TTableInfo::TTableInfo(const TTableInfo& other)
    : TQ3DSStreamableObject(other),
      fTableCode(other.fTableCode),
      fTableName(other.fTableName),
      fIDFieldName(other.fIDFieldName),
      fHasChangeCount(other.fHasChangeCount),
      fHasChangeUser(other.fHasChangeUser),
      fHasChangeDate(other.fHasChangeDate),
      fHasID(other.fHasID),
      fHasAudit(other.fHasAudit),
      fTableDescription(other.fTableDescription),
      fSecurity(other.fSecurity),
      fStartDateFieldName(other.fStartDateFieldName),
      fEndDateFieldName(other.fEndDateFieldName),
      fScenarioField(other.fScenarioField),
      fDateFieldName(other.fDateFieldName),
      fSecurityType(other.fSecurityType),
      fPreLogicSecurityType(other.fPreLogicSecurityType),
      fVirtualTable(other.fVirtualTable),
      fVirtualTableBaseSQL(other.fVirtualTableBaseSQL),
      fPersistent(other.fPersistent),
      fFilters(other.fFilters),
      fReadSecurityLogic(other.fReadSecurityLogic),
      fUpdatableSecurityLogic(other.fUpdatableSecurityLogic),
      fUpdateSecurityLogic(other.fUpdateSecurityLogic),
      fDeleteSecurityLogic(other.fDeleteSecurityLogic),
      fAppendSecurityLogic(other.fAppendSecurityLogic),
      fOnReasonSecurityLogic(other.fOnReasonSecurityLogic),
      fBeforeInsertTrigger(other.fBeforeInsertTrigger),
      fBeforeUpdateTrigger(other.fBeforeUpdateTrigger),
      fBeforeDeleteTrigger(other.fBeforeDeleteTrigger),
      fInsertTrigger(other.fInsertTrigger),
      fUpdateTrigger(other.fUpdateTrigger),
      fDeleteTrigger(other.fDeleteTrigger),
      fHasAttributes(other.fHasAttributes),
      fAttributeSets(other.fAttributeSets),
      fOrderedFields(other.fOrderedFields),
      fNextPos(other.fNextPos),
      fDefaultParamsStr(other.fDefaultParamsStr),
      fOrderBy(other.fOrderBy),
      fSQLFilters(other.fSQLFilters),
      fReadSecurityWarnings(other.fReadSecurityWarnings),
      fUpdateSecurityWarnings(other.fUpdateSecurityWarnings),
      fDeleteSecurityWarnings(other.fDeleteSecurityWarnings),
      fAppendSecurityWarnings(other.fAppendSecurityWarnings),
      fReadSecurityErrors(other.fReadSecurityErrors),
      fUpdateSecurityErrors(other.fUpdateSecurityErrors),
      fDeleteSecurityErrors(other.fDeleteSecurityErrors),
      fAppendSecurityErrors(other.fAppendSecurityErrors),
      fUpdatableSecurityErrors(other.fUpdatableSecurityErrors),
      fActionLogicalSecurity(std::make_unique<ActionTree>()) {
  // Each list names the copies of the source's columns, in the source's
  // order.
  auto copyColumns = [this](const auto& owned, const TFieldInfoList& listed, auto& copies,
                            TFieldInfoList& list) {
    // Pairs each source column with its copy, so that the source's list can be translated pointer
    // by pointer.
    std::vector<std::pair<const TFieldInfo*, TFieldInfo*>> copied;
    copies.reserve(owned.size());
    copied.reserve(owned.size());
    for (const auto& field : owned) {
      auto copy = field->Clone();
      // The copy has to belong to this table, whatever table the source column names.
      copy->SetTable(this);
      // The raw pointer is noted before the owner is moved into the vector; it stays valid because
      // the column itself does not move.
      copied.emplace_back(field.get(), copy.get());
      copies.push_back(std::move(copy));
    }
    list.Items().reserve(listed.Items().size());
    const std::vector<TFieldInfo*>& items = listed.Items();
    // With owned columns A, B, C listed as A, C, B, position 0 matches directly, while C at 1 and
    // B at 2 are found by the search. A list in owned order therefore needs no search at all.
    for (size_t i = 0; i < items.size(); ++i) {
      const TFieldInfo* field = items[i];
      // Most lists name the columns in the order they are owned.
      auto found =
          i < copied.size() && copied[i].first == field ? copied.begin() + i : copied.end();
      if (found == copied.end())
        found = std::find_if(copied.begin(), copied.end(),
                             [field](const auto& pair) { return pair.first == field; });
      // A listed column without a copy would leave the new list pointing into the source table, so
      // the whole copy is refused.
      if (found == copied.end())
        throw kov::Exception("Table " + fTableName + " lists a column it does not own");
      list.Add(found->second);
    }
    // Comes after the loop, when the new list has the same columns in the same order as the
    // source's.
    list.CopyIndexesFrom(listed);
  };
  // The three kinds of column have separate owners and lists, and each pair is copied by itself.
  copyColumns(other.fFields, other.fFieldsList, fFields, fFieldsList);
  copyColumns(other.fFunctionFields, other.FunctionFieldsList_, fFunctionFields,
              FunctionFieldsList_);
  copyColumns(other.fCombinationFields, other.CombinationFieldsList_, fCombinationFields,
              CombinationFieldsList_);
  fDropDownFieldList.reserve(other.fDropDownFieldList.size());
  for (const auto& field : other.fDropDownFieldList)
    fDropDownFieldList.push_back(std::make_unique<TDropDownField>(*field));
  fInheritedFFSetList.reserve(other.fInheritedFFSetList.size());
  for (const auto& set : other.fInheritedFFSetList)
    fInheritedFFSetList.push_back(std::make_unique<TInheritedFFSet>(*set));
  fInheritedSkillSetList.reserve(other.fInheritedSkillSetList.size());
  for (const auto& set : other.fInheritedSkillSetList)
    fInheritedSkillSetList.push_back(std::make_unique<TInheritedSkillSet>(*set));
  // Entries are inserted into a tree of this table's own, so a later SetActionLogic on one table
  // does not touch the other.
  for (const auto& [name, logic] : other.ActionLogicEntries())
    fActionLogicalSecurity->Insert(name, logic, true);
  // The index holds raw pointers to links and columns, so it is built anew over the copies. A
  // source without an index gives a copy without one, which then finds its links by scanning.
  if (other.fLinkIndex) IndexLinks();
}

// The exact type is required because copying a derived table through this constructor would drop
// its derived part.
std::unique_ptr<TTableInfo> TTableInfo::Clone() const {
  if (typeid(*this) != typeid(TTableInfo))
    throw kov::Exception(ClassName() + " cannot be copied as a table definition");
  return std::unique_ptr<TTableInfo>(new TTableInfo(*this));
}

// ---------------------------------------------------------------- virtual operations

core::Variant ITableRecordAccess::GetLinkedFieldValueAsVar(
    const core::TStringList&, const std::function<core::Variant(const core::TStringList&)>&) {
  return core::Variant::Null();
}

// A false Variant is the answer when nothing can be looked up; TTableInfo::Lookup gives the same
// one without a record access.
core::Variant ITableRecordAccess::Lookup(const core::Variant&, const std::string&) {
  return core::Variant(false);
}

// Clears ErrString too, so a caller that reuses its string does not take an earlier text for a new
// warning.
bool ITableRecordAccess::SecurityWarning(
    core::TSecurityMember, int32_t, const std::function<bool(const std::string&, core::Variant&)>&,
    std::string& ErrString) {
  ErrString.clear();
  return false;
}

// Without a record access the answer equals the interface's default, so callers need not tell the
// two cases apart. Lookup and SecurityWarning follow the same pattern.
core::Variant TTableInfo::GetLinkedFieldValueAsVar(
    const core::TStringList& FieldNameSL,
    const std::function<core::Variant(const core::TStringList&)>& GetFieldValueFunction) {
  if (ITableRecordAccess* access = RecordAccess())
    return access->GetLinkedFieldValueAsVar(FieldNameSL, GetFieldValueFunction);
  return core::Variant::Null();
}

// AddFilter calls this while it already holds the object's lock, so ObjectLock must allow the same
// thread to enter twice.
bool TTableInfo::HasFilterIndex(int32_t Index) {
  ObjectLock lock(*this);
  return std::find(fFilters.begin(), fFilters.end(), Index) != fFilters.end();
}

core::Variant TTableInfo::Lookup(const core::Variant& KeyValues, const std::string& ResultFields) {
  if (ITableRecordAccess* access = RecordAccess()) return access->Lookup(KeyValues, ResultFields);
  return core::Variant(false);
}

bool TTableInfo::SecurityWarning(
    core::TSecurityMember AccessKind, int32_t Value,
    const std::function<bool(const std::string&, core::Variant&)>& FieldOverride,
    std::string& ErrString) {
  if (ITableRecordAccess* access = RecordAccess())
    return access->SecurityWarning(AccessKind, Value, FieldOverride, ErrString);
  ErrString.clear();
  return false;
}

// ---------------------------------------------------------------- identity

std::string TTableInfo::GetTableCode() { return LockedCopy(*this, fTableCode); }

void TTableInfo::SetTableCode(const std::string& value) { LockedAssign(*this, fTableCode, value); }

std::string TTableInfo::GetDateFieldName() { return LockedCopy(*this, fDateFieldName); }

void TTableInfo::SetDateFieldName(const std::string& value) {
  LockedAssign(*this, fDateFieldName, value);
  // Announced once the new name is in place, so whoever reacts to the change reads the new value.
  DefinitionChanged();
}

// A found index is kept and returned from then on without asking the structure again, which relies
// on the table keeping its place there. A miss is not kept: a table that is not yet in its
// structure is looked up again on the next call.
int32_t TTableInfo::getStructureIndex() {
  const int32_t known = fIndex.load();
  if (known >= 0) return known;
  if (fOwningStructure == nullptr) return -1;
  const int32_t index = fOwningStructure->IndexOf(fTableName);
  if (index >= 0) fIndex.store(index);
  return index;
}

void TTableInfo::SetSecurityType(TSecurityType Value) {
  fSecurityType = Value;
  // Remembers the last type other than stLogic. Switching to stLogic leaves it alone, so the type
  // that held before the switch can still be read.
  if (Value != stLogic) fPreLogicSecurityType = Value;
}

void TTableInfo::SetUpdateSecurityLogic(const std::string& value) {
  // Setting empty over empty skips the macro expansion. Clearing an existing text still goes
  // through it.
  if (value.empty() && fUpdateSecurityLogic.empty()) return;
  fUpdateSecurityLogic = ExpandUpdateLogicMacros(*this, value);
}

void TTableInfo::SetActionLogic(const std::string& ActionName, const std::string& Logic) {
  // A second logic for the action replaces the first.
  fActionLogicalSecurity->Delete(ActionName);
  fActionLogicalSecurity->Insert(ActionName, Logic, true);
}

// Asks for an equal key only; the result says whether the action has a logic of its own.
bool TTableInfo::GetActionLogic(const std::string& ActionName, std::string& Logic) const {
  return fActionLogicalSecurity->Get(ActionName, Logic, containers::geEqualOnly);
}

std::vector<std::pair<std::string, std::string>> TTableInfo::ActionLogicEntries() const {
  // Walked by node, not through a view: a view registers itself with the
  // tree, and a schema shared between sessions is read from many threads
  // (the server hashes its tables' definitions at every logon).
  std::vector<std::pair<std::string, std::string>> entries;
  const ActionTree& tree = *fActionLogicalSecurity;
  // The marker stands before the first node, so the first GetNext reaches the first entry, and an
  // empty tree gives an empty vector.
  ActionTree::NodePtr node = tree.BOFMarker();
  while (tree.GetNext(node)) entries.emplace_back(tree.GetNodeKey(node), tree.GetNodeElement(node));
  return entries;
}

// The trigger is kept by the owning structure under this table's name, so the table must already
// belong to a structure; otherwise this throws.
void TTableInfo::DoAddOnCommitTrigger(const std::string& trigger) {
  if (fOwningStructure == nullptr) throw kov::Exception("Assertion failure");
  fOwningStructure->AddOnCommitTrigger(fTableName, trigger);
}

// ---------------------------------------------------------------- columns

TTableFieldInfo& TTableInfo::AddField(std::unique_ptr<TTableFieldInfo> field) {
  field->SetTable(this);
  // The reference is taken before ownership moves. It stays valid when the vector grows, since
  // only the owning pointers are relocated.
  TTableFieldInfo& result = *field;
  // Must come before the move below, after which field.get() would be null.
  fFieldsList.Add(field.get());
  fFields.push_back(std::move(field));
  return result;
}

TTableFunctionFieldInfo& TTableInfo::AddFunctionField(
    std::unique_ptr<TTableFunctionFieldInfo> field) {
  field->SetTable(this);
  TTableFunctionFieldInfo& result = *field;
  FunctionFieldsList_.Add(field.get());
  fFunctionFields.push_back(std::move(field));
  return result;
}

bool TTableInfo::RemoveFunctionField(const std::string& name) {
  // The name is compared exactly here, case included, and the first match is the one removed.
  const auto owned = std::find_if(fFunctionFields.begin(), fFunctionFields.end(),
                                  [&name](const auto& f) { return f->FieldName() == name; });
  if (owned == fFunctionFields.end()) return false;
  // Taken out of the list first: erase destroys the column, and the list would be left with a
  // dangling pointer.
  FunctionFieldsList_.Remove(owned->get());
  fFunctionFields.erase(owned);
  return true;
}

// Combination columns have a list of their own, so neither GetFunctionFieldInfo nor
// getOrderedFieldList returns them.
TTableFunctionFieldInfo& TTableInfo::AddCombinationField(
    std::unique_ptr<TTableFunctionFieldInfo> field) {
  field->SetTable(this);
  TTableFunctionFieldInfo& result = *field;
  CombinationFieldsList_.Add(field.get());
  fCombinationFields.push_back(std::move(field));
  return result;
}

TTableFieldInfo* TTableInfo::Field(int32_t index) const {
  // The unchecked cast relies on fFieldsList holding TTableFieldInfo objects only, which AddField
  // ensures through its parameter type. FunctionField depends on its list in the same way.
  return static_cast<TTableFieldInfo*>(fFieldsList.GetItem(index));
}

TTableFunctionFieldInfo* TTableInfo::FunctionField(int32_t index) const {
  return static_cast<TTableFunctionFieldInfo*>(FunctionFieldsList_.GetItem(index));
}

TTableFieldInfo* TTableInfo::GetFieldInfo(const std::string& FieldName, bool GoByDescription,
                                          bool NilRaiseException) {
  return static_cast<TTableFieldInfo*>(
      fFieldsList.GetFieldInfo(FieldName, GoByDescription, NilRaiseException));
}

TTableFunctionFieldInfo* TTableInfo::GetFunctionFieldInfo(const std::string& FieldName,
                                                          bool GoByDescription) {
  // The false means that a missing name gives null instead of an exception.
  return static_cast<TTableFunctionFieldInfo*>(
      FunctionFieldsList_.GetFieldInfo(FieldName, GoByDescription, false));
}

TFieldInfo* TTableInfo::GetFieldOrFunctionField(const std::string& FieldName,
                                                bool GoByDescription) {
  // Stored columns come first, so one of them hides a function column of the same name.
  if (TFieldInfo* field = GetFieldInfo(FieldName, GoByDescription)) return field;
  return GetFunctionFieldInfo(FieldName, GoByDescription);
}

TTableFieldInfo* TTableInfo::GetIdFieldInfo() {
  const int32_t known = fIDField.load();
  // The kept index is checked against the current count before use. While no column matches the ID
  // name nothing is kept, and each call scans again.
  if (known >= 0 && known < FieldCount()) return Field(known);
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (SameText(Field(i)->FieldName(), fIDFieldName)) {
      fIDField.store(i);
      return Field(i);
    }
  }
  return nullptr;
}

std::shared_ptr<const core::TStringList> TTableInfo::GetFieldEditableValues(
    const std::string& AFieldName, bool& NeedsFreeing) {
  // The result is held by a shared pointer, so the caller has nothing to free, whatever is found.
  NeedsFreeing = false;
  TTableFieldInfo* found = nullptr;
  // The loop does not stop at a match: if several columns match, the last one counts. No match
  // gives null.
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (SameText(Field(i)->FieldName(), AFieldName)) found = Field(i);
  return found ? found->GetSecurityDefaults() : nullptr;
}

bool TTableInfo::IsReadableField(core::TStreamableObject* AField) {
  // A null or an object that is no column gives null here and counts as not readable.
  auto* field = dynamic_cast<TFieldInfo*>(AField);
  if (field == nullptr) return false;
  // An attribute function column is refused before its rights are looked at, even if they include
  // scRead.
  if (auto* function = dynamic_cast<TTableFunctionFieldInfo*>(field))
    if (function->AttributeFnField()) return false;
  return field->GetFieldSecurity().Contains(core::scRead);
}

bool TTableInfo::HasLobFields() const {
  // Looks at the stored columns only; function columns do not count.
  for (const auto& field : fFields)
    if (IsLobType(field->FieldType())) return true;
  return false;
}

TFieldInfoList& TTableInfo::getOrderedFieldList() {
  // Built once, even when several threads ask at the same time; the others wait for the finished
  // list. Columns added after the first call do not enter it, so all columns must be in place
  // before.
  std::call_once(fOrderedOnce, [this] {
    auto list = std::make_unique<TFieldInfoList>();
    for (TFieldInfo* field : fFieldsList.Items()) list->Add(field);
    for (TFieldInfo* field : FunctionFieldsList_.Items()) list->Add(field);
    // Sorts by position, with the natural position deciding ties. Columns A, B, C at positions 10,
    // 5, 10 and natural positions 0, 1, 2 come out as B, A, C.
    std::stable_sort(list->Items().begin(), list->Items().end(), [](TFieldInfo* a, TFieldInfo* b) {
      if (a->Position() != b->Position()) return a->Position() < b->Position();
      return a->NaturalPosition() < b->NaturalPosition();
    });
    // Renumbers the columns themselves, not just the list, which removes gaps and ties: in the
    // example above B gets 0, A gets 1 and C gets 2.
    for (int32_t i = 0; i < list->Count(); ++i) list->GetItem(i)->SetPosition(i);
    // Stored only when complete, so an exception on the way leaves no half-built list behind.
    fOrderedFieldList = std::move(list);
  });
  return *fOrderedFieldList;
}

// ---------------------------------------------------------------- links

void TTableInfo::IndexLinks() {
  if (!fLinkIndex) fLinkIndex = std::make_unique<LinkIndex>();
  // Emptied first, so that a rebuild keeps no pointers to links or columns that are gone. Links
  // added afterwards are not found through the index until this runs again.
  fLinkIndex->clear();
  for (const auto& field : fFields)
    for (const auto& link : field->Links())
      fLinkIndex->Insert(link->LinkName(), RLinkandDrivingField{link.get(), field.get()}, false);
}

TFieldLink* TTableInfo::GetLinkAndDrivingField(const std::string& LinkName,
                                               TTableFieldInfo*& DrivingField) {
  // Cleared before the search, so the caller gets null for the column as well when the link is not
  // found.
  DrivingField = nullptr;
  if (fLinkIndex) {
    RLinkandDrivingField found;
    // Once an index exists its answer is final: a miss returns null without a scan of the columns.
    if (!fLinkIndex->Get(LinkName, found, containers::geEqualOnly)) return nullptr;
    DrivingField = found.DrivingField;
    return found.Link;
  }
  // Without an index the columns are searched in the order they are owned, and the first matching
  // link wins.
  for (const auto& field : fFields) {
    for (const auto& link : field->Links()) {
      if (SameText(link->LinkName(), LinkName)) {
        DrivingField = field.get();
        return link.get();
      }
    }
  }
  return nullptr;
}

TFieldLink* TTableInfo::GetLink(const std::string& LinkName) {
  TTableFieldInfo* driving = nullptr;
  return GetLinkAndDrivingField(LinkName, driving);
}

void TTableInfo::AddSecurityDependency(const std::string& LinkTableName) {
  for (const auto& field : fFields) {
    for (const auto& link : field->Links()) {
      // Every link to the table is marked, together with the column that holds it, so one call
      // covers several links. The flags are only set here, never cleared, and a repeated call
      // changes nothing.
      if (link->LinkTable() == LinkTableName) {
        link->SetHasSecurity(true);
        field->SetHasLinkSecurity(true);
      }
    }
  }
}

// ---------------------------------------------------------------- filters

void TTableInfo::AddFilter(int32_t filterIndex) {
  // With a shared structure the call does nothing: the filter is neither stored nor announced.
  if (RecordLayerSettings().SharedStructure) return;
  {
    // The test and the insertion share one lock, so two threads cannot both add the same index.
    ObjectLock lock(*this);
    if (HasFilterIndex(filterIndex)) return;
    fFilters.push_back(filterIndex);
  }
  // Announced after the lock is released, and not reached for a filter that was already there.
  DefinitionChanged();
}

std::vector<int32_t> TTableInfo::Filters() {
  ObjectLock lock(*this);
  // The copy is made before the lock is released, so the caller can walk it while other threads
  // add filters.
  return fFilters;
}

void TTableInfo::AddSQLFilter(const std::string& FilterName, const std::string& SQL) {
  // Names are not checked for duplicates; GetFilterSQL returns the first match, so a second filter
  // of the same name stays hidden from it.
  fSQLFilters.push_back({FilterName, SQL});
}

std::string TTableInfo::GetFilterSQL(const std::string& FilterName) const {
  for (const TTableSQLFilter& filter : fSQLFilters)
    if (SameText(filter.FilterName, FilterName)) return filter.SQL;
  // An unknown name gives an empty text, the same result as a filter whose SQL is empty.
  return std::string();
}

// ---------------------------------------------------------------- drop-downs and attribute sets

void TTableInfo::AddDropDownField(const std::string& Path, const std::string& DisplayName,
                                  int32_t Width) {
  auto field = std::make_unique<TDropDownField>();
  field->FieldPath = Path;
  field->DisplayName = DisplayName;
  field->DefaultWidth = Width;
  fDropDownFieldList.push_back(std::move(field));
}

// Ind is a position from 0 to the count less one, not the ID that GetAttributeSetID returns.
// Anything else throws.
RAttributeSet TTableInfo::GetAttributeSet(int32_t Ind) const {
  if (Ind < 0 || Ind >= GetAttributeSetCount()) throw kov::Exception("Attribute Set out of bounds");
  return fAttributeSets[static_cast<size_t>(Ind)];
}

void TTableInfo::AddAttributeSet(const std::string& Name, int32_t ID) {
  fAttributeSets.push_back({Name, std::string(), ID});
}

int32_t TTableInfo::GetAttributeSetID(const std::string& AttributeSetName) const {
  for (const RAttributeSet& set : fAttributeSets)
    if (SameText(set.Name, AttributeSetName)) return set.ID;
  // -1 stands for an unknown name, so it should not be used as the ID of a real set.
  return -1;
}

// ---------------------------------------------------------------- virtual table

std::string ExpandVirtualTableSQL(const std::string& BaseSQL, const TTableSQLFunction& TableSQLFn) {
  static const std::string kOpen = "tbl(";
  std::string result;
  size_t from = 0;
  // Replaces each tbl(name) and copies the text between them. Without a function, "select * from
  // tbl(A) where tbl(A.B)" becomes "select * from A where 1=1": a plain name stands for itself,
  // and a name with a dot becomes a condition that is always true.
  for (size_t at = BaseSQL.find(kOpen); at != std::string::npos; at = BaseSQL.find(kOpen, from)) {
    result.append(BaseSQL, from, at - from);
    const size_t start = at + kOpen.size();
    // The first closing parenthesis ends the name, so a name cannot contain parentheses itself.
    const size_t close = BaseSQL.find(')', start);
    if (close == std::string::npos) throw kov::Exception("'tbl(' without corresponding ')'");
    const std::string name = BaseSQL.substr(start, close - start);
    if (TableSQLFn)
      result += TableSQLFn(name);
    else
      result += name.find('.') != std::string::npos ? "1=1" : name;
    // The search goes on in the base text after the parenthesis, so what the function returned is
    // not expanded again.
    from = close + 1;
  }
  // Adds the rest after the last replacement; with no tbl( in the text, from is still 0 and the
  // whole text is copied.
  return result.append(BaseSQL, from, std::string::npos);
}

std::string TTableInfo::VirtualTableSQL(const TTableSQLFunction& TableSQLFn) const {
  // An ordinary table answers with its name, and TableSQLFn is not called.
  if (!fVirtualTable) return fTableName;
  return ExpandVirtualTableSQL(fVirtualTableBaseSQL, TableSQLFn);
}

}  // namespace kov::schema
