#pragma once

// The builder class for each kind of SQL object the factory makes.

#include <memory>

#include "structsql/factory/sql_output_factory.h"

namespace kov::structsql {

class ISqlBuilder;

// A new builder of AObjType on the SQL object and the session, which both
// outlive it. Raises InvalidSQLQueryException for a kind this build has no
// builder for.
std::shared_ptr<ISqlBuilder> CreateObjBuilder(TObjType AObjType, sql::Tq3SQL& ASqlObj,
                                              database::TQ3Database* DB);

}  // namespace kov::structsql
