/*
 * Serves sections and integer values of one configuration file to logged-on clients. Creating the
 * object fixes the file: the factory passes the name the client sent through ConfinedConfigPath
 * and the servant loads the result into memory. Commands then answer from that copy, so an edit on
 * disk shows only in an object created later.
 */
#include "appserver/servants/dist_ini_file_servant.h"

#include <memory>

#include "appserver/dispatch/client_context.h"
#include "appserver/security/config_file_path.h"
#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"
#include "protocol/command_stream.h"
#include "protocol/commands/dist_ini_file_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appserver {

class EUnknownIniCommand : public Exception {
 public:
  KOV_ERROR_NAME("EUnknownIniCommand")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

namespace {

class TDistIniFileServant : public TServant {
 public:
  // Takes the path as it comes, so the caller must have confined it first, as the factory below
  // does.
  explicit TDistIniFileServant(const std::string& path) : ini_(path) {}

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext&) override {
    switch (commandId) {
      case protocol::cmReadSection: {
        protocol::TReadIniSectionRequest request;
        request.Read(params);
        protocol::TReadIniSectionReply answer;
        ini_.ReadSectionValues(request.section, answer.lines);
        answer.Write(reply);
        break;
      }
      case protocol::cmReadInteger: {
        protocol::TReadIniIntegerRequest request;
        request.Read(params);
        // A missing key answers the fallback the client sent: with fallback 30 the reply holds 30.
        protocol::TReadIniIntegerReply{
            ini_.ReadInteger(request.section, request.key, request.fallback)}
            .Write(reply);
        break;
      }
      default:
        // Same error and text as the refusal callback at registration, so an unknown command fails
        // alike whichever check meets it.
        throw EUnknownIniCommand("TDistIniFile has no command " + std::to_string(commandId));
    }
  }

 private:
  // Read once when the object is made; a missing file reads as empty.
  core::TMemIniFile ini_;
};

}  // namespace

void RegisterDistIniFileServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kDistIniFileClass,
      [](protocol::TCommandStream& params, ClientContext& context) {
        protocol::TDistIniFileCreation creation;
        creation.Read(params);
        const std::string folder = context.environment ? context.environment->configFolder : "";
        return std::make_unique<TDistIniFileServant>(ConfinedConfigPath(folder, creation.fileName));
      },
      {{{protocol::cmReadSection, "ReadSection", CommandGuard::LoggedOn},
        {protocol::cmReadInteger, "ReadInteger", CommandGuard::LoggedOn}},
       ServantAccess::AfterLogon,
       [](int32_t commandId, CommandRefusal why) {
         // Other reasons return without a throw, which leaves their error to the caller.
         if (why == CommandRefusal::Undeclared)
           throw EUnknownIniCommand("TDistIniFile has no command " + std::to_string(commandId));
       }});
}

}  // namespace kov::appserver
