// Loading the catalogue from its metadata tables through queries of a
// session. Every statement is composed as an SQL object with fixed names;
// the only values in conditions are IDs read from the catalogue itself.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "database/attributes/attribute_core.h"
#include "database/code_values.h"
#include "database/session.h"
#include "schema/fields/field_info.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

using CatalogueRow = std::vector<core::Variant>;

// Null and empty values both become 0, so later code cannot tell a missing ID from a stored 0; a
// field's group ID of 0 then counts as no group.
int32_t CatalogueInt(const core::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? 0 : value.AsInteger();
}
std::string CatalogueText(const core::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : core::VarToStr(value);
}
// Only the integer 1 sets a flag; null, 0 and 2 all read as false.
bool CatalogueFlag(const core::Variant& value) { return CatalogueInt(value) == 1; }

// The rows of one table's listed columns, in the given sort order.
class CatalogueReader {
 public:
  // One SQL object, owned by the reader, serves all its queries in turn, which is why each query
  // method starts by clearing it.
  explicit CatalogueReader(TQ3Database& DB) : db_(DB), sql_(DB.GetSQLObject()) {}

  // The values of a row stand in the order of the fields argument, and the loaders address them by
  // number: changing a field list means changing the row indexes that go with it.
  std::vector<CatalogueRow> Rows(const std::string& table, const std::vector<std::string>& fields,
                        const std::vector<std::string>& sort = {},
                        const std::string& condition = std::string()) {
    sql_->Clear();
    sql_->AddSQLTable(table);
    for (const std::string& field : fields) sql_->AddSQLField(table, field);
    for (const std::string& field : sort) sql_->AddSQLSortField(table, field);
    sql_->SetCondition(condition);
    return Collect();
  }

  // Fields of the first table joined (inner) to the second.
  std::vector<CatalogueRow> JoinedRows(const std::string& table, const std::string& field,
                              const std::string& other, const std::string& otherField,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::vector<std::pair<std::string, std::string>>& sort,
                              const std::string& condition = std::string()) {
    sql_->Clear();
    sql_->AddSQLTable(table);
    sql_->AddSQLTable(other);
    sql_->AddSQLJoin(table, field, other, otherField);
    for (const auto& [t, f] : fields) sql_->AddSQLField(t, f);
    for (const auto& [t, f] : sort) sql_->AddSQLSortField(t, f);
    sql_->SetCondition(condition);
    return Collect();
  }

  // Asked before a column that a database may lack is put into a query.
  bool HasField(const std::string& table, const std::string& field) {
    return db_.FieldExists(table, field);
  }

  TQ3Database& Db() { return db_; }

 private:
  // The rows are copied out in full before returning. That lets a caller loop over one result and
  // run the next query on the same reader inside the loop, as the class and level group loaders
  // do.
  std::vector<CatalogueRow> Collect() {
    std::vector<CatalogueRow> rows;
    ForEachRowOf(db_, *sql_, [&rows](const CatalogueRow& row) { rows.push_back(row); });
    return rows;
  }

  TQ3Database& db_;
  std::unique_ptr<sql::Tq3SQL> sql_;
};

std::vector<RAttrFieldType> LoadFieldTypes(CatalogueReader& reader) {
  std::vector<RAttrFieldType> types;
  for (const CatalogueRow& row : reader.Rows("AFT", {"AFT_TYPE", "AFT_ID", "AFT_TABLE"})) {
    RAttrFieldType type;
    type.TypeName = CatalogueText(row[0]);
    type.ID = CatalogueInt(row[1]);
    type.Table = CatalogueText(row[2]);
    // The value column's type comes from the schema; a value table the
    // schema does not know fails the load.
    schema::TFieldInfo* column = reader.Db().GetFieldInfo(type.Table, type.Table + "_VALUE");
    // For the table "AVT" the column looked up is "AVT_VALUE". One type without its column ends
    // the whole load, since FillFromDB then empties the lists.
    if (column == nullptr)
      throw EAttributeCatalogueError("The attribute value table " + type.Table +
                                     " has no column " + type.Table + "_VALUE");
    type.FieldType = column->FieldType();
    types.push_back(std::move(type));
  }
  return types;
}

