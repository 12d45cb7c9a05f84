#pragma once

// How often this process has sent changes of each table to the server, so
// that an answer kept from earlier reads (the entity output cache) can tell
// that it may be out of date without asking the server. Changes are counted
// when they are sent, committed or not: a rolled-back change only makes a
// kept answer be read again.

#include <cstdint>
#include <string>

namespace kov::database {

// Thread-safe. Table codes are compared without regard to letter case.
void NoteTableChanged(const std::string& Table);
uint64_t TableGeneration(const std::string& Table);
// Counts every change of any table.
uint64_t AnyTableGeneration();

}  // namespace kov::database
