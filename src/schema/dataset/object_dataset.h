#pragma once

// TObjectDataset: a list of plain objects shown as a dataset. Each row is an
// object of one row class derived from TDatasetableObject (itself a record,
// so the whole dataset machinery of reading, editing and posting applies),
// and each column is one published property of that class: integers,
// enumerations (Booleans included), floats and date-times, and strings.
// Rows are added by the program, never fetched.
//
//   TObjectDataset ds(TRowClassOf<TTask>::Instance());
//   ds.AddObject(MakeRecord<TTask>());
//   ds.Open();
//   ds.Edit();
//   ds.FieldByName("Hours").SetAsInteger(3);   // straight into the object
//   ds.Post();
//
// Ownership: the dataset holds one reference to each row object and owns its
// column descriptions; the row class descriptor outlives the dataset.
// Thread safety: one thread at a time, like every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/objects/property_table.h"
#include "core/text/string_list.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"

namespace kov::schema {

class TObjectDataset;
class TDatasetableObject;

// A column bound to a published property of the row class.
class TPropFieldInfo : public TFieldInfo {
 public:
  int32_t PropertyNum() const { return fPropNum; }
  void SetPropertyNum(int32_t value) { fPropNum = value; }
  const core::TPropertyInfo* pProp() const { return fPProp; }
  void SetPProp(const core::TPropertyInfo* value) { fPProp = value; }
  core::TPropertyKind PropKind() const { return fPropKind; }
  void SetPropKind(core::TPropertyKind value) { fPropKind = value; }
  int32_t NumChars() const { return fNumchars; }
  int32_t GetCharSetMaxSizeChars() override { return fNumchars; }
  void SetCharSetMaxSizeChars(int32_t Value) override { fNumchars = Value; }
  // An enumeration column that is not Boolean: the display name of every
  // value, in ordinal order.
  core::TStringList DropDownStringList;

 private:
  int32_t fPropNum = 0;
  const core::TPropertyInfo* fPProp = nullptr;  // the class's, not owned
  core::TPropertyKind fPropKind = core::TPropertyKind::Other;
  int32_t fNumchars = 0;
};

// The row class: its published properties, how to make a row, and the
// answers that belong to the class rather than to one row.
class TDatasetableObjectClass {
 public:
  virtual ~TDatasetableObjectClass() = default;
  virtual const core::TPropertyTable& Properties() const = 0;
  virtual TRecordRef<TDatasetableObject> CreateObject() const = 0;
  // The column description shown for a property.
  virtual std::string GetPropertyAlias(const std::string& PropertyString) const {
    return PropertyString;
  }
  virtual int32_t GetViewCount() const { return 0; }
  virtual std::string GetViewName(int32_t ViewNo) const {
    (void)ViewNo;
    return "Default";
  }
  // Adds the property names of a view.
  virtual void GetViewProperties(int32_t ViewNo, core::TStringList& PropNames) const {
    (void)ViewNo;
    (void)PropNames;
  }
  // The property a view sorts by; empty for none.
  virtual std::string GetViewSortProperty(int32_t ViewNo) const {
    (void)ViewNo;
    return std::string();
  }
};

// A row of an object dataset: its values are its published properties.
// Subclasses take TRecordKey first in their constructors (made with
// MakeRecord) and list their properties in ClassProperties().
class TDatasetableObject : public TDataRecord, public core::TPublishedObject {
 public:
  TObjectDataset* OwningDataset() const { return fOwningDataset; }
  void SetOwningDataset(TObjectDataset* value) { fOwningDataset = value; }
  // Called once the object has been added to a dataset.
  virtual void OnAdded() {}

