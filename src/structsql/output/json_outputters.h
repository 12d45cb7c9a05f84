#pragma once

// Writes the open dataset of a structured query as JSON, guided by its
// metadata: flat rows (one object per dataset row, every table's fields
// under their aliases) or nested entities (one object per distinct root
// record, joined tables folded in under their link properties). Multi-value
// fields are written as arrays of their entries; a single record can be
// answered instead of an array.

#include <map>
#include <memory>
#include <string>

#include "core/json/json.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TField;
class TQ3DataSet;
}  // namespace kov::schema

namespace kov::structsql {

class ISqlMetadata;
class TMetadataField;
class TMetadataTable;

class IStructuredSQLOutputter {
 public:
  virtual ~IStructuredSQLOutputter() = default;
  virtual void SetMetadata(std::shared_ptr<ISqlMetadata> AMetadata) = 0;
  // The open result dataset; it outlives the outputter's use of it.
  virtual void SetDataset(schema::TQ3DataSet* ADataset) = 0;
  virtual bool GetIsSingleRecordOutput() const = 0;
  virtual void SetIsSingleRecordOutput(bool AValue) = 0;
  virtual void BuildOutput() = 0;
  virtual std::string GetOutputAsString() const = 0;
  // The array; with single-record output its one element, null for none.
  virtual core::Json GetOutputAsInterface() const = 0;
};

// Not thread-safe: one thread at a time (its session's thread).
class TStructuredSQLJSONOutputter : public IStructuredSQLOutputter {
 public:
  // AAllowNullValues: a null value is written as null rather than as its
  // type's empty value.
  TStructuredSQLJSONOutputter(database::TQ3Database* ADB, bool AAllowNullValues);

  void SetMetadata(std::shared_ptr<ISqlMetadata> AMetadata) override { FMetaData = std::move(AMetadata); }
  void SetDataset(schema::TQ3DataSet* ADataset) override { FDS = ADataset; }
  bool GetIsSingleRecordOutput() const override { return FIsSingleRecordOutput; }
  void SetIsSingleRecordOutput(bool AValue) override { FIsSingleRecordOutput = AValue; }
  // InvalidSQLQueryNoOutputGenerated before BuildOutput;
  // InvalidSQLQueryNoSingleRecordResult for more than one single record.
  std::string GetOutputAsString() const override;
  core::Json GetOutputAsInterface() const override;

 protected:
  std::shared_ptr<ISqlMetadata> FMetaData;
  database::TQ3Database* FDB;
  schema::TQ3DataSet* FDS = nullptr;
  std::unique_ptr<core::Json> FOutput;
  bool FAllowNullValues;
  bool FIsSingleRecordOutput = false;
};

// Walks the rows once, finding dataset columns by id through a
// name-to-index dictionary made on the first row.
class TMappedJSONOutputter : public TStructuredSQLJSONOutputter {
 public:
  using TStructuredSQLJSONOutputter::TStructuredSQLJSONOutputter;
  void BuildOutput() override;

 protected:
  virtual void ProcessDSRow(core::Json& AResultArray) = 0;

  // The column selected under the id; null when the dataset has none.
  schema::TField* FindFieldById(const std::string& AID) const;
  // The same, raising InvalidSQLQueryFieldNotFoundInDBException.
  schema::TField& FieldById(const std::string& AID) const;
  // The table's non-hidden fields into the object under their aliases: by
  // id from the result, or by name from ADataset (the record of a
  // multi-value value table). A column the dataset lacks, or the user may
  // not read, is left out; an alias already in the object raises
  // InvalidSQLQueryDuplicatedFieldAlias.
  void AddTableFields(schema::TQ3DataSet& ADataset, const TMetadataTable& ATable,
                      core::Json& AObject, bool AById);

 private:
  void AddMultivalueField(const TMetadataField& AField, core::Json& AObject);
  // Whether the user may read the field (the link field for its
  // description); a field the schema does not hold counts as readable.
  bool MayRead(const TMetadataField& AField);

  std::map<std::string, int32_t> FDSFieldsPositions;
  // MayRead's answers for this output, by field.
  std::map<const TMetadataField*, bool> FReadable;
};

// One flat object per row, wrapped under the root table's output property.
class TMappedDataSetJSONOutputter : public TMappedJSONOutputter {
 public:
  using TMappedJSONOutputter::TMappedJSONOutputter;

 protected:
  void ProcessDSRow(core::Json& AResultArray) override;
};

// One entity per distinct root record in the order first met; a
// many-to-one or one-to-one table nests as an object (null without a
// record), a one-to-many table as an array, each entity written once per
// container from the first row that brings it.
class TEntityJSONOutputter : public TMappedJSONOutputter {
 public:
  using TMappedJSONOutputter::TMappedJSONOutputter;
  void BuildOutput() override;

 protected:
  void ProcessDSRow(core::Json& AResultArray) override;

 private:
  void ProcessTable(const TMetadataTable& ATable, core::Json& AParent, bool AIsRoot);

  // Table alias -> container array -> record id -> the entity's index.
  std::map<std::string, std::map<const void*, std::map<int32_t, size_t>>> FIdPositionsByTable;
};

}  // namespace kov::structsql
