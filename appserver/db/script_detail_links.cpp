/*
 * Compares the links of detail rows before and after a script's statement. StoredDetailLinks takes
 * the snapshot before the statement runs, and RequireDetailLinksValid reads the links again
 * afterwards and judges the difference. The two match by position, one map for each entry of
 * DecidingColumns in its order. Both read with the script's authorizer and hooks set aside.
 */
#include "appserver/db/script_detail_links.h"

#include <span>
#include <string>

#include "appserver/db/deciding_columns.h"
#include "appserver/db/linked_masters.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

// While one lives, the session's queries and the connection run without
// the script's authorizer and its hooks: what runs is the server's own
// checking, under the rules it builds into its queries itself.
class ServerOwnQueries {
 public:
  explicit ServerOwnQueries(TSqliteDatabase& session)
      : session_(session),
        authorizer_(session.CurrentQueryAuthorizer()),
        data_(session.CurrentQueryAuthorizerData()),
        check_(session.CurrentQueryTextCheck()),
        ran_(session.CurrentQueryRan()),
        connection_(session.Connection(), nullptr, nullptr) {
    // The members have saved the hooks by now; clearing them earlier would leave the destructor
    // nothing to restore.
    session_.SetQueryAuthorizer(nullptr, nullptr);
  }
  // Runs also when a refused link raises, so the session has the script's hooks back before the
  // error leaves.
  ~ServerOwnQueries() { session_.SetQueryAuthorizer(authorizer_, data_, check_, ran_); }
  ServerOwnQueries(const ServerOwnQueries&) = delete;
  ServerOwnQueries& operator=(const ServerOwnQueries&) = delete;

 private:
  TSqliteDatabase& session_;
  TSqliteDatabase::QueryAuthorizer authorizer_;
  void* data_;
  TSqliteDatabase::QueryTextCheck check_;
  TSqliteDatabase::QueryRan ran_;
  SqliteAuthorizerScope connection_;
};

std::map<int64_t, int64_t> LinksOf(TSqliteDatabase& session, const TDecidingColumn& decides) {
  // Rows without a link are left out, so an ID missing from the map means either no row or no
  // link.
  SqliteStatement statement = session.Connection().Prepare(
      std::string("SELECT ") + decides.detailIdColumn + ", " + decides.linkColumn +
      " FROM main." + decides.detailTable + " WHERE " + decides.linkColumn + " IS NOT NULL");
  std::map<int64_t, int64_t> links;
  while (statement.Step()) links[statement.ColumnInteger(0)] = statement.ColumnInteger(1);
  return links;
}

}  // namespace

// A plain text search: a name inside a string or comment also matches, which costs only an
// unneeded snapshot.
bool NamesDetailTable(std::string_view statement) {
  const std::string upper = core::UpperAscii(statement);
  for (const TDecidingColumn& decides : DecidingColumns())
    if (upper.find(core::UpperAscii(decides.detailTable)) != std::string::npos) return true;
  return false;
}

TDetailLinks StoredDetailLinks(TSqliteDatabase& session) {
  const ServerOwnQueries own(session);
  TDetailLinks links;
  for (const TDecidingColumn& decides : DecidingColumns())
    links.push_back(LinksOf(session, decides));
  return links;
}

void RequireDetailLinksValid(TSqliteDatabase& session, const TDetailLinks& before) {
  const ServerOwnQueries own(session);
  const std::span<const TDecidingColumn> columns = DecidingColumns();
  for (size_t c = 0; c < columns.size() && c < before.size(); ++c) {
    const std::map<int64_t, int64_t> after = LinksOf(session, columns[c]);
    for (const auto& [id, link] : after) {
      const auto stored = before[c].find(id);
      // 0 stands for no link: a new row linked to 7 is judged as 0 to 7, an unchanged one as 7 to
      // 7.
      const int64_t was = stored == before[c].end() ? 0 : stored->second;
      RequireDetailLinkChangeValid(session, columns[c], was, link);
      // A decision open on the master meanwhile must fail at its commit.
      MoveLinkedMasterCounts(session, columns[c].detailTable, was, link);
    }
    // Rows deleted or unlinked meanwhile are not in the new map. They need no check of a new link,
    // but their old master's count still moves, as from 7 to 0.
    for (const auto& [id, link] : before[c])
      if (!after.contains(id)) MoveLinkedMasterCounts(session, columns[c].detailTable, link, 0);
  }
}

}  // namespace kov::appserver
