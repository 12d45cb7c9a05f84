#include "sql/trigger_query_set.h"

#include "core/log/core_log.h"
#include "core/text/string_utils.h"
#include "sql/database.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "sql/statement_split.h"

namespace kov::sql {

namespace {

constexpr std::string_view kIDMarker = ":ID";

}  // namespace

std::unique_ptr<Tq3Query> BuildTriggerQuery(TQ3Database& DB, const std::string& TriggerStr) {
  std::string statement = TriggerStr;
  DB.GetSQLObject()->ExpandOutIndependantSQL(statement);
  if (statement.empty()) return nullptr;

  std::unique_ptr<Tq3Query> query = DB.GetQuery();
  core::TStringList& lines = query->SQL();
  lines.Clear();
  const size_t at = statement.find(kIDMarker);
  if (at == std::string::npos) {
    lines.Add(statement);
  } else {
    lines.Add(statement.substr(0, at));
    query->AddParameter("ID", core::ftInteger, -1);
    lines.Add(statement.substr(at + kIDMarker.size()));
  }
  return query;
}

TTriggerQuerySet::TTriggerQuerySet(TQ3Database& DB, const std::string& Str) {
  // A failure part-way hands the queries built so far back to the cache.
  struct Rollback {
    std::vector<std::unique_ptr<Tq3Query>>& list;
    bool done = false;
    ~Rollback() {
      if (done) return;
      for (auto& q : list) {
        try {
          Tq3Query::FreeToCache(std::move(q));
        } catch (const std::exception&) {
        }
      }
    }
  } rollback{fList};

  const auto add = [&](const std::string& statement) {
    if (auto query = BuildTriggerQuery(DB, statement)) fList.push_back(std::move(query));
  };
  size_t pos = 0;
  std::string piece;
  while (CutStatement(Str, pos, piece)) add(piece);
  const std::string remainder = Str.substr(pos);
  if (!core::Trim(remainder).empty()) add(remainder);
  rollback.done = true;
}

TTriggerQuerySet::~TTriggerQuerySet() {
  for (auto& query : fList) {
    // A destructor cannot pass a failure on; closing a query that is going
    // back to the cache should not fail, and is logged when it does.
    try {
      Tq3Query::FreeToCache(std::move(query));
    } catch (const std::exception& e) {
      core::Log(std::string("Trigger query could not be returned to the cache: ") + e.what());
    }
  }
}

void TTriggerQuerySet::Exec(int32_t ID) {
  for (const auto& query : fList) {
    if (ID >= 0) query->ParamByName("ID").SetAsInteger(ID);
    query->ExecSQL();
  }
}

}  // namespace kov::sql
