#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/stream/history_array.h"
#include "core/text/string_list.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_records.h"

// Readers of the small XML texts that the portal's pages send: sort lists,
// value lists, field/table lists, a table and record id, and history
// selections (<history><hist><date/><id/><name/></hist>...</history>).
// Element names are compared case-sensitively.
namespace kov::core {

// The text of ANode's first child named AName: that child's value when it
// has no children, else the XML of its first child when that is an element,
// or the first child's value when it is text. Empty when there is no such
// child (or no node).
std::string GetNodeValAsStr(const IXMLNodePtr& ANode, std::string_view AName);

// Each child of the top node gives one field: "name", and "order" as an
// integer (non-zero: descending).
TSortFieldList GetSortList(std::string_view AListXml);
// The values of the top node's children (children whose value is Null are
// skipped); an empty list for an empty text or a bare declaration, and no
// list (nullptr) on any error.
std::unique_ptr<TStringList> GetListFromXml(std::string_view AListXml);
// Each child of the top node gives "field" and "table"; those with "isid"
// exactly "true" are also appended to AIdGroupFields.
TFieldTableArray GetFieldTableList(std::string_view AListXml, TFieldTableArray& AIdGroupFields);
// The root's first child is the table name, its second the id (-1 when not
// an integer; an empty id leaves Id as it was). An empty text, a bare
// declaration, or a root without two children leaves both arguments as they were.
void GetTableIdRecord(std::string_view AXml, std::string& TableName, int32_t& Id);

// The "hist" children of a history node, in document order: HistoryStart
// from the child "date" (day/month/year; today when the text does not have
// three parts), HistoryID from the child "id" (-1 when not an integer). Empty
// for no node. A date part that is no number, or a date that does not exist,
// raises EConvertError.
THistoryArray GetHistoryArrayFromXml(const IXMLNodePtr& AHistoryNode);

// The hist entries as an SQL list: with AUseIds their ids, "(4,9)"; without,
// their trimmed names (ABlankDescriptionValue for a blank one) as
// "(_PRM('O''Neil',s),...)". Empty when there is no entry. An id that is not
// an optional sign followed by digits raises EConvertError.
std::string GetHistXmlAsSql(std::string_view AHistXml, bool AUseIds,
                            std::string_view ABlankDescriptionValue);
// The trimmed names of the hist entries, in document order.
std::unique_ptr<TStringList> GetHistXmlAsList(std::string_view AHistXml);
// The names quoted and joined by ","; the brackets surround two or more.
std::string GetHistXmlAsSqlForDisplay(std::string_view AHistXml, std::string_view AOpeningBracket,
                                      std::string_view AClosingBracket);

}  // namespace kov::core
