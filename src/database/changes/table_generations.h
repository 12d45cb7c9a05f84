#pragma once

// How often the server has taken changes of each table from this process,
// so that an answer kept from earlier reads (the entity output cache) can
// tell that it may be out of date without asking the server. A change is
// counted once it is stored: a transaction's changes when it commits (an
// answer read while they waited would otherwise outlive the commit), a
// change sent on its own when the server answered it; a rolled-back change
// is not counted. Another client's commit is seen only when the server
// pushes it on a notification socket of this process (a commit that carries
// data events, [Message] SeparateMessageSocket on): the push names no table,
// so it counts as a change of a table not named. Other changes made by
// other processes are not seen.

#include <cstdint>
#include <string>

namespace kov::database {

// Thread-safe. Table codes are compared without regard to letter case; an
// empty code counts a change of a table not named (toward
// AnyTableGeneration only).
void NoteTableChanged(const std::string& Table);
uint64_t TableGeneration(const std::string& Table);
// Counts every change of any table.
uint64_t AnyTableGeneration();

}  // namespace kov::database
