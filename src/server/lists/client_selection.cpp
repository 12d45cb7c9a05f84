/*
 * Keeps one process-wide list of "table=condition" entries, which the three public functions look
 * up by name, change or empty.
 */
#include "server/lists/client_selection.h"

#include "core/text/string_list.h"

namespace kov::server {

namespace {

// fClientTableSelections: table name = condition.
core::TStringList& ClientTableSelections() {
  // Built on the first call, so start-up code elsewhere can use it regardless of the order in
  // which globals are initialised.
  static core::TStringList list;
  return list;
}

}  // namespace

std::string GetClientSelection(const std::string& ATableName) {
  const core::TStringList& list = ClientTableSelections();
  const int32_t index = list.IndexOfName(ATableName);
  return index < 0 ? std::string() : list.ValueFromIndex(index);
}

void SetClientSelection(const std::string& ATableName, const std::string& ACondition) {
  core::TStringList& list = ClientTableSelections();
  const int32_t index = list.IndexOfName(ATableName);
  if (ACondition.empty()) {
    // An empty condition for a table without an entry changes nothing.
    if (index >= 0) list.Delete(index);
  } else if (index < 0) {
    list.Add(ATableName + "=" + ACondition);
  } else {
    list.SetValueFromIndex(index, ACondition);
  }
}

void ClearClientSelections() { ClientTableSelections().Clear(); }

}  // namespace kov::server
