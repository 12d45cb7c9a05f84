/*
 * Flattens a chain of property tables into one list of pointers, the base's entries first; since
 * these point into the base's storage, the base must outlive the derived table.
 */
#include "core/objects/property_table.h"

#include "containers/handlers.h"

namespace kov::core {

TPropertyTable::TPropertyTable(const TPropertyTable* base, std::vector<TPropertyInfo> own)
    : own_(std::move(own)) {
  if (base) all_ = base->all_;
  for (const TPropertyInfo& info : own_) all_.push_back(&info);
}

// The first match wins, so an ancestor's property hides a later one of the same name.
const TPropertyInfo* TPropertyTable::Find(std::string_view name) const {
  for (const TPropertyInfo* info : all_)
    if (containers::CompareUtf16OrdinalNoCase(info->Name, name) == 0) return info;
  return nullptr;
}

}  // namespace kov::core
