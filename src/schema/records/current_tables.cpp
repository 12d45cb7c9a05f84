/*
 * Keeps one tables pointer per thread; a scope saves the previous pointer and restores it, so
 * scopes must end in reverse order.
 */
#include "schema/records/current_tables.h"

#include <utility>

namespace kov::schema {

namespace {
thread_local ICurrentTables* currentTables = nullptr;
}

ICurrentTables* ThreadCurrentTables() { return currentTables; }

TCurrentTablesScope::TCurrentTablesScope(ICurrentTables* tables)
    : previous_(std::exchange(currentTables, tables)) {}

TCurrentTablesScope::~TCurrentTablesScope() { currentTables = previous_; }

}  // namespace kov::schema
