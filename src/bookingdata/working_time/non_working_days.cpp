// The non-working-days document of the planner.

#include "bookingdata/working_time/non_working_days.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/working_time/working_time.h"
#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "core/time/calendar_dates.h"
#include "core/xml/xml_readers.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/text_numbers.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

constexpr int32_t kLastMinuteOfDay = 23 * 60 + 59;

// The settings the document reads, with their defaults when the program
// has no settings object.
struct TNonWorkSettings {
  int32_t markStart = 10 * 60;
  int32_t markEnd = 10 * 60;
  int32_t slotLength = 30;
  std::string startSuffix = "_START";
  std::string endSuffix = "_END";
};

TNonWorkSettings ReadNonWorkSettings() {
  TNonWorkSettings s;
  if (const server::TKovServerGlobals* g = server::ServerGlobals()) {
    s.markStart = MinuteOfDay(g->FMarkNonWorkStart);
    s.markEnd = MinuteOfDay(g->FMarkNonWorkEnd);
    s.slotLength = g->FMarkNonWorkTimeMinRange;
    s.startSuffix = g->FNonWorkStartDateField;
    s.endSuffix = g->FNonWorkEndDateField;
  }
  // A slot of no minutes would never move the searches on.
  s.slotLength = std::max(s.slotLength, 1);
  return s;
}

bool IsWeekendDay(core::TDateTime ADay) {
  const int32_t dow = core::DayOfWeek(ADay);
  return dow == 1 || dow == 7;
}

core::TDateTime SkipWeekend(core::TDateTime ADay, bool AIncWeekends) {
  if (!AIncWeekends)
    while (IsWeekendDay(ADay)) ADay += 1;
  return ADay;
}

// A minute value as its time of day's hour and minute.
gateway::ARNode HourMinuteAttributes(gateway::IStructuredOutputter& AOut, int32_t AMinute) {
  int32_t minute = AMinute % 1440;
  if (minute < 0) minute += 1440;
  return {AOut.GetValueNode("h", minute / 60, "Integer"),
          AOut.GetValueNode("m", minute % 60, "Integer")};
}

// A date column of the current row as a date-time; 0 when it is null.
core::TDateTime DateColumn(schema::TQ3DataSet& ARow, const std::string& AField) {
  schema::TField& f = ARow.FieldByName(AField);
  return f.IsNull() ? 0 : f.AsDateTime();
}

// The date range of the records of a table other than RES, read one record
// at a time through the gateway with the user's rights.
class TRecordRange {
 public:
  TRecordRange(gateway::TGetDbData& AGateway, const std::string& ATable,
               const TNonWorkSettings& ASettings)
      : gateway_(AGateway), table_(ATable) {
    const core::TDateTime today = core::DateOf(core::LocalNow());
    start_ = today;
    end_ = today;
    known_ = AGateway.GetTableInfo(ATable) != nullptr;
    if (!known_) return;
    startField_ = ATable + ASettings.startSuffix;
    endField_ = ATable + ASettings.endSuffix;
    hasColumns_ = AGateway.FieldExists(ATable, startField_) &&
                  AGateway.FieldExists(ATable, endField_);
  }

  // Moves to the record: its range when it has both columns, else 0 and 0;
  // a record that is not found keeps the range as it was.
  void MoveTo(int32_t AID) {
    if (!known_) return;
    std::vector<std::string> fields;
    if (hasColumns_) fields = {startField_, endField_};
    else fields = {table_ + "_ID"};
    std::unique_ptr<sql::Tq3Query> query = gateway_.GetTableData(AID, table_, false, fields, false);
    if (!query) return;
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& row = gateway::TGetDbData::QueryDataset(*query);
    if (row.Eof()) return;
    if (hasColumns_) {
      start_ = DateColumn(row, startField_);
      end_ = DateColumn(row, endField_);
    } else {
      start_ = 0;
      end_ = 0;
    }
  }

  bool Outside(core::TDateTime ADay) const {
    if (start_ == 0 && end_ == 0) return true;
    if (start_ == 0) return ADay > end_;
    if (end_ == 0) return ADay < start_;
    return ADay > end_ || ADay < start_;
  }

 private:
  gateway::TGetDbData& gateway_;
  std::string table_;
  std::string startField_;
  std::string endField_;
  bool known_ = false;
  bool hasColumns_ = false;
  core::TDateTime start_ = 0;
  core::TDateTime end_ = 0;
};

// The ids of the list whose RES record the user may read, in one read with
// the user's record security: the diary of a resource the user may not
// read is not shown, as a record of another table that the user may not
// read gives no range.
std::set<int32_t> ReadableResources(gateway::TGetDbData& AGateway,
                                    const std::vector<int32_t>& AIds) {
  std::set<int32_t> readable;
  if (AIds.empty()) return readable;
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->SetCondition("RES_ID in (" + read_support::IdListText(AIds) + ")");
  std::unique_ptr<sql::Tq3Query> query = read_support::OpenBookingQuery(session, *object);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& rows = gateway::TGetDbData::QueryDataset(*query);
  for (rows.First(); !rows.Eof(); rows.Next()) readable.insert(rows.FieldByName("RES_ID").AsInteger());
  return readable;
}

// The list's ids that are integers other than -1 (the others are
// skipped), with their texts as given.
std::vector<std::pair<int32_t, std::string>> ListedIds(const core::TStringList& AIds) {
  std::vector<std::pair<int32_t, std::string>> ids;
  for (int32_t i = 0; i < AIds.Count(); ++i) {
    int32_t id = -1;
    if (gateway::TryTextToInt32(AIds[i], id) && id != -1) ids.emplace_back(id, AIds[i]);
  }
  return ids;
}

