#pragma once

// A server on a demonstration database of its own, reached either in
// process (through libkovaniserver.so) or over loopback TCP, and portal
// sessions of the "DST" driver logged on to it. The communicators count
// the messages they exchange.

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "appclient/communicator.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/dll_communicator.h"
#include "appclient/driver/dist_database.h"
#include "appclient/socket_communicator.h"
#include "appserver/demo/demo_database.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/password_store.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/config_ini.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "security/connection_hashing.h"
#include "settings_guard.h"
#include "support/temp_folder.h"

namespace kov::appserver::datapath_test {

enum class Transport { InProcess, Tcp };

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";

// Messages exchanged by the counting communicators of this process.
inline std::atomic<int64_t> gMessages{0};

template <class Base>
class CountingCommunicator : public Base {
 public:
  void InternalSendReceiveData(appclient::TCommandStream& send,
                               appclient::TCommandStream& receive) override {
    ++gMessages;
    Base::InternalSendReceiveData(send, receive);
  }
};

// Registers "CDLL" and "CTCP" once: the in-process and the TCP
// communicators, counting.
inline void RegisterCountingCommunicators() {
  static const bool once = [] {
    appclient::RegisterCommunicator("CDLL", [] {
      auto comm = std::make_shared<CountingCommunicator<appclient::TDLLServerCommunicator>>();
      appclient::CommunicatorSettings settings;
      settings.serverLibrary = KOV_SERVER_LIBRARY;
      comm->SetSettings(settings);
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
    appclient::RegisterCommunicator("CTCP", [] {
      return std::shared_ptr<appclient::TCommunicator>(
          std::make_shared<CountingCommunicator<appclient::TSocketCommunicator>>());
    });
    return true;
  }();
  (void)once;
}

// Calls an entry point of the loaded in-process library.
inline void CallLibrary(const char* entry) {
  void* handle = ::dlopen(KOV_SERVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return;
  if (auto fn = reinterpret_cast<void (*)()>(::dlsym(handle, entry))) fn();
  ::dlclose(handle);
}

class DataPathServer {
 public:
  DataPathServer(Transport transport, const test_support::TempFolder& folder)
      : transport_(transport), path_((folder.path() / "datapath.db").string()) {
    CreateDemoDatabase(path_);
    PasswordStore passwords(path_);
    passwords.SetPassword(2, kAdminPassword);
    passwords.SetPassword(3, kUserPassword);
    const std::string calcFields = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
    if (transport == Transport::InProcess) {
      // The library's server reads this file when it next sets up a client.
      const std::string ini = (folder.path() / "server.ini").string();
      std::ofstream(ini) << "[Database]\nPath=" << path_ << "\nCalculatedFieldsFile=" << calcFields
                         << "\n[Server]\nConfigFolder=" << folder.path().string() << "\n";
      ::setenv("KOVANI_SERVER_INI", ini.c_str(), 1);
      LoadLibrary();
      CallLibrary("BeforeFreeLibrary");
      group_ = "CDLL_datapath";
      return;
    }
    ServerDatabaseSettings s;
    s.path = path_;
    s.defaultPath = false;
    s.configFolder = folder.path().string();
    database_ = TServerDatabase::Open(s);
    ServerSettings settings;
    settings.port = 0;
    tcp_ = std::make_unique<TcpServer>(
        settings, std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                                database_->Environment()));
    tcp_->Start();
    group_ = "CTCP_127.0.0.1:" + std::to_string(tcp_->Port());
  }
  ~DataPathServer() {
    if (transport_ == Transport::InProcess) {
      ::unsetenv("KOVANI_SERVER_INI");
      CallLibrary("BeforeFreeLibrary");
    }
  }

  const std::string& Group() const { return group_; }
  const std::string& DatabasePath() const { return path_; }

 private:
  static void LoadLibrary() {
    auto comm = appclient::CreateCommunicator("CDLL");
    comm->Connect("");
  }

  Transport transport_;
  std::string path_;
  std::string group_;
  std::shared_ptr<TServerDatabase> database_;
  std::unique_ptr<TcpServer> tcp_;
};

// Process-wide set-up both ends need, and the settings each test puts in
// force: the calculated fields of the demonstration database and a cache
// folder of the test's own.
class DataPathTest : public ::testing::TestWithParam<Transport> {
 protected:
  DataPathTest()
      : folder_("datapath"),
        dataLayer_(DataLayer()),
        savedConnection_(appclient::ConnectionSettings()) {
    PrepareServerDataLayers(core::ConfigIni());
    appclient::RegisterDistDatabaseDrivers();
    security::InstallConnectionPasswordHashing();
    RegisterCountingCommunicators();
    appclient::TConnectionSettings connection = savedConnection_;
    connection.CacheRootDir = (folder_.path() / "cache").string();
    appclient::SetConnectionSettings(connection);
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_);
  }
  ~DataPathTest() override {
    server_.reset();
    appclient::SetConnectionSettings(savedConnection_);
  }

  static sql::TDataLayerSettings DataLayer() {
    sql::TDataLayerSettings s = sql::DataLayerSettings();
    s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
    return s;
  }

  // A "DST" session logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) {
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
    session->SetDatabaseName(server_->Group());
    session->SetUserName(user);
    session->SetPassword(password);
    session->Open();
    return session;
  }

  test_support::TempFolder folder_;
  sql::testing::ScopedDataLayerSettings dataLayer_;
  appclient::TConnectionSettings savedConnection_;
  std::unique_ptr<DataPathServer> server_;
};

}  // namespace kov::appserver::datapath_test
