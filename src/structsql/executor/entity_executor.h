#pragma once

// Answers entities of the entity framework instead of rows: a table's
// entities under the query's filter, or one entity by id, written by the
// entity JSON serializer; cacheable entity kinds are answered from the
// process-wide entity output cache.

#include <cstdint>
#include <memory>
#include <string>

#include "structsql/entities/entity_manager.h"
#include "structsql/executor/json_executor.h"

namespace kov::entity {
class IEntityJsonSerializer;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::structsql {

// An id of 1 or more names one entity; an id below 1 asks for the table's
// entities under the query's filter.
// Used by one request thread at a time.
class TStructuredSQLEntityExecutor : public TStructuredSQLExecutorBase {
 public:
  TStructuredSQLEntityExecutor(std::string AEntityName, int32_t AId,
                               std::shared_ptr<entity::IEntityJsonSerializer> ASerializer,
                               int32_t ADepth);

  // Entities have no query metadata of their own: raises EAbstractError.
  void ExecuteMetadata() override;
  void ExecuteSelect() override;
  // Runs the updater, which already holds its data.
  void ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) override;
  std::string GetOutput() const override;

  const std::string& EntityName() const { return FEntityName; }
  // The entity's table code in the entity registry; empty when it has none.
  const std::string& Table() const { return FTable; }
  int32_t Id() const { return FId; }
  int32_t Depth() const { return FDepth; }

  // The SQL object's condition with each ":name" parameter written as a
  // parameter macro of its value (so the value still reaches the query
  // bound, never as SQL text) and each table alias as the table's name;
  // whole words only, so t1 does not match inside t10.
  static std::string InlineCondition(const sql::Tq3SQL& ASQL);

 private:
  void Fill();

  std::string FEntityName;
  std::string FTable;
  int32_t FId;
  int32_t FDepth;
  TStructuredSQLEntityManager FEntityManager;
  std::shared_ptr<entity::IEntityJsonSerializer> FSerializer;
  std::unique_ptr<core::Json> FOutput;
  std::string FOutputString;
};

}  // namespace kov::structsql
