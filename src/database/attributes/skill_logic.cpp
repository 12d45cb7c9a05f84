/*
 * Connects attribute logic with the interpreter and record rows: one function lends a positioned
 * dataset to a callback, the other evaluates a logic text through a wrapper's callbacks.
 */
#include "database/attributes/skill_logic.h"

#include <memory>

#include "core/logic/logic_interpreter.h"
#include "database/security/attribute_properties.h"
#include "database/session.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::database {

void WithRecordDataset(TQ3Database& DB, const std::string& Table, int32_t ID,
                       const Callback<void(schema::TQ3DataSet*)>& Use) {
  schema::TTableInfo* info = DB.GetSchemaTableInfo(Table);
  // No table info and record access of another type both end as null, so Use still runs, once,
  // without a dataset.
  auto* table = info ? dynamic_cast<schema::TInternalTable*>(info->RecordAccess()) : nullptr;
  if (table == nullptr) {
    Use(nullptr);
    return;
  }
  schema::TMoveToDataSetPtr ds = table->GetMoveToDataSet();
  ds->MoveTo(ID);
  Use(ds.get());
}

bool RunSkillLogic(const std::string& Logic, TAttrPropertyWrapper& Wrapper) {
  std::unique_ptr<core::ILogicInterpreter> slp = core::CreateLogicInterpreter();
  slp->SetSource(Logic);
  // Both callbacks go in before Execute, since the logic can only reach values and functions
  // through them while it runs.
  slp->SetGetFieldValueFn(Wrapper.FieldValueFunction());
  slp->SetRunCustomFnFn(Wrapper.CustomFunctionHandler());
  slp->Execute();
  return slp->GetBoolResult();
}

}  // namespace kov::database
