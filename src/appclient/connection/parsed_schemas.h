#pragma once

// The schemas read from schema cache files, kept process-wide by the bytes
// of the file they were read from: a logon whose cache file holds bytes
// read before takes a copy of the definitions read then instead of reading
// the file's definitions again, with their structure hashes. The
// definitions a server sends in reply to a schema fetch are kept the same
// way, by the reply's bytes and the form its strings came in: a logon with
// no cache file (a new cache folder) that is sent the same definitions
// again takes copies too.
//
// The kept definitions are never handed out, only copied: what a session
// does to its own copy reaches no other session and no later logon.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kov::schema {
class TTableInfo;
}

namespace kov::appclient {

// The charge of a kept schema: its file's bytes, counted once for the
// bytes kept to compare and kDecodedBytesPerFormByte times for the
// definitions read from them (the demonstration schema's definitions ask
// the allocator for 5.1 bytes a byte of their file, before its own
// overhead on each of their many small blocks).
inline constexpr size_t kDecodedBytesPerFormByte = 6;
inline constexpr size_t kMaxParsedSchemaBytes = 32u << 20;
constexpr size_t ParsedSchemaCharge(size_t fileBytes) {
  return fileBytes * (1 + kDecodedBytesPerFormByte);
}

// Where kept definitions were read from, beyond their bytes: a whole
// cache file, or the definitions of a schema fetch's reply, whose strings
// read in the reply's own form (UTF-16, or the code page named) at the
// version the connection agreed.
struct TDefinitionsSource {
  bool served = false;
  bool unicode = false;
  uint32_t codePage = 0;      // the code page a code page string reads in
  int32_t streamVersion = 0;  // the reply stream's structure version
  bool operator==(const TDefinitionsSource&) const = default;
};

// Definitions by table name, in the order they were read.
using TKeptTables = std::vector<std::pair<std::string, std::unique_ptr<schema::TTableInfo>>>;

// One cache file's definitions (or one reply's) as they were first read
// (before the session changed anything), with the hash the server is sent
// for each (a cache file's only).
struct TParsedSchema {
  std::string bytes;    // the whole file, or the reply's definitions, as read
  int32_t version = 0;  // the process's structure version they were read at
  TDefinitionsSource source;
  TKeptTables tables;
  std::vector<int32_t> hashes;  // one per table
  // What the entry counts against the store's bound.
  size_t Charge() const { return ParsedSchemaCharge(bytes.size()); }
};

// Copies of the definitions as they were read, taken before the logon
// changes its own, each with its columns indexed by name (as every logon
// indexes them): what Keep stores.
TKeptTables CopiesToKeep(const TKeptTables& read);
// Copies of a kept schema's definitions, the caller's own.
TKeptTables CopiesOfKept(const TParsedSchema& kept);

// The schema kept for exactly these file bytes at the process's structure
// version, or null. Thread-safe; lookups side by side.
std::shared_ptr<const TParsedSchema> FindParsedSchema(std::string_view bytes);

// The definitions kept from a reply of this source whose bytes begin
// `rest` (what is left to read of a reply), at the process's structure
// version, or null. A reader goes through the same bytes the same way, so
// a reply that begins with a kept reply's definitions holds exactly those
// definitions, and its reader goes on after them. Thread-safe.
std::shared_ptr<const TParsedSchema> FindServedSchema(const TDefinitionsSource& source,
                                                      std::string_view rest);

// Keeps the schema in place of any kept for the same bytes. The store is
// bounded (kMaxParsedSchemaBytes of charges): the entries kept longest go
// first, and a schema that alone exceeds the bound is not kept.
// Thread-safe.
void KeepParsedSchema(std::shared_ptr<const TParsedSchema> schema);

// Forgets every kept schema.
void ForgetParsedSchemas();

// The schemas kept now and the sum of their charges (for tests).
std::pair<size_t, size_t> ParsedSchemasHeld();

}  // namespace kov::appclient
