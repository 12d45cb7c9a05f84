#pragma once

#include <map>
#include <string>

#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"

// An entry-point definition file of "/rest/": how requests to one configured
// JSON entry point are run by the structured SQL engine. Every member is
// optional; an absent one gives its default.
namespace kov::dispatch {

struct TRestEntryDefinition {
  // The entry point's own structured query ("SQL"), merged with the client's.
  std::string FQuery;
  structsql::TSqlMergerTypes FMergerTypes;
  structsql::TSqlPreProcessorTypes FPreprocessorTypes;
  structsql::TLinkDiscoverStrategyTypes FLinkDiscoverStrategyTypes;
  structsql::TAliasStrategyType FAliasStrategyType = structsql::asNone;
  structsql::TDataFormat FDataFormat = structsql::dfEntities;
  bool FAllowJSONNullValues = true;
  bool FOutputMetadata = true;
  std::string FTemplateFormat;
  bool FExecuteInTransaction = true;
  // Read from "batchSize" and "writeChanges", each a member of its own.
  structsql::TBatchSize FBatchSize = structsql::bsAll;
  structsql::TWriteCahnges FWriteChangesSetting = structsql::wcSingle;
  std::map<structsql::TEntityExceptionOperation, structsql::TEntityExceptionHandling>
      FExceptionHandling;
};

// Raised for a definition that cannot be loaded although it is JSON (an
// operation named twice under "exceptionsHandling").
class ERestDefinitionError : public Exception {
 public:
  KOV_ERROR_NAME("ERestDefinitionError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Parses the definition text; raises ERestDefinitionError for text that is
// not a JSON object or for an operation handled twice.
TRestEntryDefinition ReadRestEntryDefinition(const std::string& AEntryPointDefinition);

}  // namespace kov::dispatch
