#pragma once

// The metadata of one table: name, description, code, ID column, stored and
// calculated columns, links, drop-down columns, named SQL filters, filter
// groups, attribute sets, security settings and logic texts, trigger texts
// and, for a virtual table, the SQL it stands for.
//
// Ownership: a table belongs to its TTableStructure and owns its columns,
// drop-down columns, SQL filters, lists and indexes; the ordered field list
// holds references only. Thread safety: a table is filled while the schema
// is loaded (by the loader or the stream reader), then read by the threads
// of every session. Afterwards only the table code, the date column and the
// filter groups change, under the table's own lock; the ordered field list,
// the ID column and the structure position are worked out once, safely.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "containers/handlers.h"
#include "containers/trees/balanced_tree.h"
#include "core/db/security.h"
#include "core/text/string_list.h"
#include "core/variant/variant.h"
#include "platform/mutex.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/q3ds_streamable.h"

namespace kov::schema {

class TTableRecord;
class TInheritedFFSet;
class TInheritedSkillSet;
class TTableStructure;

enum TSecurityType : uint8_t { stOr, stAnd, stOpenOr, stLogic };

struct RAttributeSet {
  std::string Name;
  std::string Table;
  int32_t ID = 0;
};

struct RLinkandDrivingField {
  TFieldLink* Link = nullptr;
  TTableFieldInfo* DrivingField = nullptr;
};

// A column shown when the table is offered as a drop-down.
class TDropDownField : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TDropDownField"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TDropDownField>();
  }
  // A column, or a link name, "." and a column of the linked table.
  std::string FieldPath;
  std::string DisplayName;
  int32_t DefaultWidth = 0;
  int32_t CurrentWidth = 0;
};

// A named SQL condition of the table.
struct TTableSQLFilter {
  std::string FilterName;
  std::string SQL;
};

// What a table that keeps records (the record layer's table class) answers
// to the schema's value rules. A plain table information keeps no records
// and answers none of it.
class ITableRecordAccess {
 public:
  virtual ~ITableRecordAccess() = default;
  // The user and resource the table serves: the calling thread's while the
  // structure is shared.
  virtual int32_t GetUserID() = 0;
  virtual int32_t GetResID() = 0;
  // The resource the user's session was opened for.
  virtual int32_t GetOriginatorID() = 0;
  // When the record ID exists, its column FieldName as the security
  // evaluation reads it, and true; false when there is no such record.
  virtual bool SecurityGetFieldValue(int32_t ID, const std::string& FieldName,
                                     core::Variant& Value) = 0;
  // When the record ID exists, the rights it grants on ForTableName (its
  // foreign rights), and true; false when there is no such record.
  virtual bool GetForeignSecurity(int32_t ID, const std::string& ForTableName,
                                  core::TSecurity& Rights) = 0;
  // Runs Use on the row of ID as a single-row look-up by ID finds it (none
  // for an ID below 1 or a deleted row) and answers whether there was one;
  // the row is held for the call only. A table that cannot look rows up
  // answers false.
  virtual bool UseRecord(int32_t ID, const std::function<void(TTableRecord&)>& Use) {
    (void)ID;
    (void)Use;
    return false;
  }
  // The table information's own operations that a table keeping records
  // answers (TTableInfo forwards them here); the defaults are a plain
  // table information's answers.
  virtual core::Variant GetLinkedFieldValueAsVar(
      const core::TStringList& FieldNameSL,
      const std::function<core::Variant(const core::TStringList&)>& GetFieldValueFunction);
  virtual core::Variant Lookup(const core::Variant& KeyValues, const std::string& ResultFields);
  virtual bool SecurityWarning(
      core::TSecurityMember AccessKind, int32_t Value,
      const std::function<bool(const std::string&, core::Variant&)>& FieldOverride,
      std::string& ErrString);
};

// The application code of the process, for the logic reference
// ApplicationName; supplied by the database session's layer. Without one the
// code is empty.
using TApplicationNameFn = std::function<std::string()>;
// Start-up only.
void SetApplicationNameFn(TApplicationNameFn fn);
// The registered function's answer; empty without one.
std::string GetApplicationName();

