/*
 * Turns a saved search into the selection XML of the search control and reads posted selection XML
 * back into a saved search. Writing builds a tree of typed leaves and groups through
 * SelectionWriter and lets the outputter turn it into text. Reading finds each section by name
 * under the top element, so the order of sections in the post does not matter, and hands the lists
 * to one reader each. Table and skill lines share ReadCommon, which needs the line's field type
 * and therefore runs after the type lookup. Numbers that do not convert fall back to defaults,
 * while an impossible date leaves the read as an exception.
 */
#include "webctl/selections/search_fav_xml.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/text/string_utils.h"
#include "core/text/web_encoding.h"
#include "core/variant/variant.h"
#include "core/xml/xml_dates.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "database/attributes/attribute_view.h"
#include "gateway/data_gateway.h"
#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/text_numbers.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"

namespace kov::webctl {
namespace {

using gateway::ARNode;
using gateway::IStructuredOutputter;
using gateway::RNode;

// Looks at the server globals on each call and gives false while there are none, so the writer and
// the skill reader then work without the additional "ind" leaves.
bool ZQXMode() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr && globals->FZQXMode;
}

// ---------------------------------------------------------------- writing

class SelectionWriter {
 public:
  // Keeps a reference and does not own the outputter, which has to live as long as the writer and
  // the nodes still being assembled.
  explicit SelectionWriter(IStructuredOutputter& AOut) : out_(AOut) {}

  RNode Int(const char* AName, int32_t AValue) { return out_.GetValueNode(AName, AValue, "Integer"); }
  RNode Bool(const char* AName, bool AValue) { return out_.GetValueNode(AName, AValue, "Boolean"); }
  // Used for "locked". ReadCommon tests that leaf against "1", whereas FlagOf tests the other
  // flags against "true", so Bool and IntBool are not interchangeable.
  RNode IntBool(const char* AName, bool AValue) {
    return out_.GetValueNode(AName, AValue, "IntBool");
  }
  RNode Date(const char* AName, core::TDateTime AValue) {
    return out_.GetValueNode(AName, core::Variant::Date(AValue), "Date");
  }
  RNode Double(const char* AName, double AValue) {
    return out_.GetValueNode(AName, AValue, "Double");
  }
  RNode Str(const char* AName, const std::string& AValue) {
    return out_.GetValueNode(AName, AValue, "String");
  }
  RNode Group(const char* AName, const ARNode& AChildren) {
    return out_.GetCollectionNode(AName, AChildren);
  }

  // "val", "imp", "locked" and "ismultival" of a selection line.
  void AppendCommon(ARNode& ANodes, const gateway::TSearchResData& ALine, bool AAllowEdit) {
    ANodes.push_back(Str("val", ALine.FValue));
    ANodes.push_back(Str("imp", ALine.FImportance));
    // A line's own lock survives in an editable selection: AAllowEdit true with FLocked true still
    // writes locked, and only true with false writes an unlocked line.
    ANodes.push_back(IntBool("locked", !AAllowEdit || ALine.FLocked));
    // The flag is derived from the operator and not stored on the line. On the way back ReadCommon
    // uses it to decide whether "val" holds a history list or a single text.
    ANodes.push_back(Bool("ismultival", ALine.FOperator == gateway::OPER_IN_V));
  }

