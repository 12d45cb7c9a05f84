#pragma once

// TBooking: a booking, a row of BKG: a resource booked onto a job from a
// start to an end, with its time, loading, rates, costs and marks. A
// booking is a need, so it carries its NED record, transitions and links.
//
// Beyond the row it has three behaviours of its own: BKG_START written as
// the text "AM", "PM" or "Full Day" becomes that part of the resource's
// working day; a new booking takes its columns' defaults from the schema;
// and it describes itself as text for messages.

#include <cstdint>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "entity/need/need.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TBooking : public entity::TNeed {
  KOV_ENTITY_CLASS(TBooking)
 public:
  TBooking();

  // A new booking (id -1, BKG_CUSTOM_RATE "N", already changed), without
  // the schema's column defaults.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // A new booking with every stored column that has a default text in the
  // schema set to it.
  static std::shared_ptr<IKovaniTableEntity> getNewBooking();
  // The stored booking of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The booking behind an entity, or null.
  static std::shared_ptr<TBooking> getBooking(const IKovaniEntityRef& entity);
  // The booking whose need record (NED row) has that id; EEntityNotFound
  // "The need searched for is not a booking" when the record is another
  // table's.
  static std::shared_ptr<IKovaniTableEntity> getBookingFromNeed(int32_t needId);

  // A new, unstored booking with this one's stored columns but BKG_ID, its
  // own need record and no transitions or links.
  IKovaniEntityRef getDuplicateBooking();

  // "<resource>, <job>, <start> - <end>": the resource's and the job's
  // descriptions (each only when the booking names one, read afresh), then
  // the start and end in the process's short date and long time format
  // (the time left out at midnight).
  std::string DetailsAsString();
  // The same on three lines (carriage return and line feed between them).
  std::string DetailsAsStringOnNewLine();

  core::TDateTime BKG_START() const { return FStartDate; }
  core::TDateTime BKG_END() const { return FEndDate; }
  int32_t BKG_RES_ID() const { return FResId; }
  int32_t BKG_JOB_ID() const { return FJobId; }
  int32_t BKG_NON_WORK() const { return FNonWork; }
  int32_t BKG_NON_DIARY() const { return FNonDiary; }
  const std::string& BKG_CUSTOM_RATE() const { return FCustomRate; }
  // Each marks the booking changed when the value differs.
  void setStartDate(core::TDateTime value);
  void setEndDate(core::TDateTime value);
  void setResId(int32_t value);
  void setJobId(int32_t value);
  void setNonWork(int32_t value);
  void setCustomRate(const std::string& value);

  // The change count the next store of this stored booking must find its
  // row at (-1: none): a booking request's decision asks it of its lines,
  // so that a line another session changed since it was loaded is not
  // written back to its old values. Checked by that store only;
  // EChangedMeanwhile when the row moved.
  void RequireStoredVersion(int32_t version) { FRequiredVersion = version; }

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // BKG_START given as a text: the part of the working day it names.
  core::Variant getTranslatedValue(const std::string& name, const core::Variant& value) override;
  // The need's equality, then the booking's columns in turn.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;

 private:
  // Published columns read from and written to their fields.
  template <class T>
  static auto Getter(T TBooking::*field) {
    return [field](const TBooking& b) { return b.*field; };
  }
  template <class T>
  static auto Setter(T TBooking::*field);
  static auto FloatSetter(double TBooking::*field);

  core::Variant TranslateStart(const std::string& part);
  std::string Details(const std::string& separator);

  core::TDateTime FStartDate = 0;
  core::TDateTime FEndDate = 0;
  int32_t FResId = 0;
  int32_t FJobId = 0;
  int32_t FJasId = 0;
  int32_t FCmpId = 0;
  int32_t FBtyId = 0;
  int32_t FResCrdId = 0;
  int32_t FJasCrdId = 0;
  int32_t FJobCrdId = 0;
  std::string FCurCode1;
  std::string FCurCode2;
  std::string FCustomRate;
  double FCost1 = 0;
  double FCost2 = 0;
  double FRate1 = 0;
  double FRate2 = 0;
  int32_t FTime = 0;
  double FLoading = 0;
  int32_t FNonWork = 0;
  int32_t FNonDiary = 0;
  int32_t FFixedTime = 0;
  std::string FNotes;
  std::string FUpdatedBy;
  core::TDateTime FUpdatedOn = 0;
  std::string FPriority;
  std::string FStatus;
  std::string FGhost;
  int32_t FDeleted = 0;
  std::string FLocked;
  bool FGrouped = false;
  int32_t FBrqId = 0;
  int32_t FBkgBkgId = 0;
  // Carried with the booking and its copies only.
  int32_t FPotentialConflict = 0;
  int32_t FIgnoreConflict = 0;
  // The last description built.
  std::string FDetailsAsString;
  int32_t FRequiredVersion = -1;
};

}  // namespace kov::domain
