#pragma once

#include <memory>
#include <string>

#include "dispatch/rest/rest_sql_controller.h"
#include "structsql/entities/entity_updaters.h"
#include "structsql/executor/entity_executor.h"

// The entity entry point of "/rest/": /rest/<entity>/<id>/<depth> reads,
// inserts, changes and deletes one entity of the entity framework (with its
// dependents down to the depth) as JSON.
namespace kov::dispatch {

struct TRestEntityEngine {
  std::unique_ptr<structsql::TStructuredSQLEntityExecutor> executor;
  std::unique_ptr<structsql::TStructuredSQLEntityUpdater> updater;
  std::unique_ptr<structsql::TStructuredSQLEntityInserter> inserter;
  std::unique_ptr<structsql::TStructuredSQLEntityDeleter> deleter;
};

// Not thread-safe: one request. Every error of a verb is answered in the
// envelope's feedback.
class TKovRestEntityController : public TKovRestFulController {
 public:
  static std::string ClassName() { return "TKovRestEntityController"; }
  void SetEngine(TRestEntityEngine AEngine) { FEngine = std::move(AEngine); }
  const TRestEntityEngine& Engine() const { return FEngine; }

  void Index() override;
  // The entity in the content field "data".
  void Insert() override;
  // The entities named by the "entity_ids" of the content field "data",
  // when given (data naming none is refused); else the path's id.
  void Delete() override;
  // The change in the content field "body".
  void Update() override;

 private:
  TRestEntityEngine FEngine;
};

// Thread-safe: filled once from the definition, then only read.
class TKovRestEntityControllerFactory : public TKovRestSQLControllerFactory {
 public:
  using TKovRestSQLControllerFactory::TKovRestSQLControllerFactory;
  // ABasePath is the request's path relative to "/rest/": <entity>[/<id>
  // [/<depth>]]. No controller when the id or the depth is not an integer.
  std::unique_ptr<TKovRestFulController> CreateController(const std::string& ABasePath) override;
};

}  // namespace kov::dispatch