// One walk's fixed values.
struct TWalk {
  gateway::IStructuredOutputter& out;
  TWorkingTimeDiary* diary;
  const TNonWorkSettings& settings;
  int32_t startMinute;
  int32_t endMinute;
};

// Hour mode: each hour of the window in which the resource does not work.
void AddNonWorkingHours(TWalk& AWalk, gateway::RNode& AEntry, int32_t AResID,
                        core::TDateTime ADay) {
  // From 23:00 on a step ends at 23:59, so a window ending later would
  // never be left: it ends at 23:59.
  const int32_t end = std::min(AWalk.endMinute, kLastMinuteOfDay);
  int32_t time = AWalk.startMinute;
  while (time < end) {
    const int32_t hour = time / 60;
    const int32_t next = hour < 23 ? time + 60 : hour * 60 + 59;
    if (!AWalk.diary->IsWorkingMinutes(AResID, ADay, time, next)) {
      AWalk.out.AddNode(AEntry, AWalk.out.GetValueNode("date", core::Variant::Date(ADay), "Date"));
      AWalk.out.AddNode(AEntry, AWalk.out.GetValueNode("time", hour, "Integer"));
    }
    if (next <= time) break;
    time = next;
  }
}

// Time-window mode: a day on which the resource does not work around the
// mark times, with the start and end of its working time that day.
void AddMarkedDay(TWalk& AWalk, gateway::RNode& AEntry, int32_t AResID, core::TDateTime ADay) {
  TWorkingTimeDiary& diary = *AWalk.diary;
  const int32_t markStart = AWalk.settings.markStart;
  const int32_t markEnd = AWalk.settings.markEnd;
  const bool marked = !diary.IsWorkingMinutes(AResID, ADay, markStart - 1, markStart) ||
                      !diary.IsWorkingMinutes(AResID, ADay, markEnd, markEnd + 1);
  if (!marked) return;
  const int32_t slot = AWalk.settings.slotLength;
  int32_t s = AWalk.startMinute;
  int32_t e = s + slot;
  while (!diary.IsWorkingMinutes(AResID, ADay, s, e) && e < markEnd) {
    s += slot;
    e += slot;
  }
  int32_t st = s;
  e = AWalk.endMinute;
  s = e - slot;
  while (!diary.IsWorkingMinutes(AResID, ADay, s, e) && s > st) {
    s -= slot;
    e -= slot;
  }
  const int32_t et = e;
  if (et - st == slot) st = et;
  gateway::IStructuredOutputter& out = AWalk.out;
  out.AddNode(AEntry, out.GetValueNode("date", core::Variant::Date(ADay), "Date"));
  out.AddNode(AEntry, out.GetValueNode("st", std::string(), "String", HourMinuteAttributes(out, st)));
  out.AddNode(AEntry, out.GetValueNode("et", std::string(), "String", HourMinuteAttributes(out, et)));
}

}  // namespace

std::string GetNonWorkingDaysAsXml(gateway::TGetDbData& AGateway, const std::string& AIdXml,
                                   core::TDateTime ASDate, core::TDateTime AEDate,
                                   core::TDateTime ASTime, core::TDateTime AETime,
                                   const std::string& ATable, bool AIsDay, bool AIncWeekends) {
  const TNonWorkSettings settings = ReadNonWorkSettings();
  std::unique_ptr<gateway::IStructuredOutputter> out =
      gateway::GetStructuredOutputterForFormat("xml");
  gateway::RNode root = out->GetCollectionNode("xml", {});
  const std::unique_ptr<core::TStringList> ids = core::GetListFromXml(AIdXml);
  if (!ids) {
    out->AddNode(std::move(root));
    return out->GetData(true);
  }
  const bool isResource = ATable == "RES";
  const std::vector<std::pair<int32_t, std::string>> listed = ListedIds(*ids);
  std::optional<TWorkingTimeDiary> diary;
  std::optional<TRecordRange> range;
  std::set<int32_t> readable;
  if (isResource) {
    diary.emplace(AGateway);
    std::vector<int32_t> resources;
    for (const auto& entry : listed) resources.push_back(entry.first);
    readable = ReadableResources(AGateway, resources);
  } else {
    range.emplace(AGateway, ATable, settings);
  }

  // The window in minutes; 1.0 (the next midnight) is minute 1440.
  const int32_t startMinute = MinuteOfDay(ASTime);
  const int32_t endMinute = MinuteOfDay(AETime);
  TWalk walk{*out, diary ? &*diary : nullptr, settings, startMinute, endMinute};
  const core::TDateTime firstDay = core::DateOf(ASDate);
  const core::TDateTime lastDay = AEDate;

  for (const auto& [id, text] : listed) {
    gateway::RNode entry = out->GetCollectionNode("entry", {out->GetValueNode("id", text, "String")});
    if (range) range->MoveTo(id);
    // An unreadable resource keeps its entry, with no day of its diary.
    if (isResource && readable.count(id) == 0) {
      out->AddNode(root, entry);
      continue;
    }
    for (core::TDateTime day = SkipWeekend(firstDay, AIncWeekends); day <= lastDay;
         day = SkipWeekend(day + 1, AIncWeekends)) {
      if (isResource) {
        if (AIsDay) AddNonWorkingHours(walk, entry, id, day);
        else AddMarkedDay(walk, entry, id, day);
      } else if (range->Outside(day)) {
        out->AddNode(entry, out->GetValueNode("date", core::Variant::Date(day), "Date"));
      }
    }
    out->AddNode(root, entry);
  }
  out->AddNode(std::move(root));
  return out->GetData(true);
}

}  // namespace kov::bookingdata
