/*
 * Turns the text of an entry-point definition into a filled TRestEntryDefinition. The text is
 * parsed once, and its members are then read through Text, Flag and List, which settle what an
 * absent member gives. Words are translated into engine enums, and an unknown word takes a
 * fallback value instead of raising. ERestDefinitionError is left for text that is not JSON and
 * for an operation handled twice.
 */
#include "dispatch/rest/rest_entry_definition.h"

#include "core/json/json.h"

namespace kov::dispatch {

namespace {

using namespace structsql;

// A member as text: a JSON string's content, any other value's JSON text;
// the default when absent.
std::string Text(const core::Json& o, const char* name, const std::string& def) {
  const auto it = o.find(name);
  if (it == o.end()) return def;
  // A query may therefore stand in the file as an object or as a string holding the same JSON. An
  // explicit null is not absent: it gives the text "null", not the default.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool Flag(const core::Json& o, const char* name, bool def) {
  const auto it = o.find(name);
  // Only a real JSON boolean counts: the string "false" or the number 0 gives the default.
  return it != o.end() && it->is_boolean() ? it->get<bool>() : def;
}

// The member's array, or null when it is absent or not an array.
const core::Json* List(const core::Json& o, const char* name) {
  const auto it = o.find(name);
  // The pointer leads into o, so o must outlive its use.
  return it != o.end() && it->is_array() ? &*it : nullptr;
}

// A merger member: "replace" gives one merger, "none" none, any other text
// the other.
void AddMerger(TSqlMergerTypes& out, const std::string& value, TSqlMergerType replace,
               TSqlMergerType other) {
  if (value == "none") return;
  out.push_back(value == "replace" ? replace : other);
}

TEntityExceptionOperation Operation(const std::string& value) {
  if (value == "delete") return eoDelete;
  if (value == "update") return eoFieldUpdate;
  if (value == "post") return eoPost;
  if (value == "staleEntity") return eoStaleEntity;
  if (value == "commit") return eoCommit;
  // An absent or unknown operation counts as an insert, which matters for the duplicate test in
  // ReadRestEntryDefinition.
  return eoInsert;
}

TEntityExceptionHandling Handling(const std::string& value) {
  if (value == "warning") return ehWarning;
  if (value == "ignore") return ehIgnore;
  return ehError;
}

}  // namespace

TRestEntryDefinition ReadRestEntryDefinition(const std::string& AEntryPointDefinition) {
  // With exceptions switched off, a syntax error gives a discarded value, which the next line
  // turns into this module's own error.
  const core::Json parsed = core::Json::parse(AEntryPointDefinition, nullptr, false);
  if (parsed.is_discarded()) throw ERestDefinitionError("The entry-point definition is not JSON");
  // A definition that is JSON but no object has no members: every default.
  const core::Json o = parsed.is_object() ? parsed : core::Json::object();
  TRestEntryDefinition d;
  d.FQuery = Text(o, "SQL", "");
  const std::string selection = Text(o, "selection", "replace");
  // A selection merger is pushed in every case; "none" has no special meaning here and gives
  // mtSelectReplace.
  d.FMergerTypes.push_back(selection == "default" ? mtSelectDefault : mtSelectReplace);
  // For an empty definition the list becomes mtSelectReplace, mtFilterAnd and then the default
  // mergers for sort, group and date options.
  AddMerger(d.FMergerTypes, Text(o, "filter", "and"), mtFilterReplace, mtFilterAnd);
  AddMerger(d.FMergerTypes, Text(o, "sort", "default"), mtSortReplace, mtSortDefault);
  AddMerger(d.FMergerTypes, Text(o, "group", "default"), mtGroupReplace, mtGroupDefault);
  AddMerger(d.FMergerTypes, Text(o, "dateOptions", "default"), mtDateOptionsReplace,
            mtDateOptionsDefault);
  if (const core::Json* list = List(o, "preProcessors"))
    for (const core::Json& e : *list)
      if (e.is_string() && e.get<std::string>() == "timeSeries")
        d.FPreprocessorTypes.push_back(ppTimeSeries);
  if (const core::Json* list = List(o, "linkDiscoverStrategies"))
    for (const core::Json& e : *list) {
      // Entries that are not strings are skipped, as are unknown names; the others keep the order
      // of the file.
      if (!e.is_string()) continue;
      if (e.get<std::string>() == "namingConvention")
        d.FLinkDiscoverStrategyTypes.push_back(ldNamingConvetnion);
      else if (e.get<std::string>() == "tableLink")
        d.FLinkDiscoverStrategyTypes.push_back(ldTableLink);
    }
  const std::string alias = Text(o, "aliasStrategy", "none");
  d.FAliasStrategyType = alias == "absolute" ? asAbsolute : alias == "simple" ? asSimple : asNone;
  d.FDataFormat = Text(o, "outputFormat", "entity") == "dataset" ? dfDataSet : dfEntities;
  d.FAllowJSONNullValues = Flag(o, "outputNullValues", true);
  d.FOutputMetadata = Flag(o, "outputMetadata", true);
  d.FTemplateFormat = Text(o, "templateFormat", "");
  d.FExecuteInTransaction = Flag(o, "executeInTransaction", true);
  const std::string batch = Text(o, "batchSize", "all");
  d.FBatchSize = batch == "rootEntity"     ? bsRootEntity
                 : batch == "nestedEntity" ? bsNestedEntity
                 : batch == "byTable"      ? bsByTable
                                           : bsAll;
  d.FWriteChangesSetting =
      Text(o, "writeChanges", "single") == "batchTable" ? wcBatchTable : wcSingle;
  if (const core::Json* list = List(o, "exceptionsHandling"))
    for (const core::Json& e : *list) {
      // An entry that is no object reads as an empty one and so maps insert to ehError.
      const core::Json entry = e.is_object() ? e : core::Json::object();
      const TEntityExceptionOperation op = Operation(Text(entry, "operation", ""));
      // The key is the translated operation, so an unknown name collides with insert: entries for
      // "foo" and "insert" together raise. The message quotes the word as the file has it.
      if (!d.FExceptionHandling.emplace(op, Handling(Text(entry, "exception", ""))).second)
        throw ERestDefinitionError("The operation \"" + Text(entry, "operation", "") +
                                   "\" is handled twice under \"exceptionsHandling\"");
    }
  return d;
}

}  // namespace kov::dispatch
