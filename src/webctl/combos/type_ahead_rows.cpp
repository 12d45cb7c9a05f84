/*
 * Turns a combo's columns and options into a gateway query and the XML answer into rows of texts.
 * QueryXml builds the request and ReadRows parses the reply for the three look-ups: the rows for a
 * typed text, the rows for given record ids, and the test for a value without a record. The latter
 * two let a combo check a posted choice against what its drop-down would show. WithSessionGateway
 * supplies the gateway where the caller has none.
 */
#include "webctl/combos/type_ahead_rows.h"

#include <algorithm>

#include "core/text/web_encoding.h"
#include "core/xml/xml_helpers.h"
#include "gateway/get_db_data.h"
#include "schema/tables/table_info.h"
#include "server/logon/user_session.h"
#include "web/escaping.h"
#include "web/web_errors.h"
#include "webctl/combos/placed_control.h"

namespace kov::webctl {
namespace {

// Writes one col element per column in the given order. Every text is escaped, so typed characters
// such as "<" stay data inside the query.
std::string QueryXml(const std::vector<TTypeAheadColumn>& columns) {
  std::string xml = "<query>";
  for (const TTypeAheadColumn& c : columns)
    xml += "<col><table>" + core::GetXMLString(c.table) + "</table><field>" +
           core::GetXMLString(c.field) + "</field><value>" + core::GetXMLString(c.typed) +
           "</value></col>";
  return xml + "</query>";
}

// The rows of the gateway's "result" XML; its texts are HTML-encoded
// inside the XML.
std::vector<TTypeAheadRow> ReadRows(const std::string& xml, size_t maxRows) {
  std::vector<TTypeAheadRow> rows;
  if (xml.empty()) return rows;
  core::IXMLNodePtr result = core::GetTopNodeFromXml(xml);
  // An empty answer, one that yields no top node or one with another top node counts as no rows,
  // not as an error.
  if (!result || result->NodeName() != "result") return rows;
  core::IXMLNodeListPtr children = result->ChildNodes();
  const int32_t count = children ? children->Count() : 0;
  // The limit counts rows kept, not nodes read, so skipped nodes do not use it up. A limit of 0
  // reads them all.
  for (int32_t i = 0; i < count && (maxRows == 0 || rows.size() < maxRows); ++i) {
    core::IXMLNodePtr row = children->GetNode(i);
    if (!row || row->NodeName() != "row") continue;
    TTypeAheadRow cells;
    core::IXMLNodeListPtr cols = row->ChildNodes();
    const int32_t n = cols ? cols->Count() : 0;
    for (int32_t c = 0; c < n; ++c) {
      core::IXMLNodePtr col = cols->GetNode(c);
      // The XML parser undoes one level of encoding and HTMLDecode the second: "&amp;amp;" in the
      // answer is read as "&amp;" and ends as "&".
      if (col && col->NodeName() == "col") cells.push_back(core::HTMLDecode(col->NodeValAsString()));
    }
    // Rows without cells are dropped, so callers may read the front cell of any row.
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace

std::vector<TTypeAheadRow> TypeAheadRows(gateway::TGetDbData& gateway,
                                         const std::vector<TTypeAheadColumn>& columns,
                                         const TTypeAheadOptions& options, size_t maxRows) {
  // maxRows is not part of the request; ReadRows applies it to the answer.
  const std::string answer = gateway.GetIncData(
      QueryXml(columns), options.filterName, options.condition, 0, 0, options.useFillSQL,
      options.useSelQuery, options.useFixedList, "", "", "", false, "", options.baseTable, {},
      true, options.allowBlanks, "xml", false);
  return ReadRows(answer, maxRows);
}

void WithSessionGateway(const std::function<void(gateway::TGetDbData&)>& body) {
  server::TIWUserSession* session = server::UserSession();
  // The use object stays in a local variable until the body has returned, so the body must not
  // keep the gateway reference for later.
  server::TUserGatewayUse use = session ? session->GetDbData() : server::TUserGatewayUse{};
  auto* gateway = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
  if (gateway == nullptr) throw web::EWebPostBack("the session is not logged on");
  body(*gateway);
}

std::vector<TTypeAheadRow> TypeAheadRows(const std::vector<TTypeAheadColumn>& columns,
                                         const TTypeAheadOptions& options, size_t maxRows) {
  std::vector<TTypeAheadRow> rows;
  WithSessionGateway(
      [&](gateway::TGetDbData& gateway) { rows = TypeAheadRows(gateway, columns, options, maxRows); });
  return rows;
}

// Asks the normal look-up again with one more condition that limits it to the given ids, so
// whatever narrows the drop-down narrows this too. Callers pass ids of 0 or more, since -1 stands
// for a row without a usable id.
std::vector<TTypeAheadRow> OfferedRecords(gateway::TGetDbData& gateway,
                                          const std::vector<TTypeAheadColumn>& columns,
                                          const TTypeAheadOptions& options,
                                          const std::vector<int32_t>& ids) {
  std::vector<TTypeAheadRow> offered;
  if (columns.empty() || ids.empty()) return offered;
  schema::TTableInfo* table = gateway.GetTableInfo(columns.front().table);
  if (table == nullptr) return offered;
  // A table that names no id field gets its name plus "_ID": Client gives Client_ID. For the ids
  // 12 and 7 the added condition is then "(Client.Client_ID in (12,7))".
  const std::string idField =
      table->IDFieldName().empty() ? table->TableName() + "_ID" : table->IDFieldName();
  // The ids are whole numbers the caller parsed: written as digits, they
  // cannot change what the condition says.
  std::string list;
  for (int32_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  TTypeAheadOptions only = options;
  // Fixed entries and blanks have no record, so both are switched off for a search by id.
  only.useFixedList = false;
  only.allowBlanks = false;
  only.condition = gateway::TGetDbData::AppendWhereCaluses(
      options.condition, "(" + table->TableName() + "." + idField + " in (" + list + "))");
  std::vector<TTypeAheadColumn> all = columns;
  for (TTypeAheadColumn& c : all) c.typed.clear();
  const std::string answer = gateway.GetIncData(
      QueryXml(all), only.filterName, only.condition, 0, 0, only.useFillSQL, only.useSelQuery,
      false, "", "", "", false, "", only.baseTable, {}, false, false, "xml", false);
  for (TTypeAheadRow& row : ReadRows(answer, 0)) {
    // A row of one cell has an id but no text; it is given -1 so that it is not taken for a wanted
    // record.
    const int32_t id = row.size() >= 2 ? IdOrMinusOne(row.front()) : -1;
    const bool wanted = std::find(ids.begin(), ids.end(), id) != ids.end();
    // A record can come back in several rows; the first one is kept, compared by the id's text.
    const bool seen = std::any_of(offered.begin(), offered.end(),
                                  [&](const TTypeAheadRow& r) { return r.front() == row.front(); });
    if (wanted && !seen) offered.push_back(std::move(row));
  }
  return offered;
}

bool OffersValueWithoutRecord(gateway::TGetDbData& gateway,
                              const std::vector<TTypeAheadColumn>& columns,
                              const TTypeAheadOptions& options, const std::string& text) {
  if (columns.empty()) return false;
  std::vector<TTypeAheadColumn> typed = columns;
  for (TTypeAheadColumn& c : typed) c.typed.clear();
  // The text narrows the look-up as a prefix, so the exact comparison below is still needed: "Sm"
  // would also bring "Smith". The limit of 0 keeps a long list from being cut before the exact
  // entry.
  typed.front().typed = text;
  for (const TTypeAheadRow& row : TypeAheadRows(gateway, typed, options, 0))
    if (row.size() >= 2 && IdOrMinusOne(row.front()) < 0 && row[1] == text) return true;
  return false;
}

// Each cell, the id included, is written as a quoted script literal; no rows give "[]".
std::string TypeAheadRowsLiteral(const std::vector<TTypeAheadRow>& rows) {
  std::string out = "[";
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += ',';
    out += '[';
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += web::JsLiteral(rows[r][c]);
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace kov::webctl
