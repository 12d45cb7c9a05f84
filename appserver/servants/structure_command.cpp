#include "appserver/servants/structure_command.h"

#include <map>
#include <memory>

#include "core/fn_access.h"
#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/schema_load/schema_lookup.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver {

using namespace kov::core;

namespace {

bool IsHidden(const std::string& table) {
  for (const std::string& hidden : database::SecurityHiddenTables())
    if (SameText(hidden, table)) return true;
  return false;
}

struct CachedTable {
  std::string name;
  int32_t hash = 0;
};

// The cached names with their hashes, keyed by the upper-cased name.
std::map<std::string, CachedTable> ReadCachedTables(TStream& params) {
  const int32_t count = ReadIntFromStream(params);
  const bool flagged = StructureVersionOf(params) >= 73;
  // Each entry takes at least a string count and a hash.
  const int64_t entrySize = 8 + (flagged ? 1 : 0);
  if (count < 0 || count > params.Remaining() / entrySize)
    throw EReadError("Stream read error: " + std::to_string(count) +
                     " cached tables do not fit the request");
  std::map<std::string, CachedTable> cached;
  for (int32_t i = 0; i < count; ++i) {
    CachedTable table;
    table.name = ReadStringFromStream(params);
    if (flagged) ReadByteFromStream(params);
    table.hash = ReadIntFromStream(params);
    cached[UpperAscii(table.name)] = table;
  }
  return cached;
}

}  // namespace

void AnswerStructureRequest(TStream& params, TStream& reply, database::TQ3Database& session) {
  std::map<std::string, CachedTable> cached = ReadCachedTables(params);
  const database::CurrentSessionScope current = database::MakeCurrent(session);
  const std::shared_ptr<schema::TTableStructure> structure = session.DatabaseStructure();

  TStringList changed;
  if (structure) {
    for (int32_t i = 0; i < structure->Count(); ++i) {
      schema::TTableInfo* table = structure->GetTable(i);
      const std::string& name = structure->Strings(i);
      if (table == nullptr || IsHidden(name)) continue;
      const auto known = cached.find(UpperAscii(name));
      const bool same = known != cached.end() && known->second.hash == table->DefinitionHash();
      if (known != cached.end()) cached.erase(known);
      if (same) continue;
      // The list shares the schema's ownership, so the table outlives it.
      changed.AddObject(name, AsListObject(std::shared_ptr<TStreamableObject>(
                                  structure, static_cast<TStreamableObject*>(table))));
    }
  }
  // What is left of the cached names is no longer in the schema.
  TStringList deleted;
  for (const auto& entry : cached) deleted.Add(entry.second.name);

  StringsToStream(reply, &changed, true);
  StringsToStream(reply, session.ScriptList().get(), true);
  // A missing list means no rights, so an empty one is sent.
  if (const auto& rights = session.FunctionalAccessList())
    rights->WriteToStream(reply);
  else
    TFunctionalAccessList().WriteToStream(reply);
  StringsToStream(reply, &deleted, false);
}

}  // namespace kov::appserver
