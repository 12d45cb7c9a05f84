#pragma once

// What a user's schema is built from, as one text: the file's schema
// version (tables and columns added, altered or dropped), the rows of the
// definition tables the schema load reads (tables, fields, their
// descriptions and links), the rules of every security table and the
// user's own USR, RES and RESRES rows (whose values rule formulas such as
// %RES_DEPT read). With the lines of the script files the schema load reads
// (ScriptFilesFingerprint), a schema built for the user stays right exactly
// as long as this text stays the same.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::appserver {

class SqliteConnection;

// Raises ESqliteError when the database cannot be read.
std::string StructureFingerprint(SqliteConnection& connection, int32_t userID, int32_t resourceID);

// The lines of each file, in order, a file that cannot be read as a value
// of its own.
std::string ScriptFilesFingerprint(const std::vector<std::string>& files);

}  // namespace kov::appserver