// Runs one query for the classes and one more per class for its fields, so three classes take four
// queries.
std::vector<RAttrClass> LoadClasses(CatalogueReader& reader) {
  std::vector<RAttrClass> classes;
  for (const CatalogueRow& classRow : reader.Rows("ACL", {"ACL_ID", "ACL_DESCR"})) {
    RAttrClass attrClass;
    attrClass.ID = CatalogueInt(classRow[0]);
    attrClass.Name = CatalogueText(classRow[1]);
    // ACF holds the type by name; the join on AFT_TYPE turns it into the AFT_ID kept in FieldType.
    // Being an inner join, it leaves out a field whose type name has no AFT row.
    const std::vector<CatalogueRow> fieldRows = reader.JoinedRows(
        "ACF", "ACF_TYPE", "AFT", "AFT_TYPE",
        {{"ACF", "ACF_ID"},
         {"ACF", "ACF_DESCR"},
         {"ACF", "ACF_ALG_ID"},
         {"AFT", "AFT_ID"},
         {"ACF", "ACF_RULES"},
         {"ACF", "ACF_REQUESTRULES"},
         {"ACF", "ACF_TYPE"},
         {"ACF", "ACF_ORDER"},
         {"ACF", "ACF_UNITS"},
         {"ACF", "ACF_GROUP"},
         {"ACF", "ACF_INTEREST"}},
        {{"ACF", "ACF_ORDER"}}, "ACF_ACL_ID = " + std::to_string(attrClass.ID));
    for (const CatalogueRow& row : fieldRows) {
      RAttrField field;
      field.ID = CatalogueInt(row[0]);
      field.Name = CatalogueText(row[1]);
      field.LevelsGroup = CatalogueInt(row[2]);
      field.FieldType = CatalogueInt(row[3]);
      field.EditRule = CatalogueText(row[4]);
      // Both members take ACF_RULES; the stream reader likewise fills Rules from EditRule, so the
      // two stay equal whichever way the catalogue arrives.
      field.Rules = field.EditRule;
      field.RequestRule = CatalogueText(row[5]);
      field.TypeName = CatalogueText(row[6]);
      field.Order = CatalogueInt(row[7]);
      field.Units = CatalogueText(row[8]);
      field.Group = CatalogueText(row[9]);
      field.IsInterest = CatalogueFlag(row[10]);
      attrClass.fields.push_back(std::move(field));
    }
    classes.push_back(std::move(attrClass));
  }
  return classes;
}

std::vector<RAttr> LoadAttributes(CatalogueReader& reader) {
  const bool hasAchievement = reader.HasField("ATR", "ATR_ISACHIEVEMENT_BIT");
  std::vector<std::string> attrFields = {"ATR_ID", "ATR_DESCR", "ATR_ACL_ID", "ATR_TOPLEVEL",
                                         "ATR_INFO"};
  // The optional column goes last so that indexes 0 to 4 stay the same with or without it.
  if (hasAchievement) attrFields.push_back("ATR_ISACHIEVEMENT_BIT");
  // Children are ordered by parent, then by ATC_ORDER where that column exists, then by
  // description. Two children with the same order value thus come out alphabetically.
  std::vector<std::pair<std::string, std::string>> childSort = {{"ATC", "ATC_PAR_ATR_ID"}};
  if (reader.HasField("ATC", "ATC_ORDER")) childSort.push_back({"ATC", "ATC_ORDER"});
  childSort.push_back({"ATR", "ATR_DESCR"});

  // The children and security properties of every attribute, gathered by
  // parent in their sort order.
  std::map<int32_t, std::vector<int32_t>> children;
  // The join is on the child's ID, so ATR_DESCR in the sort is the child's description, and a link
  // to a child missing from ATR is dropped. The rows (5, 9), (5, 7), (8, 9) give 5 the children
  // {9, 7} and 8 the child {9}.
  for (const CatalogueRow& row :
       reader.JoinedRows("ATC", "ATC_CHD_ATR_ID", "ATR", "ATR_ID",
                         {{"ATC", "ATC_PAR_ATR_ID"}, {"ATC", "ATC_CHD_ATR_ID"}}, childSort))
    children[CatalogueInt(row[0])].push_back(CatalogueInt(row[1]));
  std::map<int32_t, std::vector<RAttrSecurityProperties>> properties;
  std::map<int32_t, std::string> lastKey;
  for (const CatalogueRow& row : reader.Rows("ASP", {"ASP_ATR_ID", "ASP_KEY", "ASP_VALUE"},
                                    {"ASP_ATR_ID", "ASP_KEY", "ASP_VALUE"})) {
    const int32_t attrID = CatalogueInt(row[0]);
    const std::string key = CatalogueText(row[1]);
    // Skipped before the map is touched, so an attribute with only empty keys gets no entry in
    // properties.
    if (key.empty()) continue;
    std::vector<RAttrSecurityProperties>& list = properties[attrID];
    // Relies on the sort by attribute and key, which puts equal keys next to each other. The rows
    // (5, "A", "x"), (5, "A", "y"), (5, "B", "z") give attribute 5 two properties: A with x and y,
    // and B with z.
    if (list.empty() || lastKey[attrID] != key) {
      list.push_back({key, {}});
      lastKey[attrID] = key;
    }
    list.back().Values.push_back(CatalogueText(row[2]));
  }

  std::vector<RAttr> attrs;
  // Sorting by ID fixes the load order, which GetAttrInd exposes as positions and which decides
  // between equal descriptions in the top-level order.
  for (const CatalogueRow& row : reader.Rows("ATR", attrFields, {"ATR_ID"})) {
    RAttr attr;
    attr.ID = CatalogueInt(row[0]);
    attr.Description = CatalogueText(row[1]);
    attr.AttrClass = CatalogueInt(row[2]);
    attr.TopLevel = CatalogueFlag(row[3]);
    attr.Info = CatalogueText(row[4]);
    // The test of hasAchievement must come first: without the column the row has only five values
    // and row[5] does not exist.
    attr.IsAchievement = hasAchievement && CatalogueFlag(row[5]);
    // Uses find because indexing the map would insert an empty list for every attribute without
    // children.
    if (auto found = children.find(attr.ID); found != children.end())
      attr.ChildNodes = found->second;
    if (auto found = properties.find(attr.ID); found != properties.end())
      attr.SecurityProperties = found->second;
    attrs.push_back(std::move(attr));
  }
  return attrs;
}

