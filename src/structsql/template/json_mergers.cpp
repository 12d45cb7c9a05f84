/*
 * Each merger changes the request's query in place and leaves the configured one as it is; Merge
 * checks the types, then the DoMerge override handles one member.
 */
#include "structsql/template/json_mergers.h"

#include "core/json/json.h"

namespace kov::structsql {

void TSqlJSONMerger::Merge(core::Json& ATo, const core::Json& AFrom) {
  if (ATo.is_object() && AFrom.is_object()) DoMerge(ATo, AFrom);
}

void TSqlReplaceMerger::DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) {
  auto from = AJSONFrom.find(fKey);
  if (from != AJSONFrom.end()) {
    AJSONTo[fKey] = *from;
  } else {
    AJSONTo.erase(fKey);
  }
}

// Presence decides, not content: a target member that is null or empty still counts and is kept.
void TSqlDefaultMerger::DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) {
  auto from = AJSONFrom.find(fKey);
  if (!AJSONTo.contains(fKey) && from != AJSONFrom.end()) AJSONTo[fKey] = *from;
}

void TSqlFilterAndMerger::DoMerge(core::Json& AJSONTo, const core::Json& AJSONFrom) {
  auto from = AJSONFrom.find("filter");
  auto to = AJSONTo.find("filter");
  if (to != AJSONTo.end()) {
    if (from == AJSONFrom.end()) return;
    // The target's filter is moved out first, because the assignment below overwrites the place it
    // came from.
    core::Json both = core::Json::array({std::move(*to), *from});
    *to = core::Json::object({{"and", std::move(both)}});
  } else if (from != AJSONFrom.end()) {
    AJSONTo["filter"] = *from;
  }
}

}  // namespace kov::structsql
