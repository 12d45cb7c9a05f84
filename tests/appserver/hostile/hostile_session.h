#pragma once

// The raw-client extension of the hostile fixture: the shared dispatcher
// server, reached by an in-process client of its dispatcher or over
// loopback TCP, plain or TLS, and a raw client that writes every message field by field
// as an attacker would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "appclient/socket_communicator.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/logon_throttle.h"
#include "appserver/security/password_store.h"
#include "appserver/transport/inproc_client.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/mem_ini.h"
#include "core/stream/value_encoding.h"
#include "database/session.h"
#include "hostile/hostile_fixture.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"
#include "protocol/wire_settings.h"
#include "security/password_hash.h"
#include "settings_guard.h"
#include "support/structure_version_guard.h"
#include "support/temp_folder.h"
#include "support/test_pki.h"

namespace kov::appserver::hostile {

using protocol::TCommandStream;

// One connection to the server; every message goes out whole and its reply
// comes back positioned at its body.
// Not thread-safe: one thread at a time.
class RawClient {
 public:
  virtual ~RawClient() = default;
  // The reply stays valid until the next message.
  virtual TCommandStream& Send(TCommandStream& request) = 0;
  // Strings travel as UTF-16 once the client switched to Unicode.
  virtual void SwitchToUnicode() { unicode = true; }

  std::unique_ptr<TCommandStream> Message(int32_t kind, int32_t handle, int32_t command) const {
    auto s = std::make_unique<TCommandStream>(256, protocol::WireSettings{});
    s->SetCommandType(kind);
    s->SetObjectAddress(handle);
    s->SetCommandID(command);
    s->SetUnicode(unicode);
    s->SetCodePage(1252);
    s->SetStructureVersion(129);
    return s;
  }

  bool unicode = false;
  int32_t connection = 0;  // the TDistributedConnection of the logon
};

class InProcessClient : public RawClient {
 public:
  explicit InProcessClient(std::shared_ptr<const TDispatcher> dispatcher)
      : client_(std::move(dispatcher)) {}
  TCommandStream& Send(TCommandStream& request) override {
    request.FillInLength();
    const TCommandStream& answer =
        client_.Communicate(request.Message(), static_cast<size_t>(request.MessageSize()));
    reply_.SetUnicode(unicode);
    reply_.SetStructureVersion(129);
    reply_.ReadFromBuffer(answer.Message(), static_cast<size_t>(answer.MessageSize()));
    reply_.MoveToParameterStreamStart();
    return reply_;
  }

 private:
  InprocClient client_;
  TCommandStream reply_{256, protocol::WireSettings{}};
};

// Over TLS when asked: the communicator's header message, handshake and
// certificate check, then the same messages inside the session.
class TcpClient : public RawClient {
 public:
  TcpClient(int port, bool tls) {
    comm_ = std::make_shared<appclient::TSocketCommunicator>();
    appclient::CommunicatorSettings settings;
    settings.connectTimeout = 5000;
    if (tls) settings.sslCAFile = test_support::TestPki::Get().CaFile();
    comm_->SetSettings(settings);
    EXPECT_TRUE(comm_->Connect("127.0.0.1:" + std::string(tls ? "S" : "P") + std::to_string(port)));
  }
  // The communicator raises a kind-4 reply; it is handed back as the reply
  // it was, as the in-process path does.
  TCommandStream& Send(TCommandStream& request) override {
    request.FillInLength();
    try {
      TCommandStream& reply = *comm_->IssueCommand(request);
      reply.MoveToParameterStreamStart();
      return reply;
    } catch (const protocol::EServerException& e) {
      failure_.SetUnicode(unicode);
      failure_.SetCommandType(protocol::ctException);
      failure_.SetSize(0);
      failure_.MoveToParameterStreamStart();
      failure_.WriteString(e.ExceptionClassName());
      failure_.WriteString(e.ExceptionMessage());
      failure_.WriteString(e.ExceptionAdditional());
      failure_.MoveToParameterStreamStart();
      return failure_;
    }
  }
  void SwitchToUnicode() override {
    RawClient::SwitchToUnicode();
    comm_->SetEstablishedUnicode(true);
    comm_->ClientCommandStream.SetUnicode(true);
  }

 private:
  std::shared_ptr<appclient::TSocketCommunicator> comm_;
  TCommandStream failure_{256, protocol::WireSettings{}};
};

class HostileServer : public ::testing::TestWithParam<Transport> {
 protected:
  HostileServer() {
    // The listener takes TLS with the test authority's certificate.
    if (GetParam() == Transport::Tls) {
      server.settings.tlsCertificateFile = test_support::TestPki::Get().ServerCertificate();
      server.settings.tlsKeyFile = test_support::TestPki::Get().ServerKey();
    }
  }

  // The server on the database as it is now, listening only for TCP
  // clients, plain or TLS; `configure` may change the settings first.
  void StartServer(const std::function<void(ServerDatabaseSettings&)>& configure = {}) {
    server.Start(GetParam() != Transport::InProcess, configure);
  }

