/*
 * Stores objects as one POB row plus a POP row per encoded property value, and finds them again by
 * class and property. Saving turns an object into a property value array, has the POP row codec
 * encode it and replaces the old rows in one transaction; loading sorts the rows, decodes them and
 * writes the values back into the object. Searches build one condition over POB with a POP join
 * for each comparison, and CreateMatchingObjects chains search, bulk load and class factory.
 * Statements that change rows go through RunBound, reads through ForEachRowOf, both on the session
 * held by the streamer.
 */
#include "database/object_store/db_obj_streamer.h"

#include <algorithm>
#include <map>

#include "core/objects/class_registry.h"
#include "core/objects/pva_form.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/code_values.h"
#include "database/object_store/pop_rows.h"
#include "database/session.h"
#include "sql/expressions/invariant_text.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Runs the statement text with each named parameter bound to its value.
void RunBound(TQ3Database& DB, const std::string& Text,
              const std::vector<std::pair<std::string, std::pair<core::TFieldType, core::Variant>>>&
                  Params) {
  std::unique_ptr<sql::Tq3Query> query = DB.GetQuery();
  // Holds the query by reference and is declared before any work, so it also goes out of scope
  // when ExecSQL throws.
  const sql::TQueryReturn release{query};
  query->SQL().Clear();
  query->SQL().Add(Text);
  query->Params().Clear();
  for (const auto& [name, typed] : Params)
    query->Params().CreateParam(typed.first, name, core::ptInput).SetValue(typed.second);
  query->ExecSQL();
}

// The order is a contract: POP_POB_ID is column 0 for LoadPVAArray, and PopRowOf reads the other
// six by position. Change the list and both readers together.
void AddPopFields(sql::Tq3SQL& object) {
  for (const char* field : {"POP_POB_ID", "POP_PROP", "POP_STR", "POP_DATE", "POP_INT",
                            "POP_FLOAT", "POP_BLOB"})
    object.AddSQLField("POP", field);
}

// Columns 1 to 6 of a row read with AddPopFields.
RPopRow PopRowOf(const std::vector<core::Variant>& row) {
  RPopRow pop;
  // A null name becomes an empty string, while the value columns keep their nulls because
  // DecodePopRow picks the filled column by them.
  pop.Prop = row.at(1).IsNull() ? std::string() : row.at(1).AsString();
  pop.Str = row.at(2);
  pop.Date = row.at(3);
  pop.Int = row.at(4);
  pop.Float = row.at(5);
  pop.Blob = row.at(6);
  return pop;
}

// The value part of a comparison: one bound parameter, or for an array the
// bound elements in brackets.
std::string ValuePart(const core::Variant& Value, char Kind, sql::Tq3SQL& object) {
  // Elements and single values take the same path, so an integer array of 4 and 9 gives two
  // integer macros, comma-separated in one pair of brackets, as IN and NOT IN expect.
  auto one = [&](const core::Variant& v) {
    switch (Kind) {
      case 'i':
        return sql::IntegerParamMacro(v.AsInteger());
      case 'f':
        return "_PRM(" + sql::InvariantFloatText(v.AsDouble()) + ", f)";
      default:
        return "_PRM(" + object.SQLString(v.AsString()) + ", s)";
    }
  };
  if (!Value.IsArray()) return one(Value);
  const core::VariantArray& array = Value.ArrayData();
  std::string list;
  for (int64_t i = 0; i < array.ElementCount(); ++i) list += (i ? "," : "") + one(array.At(i));
  return " (" + list + ")";
}

// Picks the POP column family for a value: 'i' for POP_INT, 'f' for POP_FLOAT, 's' for POP_STR,
// and 0 when no value is to be compared (empty, null or date). An array is judged by its element
// type, so all its elements share one column.
char ComparisonKind(const core::Variant& Value) {
  const core::TVarType type = Value.IsArray() ? Value.ArrayData().ElementType() : Value.BaseType();
  switch (type) {
    case core::varEmpty:
    case core::varNull:
    case core::varDate:
      return 0;
    case core::varSmallint:
    case core::varInteger:
    case core::varByte:
    case core::varShortInt:
    case core::varWord:
      return 'i';
    case core::varSingle:
    case core::varDouble:
    case core::varCurrency:
      return 'f';
    default:
      return 's';
  }
}

}  // namespace

