/*
 * Turns query rows into JSON. SqlObjToJSON runs the SQL object on the thread's session and hands
 * the open dataset to DataSetToJSON, which walks the rows and has AddDataSetFieldToJsonObject
 * write each field by its type. SqlObjToSingleRecJSON takes the same path and keeps the first
 * element, so the full result is still read.
 */
#include "entity/json/dataset_json.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/contract/entity_errors.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"

namespace kov::entity {

void AddDataSetFieldToJsonObject(const schema::TField& Field, const std::string& AKey,
                                 bool AAllowNulls, core::Json& AObject) {
  const bool isNull = Field.IsNull();
  // Past this test a null field means that the caller wants no nulls, so the cases below put a
  // zero or empty value in its place.
  if (AAllowNulls && isNull) {
    AObject[AKey] = nullptr;
    return;
  }
  switch (Field.DataType()) {
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftLargeint:
      // 64-bit columns keep their whole value.
      AObject[AKey] = isNull ? int64_t{0} : Field.AsLargeInt();
      break;
    case core::ftFloat: {
      const double value = isNull ? 0.0 : Field.AsFloat();
      // JSON has no number for NaN or infinity, so these become null even when AAllowNulls is
      // false.
      AObject[AKey] = std::isfinite(value) ? core::Json(value) : core::Json(nullptr);
      break;
    }
    case core::ftDate:
    case core::ftDateTime:
    {
      // A date outside the calendar has no text form and is written as null.
      std::string text;
      AObject[AKey] = TryJsonDateText(isNull ? 0.0 : Field.AsDateTime(), text)
                          ? core::Json(std::move(text))
                          : core::Json(nullptr);
      break;
    }
    case core::ftBoolean:
      AObject[AKey] = !isNull && Field.AsBoolean() ? "True" : "False";
      break;
    default:
      AObject[AKey] = isNull ? std::string() : Field.AsString();
      break;
  }
}

core::Json DataSetToJSON(schema::TQ3DataSet& DS, const std::string& ModelKey, bool AAllowNulls) {
  core::Json rows = core::Json::array();
  DS.First();
  // The names are read once and matched to the fields by index on each row.
  std::vector<std::string> names;
  for (int32_t i = 0; i < DS.FieldCount(); ++i) names.push_back(DS.Fields(i).FieldName());
  for (; !DS.Eof(); DS.Next()) {
    core::Json row = core::Json::object();
    for (int32_t i = 0; i < DS.FieldCount(); ++i)
      AddDataSetFieldToJsonObject(DS.Fields(i), names[static_cast<size_t>(i)], AAllowNulls, row);
    AddEntityObjectToArray(rows, row, ModelKey);
  }
  return rows;
}

core::Json SqlObjToJSON(sql::Tq3SQL& SqlObj, const std::string& Table, bool AAllowNulls) {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return nullptr;
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  // Declared after query and so destroyed before it, also when a call below throws.
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(SqlObj);
  query->Open();
  auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query->DS());
  if (ds == nullptr) throw EEntityError("The query gives no table dataset");
  core::Json rows = DataSetToJSON(*ds, Table, AAllowNulls);
  query->Close();
  return rows;
}

core::Json SqlObjToSingleRecJSON(sql::Tq3SQL& SqlObj, const std::string& Table, bool AAllowNulls) {
  core::Json rows = SqlObjToJSON(SqlObj, Table, AAllowNulls);
  // Covers both a thread without a session, where rows is null, and a result without rows.
  if (!rows.is_array() || rows.empty()) return nullptr;
  return rows[0];
}

}  // namespace kov::entity