 private:
  IStructuredOutputter& out_;
};

// The two dates sit in a "val" leaf inside their own group, while "hours" is a bare number; this
// is why HoursOf has to accept an element without a "val" child.
RNode DateRangeNode(SelectionWriter& w, const gateway::TMarketDateRange& ARange) {
  return w.Group("drange", {w.Int("id", ARange.DateRangeID), w.Int("changecount", ARange.Change_Count),
                            w.Group("sdate", {w.Date("val", ARange.StartDate)}),
                            w.Group("edate", {w.Date("val", ARange.EndDate)}),
                            w.Double("hours", ARange.Hours), w.Bool("usehours", ARange.UseHours),
                            w.Group("component", {w.Int("id", ARange.CmpID), w.Str("val", ARange.CmpName)})});
}

// Writes the leaves particular to a table line first and lets AppendCommon add the ones shared
// with skill lines, so a new shared leaf belongs there and in ReadCommon.
RNode TableLineNode(SelectionWriter& w, const gateway::TSearchResData& ALine, bool AAllowEdit) {
  ARNode nodes{w.Int("tbllogical", ALine.FLogical), w.Str("table", ALine.FTableName),
               w.Str("field", ALine.FFieldName), w.Int("oper", ALine.FOperator),
               w.Int("id", ALine.FIDValue)};
  w.AppendCommon(nodes, ALine, AAllowEdit);
  return w.Group("tblsel", nodes);
}

RNode SkillLineNode(SelectionWriter& w, const gateway::TSearchSkillData& ALine, bool AAllowEdit) {
  ARNode nodes{w.Int("attrid", ALine.FSklAttrID),       w.Str("attrname", ALine.FSklAttr),
               w.Int("parattrid", ALine.FSklParAttrID), w.Str("parattrname", ALine.FSklParAttrName),
               w.Int("fieldid", ALine.FSklFieldID),     w.Str("fieldname", ALine.FFieldName),
               w.Int("oper", ALine.FOperator)};
  w.AppendCommon(nodes, ALine, AAllowEdit);
  // One positive id is enough to write all four leaves. With ids of -1 and -1 they are left out,
  // and ReadSkillLines gives -1 again for an id it cannot read as a number.
  if (ZQXMode() && (ALine.FIndSklAttrID > 0 || ALine.FIndSklFieldID > 0)) {
    nodes.push_back(w.Int("indattrid", ALine.FIndSklAttrID));
    nodes.push_back(w.Str("indattrname", ALine.FIndSklAttr));
    nodes.push_back(w.Int("indfieldid", ALine.FIndSklFieldID));
    nodes.push_back(w.Str("indfieldname", ALine.FIndSklField));
  }
  return w.Group("sklsel", nodes);
}

// ---------------------------------------------------------------- reading

using core::IXMLNodePtr;

// Accepts a null node and a node without a child list, giving null for both, so callers can test
// the result in an if and skip an optional section.
IXMLNodePtr Child(const IXMLNodePtr& ANode, const char* AName) {
  if (!ANode) return nullptr;
  core::IXMLNodeListPtr children = ANode->ChildNodes();
  return children ? children->FindNode(AName) : nullptr;
}

// The element children of a node in document order (text between elements
// is not a line).
std::vector<IXMLNodePtr> ElementChildren(const IXMLNodePtr& ANode) {
  std::vector<IXMLNodePtr> out;
  // A null node gives an empty list, which lets the section readers loop over the result without a
  // check of their own.
  core::IXMLNodeListPtr children = ANode ? ANode->ChildNodes() : nullptr;
  if (!children) return out;
  for (int32_t i = 0; i < children->Count(); ++i) {
    IXMLNodePtr child = children->GetNode(i);
    if (child && child->NodeType() == core::ntElement) out.push_back(child);
  }
  return out;
}

std::string Text(const IXMLNodePtr& ANode, const char* AName) {
  return core::GetNodeValAsStr(ANode, AName);
}

// The converted number counts only if the conversion succeeds: "17" gives 17, and "abc" with a
// default of -1 gives -1. Each caller picks the default that suits its leaf, such as -1 for the id
// of a table line and 0 for an operator.
int32_t IntOf(const IXMLNodePtr& ANode, const char* AName, int32_t ADefault) {
  int32_t value = 0;
  return gateway::TryTextToInt32(Text(ANode, AName), value) ? value : ADefault;
}

// The comparison is exact, so "True", "1" and an empty text all read as false.
bool FlagOf(const IXMLNodePtr& ANode, const char* AName) { return Text(ANode, AName) == "true"; }

// The posted day/month/year: today unless the text splits into exactly
// three parts; a part that is no number reads as day 1, month 1 or the
// year 2000; a day or month that does not exist raises EConvertError.
core::TDateTime DateOf(const std::string& AText) {
  std::string day, month, year;
  if (!core::SplitDayMonthYear(AText, day, month, year)) return core::TodayDate();
  auto part = [](const std::string& AValue, int32_t ADefault) {
    int32_t value = 0;
    return gateway::TryTextToInt32(AValue, value) ? value : ADefault;
  };
  // The parts go in as year, month, day, the reverse of the split. The parts 31, x and 2024 give
  // 31 January 2024 because the month falls back to 1; 31, 4 and 2024 are all numbers, pass the
  // defaults and raise, as April has 30 days.
  return core::EncodeDayMonthYear(part(year, 2000), part(month, 1), part(day, 1));
}

// The hours of a posted date range: the number of a "val" child, or the
// element's own number as the writer emits it; 0 when it is no number.
double HoursOf(const IXMLNodePtr& AHours) {
  // AHours must not be null, since the element itself is read when it has no "val" child;
  // ReadDateRanges checks this before the call.
  const std::string text = Child(AHours, "val") ? Text(AHours, "val") : AHours->NodeValAsString();
  double value = 0;
  return core::LocaleTextToFloat(std::string(core::Trim(text)), value) ? value : 0;
}

// A posted history list in the form the history reader takes; names are
// XML-escaped again, and so are the ids and dates, so that a hostile text
// cannot add elements to the list.
std::string HistoryValue(const IXMLNodePtr& AVal) {
  // The list is taken as the first child of "val" whatever its name is, because the result gets a
  // "history" element of its own. A "val" without children gives an empty text, not an empty list.
  core::IXMLNodePtr list = AVal ? AVal->firstChild() : nullptr;
  if (!list) return {};
  std::string out = "<history>";
  // An entry with id 5, name "A & B" and an empty date becomes <hist><id>5</id><name>A &amp;
  // B</name><date></date></hist>. Children other than id, name and date are dropped.
  for (const IXMLNodePtr& hist : ElementChildren(list)) {
    out += "<hist><id>" + core::GetXMLString(Text(hist, "id")) + "</id><name>" +
           core::GetXMLString(Text(hist, "name")) + "</name><date>" +
           core::GetXMLString(Text(hist, "date")) + "</date></hist>";
  }
  return out + "</history>";
}

// Fills the fields that table and skill lines have in common. FFieldType must be settled before
// the call, because it decides whether the value is also converted to a date.
void ReadCommon(const IXMLNodePtr& ANode, gateway::TSearchResData& ALine) {
  ALine.FOperator = IntOf(ANode, "oper", 0);
  const bool multi = FlagOf(ANode, "ismultival");
  // Without the multi-value flag "val" holds one plain text and no history list, so an in-list
  // operator would have nothing to list; it is turned into the equals operator.
  if (ALine.FOperator == gateway::OPER_IN_V && !multi) ALine.FOperator = gateway::OPER_EQUALS_V;
  ALine.FValue = multi ? HistoryValue(Child(ANode, "val")) : Text(ANode, "val");
  // The posted text stays in FValue and the date goes beside it in FDateValue. DateOf can raise
  // here, which ends the whole read before this line is added to the search.
  if (gateway::IsDateFieldType(ALine.FFieldType)) ALine.FDateValue = DateOf(ALine.FValue);
  ALine.FImportance = Text(ANode, "imp");
  ALine.FLocked = Text(ANode, "locked") == "1";
}

// Adds one range per element child, whatever its name. A missing child element leaves the range's
// own initial value in place, while a start or end date that is present but cannot be split
// becomes today.
void ReadDateRanges(const IXMLNodePtr& ANode, gateway::TSearchFav& AFav) {
  for (const IXMLNodePtr& item : ElementChildren(ANode)) {
    gateway::TMarketDateRange range;
    range.DateRangeID = IntOf(item, "id", -1);
    range.Change_Count = IntOf(item, "changecount", 0);
    if (IXMLNodePtr start = Child(item, "sdate")) range.StartDate = DateOf(Text(start, "val"));
    if (IXMLNodePtr end = Child(item, "edate")) range.EndDate = DateOf(Text(end, "val"));
    if (IXMLNodePtr hours = Child(item, "hours")) range.Hours = HoursOf(hours);
    // The presence test keeps the initial value when the leaf is missing; calling FlagOf alone
    // would turn a missing leaf into false.
    if (Child(item, "usehours")) range.UseHours = FlagOf(item, "usehours");
    if (IXMLNodePtr component = Child(item, "component")) {
      range.CmpID = IntOf(component, "id", 0);
      range.CmpName = Text(component, "val");
    }
    AFav.FDateRanges.push_back(std::move(range));
  }
}

// Fills entries that the search already offers under the posted lookup instead of adding new ones;
// an unknown lookup is passed over. The kind of entry decides how the value is stored: skill text,
// date, id of a detail record or plain text.
void ReadKeyAttrs(const IXMLNodePtr& ANode, gateway::TSearchFav& AFav,
                  schema::TTableInfo* ABaseTable) {
  for (const IXMLNodePtr& item : ElementChildren(ANode)) {
    const std::string value = Text(item, "val");
    gateway::TEscData* entry = AFav.GetEscDataByName(Text(item, "lookup"));
    if (entry == nullptr) continue;
    // Set ahead of the branches because the detail-field case below depends on it.
    entry->FIsMultiVal = FlagOf(item, "ismultival");
    // A skill entry has no field on the base table, so it takes the text as posted and must leave
    // before the field lookup, which would skip it.
    if (entry->IsSkl) {
      entry->FValue = value;
      entry->FStrValue = value;
      continue;
    }
    schema::TFieldInfo* field =
        ABaseTable != nullptr ? ABaseTable->GetFieldOrFunctionField(entry->FLookup) : nullptr;
    // Without a base table or a matching field the entry keeps its previous value, although its
    // multi-value flag has already been updated.
    if (field == nullptr) continue;
    if (dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr) entry->FIsCalcField = true;
    if (gateway::IsDateFieldType(field->FieldType())) {
      // FValue gets the real date for comparing, and FStrValue keeps the posted text, which is
      // what the writer emits as "val".
      entry->FValue = core::Variant::Date(DateOf(value));
      entry->FStrValue = value;
    } else if (!entry->FIsMultiVal && field->IsDetailField()) {
      // A single value of a detail field is identified by its id and not by the text shown: id
      // "42" stores the number 42 and the text "42". With several values the entry takes the last
      // branch and keeps the posted text.
      entry->FValue = IntOf(item, "id", 0);
      entry->FStrValue = Text(item, "id");
    } else {
      entry->FValue = value;
      entry->FStrValue = value;
    }
  }
}

// Reads one line per element child and adds it even when its table or field is unknown; the type
// is then simply not set and ReadCommon works with the initial one.
void ReadTableLines(const IXMLNodePtr& ANode, gateway::TSearchFav& AFav,
                    schema::TTableInfo* ABaseTable, gateway::IGetDBData* ADb) {
  for (const IXMLNodePtr& item : ElementChildren(ANode)) {
    gateway::TSearchResData line;
    line.FLogical = IntOf(item, "tbllogical", 0);
    line.FTableName = Text(item, "table");
    line.FFieldName = Text(item, "field");
    schema::TTableInfo* table = nullptr;
    // The base table is tried first by exact name, so its lines get their type even without a
    // gateway. Other tables need ADb and a table name that is not empty.
    if (ABaseTable != nullptr && line.FTableName == ABaseTable->TableName())
      table = ABaseTable;
    else if (ADb != nullptr && !line.FTableName.empty())
      table = ADb->GetTableInfo(line.FTableName);
    // Must come before ReadCommon, which would otherwise not recognise a date field and leave
    // FDateValue unfilled.
    if (schema::TFieldInfo* field = table ? table->GetFieldOrFunctionField(line.FFieldName) : nullptr)
      line.FFieldType = field->FieldType();
    line.FIDValue = IntOf(item, "id", -1);
    ReadCommon(item, line);
    AFav.FResLineData.push_back(std::move(line));
  }
}

// The data type of a skill line's field; left unset when the catalogue does
// not know the attribute or field.
void ResolveSkillType(gateway::TSearchSkillData& ALine, const database::TAttributeCollection& AAttrs,
                      bool AZQXMode) {
  // In this mode FSklFieldID is looked up as an attribute id, and the type comes from a field of
  // that attribute's class whose LevelsGroup is above 0. The loop does not stop at a match, so
  // with several such fields the last one decides.
  if (AZQXMode) {
    if (ALine.FIndSklFieldID > 0) ALine.SetIndSpecData(AAttrs);
    const database::RAttr attr = AAttrs.GetAttr(ALine.FSklFieldID, false);
    for (const database::RAttrField& field : AAttrs.GetAttrClass(attr.AttrClass).fields)
      if (field.LevelsGroup > 0) ALine.FFieldType = AAttrs.GetAttrFieldType(field.FieldType).FieldType;
    return;
  }
  // Outside the mode the attribute id selects the class, and FSklFieldID selects the field within
  // it. If no field has that id, the type is left alone.
  const database::RAttr attr = AAttrs.GetAttr(ALine.FSklAttrID, false);
  for (const database::RAttrField& field : AAttrs.GetAttrClass(attr.AttrClass).fields)
    if (field.ID == ALine.FSklFieldID) ALine.FFieldType = AAttrs.GetAttrFieldType(field.FieldType).FieldType;
}

// Reads one skill line per element child. The mode is looked up once for the whole list, so the
// lines of one post are all read in the same way.
void ReadSkillLines(const IXMLNodePtr& ANode, gateway::TSearchFav& AFav,
                    const database::TAttributeCollection* AAttrs) {
  const bool zqx = ZQXMode();
  for (const IXMLNodePtr& item : ElementChildren(ANode)) {
    gateway::TSearchSkillData line;
    line.FSklParAttrID = IntOf(item, "parattrid", -1);
    line.FSklParAttrName = Text(item, "parattrname");
    line.FSklAttrID = IntOf(item, "attrid", -1);
    line.FSklAttr = Text(item, "attrname");
    line.FSklFieldID = IntOf(item, "fieldid", -1);
    line.FFieldName = Text(item, "fieldname");
    // Outside the mode these leaves are ignored even if they were posted, and the line keeps its
    // initial values for them.
    if (zqx) {
      line.FIndSklFieldID = IntOf(item, "indfieldid", -1);
      line.FIndSklField = Text(item, "indfieldname");
      line.FIndSklAttrID = IntOf(item, "indattrid", -1);
      line.FIndSklAttr = Text(item, "indattrname");
    }
    if (AAttrs != nullptr) {
      // The try covers a single line, so a failing lookup costs that line its type and does not
      // stop the lines after it.
      try {
        ResolveSkillType(line, *AAttrs, zqx);
      } catch (const std::exception&) {
        // A field the catalogue cannot resolve keeps no type; the line stays.
      }
    }
    // Runs after the type lookup, whose result it needs, and outside the try, so an impossible
    // date still reaches the caller and is not swallowed with the catalogue errors.
    ReadCommon(item, line);
    AFav.FSkillLineData.push_back(std::move(line));
  }
}

}  // namespace

