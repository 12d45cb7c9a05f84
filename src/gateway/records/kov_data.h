#pragma once

// The portal's in-memory records: a table record of named field values
// (TKovData, TKovField), its resource and job kinds. The gateway fills them
// from query rows; pages and handlers read them.
//
// Not thread-safe: a record belongs to the request that made it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/variant/variant.h"

namespace kov::gateway {

// One named value of a record.
class TKovField {
 public:
  std::string Name;
  std::string Description;
  core::TFieldType FieldType = core::ftUnknown;
  // Null when the column was null.
  core::Variant Value;

  // The text of the value; empty for null or unassigned.
  std::string GetStrValue() const;
  std::string StrValue() const { return GetStrValue(); }
};

class TKovData {
 public:
  explicit TKovData(std::string ATableName) : TableName(std::move(ATableName)) {}
  virtual ~TKovData() = default;
  TKovData(const TKovData&) = delete;
  TKovData& operator=(const TKovData&) = delete;

  int32_t ID = 0;
  std::string Name;
  std::string TableName;
  int32_t ChangeCount = 0;
  std::string UpdatedBy;
  bool IsMobile = false;

  // Appends the field; the record owns it.
  void AddField(std::unique_ptr<TKovField> AField);
  // The field at 0 .. Count() - 1; raises outside.
  TKovField& GetField(int32_t AIndex) const;
  // The first field of that name (any case), or null.
  TKovField* GetFieldByName(const std::string& AName) const;
  int32_t Count() const { return static_cast<int32_t>(Fields.size()); }

  std::vector<std::unique_ptr<TKovField>> Fields;
};

class TResourceData : public TKovData {
 public:
  TResourceData() : TKovData("RES") {}
};

class TJobData : public TKovData {
 public:
  TJobData() : TKovData("JOB") {}
  bool IsTeamTemplLocked = false;
  bool IsTeamTemplUnLocked = false;
};

}  // namespace kov::gateway
