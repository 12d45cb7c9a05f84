#include "schema/records/block_shape.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kov::schema {

std::atomic<const TBlockShape*> TBlockShapes::fShapes[kMostBlockShapes + 1] = {};

namespace {

struct TShapeStore {
  std::mutex lock;
  // Keyed by the kept tables' own bytes, so that a table is held once.
  std::unordered_map<std::string_view, uint16_t> byTable;
  // The tables' bytes and their shapes, kept for the life of the process.
  std::vector<std::unique_ptr<std::string>> tables;
  std::vector<std::unique_ptr<TBlockShape>> shapes;
  size_t tableBytes = 0;
};

// Never destroyed: rows freed at exit may still name their shapes.
TShapeStore& Store() {
  static TShapeStore* const store = new TShapeStore;
  return *store;
}

// The narrowed table's bytes, when bytes hold a sound one with column bytes
// after it; 0 otherwise.
size_t TableBytesOf(const uint8_t* bytes, size_t size) {
  if (size < 4 || size > 0xFFFF) return 0;
  const auto entry = [bytes](size_t i) {
    return static_cast<size_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  const size_t table = entry(1);
  if (entry(0) != size || table % 2 != 0 || table < 4 || table >= size) return 0;
  size_t previous = table;
  for (size_t i = 2; i < table / 2; ++i) {
    if (entry(i) < previous) return 0;
    previous = entry(i);
  }
  return previous == size ? table : 0;
}

}  // namespace

uint16_t TBlockShapes::Intern(const uint8_t* bytes, size_t size, size_t most) {
  const size_t table = TableBytesOf(bytes, size);
  if (table == 0) return 0;
  const std::string_view key(reinterpret_cast<const char*>(bytes), table);
  TShapeStore& store = Store();
  std::lock_guard<std::mutex> guard(store.lock);
  if (auto found = store.byTable.find(key); found != store.byTable.end()) return found->second;
  if (store.shapes.size() >= std::min<size_t>(most, kMostBlockShapes) ||
      store.tableBytes + table > kMostBlockShapeBytes)
    return 0;
  // The narrowed table, then its wire form, in one allocation.
  auto kept = std::make_unique<std::string>(key);
  kept->resize(3 * table);
  auto* wide = reinterpret_cast<uint8_t*>(kept->data() + table);
  for (size_t i = 0; i < table / 2; ++i) {
    const auto v = static_cast<uint32_t>((bytes[2 * i] | (bytes[2 * i + 1] << 8)) + table);
    for (size_t b = 0; b < 4; ++b) wide[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  auto shape = std::make_unique<TBlockShape>();
  shape->FieldCount = static_cast<uint16_t>(table / 2 - 2);
  shape->TableBytes = static_cast<uint16_t>(table);
  shape->Length = static_cast<uint16_t>(size);
  shape->Table = reinterpret_cast<const uint8_t*>(kept->data());
  shape->WideTable = wide;
  const auto number = static_cast<uint16_t>(store.shapes.size() + 1);
  store.byTable.emplace(std::string_view(kept->data(), table), number);
  store.tableBytes += table;
  fShapes[number].store(shape.get(), std::memory_order_release);
  store.tables.push_back(std::move(kept));
  store.shapes.push_back(std::move(shape));
  return number;
}

uint16_t TBlockShapes::Find(const uint8_t* bytes, size_t size) {
  const size_t table = TableBytesOf(bytes, size);
  if (table == 0) return 0;
  const std::string_view key(reinterpret_cast<const char*>(bytes), table);
  TShapeStore& store = Store();
  std::lock_guard<std::mutex> guard(store.lock);
  const auto found = store.byTable.find(key);
  return found == store.byTable.end() ? 0 : found->second;
}

bool TBlockShapes::Matches(uint16_t shape, const uint8_t* bytes, size_t size) {
  if (shape == 0) return false;
  const TBlockShape& s = Of(shape);
  return size == s.Length && std::memcmp(bytes, s.Table, s.TableBytes) == 0;
}

}  // namespace kov::schema
