#pragma once

// What a user's schema is built from, as a SHA-256 digest: the file's
// schema (the text of its tables, so columns added, altered or dropped;
// not SQLite's schema version, which also moves when nothing changed), the rows
// of the definition tables the schema load reads (tables, fields, their
// descriptions and links), the rules of every security table and the
// user's own USR, RES and RESRES rows (whose values rule formulas such as
// %RES_DEPT read). With the digest of the script files the schema load
// reads (script_files_watch.h), a schema built for the user stays right
// exactly as long as these stay the same.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kov::appserver {

class SqliteConnection;

// A SHA-256 digest fed piece by piece; each piece is framed with its
// length, so that the pieces' bounds count.
class TFingerprintDigest {
 public:
  TFingerprintDigest();
  ~TFingerprintDigest();
  TFingerprintDigest(const TFingerprintDigest&) = delete;
  TFingerprintDigest& operator=(const TFingerprintDigest&) = delete;

  void Add(std::string_view piece);
  // The 32 bytes of the digest; the digest cannot be fed afterwards.
  std::string Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Raises ESqliteError when the database cannot be read.
std::string StructureFingerprint(SqliteConnection& connection, int32_t userID, int32_t resourceID);
// The same without any user's rows: what the server's own schema is built
// from, which is loaded before its session knows its user and has no
// user's security laid on it.
std::string BaseStructureFingerprint(SqliteConnection& connection);

}  // namespace kov::appserver
