/*
 * Answers a request with whole entities as JSON: a list when the id is below 1 and the entity name
 * has a table, one entity otherwise. ExecuteSelect asks the entity manager for a cache key;
 * without one it runs Fill and leaves the result in FOutput, with one it works on the shared
 * output cache's entry and keeps the written text in FOutputString. For a list, Fill builds a SQL
 * object from the prepared query, flattens its condition with InlineCondition and hands that text
 * to the entity manager. GetOutput prefers FOutputString, so a run that answers through FOutput
 * must leave the string empty.
 */
#include "structsql/executor/entity_executor.h"

#include <charconv>
#include <map>
#include <mutex>

#include "core/db/params.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/contract/entity_interfaces.h"
#include "entity/json/entity_json.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/json/json_writer.h"
#include "entity/registry/entity_registries.h"
#include "platform/exception.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/entity_output_cache.h"
#include "structsql/executor/rights_fingerprint.h"
#include "structsql/update/structured_updaters.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {

namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// std::to_chars writes the shortest text that reads back as the same double and ignores the
// locale, so the decimal separator is a point under any system setting. That text fits well within
// 64 characters, so result.ec is not looked at.
std::string NumberText(double AValue) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
  return std::string(buffer, result.ptr);
}

// The type letter follows the declared field type, not the value: 42 gives _PRM(42, i) as
// ftInteger but _PRM(42, f) as ftFloat. Null is handled first because it is written without a
// macro and must not reach the conversions.
std::string ParamMacro(const core::Variant& AValue, core::TFieldType AType) {
  if (AValue.IsNull()) return "NULL";
  switch (AType) {
    case core::ftInteger:
    case core::ftSmallint:
    case core::ftWord:
    case core::ftLargeint:
    case core::ftBoolean:
      return "_PRM(" + std::to_string(AValue.AsInteger()) + ", i)";
    case core::ftFloat:
    case core::ftCurrency:
      return "_PRM(" + NumberText(AValue.AsDouble()) + ", f)";
    case core::ftDate:
    case core::ftDateTime:
      return "_PRM(" + NumberText(AValue.AsDouble()) + ", T)";
    default:
      break;
  }
  // Types not listed above are written as a quoted literal with inner quotes doubled: O'Brien
  // gives _PRM('O''Brien', s). Undoubled, the value's own quote would end the literal early.
  std::string quoted = "'";
  for (char c : AValue.AsString()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "_PRM(" + quoted + "', s)";
}

}  // namespace

TStructuredSQLEntityExecutor::TStructuredSQLEntityExecutor(
    std::string AEntityName, int32_t AId, std::shared_ptr<entity::IEntityJsonSerializer> ASerializer,
    int32_t ADepth)
    : FEntityName(std::move(AEntityName)), FTable(entity::GetEntityTable(FEntityName)), FId(AId),
      FDepth(ADepth), FSerializer(std::move(ASerializer)) {}

// With alias t1 for table customer and an integer parameter p1 of 5, "t1.id = :p1 and t10.x =
// 't1'" becomes "customer.id = _PRM(5, i) and t10.x = 't1'". Both lookups are case-sensitive, and
// a word without a match is copied as it stands.
std::string TStructuredSQLEntityExecutor::InlineCondition(const sql::Tq3SQL& ASQL) {
  const std::string& text = ASQL.Condition();
  std::map<std::string, std::string> macros;
  const core::TParams& params = ASQL.Params();
  for (int32_t i = 0; i < params.Count(); ++i) {
    const core::TParam& param = params.Items(i);
    macros.emplace(param.Name(), ParamMacro(param.Value(), param.DataType()));
  }
  std::map<std::string, std::string> tables;
  for (uint16_t i = 0; i < ASQL.TableCount(); ++i) {
    const sql::TSQLTable table = ASQL.GetTable(i);
    if (!table.Alias.empty() && table.Alias != table.Name) tables.emplace(table.Alias, table.Name);
  }
  // One pass over the original text: what is written in is never read
  // again, so a value that looks like a parameter or an alias stays data,
  // and whole words only are matched (t1 is not the start of t10).
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    // A literal is copied whole, so a colon or an alias inside it is left alone. A doubled quote
    // does not end it ('it''s' is one literal), and one without a closing quote runs to the end of
    // the text.
    if (c == '\'') {
      size_t end = at + 1;
      while (end < text.size()) {
        if (text[end] != '\'') {
          ++end;
        } else if (end + 1 < text.size() && text[end + 1] == '\'') {
          end += 2;
        } else {
          ++end;
          break;
        }
      }
      out.append(text, at, end - at);
      at = end;
      continue;
    }
    if (!IsWordChar(c)) {
      out += c;
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    // The colon was already copied by the non-word branch, so it is the last character of out
    // here. A known parameter takes it off again, an unknown one keeps it, and a word after a
    // colon is not looked up as an alias.
    const bool isParameter = at > 0 && text[at - 1] == ':';
    if (isParameter) {
      auto macro = macros.find(word);
      if (macro != macros.end()) {
        out.pop_back();  // the ':'
        out += macro->second;
      } else {
        out += word;
      }
    } else {
      auto table = tables.find(word);
      out += table != tables.end() ? table->second : word;
    }
    at = end;
  }
  return out;
}

