#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/date_time.h"
#include "webctl/combos/checked_post.h"
#include "webctl/combos/placed_control.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::webctl {

// One picked record of a multi-value combo: its id (-1 for a free text),
// the text shown and the day it was added.
struct RHistEntry {
  int32_t Id = -1;
  std::string Value;
  core::TDateTime DateValue = 0;
};

// The entries of a multi-value combo and their history XML:
// <history><hist><id>12</id><name>Smith</name><date>5/3/2024</date></hist>
// </history>. The entries follow the XML only after a posting (SetValue);
// a page that sets FHistXml directly keeps its entries. Not thread-safe.
class TIWHistCombo : public TPlacedControl {
 public:
  using TPlacedControl::TPlacedControl;

  void ClearHistEntries();
  void AddHistEntry(int32_t id, const std::string& value, core::TDateTime date);
  // FHistXml, or "<history></history>" when it is empty.
  std::string GetHistXml() const;
  // The browser object's variable: "HistCombo" + the HTML name.
  std::string GetJsInstanceName() const { return "HistCombo" + HtmlName(); }

  // The posted history XML becomes FHistXml and the entries are read from
  // it: each "hist" of a top element "history". A text that is no such XML
  // leaves no entries. A date of three parts that is no date raises
  // EConvertError and leaves no entries; a post-back refuses
  // such a text first (Accepts), so the page changes nothing.
  bool Accepts(std::string_view posted) const override;
  void SetValue(std::string_view posted) override;

  std::string FHistXml;
  std::string FTable;
  // The region the drop-down is placed in; none: the combo's own.
  const web::Component* FDropDownParent = nullptr;
  std::vector<RHistEntry> FHistEntries;
  // A look-up setting that narrows the rows offered: a category list
  // ("REPORTCATEGORY IN (3,7)") or the name of a calculated field of
  // FTable (see LookupSettingCondition). The browser object is given it as
  // text; the look-up reads the combo's own copy, never SQL.
  std::string FExtraQuery;
  // An extra SQL condition the look-up's rows must meet; it stays on the
  // server, so the browser can neither see nor widen it.
  std::string FExtraCondition;
};

// The multi-value combo the pages create: its browser object (HistCombo)
// shows the picked entries, looks further records of FTable up by FField
// through a call-back to this control, and writes the history XML back
// into the hidden input the page posts.
class TIWMultiValCombo : public TIWHistCombo {
 public:
  TIWMultiValCombo() : TIWHistCombo("MultiValCombo") {}
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;
  // "typed": the text typed; answers "<H>.showRows([[id, 'text'], ...], 'typed')".
  void OnCallBack(const web::PostedFields& params, web::CallBackReply& reply) override;

  // A posted history is taken only with entries the look-up would offer:
  // the entries of the history the page was rendered with (FHistXml, also
  // when the page set it directly), records of FTable the look-up offers
  // this user under the combo's condition and setting (named as the server
  // names them, whatever was posted), and texts without a record that the
  // look-up offers as such. Anything else refuses the whole post-back.
  // Asks the request's session gateway.
  bool Accepts(std::string_view posted) const override;
  // The entries the posted history makes through this gateway; none when
  // the look-up would not offer one of them (see Accepts) or the text has
  // a date that is none.
  std::optional<std::vector<RHistEntry>> OfferedEntries(gateway::TGetDbData& gateway,
                                                        std::string_view posted) const;
  // A history Accepts checked takes the entries it gave, its XML written
  // from them; any other text as TIWHistCombo takes it.
  void SetValue(std::string_view posted) override;

  std::string FField;
  bool FAllowBlankValues = false;
  // The most rows a look-up offers.
  int32_t FMaxItems = 50;

 private:
  TTypeAheadOptions LookupOptions(gateway::TGetDbData& gateway) const;

  // The entries Accepts found for the last posted history.
  mutable TCheckedPost<std::vector<RHistEntry>> checked_;
};

// The history XML of the entries.
std::string HistXml(const std::vector<RHistEntry>& entries);

}  // namespace kov::webctl
