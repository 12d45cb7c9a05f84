// The hover tip of a record in a grid: labelled values of the fields the
// page names (those the user may read), or of a resource's skills, as the
// "result" XML of "res" rows with "descr" and "val".

#include <charconv>
#include <memory>
#include <utility>

#include "core/stream/tag_array.h"
#include "core/text/string_utils.h"
#include "core/time/date_format.h"
#include "core/xml/xml_helpers.h"
#include "database/attributes/attribute_records.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_view.h"
#include "appclient/driver/dist_database.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "gateway/xml_child_text.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"

namespace kov::gateway {

namespace {

// The child's text as a whole integer (blanks around it allowed); 0 for
// any text that is not one, such as "4x" or "4.5", rather than its leading
// digits.
int32_t ChildInt(core::IXMLNode& ANode, const char* AName) {
  const std::string text(core::Trim(XmlChildText(ANode, AName)));
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end ? value : 0;
}

// The child elements of the root with that name, in order.
std::vector<core::IXMLNodePtr> Children(core::IXMLNode& ARoot, const std::string& AName) {
  std::vector<core::IXMLNodePtr> found;
  core::IXMLNodeListPtr children = ARoot.ChildNodes();
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (child && child->NodeType() == core::ntElement && child->NodeName() == AName)
      found.push_back(child);
  }
  return found;
}

// The catalogue's attribute of that id; false for an id it does not hold
// (a request's id that was not a whole number counts as 0), whose skill is
// then left out of the tip like an unknown field.
bool FindAttr(database::TAttributeCollection& ACatalogue, int32_t AID, database::RAttr& AAttr) {
  try {
    AAttr = ACatalogue.GetAttr(AID);
    return true;
  } catch (const database::EAttributeCatalogueError&) {
    return false;
  }
}

}  // namespace

std::string TGetDbData::GetHoverTip(int32_t AID, const std::string& ATable,
                                    const std::string& AHoverXml) {
  std::unique_ptr<IStructuredOutputter> out = GetStructuredOutputterForFormat("xml");
  RNode result = out->GetCollectionNode("result", {});
  auto addRes = [&](const std::string& ADescr, const std::string& AValue) {
    result.Children.push_back(out->GetCollectionNode(
        "res", {out->GetValueNode("descr", ADescr, "String"),
                out->GetValueNode("val", AValue, "String")}));
  };
  core::IXMLNodePtr root;
  try {
    root = core::GetTopNodeFromXml(AHoverXml);
  } catch (const std::exception&) {
    root = nullptr;  // a malformed request shows nothing
  }
  core::IXMLNodeListPtr rootChildren = root ? root->ChildNodes() : nullptr;
  core::IXMLNodePtr isSkill = rootChildren ? rootChildren->FindNode("isskl") : nullptr;
  try {
    if (root && root->NodeName() == "param" && isSkill && isSkill->NodeValAsString() == "true") {
      const server::TKovServerGlobals* globals = server::ServerGlobals();
      const bool zqx = globals != nullptr && globals->FZQXMode;
      const int32_t updateSet = globals != nullptr ? globals->FSklUpdateCol : -1;
      const int32_t wantedSet = globals != nullptr ? globals->FSklWantedCol : -1;
      database::TAttributeCollection& catalogue = GetSklAttrs();
      std::unique_ptr<database::TAttributeUpdater> reader = Require().GetAttrUpdater("RES", AID);
      for (const core::IXMLNodePtr& skill : Children(*root, "skl")) {
        const int32_t attrId = ChildInt(*skill, "attrid");
        const int32_t fieldId = ChildInt(*skill, "fieldid");
        const int32_t set = XmlChildText(*skill, "iswanted") == "true" ? wantedSet : updateSet;
        database::RAttr attr;
        if (!FindAttr(catalogue, zqx ? fieldId : attrId, attr)) continue;
        if (zqx) {
          const database::RAttrClass cls = catalogue.GetAttrClass(attr.AttrClass);
          if (cls.fields.empty()) continue;
          const database::RAttrField& field = cls.fields.front();
          core::Variant value;
          std::string text;
          if (reader->GetValue(AID, set, attr.ID, field.ID, value)) {
            // A tag value rates by its tags' text, as the reader shows it.
            text = core::isTagVariant(value) ? core::GetTagStringRepresentation(value)
                                             : core::VarToStr(value);
            if (field.LevelsGroup != 0)
              for (const database::RLevel& level : catalogue.GetLevelGroup(field.LevelsGroup).Levels)
                if (std::to_string(level.Value) == text) {
                  text = level.Description;
                  break;
                }
          }
          addRes(attr.Description, text);
        } else {
          addRes(attr.Description, reader->GetString(AID, set, attrId, fieldId));
        }
      }
    } else if (root && root->NodeName() == "param" && isSkill) {
      std::vector<std::string> names;
      for (const core::IXMLNodePtr& field : Children(*root, "tbl"))
        names.push_back(XmlChildText(*field, "fieldname"));
      schema::TTableInfo& table = RequireTable(ATable);
      std::unique_ptr<sql::Tq3Query> query = GetTableData(AID, table.TableName(), false, names, true);
      sql::TQueryReturn giveBack(query);
      schema::TQ3DataSet& ds = QueryDataset(*query);
      if (!ds.Eof()) {
        for (const std::string& name : names) {
          schema::TFieldInfo* info = table.GetFieldOrFunctionField(name, false);
          if (info == nullptr || !IsFieldVisible(info) ||
              !info->GetFieldSecurity().Contains(core::scRead))
            continue;
          std::string value;
          const core::TFieldType type = info->FieldType();
          if (info->AsTableField() != nullptr && info->IsDetailField() &&
              GetTableInfo(info->MasterTable()) != nullptr) {
            schema::TField* linked = ds.FindField(GetLinkedFieldAlias(*info, false));
            value = linked != nullptr ? linked->AsString() : std::string();
          } else if (schema::TField* field = ds.FindField(info->FieldName()); field == nullptr) {
            continue;
          } else if ((type == core::ftDate || type == core::ftDateTime) && !field->IsNull()) {
            const std::string format = type == core::ftDateTime && !FTimeFormat.empty()
                                           ? FDateFormat + " " + FTimeFormat
                                           : FDateFormat;
            value = core::FormatDateTime(format, field->AsDateTime());
          } else {
            value = DefaultFormatter().FormatField(*field);
          }
          addRes(info->GetFieldDescription(), value);
        }
      }
    }
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
  out->AddNode(std::move(result));
  return out->GetData(true);
}

}  // namespace kov::gateway
