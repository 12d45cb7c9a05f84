#pragma once

// One database setting from the code table CDE, by category and code.

#include <string>

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

// The value (CDE_VAL) of the row of that category and code, read through the
// session with both texts as bound parameters; empty for a null value and,
// unless ARaiseIfMissing, for no row. A failure of the read itself is
// written to the debug log and answers empty. No row with ARaiseIfMissing,
// and more than one row, raise kov::Exception ("getDatabaseSettings: no such
// elements in dataset", "getDatabaseSettings: query return more than 1
// element").
std::string getDatabaseSettings(database::TQ3Database& ADb, const std::string& ACategory,
                                const std::string& ACode, bool ARaiseIfMissing);

}  // namespace kov::structsql
