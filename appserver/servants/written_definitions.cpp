/*
 * Keeps byte strings already written for a live schema so that a later request for the same tables
 * in the same form can reuse them. Find and Keep both reach a schema's entries through HolderOf,
 * and Keep evicts through Drop and MakeRoom before it adds. One lock covers the map, the byte
 * total and the use clock, and the total has to change together with the entries.
 */
#include "appserver/servants/written_definitions.h"

#include <algorithm>
#include <utility>

#include "schema/tables/table_structure.h"

namespace kov::appserver {

TWrittenDefinitions& TWrittenDefinitions::Process() {
  static TWrittenDefinitions store;
  return store;
}

TWrittenDefinitions::Holders::iterator TWrittenDefinitions::HolderOf(
    const std::shared_ptr<schema::TTableStructure>& schema) {
  const auto found = holders_.find(schema.get());
  if (found == holders_.end()) return found;
  // The address alone does not say it is the same schema: one freed may
  // have left its place to another.
  if (found->second.schema.lock() == schema) return found;
  while (!found->second.entries.empty()) Drop(found, found->second.entries.size() - 1);
  // The entries were dropped one by one first so that held_ gave back their bytes; erasing the
  // holder alone would leave them counted.
  holders_.erase(found);
  return holders_.end();
}

void TWrittenDefinitions::Drop(Holders::iterator holder, size_t entry) {
  std::vector<Entry>& entries = holder->second.entries;
  // Subtract before erasing, because the size is read through the entry. A caller that got these
  // bytes from Find still owns them, though they no longer count.
  held_ -= entries[entry].bytes->size();
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry));
}

void TWrittenDefinitions::MakeRoom(size_t incoming) {
  for (auto it = holders_.begin(); it != holders_.end();) {
    if (!it->second.schema.expired()) {
      ++it;
      continue;
    }
    while (!it->second.entries.empty()) Drop(it, it->second.entries.size() - 1);
    it = holders_.erase(it);
  }
  // With 30 MiB held and 5 MiB incoming, 35 exceeds the 32 allowed; dropping an oldest write of 4
  // MiB leaves 26 + 5 = 31, which fits.
  while (held_ + incoming > kMaxHeldBytes) {
    Holders::iterator oldestHolder = holders_.end();
    size_t oldest = 0;
    for (auto it = holders_.begin(); it != holders_.end(); ++it)
      for (size_t i = 0; i < it->second.entries.size(); ++i)
        if (oldestHolder == holders_.end() ||
            it->second.entries[i].used < oldestHolder->second.entries[oldest].used) {
          oldestHolder = it;
          oldest = i;
        }
    // With no entry left there is nothing to drop, and end() must not be dereferenced.
    if (oldestHolder == holders_.end()) return;
    Drop(oldestHolder, oldest);
    if (oldestHolder->second.entries.empty()) holders_.erase(oldestHolder);
  }
}

std::shared_ptr<const std::string> TWrittenDefinitions::Find(
    const std::shared_ptr<schema::TTableStructure>& schema, const TWrittenForm& form,
    const std::vector<TSentTable>& sent) {
  if (!schema) return nullptr;
  platform::MutexLock guard(lock_);
  const Holders::iterator holder = HolderOf(schema);
  if (holder == holders_.end()) return nullptr;
  for (Entry& entry : holder->second.entries)
    if (entry.form == form && entry.sent == sent) {
      // A counter under the lock gives each use a distinct rank, so the oldest entry is
      // unambiguous.
      entry.used = ++clock_;
      return entry.bytes;
    }
  return nullptr;
}

void TWrittenDefinitions::Keep(const std::shared_ptr<schema::TTableStructure>& schema,
                               const TWrittenForm& form, std::vector<TSentTable> sent,
                               std::string bytes) {
  if (!schema || bytes.size() > kMaxHeldBytes) return;
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  platform::MutexLock guard(lock_);
  Holders::iterator holder = HolderOf(schema);
  if (holder != holders_.end()) {
    std::vector<Entry>& entries = holder->second.entries;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].form == form && entries[i].sent == sent) {
        // Dropping the replaced write before MakeRoom keeps its bytes from pushing out other
        // entries.
        Drop(holder, i);
        break;
      }
    // The least lately used of the schema's writes makes way.
    if (entries.size() >= kFormsPerSchema) {
      const auto oldest =
          std::min_element(entries.begin(), entries.end(),
                           [](const Entry& a, const Entry& b) { return a.used < b.used; });
      Drop(holder, static_cast<size_t>(oldest - entries.begin()));
    }
  }
  MakeRoom(kept->size());
  // Making room may have let the schema's last write go, and its holder.
  holder = holders_.find(schema.get());
  if (holder == holders_.end()) holder = holders_.emplace(schema.get(), Holder{schema, {}}).first;
  // Counted before the next line moves the pointer away and leaves it null.
  held_ += kept->size();
  holder->second.entries.push_back(Entry{form, std::move(sent), std::move(kept), ++clock_});
}

void TWrittenDefinitions::Forget() {
  platform::MutexLock guard(lock_);
  holders_.clear();
  held_ = 0;
}

std::pair<size_t, size_t> TWrittenDefinitions::Held() {
  platform::MutexLock guard(lock_);
  size_t count = 0;
  for (const auto& [address, holder] : holders_) count += holder.entries.size();
  return {count, held_};
}

}  // namespace kov::appserver