std::string CheckedComparisonOperator(const std::string& Operator) {
  static const char* const kAllowed[] = {"=", "<>", "!=", "<", "<=", ">", ">=",
                                         "LIKE", "NOT LIKE", "IN", "NOT IN"};
  // An operator cannot be a bound parameter, so only text equal to a listed entry gets through. "
  // not like " becomes " NOT LIKE "; the added blanks keep it apart from the column and value
  // around it.
  const std::string op = core::UpperAscii(core::Trim(Operator));
  for (const char* allowed : kAllowed)
    if (op == allowed) return " " + op + " ";
  throw EObjectStoreComparison("'" + Operator + "' is not a comparison the object store accepts");
}

int32_t TDBObjStreamer::SaveObject(core::TStreamableObject& AObj, bool ForceNewInstance) {
  // A saved ID of 0 means never saved. The new ID is set on the object first because SavePVA
  // writes its rows under it.
  if (AObj.SavedID() == 0 || ForceNewInstance) AObj.SetSavedID(POBReserveID(AObj.ClassName()));
  SavePVA(AObj.SavedID(), core::GetObjectPropertyValueArray(AObj));
  return AObj.SavedID();
}

void TDBObjStreamer::LoadObject(int32_t ObjID, core::TStreamableObject& AObj) {
  core::UpdateObjectFromPropertyValueArray(AObj, LoadPVA(ObjID));
  AObj.SetSavedID(ObjID);
}

void TDBObjStreamer::LoadObjects(const std::vector<int32_t>& ObjIDS,
                                 const std::vector<core::TStreamableObject*>& IntoObjs) {
  // The two lists are matched by position, so differing lengths are refused before anything is
  // read.
  if (ObjIDS.size() != IntoObjs.size()) throw Exception("Assertion failure");
  const AAPropertyValueArray loaded = LoadPVAArray(ObjIDS);
  // Loaded entries come in ID order and lack IDs without rows, so positions cannot be used. For
  // IDs 7, 3, 7 the load yields 3 and 7, and both objects asking for 7 are filled from the same
  // entry. The pointers stay valid because the loaded vector is not changed.
  std::map<int32_t, const RIDAPropertyValueArray*> byID;
  for (const RIDAPropertyValueArray& entry : loaded) byID[entry.ID] = &entry;
  for (size_t i = 0; i < ObjIDS.size(); ++i) {
    const auto found = byID.find(ObjIDS[i]);
    if (found == byID.end() || IntoObjs[i] == nullptr) continue;
    core::UpdateObjectFromPropertyValueArray(*IntoObjs[i], found->second->PVA);
    IntoObjs[i]->SetSavedID(found->second->ID);
  }
}

void TDBObjStreamer::DeleteObject(int32_t ObjID) {
  fDB.StartTransaction(true);
  try {
    const core::Variant id(ObjID);
    // The property rows go before the POB row they refer to, and both deletes share the
    // transaction, so no half-deleted object is committed.
    RunBound(fDB, "Delete from POP where POP_POB_ID = :IDPRM", {{"IDPRM", {core::ftInteger, id}}});
    RunBound(fDB, "Delete from POB where POB_ID = :IDPRM", {{"IDPRM", {core::ftInteger, id}}});
    fDB.Commit();
  } catch (...) {
    fDB.Rollback();
    throw;
  }
}

int32_t TDBObjStreamer::POBReserveID(const std::string& AClassName) {
  const int32_t id = fDB.ReserveSingleTableID("POB");
  RunBound(fDB, "Insert into POB (POB_ID, POB_CLASS) Values (:IDPRM, :CLASSPRM)",
           {{"IDPRM", {core::ftInteger, core::Variant(id)}},
            {"CLASSPRM", {core::ftString, core::Variant(AClassName)}}});
  return id;
}

