#pragma once

// Business events (a booking request's status changed, ...) that entities
// record while they save and that travel with the commit to the application
// server, and the owning list the session keeps them in until then.
// Byte layout of both: docs/formats.md, "Data events".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/streamable.h"
#include "core/time/date_time.h"

namespace kov::schema {
class TQ3DataSet;
}

namespace kov::database {

// One event. Unsigned until signDataEvent says when and who.
class TKODataEvent : public core::TStreamableObject {
 public:
  // An empty unsigned event (the form the class registry makes).
  TKODataEvent() = default;
  // An unsigned, unqueued event: no time, both ids -1, no logon.
  TKODataEvent(std::string AWhat, std::string AEventType, std::string AEventBody);

  static const char* StaticClassName() { return "TKODataEvent"; }
  core::CFactoryMadeClass ClassType() const override;

  // Sets when it happened and who caused it.
  void signDataEvent(core::TDateTime AWhen, int32_t AWhoResId, int32_t AWhoUsrId,
                     const std::string& AWhoLogon);
  // Marks the event to be queued.
  void queueEvent() { FQueued = 1; }
  // A new event with every field copied.
  std::unique_ptr<TKODataEvent> clone() const;
  // A new event read from the dataset's current row (ReadFromDataset).
  static std::unique_ptr<TKODataEvent> CreateFromDS(schema::TQ3DataSet& ADataset);

  // The dataset form, a row of the data-event table: "EVT_WHAT",
  // "EVT_TYPE", "EVT_BODY", "EVT_WHEN", "EVT_WHO_USR_ID", "EVT_WHO_RES_ID",
  // "EVT_QUEUED", "EVT_WHO_LOGON", in this order, to or from the current
  // row (a dataset being edited or inserted into, to write). A field the
  // dataset lacks raises the dataset's "Field '<name>' not found".
  void WriteToDataset(schema::TQ3DataSet& ADataSet) const;
  void ReadFromDataset(schema::TQ3DataSet& ADataSet);

  // The eight fields in declaration order.
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;

  const std::string& What() const { return FWhat; }
  void SetWhat(std::string value) { FWhat = std::move(value); }
  const std::string& EventType() const { return FEventType; }
  void SetEventType(std::string value) { FEventType = std::move(value); }
  const std::string& EventBody() const { return FEventBody; }
  void SetEventBody(std::string value) { FEventBody = std::move(value); }
  core::TDateTime When() const { return FWhen; }
  void SetWhen(core::TDateTime value) { FWhen = value; }
  int32_t WhoResId() const { return FWhoResId; }
  void SetWhoResId(int32_t value) { FWhoResId = value; }
  int32_t WhoUsrId() const { return FWhoUsrId; }
  void SetWhoUsrId(int32_t value) { FWhoUsrId = value; }
  const std::string& WhoLogon() const { return FWhoLogon; }
  void SetWhoLogon(std::string value) { FWhoLogon = std::move(value); }
  int32_t Queued() const { return FQueued; }
  void SetQueued(int32_t value) { FQueued = value; }

 private:
  std::string FWhat;
  std::string FEventType;
  std::string FEventBody;
  core::TDateTime FWhen = 0;
  int32_t FWhoResId = -1;
  int32_t FWhoUsrId = -1;
  std::string FWhoLogon;
  int32_t FQueued = 0;
};

// An ordered list that owns its events.
class TKODataEventList : public core::TStreamableObject {
 public:
  TKODataEventList() = default;

  static const char* StaticClassName() { return "TKODataEventList"; }
  core::CFactoryMadeClass ClassType() const override;

  // Appends the event; the list owns it from now on. A null event is
  // refused (std::invalid_argument), since every reader expects an event.
  void addDataEvent(std::unique_ptr<TKODataEvent> ADataEvent);
  int32_t count() const { return static_cast<int32_t>(FEvents.size()); }
  // The event at AIndex, or null outside 0 .. count - 1.
  TKODataEvent* getDataEvent(int32_t AIndex) const;
  void clearEventList() { FEvents.clear(); }

  // The count, then each event in order.
  void WriteToStream(core::TStream& AStream) override;
  // Empties the list, then reads the count and that many events; a count of
  // 0 or less gives an empty list. A truncated or damaged stream raises a
  // stream error and leaves the list empty.
  void ReadFromStream(core::TStream& AStream) override;

 private:
  std::vector<std::unique_ptr<TKODataEvent>> FEvents;
};

}  // namespace kov::database
