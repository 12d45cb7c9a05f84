// The links of the schema load: the scripts' links saved until every table
// exists, and the rows of TLK (links, history and multi-value fields).

#include <memory>
#include <string>
#include <utility>

#include "core/text/ascii_case.h"
#include "database/schema_load/metadata_rows.h"
#include "database/schema_load/schema_load.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/debug_output.h"
#include "schema/fields/set_of_links_text.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database {

// The deletion type a script passes is left unnamed and dropped. SaveLinksToStructure later adds
// each saved link with dtNoDelete, so a script cannot make a link delete its detail rows.
void TLinkSave::AddLink(const std::string& MasterTable, const std::string& MasterField,
                        const std::string& DetailTable, const std::string& DetailField,
                        const std::string& MasterLinkName, const std::string& DetailLinkName,
                        schema::TLinkDeletionType) {
  fLinks.push_back(
      {MasterTable, MasterField, DetailTable, DetailField, MasterLinkName, DetailLinkName});
}

// Links go in by the order in which the scripts gave them. An exception from AddTableLink is not
// caught here: it ends the loop, leaves the later links out and reaches the caller.
void TLinkSave::SaveLinksToStructure(schema::TTableStructure& AStructure) const {
  for (const RLinkSave& link : fLinks)
    AStructure.AddTableLink(link.MasterTable, link.MasterField, link.DetailTable, link.Detailfield,
                            link.MasterLinkName, link.DetailLinkName, schema::dtNoDelete);
}

namespace {

// One row of TLK.
struct TlkRow {
  std::string kind;  // upper-cased
  std::string master;
  std::string masterField;
  std::string detail;
  std::string detailField;
  // Passed on as the link's master description for the MD kinds; for the HL and MV kinds it
  // becomes both the name and the description of the new field.
  std::string masterDescr;
  std::string detailDescr;
  // Read for the HL and MV kinds; the MD kinds ignore it.
  std::string linkTable;
};

// Turns one TLK row at a time into a link or a multi-value field of the structure. It holds
// references, so the session, structure and settings must outlive it.
class LinkLoader {
 public:
  LinkLoader(TQ3Database& session, schema::TTableStructure& structure,
             const TSchemaLoadSettings& settings)
      : session_(session), structure_(structure), settings_(settings) {}

  // The kind is compared exactly, so the caller must have upper-cased it. An exception from a
  // branch skips DescribeDetailField, and the detail field then keeps its description.
  void Apply(const TlkRow& row) {
    const std::string& kind = row.kind;
    if (kind == "MD") {
      AddLink(row, schema::dtDelete, settings_.AllowDegradeMD);
    } else if (kind == "MDN") {
      AddLink(row, schema::dtNoDelete, false);
    } else if (kind == "MDE") {
      AddLink(row, schema::dtEmpty, settings_.AllowDegradeMDE);
    } else if (kind == "MDZ") {
      AddLink(row, schema::dtZero, settings_.AllowDegradeMDZ);
    } else if (kind == "HL" || kind == "HLN") {
      AddMultiValueField(row, true, kind == "HL");
    } else if (kind == "MV" || kind == "MVN" || kind == "MV2" || kind == "MVN2") {
      // The digit in "MV2" and "MVN2" changes nothing here; the N is what turns the cascade off,
      // as it does in "HLN".
      AddMultiValueField(row, false, kind == "MV" || kind == "MV2");
    } else {
      // LoadTableLinks catches this for the single row, so an unknown kind costs that row and not
      // the rest of the read.
      throw EDatabaseSessionError("Unknown Link Type: " + kind);
    }
    DescribeDetailField(row);
  }

 private:
  bool Cascades(const std::string& master, const std::string& masterField,
                const std::string& detail, const std::string& detailField) {
    return session_.DBSchemaFKCascades(master, masterField, detail, detailField);
  }

  // When the database deletes the detail rows itself, a link that may be
  // degraded deletes nothing on its own.
  void AddLink(const TlkRow& row, schema::TLinkDeletionType deletion, bool mayDegrade) {
    // The session is asked about cascades only when the setting allows degrading. An "MD" row with
    // AllowDegradeMD on and a cascading foreign key gets dtNoDelete; with either one missing it
    // stays dtDelete.
    const schema::TLinkDeletionType used =
        mayDegrade && Cascades(row.master, row.masterField, row.detail, row.detailField)
            ? schema::dtNoDelete
            : deletion;
    // When the named master field is refused, the link is tried once more on the master's "_ID"
    // field: master "ABC" gives "ABC_ID". The retry passes the undegraded deletion type, since the
    // cascade test looked at row.masterField and not at this name. A second failure goes up to
    // LoadTableLinks.
    try {
      structure_.AddTableLink(row.master, row.masterField, row.detail, row.detailField,
                              row.masterDescr, row.detailDescr, used);
    } catch (const kov::Exception&) {
      structure_.AddTableLink(row.master, row.master + "_ID", row.detail, row.detailField,
                              row.masterDescr, row.detailDescr, deletion);
    }
  }