void TDBObjStreamer::SavePVA(int32_t ObjID, const core::APropertyValueArray& pva) {
  // Encoding happens before the transaction starts, so a value that cannot be encoded leaves the
  // stored rows untouched and nothing to roll back.
  const std::vector<RPopRow> rows = EncodePopRows(pva);
  // POP may or may not have its own ID column. When it has, the insert names it and each row
  // reserves an ID; the text and the parameters must follow the same flag.
  const bool hasRowID = fDB.FieldExists("POP", "POP_ID");
  fDB.StartTransaction(true);
  try {
    const core::Variant id(ObjID);
    // Clearing the old rows first removes properties the object no longer has and keeps a second
    // save from doubling the others.
    RunBound(fDB, "Delete from POP where POP_POB_ID = :IDPRM", {{"IDPRM", {core::ftInteger, id}}});
    const std::string insert =
        std::string("Insert into POP (") + (hasRowID ? "POP_ID, " : "") +
        "POP_POB_ID, POP_PROP, POP_STR, POP_DATE, POP_INT, POP_FLOAT, POP_BLOB) Values (" +
        (hasRowID ? ":POPIDPRM, " : "") +
        ":IDPRM, :PROPPRM, :STRPRM, :DATEPRM, :INTPRM, :FLOATPRM, :BLOBPRM)";
    for (const RPopRow& row : rows) {
      std::vector<std::pair<std::string, std::pair<core::TFieldType, core::Variant>>> params;
      if (hasRowID)
        params.push_back({"POPIDPRM", {core::ftInteger, core::Variant(fDB.ReserveSingleTableID("POP"))}});
      params.push_back({"IDPRM", {core::ftInteger, id}});
      params.push_back({"PROPPRM", {core::ftString, core::Variant(row.Prop)}});
      params.push_back({"STRPRM", {core::ftString, row.Str}});
      params.push_back({"DATEPRM", {core::ftDateTime, row.Date}});
      params.push_back({"INTPRM", {core::ftInteger, row.Int}});
      params.push_back({"FLOATPRM", {core::ftFloat, row.Float}});
      params.push_back({"BLOBPRM", {core::ftBlob, row.Blob}});
      RunBound(fDB, insert, params);
    }
    // Commit stands inside the try, so a failing commit is rolled back like a failing insert.
    fDB.Commit();
  } catch (...) {
    fDB.Rollback();
    throw;
  }
}

core::APropertyValueArray TDBObjStreamer::LoadPVA(int32_t ObjID) {
  std::unique_ptr<sql::Tq3SQL> object = fDB.GetSQLObject();
  object->AddSQLTable("POP", "POP", false, "", true);
  AddPopFields(*object);
  object->SetCondition("POP_POB_ID = " + sql::IntegerParamMacro(ObjID));
  // Values come back ordered by property name, not in the order they were saved. An ID without
  // rows gives an empty array.
  object->AddSQLSortField("POP", "POP_PROP");
  core::APropertyValueArray values;
  ForEachRowOf(
      fDB, *object,
      [&](const std::vector<core::Variant>& row) { values.push_back(DecodePopRow(PopRowOf(row))); },
      true);
  return values;
}

AAPropertyValueArray TDBObjStreamer::LoadPVAArray(const std::vector<int32_t>& ObjIDs) {
  AAPropertyValueArray result;
  // An empty list would produce "in ()", which is not valid SQL in common dialects, so no query is
  // run.
  if (ObjIDs.empty()) return result;
  std::unique_ptr<sql::Tq3SQL> object = fDB.GetSQLObject();
  object->AddSQLTable("POP", "POP", false, "", true);
  AddPopFields(*object);
  std::string list;
  for (size_t i = 0; i < ObjIDs.size(); ++i) list += (i ? "," : "") + std::to_string(ObjIDs[i]);
  object->SetCondition("POP_POB_ID in (" + list + ")");
  object->AddSQLSortField("POP", "POP_POB_ID");
  object->AddSQLSortField("POP", "POP_PROP");
  ForEachRowOf(
      fDB, *object,
      [&](const std::vector<core::Variant>& row) {
        const int32_t id = row.at(0).AsInteger();
        // A new entry starts whenever the ID differs from the last one. This relies on POP_POB_ID
        // being the first sort field: rows 3, 3, 7 give two entries, while unsorted rows would
        // split an object.
        if (result.empty() || result.back().ID != id) result.push_back({{}, id});
        result.back().PVA.push_back(DecodePopRow(PopRowOf(row)));
      },
      true);
  return result;
}

