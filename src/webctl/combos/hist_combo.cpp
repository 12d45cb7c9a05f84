/*
 * Keeps the picked entries of a multi-value combo as a list and as history XML, which travels to
 * the browser and back in a hidden input. On a post-back Accepts has OfferedEntries compare the
 * posted history with the rendered one and with the look-up, and checked_ holds the result until
 * SetValue takes it. Typing in the browser reaches OnCallBack, which answers with rows from the
 * same LookupOptions, so the rows shown and the entries accepted follow the same conditions.
 */
#include "webctl/combos/hist_combo.h"

#include <algorithm>

#include "core/text/web_encoding.h"
#include "core/xml/xml_dates.h"
#include "core/xml/xml_helpers.h"
#include "gateway/get_db_data.h"
#include "gateway/xml_child_text.h"
#include "web/call_back.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/combos/lookup_setting.h"
#include "webctl/combos/type_ahead_rows.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

constexpr char kHistComboScriptKey[] = "KovHistCombo";
constexpr char kHistComboScriptFile[] = "kov_hist_combo.js";

}  // namespace

std::string HistXml(const std::vector<RHistEntry>& entries) {
  std::string xml = "<history>";
  for (const RHistEntry& e : entries)
    xml += "<hist><id>" + std::to_string(e.Id) + "</id><name>" + core::GetXMLString(e.Value) +
           "</name><date>" + DatePickerText(e.DateValue) + "</date></hist>";
  return xml + "</history>";
}

void TIWHistCombo::ClearHistEntries() {
  FHistXml.clear();
  FHistEntries.clear();
}

void TIWHistCombo::AddHistEntry(int32_t id, const std::string& value, core::TDateTime date) {
  FHistEntries.push_back({id, value, date});
  // The XML is written anew from the whole list, so text a page had put into FHistXml directly is
  // replaced by the first entry added this way.
  FHistXml = HistXml(FHistEntries);
}

std::string TIWHistCombo::GetHistXml() const {
  return FHistXml.empty() ? "<history></history>" : FHistXml;
}

