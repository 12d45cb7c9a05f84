#pragma once

// The two ways of finding a join the query leaves out: by the schema's
// naming convention (a field named after a table followed by "_ID" points at
// that table's id) and by the links the schema declares for its fields.
// Both also turn a multi-value field into its link and value tables.

#include <string>

#include "structsql/linkdiscovery/link_discover_strategy.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TTableInfo;
}

namespace kov::structsql {

// Whether A points at B by name: field F1 of A holds B's id F2 (a field
// named A_B_ID, or else any field ending in _B_ID). Fills in the fields
// left empty.
bool NamingConventionPointsAt(schema::TTableInfo& A, std::string& F1, schema::TTableInfo& B,
                              std::string& F2);

// Not thread-safe: one thread at a time (its session's thread).
class TLinkDiscoverStrategyBase : public ISqlLinkDiscoverStrategy {
 public:
  explicit TLinkDiscoverStrategyBase(database::TQ3Database* ADB) : fDB(ADB) {}

  // Refuses a table or parent the schema lacks, then asks the strategy.
  bool FindJoinFields(TMetadataTable& ATable, bool AValidate) override;
  bool FindMultivaluePath(TMetadataField& AField, const TPath& APath,
                          std::unique_ptr<TMetadataTable>& ALinkTable,
                          std::unique_ptr<TMetadataTable>& AMultivalueTable) override;

 protected:
  virtual bool FindJoinFields(TMetadataTable& ATable, schema::TTableInfo& AParentTableInfo,
                              schema::TTableInfo& ATableInfo, bool AValidate) = 0;

  database::TQ3Database* fDB;
};

// Not thread-safe: one thread at a time.
class TNamingConventionLinkDiscoverStrategy : public TLinkDiscoverStrategyBase {
 public:
  using TLinkDiscoverStrategyBase::TLinkDiscoverStrategyBase;
  using TLinkDiscoverStrategyBase::FindJoinFields;

 protected:
  bool FindJoinFields(TMetadataTable& ATable, schema::TTableInfo& AParentTableInfo,
                      schema::TTableInfo& ATableInfo, bool AValidate) override;
};

// Not thread-safe: one thread at a time.
class TTableLinkDiscoverStrategy : public TLinkDiscoverStrategyBase {
 public:
  using TLinkDiscoverStrategyBase::TLinkDiscoverStrategyBase;
  using TLinkDiscoverStrategyBase::FindJoinFields;

 protected:
  bool FindJoinFields(TMetadataTable& ATable, schema::TTableInfo& AParentTableInfo,
                      schema::TTableInfo& ATableInfo, bool AValidate) override;
};

}  // namespace kov::structsql
