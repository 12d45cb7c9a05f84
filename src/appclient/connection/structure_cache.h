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
#include <utility>
#include <vector>

namespace kov::platform {
class TStream;
}
namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::appclient {

class TDistKeyProvider;

inline constexpr int32_t StructureCacheVersion = 129;

using TTableDefinitions = std::vector<std::pair<std::string, std::unique_ptr<schema::TTableInfo>>>;

// The string list of table definitions: count, then per table its name, the
// flag byte 1 (from structure version 73) and its definition. With forms,
// each definition's bytes are added there, in the same order.
TTableDefinitions ReadTableDefinitions(platform::TStream& AStream,
                                       std::vector<std::string>* forms = nullptr);

// The definitions of "TblStructure.tch" in the folder (which ends in "/");
// empty when the file is missing, of another version or damaged. With
// keys, those of the sealed "TblStructure.TEC" (the provider is asked for
// only when that file exists); one that cannot be opened is logged and
// deleted.
// With forms, each definition's bytes as ReadTableDefinitions gives them.
TTableDefinitions ReadStructureCache(const std::string& cacheDirectory,
                                     const std::function<TDistKeyProvider&()>& keys = {},
                                     std::vector<std::string>* forms = nullptr);

// Writes "TblStructure.sch", then keeps the previous "TblStructure.tch" as
// "TblStructure.bch" and makes the new file "TblStructure.tch"; a
// "TblStructure.tch" that already holds the same bytes is left as it is
// (and the previous file unmoved). With keys,
// the sealed file becomes "TblStructure.TEC" and the clear cache goes.
// Answers false, leaving the current cache as it was, when any step fails.
bool SaveStructureCache(const std::string& cacheDirectory, const schema::TTableStructure& structure,
                        TDistKeyProvider* keys = nullptr);

}  // namespace kov::appclient
