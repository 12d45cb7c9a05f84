#pragma once

// The portal's saved favourites and small persisted holders: a favourites
// list (the owner resource, a name, its kind, shared or not), the forecast
// favourite, the resource summaries with their notes, ranked preferences
// and a single-string holder. Each is a streamable object: its published
// properties are its INI, XML and object-store forms; the favourites also
// have a stream form (the list's values only).
// Not thread-safe: objects of the request thread that made them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/streamable.h"
#include "core/time/date_time.h"
#include "gateway/models/stream_fields.h"

namespace kov::gateway {

class TMyFavList : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TMyFavList"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TMyFavList>(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // Saved id, owner, name, segment, kind, shared flag and user name. A
  // stream that ends early or holds a damaged value raises and changes
  // nothing.
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;

  int32_t FResId = 0;
  std::string FName;
  int32_t FSegment = 0;
  int32_t FFavType = 0;
  bool FGlobal = false;
  std::string FUserName;

 protected:
  // The values every favourite streams first, and taking them back.
  RFavListForm FavListForm() const;
  void SetFavListForm(RFavListForm AForm);
};

// A favourite pointing at one record (NameID), with when it was stored; its
// stream form is the list's.
class TForecastFav : public TMyFavList {
 public:
  static const char* StaticClassName() { return "TForecastFav"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TForecastFav>(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  int32_t FNameID = 0;
  core::TDateTime FChangedDate = 0;
};

class TResSummary : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TResSummary"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TResSummary>(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  int32_t FResID = 0;
  std::string FResName;
  std::string FNotes;
};
using TResSummaryList = std::vector<std::unique_ptr<TResSummary>>;

// A list of resources with notes, kept as a favourite; it owns its
// summaries. Its stream form is the list's.
class TResSummaries : public TMyFavList {
 public:
  static const char* StaticClassName() { return "TResSummaries"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TResSummaries>(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  bool IsResAdded(int32_t AResID) const;
  // Appends a summary unless the resource is listed already.
  void AddResSummary(int32_t AResID, const std::string& AResName, const std::string& ANotes);
  // Drops the summary at that row; a row outside the list does nothing.
  void RemoveResSummary(int32_t ARow);
  // By resource name, ascending, letter case ignored.
  void SortResListByResName();
  void ClearResSummaries() { FResSummaryList.clear(); }

  TResSummaryList FResSummaryList;
  bool FSortDescending = false;
};

// One ranked preference of a resource; made with no saved row (-1).
class TPrefObj : public core::TStreamableObject {
 public:
  TPrefObj() { SetSavedID(-1); }
  static const char* StaticClassName() { return "TPrefObj"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TPrefObj>(); }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  int32_t FValueID = 0;
  std::string FValue;
  int32_t FResID = 0;
  int32_t FRank = 0;
  std::string FLabelValue;
};

class TIndustryPref : public TPrefObj {
 public:
  static const char* StaticClassName() { return "TIndustryPref"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TIndustryPref>(); }
};

class TClientPref : public TPrefObj {
 public:
  static const char* StaticClassName() { return "TClientPref"; }
  core::CFactoryMadeClass ClassType() const override { return core::StreamableClassOf<TClientPref>(); }
};

class TStringStringValue : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TStringStringValue"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TStringStringValue>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  std::string FValue;
};

// One text kept as a streamable object; the holder of the text is made on
// the first SetValue.
class TSingleStringStreamable : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TSingleStringStreamable"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TSingleStringStreamable>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // The text, or the empty text before the first SetValue.
  std::string GetValue() const { return fValue ? fValue->FValue : std::string(); }
  void SetValue(const std::string& AValue);
  TStringStringValue* ValueObject() const { return fValue.get(); }

 private:
  std::unique_ptr<TStringStringValue> fValue;
};

// Start-up: registers the favourites, summaries, string holders, saved
// searches and their lines with the streamable-class factory under their
// descriptions.
void RegisterFavouriteClasses();

}  // namespace kov::gateway
