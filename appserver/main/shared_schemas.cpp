/*
 * Shares built schemas through two structures under one lock: a map of weak references by key, and
 * a short list of strong ones in order of use. Find and Keep both end in Hold, which moves the
 * schema to the front and trims the back.
 */
#include "appserver/main/shared_schemas.h"

#include <utility>

#include "schema/tables/table_structure.h"

namespace kov::appserver {

TSharedSchemas& TSharedSchemas::Process() {
  // Never destroyed: servers may still stop while the process ends.
  static TSharedSchemas* const store = new TSharedSchemas();
  return *store;
}

void TSharedSchemas::Hold(std::map<std::string, Entry>::iterator entry, const Schema& schema) {
  // held_.end() marks an entry without a place in the list; other list changes leave stored
  // iterators valid.
  if (entry->second.held != held_.end()) held_.erase(entry->second.held);
  held_.emplace_front(entry->first, schema);
  entry->second.held = held_.begin();
  while (held_.size() > kHeldUnused) {
    const auto dropped = entries_.find(held_.back().first);
    // A ninth schema pushes out the oldest. Its entry stays findable while a server holds the
    // schema, but must not keep an iterator to the removed node.
    if (dropped != entries_.end()) dropped->second.held = held_.end();
    held_.pop_back();
  }
}

void TSharedSchemas::ForgetUnheld() {
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    // An expired schema has no strong reference, so no held_ node is left behind.
    if (entry->second.schema.expired())
      entry = entries_.erase(entry);
    else
      ++entry;
  }
}

std::shared_ptr<schema::TTableStructure> TSharedSchemas::Find(const std::string& key) {
  platform::MutexLock guard(lock_);
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return nullptr;
  Schema schema = entry->second.schema.lock();
  if (!schema) {
    entries_.erase(entry);
    return nullptr;
  }
  Hold(entry, schema);
  return schema;
}

void TSharedSchemas::Keep(const std::string& key, const Schema& schema) {
  if (!schema) return;
  platform::MutexLock guard(lock_);
  // Entries whose schemas are gone take no room.
  ForgetUnheld();
  auto entry = entries_.find(key);
  if (entry == entries_.end())
    entry = entries_.emplace(key, Entry{schema, held_.end()}).first;
  else
    entry->second.schema = schema;
  Hold(entry, schema);
}

size_t TSharedSchemas::Count() {
  platform::MutexLock guard(lock_);
  ForgetUnheld();
  return entries_.size();
}

}  // namespace kov::appserver
