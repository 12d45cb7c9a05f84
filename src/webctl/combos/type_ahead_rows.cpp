#include "webctl/combos/type_ahead_rows.h"

#include "core/text/web_encoding.h"
#include "core/xml/xml_helpers.h"
#include "gateway/get_db_data.h"
#include "server/logon/user_session.h"
#include "web/escaping.h"
#include "web/web_errors.h"

namespace kov::webctl {
namespace {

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
  if (!result || result->NodeName() != "result") return rows;
  core::IXMLNodeListPtr children = result->ChildNodes();
  const int32_t count = children ? children->Count() : 0;
  for (int32_t i = 0; i < count && (maxRows == 0 || rows.size() < maxRows); ++i) {
    core::IXMLNodePtr row = children->GetNode(i);
    if (!row || row->NodeName() != "row") continue;
    TTypeAheadRow cells;
    core::IXMLNodeListPtr cols = row->ChildNodes();
    const int32_t n = cols ? cols->Count() : 0;
    for (int32_t c = 0; c < n; ++c) {
      core::IXMLNodePtr col = cols->GetNode(c);
      if (col && col->NodeName() == "col") cells.push_back(core::HTMLDecode(col->NodeValAsString()));
    }
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace

std::vector<TTypeAheadRow> TypeAheadRows(const std::vector<TTypeAheadColumn>& columns,
                                         const TTypeAheadOptions& options, size_t maxRows) {
  server::TIWUserSession* session = server::UserSession();
  server::TUserGatewayUse use = session ? session->GetDbData() : server::TUserGatewayUse{};
  auto* gateway = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
  if (gateway == nullptr) throw web::EWebPostBack("the session is not logged on");
  const std::string answer = gateway->GetIncData(
      QueryXml(columns), "", options.condition, 0, 0, options.useFillSQL, options.useSelQuery,
      options.useFixedList, "", "", "", false, "", options.baseTable, {}, true,
      options.allowBlanks, "xml", false);
  return ReadRows(answer, maxRows);
}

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
