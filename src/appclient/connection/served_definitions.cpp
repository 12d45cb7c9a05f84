#include "appclient/connection/served_definitions.h"

#include <memory>
#include <string_view>

#include "appclient/connection/parsed_schemas.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/locale/code_pages.h"
#include "protocol/command_stream.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

// What decides how the reply's bytes read besides the bytes themselves.
TDefinitionsSource SourceOf(protocol::TCommandStream& reply) {
  TDefinitionsSource source;
  source.served = true;
  source.unicode = reply.Unicode();
  // A code page string reads in the process's code page when the stream
  // names none.
  if (!source.unicode) source.codePage = reply.CodePage() == 0 ? core::APPCP() : reply.CodePage();
  source.streamVersion = core::StructureVersionOf(reply);
  return source;
}

}  // namespace

TTableDefinitions ReadServedDefinitions(protocol::TCommandStream& reply) {
  const TDefinitionsSource source = SourceOf(reply);
  const int64_t start = reply.Position();
  const auto* body = reinterpret_cast<const char*>(reply.Body());
  const std::string_view rest(body + start, static_cast<size_t>(reply.Size() - start));
  if (const std::shared_ptr<const TParsedSchema> kept = FindServedSchema(source, rest)) {
    TTableDefinitions tables = CopiesOfKept(*kept);
    reply.SetPosition(start + static_cast<int64_t>(kept->bytes.size()));
    return tables;
  }
  TTableDefinitions tables = ReadTableDefinitions(reply);
  const auto read = static_cast<size_t>(reply.Position() - start);
  // A reply of no definitions (the cache file held them all) has nothing
  // to keep, and one too large for the store is not copied only to be let
  // go.
  if (tables.empty() || ParsedSchemaCharge(read) > kMaxParsedSchemaBytes) return tables;
  // Kept as read, before the logon changes its own.
  auto parsed = std::make_shared<TParsedSchema>();
  parsed->version = core::StreamStructureVersion();
  parsed->source = source;
  parsed->bytes.assign(body + start, read);
  parsed->tables = CopiesToKeep(tables);
  KeepParsedSchema(std::move(parsed));
  return tables;
}

}  // namespace kov::appclient
