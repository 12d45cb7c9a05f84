/*
 * Runs real client logons in a test, with a ScriptedServer answering each command from a table of
 * lambdas. SetUp saves the process-wide settings and the thread's communicator, puts known ones in
 * their place and scripts the standard replies. Open then logs on, and the registered factory
 * hands it the server held by Maker or Next. TearDown puts the saved state back. A test that
 * changes servers must replace both server and Next before it calls Script, because Script fills
 * the object in server while the logon uses the one in Next.
 */
#pragma once

// A fixture that logs connections on to a scripted server through the
// communicator code "SCRIPTED", with a standard logon reply the tests vary.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appclient/connection/connection_settings.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "connection/scripted_server.h"
#include "core/ini/mem_ini.h"
#include "core/stream/stream_version.h"
#include "schema/record_settings.h"
#include "server/start/connection_hashing.h"
#include "support/structure_version_guard.h"
#include "support/temp_folder.h"

namespace kov::test_support {

// Script copies these values into its lambdas, so a change made here afterwards has no effect
// until Script is called again.
struct LogonReply {
  bool result = true;
  int32_t userID = 11, resID = 21;
  bool forcePasswordChange = false;
  bool needsPasswordAuthentication = true;
  std::string alg1 = "SHA256", alg2 = "SHA256";
  std::string nonce1 = "N1", nonce2 = "N2";
  bool sendHashedPW = true;
  bool authenticate = false;
  bool passwordAccepted = true;
  std::string warning = "Your licence ends soon";
  std::vector<std::pair<int32_t, std::string>> delegates = {{31, "Ann"}, {32, "Bob"}};
};

// Ends a successful logon and is sent once: with the cmConnect2 reply when there is no password
// step, otherwise with the reply that accepts the password.
inline void WriteLogonTrailer(const LogonReply& r, protocol::TCommandStream& reply) {
  core::writeStringToStream(r.warning, reply);
  // The version is looked up when the reply is written, not when it is scripted, so a guard set
  // after SetUp still changes the form.
  if (core::StreamStructureVersion() < 127) return;  // no delegates before 127
  core::writeIntToStream(static_cast<int32_t>(r.delegates.size()), reply);
  for (const auto& [id, name] : r.delegates) {
    core::writeIntToStream(id, reply);
    core::writeStringToStream(name, reply);
  }
}

// An empty schema answer: no tables, scripts, rights or deleted tables.
inline void AnswerEmptyStructure(protocol::TCommandStream&, protocol::TCommandStream& reply) {
  for (int i = 0; i < 4; ++i) core::writeIntToStream(0, reply);
}

// version_ and cache_ have initialisers, so the structure version and the cache folder are in
// place before SetUp runs and last until after TearDown.
class ScriptedLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static makes the registration happen once per process. The factory therefore outlives
    // each fixture object and must reach the servers through the static Maker and Next, not
    // through this.
    static const bool registered = [] {
      appclient::RegisterCommunicator("SCRIPTED", []() -> std::shared_ptr<appclient::TCommunicator> {
        if (Maker()) return Maker()();
        return Next();
      });
      return true;
    }();
    (void)registered;
    // The call returns the hashing in force before, so it has to come ahead of the install, or the
    // test's own hashing would be saved.
    savedHashing_ = appclient::SetConnectionPasswordHashing({});
    server::InstallConnectionPasswordHashing();
    savedSettings_ = appclient::ConnectionSettings();
    appclient::TConnectionSettings settings;
    settings.CacheRootDir = cache_.str();
    appclient::SetConnectionSettings(settings);
    savedRecordSettings_ = schema::RecordLayerSettings();
    schema::SetRecordLayerSettings(schema::TRecordLayerSettings{});
    // Each logon makes its communicator current on this thread.
    communicator_.emplace(appclient::CurrentCommunicator());
    // Both names share one object, so a later Script call on server also changes what the logon
    // through Next sees.
    server = std::make_shared<ScriptedServer>();
    Next() = server;
    Script(LogonReply{});
  }
  void TearDown() override {
    Next().reset();
    // A maker may capture a test's locals by reference, so it must not survive the test.
    Maker() = nullptr;
    communicator_.reset();
    // A test may share the schema: the settings found go back.
    schema::SetRecordLayerSettings(savedRecordSettings_);
    appclient::SetConnectionSettings(savedSettings_);
    appclient::SetConnectionPasswordHashing(std::move(savedHashing_));
  }

  static std::shared_ptr<ScriptedServer>& Next() {
    static std::shared_ptr<ScriptedServer> next;
    return next;
  }

  // When set, every attempt gets a communicator of its own.
  static std::function<std::shared_ptr<ScriptedServer>()>& Maker() {
    static std::function<std::shared_ptr<ScriptedServer>()> maker;
    return maker;
  }

  // What the process and the thread had before the test, put back after it.
  appclient::TConnectionSettings savedSettings_;
  schema::TRecordLayerSettings savedRecordSettings_;
  appclient::TConnectionPasswordHashing savedHashing_;
  std::optional<appclient::TCurrentCommunicatorScope> communicator_;

  // The lambdas hold their own copy of r, which lets a caller pass a temporary, as SetUp does.
  void Script(const LogonReply& r) {
    server->script[protocol::cmConnect2] = [r](protocol::TCommandStream&,
                                               protocol::TCommandStream& reply) {
      // The writes below follow the order in which the client reads them; one field moved or left
      // out would shift all that come after.
      core::writeByteToStream(r.result ? 1 : 0, reply);
      for (const char* s : {"KOV", "Kovani test server", "hostA", "Server A"})
        core::writeStringToStream(s, reply);
      core::writeIntToStream(r.userID, reply);
      core::writeIntToStream(r.resID, reply);
      core::writeStringToStream("Welcome", reply);
      core::writeStringToStream("Maintenance at noon", reply);
      core::writeByteToStream(1, reply);
      // The cache ID, then the largest send allowed: 1 << 20 is 1048576.
      core::writeIntToStream(5, reply);
      core::writeIntToStream(1 << 20, reply);
      core::writeBoolToStream(r.forcePasswordChange, reply);
      core::writeBoolToStream(r.needsPasswordAuthentication, reply);
      // Nonces and algorithm names travel only when a password step follows.
      if (r.needsPasswordAuthentication)
        for (const std::string& s : {r.nonce1, r.alg1, r.nonce2, r.alg2})
          core::writeStringToStream(s, reply);
      core::writeBoolToStream(r.sendHashedPW, reply);
      core::writeBoolToStream(r.authenticate, reply);
      if (!r.needsPasswordAuthentication) WriteLogonTrailer(r, reply);
    };
    server->script[protocol::CmSendHashedPW] = [r](protocol::TCommandStream&,
                                                   protocol::TCommandStream& reply) {
      // A refusal is this single false with nothing behind it.
      core::writeBoolToStream(r.passwordAccepted, reply);
      if (r.passwordAccepted) WriteLogonTrailer(r, reply);
    };
    server->script[protocol::cmGetStructure] = AnswerEmptyStructure;
    server->script[protocol::cmSetDelegate] = [](protocol::TCommandStream& request,
                                                 protocol::TCommandStream& reply) {
      const int32_t id = core::ReadIntFromStream(request);
      core::writeIntToStream(id, reply);        // the delegate's resource
      core::writeIntToStream(id + 100, reply);  // and user
    };
  }

  // The alias file is empty, so the group name itself serves as the connect string: SCRIPTED picks
  // the communicator and the rest is the address. A delegation of -1 names no delegate.
  std::unique_ptr<appclient::TDistributedConnection> Open(int32_t delegation = -1,
                                                          const std::string& password = "secret") {
    core::TMemIniFile noAliases("");
    return appclient::TDistributedConnection::CreateForGroup(
        noAliases, "SCRIPTED_server-a:11372", password, false, "jsmith", "", "", false,
        delegation);
  }

  StructureVersionGuard version_{129};
  TempFolder cache_{"logon-cache"};
  std::shared_ptr<ScriptedServer> server;
};

}  // namespace kov::test_support
