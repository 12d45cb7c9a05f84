/*
 * Builds the XML that describes one record's fields for a dialog: how each is labelled and edited,
 * and what it holds. GetTableComponentsAsXml opens the record's datasets once in a TRecordSources,
 * walks the table's fields with the mandatory ones first, and has FieldNode make a node for each
 * field it lets through. FieldNode chooses the field and dataset the value comes from, and
 * GetDSVals turns that column into an id, a value and, where it applies, a display text.
 * Descriptions of linked records are shown subject to the user's rights.
 */
#include "webctl/record_components/record_components.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "core/time/date_format.h"
#include "gateway/field_metadata.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/descriptions/description_nodes.h"
#include "webctl/field_control/field_control.h"
#include "webctl/session_helpers/web_utils.h"

namespace kov::webctl {
namespace {

using description_nodes::Collection;
using description_nodes::Text;
using description_nodes::Value;
using gateway::RNode;


// Both kinds hold a list of entries instead of a single value; GetDSVals reads either through
// GetHistoryArray.
bool IsMultiValue(const schema::TFieldInfo& field) {
  return field.MultiValueType() == schema::mv_Linked || field.MultiValueType() == schema::mv_History;
}

// Whether the user may read record AID of the table: the gateway reads it
// with the user's rights, so a record the row rules hide answers nothing.
bool LinkedRecordVisible(gateway::TGetDbData& db, const std::string& table, int32_t id) {
  // The id test comes first, so the 0 of an empty link never reaches the gateway.
  return id > 0 && !db.GetRecordText(table, id, table + "_ID").empty();
}

std::string FormatDate(gateway::TGetDbData& db, core::TDateTime value, bool withTime) {
  // The whole part of the value is the day and the fraction the time: 45000.5 is noon and gets its
  // time when withTime is set, while 45000.0, midnight, shows as a bare date.
  const bool hasTime = value - std::floor(value) != 0;
  return core::FormatDateTime(db.FDateFormat + (withTime && hasTime ? " hh:mm" : ""), value);
}

// The history's entries as one text: each entry's description, followed
// for a dated history by ": " and its date.
std::string HistoryText(gateway::TGetDbData& db, const core::THistoryArray& history,
                        schema::TFieldInfo& field) {
  const std::string table = field.GetMultiValueTable();
  std::string text;
  for (const core::TLinkedMVFieldBit& entry : history) {
    if (!text.empty()) text += ", ";
    text += db.GetNameFromID(table, entry.HistoryID());
    if (field.MultiValueType() == schema::mv_History)
      text += ": " + FormatDate(db, entry.HistoryStart(), false);
  }
  return text;
}

const gateway::TKvpNumberFormatterManager& Formatter(gateway::TGetDbData& db) {
  const gateway::TKvpNumberFormatterManager* own = db.NumberFormatterManager();
  return own != nullptr ? *own : gateway::TGetDbData::DefaultFormatter();
}

bool Listed(const std::vector<std::string>* limit, const std::string& name) {
  // A null list means no limit, whereas an empty list lets no field through.
  return limit == nullptr || std::find(limit->begin(), limit->end(), name) != limit->end();
}

// The record's datasets, given back however the reply ends. A table held
// in memory is read through its move-to dataset and the dialog's
// replacement query; any other table through one record query of the
// gateway (the readable stored columns with their link descriptions, read
// with the user's rights), which then also holds the replacement columns.
struct TRecordSources {
  schema::TMoveToDataSetPtr moveTo;
  std::unique_ptr<sql::Tq3Query> record;
  std::unique_ptr<sql::Tq3Query> replacements;

  TRecordSources(gateway::TGetDbData& db, const std::string& table, int32_t id) {
    moveTo = db.GetTableDataFromMoveTo(id, table);
    // The record query runs only when there is no move-to dataset, so at most one of the two is
    // set.
    if (!moveTo) record = db.GetTableData(id, table, true, {}, false);
    replacements = db.GetTableDataForReplacementFields(id, table);
  }
  // Only the two queries go back to the cache, each tested first because either may be null;
  // moveTo is released by its own pointer type.
  ~TRecordSources() {
    if (record) sql::Tq3Query::FreeToCache(std::move(record));
    if (replacements) sql::Tq3Query::FreeToCache(std::move(replacements));
  }
  TRecordSources(const TRecordSources&) = delete;
  TRecordSources& operator=(const TRecordSources&) = delete;