namespace {

// The entries of a history XML; none for a text that is no XML or whose top
// element is not "history". Raises the date reading's EConvertError.
std::vector<RHistEntry> ReadHistEntries(std::string_view xml) {
  std::vector<RHistEntry> entries;
  core::IXMLNodePtr top;
  try {
    // Only the parsing is guarded. An error from reading a date further down leaves this function,
    // which is how both Accepts methods tell a bad date from a text that is merely no history.
    top = core::GetTopNodeFromXml(xml);
  } catch (const std::exception&) {
    return entries;
  }
  if (!top || top->NodeName() != "history") return entries;
  core::IXMLNodeListPtr children = top->ChildNodes();
  const int32_t count = children ? children->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    core::IXMLNodePtr hist = children->GetNode(i);
    if (!hist || hist->NodeName() != "hist") continue;
    RHistEntry entry;
    entry.Id = IdOrMinusOne(gateway::XmlChildText(*hist, "id"));
    entry.Value = gateway::XmlChildText(*hist, "name");
    entry.DateValue = core::GetDateFromXmlString(gateway::XmlChildText(*hist, "date"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

bool TIWHistCombo::Accepts(std::string_view posted) const {
  try {
    // The entries are thrown away; the read is done only to see whether it raises. A text that is
    // no XML passes and later gives an empty list.
    ReadHistEntries(posted);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TIWHistCombo::SetValue(std::string_view posted) {
  FHistXml = posted;
  // Cleared before the read, so that a date that raises leaves no entries rather than those of the
  // previous history.
  FHistEntries.clear();
  FHistEntries = ReadHistEntries(posted);
}

void TIWMultiValCombo::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  const std::string h = Cat("HistCombo", n);
  out.Open("div").Attr("id", Cat(n, "_div"));
  out.Void("input").Attr("id", n).Attr("name", n).Attr("value", FHistXml).Attr("type", "hidden");
  out.End("div");
  const std::string parent =
      FDropDownParent ? web::JsLiteral(FDropDownParent->HtmlName()) : std::string("null");
  // The script only defines the function that builds the browser object; the init procedure calls
  // it. FExtraQuery is handed over as a quoted text, whereas FExtraCondition is left out of the
  // page altogether.
  page.AddScriptOnce(Cat(
      "var ", h, " = null;\rfunction initHistCombo", n, "(){\r", h, " = new HistCombo(",
      web::JsLiteral(n), ", ", web::JsLiteral(FTable), ", ", parent, ", true, null, ",
      web::JsLiteral(FField), ");\r", h, ".extQuery = ", web::JsLiteral(FExtraQuery), ";\r", h,
      ".enabled = ", JsBool(Enabled()), ";\r", h, ".width = ", std::to_string(Width()), ";\r", h,
      ".allowBlankValues = ", JsBool(FAllowBlankValues), ";\r", h, ".createElem();\r}"));
  page.AddToInitProc(Cat("\rinitHistCombo", n, "();\r"));
  page.AddScriptFile(ClientScriptUrl(kHistComboScriptKey, kHistComboScriptFile));
}

TTypeAheadOptions TIWMultiValCombo::LookupOptions(gateway::TGetDbData& gateway) const {
  TTypeAheadOptions options;
  options.allowBlanks = FAllowBlankValues;
  // Joins the server's own condition with the one the setting stands for. FExtraQuery passes
  // through LookupSettingCondition and is not used as a condition itself.
  options.condition = gateway::TGetDbData::AppendWhereCaluses(
      FExtraCondition, LookupSettingCondition(gateway, FTable, FExtraQuery));
  return options;
}

void TIWMultiValCombo::OnCallBack(const web::PostedFields& params, web::CallBackReply& reply) {
  const auto typed = params.find("typed");
  const std::string text = typed == params.end() ? std::string() : typed->second;
  std::vector<TTypeAheadRow> rows;
  WithSessionGateway([&](gateway::TGetDbData& gateway) {
    // A missing "typed" field is looked up as an empty text, and a negative FMaxItems is passed as
    // 0.
    rows = TypeAheadRows(gateway, {{FTable, FField, text}}, LookupOptions(gateway),
                         FMaxItems > 0 ? FMaxItems : 0);
  });
  reply.Add(GetJsInstanceName() + ".showRows(" + TypeAheadRowsLiteral(rows) + ", " +
            web::JsLiteral(text) + ")");
}

std::optional<std::vector<RHistEntry>> TIWMultiValCombo::OfferedEntries(
    gateway::TGetDbData& gateway, std::string_view posted) const {
  std::vector<RHistEntry> entries;
  try {
    entries = ReadHistEntries(posted);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // What the page was given is the history it rendered (FHistXml), which a
  // page may have set directly, leaving FHistEntries behind.
  std::vector<RHistEntry> shown;
  try {
    shown = ReadHistEntries(FHistXml);
  } catch (const std::exception&) {
    // A history set with a date that is none offered no entries.
  }
  // Negative ids all mean an entry without a record. Bringing them to -1 here, and in the posted
  // entries below, lets the comparison of ids match them.
  for (RHistEntry& g : shown)
    if (g.Id < 0) g.Id = -1;
  // An entry the page was given, found by its record (or its text when it
  // has none); null for a new one.
  const auto given = [&shown](const RHistEntry& e) -> const RHistEntry* {
    const auto at = std::find_if(shown.begin(), shown.end(), [&](const RHistEntry& g) {
      return g.Id == e.Id && (e.Id >= 0 || g.Value == e.Value);
    });
    return at == shown.end() ? nullptr : &*at;
  };
  const TTypeAheadOptions options = LookupOptions(gateway);
  const std::vector<TTypeAheadColumn> columns = {{FTable, FField, ""}};
  std::vector<int32_t> ids;
  for (RHistEntry& e : entries) {
    if (e.Id < 0) e.Id = -1;
    if (const RHistEntry* own = given(e)) {
      // Only the text is replaced by the server's; the entry keeps its posted date. If the page
      // showed record 12 as "Smith" and the post names 12 "Jones", the entry becomes "Smith" again
      // without a look-up.
      e.Value = own->Value;
      continue;
    }
    if (e.Id >= 0) {
      // New records are gathered first, so that one call to OfferedRecords can answer for all of
      // them. Texts without a record are asked one by one, except an empty text where blank values
      // are allowed.
      ids.push_back(e.Id);
    } else if (!(FAllowBlankValues && e.Value.empty()) &&
               !OffersValueWithoutRecord(gateway, columns, options, e.Value)) {
      return std::nullopt;
    }
  }
  if (ids.empty()) return entries;
  const std::vector<TTypeAheadRow> rows = OfferedRecords(gateway, columns, options, ids);
  for (RHistEntry& e : entries) {
    // Entries without a record and those the page had shown were settled in the first loop, so
    // only new records are matched with the rows.
    if (e.Id < 0 || given(e)) continue;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TTypeAheadRow& r) {
      return IdOrMinusOne(r.front()) == e.Id;
    });
    if (row == rows.end()) return std::nullopt;
    // The front of a row is its id and the next cell the text of FField, the only column asked
    // for. The posted name is overwritten with it.
    e.Value = (*row)[1];
  }
  return entries;
}

bool TIWMultiValCombo::Accepts(std::string_view posted) const {
  // The result is stored in a mutable member because Accepts is const, yet SetValue needs what it
  // found.
  return checked_.Check(posted,
                        [&](gateway::TGetDbData& gateway) { return OfferedEntries(gateway, posted); });
}

void TIWMultiValCombo::SetValue(std::string_view posted) {
  // Take gives the entries only for the same text and only once. A value set by the program
  // without Accepts therefore goes the plain way and is read as it stands.
  std::optional<std::vector<RHistEntry>> entries = checked_.Take(posted);
  if (!entries) {
    TIWHistCombo::SetValue(posted);
    return;
  }
  // The XML below is written from these entries, so the next render and the next check against
  // FHistXml start from the server's names.
  FHistEntries = std::move(*entries);
  // An empty post (every entry taken out) stays empty, as the browser sent it.
  FHistXml = FHistEntries.empty() ? std::string(posted) : HistXml(FHistEntries);
}

}  // namespace kov::webctl