  // A history field (an integer) or a linked multi-value field (text of up
  // to 1000 characters) on the master table, its values in the detail
  // table and joined through the link table.
  void AddMultiValueField(const TlkRow& row, bool history, bool cascadeKind) {
    schema::TTableInfo* master = structure_.GetTable(structure_.IndexOf(row.master));
    if (!master) return;
    auto field = std::make_unique<schema::TTableFieldInfo>();
    field->SetMultiValueTable(row.detail);
    field->SetMultiValueLinkTable(row.linkTable);
    field->SetFieldName(row.masterDescr);
    field->SetFieldDescription(row.masterDescr);
    if (history) {
      field->SetMultiValueType(schema::mv_History);
      field->SetFieldType(core::ftInteger);
    } else {
      field->SetMultiValueType(schema::mv_Linked);
      field->SetFieldType(core::ftWideString);
      field->SetSize(schema::kSetOfLinksTextSize);
    }
    // The foreign key tested is the one from the link table back to the master. With master "ABC"
    // and link table "XYZ" its column is "XYZ_ABC_ID".
    const bool mayDegrade = history ? settings_.AllowDegradeHL : settings_.AllowDegradeMV;
    const bool degraded = mayDegrade && Cascades(row.master, row.masterField, row.linkTable,
                                                 row.linkTable + "_" + row.master + "_ID");
    // The link table's rows are marked for deletion only for the kinds without N, and then only if
    // the database does not already cascade to them.
    field->SetCascadeDeleteMVLTable(cascadeKind && !degraded);

    schema::TFieldInfoList& fields = master->FieldsList();
    const int32_t count = fields.Count();
    // With 5 fields and the change count at index 4, the new field takes number 4, is moved to
    // index 4, and the change-count field, now at index 5, gets number 5. The field is used again
    // after Remove, so Remove must not free it. The test for count > 0 keeps count - 1 from
    // becoming -1.
    if (master->HasChangeCount() && count > 0) {
      // The change-count column stays at the end of the stored fields.
      field->SetFieldNumber(count - 1);
      schema::TTableFieldInfo& added = master->AddField(std::move(field));
      fields.Remove(&added);
      fields.Insert(count - 1, &added);
      if (auto* last = dynamic_cast<schema::TTableFieldInfo*>(fields.GetItem(count)))
        last->SetFieldNumber(count);
    } else {
      field->SetFieldNumber(count);
      master->AddField(std::move(field));
    }
  }

  // An unknown table or field is passed over silently. When several rows name the same detail
  // field, the last one applied sets the description.
  void DescribeDetailField(const TlkRow& row) {
    schema::TTableInfo* detail = structure_.GetTable(structure_.IndexOf(row.detail));
    if (!detail) return;
    if (schema::TTableFieldInfo* field = detail->GetFieldInfo(row.detailField))
      field->SetFieldDescription(row.detailDescr);
  }

  TQ3Database& session_;
  schema::TTableStructure& structure_;
  const TSchemaLoadSettings& settings_;
};

}  // namespace

void LoadTableLinks(TQ3Database& Session, schema::TTableStructure& Structure,
                    const TSchemaLoadSettings& Settings) {
  LinkLoader loader(Session, Structure, Settings);
  int32_t seen = 0;
  try {
    TMetadataRows rows(Session, "TLK");
    for (; !rows.Eof(); rows.Next()) {
      // Counted before the row is applied, so the closing message includes rows that failed.
      ++seen;
      // The inner try keeps a faulty row from ending the read: its message goes to the debug
      // output and the loop moves on. Failures of opening or stepping through TLK reach the outer
      // handler, which returns without the closing message.
      try {
        TlkRow row;
        row.kind = core::UpperAscii(rows.Text("TLK_LINK"));
        row.master = rows.Text("TLK_MASTER");
        row.masterField = rows.Text("TLK_MASTER_FLD");
        row.detail = rows.Text("TLK_DETAIL");
        row.detailField = rows.Text("TLK_DETAIL_FLD");
        row.masterDescr = rows.Text("TLK_MASTER_DESCR");
        row.detailDescr = rows.Text("TLK_DETAIL_DESCR");
        row.linkTable = rows.Text("TLK_LINK_TBL");
        loader.Apply(row);
      } catch (const kov::Exception& e) {
        schema::Q3DSBreakableOutputDebugString(e.Message());
      }
    }
  } catch (const kov::Exception&) {
    // the read ends; the links added so far stay
    return;
  }
  schema::Q3DSBreakableOutputDebugString(std::to_string(seen) + " Links Processed");
}

}  // namespace kov::database
