#pragma once

#include <memory>
#include <string>

#include "dispatch/rest/rest_entry_definition.h"
#include "dispatch/rest/restful_controller.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"

// The query entry points of "/rest/": the client's structured query (the
// request field "sqlquery") merged with the entry point's own and run by
// the structured SQL engine; reads answer rows or entities, the writing
// verbs run the same query as a batch of changes.
namespace kov::dispatch {

// The engine objects of one request.
struct TRestSQLEngine {
  std::unique_ptr<structsql::TStructuredSQLJSONExecutor> executor;
  std::unique_ptr<structsql::TStructuredSQLUpdater> updater;
  std::unique_ptr<structsql::TStructuredSQLInserter> inserter;
  std::unique_ptr<structsql::TStructuredSQLDeleter> deleter;
};

// Not thread-safe: one request. Every error of a verb is answered in the
// envelope's feedback, never as an HTTP error.
class TKovRestSQLController : public TKovRestFulController {
 public:
  static std::string ClassName() { return "TKovRestSQLController"; }
  // Optional JSON body checked against "sqlquery.json", no parameters.
  static IWebRequestValidatorRef getIndexValidator();
  static IWebRequestValidatorRef getInsertValidator();
  static IWebRequestValidatorRef getDeleteValidator();
  static IWebRequestValidatorRef getUpdateValidator();

  void SetEngine(TRestSQLEngine AEngine, std::string ABasePath) {
    FEngine = std::move(AEngine);
    FBasePath = std::move(ABasePath);
  }
  const TRestSQLEngine& Engine() const { return FEngine; }
  const std::string& BasePath() const { return FBasePath; }

  void Index() override;
  void Insert() override { ExecuteOperation(*FEngine.inserter); }
  void Delete() override { ExecuteOperation(*FEngine.deleter); }
  void Update() override { ExecuteOperation(*FEngine.updater); }
  // Runs a writing verb with the given updater.
  void ExecuteOperation(structsql::TStructuredSQLUpdaterBase& AExecutor);

 private:
  TRestSQLEngine FEngine;
  std::string FBasePath;
};

// Thread-safe: filled once from the definition, then only read.
class TKovRestSQLControllerFactory : public IRestfulControllerFactory {
 public:
  // Raises ERestDefinitionError for a definition that cannot be loaded.
  // AMandatoryVersionCheck is [RestSQL] VersioningCheckUpdate.
  TKovRestSQLControllerFactory(const std::string& AEntryPointDefinition,
                               bool AMandatoryVersionCheck);
  // A controller on the calling thread's current database session.
  std::unique_ptr<TKovRestFulController> CreateController(const std::string& ABasePath) override;
  const TRestEntryDefinition& Definition() const { return FDefinition; }

 protected:
  // The executor's settings from the definition, on the thread's session.
  void ConfigureExecutor(structsql::TStructuredSQLExecutorBase& AExecutor) const;

  TRestEntryDefinition FDefinition;
  bool FMandatoryVersionCheck;
};

}  // namespace kov::dispatch