  // The dataset stays owned by this object, so the pointer is good only while the object lives.
  // Null means there is neither source, which FieldNode treats as a missing record.
  schema::TQ3DataSet* Own() {
    if (moveTo) return moveTo.get();
    return record ? &gateway::TGetDbData::QueryDataset(*record) : nullptr;
  }
  schema::TQ3DataSet* Replacements() {
    return replacements ? &gateway::TGetDbData::QueryDataset(*replacements) : Own();
  }
};

RNode FieldNode(gateway::TGetDbData& db, schema::TTableInfo& table, schema::TFieldInfo& field,
                TRecordSources& sources, bool AViewOnly) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string& name = field.FieldName();
  // Without globals a field stands for itself. A replacement that differs from the name therefore
  // proves that globals is set, which the branch below relies on when it uses the pointer without
  // a test.
  const std::string replacement = globals ? globals->GetDetailsDialogFieldReplacement(name) : name;
  schema::TFieldInfo* source = &field;
  schema::TQ3DataSet* ds = sources.Own();
  bool viewOnly = AViewOnly;
  schema::TFieldInfo* other = replacement != name
                                  ? db.GetFieldOrFunctionFieldInfo(table.TableName(), replacement, false)
                                  : nullptr;
  // A replacement name that finds no field leaves other null, and the field then shows its own
  // column from the record's own dataset.
  if (other != nullptr) {
    viewOnly = AViewOnly || globals->IsTableFieldReadOnlyInEditDlg(replacement);
    source = other;
    ds = sources.Replacements();
  } else {
    viewOnly = AViewOnly || (globals && globals->IsTableFieldReadOnlyInEditDlg(name));
  }
  int32_t id = -1;
  RNode val = Text("val", "");
  RNode disp;
  // A dataset the table does not have counts as a missing record.
  if (ds == nullptr || ds->Eof()) {
    disp = Text("disp-val", "");
  } else {
    GetDSVals(db, *ds, *source, id, val, disp, viewOnly);
  }
  // For a missing record the id stays -1 and the value empty.
  RNode value = Collection("value", {Value("id", id, "Integer"), std::move(val)});
  // An empty NodeName means GetDSVals made no display text, as for a linked record or a field that
  // is read-only in the dialog.
  if (!AViewOnly && !disp.NodeName.empty()) value.Children.push_back(std::move(disp));
  // Name, description, sizes and the mandatory mark come from the field itself even when its value
  // and id were read from a replacement.
  return Collection(
      "field",
      {Value("mandatory", field.GetMandatory() ? 1 : 0, "IntBool"), Text("name", name),
       Text("descr", GetFieldDescription(field)),
       Value("size", static_cast<int32_t>(field.GetSize()), "Integer"),
       Value("char-size", field.GetCharSetMaxSizeChars(), "Integer"),
       GetControlAsRNODE(db, table.TableName(), name, true, viewOnly, false, ""), std::move(value)});
}

}  // namespace

