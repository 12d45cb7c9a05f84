/*
 * Builds a delegate list from a database query or a stream, and writes it to a stream. The writer
 * and the reader share one layout, the ID before the name in each entry, so a change to either
 * must be made in both. Lookup by index goes through one bounds check.
 */
#include "appclient/connection/delegates_list.h"

#include <algorithm>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "database/code_values.h"
#include "database/session.h"
#include "schema/tables/table_structure.h"
#include "sql/sql_object.h"
#include "platform/stream_errors.h"

namespace kov::appclient {

TDelegatesList TDelegatesList::CreateforDB(database::TQ3Database& Session, int32_t ResourceID) {
  TDelegatesList list;
  const auto& structure = Session.DatabaseStructure();
  if (!structure || structure->GetTableInfo("DELEGATES") == nullptr) return list;
  std::unique_ptr<sql::Tq3SQL> object = Session.GetSQLObject();
  object->AddSQLTable("DELEGATES", "DELEGATES");
  object->AddSQLField("DELEGATES", "DELEGATEFORID");
  object->AddSQLField("DELEGATES", "DELEGATEFORDESC");
  object->SetCondition("ORIGINATORID = " + std::to_string(ResourceID));
  // Columns arrive in the order the fields were added: 0 is the ID, 1 the description. A null ID
  // becomes 0.
  database::ForEachRowOf(Session, *object, [&](const std::vector<core::Variant>& row) {
    list.Add({core::VarToStr(row.at(1)), row.at(0).IsNull() ? 0 : row.at(0).AsInteger()});
  });
  return list;
}

void TDelegatesList::writeToStream(platform::TStream& AStream) const {
  core::writeIntToStream(NumberOfDelegates(), AStream);
  for (const RDelegate& d : FDelegateArray) {
    core::writeIntToStream(d.DelegateID, AStream);
    core::writeStringToStream(d.DelegateName, AStream);
  }
}

void TDelegatesList::ReadFromStream(platform::TStream& AStream) {
  const int32_t count = core::ReadIntFromStream(AStream);
  // Each delegate takes at least its ID and a string count.
  const int64_t left = AStream.Size() - AStream.Position();
  // The 64-bit product cannot overflow: a count of 600,000,000 needs 4,800,000,000 bytes, beyond
  // 32 bits. With 20 bytes left, a count of 3 needs 24 and raises before anything is reserved.
  if (count < 0 || static_cast<int64_t>(count) * 8 > left)
    throw platform::EReadError("Delegate list of " + std::to_string(count) +
                               " entries does not fit the stream");
  // Entries gather in a local vector and replace the member only after the last one is read, so a
  // read that raises midway leaves the old list whole.
  std::vector<RDelegate> read;
  read.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    RDelegate d;
    d.DelegateID = core::ReadIntFromStream(AStream);
    d.DelegateName = core::ReadStringFromStream(AStream);
    read.push_back(std::move(d));
  }
  FDelegateArray = std::move(read);
}

const RDelegate& TDelegatesList::Delegate(int32_t index) const {
  // An index equal to the count raises too, so an empty list refuses every index.
  if (index < 0 || index >= NumberOfDelegates())
    throw Exception("Delegate index out of bounds (" + std::to_string(index) + ")");
  return FDelegateArray[static_cast<size_t>(index)];
}

bool TDelegatesList::ContainsDelegateID(int32_t ID) const {
  return std::any_of(FDelegateArray.begin(), FDelegateArray.end(),
                     [ID](const RDelegate& d) { return d.DelegateID == ID; });
}

}  // namespace kov::appclient
