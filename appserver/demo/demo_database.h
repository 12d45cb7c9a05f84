#pragma once

// The demonstration database: the schema and rows built into the program
// (schema.sql and seed.sql beside this file), written as a new SQLite file.

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::appserver {

// The demonstration database could not be written.
class EDemoDatabaseError : public kov::Exception {
 public:
  using kov::Exception::Exception;
};

// The SQL that creates every table and view, and the SQL that fills them.
std::string_view DemoSchemaSql();
std::string_view DemoSeedSql();

// Writes the demonstration database to Path. The file is built under a
// temporary name beside it and appears only when complete; an existing file
// at Path is never written over (EDemoDatabaseError), nor is anything left
// behind when building fails.
// Thread-safe.
void CreateDemoDatabase(const std::string& Path);

}  // namespace kov::appserver
