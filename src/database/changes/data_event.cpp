/*
 * Moves data events between memory, dataset rows and streams, and keeps them in an owning list.
 * The dataset form finds its fields by name, while the stream form has no names and relies on
 * reader and writer using the same order. Reading a list builds its events one by one through the
 * event's own reader and takes them over only once all have been read.
 */
#include "database/changes/data_event.h"

#include <stdexcept>

#include "core/stream/value_encoding.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::database {

namespace {

// The fewest bytes one event takes on a stream: four string counts, the
// date, three integers.
constexpr int64_t kMinEventBytes = 4 * 4 + 8 + 3 * 4;

}  // namespace

// ---------------------------------------------------------------- event

TKODataEvent::TKODataEvent(std::string AWhat, std::string AEventType, std::string AEventBody)
    : FWhat(std::move(AWhat)),
      FEventType(std::move(AEventType)),
      FEventBody(std::move(AEventBody)) {}

core::CFactoryMadeClass TKODataEvent::ClassType() const {
  return core::StreamableClassOf<TKODataEvent>();
}

void TKODataEvent::signDataEvent(core::TDateTime AWhen, int32_t AWhoResId, int32_t AWhoUsrId,
                                 const std::string& AWhoLogon) {
  // Signing again replaces all four values; the queued mark is left alone.
  FWhen = AWhen;
  FWhoResId = AWhoResId;
  FWhoUsrId = AWhoUsrId;
  FWhoLogon = AWhoLogon;
}

std::unique_ptr<TKODataEvent> TKODataEvent::clone() const {
  auto copy = std::make_unique<TKODataEvent>(FWhat, FEventType, FEventBody);
  copy->signDataEvent(FWhen, FWhoResId, FWhoUsrId, FWhoLogon);
  // The constructor and signDataEvent cover seven fields, so the queued mark is copied separately.
  // A field added to the class needs copying here too.
  copy->FQueued = FQueued;
  return copy;
}

std::unique_ptr<TKODataEvent> TKODataEvent::CreateFromDS(schema::TQ3DataSet& ADataset) {
  auto event = std::make_unique<TKODataEvent>();
  // If a field is missing, the exception leaves through here and the partly filled event is
  // destroyed with its pointer.
  event->ReadFromDataset(ADataset);
  return event;
}

void TKODataEvent::WriteToDataset(schema::TQ3DataSet& ADataSet) const {
  ADataSet.FieldByName("EVT_WHAT").SetAsString(FWhat);
  ADataSet.FieldByName("EVT_TYPE").SetAsString(FEventType);
  ADataSet.FieldByName("EVT_BODY").SetAsString(FEventBody);
  ADataSet.FieldByName("EVT_WHEN").SetAsDateTime(FWhen);
  ADataSet.FieldByName("EVT_WHO_USR_ID").SetAsInteger(FWhoUsrId);
  ADataSet.FieldByName("EVT_WHO_RES_ID").SetAsInteger(FWhoResId);
  ADataSet.FieldByName("EVT_QUEUED").SetAsInteger(FQueued);
  ADataSet.FieldByName("EVT_WHO_LOGON").SetAsString(FWhoLogon);
}

void TKODataEvent::ReadFromDataset(schema::TQ3DataSet& ADataSet) {
  FWhat = ADataSet.FieldByName("EVT_WHAT").AsString();
  FEventType = ADataSet.FieldByName("EVT_TYPE").AsString();
  FEventBody = ADataSet.FieldByName("EVT_BODY").AsString();
  FWhen = ADataSet.FieldByName("EVT_WHEN").AsDateTime();
  FWhoUsrId = ADataSet.FieldByName("EVT_WHO_USR_ID").AsInteger();
  FWhoResId = ADataSet.FieldByName("EVT_WHO_RES_ID").AsInteger();
  FQueued = ADataSet.FieldByName("EVT_QUEUED").AsInteger();
  FWhoLogon = ADataSet.FieldByName("EVT_WHO_LOGON").AsString();
}

