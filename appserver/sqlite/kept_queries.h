#pragma once

// The queries a client passed to this session (a query link's command 6),
// each kept with what the server made of it: the SQL object its bytes read
// as and the statement rendered from it with the user's security. A
// portal sends the same object again and again (a type-ahead's look-up,
// a list read anew); the same bytes under the same schema and session
// render the same statement, so a kept one is taken instead of reading
// and rendering them again. The key is the bytes themselves with what
// their reading and rendering depend on outside the schema (the session's
// user, resource and originator, the stream's versions and string form,
// the data layer's settings); the schema is compared by identity
// (rendered_selects.h). A query whose rendering read anything else (the
// clock, rows, filters, logic sets: sql::TQ3DBSQL::RendersRepeatably) is
// not kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "appserver/sqlite/rendered_selects.h"
#include "core/db/params.h"

namespace kov::sql {
class Tq3SQL;
}

namespace kov::appserver {

struct TKeptQuery {
  // The object as the bytes read; shared with the links that ran it and
  // never changed (a link given other parameter values copies it first).
  std::shared_ptr<sql::Tq3SQL> passed;
  // The request's options after the object, and how many bytes the object
  // and options took.
  bool open = false;
  int32_t firstFunctionColumn = -1;
  bool blobHandling = false;
  int64_t consumed = 0;
  // The secured statement and its parameters, as rendered.
  std::string text;
  core::TParams params;
  std::weak_ptr<const void> schema;
};

using TKeptQueries = TKeptUnderSchema<TKeptQuery>;

// A passed query's secured statement kept on the session's connection
// under the same key, for the user's next session on that connection: a
// connection keeps its user's entries only while it keeps the secured
// views of the same schema (connection_pool.h), and each is used only
// under the schema it was rendered for. The next session reads the bytes
// into its own SQL object again (a kept object would name the session
// that read it) and takes only the statement. The calculated field
// evaluations keep their statements here too, under keys of their own.
struct TKeptRendering {
  std::string text;
  core::TParams params;
  std::weak_ptr<const void> schema;
};

class TKeptRenderings : public TKeptUnderSchema<TKeptRendering> {};

// The most bytes of a passed query kept: a larger one (a long ID list) is
// read and rendered each time rather than held.
inline constexpr size_t kMostKeptQueryBytes = 16 * 1024;

}  // namespace kov::appserver
