#pragma once

// Trigger query sets: a trigger text, several statements separated by ";"
// that the schema attaches to a table change, as ready query objects run in
// order, optionally with the id of the changed record as the parameter ID.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kov::sql {

class TQ3Database;
class Tq3Query;

class TTriggerQuerySet {
 public:
  // One query per statement that does not expand to empty text.
  TTriggerQuerySet(TQ3Database& DB, const std::string& Str);
  // Returns every query to the session's cache.
  ~TTriggerQuerySet();
  TTriggerQuerySet(const TTriggerQuerySet&) = delete;
  TTriggerQuerySet& operator=(const TTriggerQuerySet&) = delete;

  // Executes the queries in order; with an ID of 0 or more each query's
  // parameter ID is set to it first (EDatabaseError when a query has none).
  void Exec(int32_t ID);

  const std::vector<std::unique_ptr<Tq3Query>>& Queries() const { return fList; }

 private:
  std::vector<std::unique_ptr<Tq3Query>> fList;
};

// The query of one statement, after the dialect-independent macros are
// expanded; null when nothing is left. The first ":ID" becomes the integer
// parameter ID.
std::unique_ptr<Tq3Query> BuildTriggerQuery(TQ3Database& DB, const std::string& TriggerStr);

}  // namespace kov::sql
