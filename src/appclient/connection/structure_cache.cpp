#include "appclient/connection/structure_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "appclient/connection/definition_hashes.h"
#include "appclient/connection/parsed_schemas.h"
#include "appclient/connection/sealed_cache_file.h"
#include "core/log/core_log.h"
#include "core/objects/streamable.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "core/text/string_list.h"
#include "platform/stream_errors.h"
#include "schema/records/cache/cache_file.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appclient {

TDefinitionForms::TDefinitionForms() = default;
TDefinitionForms::~TDefinitionForms() = default;
TDefinitionForms::TDefinitionForms(TDefinitionForms&&) noexcept = default;
TDefinitionForms& TDefinitionForms::operator=(TDefinitionForms&&) noexcept = default;

size_t TDefinitionForms::size() const { return kept_ ? kept_->hashes.size() : spans_.size(); }

std::string_view TDefinitionForms::at(size_t i) const {
  const auto& [start, end] = spans_.at(i);
  return {reinterpret_cast<const char*>(file_->Memory()) + start, static_cast<size_t>(end - start)};
}

int32_t TDefinitionForms::Hash(size_t i, const std::function<int32_t()>& compute) {
  if (kept_) return kept_->hashes.at(i);
  const int32_t hash = CachedDefinitionHash(at(i), compute);
  if (read_ && i < known_.size()) {
    read_->hashes[i] = hash;
    known_[i] = true;
  }
  return hash;
}

void TDefinitionForms::Keep() {
  if (!read_ || std::find(known_.begin(), known_.end(), false) != known_.end()) return;
  KeepParsedSchema(std::move(read_));
  read_.reset();
}

bool TDefinitionForms::CopyKept(std::string_view bytes, TTableDefinitions& tables) {
  std::shared_ptr<const TParsedSchema> kept = FindParsedSchema(bytes);
  if (!kept) return false;
  // The same bytes read the same definitions: copies of those read then.
  tables = CopiesOfKept(*kept);
  kept_ = std::move(kept);
  return true;
}

TTableDefinitions TDefinitionForms::Read(std::vector<uint8_t> bytes) {
  auto file = std::make_unique<core::TMemoryStream>(std::move(bytes));
  if (core::ReadIntFromStream(*file) != StructureCacheVersion) return {};
  TDefinitionSpans read;
  TTableDefinitions tables = ReadTableDefinitions(*file, &read);
  spans_ = std::move(read);
  // A schema too large for the store is not copied only to be let go.
  if (ParsedSchemaCharge(static_cast<size_t>(file->Size())) > kMaxParsedSchemaBytes) {
    file_ = std::move(file);
    return tables;
  }
  // Only a whole read gives forms that match the definitions, and only
  // those are kept for later reads: as read, before the logon changes them.
  auto parsed = std::make_shared<TParsedSchema>();
  parsed->version = core::StreamStructureVersion();
  parsed->bytes.assign(reinterpret_cast<const char*>(file->Memory()),
                       static_cast<size_t>(file->Size()));
  parsed->tables = CopiesToKeep(tables);
  parsed->hashes.assign(tables.size(), 0);
  known_.assign(tables.size(), false);
  read_ = std::move(parsed);
  file_ = std::move(file);
  return tables;
}

TTableDefinitions ReadTableDefinitions(platform::TStream& AStream, TDefinitionSpans* spans) {
  const int32_t count = core::ReadIntFromStream(AStream);
  // Every entry takes at least its name's count and its flag.
  if (count < 0 || static_cast<int64_t>(count) * 5 > AStream.Size() - AStream.Position())
    throw platform::EReadError("Table list of " + std::to_string(count) +
                               " entries does not fit the stream");
  const bool flags = core::StructureVersionOf(AStream) >= 73;
  TTableDefinitions tables;
  for (int32_t i = 0; i < count; ++i) {
    std::string name = core::ReadStringFromStream(AStream);
    if (flags && core::ReadByteFromStream(AStream) != 1)
      throw platform::EReadError("Table \"" + name + "\" comes without its definition");
    const int64_t start = AStream.Position();
    tables.emplace_back(std::move(name), core::CreateStreamable<schema::TTableInfo>(AStream));
    if (spans) spans->emplace_back(start, AStream.Position());
  }
  return tables;
}

namespace {

constexpr const char* kStructureCacheName = "TblStructure";
// Schema cache files beyond this size are neither read nor compared: the
// schema is fetched and the file written again.
constexpr uint64_t kMaxHeldStructureBytes = 256u * 1024 * 1024;

const TCacheFileBinding& StructureBinding() {
  static const TCacheFileBinding binding{TCacheFileKind::Schema, kStructureCacheName};
  return binding;
}

int64_t CurrentFileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size)
                                                               : 0;
}

// A stream that keeps nothing and only answers whether what is written to
// it is, byte for byte, the expected bytes: a close whose schema the cache
// file already holds (most closes) then builds no copy of it. A gap left
// by a seek past the end, or a read, counts as a difference.
class TMatchingStream final : public platform::TStream {
 public:
  explicit TMatchingStream(std::string_view expected)
      : expected_(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()) {}

  // Every byte written matched and the whole of the expected bytes was
  // written.
  bool Matches() const { return same_ && end_ == static_cast<int64_t>(expected_.size()); }

  int64_t Read(void*, int64_t) override {
    same_ = false;
    return 0;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    if (same_ && (position_ + count > static_cast<int64_t>(expected_.size()) ||
                  !SameBytes(expected_.data() + position_, static_cast<const uint8_t*>(buffer),
                             static_cast<size_t>(count))))
      same_ = false;
    position_ += count;
    end_ = std::max(end_, position_);
    return count;
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    const int64_t base = origin == platform::TSeekOrigin::soCurrent ? position_
                         : origin == platform::TSeekOrigin::soEnd   ? end_
                                                                    : 0;
    if (base + offset < 0) throw platform::EStreamError("Invalid stream position");
    position_ = base + offset;
    if (position_ > end_) same_ = false;
    return position_;
  }
  int64_t Size() override { return end_; }

