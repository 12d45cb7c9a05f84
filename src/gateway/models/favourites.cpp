/*
 * Gives the favourites and small holder classes their published property tables, the shared stream
 * form and the registration with the streamable-class factory. Each table is built on first use
 * and chained to its base class's table, so a forecast favourite or a summaries list also
 * publishes the values of TMyFavList. The stream form is separate and narrower: it goes through
 * RFavListForm and carries only the list's values, whatever the derived class adds. The summaries
 * list also offers adding, removing and sorting of the entries it owns.
 */
#include "gateway/models/favourites.h"

#include <algorithm>
#include <utility>

#include "core/objects/class_registry.h"
#include "core/objects/property_table.h"
#include "core/stream/value_encoding.h"
#include "core/text/string_list.h"
#include "gateway/models/search_fav.h"
#include "gateway/models/stream_fields.h"

namespace kov::gateway {

using core::TPropertyTable;
using core::TPropertyTableBuilder;

// ---------------------------------------------------------------- TMyFavList

const TPropertyTable& TMyFavList::ClassProperties() {
  using C = TMyFavList;
  // The function-local static is built once and shared by all objects, so the setters take the
  // object as a parameter instead of capturing one. The quoted names belong to the persisted
  // forms; renaming one changes what is written and looked up, even when the member keeps its
  // name.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("ResId", &C::FResId, [](C& o, int32_t v) { o.FResId = v; })
          .String("Name", &C::FName, [](C& o, std::string v) { o.FName = std::move(v); })
          .Integer("Segment", &C::FSegment, [](C& o, int32_t v) { o.FSegment = v; })
          .Integer("FavType", &C::FFavType, [](C& o, int32_t v) { o.FFavType = v; })
          .Boolean("Global", &C::FGlobal, [](C& o, bool v) { o.FGlobal = v; })
          .String("UserName", &C::FUserName, [](C& o, std::string v) { o.FUserName = std::move(v); })
          .Build();
  return table;
}

// Filled by position, so the order must follow the members of RFavListForm. FSegment and FFavType
// are both int32_t, and swapping them would still compile.
RFavListForm TMyFavList::FavListForm() const {
  return {SavedID(), FResId, FName, FSegment, FFavType, FGlobal, FUserName};
}

// Takes the form by value so that its strings can be moved into the object.
void TMyFavList::SetFavListForm(RFavListForm AForm) {
  SetSavedID(AForm.SavedID);
  FResId = AForm.ResId;
  FName = std::move(AForm.Name);
  FSegment = AForm.Segment;
  FFavType = AForm.FavType;
  FGlobal = AForm.Global;
  FUserName = std::move(AForm.UserName);
}

void TMyFavList::WriteToStream(core::TStream& AStream) { WriteFavListForm(AStream, FavListForm()); }

// ReadFavListForm has to return before anything is assigned, which is why a failed read changes
// nothing. Values of derived classes are not touched: a TResSummaries keeps its present summaries,
// and a TForecastFav its FNameID and FChangedDate.
void TMyFavList::ReadFromStream(core::TStream& AStream) { SetFavListForm(ReadFavListForm(AStream)); }

const TPropertyTable& TForecastFav::ClassProperties() {
  using C = TForecastFav;
  // Chained to the table of TMyFavList, not straight to TStreamableObject; otherwise owner, name
  // and the other list values would drop out of the published properties.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TMyFavList::ClassProperties())
          .Integer("NameID", &C::FNameID, [](C& o, int32_t v) { o.FNameID = v; })
          .DateTime("ChangedDate", &C::FChangedDate, [](C& o, core::TDateTime v) { o.FChangedDate = v; })
          .Build();
  return table;
}

// ---------------------------------------------------------------- summaries

const TPropertyTable& TResSummary::ClassProperties() {
  using C = TResSummary;
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("ResID", &C::FResID, [](C& o, int32_t v) { o.FResID = v; })
          .String("ResName", &C::FResName, [](C& o, std::string v) { o.FResName = std::move(v); })
          .String("Notes", &C::FNotes, [](C& o, std::string v) { o.FNotes = std::move(v); })
          .Build();
  return table;
}

const TPropertyTable& TResSummaries::ClassProperties() {
  using C = TResSummaries;
  // The setter replaces the whole list and takes ownership of the new summaries; the previous ones
  // are freed.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TMyFavList::ClassProperties())
          .ObjectArray<TResSummary>("ResSummaryList", &C::FResSummaryList,
                                    [](C& o, TResSummaryList v) { o.FResSummaryList = std::move(v); })
          .Build();
  return table;
}

// A linear search that passes over null entries, which the public list can hold.
bool TResSummaries::IsResAdded(int32_t AResID) const {
  return std::any_of(FResSummaryList.begin(), FResSummaryList.end(),
                     [AResID](const auto& s) { return s && s->FResID == AResID; });
}

void TResSummaries::AddResSummary(int32_t AResID, const std::string& AResName,
                                  const std::string& ANotes) {
  // The first entry wins: adding resource 7 with notes "A" and then again with "B" leaves "A" in
  // place.
  if (IsResAdded(AResID)) return;
  auto summary = std::make_unique<TResSummary>();
  summary->FResID = AResID;
  summary->FResName = AResName;
  summary->FNotes = ANotes;
  FResSummaryList.push_back(std::move(summary));
}

void TResSummaries::RemoveResSummary(int32_t ARow) {
  // The size is cast to a signed type so that both bounds are compared as signed numbers. With
  // three summaries, rows 0 to 2 are accepted.
  if (ARow < 0 || ARow >= static_cast<int32_t>(FResSummaryList.size())) return;
  // Frees the summary and moves later rows up by one, so a caller removing several rows by number
  // should go from the highest down.
  FResSummaryList.erase(FResSummaryList.begin() + ARow);
}

void TResSummaries::SortResListByResName() {
  // The string list's comparison: letter case ignored, non-ASCII text by
  // its characters.
  const core::TStringList comparer;
  // std::sort is not stable, so resources whose names compare equal may end up in either order.
  std::sort(FResSummaryList.begin(), FResSummaryList.end(), [&comparer](const auto& a, const auto& b) {
    // Null entries compare as an empty name. The test must stay strictly "less than": answering
    // true for equal names would break the ordering std::sort requires.
    return comparer.CompareStrings(a ? a->FResName : std::string(), b ? b->FResName : std::string()) < 0;
  });
}

// ---------------------------------------------------------------- preferences and strings

const TPropertyTable& TPrefObj::ClassProperties() {
  using C = TPrefObj;
  // TIndustryPref and TClientPref declare no table of their own and publish this one through the
  // inherited PublishedProperties.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("ValueID", &C::FValueID, [](C& o, int32_t v) { o.FValueID = v; })
          .String("Value", &C::FValue, [](C& o, std::string v) { o.FValue = std::move(v); })
          .Integer("ResID", &C::FResID, [](C& o, int32_t v) { o.FResID = v; })
          .Integer("Rank", &C::FRank, [](C& o, int32_t v) { o.FRank = v; })
          .String("LabelValue", &C::FLabelValue, [](C& o, std::string v) { o.FLabelValue = std::move(v); })
          .Build();
  return table;
}

const TPropertyTable& TStringStringValue::ClassProperties() {
  using C = TStringStringValue;
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .String("Value", &C::FValue, [](C& o, std::string v) { o.FValue = std::move(v); })
          .Build();
  return table;
}

const TPropertyTable& TSingleStringStreamable::ClassProperties() {
  using C = TSingleStringStreamable;
  // Reading goes through ValueObject, which lends a pointer and gives null before the first
  // SetValue; writing hands over ownership of a whole new holder.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Object<TStringStringValue>("Value", &C::ValueObject,
                                      [](C& o, std::unique_ptr<TStringStringValue> v) { o.fValue = std::move(v); })
          .Build();
  return table;
}