std::string GetXmlFromSearchFav(const gateway::TSearchFav& ASearchFav, bool AAllowEdit) {
  // Declared before the writer because the writer refers to it.
  std::unique_ptr<IStructuredOutputter> out = gateway::GetStructuredOutputterForFormat("xml");
  SelectionWriter w(*out);
  // The four lists are collected first and then placed in the tree below. A list without entries
  // still gives its group element, so the client finds the same sections for an empty search.
  ARNode ranges, keyAttrs, tables, skills;
  for (const gateway::TMarketDateRange& range : ASearchFav.FDateRanges)
    ranges.push_back(DateRangeNode(w, range));
  for (const gateway::TEscData& entry : ASearchFav.GetEscDatas())
    keyAttrs.push_back(w.Group("keyattr", {w.Str("field", entry.FName), w.Str("lookup", entry.FLookup),
                                           w.Int("id", entry.FIdVal), w.Str("val", entry.FStrValue)}));
  for (const gateway::TSearchResData& line : ASearchFav.FResLineData)
    tables.push_back(TableLineNode(w, line, AAllowEdit));
  for (const gateway::TSearchSkillData& line : ASearchFav.FSkillLineData)
    skills.push_back(SkillLineNode(w, line, AAllowEdit));
  out->AddNode(w.Group(
      "selection",
      {w.Group("date", {w.Int("range", ASearchFav.FDateRangeVal), w.Date("sdate", ASearchFav.FStartDate),
                        w.Date("edate", ASearchFav.FEndDate)}),
       w.Bool("quickexp", ASearchFav.FIsQuickSearch), w.Bool("keyattrexp", true),
       w.Str("quicksel", ASearchFav.FQuickSearch),
       w.Bool("quickselunescaped", ASearchFav.FQuickSearchUnEscaped),
       w.Group("job", {w.Int("id", ASearchFav.FJobID), w.Str("val", ASearchFav.FJobName)}),
       w.Group("avail", {w.Bool("use", ASearchFav.FUseAvail), w.Int("val", ASearchFav.FAvailVal)}),
       w.Group("dranges", ranges), w.Group("keyattrs", keyAttrs),
       w.Group("docsearch", {w.Str("doc", ASearchFav.FDocToSearch), w.Str("val", ASearchFav.FDocSearchVal)}),
       w.Group("tblsels", tables), w.Group("sklsels", skills)}));
  return core::GetXmlEnc() + out->GetData(false);
}