// A logic line list as text, each line followed by ";".
std::string SLToSCSep(const core::TStringList& SL);
// Refills SL from that text: split at each ";" outside single quotes; the
// text after the last ";" is not taken.
void SCSepToSL(const std::string& Str, core::TStringList& SL);

// The condition of a security logic that cannot be turned into SQL.
inline constexpr const char* kDenyAllCondition = "1=0";

// Method taking a table name and giving its SQL text.
using TTableSQLFunction = std::function<std::string(const std::string& TableName)>;

// A virtual table's SQL with each "tbl(" name ")" replaced by what
// TableSQLFn gives for the name (without one: "1=1" for a qualified name,
// else the name). Raises "'tbl(' without corresponding ')'".
std::string ExpandVirtualTableSQL(const std::string& BaseSQL, const TTableSQLFunction& TableSQLFn);

// Requires: filled while the schema is loaded; read-only once shared, apart
// from the members said to lock.
class TTableInfo : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TTableInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TTableInfo>();
  }
  TTableInfo();
  ~TTableInfo() override;
  TTableInfo& operator=(const TTableInfo&) = delete;
  // A copy of the definition that belongs to no structure and shares
  // nothing with it that can change (only the allowed defaults' acceptance
  // formulas, which never change once made): its columns, calculated
  // columns, links, rules, lists and sets are copies, and its column lists
  // have the source's indexes. What is worked out later (the kept hash, the
  // display order, the structure position) is worked out again on the
  // copy, the link index at once; the attribute fields, which the table
  // neither makes nor frees, are not taken over. Raises for a subclass,
  // which may hold more than a definition. Requires: nothing changes the
  // source meanwhile.
  std::unique_ptr<TTableInfo> Clone() const;
  // The keys by which the calculated-fields script sets a table.
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // ---- virtual operations, overridden by the record layer's tables. A
  // table information whose rows a record-layer table keeps (RecordAccess
  // not null) answers the linked values, the look-up and the security
  // warning through that table.
  virtual core::Variant GetLinkedFieldValueAsVar(
      const core::TStringList& FieldNameSL,
      const std::function<core::Variant(const core::TStringList&)>& GetFieldValueFunction);
  virtual bool HasFilterIndex(int32_t Index);
  virtual core::Variant Lookup(const core::Variant& KeyValues, const std::string& ResultFields);
  virtual bool GeneratesMoveToQuery() { return false; }
  virtual std::string GetReadSecurityLogic() { return fReadSecurityLogic; }
  virtual std::string GetUpdateSecurityLogic() { return fUpdateSecurityLogic; }
  virtual std::string GetUpdatableSecurityLogic() { return fUpdatableSecurityLogic; }
  virtual std::string GetDeleteSecurityLogic() { return fDeleteSecurityLogic; }
  virtual std::string GetAppendSecurityLogic() { return fAppendSecurityLogic; }
  virtual bool SecurityWarning(
      core::TSecurityMember AccessKind, int32_t Value,
      const std::function<bool(const std::string&, core::Variant&)>& FieldOverride,
      std::string& ErrString);
  // The record access of a table that keeps records; null here.
  virtual ITableRecordAccess* RecordAccess() { return nullptr; }

  // ---- identity
  const std::string& TableName() const { return fTableName; }
  void SetTableName(std::string value) { fTableName = std::move(value); }
  const std::string& TableDescription() const { return fTableDescription; }
  // Also used by ModifyAliases after loading.
  void SetTableDescription(std::string value) { fTableDescription = std::move(value); }
  std::string GetTableCode();
  void SetTableCode(const std::string& value);
  const std::string& IDFieldName() const { return fIDFieldName; }
  void SetIDFieldName(std::string value) { fIDFieldName = std::move(value); }
  TTableStructure* OwningStructure() const { return fOwningStructure; }
  void SetOwningStructure(TTableStructure* value) { fOwningStructure = value; }
  // The table's position in its structure, worked out once; -1 without a
  // structure or when the structure does not list it (asked again then).
  int32_t getStructureIndex();

  // ---- flags and settings
  bool HasID() const { return fHasID; }
  void SetHasID(bool value) { fHasID = value; }
  bool HasChangeCount() const { return fHasChangeCount; }
  void SetHasChangeCount(bool value) { fHasChangeCount = value; }
  bool HasChangeUser() const { return fHasChangeUser; }
  void SetHasChangeUser(bool value) { fHasChangeUser = value; }
  bool HasChangeDate() const { return fHasChangeDate; }
  void SetHasChangeDate(bool value) { fHasChangeDate = value; }
  // Changed by the structure's audit-table check while loading.
  bool HasAudit() const { return fHasAudit; }
  void SetHasAudit(bool value) { fHasAudit = value; }
  bool GetPersistent() const { return fPersistent && fHasChangeCount && fHasID; }
  void SetPersistent(bool value) { fPersistent = value; }
  core::TSecurity TableSecurity() const { return fSecurity; }
  void SetTableSecurity(core::TSecurity value) { fSecurity = value; }
  TSecurityType SecurityType() const { return fSecurityType; }
  TSecurityType PreLogicSecurityType() const { return fPreLogicSecurityType; }
  // A type other than stLogic is also kept as the pre-logic type.
  void SetSecurityType(TSecurityType Value);
  const std::string& StartDateFieldName() const { return fStartDateFieldName; }
  void SetStartDateFieldName(std::string value) { fStartDateFieldName = std::move(value); }
  const std::string& EndDateFieldName() const { return fEndDateFieldName; }
  void SetEndDateFieldName(std::string value) { fEndDateFieldName = std::move(value); }
  std::string GetDateFieldName();
  void SetDateFieldName(const std::string& value);
  const std::string& ScenarioField() const { return fScenarioField; }
  void SetScenarioField(std::string value) { fScenarioField = std::move(value); }
  bool VirtualTable() const { return fVirtualTable; }
  void SetVirtualTable(bool value) { fVirtualTable = value; }
  const std::string& VirtualTableBaseSQL() const { return fVirtualTableBaseSQL; }
  void SetVirtualTableBaseSQL(std::string value) { fVirtualTableBaseSQL = std::move(value); }
  const std::string& DefaultParamsStr() const { return fDefaultParamsStr; }
  void SetDefaultParamsStr(std::string value) { fDefaultParamsStr = std::move(value); }
  const std::string& OrderBy() const { return fOrderBy; }
  void SetOrderBy(std::string value) { fOrderBy = std::move(value); }
  bool OrderedFields() const { return fOrderedFields; }
  void SetOrderedFields(bool value) { fOrderedFields = value; }
  int32_t NextPos() const { return fNextPos; }
  void SetNextPos(int32_t value) { fNextPos = value; }

  // ---- security logic texts
  void SetReadSecurityLogic(std::string value) { fReadSecurityLogic = std::move(value); }
  // Stored through the registered expander of the change macros.
  void SetUpdateSecurityLogic(const std::string& value);
  void SetUpdatableSecurityLogic(std::string value) { fUpdatableSecurityLogic = std::move(value); }
  void SetDeleteSecurityLogic(std::string value) { fDeleteSecurityLogic = std::move(value); }
  void SetAppendSecurityLogic(std::string value) { fAppendSecurityLogic = std::move(value); }
  const std::string& OnReasonSecurityLogic() const { return fOnReasonSecurityLogic; }
  void SetOnReasonSecurityLogic(std::string value) { fOnReasonSecurityLogic = std::move(value); }
  core::TStringList& ReadSecurityWarningsSL() { return fReadSecurityWarnings; }
  core::TStringList& UpdateSecurityWarningsSL() { return fUpdateSecurityWarnings; }
  core::TStringList& DeleteSecurityWarningsSL() { return fDeleteSecurityWarnings; }
  core::TStringList& AppendSecurityWarningsSL() { return fAppendSecurityWarnings; }
  core::TStringList& ReadSecurityErrorsSL() { return fReadSecurityErrors; }
  core::TStringList& UpdateSecurityErrorsSL() { return fUpdateSecurityErrors; }
  core::TStringList& DeleteSecurityErrorsSL() { return fDeleteSecurityErrors; }
  core::TStringList& AppendSecurityErrorsSL() { return fAppendSecurityErrors; }
  core::TStringList& UpdatableSecurityErrorsSL() { return fUpdatableSecurityErrors; }
  bool HasReadSecurity() const;
  // Stores the text as the logic of each access kind in the set.
  void SetSecurityLogic(core::TSecurity Security, const std::string& LogicString);
  // The SQL condition of a logic text: the text with each field reference
  // replaced by its sub-query; "1=0" (logged) when the text does not run.
  std::string ConvertLogicToSQL(const std::string& LogicString);
  std::string GetReadSecuritySQL();
  std::string GetAppendSecuritySQL();
  std::string GetUpdateSecuritySQL();
  std::string GetDeleteSecuritySQL();
  // The SQL of one field reference of a logic, given by its elements.
  std::string GetSubQueryFn(const core::TStringList& Chain);
  // Security logic per named action (names compared exactly); a second
  // logic for a name raises "Already present in tree".
  void SetActionLogic(const std::string& ActionName, const std::string& Logic);
  bool GetActionLogic(const std::string& ActionName, std::string& Logic) const;
  // The action logic entries in key order.
  std::vector<std::pair<std::string, std::string>> ActionLogicEntries() const;

  // ---- trigger texts ("more" appends without a separator)
  const std::string& BeforeInsertTrigger() const { return fBeforeInsertTrigger; }
  const std::string& BeforeUpdateTrigger() const { return fBeforeUpdateTrigger; }
  const std::string& BeforeDeleteTrigger() const { return fBeforeDeleteTrigger; }
  const std::string& InsertTrigger() const { return fInsertTrigger; }
  const std::string& UpdateTrigger() const { return fUpdateTrigger; }
  const std::string& DeleteTrigger() const { return fDeleteTrigger; }
  void setMoreBeforeInsertTrigger(const std::string& text) { fBeforeInsertTrigger += text; }
  void SetMoreBeforeUpdateTrigger(const std::string& text) { fBeforeUpdateTrigger += text; }
  void SetMoreBeforeDeleteTrigger(const std::string& text) { fBeforeDeleteTrigger += text; }
  void setMoreAfterInsertTrigger(const std::string& text) { fInsertTrigger += text; }
  void setMoreAfterUpdateTrigger(const std::string& text) { fUpdateTrigger += text; }
  void setMoreAfterDeleteTrigger(const std::string& text) { fDeleteTrigger += text; }
  // Registers the trigger under the table's name with its structure; raises
  // "Assertion failure" without one.
  void DoAddOnCommitTrigger(const std::string& trigger);

  // ---- columns
  // Appends a stored column; the table owns it and becomes its table.
  TTableFieldInfo& AddField(std::unique_ptr<TTableFieldInfo> field);
  TTableFunctionFieldInfo& AddFunctionField(std::unique_ptr<TTableFunctionFieldInfo> field);
  // Removes and frees the calculated column of that name (exact case);
  // false when the table has none.
  bool RemoveFunctionField(const std::string& name);
  TTableFunctionFieldInfo& AddCombinationField(std::unique_ptr<TTableFunctionFieldInfo> field);
  TFieldInfoList& FieldsList() { return fFieldsList; }
  TFieldInfoList& FunctionFieldsList() { return FunctionFieldsList_; }
  TFieldInfoList& CombinationFieldsList() { return CombinationFieldsList_; }
  int32_t FieldCount() const { return fFieldsList.Count(); }
  TTableFieldInfo* Field(int32_t index) const;
  TTableFunctionFieldInfo* FunctionField(int32_t index) const;
  // Attribute fields of the table; neither made nor freed by the table.
  TFieldInfoList* AttributesList = nullptr;

  TTableFieldInfo* GetFieldInfo(const std::string& FieldName, bool GoByDescription = false,
                                bool NilRaiseException = false);
  TTableFunctionFieldInfo* GetFunctionFieldInfo(const std::string& FieldName,
                                                bool GoByDescription = false);
  TFieldInfo* GetFieldOrFunctionField(const std::string& FieldName, bool GoByDescription = false);
  // The stored column named by the ID column name (any case), found once.
  TTableFieldInfo* GetIdFieldInfo();
  // The security defaults of the last stored column of that name; null when
  // none. The list is the column's; NeedsFreeing is always false.
  std::shared_ptr<const core::TStringList> GetFieldEditableValues(const std::string& AFieldName,
                                                                  bool& NeedsFreeing);
  // A column whose field security holds scRead; never an attribute
  // calculated field.
  bool IsReadableField(core::TStreamableObject* AField);
  bool HasLobFields() const;

  // ---- display order: stored then calculated columns, by position and
  // natural position; each column's position becomes its index there.
  TFieldInfoList& getOrderedFieldList();

  // ---- links
  void IndexLinks();
  TFieldLink* GetLink(const std::string& LinkName);
  TFieldLink* GetLinkAndDrivingField(const std::string& LinkName, TTableFieldInfo*& DrivingField);
  // Every link to LinkTableName (exact name) carries security from now on.
  void AddSecurityDependency(const std::string& LinkTableName);

  // ---- filters
  // Adds a filter group once; nothing while the structure is shared.
  void AddFilter(int32_t filterIndex);
  std::vector<int32_t> Filters();
  void AddSQLFilter(const std::string& FilterName, const std::string& SQL);
  const std::vector<TTableSQLFilter>& SQLFilters() const { return fSQLFilters; }
  std::string GetFilterSQL(const std::string& FilterName) const;

  // ---- drop-down columns and attribute sets
  void AddDropDownField(const std::string& Path, const std::string& DisplayName, int32_t Width);
  const std::vector<std::unique_ptr<TDropDownField>>& DropDownFieldList() const {
    return fDropDownFieldList;
  }
  int32_t GetAttributeSetCount() const { return static_cast<int32_t>(fAttributeSets.size()); }
  // Raises "Attribute Set out of bounds" for an index outside the sets.
  RAttributeSet GetAttributeSet(int32_t Ind) const;
  void AddAttributeSet(const std::string& Name, int32_t ID);
  // The first set of that name (any case); -1 when none.
  int32_t GetAttributeSetID(const std::string& AttributeSetName) const;
  bool HasAttributes() const { return fHasAttributes; }
  void SetHasAttributes(bool Val) { fHasAttributes = Val; }

  // ---- sets inherited from other tables; the table owns them
  void AddInheritedFFs(std::unique_ptr<TInheritedFFSet> ToAdd);
  void AddInheritedSS(std::unique_ptr<TInheritedSkillSet> ToAdd);
  const std::vector<std::unique_ptr<TInheritedFFSet>>& inheritedFFSetList() const {
    return fInheritedFFSetList;
  }
  const std::vector<std::unique_ptr<TInheritedSkillSet>>& InheritedSkillSetList() const {
    return fInheritedSkillSetList;
  }

  // ---- virtual table: ExpandVirtualTableSQL of the base SQL; the table
  // name for a table that is not virtual.
  std::string VirtualTableSQL(const TTableSQLFunction& TableSQLFn) const;

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  // The structure hash of the definition (HashVal(0)), kept once worked
  // out: a server answers it at every logon, and working it out writes the
  // whole definition. The kept hash is forgotten when the process's
  // structure version changes, when the definition is read, and when one of
  // the members that may change a shared table changes it (the date column,
  // the filter groups); code that changes a table in any other way after
  // asking calls DefinitionChanged.
  int32_t DefinitionHash();
  void DefinitionChanged();
  // Moves on with every change DefinitionChanged is told of (the kept hash
  // is forgotten at the same moments): while it and the structure version
  // are unchanged, the definition writes the same bytes in the same stream
  // form.
  uint64_t DefinitionGeneration();
  void WriteForm(FormWriter& w);
  void ReadForm(FormReader& r);

 private:
  using LinkIndex = containers::GBalancedTree<RLinkandDrivingField, std::string,
                                              containers::TCaseIndependentStringHandler>;
  using ActionTree =
      containers::GBalancedTree<std::string, std::string, containers::TStandardStringHandler>;

  TTableInfo(const TTableInfo& other);
  void ReadFields(FormReader& r);
  void ReadFunctionFields(FormReader& r, bool combination);

  std::atomic<int32_t> fIndex{-1};
  // The kept definition hash, valid while its generation is the current one
  // and the structure version is the one it was worked out at.
  struct KeptHash {
    bool known = false;
    int32_t version = 0;
    int32_t hash = 0;
    uint64_t generation = 0;
  };
  platform::Mutex fHashLock;
  uint64_t fDefinitionGeneration GUARDED_BY(fHashLock) = 0;
  KeptHash fKeptHash GUARDED_BY(fHashLock);
  std::string fTableCode;
  std::string fTableName;
  std::string fIDFieldName;
  bool fHasChangeCount = false;
  bool fHasChangeUser = false;
  bool fHasChangeDate = false;
  bool fHasID = false;
  bool fHasAudit = false;
  std::string fTableDescription;
  core::TSecurity fSecurity = core::TSecurity::All();
  std::string fStartDateFieldName;
  std::string fEndDateFieldName;
  std::string fScenarioField;
  std::string fDateFieldName;
  TTableStructure* fOwningStructure = nullptr;  // not owned
  TSecurityType fSecurityType = stOr;
  TSecurityType fPreLogicSecurityType = stOr;
  bool fVirtualTable = false;
  std::string fVirtualTableBaseSQL;
  // Index of the ID column in the stored columns, -1 until found.
  std::atomic<int32_t> fIDField{-1};
  bool fPersistent = true;
  std::vector<int32_t> fFilters;
  std::string fReadSecurityLogic;
  std::string fUpdatableSecurityLogic;
  std::string fUpdateSecurityLogic;
  std::string fDeleteSecurityLogic;
  std::string fAppendSecurityLogic;
  std::string fOnReasonSecurityLogic;
  std::string fBeforeInsertTrigger;
  std::string fBeforeUpdateTrigger;
  std::string fBeforeDeleteTrigger;
  std::string fInsertTrigger;
  std::string fUpdateTrigger;
  std::string fDeleteTrigger;
  bool fHasAttributes = false;
  std::vector<RAttributeSet> fAttributeSets;
  std::once_flag fOrderedOnce;
  std::unique_ptr<TFieldInfoList> fOrderedFieldList;
  std::vector<std::unique_ptr<TDropDownField>> fDropDownFieldList;
  bool fOrderedFields = false;
  int32_t fNextPos = 1;
  std::vector<std::unique_ptr<TTableFieldInfo>> fFields;
  TFieldInfoList fFieldsList;
  std::string fDefaultParamsStr;
  std::string fOrderBy;
  std::unique_ptr<LinkIndex> fLinkIndex;
  std::vector<TTableSQLFilter> fSQLFilters;
  std::vector<std::unique_ptr<TInheritedFFSet>> fInheritedFFSetList;
  std::vector<std::unique_ptr<TInheritedSkillSet>> fInheritedSkillSetList;
  core::TStringList fReadSecurityWarnings;
  core::TStringList fUpdateSecurityWarnings;
  core::TStringList fDeleteSecurityWarnings;
  core::TStringList fAppendSecurityWarnings;
  core::TStringList fReadSecurityErrors;
  core::TStringList fUpdateSecurityErrors;
  core::TStringList fDeleteSecurityErrors;
  core::TStringList fAppendSecurityErrors;
  core::TStringList fUpdatableSecurityErrors;
  std::unique_ptr<ActionTree> fActionLogicalSecurity;
  std::vector<std::unique_ptr<TTableFunctionFieldInfo>> fFunctionFields;
  TFieldInfoList FunctionFieldsList_;
  std::vector<std::unique_ptr<TTableFunctionFieldInfo>> fCombinationFields;
  TFieldInfoList CombinationFieldsList_;
};

}  // namespace kov::schema