 private:
  // Most writes of a definition are a flag, a count or a short name: such
  // few bytes are compared in place rather than through a call to memcmp.
  static bool SameBytes(const uint8_t* expected, const uint8_t* written, size_t count) {
    if (count > 16) return std::memcmp(expected, written, count) == 0;
    uint8_t differ = 0;
    for (size_t i = 0; i < count; ++i) differ |= static_cast<uint8_t>(expected[i] ^ written[i]);
    return differ == 0;
  }

  const std::span<const uint8_t> expected_;
  int64_t position_ = 0;
  int64_t end_ = 0;
  bool same_ = true;
};

// The structure's cache form: the cache version, then its tables.
void WriteStructure(const schema::TTableStructure& structure, platform::TStream& file) {
  core::writeIntToStream(StructureCacheVersion, file);
  core::TStringList tables;
  for (int32_t i = 0; i < structure.Count(); ++i) {
    // The structure keeps owning its tables; the list only points at them.
    std::shared_ptr<core::TStreamableObject> table(std::shared_ptr<core::TStreamableObject>(),
                                                   structure.GetTable(i));
    tables.AddObject(structure.Strings(i), core::AsListObject(std::move(table)));
  }
  core::StringsToStream(file, &tables, true);
}

// The definitions of a whole cache file.
TTableDefinitions ReadDefinitions(std::vector<uint8_t> bytes) {
  core::TMemoryStream file(std::move(bytes));
  if (core::ReadIntFromStream(file) != StructureCacheVersion) return {};
  return ReadTableDefinitions(file);
}

// The definitions of a whole cache file's bytes: with forms, copies of
// those kept from an earlier read of the same bytes, else the bytes read
// (taken from owned only then).
TTableDefinitions DefinitionsOf(std::string_view bytes,
                                const std::function<std::vector<uint8_t>()>& owned,
                                TDefinitionForms* forms) {
  if (forms == nullptr) return ReadDefinitions(owned());
  TTableDefinitions tables;
  if (forms->CopyKept(bytes, tables)) return tables;
  return forms->Read(owned());
}

}  // namespace

TTableDefinitions ReadStructureCache(const std::string& cacheDirectory,
                                     const std::function<TDistKeyProvider&()>& keys,
                                     TDefinitionForms* forms) {
  if (cacheDirectory.empty()) return {};
  const std::string base = cacheDirectory + kStructureCacheName;
  if (keys) {
    try {
      std::vector<uint8_t> plain;
      if (!ReadSealedCache(keys, StructureBinding(), base + ".TEC", plain)) return {};
      return DefinitionsOf(
          std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()),
          [&plain] { return std::move(plain); }, forms);
    } catch (const std::exception& e) {
      // The whole schema is fetched instead.
      core::Log(std::string("unable to load the schema cache [") + e.what() + "]");
      return {};
    }
  }
  try {
    // Read whole first (the definitions are parsed in many small reads), as
    // the close reads it: without following a link or blocking, and only as
    // this user's private regular file. A pipe or link put in its place
    // holds the logon up no longer than a missing file; the schema is
    // fetched whole.
    const std::optional<schema::TCacheFileBytes> bytes =
        schema::PrivateCacheFileBytesUncleared(base + ".tch", kMaxHeldStructureBytes);
    if (!bytes) return {};
    return DefinitionsOf(
        bytes->View(), [&bytes] { return bytes->ToVector(); }, forms);
  } catch (const std::exception&) {
    // A missing or damaged cache only means the whole schema is fetched.
    return {};
  }
}

bool SaveStructureCache(const std::string& cacheDirectory, const schema::TTableStructure& structure,
                        TDistKeyProvider* keys) {
  if (cacheDirectory.empty()) return false;
  const std::string base = cacheDirectory + kStructureCacheName;
  try {
    // A schema the file already holds as it is needs no second write (nor a
    // second flush to disk): most closes follow a logon that changed none of
    // it. Only a file that is this user's alone, not a link, of a sane size
    // is read (without blocking, so a pipe in its place holds nothing up),
    // then compared as the schema is written out, without a copy. Any other
    // file is written again, privately. A sealed file is written again even
    // so, as the record caches are.
    if (keys == nullptr) {
      if (const std::optional<schema::TCacheFileBytes> held =
              schema::PrivateCacheFileBytesUncleared(base + ".tch", kMaxHeldStructureBytes)) {
        TMatchingStream matching(held->View());
        WriteStructure(structure, matching);
        if (matching.Matches()) return true;
      }
    }
    // Built in memory and written in one go, in a buffer the size of the
    // current file: a schema seldom changes much, and growing the buffer
    // step by step would copy it over and over.
    core::TMemoryStream file;
    file.Reserve(CurrentFileSize(keys == nullptr ? base + ".tch" : base + ".TEC"));
    WriteStructure(structure, file);
    // The one writer of cache files: private, created exclusively, the
    // current file kept as the previous one.
    if (keys == nullptr)
      schema::WriteCacheFiles(base + ".sch", base + ".tch", base + ".bch", file.Bytes());
    else
      WriteSealedCache(*keys, StructureBinding(),
                       {base + ".sch", base + ".TEC", base + ".bch", base + ".tch"}, file.Bytes());
    return true;
  } catch (const std::exception& e) {
    core::Log(std::string("Schema cache not saved: ") + e.what());
    return false;
  }
}

}  // namespace kov::appclient