void GetSearchFavFromXml(gateway::TSearchFav* ASearchFav, std::string_view AXml,
                         const database::TAttributeCollection* AAttrs,
                         schema::TTableInfo* ABaseTable, gateway::IGetDBData* ADb) {
  if (ASearchFav == nullptr) return;
  gateway::TSearchFav& fav = *ASearchFav;
  // Happens before the text is looked at, so an empty post also clears the search instead of
  // keeping the previous selection.
  fav.ClearData();
  if (core::Trim(AXml).empty()) return;
  IXMLNodePtr top;
  try {
    top = core::GetTopNodeFromXml(AXml);
  } catch (const std::exception&) {
    // Posted XML that does not parse selects nothing; the parser logged it.
    return;
  }
  if (!top) return;
  // An absent section leaves the dates as ClearData left them. In a section that is present, a
  // text that does not split into a date becomes today.
  if (IXMLNodePtr date = Child(top, "date")) {
    fav.FStartDate = DateOf(Text(date, "sdate"));
    fav.FEndDate = DateOf(Text(date, "edate"));
    fav.FDateRangeVal = IntOf(date, "range", 0);
  }
  // These three are assigned whether or not their leaves were posted, unlike the guarded sections
  // around them.
  fav.FIsQuickSearch = FlagOf(top, "quickexp");
  fav.FQuickSearch = Text(top, "quicksel");
  fav.FQuickSearchUnEscaped = FlagOf(top, "quickselunescaped");
  if (IXMLNodePtr job = Child(top, "job")) {
    fav.FJobID = IntOf(job, "id", 0);
    fav.FJobName = Text(job, "val");
  }
  if (IXMLNodePtr avail = Child(top, "avail")) {
    fav.FUseAvail = FlagOf(avail, "use");
    fav.FAvailVal = IntOf(avail, "val", 0);
  }
  if (IXMLNodePtr ranges = Child(top, "dranges")) ReadDateRanges(ranges, fav);
  if (IXMLNodePtr doc = Child(top, "docsearch")) {
    fav.FDocToSearch = Text(doc, "doc");
    fav.FDocSearchVal = Text(doc, "val");
  }
  if (IXMLNodePtr keyAttrs = Child(top, "keyattrs")) ReadKeyAttrs(keyAttrs, fav, ABaseTable);
  if (IXMLNodePtr views = Child(top, "def_view_templates")) {
    fav.FDefaultViews.clear();
    core::IXMLNodeListPtr children = views->ChildNodes();
    // Takes child nodes of any type, unlike the line readers, and skips those with an empty text.
    // The null check sits in the loop condition, so a missing child list simply ends it.
    for (int32_t i = 0; children && i < children->Count(); ++i) {
      const std::string text = children->GetNode(i)->NodeValAsString();
      if (!text.empty()) fav.FDefaultViews.push_back(text);
    }
  }
  if (IXMLNodePtr tables = Child(top, "tblsels")) ReadTableLines(tables, fav, ABaseTable, ADb);
  if (IXMLNodePtr skills = Child(top, "sklsels")) ReadSkillLines(skills, fav, AAttrs);
}

}  // namespace kov::webctl