void TSingleStringStreamable::SetValue(const std::string& AValue) {
  // An existing holder is reused, so a pointer obtained earlier from ValueObject stays valid and
  // sees the new text.
  if (!fValue) fValue = std::make_unique<TStringStringValue>();
  fValue->FValue = AValue;
}

// Element classes are registered beside their owners: TResSummary with TResSummaries,
// TStringStringValue with TSingleStringStreamable. TSearchFav supplies its class through its own
// SearchFavClass instead of StreamableClassOf.
void RegisterFavouriteClasses() {
  core::TFactory& factory = core::StreamableFactory();
  factory.RegisterFactoryMadeClasses({
      {core::StreamableClassOf<TSearchResData>(), "Search Resource Selection", "Search Resource Selection"},
      {core::StreamableClassOf<TSearchSkillData>(), "Search Skill Selection", "Search Skill Selection"},
      {core::StreamableClassOf<TResSummary>(), "Resource Summary Data", "Resource Summary Data"},
      {TSearchFav::SearchFavClass(), "SearchFav", "SearchFavourite"},
      {core::StreamableClassOf<TSearchZQXSklData>(), "SearchZQXSklData", "Search ZQX Skill Data"},
      {core::StreamableClassOf<TForecastFav>(), "ForecastFav", "ForecastFav"},
      {core::StreamableClassOf<TResSummaries>(), "ResSummaries", "ResSummaries"},
      {core::StreamableClassOf<TSingleStringStreamable>(), "SingleStringStreamable", "SingleStringStreamable"},
      {core::StreamableClassOf<TStringStringValue>(), "TStringStringValue", "TStringStringValue"},
  });
}

}  // namespace kov::gateway