void LoadLevelGroups(CatalogueReader& reader, std::vector<RLevelGroup>& groups) {
  const bool multiPick = reader.HasField("ALG", "ALG_MULTI_PICK_BIT");
  const bool hasInfo = reader.HasField("ALG", "ALG_HAS_INFO_BIT");
  const bool shortInfo = reader.HasField("ALV", "ALV_SHORT_INFO");
  std::vector<std::string> groupFields = {"ALG_ID", "ALG_DESCR", "ALG_USEDD_BIT"};
  if (multiPick) groupFields.push_back("ALG_MULTI_PICK_BIT");
  if (hasInfo) groupFields.push_back("ALG_HAS_INFO_BIT");
  std::vector<std::string> levelFields = {"ALV_ID",  "ALV_VALUE", "ALV_DESCR", "ALV_NEXT_VALUE",
                                          "ALV_LVL", "ALV_INFO"};
  if (shortInfo) levelFields.push_back("ALV_SHORT_INFO");
  for (const CatalogueRow& row : reader.Rows("ALG", groupFields)) {
    RLevelGroup group;
    group.ID = CatalogueInt(row[0]);
    group.Description = CatalogueText(row[1]);
    group.UseDD = CatalogueFlag(row[2]);
    // The optional columns follow the three fixed ones in the order they were added above. With
    // both present they are at 3 and 4; with only ALG_HAS_INFO_BIT it is at 3. An absent one
    // leaves its flag false.
    size_t next = 3;
    if (multiPick) group.MultiPick = CatalogueFlag(row[next++]);
    if (hasInfo) group.HasInfoBit = CatalogueFlag(row[next++]);
    for (const CatalogueRow& level : reader.Rows("ALV", levelFields, {"ALV_VALUE"},
                                        "ALV_ALG_ID = " + std::to_string(group.ID))) {
      RLevel entry;
      entry.ID = CatalogueInt(level[0]);
      entry.Value = CatalogueInt(level[1]);
      entry.Description = CatalogueText(level[2]);
      entry.NextValue = CatalogueInt(level[3]);
      entry.Level = CatalogueInt(level[4]);
      entry.Info = CatalogueText(level[5]);
      // Without the ALV_SHORT_INFO column, level[6] does not exist and the full info stands in for
      // the short one.
      entry.ShortInfo = shortInfo ? CatalogueText(level[6]) : entry.Info;
      group.Levels.push_back(std::move(entry));
    }
    // Appended as loaded, so a failure later on keeps the groups so far.
    groups.push_back(std::move(group));
  }
}

std::vector<RAttributeSet> LoadSets(CatalogueReader& reader) {
  std::vector<RAttributeSet> sets;
  for (const CatalogueRow& row : reader.Rows("ATB", {"ATB_SETNAME", "ATB_ID", "ATB_TBL",
                                            "ATB_REQUESTATB_ID"})) {
    RAttributeSet set;
    set.Name = CatalogueText(row[0]);
    set.ID = CatalogueInt(row[1]);
    set.Table = CatalogueText(row[2]);
    // A null request set becomes 0, which marks a set that takes no requests.
    set.RequestSetID = CatalogueInt(row[3]);
    sets.push_back(std::move(set));
  }
  return sets;
}

}  // namespace

// Each list but the level groups is built completely before it replaces the old one. Even so a
// failed load does not bring back the earlier catalogue, unlike ReadfromStream, which leaves the
// core as it was.
void TAttributeCollectionCore::FillFromDB(TQ3Database& DB) {
  try {
    CatalogueReader reader(DB);
    fFieldTypes = LoadFieldTypes(reader);
    fAttrClasses = LoadClasses(reader);
    fAttr = LoadAttributes(reader);
    // Cleared only now because LoadLevelGroups appends. A failure in the three steps before leaves
    // the groups of an earlier load in place; one after this point leaves those read so far.
    fLevelGroups.clear();
    LoadLevelGroups(reader, fLevelGroups);
    fAttrSets = LoadSets(reader);
    // The lock covers only the reset of the cached order. The lists above are assigned without it,
    // so a load has to finish before other threads use the core.
    platform::MutexLock guard(fCS);
    // Cached positions belong to the previous fAttr and could name other attributes or lie past
    // the end of the new list.
    fTopLevelArray.clear();
    fTopNodesCalculated = false;
  } catch (...) {
    // Runs for an exception of any type, and the bare throw then passes the original one on
    // unchanged.
    EmptyAfterFailedLoad();
    throw;
  }
}

}  // namespace kov::database