void TStructuredSQLEntityExecutor::Fill() {
  FOutput = std::make_unique<core::Json>(core::Json::object());
  // An id below 1 asks for the list; 1 is a record like any other.
  if (FId < 1 && !FTable.empty()) {
    const core::Json query = PrepareQuery(false);
    std::shared_ptr<ISqlMetadata> metadata;
    std::string condition;
    {
      std::unique_ptr<sql::Tq3SQL> object = TSQLOutputFactory::GenerateSqlObjectFromJSON(
          query, SQL_OBJECT, FIdStrategyType, FOutputAliasStrategyType, FLinkDiscoverStrategyTypes,
          FDB, metadata);
      // Only the condition goes on to the entity manager; the other parts of the query, such as
      // its sort order, have no effect on the list.
      condition = InlineCondition(*object);
    }
    std::shared_ptr<entity::IKovaniEntityCollection> list;
    try {
      list = FEntityManager.Find(FEntityName, condition);
    } catch (const entity::EEntityNotFound&) {
      throw InvalidSQLQueryEntityNotFound("");
    }
    (*FOutput)["entities"] = core::Json::parse(FSerializer->Serialize(list, FDepth));
    return;
  }
  // Also reached with an id below 1 when the entity has no table, since there is then nothing to
  // filter a list on.
  std::shared_ptr<entity::IKovaniEntity> found;
  try {
    found = FEntityManager.Find(FEntityName, FId);
  } catch (const entity::EEntityNotFound&) {
    throw InvalidSQLQueryEntityNotFound("");
  }
  if (!found) throw InvalidSQLQueryEntityNotFound("");
  // An entity without a table takes its input from the request. For {"entity": {"report": {"size":
  // 3}}} the inner {"size": 3} is applied, and the name "report" is not compared with anything.
  // Text that does not parse counts as no input. The values must be set before
  // refreshFromRepository, so that the refresh can see them.
  if (FTable.empty()) {
    if (!FData.empty()) {
      CheckJsonTextNesting(FData);
      const core::Json data = core::Json::parse(FData, nullptr, false);
      if (data.is_object()) {
        auto entity = data.find("entity");
        if (entity != data.end() && entity->is_object() && !entity->empty()) {
          entity::PopulateEntityWithJSON(found, entity->begin().value());
        }
      }
    }
    found->refreshFromRepository();
  }
  (*FOutput)["entity"] = core::Json::parse(FSerializer->Serialize(found, FDepth));
}

void TStructuredSQLEntityExecutor::ExecuteMetadata() { throw EAbstractError(); }

void TStructuredSQLEntityExecutor::ExecuteSelect() {
  FOutput.reset();
  FOutputString.clear();
  std::string key = FEntityManager.GetCacheKey(FEntityName, FId);
  // No key means the answer is not cached. FOutputString stays empty, which makes GetOutput write
  // FOutput.
  if (key.empty()) {
    Fill();
    return;
  }
  // The class's key alone would hand one user's answer to another and
  // ignore the request's own query; the user alone would keep answering
  // under rights the server has since changed.
  key += "\n" + (FDB != nullptr ? RightsFingerprint(*FDB) : std::string("-")) + "\n" +
         std::to_string(FDepth) + "\n" + FData;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<TKeyedSO> entry = EntityOutputCache().Acquire(key, lock);
  // A hit has only the text, so FOutput becomes an empty object and GetOutput returns the string.
  if (entry->fFilled) {
    FOutput = std::make_unique<core::Json>(core::Json::object());
    FOutputString = entry->fOutputString;
    return;
  }
  try {
    Fill();
  } catch (...) {
    // Acquire keeps looping while it finds an unfilled entry under the key, so a failed fill has
    // to leave the map before others can start afresh.
    EntityOutputCache().Drop(entry);
    throw;
  }
  entry->fOutputString = entity::WriteJsonText(*FOutput);
  entry->fFilled = true;
  FOutputString = entry->fOutputString;
}

void TStructuredSQLEntityExecutor::ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) {
  // Text left by an earlier cached select would otherwise win in GetOutput and hide the updater's
  // result.
  FOutputString.clear();
  FOutput = std::make_unique<core::Json>(AUpdater.Execute());
}

std::string TStructuredSQLEntityExecutor::GetOutput() const {
  if (!FOutputString.empty()) return FOutputString;
  return FOutput ? entity::WriteJsonText(*FOutput) : std::string();
}

}  // namespace kov::structsql
