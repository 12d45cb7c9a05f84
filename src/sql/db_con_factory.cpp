#include "sql/db_con_factory.h"

namespace kov::sql {

namespace {

thread_local TQ3Database* tCurrentSession = nullptr;

}  // namespace

void TDbConFactory::setInstance(TQ3Database* dbi) { tCurrentSession = dbi; }

TQ3Database* TDbConFactory::getInstance(const std::string&) { return tCurrentSession; }

bool TDbConFactory::hasInitialisedInstance() { return tCurrentSession != nullptr; }

}  // namespace kov::sql
