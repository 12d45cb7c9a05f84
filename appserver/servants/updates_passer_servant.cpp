#include "appserver/servants/updates_passer_servant.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/stream/value_encoding.h"
#include "database/attributes/html_markup.h"
#include "database/code_values.h"
#include "protocol/command_stream.h"
#include "protocol/attribute_update_stream.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appserver {

class ERefusedRetrieval : public Exception {
 public:
  KOV_ERROR_NAME("ERefusedRetrieval")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

namespace {

// One attribute value as a retrieval string names it: the value table and
// the record, attribute, field and set.
struct ValueKey {
  std::string table;
  int32_t ids[4] = {0, 0, 0, 0};
};

int32_t Int32Of(const std::string& digits) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < INT32_MIN ||
      value > INT32_MAX)
    throw ERefusedRetrieval("The retrieval string's number " + digits + " is out of range");
  return static_cast<int32_t>(value);
}

// Reads the two fixed forms the client's updater sends; anything else is
// refused, so that no text of the client reaches a statement.
ValueKey ParseRetrieval(const std::string& retrieval) {
  static const std::regex kForm(
      "(:AVC:AVC_VALUE:)?(AV[BC])_TBL_ID = (-?[0-9]{1,10}) and (AV[BC])_ATR_ID = (-?[0-9]{1,10}) "
      "and (AV[BC])_ACF_ID = (-?[0-9]{1,10}) and (AV[BC])_ATB_ID = (-?[0-9]{1,10})");
  std::smatch m;
  if (retrieval.size() > 200 || !std::regex_match(retrieval, m, kForm))
    throw ERefusedRetrieval("The retrieval string is not one of the attribute value forms");
  ValueKey key;
  key.table = m[2].str();
  const bool longText = m[1].matched;
  if ((longText != (key.table == "AVC")) || m[4].str() != key.table ||
      m[6].str() != key.table || m[8].str() != key.table)
    throw ERefusedRetrieval("The retrieval string mixes attribute value tables");
  for (int i = 0; i < 4; ++i) key.ids[i] = Int32Of(m[3 + 2 * i].str());
  return key;
}

std::string Param(int32_t value) { return "_Prm(" + std::to_string(value) + ", i)"; }

std::string ReadValue(database::TQ3Database& session, const ValueKey& key) {
  RequireTableRight(RequireUserTable(session, key.table), core::scRead);
  const std::string& t = key.table;
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(t);
  object->AddSQLField(t, t + "_VALUE");
  object->SetCondition(t + "_TBL_ID = " + Param(key.ids[0]) + " and " + t + "_ATR_ID = " +
                       Param(key.ids[1]) + " and " + t + "_ACF_ID = " + Param(key.ids[2]) +
                       " and " + t + "_ATB_ID = " + Param(key.ids[3]));
  std::optional<std::string> value;
  database::ForEachRowOf(
      session, *object,
      [&](const std::vector<core::Variant>& row) {
        if (!value) value = row[0].IsNull() ? std::string() : core::VarToStr(row[0]);
      },
      true);
  return value.value_or(std::string());
}

class TUpdatesPasserServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    database::TQ3Database& session = scope.Session();
    switch (commandId) {
      case protocol::cmdGetStringData: {
        const std::string bytes = ReadValue(session, ParseRetrieval(params.ReadString()));
        core::writeIntToStream(static_cast<int32_t>(bytes.size()), reply);
        reply.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return;
      }
      case protocol::cmdGetHTMLBlobAttribute: {
        int32_t ids[4];
        for (int32_t& id : ids) id = core::ReadIntFromStream(params);
        const std::string markup = params.ReadString();
        RequireTableRight(RequireUserTable(session, "AVB"), core::scRead);
        reply.WriteString(
            database::GetHTMLBlobAttribute(session, ids[0], ids[1], ids[2], ids[3], markup));
        return;
      }
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kUpdatesPasserClass, commandId));
    }
  }
};

}  // namespace

void RegisterUpdatesPasserServant(ServantRegistry& registry) {
  registry.Register(protocol::kUpdatesPasserClass,
                    [](protocol::TCommandStream&, ClientContext& context) {
                      context.RequireSession();
                      return std::make_unique<TUpdatesPasserServant>();
                    });
}

}  // namespace kov::appserver
