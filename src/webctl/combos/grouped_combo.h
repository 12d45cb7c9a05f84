#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webctl/combos/placed_control.h"

namespace kov::webctl {

// A drop-down list whose entries show under group headings (<optgroup>),
// the groups sorted by heading. The flat item list is what the item index
// and the posted value refer to: the page fills it with the entries of all
// groups, in any order, and each option's value is the position in Items
// of its entry (equal entries taking equal items in turn); an entry that is
// not in Items is not offered. Not thread-safe (the page's session lock).
class TIWGroupedCombo : public TPlacedControl {
 public:
  // A heading (possibly empty) and the group's entries, which belong to the
  // caller and must outlive the combo's renders.
  using TGroup = std::pair<std::string, const std::vector<std::string>*>;

  TIWGroupedCombo() : TPlacedControl("GroupedCombo") {}

  // Replaces the groups with these, sorted by heading (letter case aside;
  // an empty heading first; equal headings keep their order).
  void SetGroupsAndItems(const std::vector<TGroup>& groups);
  const std::vector<TGroup>& SortedGroups() const { return groups_; }

  // The flat list: entries "text", or "text=value" when items have values.
  std::vector<std::string> Items;
  int32_t ItemIndex = -1;
  bool ItemsHaveValues = false;
  std::string NoSelectionText = "-- No Selection --";
  // Without a selection required, the no-selection option is always offered.
  bool RequireSelection = true;
  // A required combo's page is not posted by a checking control while the
  // no-selection option is chosen.
  bool Required = false;
  std::string FriendlyName;

  // A position of the flat list (or, when items have values, an item's
  // value), or -1 for no selection.
  bool Accepts(std::string_view posted) const override { return IndexOf(posted) >= -1; }
  void SetValue(std::string_view posted) override { ItemIndex = IndexOf(posted); }
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  // The item index the posted text names; -1 for no selection, -2 for a
  // text that names no item.
  int32_t IndexOf(std::string_view posted) const;
  std::vector<TGroup> groups_;
};

}  // namespace kov::webctl
