#pragma once

// The one entry for turning a structured query into an SQL object: the
// builder for the kind of object asked for, the id and output alias
// strategies, the link discovery strategies, a fields provider and an empty
// query metadata object are put together around a JSON query reader, which
// fills the SQL object; the caller gets the object and, when asked, the
// metadata.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "core/json/json_fwd.h"
#include "structsql/linkdiscovery/link_discover_strategy.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::structsql {

class ISqlAliasStrategy;
class ISqlDataToObj;
class ISqlMetadata;

// Which builder fills the SQL object: the ordinary one, the record-id list,
// the one without filter conditions, the one for grouped counts.
enum TObjType : uint8_t { SQL_OBJECT, SQL_OBJECT_LISTID, SQL_OBJECT_NO_FILTER, SQL_OBJECT_FOR_GROUPING };
// The form of the query data; JSON is the only one.
enum TDataType : uint8_t { JSON };
enum TAliasStrategyType : uint8_t { asNone, asSimple, asAbsolute, asShortener };
enum TLinkDiscoverStrategyType : uint8_t { ldNamingConvetnion, ldTableLink };
// Tried in order.
using TLinkDiscoverStrategyTypes = std::vector<TLinkDiscoverStrategyType>;

// Stateless.
class TAliasStrategyFactory {
 public:
  // Null for asNone; otherwise a new strategy with a fields provider on DB.
  static std::shared_ptr<ISqlAliasStrategy> Create(TAliasStrategyType AType,
                                                   database::TQ3Database* DB);
};

// Stateless. Every operation returns a new SQL object the caller owns; a
// failure of the reader, the builders or the strategies passes through and
// the caller gets no object. The reader builds against the session
// registered for the calling thread, which must be DB.
class TSQLOutputFactory {
 public:
  static std::unique_ptr<sql::Tq3SQL> GenerateSqlObjectFromJSON(
      const core::Json& AJSON, TObjType AObjType, TAliasStrategyType AIdStrategy,
      TAliasStrategyType AOutputStrategy, const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies,
      database::TQ3Database* DB, std::shared_ptr<ISqlMetadata>& AMetadata);
  static std::unique_ptr<sql::Tq3SQL> GenerateSqlObject(
      std::string_view AData, TDataType ADataType, TObjType AObjType,
      TAliasStrategyType AIdStrategy, TAliasStrategyType AOutputStrategy,
      const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies, database::TQ3Database* DB,
      std::shared_ptr<ISqlMetadata>& AMetadata);
  static std::unique_ptr<sql::Tq3SQL> GenerateSqlObject(
      std::string_view AData, TDataType ADataType, TObjType AObjType,
      TAliasStrategyType AIdStrategy, TAliasStrategyType AOutputStrategy,
      const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies, database::TQ3Database* DB);

  // The reader for an SQL object, with its builder, strategies, fields
  // provider and a new, empty metadata object.
  static std::unique_ptr<ISqlDataToObj> GetBuildDirector(
      sql::Tq3SQL& ASqlObj, TDataType ADataType, TObjType AObjType, TAliasStrategyType AIdStrategy,
      TAliasStrategyType AOutputStrategy, const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies,
      database::TQ3Database* DB);
};

}  // namespace kov::structsql
