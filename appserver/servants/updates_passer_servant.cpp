#include "appserver/servants/updates_passer_servant.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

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
#include "sql/param_macro.h"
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

// Reads "T_TBL_ID = n and T_ATR_ID = n and T_ACF_ID = n and T_ATB_ID = n"
// from the start of text; false when the text is anything else.
bool ReadKeyForm(std::string_view text, const std::string& table, int32_t (&ids)[4]) {
  static const char* const kColumns[] = {"_TBL_ID = ", "_ATR_ID = ", "_ACF_ID = ", "_ATB_ID = "};
  for (int i = 0; i < 4; ++i) {
    const std::string expected = (i ? " and " : "") + table + kColumns[i];
    if (text.substr(0, expected.size()) != expected) return false;
    text.remove_prefix(expected.size());
    size_t length = text.empty() || text[0] != '-' ? 0 : 1;
    const size_t digitsFrom = length;
    while (length < text.size() && length - digitsFrom < 11 && text[length] >= '0' &&
           text[length] <= '9')
      ++length;
    if (length == digitsFrom || length - digitsFrom > 10) return false;
    ids[i] = Int32Of(std::string(text.substr(0, length)));
    text.remove_prefix(length);
  }
  return text.empty();
}

// Reads the two fixed forms the client's updater sends; anything else is
// refused, so that no text of the client reaches a statement.
ValueKey ParseRetrieval(const std::string& retrieval) {
  constexpr std::string_view kLongText = ":AVC:AVC_VALUE:";
  std::string_view text(retrieval);
  ValueKey key;
  key.table = "AVB";
  if (text.substr(0, kLongText.size()) == kLongText) {
    text.remove_prefix(kLongText.size());
    key.table = "AVC";
  }
  if (!ReadKeyForm(text, key.table, key.ids))
    throw ERefusedRetrieval("The retrieval string is not one of the attribute value forms");
  return key;
}

std::string ReadValue(database::TQ3Database& session, const ValueKey& key) {
  RequireTableRight(RequireUserTable(session, key.table), core::scRead);
  const std::string& t = key.table;
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(t);
  object->AddSQLField(t, t + "_VALUE");
  object->SetCondition(t + "_TBL_ID = " + sql::IntegerParamMacro(key.ids[0]) + " and " + t +
                       "_ATR_ID = " + sql::IntegerParamMacro(key.ids[1]) + " and " + t +
                       "_ACF_ID = " + sql::IntegerParamMacro(key.ids[2]) + " and " + t +
                       "_ATB_ID = " + sql::IntegerParamMacro(key.ids[3]));
  const std::optional<core::Variant> value = database::FirstValueOf(session, *object, true);
  return value ? core::VarToStr(*value) : std::string();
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