  std::unique_ptr<RawClient> NewClient() { return ClientOn(GetParam()); }
  // A client on the transport (TCP and TLS need a server that listens).
  std::unique_ptr<RawClient> ClientOn(Transport transport) {
    if (transport == Transport::InProcess)
      return std::make_unique<InProcessClient>(server.dispatcher);
    return std::make_unique<TcpClient>(server.tcp->Port(), transport == Transport::Tls);
  }

  // "Class: message" of a kind-4 reply; "" for any other reply.
  static std::string Failure(TCommandStream& reply) {
    if (reply.CommandType() != protocol::ctException) return "";
    reply.MoveToParameterStreamStart();
    const std::string name = reply.ReadString();
    const std::string message = reply.ReadString();
    return name + ": " + message;
  }

  // Creates the class; answers its handle, or 0 after failing the test.
  int32_t Create(RawClient& client, const std::string& className,
                 const std::function<void(TCommandStream&)>& write = {}) {
    TCommandStream& reply = TryCreate(client, className, write);
    EXPECT_EQ(Failure(reply), "");
    return reply.ObjectAddress();
  }
  TCommandStream& TryCreate(RawClient& client, const std::string& className,
                            const std::function<void(TCommandStream&)>& write = {}) {
    auto request = client.Message(protocol::ctCreationCommand, 0, 0);
    request->WriteOCString(className);
    if (write) write(*request);
    return client.Send(*request);
  }
  TCommandStream& Call(RawClient& client, int32_t handle, int32_t command,
                       const std::function<void(TCommandStream&)>& write = {}) {
    auto request = client.Message(protocol::ctObjectCommand, handle, command);
    if (write) write(*request);
    return client.Send(*request);
  }

  // The logon request's fields as the client writes them.
  static void WriteLogon(TCommandStream& r, const std::string& name) {
    core::writeIntToStream(129, r);
    core::writeBoolToStream(true, r);
    core::writeIntToStream(1252, r);
    r.WriteString(name);
    r.WriteString("ATTACKER");
    r.WriteString("");
    r.WriteString("");
    r.WriteString("");
    core::writeIntToStream(129, r);
    core::writeIntToStream(1252, r);
    r.WriteString("EVIL\\attacker");
    for (uint16_t part : {1, 2, 3, 4}) core::writewordToStream(part, r);
  }

  // What a logon reply says before the password check.
  struct LogonAnswer {
    std::string failure;
    int32_t userID = 0, resID = 0;
    std::string nonce1, alg1, nonce2, alg2;
  };

  // A new connection object on the client, switched to Unicode, and the
  // logon request for the name.
  LogonAnswer RequestLogon(RawClient& client, const std::string& name) {
    client.connection = Create(client, "TDistributedConnection");
    Call(client, client.connection, 16);
    client.SwitchToUnicode();
    TCommandStream& reply =
        Call(client, client.connection, 15, [&](TCommandStream& r) { WriteLogon(r, name); });
    LogonAnswer a;
    a.failure = Failure(reply);
    if (!a.failure.empty()) return a;
    core::ReadByteFromStream(reply);
    for (int i = 0; i < 4; ++i) reply.ReadString();
    a.userID = core::ReadIntFromStream(reply);
    a.resID = core::ReadIntFromStream(reply);
    reply.ReadString();
    reply.ReadString();
    core::ReadByteFromStream(reply);
    core::ReadIntFromStream(reply);
    core::ReadIntFromStream(reply);
    core::ReadBoolFromStream(reply);
    if (core::ReadBoolFromStream(reply)) {
      a.nonce1 = reply.ReadString();
      a.alg1 = reply.ReadString();
      a.nonce2 = reply.ReadString();
      a.alg2 = reply.ReadString();
    }
    return a;
  }

  // The password check of the pending logon: "accepted", "refused", or the
  // failure.
  std::string SendPassword(RawClient& client, const LogonAnswer& answer,
                           const std::string& password) {
    const std::string first = security::HashPW(answer.alg1, password, answer.nonce1, 1);
    const std::string second = security::HashPW(answer.alg2, first, answer.nonce2, 1);
    TCommandStream& reply =
        Call(client, client.connection, 11, [&](TCommandStream& r) { r.WriteString(second); });
    const std::string failure = Failure(reply);
    if (!failure.empty()) return failure;
    return core::ReadBoolFromStream(reply) ? "accepted" : "refused";
  }

  // A client logged on as the user.
  std::unique_ptr<RawClient> LogOn(const std::string& name, const std::string& password) {
    std::unique_ptr<RawClient> client = NewClient();
    const LogonAnswer answer = RequestLogon(*client, name);
    EXPECT_EQ(answer.failure, "");
    EXPECT_EQ(SendPassword(*client, answer, password), "accepted");
    return client;
  }

  std::string Sqlite3(const std::string& sql) const { return server.Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server.Sqlite3Write(sql); }

  test_support::StructureVersionGuard version{129};
  DispatcherServer server{kPasswords};
  test_support::TempFolder& folder = server.folder;
  // Scripts are found in the test's folder.
  sql::testing::ScopedDataLayerSettings dataLayer{demo_test::TestServerDataLayer(folder.str())};
  std::shared_ptr<TServerDatabase>& database = server.database;
};

}  // namespace kov::appserver::hostile