void GetDSVals(gateway::TGetDbData& ADbData, schema::TQ3DataSet& ADS, schema::TFieldInfo& AFieldInfo,
               int32_t& AID, RNode& AVal, RNode& ADispVal, bool AIsViewOnly) {
  // The outputs are reset first, so that each early return below leaves them defined: id -1, an
  // empty value and no display node.
  AID = -1;
  ADispVal = RNode();
  AVal = Text("val", "");
  if (ADS.Eof()) return;
  schema::TField* column = ADS.FindField(AFieldInfo.FieldName());
  if (column == nullptr) return;
  const std::string& name = AFieldInfo.FieldName();
  if (AFieldInfo.IsDetailField() && AFieldInfo.AsTableField() != nullptr) {
    const std::string master = AFieldInfo.MasterTable();
    // A null link gives 0, which sets it apart from the -1 of a missing row or column, or of a
    // field that links to nothing.
    AID = column->IsNull() ? 0 : column->AsInteger();
    // The joined column is named after the master table and this field: a field JOB_REF that links
    // to table JOB looks for JOB_DESCR_JOB_REF, and one that links to USR for
    // USR_FULLNAME_JOB_REF.
    const std::string joined = master == "USR" ? "USR_FULLNAME_" + name : master + "_DESCR_" + name;
    if (schema::TField* descr = ADS.FindField(joined)) {
      // A description the dataset carries is shown only for a record the
      // user may see, whoever read the dataset.
      if (LinkedRecordVisible(ADbData, master, AID))
        AVal = Text("val", descr->IsNull() ? std::string() : descr->AsString());
      return;
    }
    // Read with the user's rights: a record the row rules hide gives
    // nothing.
    const std::string field = master == "USR" ? "USR_FULLNAME" : master + "_DESCR";
    AVal = Text("val", ADbData.GetRecordText(master, AID, field));
    return;
  }
  if (AFieldInfo.FieldType() == core::ftDate || AFieldInfo.FieldType() == core::ftDateTime) {
    // A null date becomes 0, and 0 or less counts as no date, so the value stays empty and no
    // display text is made.
    const core::TDateTime value = column->IsNull() ? 0 : column->AsDateTime();
    if (value <= 0) return;
    // Viewing needs one text, with the time if there is one. Editing needs the date picker's form
    // as the value and the user's date format, without a time, beside it.
    if (AIsViewOnly) {
      AVal = Text("val", FormatDate(ADbData, value, true));
    } else {
      AVal = Text("val", DatePickerText(value));
      ADispVal = Text("disp-val", FormatDate(ADbData, value, false));
    }
    return;
  }
  if (IsMultiValue(AFieldInfo)) {
    const core::THistoryArray history = ADS.GetHistoryArray(*column);
    const std::string text = HistoryText(ADbData, history, AFieldInfo);
    if (AIsViewOnly) {
      AVal = Text("val", text);
    } else {
      // An editable history travels as structured XML, with the joined text beside it for display.
      auto xml = gateway::InterfaceStructuredOutputterForFormat("xml");
      AVal = Collection("val", {gateway::GetHistoryArrayAsXml(history, *xml, ADbData, &AFieldInfo)});
      ADispVal = Text("disp-val", text);
    }
    return;
  }
  const gateway::TKvpNumberFormatterManager& formatter = Formatter(ADbData);
  try {
    // The third argument is true only when editing, so the value of a view has the same form as
    // the display text of an edit.
    AVal = Text("val", formatter.FormatField(*column, &AFieldInfo, !AIsViewOnly, ADbData.FDateFormat));
    if (!AIsViewOnly)
      ADispVal = Text("disp-val", formatter.FormatField(*column, &AFieldInfo, false, ADbData.FDateFormat));
  } catch (const std::exception& e) {
    // One field that cannot be formatted shows this text instead of ending the whole reply. It
    // also replaces a value already formatted when only the display text fails.
    AVal = Text("val", "Error evaluating field value");
    server::LogErrorLine(std::string("Error calling NumberFormatterManager.FormatField: ") + e.what());
  }
}

std::string GetTableComponentsAsXml(gateway::TGetDbData& ADbData, const std::string& ATable,
                                    int32_t AID, bool AViewOnly,
                                    const std::vector<std::string>* ALimitToFields) {
  RNode xml = Collection("xml");
  schema::TTableInfo* table = ADbData.GetTableInfo(ATable);
  // An unknown table gives the bare root node, not an error.
  if (table == nullptr) return description_nodes::AsXml(xml);
  // Opened once, so that all fields of the reply share the same datasets.
  TRecordSources sources(ADbData, table->TableName(), AID);
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string diary = globals ? globals->FDiaryFieldName : std::string();
  // Two passes over the same ordered list keep the table's order within each group: of A, B and C
  // with only B mandatory, the reply holds B, A, C.
  for (const bool mandatoryPass : {true, false}) {
    for (schema::TFieldInfo* field : table->getOrderedFieldList().Items()) {
      if (field == nullptr || field->GetMandatory() != mandatoryPass) continue;
      // The diary field is let in by name even when it is no table field; an empty configured name
      // must match nothing, hence the test.
      const bool taken = field->AsTableField() != nullptr || (!diary.empty() && field->FieldName() == diary);
      if (!taken || !field->GetFieldSecurity().Contains(core::scRead) || field->Hidden() ||
          !Listed(ALimitToFields, field->FieldName()))
        continue;
      xml.Children.push_back(FieldNode(ADbData, *table, *field, sources, AViewOnly));
    }
  }
  return description_nodes::AsXml(xml);
}

std::string GetHistoryArrayAsXmlString(const core::THistoryArray& AHistArray,
                                       gateway::TGetDbData& ADbData,
                                       schema::TTableFieldInfo* AFieldInfo) {
  // Gives the same history XML that GetDSVals puts into an editable field, without the value node
  // around it.
  auto xml = gateway::InterfaceStructuredOutputterForFormat("xml");
  return description_nodes::AsXml(gateway::GetHistoryArrayAsXml(AHistArray, *xml, ADbData, AFieldInfo));
}

}  // namespace kov::webctl