std::vector<int32_t> TDBObjStreamer::GetMatchingIDs(const std::string& ClassType,
                                                    const std::vector<core::RPropertyComparison>& PCA,
                                                    int32_t MaxRecords) {
  std::unique_ptr<sql::Tq3SQL> object = fDB.GetSQLObject();
  object->AddSQLTable("POB", "POB", false, "", true);
  object->AddSQLField("POB", "POB_ID");
  std::string condition = "POB.POB_CLASS = _PRM(" + object->SQLString(ClassType) + ", s)";
  std::string sortColumn;
  for (size_t i = 0; i < PCA.size(); ++i) {
    const core::RPropertyComparison& comparison = PCA[i];
    // Each property is a separate POP row, so every comparison joins POP again under its own
    // alias. A first comparison of Size >= 5 becomes POP0.POP_PROP = Size and POP0.POP_INT >= 5; a
    // second one uses POP1.
    const std::string alias = "POP" + std::to_string(i);
    object->AddSQLTable("POP", alias, false, "", true);
    object->AddSQLJoin("POB", "POB_ID", alias, "POP_POB_ID");
    condition += " and " + alias + ".POP_PROP = _PRM(" +
                 object->SQLString(comparison.PropertyName) + ", s)";
    const char kind = ComparisonKind(comparison.ComparisonValue);
    // Without a comparable value or an operator, only the name condition remains, so the object
    // merely needs a row for that property.
    if (kind != 0) {
      sortColumn = kind == 'i' ? "POP_INT" : kind == 'f' ? "POP_FLOAT" : "POP_STR";
      if (!core::Trim(comparison.ComparisonOperator).empty())
        condition += " and " + alias + "." + sortColumn +
                     CheckedComparisonOperator(comparison.ComparisonOperator) +
                     ValuePart(comparison.ComparisonValue, kind, *object);
    }
    if (comparison.ComparisonSorted && !sortColumn.empty())
      object->AddSQLSortField(alias, sortColumn,
                              comparison.ComparisonDescending ? core::q3oDesc : core::q3oAsc);
  }
  object->SetCondition(condition);
  // The ID comes last as a tie-breaker, so equal sort values still give a fixed order, which also
  // fixes the IDs kept under a row limit.
  object->AddSQLSortField("POB", "POB_ID");
  if (MaxRecords >= 0) object->SetMaxRows(MaxRecords);
  std::vector<int32_t> ids;
  ForEachRowOf(fDB, *object,
               [&](const std::vector<core::Variant>& row) { ids.push_back(row.at(0).AsInteger()); });
  return ids;
}

std::vector<std::unique_ptr<core::TStreamableObject>> TDBObjStreamer::CreateMatchingObjects(
    const std::string& ClassType, const std::vector<core::RPropertyComparison>& PCA,
    int32_t MaxRecords) {
  std::vector<std::unique_ptr<core::TStreamableObject>> objects;
  // An ID without POP rows yields no object, since LoadPVAArray has no entry for it.
  for (const RIDAPropertyValueArray& entry : LoadPVAArray(GetMatchingIDs(ClassType, PCA, MaxRecords))) {
    std::unique_ptr<core::TStreamableObject> object =
        core::StreamableFactory().CreateObjectFromClassName(ClassType);
    // A class the factory does not know ends the whole call; objects built so far are freed with
    // the vector.
    if (!object) throw Exception("No streamable class named " + ClassType);
    core::UpdateObjectFromPropertyValueArray(*object, entry.PVA);
    object->SetSavedID(entry.ID);
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace kov::database

namespace kov::database {

TDBObjStreamer& TQ3Database::GetObjStreamer() {
  // Created on first use and kept, so later calls return the same streamer.
  if (!fObjStreamer) fObjStreamer = CreateObjectStreamer();
  return *fObjStreamer;
}

std::unique_ptr<TDBObjStreamer> TQ3Database::CreateObjectStreamer() {
  return std::make_unique<TDBObjStreamer>(*this);
}

}  // namespace kov::database
