#include "appserver/servants/structure_command.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/servants/written_definitions.h"
#include "core/locale/code_pages.h"
#include "core/objects/streamable.h"
#include "core/stream/stream_version.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/schema_load/schema_lookup.h"
#include "database/scripts/script_list_part.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "protocol/command_stream.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "schema/tables/table_definitions_part.h"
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

// The order of the names' ASCII upper cases (UpperAscii), compared in place.
bool UpperLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperAsciiChar(x)) <
           static_cast<unsigned char>(UpperAsciiChar(y));
  });
}

struct CachedTable {
  std::string name;
  int32_t hash = 0;
  bool matched = false;  // a table of the schema took it
};

// The cached names with their hashes, in the order of their upper-cased
// names, one for each upper-cased name (the last sent of those that share
// one). Sorted once rather than kept in a tree: a logon sends every table.
std::vector<CachedTable> ReadCachedTables(protocol::TCommandStream& params) {
  protocol::TStructureRequest request;
  request.Read(params);
  std::vector<CachedTable> cached;
  cached.reserve(request.cached.size());
  for (protocol::TStructureRequest::CachedTable& table : request.cached)
    cached.push_back({std::move(table.name), table.hash});
  // Of the entries that share a name, the last sent counts: a stable sort
  // keeps them in the order sent, and each is dropped for the one after it.
  std::stable_sort(cached.begin(), cached.end(), [](const CachedTable& a, const CachedTable& b) {
    return UpperLess(a.name, b.name);
  });
  std::vector<CachedTable> unique;
  unique.reserve(cached.size());
  for (size_t i = 0; i < cached.size(); ++i)
    if (i + 1 == cached.size() || UpperLess(cached[i].name, cached[i + 1].name))
      unique.push_back(std::move(cached[i]));
  return unique;
}

// The cached entry of the name (upper-cased), or null.
CachedTable* FindCached(std::vector<CachedTable>& cached, const std::string& name) {
  const auto found = std::lower_bound(
      cached.begin(), cached.end(), name,
      [](const CachedTable& a, const std::string& b) { return UpperLess(a.name, b); });
  return found != cached.end() && !UpperLess(name, found->name) ? &*found : nullptr;
}

// The reply's definitions: the bytes kept from an earlier write of the same
// tables of the same schema in the same form, else written and kept.
class TKeptDefinitionsPart final : public protocol::TStreamPart {
 public:
  TKeptDefinitionsPart(std::shared_ptr<schema::TTableStructure> schema, const TStringList& tables,
                       std::vector<TSentTable> sent)
      : schema_(std::move(schema)), tables_(tables), sent_(std::move(sent)) {}

  void WritePart(protocol::TCommandStream& stream) const override {
    TWrittenForm form;
    form.unicode = stream.Unicode();
    // A code page string is written in the process's code page when the
    // stream names none.
    if (!form.unicode) form.codePage = stream.CodePage() == 0 ? APPCP() : stream.CodePage();
    form.streamVersion = StructureVersionOf(stream);
    form.processVersion = StreamStructureVersion();
    TWrittenDefinitions& store = TWrittenDefinitions::Process();
    if (const std::shared_ptr<const std::string> kept = store.Find(schema_, form, sent_)) {
      stream.Write(kept->data(), static_cast<int64_t>(kept->size()));
      return;
    }
    const int64_t start = stream.Position();
    schema::TTableDefinitionsPart(tables_).WritePart(stream);
    const auto* body = reinterpret_cast<const char*>(stream.Body());
    store.Keep(schema_, form, sent_,
               std::string(body + start, static_cast<size_t>(stream.Position() - start)));
  }
  void ReadPart(protocol::TCommandStream&) override {
    throw std::logic_error("Table definitions written are not read");
  }

 private:
  std::shared_ptr<schema::TTableStructure> schema_;
  const TStringList& tables_;
  std::vector<TSentTable> sent_;
};

}  // namespace

void AnswerStructureRequest(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                            database::TQ3Database& session) {
  std::vector<CachedTable> cached = ReadCachedTables(params);
  const database::CurrentSessionScope current = database::MakeCurrent(session);
  const std::shared_ptr<schema::TTableStructure> structure = session.DatabaseStructure();

  TStringList changed;
  // Read before the definitions are written: a change meanwhile moves a
  // generation on, and what was written is not found for the new one.
  std::vector<TSentTable> sent;
  if (structure) {
    for (int32_t i = 0; i < structure->Count(); ++i) {
      schema::TTableInfo* table = structure->GetTable(i);
      const std::string& name = structure->Strings(i);
      if (table == nullptr || IsHidden(name)) continue;
      CachedTable* known = FindCached(cached, name);
      // A name the schema holds twice finds its entry once.
      if (known != nullptr && known->matched) known = nullptr;
      const bool same = known != nullptr && known->hash == table->DefinitionHash();
      if (known != nullptr) known->matched = true;
      if (same) continue;
      // The list shares the schema's ownership, so the table outlives it.
      changed.AddObject(name, AsListObject(std::shared_ptr<TStreamableObject>(
                                  structure, static_cast<TStreamableObject*>(table))));
      sent.push_back({name, table, table->DefinitionGeneration()});
    }
  }
  // What is left of the cached names is no longer in the schema.
  TStringList deleted;
  for (const CachedTable& entry : cached)
    if (!entry.matched) deleted.Add(entry.name);

  TKeptDefinitionsPart definitions(structure, changed, std::move(sent));
  database::TScriptListPart scripts(session.ScriptList().get());
  protocol::TStructureReply answer(definitions, scripts);
  answer.rest.rights = session.FunctionalAccessList();
  answer.rest.deleted = std::move(deleted);
  answer.Write(reply);
}

}  // namespace kov::appserver
