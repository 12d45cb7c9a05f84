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

struct TParsedSchema;

// What a logon knows of the definitions of its schema cache file beyond the
// definitions themselves: the bytes each was read from, seen in the file's
// own buffer rather than copied out one by one, and their structure hashes.
// A file whose bytes were read before gives copies of the definitions read
// then, with their hashes; a file read anew gives its definitions as read
// until the logon keeps them (Keep) for later reads of the same bytes.
class TDefinitionForms {
 public:
  TDefinitionForms();
  ~TDefinitionForms();
  TDefinitionForms(TDefinitionForms&&) noexcept;
  TDefinitionForms& operator=(TDefinitionForms&&) noexcept;

  // The number of definitions read.
  size_t size() const;
  // The i-th definition's bytes, valid while this object lives; throws
  // std::out_of_range past the last, and for definitions copied from an
  // earlier read (whose hashes are known).
  std::string_view at(size_t i) const;
  // The structure hash of the i-th definition: known from an earlier read
  // of the same file or of the same definition's bytes, else what
  // `compute` answers (the hash of the definition as the logon holds it).
  int32_t Hash(size_t i, const std::function<int32_t()>& compute);
  // Keeps the definitions of a file read anew, as they were read, with the
  // hashes Hash answered for every one of them, for later reads of the same
  // bytes. Nothing for copies of an earlier read, or before every hash is
  // known.
  void Keep();

  // Copies of the definitions kept from an earlier read of exactly these
  // bytes of a whole cache file, noted here; false when none are kept.
  bool CopyKept(std::string_view bytes, TTableDefinitions& tables);
  // The definitions of a whole cache file's bytes, read anew and noted here.
  TTableDefinitions Read(std::vector<uint8_t> bytes);

 private:
  std::unique_ptr<containers::TMemoryStream> file_;
  TDefinitionSpans spans_;
  // A file read anew: its definitions as read (copies, untouched by the
  // logon) and the hashes worked out so far (0 where not yet known).
  std::shared_ptr<TParsedSchema> read_;
  std::vector<bool> known_;
  // A file read before: what was kept then.
  std::shared_ptr<const TParsedSchema> kept_;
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
// With forms, each definition's bytes and hashes; left empty unless the
// whole file read. With forms, a file whose bytes were read (and kept)
// before gives copies of the definitions read then.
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
