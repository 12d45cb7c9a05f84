// The booking described as text for messages and prompts.

#include "core/log/exception_report.h"
#include "domain/booking/booking.h"
#include "entity/impl/table_entity.h"

namespace kov::domain {

namespace {

// The description column of the row, loaded afresh.
std::string RowDescription(const std::string& table, int32_t id) {
  return entity::TTableEntity::findTableEntity(table, id)
      ->getAttributeValue(table + "_DESCR")
      .AsString();
}

}  // namespace

std::string TBooking::Details(const std::string& separator) {
  // Built in the field, so that a failed load leaves the part built so far.
  FDetailsAsString.clear();
  if (FResId > 0) FDetailsAsString += RowDescription("RES", FResId) + separator;
  if (FJobId > 0) FDetailsAsString += RowDescription("JOB", FJobId) + separator;
  FDetailsAsString += core::DateTimeToStrText(FStartDate) + " - " + core::DateTimeToStrText(FEndDate);
  return FDetailsAsString;
}

std::string TBooking::DetailsAsString() { return Details(", "); }

std::string TBooking::DetailsAsStringOnNewLine() { return Details("\r\n"); }

}  // namespace kov::domain
