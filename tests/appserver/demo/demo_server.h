#pragma once

// The start-up every server test shares: a demonstration database of the
// test's own with passwords and set-up statements, and the server on it,
// reached in process (through libkovaniserver.so, which reads the file named
// by KOVANI_SERVER_INI) or behind a loopback TCP listener.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "appserver/demo/demo_database.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/notify/notification_listener.h"
#include "appserver/security/password_store.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "appserver/transport/tunnel_server.h"
#include "core/ini/ini_file.h"
#include "core/ini/mem_ini.h"
#include "demo/demo_support.h"
#include "settings_guard.h"
#include "support/temp_folder.h"
#include "support/test_kdc.h"
#include "support/test_pki.h"

namespace kov::appserver::demo_test {

// Tls: the TCP listener with a certificate of the throw-away test authority
// (support/test_pki.h); clients reach it with "S" before the port. Tunnel:
// the HTTP tunnel's listener over HTTPS with that certificate, reached by
// the "CHTTP" communicator, which trusts the authority.
// SealedInProcess, SealedTcp: the same as InProcess and Tcp on a server
// that takes messages over authenticated links only, reached by the "SDLL"
// and "STCP" communicators, which authenticate with the ticket of "alice"
// from the test realm (support/test_kdc.h) and seal every message.
enum class Transport { InProcess, Tcp, Tls, Tunnel, SealedInProcess, SealedTcp };

inline const char* TransportLabel(Transport transport) {
  switch (transport) {
    case Transport::InProcess:
      return "InProcess";
    case Transport::Tcp:
      return "Tcp";
    case Transport::Tls:
      return "Tls";
    case Transport::Tunnel:
      return "Tunnel";
    case Transport::SealedInProcess:
      return "SealedInProcess";
    case Transport::SealedTcp:
      return "SealedTcp";
  }
  return "?";
}

// The process-wide start-up of the server's data layers.
inline bool PrepareServerDataLayersOnce() {
  core::TMemIniFile ini("");
  PrepareServerDataLayers(ini);
  return true;
}

// The data layer settings of a test server: the demonstration database's
// calculated fields, and scripts found in the test's folder.
inline sql::TDataLayerSettings TestServerDataLayer(const std::string& scriptFolder) {
  sql::TDataLayerSettings s;
  s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
  s.ScriptDirectory = scriptFolder;
  return s;
}

// The settings of a server on the file, its configuration in the folder.
inline ServerDatabaseSettings DemoDatabaseSettings(const std::string& path,
                                                   const std::string& configFolder) {
  ServerDatabaseSettings s;
  s.path = path;
  s.defaultPath = false;
  s.configFolder = configFolder;
  return s;
}

// A new demonstration database at the path, as of the suite's day, with the
// users' passwords set and then the set-up statements run on it by the
// sqlite3 program.
inline void PrepareDemoDatabase(const std::string& path,
                                const std::vector<std::pair<int32_t, std::string>>& passwords,
                                const std::vector<std::string>& setUp = {}) {
  CopyOfDemoDatabase(path, kSuiteDemoDay);
  {
    PasswordStore store(path);
    for (const auto& [user, password] : passwords) store.SetPassword(user, password);
  }
  for (const std::string& statement : setUp) Sqlite3Write(path, statement);
}

// Calls an entry point of the loaded in-process library.
inline void CallLibrary(const char* entry) {
  void* handle = ::dlopen(KOV_SERVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return;
  if (auto fn = reinterpret_cast<void (*)()>(::dlsym(handle, entry))) fn();
  ::dlclose(handle);
}

struct DemoServerOptions {
  // The file is "<name>.db"; the in-process group "CDLL_<name>".
  std::string name;
  std::vector<std::pair<int32_t, std::string>> passwords;
  std::vector<std::string> setUp;
  // Whether the server's file names the demonstration calculated fields.
  bool calculatedFields = false;
  // Whether the in-process library is loaded before it is told to start
  // afresh.
  bool loadLibrary = false;
  // Lines of the [Server] section; when set, the TCP server also takes its
  // settings from the file.
  std::string serverSection;
  // The TLS listener's certificate and key; empty: the test authority's
  // certificate for 127.0.0.1.
  std::string tlsCertificate;
  std::string tlsKey;
  // Whether the TCP server also listens for notification sockets.
  bool notifications = false;
};

// The server of one test; portal sessions reach it through Group().
class DemoServer {
 public:
  DemoServer(Transport transport, const test_support::TempFolder& folder,
             DemoServerOptions options)
      : transport_(Unsealed(transport)), path_(folder / (options.name + ".db")) {
    const bool sealed = transport != transport_;
    if (sealed) {
      // The link's client proves itself with a ticket of the test realm.
      std::string reason;
      test_support::TestKdc* kdc = test_support::SharedTestKdc(reason);
      if (kdc == nullptr) throw std::runtime_error("No test realm for sealed links: " + reason);
      cache_ = std::make_unique<test_support::CredentialCacheScope>(kdc->CacheOf("alice"));
      options.serverSection += "\n[Logon]\nRequireAuthenticatedLink=1\nNegotiateKeytab=" +
                               kdc->ServiceKeytab() + "\n";
    }
    transport = transport_;
    PrepareDemoDatabase(path_, options.passwords, options.setUp);
    const std::string ini = folder / "server.ini";
    {
      std::ofstream file(ini);
      file << "[Database]\nPath=" << path_ << "\n";
      if (options.calculatedFields)
        file << "CalculatedFieldsFile=" << KOV_SOURCE_DIR << "/appserver/demo/CalcFields.Txt\n";
      file << "[Server]\nConfigFolder=" << folder.path().string() << "\n" << options.serverSection;
    }
    if (transport == Transport::InProcess) {
      // The library's server reads this file when it next sets up a client.
      ::setenv("KOVANI_SERVER_INI", ini.c_str(), 1);
      if (options.loadLibrary) appclient::CreateCommunicator("CDLL")->Connect("");
      CallLibrary("BeforeFreeLibrary");
      group_ = (sealed ? "SDLL_" : "CDLL_") + options.name;
      return;
    }
    ServerSettings settings;
    if (options.serverSection.empty()) {
      database_ = TServerDatabase::Open(DemoDatabaseSettings(path_, folder.path().string()));
    } else {
      core::TIniFile file(ini);
      database_ = TServerDatabase::Open(ServerDatabaseSettings::FromIni(file));
      settings = ServerSettings::FromIni(file);
    }
    settings.port = 0;
    if (transport == Transport::Tls || transport == Transport::Tunnel) {
      const test_support::TestPki& pki = test_support::TestPki::Get();
      settings.tlsCertificateFile =
          options.tlsCertificate.empty() ? pki.ServerCertificate() : options.tlsCertificate;
      settings.tlsKeyFile = options.tlsKey.empty() ? pki.ServerKey() : options.tlsKey;
    }
    dispatcher_ = std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                                database_->Environment(), settings.limits);
    if (transport == Transport::Tunnel) {
      TunnelSettings tunnel;
      tunnel.port = 0;
      tunnel_ = std::make_unique<TunnelServer>(settings, tunnel, dispatcher_);
      tunnel_->Start();
      group_ = "CHTTP_https://127.0.0.1:" + std::to_string(tunnel_->Port()) + "/";
      return;
    }
    tcp_ = std::make_unique<TcpServer>(settings, dispatcher_);
    tcp_->Start();
    if (options.notifications) {
      notifications_ = std::make_unique<NotificationListener>(
          settings, NotificationSettings{}, database_->Environment()->notifications);
      notifications_->Start();
    }
    group_ = transport == Transport::Tls ? "CTLS_127.0.0.1:S" + std::to_string(tcp_->Port())
             : sealed                     ? "STCP_127.0.0.1:" + std::to_string(tcp_->Port())
                                          : "CTCP_127.0.0.1:" + std::to_string(tcp_->Port());
  }
  ~DemoServer() {
    if (transport_ == Transport::InProcess) {
      ::unsetenv("KOVANI_SERVER_INI");
      CallLibrary("BeforeFreeLibrary");
    }
  }
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  const std::string& Group() const { return group_; }
  const std::string& DatabasePath() const { return path_; }
  // The TCP server's port (0 in process), or the tunnel's.
  uint16_t Port() const { return tcp_ ? tcp_->Port() : tunnel_ ? tunnel_->Port() : 0; }
  // What the server holds, when it runs in the test's own process (over
  // TCP or the tunnel); none for the library's server.
  const ServerCounters* Counters() const { return dispatcher_ ? &dispatcher_->Counters() : nullptr; }
  // The notification listener, when the options asked for one.
  NotificationListener* Notifications() const { return notifications_.get(); }
  NotificationHub& Hub() const { return *database_->Environment()->notifications; }
  // The transport without the sealing.
  static Transport Unsealed(Transport transport) {
    if (transport == Transport::SealedInProcess) return Transport::InProcess;
    if (transport == Transport::SealedTcp) return Transport::Tcp;
    return transport;
  }
  // What the sqlite3 program prints for the SQL on the server's file.
  std::string Sqlite3(const std::string& sql) const { return demo_test::Sqlite3(path_, sql); }
  // Writes on the server's file with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { demo_test::Sqlite3Write(path_, sql); }

 private:
  std::unique_ptr<test_support::CredentialCacheScope> cache_;
  Transport transport_;
  std::string path_;
  std::string group_;
  std::shared_ptr<TServerDatabase> database_;
  std::shared_ptr<TDispatcher> dispatcher_;
  std::unique_ptr<TcpServer> tcp_;
  std::unique_ptr<TunnelServer> tunnel_;
  std::unique_ptr<NotificationListener> notifications_;
};

}  // namespace kov::appserver::demo_test
