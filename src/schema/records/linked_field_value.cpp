// The value of a logic field path relative to a current row: the path's
// first element picks the row the rest is read from (the stored row of the
// current ID, the connection's own rows, or the rows a link or a
// multi-value column reaches); the linked rows are read through pooled
// move-to datasets and walked as the row security walks paths.

#include <exception>
#include <memory>

#include "core/fn_access.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/records/record_access.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

using core::Variant;
using TFieldValueFn = std::function<Variant(const core::TStringList&)>;

// Runs Use on the row of ID as table's move-to dataset finds it; false when
// there is none. The dataset goes back to the pool whatever happens.
bool WithRow(TInternalTable& table, int32_t ID,
             const std::function<void(TMoveToDataset&, TTableRecord&)>& Use) {
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->MoveTo(ID);
  if (ds->Eof()) return false;
  auto* row = dynamic_cast<TTableRecord*>(ds->RecordAt(0));
  if (row == nullptr) return false;
  Use(*ds, *row);
  return true;
}

// The record-layer table of the structure's table Name (see RecordAccessOf);
// null when the structure has no such table or nothing keeps its rows.
TInternalTable* RowsOf(TTableStructure* structure, const std::string& Name) {
  TTableInfo* info = structure != nullptr ? structure->GetTableInfo(Name) : nullptr;
  return info != nullptr ? dynamic_cast<TInternalTable*>(RecordAccessOf(*info)) : nullptr;
}

// The row of ID in Name's table walked from the path's position From;
// false when there is no such row.
bool WalkRow(TTableStructure* structure, const std::string& Name, int32_t ID,
             const core::TStringList& Chain, int32_t From, Variant& Answer) {
  TInternalTable* table = RowsOf(structure, Name);
  return table != nullptr && WithRow(*table, ID, [&](TMoveToDataset&, TTableRecord& row) {
           Answer = row.SecurityGetFieldvalueFromPosition(Chain, From, nullptr);
         });
}

// A current row's column as an ID: null counts as 0.
int32_t IDOf(const Variant& value) { return value.IsNull() ? 0 : value.AsInteger(); }

Variant ColumnOf(const TFieldValueFn& GetFieldValueFunction, const std::string& FieldName,
                 core::TStringListObject Object = nullptr) {
  core::TStringList path;
  path.AddObject(FieldName, std::move(Object));
  return GetFieldValueFunction(path);
}

Variant OwnLine(TInternalTable& table, const core::TStringList& Chain) {
  TTableStructure* structure = table.TableInfo().OwningStructure();
  const std::string& kind = Chain[1];
  if (SameText(kind, "HASFA")) {
    if (Chain.Count() < 4) return Variant::Null();
    std::shared_ptr<core::TFunctionalAccessList> rights =
        structure != nullptr ? structure->FunctionalAccessList() : nullptr;
    const bool granted = rights && rights->HasRequiredFunctionalAccess(Chain[2], Chain[3], -1, false);
    return Variant(std::string(granted ? "Y" : "N"));
  }
  Variant answer = Variant::Null();
  if (SameText(kind, "USR"))
    WalkRow(structure, "USR", table.GetUserID(), Chain, 1, answer);
  else if (SameText(kind, "RES"))
    WalkRow(structure, "RES", table.GetResID(), Chain, 1, answer);
  else if (SameText(kind, "ORIGINATOR"))
    WalkRow(structure, "RES", table.GetOriginatorID(), Chain, 1, answer);
  return answer;
}

// A multi-value column named by the path's first element. Answers true
// when a single linked row was found, which ends the walk.
bool MultiValueStep(TTableStructure* structure, TTableFieldInfo& field,
                    const core::TStringList& Chain, const TFieldValueFn& GetFieldValueFunction,
                    Variant& Answer) {
  TInternalTable* values = RowsOf(structure, field.GetMultiValueTable());
  if (values == nullptr) return false;
  const Variant value = ColumnOf(GetFieldValueFunction, field.FieldName());
  if (core::isCollectionVariant(value) && Chain.Count() > 1) {
    Answer = core::VarCollectionCreate();
    const auto members = std::static_pointer_cast<core::TVariantCollectionData>(value.CustomData());
    for (const Variant& member : members ? members->Members() : std::vector<Variant>()) {
      const int32_t id = IDOf(member);
      if (id < 1) continue;
      WithRow(*values, id, [&](TMoveToDataset&, TTableRecord& row) {
        const Variant part = row.SecurityGetFieldvalueFromPosition(Chain, 2, nullptr);
        if (!part.IsNull()) core::AddToSet(part, Answer);
      });
    }
    return false;
  }
  const bool found = WithRow(*values, IDOf(value), [&](TMoveToDataset& ds, TTableRecord& row) {
    Answer = Chain.Count() == 2 ? ds.FieldByName(Chain[1]).AsVariant()
                                : row.SecurityGetFieldvalueFromPosition(Chain, 2, nullptr);
  });
  if (!found) Answer = Variant::Null();
  return found;
}

}  // namespace

Variant TInternalTable::GetLinkedFieldValueAsVar(const core::TStringList& Chain,
                                                 const TFieldValueFn& GetFieldValueFunction) {
  Variant answer = Variant::Null();
  try {
    if (Chain.Count() == 0) return answer;
    if (Chain.Count() == 1) {
      if (SameText(Chain[0], "ApplicationName")) return Variant(GetApplicationName());
      return GetFieldValueFunction(Chain);
    }
    if (SameText(Chain[0], "ORIGINAL")) {
      const int32_t id = IDOf(ColumnOf(GetFieldValueFunction, fTableInfo->IDFieldName()));
      WithRow(*this, id, [&](TMoveToDataset&, TTableRecord& row) {
        answer = row.SecurityGetFieldvalueFromPosition(Chain, 2, nullptr);
      });
      return answer;
    }
    if (SameText(Chain[0], "OwnLine")) return OwnLine(*this, Chain);

    TTableStructure* structure = fTableInfo->OwningStructure();
    TFieldInfoList& fields = FieldsList();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      auto* field = dynamic_cast<TTableFieldInfo*>(fields.GetItem(i));
      if (field == nullptr) continue;
      for (const auto& link : field->Links()) {
        if (!SameText(link->LinkTable(), Chain[0]) && !SameText(link->LinkName(), Chain[0]))
          continue;
        const int32_t id =
            IDOf(ColumnOf(GetFieldValueFunction, field->FieldName(), Chain.GetObject(0)));
        if (RowsOf(structure, link->LinkTable()) == nullptr) continue;
        answer = Variant::Null();
        if (WalkRow(structure, link->LinkTable(), id, Chain, 2, answer)) break;
      }
      if (!field->GetMultiValueTable().empty() && SameText(field->FieldName(), Chain[0]) &&
          MultiValueStep(structure, *field, Chain, GetFieldValueFunction, answer))
        break;
    }
    return answer;
  } catch (const std::exception&) {
    return Variant::Null();
  }
}

}  // namespace kov::schema
