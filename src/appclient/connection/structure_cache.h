#pragma once

// The schema cache files of a connection's cache folder: "TblStructure.tch"
// holds the schema of the last session, "TblStructure.sch" is the new one
// while it is written, "TblStructure.bch" the one before. Each holds the
// 32-bit cache version 129, then the tables as a string list with their
// definitions (see formats.md). While [Cache] EncryptCache is on the cache
// is sealed under the connection's key and kept as "TblStructure.TEC"
// instead of "TblStructure.tch" (written through the same ".sch" and
// ".bch" steps); the clear files are then neither read nor kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kov::platform {
class TStream;
}
namespace kov::containers {
class TMemoryStream;
}
namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::appclient {

class TDistKeyProvider;

inline constexpr int32_t StructureCacheVersion = 129;

using TTableDefinitions = std::vector<std::pair<std::string, std::unique_ptr<schema::TTableInfo>>>;

// Where in a stream each definition's bytes lie: [first, second).
using TDefinitionSpans = std::vector<std::pair<int64_t, int64_t>>;

// The bytes each definition of a schema cache file was read from, seen in
// the file's own buffer rather than copied out one by one.
class TDefinitionForms {
 public:
  TDefinitionForms();
  ~TDefinitionForms();
  TDefinitionForms(TDefinitionForms&&) noexcept;
  TDefinitionForms& operator=(TDefinitionForms&&) noexcept;

  size_t size() const { return spans_.size(); }
  // The i-th definition's bytes, valid while this object lives; throws
  // std::out_of_range past the last.
  std::string_view at(size_t i) const;

 private:
  friend TTableDefinitions ReadStructureCache(const std::string&,
                                              const std::function<TDistKeyProvider&()>&,
                                              TDefinitionForms*);
  std::unique_ptr<containers::TMemoryStream> file_;
  TDefinitionSpans spans_;
};

// The string list of table definitions: count, then per table its name, the
// flag byte 1 (from structure version 73) and its definition. With spans,
// where each definition lies in the stream is added there, in the same
// order.
TTableDefinitions ReadTableDefinitions(platform::TStream& AStream,
                                       TDefinitionSpans* spans = nullptr);

// The definitions of "TblStructure.tch" in the folder (which ends in "/");
// empty when the file is missing, of another version or damaged. With
// keys, those of the sealed "TblStructure.TEC" (the provider is asked for
// only when that file exists); one that cannot be opened is logged and
// deleted.
// With forms, each definition's bytes; left empty unless the whole file read.
TTableDefinitions ReadStructureCache(const std::string& cacheDirectory,
                                     const std::function<TDistKeyProvider&()>& keys = {},
                                     TDefinitionForms* forms = nullptr);

// Writes "TblStructure.sch", then keeps the previous "TblStructure.tch" as
// "TblStructure.bch" and makes the new file "TblStructure.tch"; a
// "TblStructure.tch" that already holds the same bytes is left as it is
// (and the previous file unmoved). With keys,
// the sealed file becomes "TblStructure.TEC" and the clear cache goes.
// Answers false, leaving the current cache as it was, when any step fails.
bool SaveStructureCache(const std::string& cacheDirectory, const schema::TTableStructure& structure,
                        TDistKeyProvider* keys = nullptr);

}  // namespace kov::appclient