void TKODataEvent::WriteToStream(core::TStream& AStream) {
  core::writeStringToStream(FWhat, AStream);
  core::writeStringToStream(FEventType, AStream);
  core::writeStringToStream(FEventBody, AStream);
  core::writeDateToStream(FWhen, AStream);
  // The resource ID goes before the user ID, the reverse of the dataset form. Both are plain
  // integers, so swapping them on one side only would exchange the values without any stream
  // error.
  core::writeIntToStream(FWhoResId, AStream);
  core::writeIntToStream(FWhoUsrId, AStream);
  core::writeStringToStream(FWhoLogon, AStream);
  core::writeIntToStream(FQueued, AStream);
}

void TKODataEvent::ReadFromStream(core::TStream& AStream) {
  // Read into a copy first, so a short stream leaves the event as it was.
  TKODataEvent read;
  read.FWhat = core::ReadStringFromStream(AStream);
  read.FEventType = core::ReadStringFromStream(AStream);
  read.FEventBody = core::ReadStringFromStream(AStream);
  read.FWhen = core::ReadDateFromStream(AStream);
  read.FWhoResId = core::ReadIntFromStream(AStream);
  read.FWhoUsrId = core::ReadIntFromStream(AStream);
  read.FWhoLogon = core::ReadStringFromStream(AStream);
  read.FQueued = core::ReadIntFromStream(AStream);
  // All reads that can fail are done by now, so from here on the event is replaced as a whole.
  FWhat = std::move(read.FWhat);
  FEventType = std::move(read.FEventType);
  FEventBody = std::move(read.FEventBody);
  signDataEvent(read.FWhen, read.FWhoResId, read.FWhoUsrId, read.FWhoLogon);
  FQueued = read.FQueued;
}

// ---------------------------------------------------------------- list

core::CFactoryMadeClass TKODataEventList::ClassType() const {
  return core::StreamableClassOf<TKODataEventList>();
}

void TKODataEventList::addDataEvent(std::unique_ptr<TKODataEvent> ADataEvent) {
  if (!ADataEvent) throw std::invalid_argument("A data event list holds no null event");
  FEvents.push_back(std::move(ADataEvent));
}

TKODataEvent* TKODataEventList::getDataEvent(int32_t AIndex) const {
  // The range is checked before the cast, because -1 turned into size_t would become a huge index.
  if (AIndex < 0 || AIndex >= count()) return nullptr;
  return FEvents[static_cast<size_t>(AIndex)].get();
}

void TKODataEventList::WriteToStream(core::TStream& AStream) {
  // These pointers are only borrowed for the call; FEvents keeps ownership.
  std::vector<core::TStreamableObject*> events;
  events.reserve(FEvents.size());
  for (const auto& event : FEvents) events.push_back(event.get());
  core::ListToStream(AStream, events);
}

void TKODataEventList::ReadFromStream(core::TStream& AStream) {
  // Clearing first means that any later failure, even in reading the count, leaves an empty list
  // and not the old events.
  FEvents.clear();
  // An event takes at least 16 + 8 + 12 = 36 bytes, so a count of 3 needs 108 bytes and is refused
  // when only 100 remain. The product is formed in 64 bits, since a large count times 36 would
  // overflow 32.
  const int32_t n = core::ReadIntFromStream(AStream);
  if (n <= 0) return;
  // A count the rest of the stream cannot hold is damage, refused before
  // anything is read.
  if (int64_t{n} * kMinEventBytes > AStream.Remaining())
    throw core::EReadError("Stream read error: a data event count of " + std::to_string(n) +
                           " exceeds the rest of the stream");
  std::vector<std::unique_ptr<TKODataEvent>> read;
  for (int32_t i = 0; i < n; ++i) {
    auto event = std::make_unique<TKODataEvent>();
    event->ReadFromStream(AStream);
    read.push_back(std::move(event));
  }
  // Reached only when all n events were read; an exception in the loop frees those read so far.
  FEvents = std::move(read);
}

}  // namespace kov::database
