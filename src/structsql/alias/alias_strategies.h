#pragma once

// How a structured query names its tables and fields: the identifiers of
// the SQL object (table aliases, column ids) and the keys of the JSON output
// (field aliases). One strategy object serves the generation of one query.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/time/date_time.h"

namespace kov::structsql {

class ISqlFieldsProvider;
class TPath;

class ISqlAliasStrategy {
 public:
  virtual ~ISqlAliasStrategy() = default;
  // The alias of the path's last table.
  virtual std::string GenerateTableAlias(const TPath& ACurrentPath) = 0;
  virtual std::string GenerateFieldAlias(const std::string& AFieldName,
                                         const std::string& AFieldAlias,
                                         const TPath& ACurrentPath) = 0;
  // The form the reader uses: the field's dates tell apart several
  // selections of one date-sensitive calculated field.
  virtual std::string GenerateFieldAlias(const std::string& AFieldName,
                                         const std::string& AFieldAlias,
                                         const TPath& ACurrentPath, core::TDateTime AStartDate,
                                         core::TDateTime AEndDate) = 0;
  virtual std::shared_ptr<ISqlFieldsProvider> GetFieldsProvider() const = 0;
  virtual void SetFieldsProvider(std::shared_ptr<ISqlFieldsProvider> AFieldsProvider) = 0;
};

// Not thread-safe: one thread at a time.
class TAliasStrategyBase : public ISqlAliasStrategy {
 public:
  std::shared_ptr<ISqlFieldsProvider> GetFieldsProvider() const override { return FFieldsProvider; }
  void SetFieldsProvider(std::shared_ptr<ISqlFieldsProvider> AFieldsProvider) override {
    FFieldsProvider = std::move(AFieldsProvider);
  }

 protected:
  std::shared_ptr<ISqlFieldsProvider> FFieldsProvider;
};

// Tables keep their code unless it is taken, then get their join path;
// fields keep their alias or name, and later selections of one
// date-sensitive calculated field are numbered 1, 2, 3...
// Not thread-safe: one thread at a time.
class TSimpleAliasStrategy : public TAliasStrategyBase {
 public:
  std::string GenerateTableAlias(const TPath& ACurrentPath) override;
  std::string GenerateFieldAlias(const std::string& AFieldName, const std::string& AFieldAlias,
                                 const TPath& ACurrentPath) override;
  std::string GenerateFieldAlias(const std::string& AFieldName, const std::string& AFieldAlias,
                                 const TPath& ACurrentPath, core::TDateTime AStartDate,
                                 core::TDateTime AEndDate) override;

 private:
  std::map<std::string, std::string> fTablesUsed;
  std::map<std::string, int32_t> fDateFieldsCounter;
};

// A field of a joined table is named by its join path and its name without
// the table prefix: RES_NAME reached through BKG_RES_ID is BKG_RES_ID_NAME.
// Not thread-safe: one thread at a time.
class TAbsoluteAliasStrategy : public TSimpleAliasStrategy {
 public:
  using TSimpleAliasStrategy::GenerateFieldAlias;
  std::string GenerateFieldAlias(const std::string& AFieldName, const std::string& AFieldAlias,
                                 const TPath& ACurrentPath) override;
};

// Short unique SQL identifiers: tables t1, t2..., fields f1, f2..., in the
// order met, unless the query gives its own alias.
// Not thread-safe: one thread at a time.
class TShortenerAliasStrategy : public TAliasStrategyBase {
 public:
  std::string GenerateTableAlias(const TPath& ACurrentPath) override;
  std::string GenerateFieldAlias(const std::string& AFieldName, const std::string& AFieldAlias,
                                 const TPath& ACurrentPath) override;
  std::string GenerateFieldAlias(const std::string& AFieldName, const std::string& AFieldAlias,
                                 const TPath& ACurrentPath, core::TDateTime AStartDate,
                                 core::TDateTime AEndDate) override;

 private:
  int32_t fFieldIndex = 1;
  int32_t fTableIndex = 1;
};

// The path text from a position: each table's join field (its own for a
// one-to-many link, else its parent's) joined by "_".
std::string PathText(const TPath& APath, int32_t AFrom);
// The path text from position 1: the root table contributes nothing.
std::string AbsolutePathText(const TPath& APath);

}  // namespace kov::structsql
