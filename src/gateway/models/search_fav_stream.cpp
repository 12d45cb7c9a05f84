// The stream forms of the saved search, its lines and escalation entries.
// Every reader fills a fresh object and hands it over only when the whole
// form was read, so a truncated or damaged stream changes nothing.

#include <utility>

#include "core/stream/value_encoding.h"
#include "gateway/models/search_fav.h"
#include "gateway/models/stream_fields.h"

namespace kov::gateway {

namespace {

using core::ReadBoolFromStream;
using core::ReadDateFromStream;
using core::ReadIntFromStream;
using core::writeBoolToStream;
using core::writeDateToStream;
using core::writeIntToStream;
using core::writeStringToStream;

// The fewest bytes one streamed object of each kind takes: bounds the
// counts a damaged stream could claim.
constexpr int32_t kMinLineBytes = 4 + 1 + 4 + 4 + 4 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 8 + 4 + 4;
constexpr int32_t kMinSkillLineBytes = kMinLineBytes + 4 * 10 + 2;
constexpr int32_t kMinEscBytes = 4 + 4 + 4 + 4 + 4 + 2 + 4 + 1;
// Five integers, four dates and two doubles, six flags, four strings.
constexpr int32_t kMinDateRangeBytes = 4 * 5 + 8 * 6 + 6 + 4 * 4;

// A streamable object read over a copy of itself keeps the flag telling
// whether it is stored, which the stream does not carry.
template <class T>
void TakeReadObject(T& ATarget, T&& ARead) {
  ARead.SetSaved(ATarget.Saved());
  ATarget = std::move(ARead);
}

// Reads the count and that many new objects, each handed to AAfterRead
// once read; AOut is replaced only when all were read.
template <class T, class AfterRead = void (*)(T&)>
void ReadList(core::TStream& AStream, int32_t AMinBytes, std::vector<T>& AOut,
              AfterRead AAfterRead = [](T&) {}) {
  const int32_t count = ReadStreamCount(AStream, AMinBytes);
  std::vector<T> items(static_cast<size_t>(count));
  for (T& item : items) {
    item.ReadFromStream(AStream);
    AAfterRead(item);
  }
  AOut = std::move(items);
}

template <class T>
void WriteList(core::TStream& AStream, const std::vector<T>& AItems) {
  writeIntToStream(static_cast<int32_t>(AItems.size()), AStream);
  for (const T& item : AItems) item.WriteToStream(AStream);
}

}  // namespace

void TSearchResData::WriteToStream(core::TStream& AStream) const {
  writeIntToStream(SavedID(), AStream);
  writeBoolToStream(FLocked, AStream);
  writeStringToStream(FOrigValue, AStream);
  writeStringToStream(FOrigFieldName, AStream);
  writeIntToStream(FOrigFunction, AStream);
  writeDateToStream(FOrigDateValue, AStream);
  writeStringToStream(FOrigImportance, AStream);
  writeIntToStream(FFavItemId, AStream);
  writeStringToStream(FFieldName, AStream);
  writeIntToStream(FOperator, AStream);
  writeIntToStream(FIDValue, AStream);
  writeStringToStream(FValue, AStream);
  writeDateToStream(FDateValue, AStream);
  writeStringToStream(FImportance, AStream);
  writeIntToStream(static_cast<int32_t>(FFieldType), AStream);
}

void TSearchResData::ReadFromStream(core::TStream& AStream) {
  TSearchResData r;
  r.SetSavedID(ReadIntFromStream(AStream));
  r.FLocked = ReadBoolFromStream(AStream);
  r.FOrigValue = ReadStreamString(AStream);
  r.FOrigFieldName = ReadStreamString(AStream);
  r.FOrigFunction = ReadIntFromStream(AStream);
  r.FOrigDateValue = ReadDateFromStream(AStream);
  r.FOrigImportance = ReadStreamString(AStream);
  r.FFavItemId = ReadIntFromStream(AStream);
  r.FFieldName = ReadStreamString(AStream);
  r.FOperator = ReadIntFromStream(AStream);
  r.FIDValue = ReadIntFromStream(AStream);
  r.FValue = ReadStreamString(AStream);
  r.FDateValue = ReadDateFromStream(AStream);
  r.FImportance = ReadStreamString(AStream);
  const int32_t type = ReadIntFromStream(AStream);
  if (type < 0 || type > static_cast<int32_t>(core::ftSingle))
    throw core::EStreamEncodingError("Stream holds a damaged field type");
  r.FFieldType = static_cast<core::TFieldType>(type);
  TakeReadObject<TSearchResData>(*this, std::move(r));
}

void TSearchZQXSklData::WriteToStream(core::TStream& AStream) const {
  writeIntToStream(SavedID(), AStream);
  writeIntToStream(SklID, AStream);
  writeIntToStream(SklSubID, AStream);
  writeIntToStream(SklSubSubID, AStream);
  writeStringToStream(SklName, AStream);
  writeStringToStream(SklSubName, AStream);
  writeStringToStream(SklSubSubName, AStream);
}

void TSearchZQXSklData::ReadFromStream(core::TStream& AStream) {
  TSearchZQXSklData r;
  r.SetSavedID(ReadIntFromStream(AStream));
  r.SklID = ReadIntFromStream(AStream);
  r.SklSubID = ReadIntFromStream(AStream);
  r.SklSubSubID = ReadIntFromStream(AStream);
  r.SklName = ReadStreamString(AStream);
  r.SklSubName = ReadStreamString(AStream);
  r.SklSubSubName = ReadStreamString(AStream);
  TakeReadObject(*this, std::move(r));
}

void TSearchSkillData::WriteToStream(core::TStream& AStream) const {
  TSearchResData::WriteToStream(AStream);
  writeIntToStream(FOrigSklAttr, AStream);
  writeStringToStream(FSklAttr, AStream);
  writeIntToStream(FSklAttrID, AStream);
  writeIntToStream(FSklFieldID, AStream);
  writeIntToStream(FSklParAttrID, AStream);
  writeStringToStream(FSklParAttrName, AStream);
  writeStringToStream(FIndSklAttr, AStream);
  writeIntToStream(FIndSklAttrID, AStream);
  writeStringToStream(FIndSklField, AStream);
  writeIntToStream(FIndSklFieldID, AStream);
  for (const std::optional<TSearchZQXSklData>* data : {&FSpecData, &FIndData}) {
    writeBoolToStream(data->has_value(), AStream);
    if (data->has_value()) (*data)->WriteToStream(AStream);
  }
}

void TSearchSkillData::ReadFromStream(core::TStream& AStream) {
  TSearchSkillData r;
  r.TSearchResData::ReadFromStream(AStream);
  r.FOrigSklAttr = ReadIntFromStream(AStream);
  r.FSklAttr = ReadStreamString(AStream);
  r.FSklAttrID = ReadIntFromStream(AStream);
  r.FSklFieldID = ReadIntFromStream(AStream);
  r.FSklParAttrID = ReadIntFromStream(AStream);
  r.FSklParAttrName = ReadStreamString(AStream);
  r.FIndSklAttr = ReadStreamString(AStream);
  r.FIndSklAttrID = ReadIntFromStream(AStream);
  r.FIndSklField = ReadStreamString(AStream);
  r.FIndSklFieldID = ReadIntFromStream(AStream);
  for (std::optional<TSearchZQXSklData>* data : {&r.FSpecData, &r.FIndData})
    if (ReadBoolFromStream(AStream)) data->emplace().ReadFromStream(AStream);
  TakeReadObject(*this, std::move(r));
}

void TEscData::WriteToStream(core::TStream& AStream) const {
  writeIntToStream(SavedID(), AStream);
  writeStringToStream(FName, AStream);
  writeStringToStream(FLookup, AStream);
  writeStringToStream(FDescr, AStream);
  writeIntToStream(FIdVal, AStream);
  core::writeVariantToStream(FValue, AStream);
  writeStringToStream(FStrValue, AStream);
  writeBoolToStream(FIsCalcField, AStream);
}

void TEscData::ReadFromStream(core::TStream& AStream) {
  TEscData r;
  r.SetSavedID(ReadIntFromStream(AStream));
  r.FName = ReadStreamString(AStream);
  r.FLookup = ReadStreamString(AStream);
  r.FDescr = ReadStreamString(AStream);
  r.FIdVal = ReadIntFromStream(AStream);
  r.FValue = core::ReadVariantFromStream(AStream);
  r.FStrValue = ReadStreamString(AStream);
  r.FIsCalcField = ReadBoolFromStream(AStream);
  // What the stream does not carry stays as the entry was made.
  r.FIsMultiVal = FIsMultiVal;
  r.FUseAndOperator = FUseAndOperator;
  r.IsSkl = IsSkl;
  r.AttrField = AttrField;
  TakeReadObject(*this, std::move(r));
}

void TSearchFav::WriteToStream(core::TStream& AStream) const {
  WriteFavListForm(AStream, FavListForm());
  writeIntToStream(FJobID, AStream);
  writeStringToStream(FJobName, AStream);
  WriteList(AStream, FDateRanges);
  writeBoolToStream(FLocked, AStream);
  writeBoolToStream(FUseAvail, AStream);
  writeIntToStream(FAvailVal, AStream);
  writeStringToStream(FDocToSearch, AStream);
  writeIntToStream(FDocToSearchId, AStream);
  writeStringToStream(FDocSearchVal, AStream);
  writeIntToStream(FChangeCount, AStream);
  writeBoolToStream(FChUpdated, AStream);
  writeIntToStream(FDateRangeVal, AStream);
  writeStringToStream(FDateRange, AStream);
  writeDateToStream(FStartDate, AStream);
  writeDateToStream(FEndDate, AStream);
  writeStringToStream(FQuickSearch, AStream);
  writeIntToStream(FQuickSearchId, AStream);
  writeBoolToStream(FIsQuickSearch, AStream);
  WriteList(AStream, FResLineData);
  WriteList(AStream, FSkillLineData);
  WriteList(AStream, GetEscDatas());
}

void TSearchFav::ReadFromStream(core::TStream& AStream) {
  // Read into a copy (which keeps what the stream does not carry: the
  // quick-search escaping flag, the default views, the changed flag) and
  // hand it over only at the end.
  TSearchFav r(*this);
  r.SetFavListForm(ReadFavListForm(AStream));
  r.FJobID = ReadIntFromStream(AStream);
  r.FJobName = ReadStreamString(AStream);
  ReadList(AStream, kMinDateRangeBytes, r.FDateRanges);
  r.FLocked = ReadBoolFromStream(AStream);
  r.FUseAvail = ReadBoolFromStream(AStream);
  r.FAvailVal = ReadIntFromStream(AStream);
  r.FDocToSearch = ReadStreamString(AStream);
  r.FDocToSearchId = ReadIntFromStream(AStream);
  r.FDocSearchVal = ReadStreamString(AStream);
  r.FChangeCount = ReadIntFromStream(AStream);
  r.FChUpdated = ReadBoolFromStream(AStream);
  r.FDateRangeVal = ReadIntFromStream(AStream);
  r.FDateRange = ReadStreamString(AStream);
  r.FStartDate = ReadDateFromStream(AStream);
  r.FEndDate = ReadDateFromStream(AStream);
  r.FQuickSearch = ReadStreamString(AStream);
  r.FQuickSearchId = ReadIntFromStream(AStream);
  r.FIsQuickSearch = ReadBoolFromStream(AStream);
  ReadList(AStream, kMinLineBytes, r.FResLineData);
  ReadList(AStream, kMinSkillLineBytes, r.FSkillLineData);
  // Escalation entries replace those the search had. What the stream does
  // not carry (skill field, and-operator, multi-value) is taken from the
  // entry the search had for the same field, wherever it stood: the
  // settings' fields may have moved or gone since the search was stored.
  ReadList(AStream, kMinEscBytes, r.FEscDatas, [&r](TEscData& AEntry) {
    for (const TEscData& made : r.FEscDatas)
      if (made.FName == AEntry.FName && made.FLookup == AEntry.FLookup) {
        AEntry.IsSkl = made.IsSkl;
        AEntry.AttrField = made.AttrField;
        AEntry.FIsMultiVal = made.FIsMultiVal;
        AEntry.FUseAndOperator = made.FUseAndOperator;
        return;
      }
  });
  // The lines' table and connector are not carried: they read as empty and 0.
  *this = r;
}

}  // namespace kov::gateway
