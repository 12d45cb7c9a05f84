#pragma once

// The session's object store over POB (one row per object) and POP (one
// row per property value; row form in pop_rows.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"
#include "platform/exception.h"

namespace kov::database {

class TQ3Database;

// A comparison operator the store does not write into its conditions.
class EObjectStoreComparison : public Exception {
 public:
  KOV_ERROR_NAME("EObjectStoreComparison")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// One object's stored values.
struct RIDAPropertyValueArray {
  core::APropertyValueArray PVA;
  int32_t ID = 0;
};
using AAPropertyValueArray = std::vector<RIDAPropertyValueArray>;

// The comparison operator as written into a condition: one of =, <>, !=,
// <, <=, >, >=, like, not like, in, not in (letter case and surrounding
// blanks ignored); anything else raises EObjectStoreComparison.
std::string CheckedComparisonOperator(const std::string& Operator);

// Not thread-safe: used by the thread that owns its session.
class TDBObjStreamer : public core::TObjStreamer {
 public:
  explicit TDBObjStreamer(TQ3Database& DB) : fDB(DB) {}

  // Saves the object's property values; a never-saved object (or any with
  // ForceNewInstance) gets a new POB row first. Answers the saved ID.
  int32_t SaveObject(core::TStreamableObject& AObj, bool ForceNewInstance) override;
  void LoadObject(int32_t ObjID, core::TStreamableObject& AObj) override;
  // Pairs the objects with the stored entries by ID; an object whose ID has
  // no rows is left as it is.
  void LoadObjects(const std::vector<int32_t>& ObjIDS,
                   const std::vector<core::TStreamableObject*>& IntoObjs) override;
  // Removes the object's rows in one transaction; a failure is rolled back
  // and then raised. An unknown ID succeeds silently.
  void DeleteObject(int32_t ObjID) override;
  // POB IDs of class ClassType whose properties satisfy the comparisons, in
  // sorted order then by ID; names and values reach the query only bound.
  // A negative MaxRecords leaves the count unlimited.
  std::vector<int32_t> GetMatchingIDs(const std::string& ClassType,
                                      const std::vector<core::RPropertyComparison>& PCA,
                                      int32_t MaxRecords) override;
  std::vector<std::unique_ptr<core::TStreamableObject>> CreateMatchingObjects(
      const std::string& ClassType, const std::vector<core::RPropertyComparison>& PCA,
      int32_t MaxRecords) override;

  // Replaces the object's POP rows, all or none: a failure is rolled back
  // and raised.
  virtual void SavePVA(int32_t ObjID, const core::APropertyValueArray& pva);
  virtual core::APropertyValueArray LoadPVA(int32_t ObjID);
  // One entry per object that has rows, in ascending ID order.
  virtual AAPropertyValueArray LoadPVAArray(const std::vector<int32_t>& ObjIDs);
  // A new POB row of the class; answers its ID.
  int32_t POBReserveID(const std::string& AClassName);

 protected:
  TQ3Database& DB() { return fDB; }

 private:
  TQ3Database& fDB;
};

}  // namespace kov::database