  bool FieldDataEligable(int32_t, const void*, core::TSecurity, std::string&) override {
    return true;
  }
  // The owning dataset's columns; null without an owner.
  TFieldInfoList* GetFieldsList() override;
  // The property's value in the column's native form; false for no value (a
  // date-time of exactly 0 is none). Texts are cut to the column's size in
  // characters. The history arguments are ignored.
  bool GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                    core::TDateTime HistoryDate) override;
  int32_t GetFieldDataSize(int32_t FieldNumber) override;
  // Sets the property from a native value (FieldSize -1: bounded by the
  // column's size). Nothing for a null buffer or a read-only property; an
  // enumeration text that is not one of the column's names changes nothing.
  void SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) override;

 protected:
  TDatasetableObject() = default;

 private:
  // The column's value as read from the property; null for none.
  core::Variant ColumnValue(const TPropFieldInfo& info) const;
  TPropFieldInfo* InfoAt(int32_t FieldNumber);

  TObjectDataset* fOwningDataset = nullptr;  // not owned
};

// The descriptor of a row class T with T::ClassProperties(); derive from it
// to give the class's views and aliases.
template <class T>
class TRowClassOf : public TDatasetableObjectClass {
 public:
  static const TRowClassOf& Instance() {
    static const TRowClassOf instance;
    return instance;
  }
  const core::TPropertyTable& Properties() const override { return T::ClassProperties(); }
  TRecordRef<TDatasetableObject> CreateObject() const override { return MakeRecord<T>(); }
};

// The display name of an enumeration value name. No aliases are configured
// in this system, so it is the name itself.
std::string GetEnumeratedAlias(const std::string& EnumName);

// Supplies the size in characters of a string column.
using TStringSizeProc = std::function<void(const std::string& PropertyName, int32_t& Size)>;

class TObjectDataset : public TQ3DataSet {
 public:
  // Builds one column per property of a supported kind, numbered from 1 in
  // the order the class lists them.
  explicit TObjectDataset(const TDatasetableObjectClass& AObjectClass,
                          TStringSizeProc AStringSizeProc = nullptr);
  ~TObjectDataset() override;

  // Appends the object as a row (one more reference), makes this dataset its
  // owner and calls its OnAdded.
  void AddObject(TRecordRef<TDatasetableObject> ADSObject);
  // The object of the current row; null without one.
  TDatasetableObject* GetCurrentObject() const;
  bool HasUndeleted() const;

  // Applies a view of the class: its sort property becomes the sort column.
  // Nothing when the class has no views.
  void SetView(int32_t AViewNo);
  int32_t ViewNo() const { return fViewNo; }
  // Sorts the rows ascending by an integer column (1-based); other columns
  // leave the order as it is.
  void SortOnField(int32_t FieldNo);
  int32_t SortField() const { return fSortField; }
  // Negative, zero or positive by the sort column's values of the two rows.
  int32_t CompareProperty(TDataRecord* Item1, TDataRecord* Item2) const;

  bool StoreChanges = false;
  bool KeepDeletedRecords = false;
  const TDatasetableObjectClass& ObjectClass() const { return fObjectClass; }
  // Property name to column, in column order.
  const core::TStringList& Properties() const { return PropertiesSL; }
  using TQ3DataSet::RecordsList;

  bool GetCanModify() override { return true; }
  bool RecordUpdateable(std::string&) override { return true; }
  bool RecordDeleteable(std::string&) override { return true; }
  // Without StoreChanges a posted row's value goes straight into its object;
  // otherwise (and for a row being inserted) it becomes a pending change.
  // Changing the sort column sorts again.
  void SetFieldData(TField& Field, const void* Buffer) override;

 protected:
  bool OpenData() override;
  void CloseData() override;
  int32_t GetNextXRecords(int32_t Count) override;
  bool DoBatchPost() override;

 private:
  void BuildColumns();
  // Shows the rows again from the current position after they changed.
  void Refresh();

  const TDatasetableObjectClass& fObjectClass;
  TStringSizeProc fStringSizeProc;
  int32_t fViewNo = 0;
  int32_t fSortField = 0;
  core::TStringList PropertiesSL;
  TPropFieldInfo* PropertyToCompare = nullptr;
};

}  // namespace kov::schema
