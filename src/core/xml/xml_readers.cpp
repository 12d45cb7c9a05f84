/*
 * Turns XML texts into sort lists, string lists, field and table pairs, a table name with its id,
 * and SQL list fragments. The list readers walk the children of the top node and the history
 * readers share ForEachHist; named values come through GetNodeValAsStr. Absent nodes mostly give
 * empty results. Parser errors become a null pointer in GetListFromXml and pass through the other
 * readers that parse.
 */
#include "core/xml/xml_readers.h"

#include <exception>
#include <limits>

#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "core/variant/variant_text.h"
#include "core/xml/xml_dates.h"
#include "platform/convert_error.h"

namespace kov::core {

namespace {

int32_t IntegerOrDefault(const std::string& text, int32_t fallback) {
  int64_t value = 0;
  // Text that is no integer and a number outside 32 bits end alike in the fallback, so callers
  // cannot tell either from a real value equal to it.
  if (ParseVariantInteger(text, value) != TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<int32_t>(value);
}

// An empty text and a bare declaration both mean "no list".
bool IsEmptyListText(std::string_view text) { return text.empty() || text == GetXmlEnc(); }

// The children of the top node, or nothing.
IXMLNodeListPtr TopNodeChildren(std::string_view xml) {
  IXMLNodePtr top = GetTopNodeFromXml(xml);
  return top ? top->ChildNodes() : nullptr;
}

// The top node when it is a history element.
IXMLNodePtr HistoryNode(std::string_view xml) {
  IXMLNodePtr top = GetTopNodeFromXml(xml);
  // The name is compared exactly; any other root gives nothing, which ForEachHist treats as a
  // history without entries.
  if (!top || top->GetNodeName() != "history") return nullptr;
  return top;
}

// Calls visit for each "hist" child of a history node, in document order.
template <class Visit>
void ForEachHist(const IXMLNodePtr& history, Visit visit) {
  if (!history) return;
  IXMLNodeListPtr children = history->ChildNodes();
  if (!children) return;
  for (int32_t i = 0, count = children->GetCount(); i < count; ++i) {
    IXMLNodePtr child = children->GetNode(i);
    // Other children are passed over, so visitors that need a count keep their own instead of
    // using the child count.
    if (child->GetNodeName() == "hist") visit(child);
  }
}

// Record ids go into SQL text as they are, so only whole numbers pass.
bool IsWholeNumberText(std::string_view text) {
  // One sign is allowed: "-12" passes, while "-", "+-12" and " 12" do not.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string GetNodeValAsStr(const IXMLNodePtr& ANode, std::string_view AName) {
  if (!ANode) return std::string();
  IXMLNodeListPtr children = ANode->ChildNodes();
  // FindNode moves the cursor of its list, so each lookup takes a new list; the order of the named
  // children then does not matter, and the first of duplicates wins.
  IXMLNodePtr child = children ? children->FindNode(AName) : nullptr;
  if (!child) return std::string();
  IXMLNodeListPtr grandChildren = child->ChildNodes();
  if (!grandChildren || grandChildren->GetCount() == 0) return child->NodeValAsString();
  IXMLNodePtr first = grandChildren->First();
  // Only the first grandchild decides. GetNodeType reports every kind but text as ntElement, so a
  // leading comment also comes back as markup.
  switch (first->GetNodeType()) {
    case ntElement:
      return first->GetXML();
    case ntText:
      return first->NodeValAsString();
    default:
      return std::string();
  }
}

TSortFieldList GetSortList(std::string_view AListXml) {
  TSortFieldList result;
  if (AListXml.empty()) return result;
  IXMLNodeListPtr children = TopNodeChildren(AListXml);
  if (!children) return result;
  for (int32_t i = 0, count = children->GetCount(); i < count; ++i) {
    IXMLNodePtr child = children->GetNode(i);
    RSortField field;
    field.Field = GetNodeValAsStr(child, "name");
    // Any nonzero number sorts descending: "1" and "-1" both do, while "0" or an unreadable order
    // sorts ascending.
    field.SortOrder = IntegerOrDefault(GetNodeValAsStr(child, "order"), 0) != 0 ? q3oDesc : q3oAsc;
    result.push_back(std::move(field));
  }
  return result;
}

std::unique_ptr<TStringList> GetListFromXml(std::string_view AListXml) {
  try {
    auto result = std::make_unique<TStringList>();
    if (IsEmptyListText(AListXml)) return result;
    IXMLNodeListPtr children = TopNodeChildren(AListXml);
    if (!children) return result;
    for (int32_t i = 0, count = children->GetCount(); i < count; ++i) {
      Variant value = children->GetNode(i)->NodeValue();
      // Null arises when a child's own first child is an element, and such a child is skipped; an
      // empty element still adds an empty string.
      if (!value.IsNull()) result->Add(value.AsString());
    }
    return result;
  } catch (const std::exception&) {
    // Null means that reading failed, so callers must test the pointer. A text that is not
    // well-formed raises nothing and gives an empty list instead.
    return nullptr;
  }
}

TFieldTableArray GetFieldTableList(std::string_view AListXml, TFieldTableArray& AIdGroupFields) {
  TFieldTableArray result;
  // Cleared before the early returns, so entries from a previous call never survive.
  AIdGroupFields.clear();
  if (IsEmptyListText(AListXml)) return result;
  IXMLNodeListPtr children = TopNodeChildren(AListXml);
  if (!children) return result;
  for (int32_t i = 0, count = children->GetCount(); i < count; ++i) {
    IXMLNodePtr child = children->GetNode(i);
    RFieldTable pair{GetNodeValAsStr(child, "field"), GetNodeValAsStr(child, "table")};
    // The match is exact, so "True" or "1" does not count. The pair is copied here before the move
    // below empties it, and id fields therefore appear in both arrays.
    if (GetNodeValAsStr(child, "isid") == "true") AIdGroupFields.push_back(pair);
    result.push_back(std::move(pair));
  }
  return result;
}

void GetTableIdRecord(std::string_view AXml, std::string& TableName, int32_t& Id) {
  if (IsEmptyListText(AXml)) return;
  IXMLDocumentPtr document = GetXmlDocument(AXml);
  IXMLNodeListPtr topLevel = document->ChildNodes();
  // The root follows the declaration; without a root holding two children
  // there is nothing to read, and the arguments stay as they were.
  if (!topLevel || topLevel->GetCount() < 2) return;
  IXMLNodeListPtr children = topLevel->GetNode(1)->ChildNodes();
  if (!children || children->GetCount() < 2) return;
  // Both values are taken by position, whatever the elements are called: table first, id second.
  std::string table = children->GetNode(0)->NodeValAsString();
  std::string idText = children->GetNode(1)->NodeValAsString();
  TableName = table;
  // An empty id leaves the caller's Id as it was, while an unreadable one sets it to -1.
  if (!idText.empty()) Id = IntegerOrDefault(idText, -1);
}

THistoryArray GetHistoryArrayFromXml(const IXMLNodePtr& AHistoryNode) {
  THistoryArray result;
  ForEachHist(AHistoryNode, [&](const IXMLNodePtr& hist) {
    TLinkedMVFieldBit entry;
    // A date without exactly three parts becomes today; three parts that form no date raise
    // EConvertError and abandon the whole array.
    entry.Index = GetDateFromStr(GetNodeValAsStr(hist, "date"));
    entry.LinkedID = IntegerOrDefault(GetNodeValAsStr(hist, "id"), -1);
    result.push_back(entry);
  });
  return result;
}

std::string GetHistXmlAsSql(std::string_view AHistXml, bool AUseIds,
                            std::string_view ABlankDescriptionValue) {
  std::string result = "(";
  int32_t count = 0;
  ForEachHist(HistoryNode(AHistXml), [&](const IXMLNodePtr& hist) {
    std::string item;
    if (AUseIds) {
      item = GetNodeValAsStr(hist, "id");
      // One bad or absent id raises and discards the list, rather than being dropped from it.
      if (!IsWholeNumberText(item))
        throw EConvertError("'" + item + "' is not a valid integer value");
    } else {
      std::string name(Trim(GetNodeValAsStr(hist, "name")));
      // The replacement goes in before quoting, so it is quoted just as a real name is.
      if (name.empty()) name = ABlankDescriptionValue;
      item = "_PRM(" + QuotedStr(name) + ",s)";
    }
    if (count > 0) result += ",";
    result += item;
    ++count;
  });
  // No entries give an empty string, not "()"; ids 3 and 7 give "(3,7)".
  if (count == 0) return std::string();
  return result + ")";
}

std::unique_ptr<TStringList> GetHistXmlAsList(std::string_view AHistXml) {
  auto result = std::make_unique<TStringList>();
  // Entries without a name are added as empty strings, which keeps one list item per "hist"
  // element.
  ForEachHist(HistoryNode(AHistXml),
              [&](const IXMLNodePtr& hist) { result->Add(Trim(GetNodeValAsStr(hist, "name"))); });
  return result;
}

std::string GetHistXmlAsSqlForDisplay(std::string_view AHistXml, std::string_view AOpeningBracket,
                                      std::string_view AClosingBracket) {
  std::string list;
  int32_t count = 0;
  ForEachHist(HistoryNode(AHistXml), [&](const IXMLNodePtr& hist) {
    if (count > 0) list += ",";
    list += QuotedStr(GetNodeValAsStr(hist, "name"));
    ++count;
  });
  // Brackets appear only from two names on; a single name is returned quoted but bare, and none
  // gives an empty string.
  if (count > 1) return std::string(AOpeningBracket) + list + std::string(AClosingBracket);
  return list;
}

}  // namespace kov::core
