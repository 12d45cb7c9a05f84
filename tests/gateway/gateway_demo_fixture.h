#pragma once

// A gateway suite's stand-in server over a demonstration database, in
// process or over TCP, with jsmith's and Administrator's passwords, and the
// independent oracles the gateway tests use: sqlite3 of the database file,
// xmllint and python3.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "demo/suite_servers.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/temp_folder.h"

namespace kov::gateway::gateway_demo_fixture {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";

using Row = std::map<std::string, std::string>;

// The rows of an open query from its current row on, every column as text
// ("" for null), in column order as well.
inline std::vector<Row> ReadRows(sql::Tq3Query& query, std::vector<std::string>* columns = nullptr) {
  schema::TQ3DataSet& ds = TGetDbData::QueryDataset(query);
  if (columns != nullptr)
    for (int32_t i = 0; i < ds.FieldCount(); ++i) columns->push_back(ds.Fields(i).FieldName());
  std::vector<Row> rows;
  for (; !ds.Eof(); ds.Next()) {
    Row row;
    for (int32_t i = 0; i < ds.FieldCount(); ++i) {
      schema::TField& f = ds.Fields(i);
      row[f.FieldName()] = f.IsNull() ? std::string() : f.AsString();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of an SQL object run through the gateway's session.
inline std::vector<Row> RunObject(TGetDbData& gateway, sql::Tq3SQL& object) {
  std::unique_ptr<sql::Tq3Query> query = gateway.Database()->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(object);
  query->Open();
  return ReadRows(*query);
}

// A file name of this process's own under the temporary folder, which
// other test programs running at the same time share.
inline std::string OwnTempPath(const std::string& file) {
  static std::atomic<int> next{0};
  return testing::TempDir() + std::to_string(getpid()) + "_" + std::to_string(next++) + "_" + file;
}

// The output of a command given the text on a file as its last argument.
inline std::string RunOnText(const std::string& command, const std::string& text,
                             const std::string& file) {
  const std::string path = OwnTempPath(file);
  std::ofstream(path) << text;
  std::string out;
  if (FILE* pipe = popen((command + " '" + path + "' 2>&1").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  std::remove(path.c_str());
  return out;
}

// What a python3 script prints when given the text on its standard input.
inline std::string Python3(const std::string& script, const std::string& input) {
  const std::string path = OwnTempPath("gateway_script.py");
  std::ofstream(path) << script;
  std::string out = RunOnText("/usr/bin/python3 '" + path + "' <", input, "gateway_input.txt");
  std::remove(path.c_str());
  return out;
}

// xmllint's verdict: true when the text parses.
inline bool XmlLintParses(const std::string& xml) {
  return RunOnText("xmllint --noout", xml, "gateway_lint.xml").empty();
}

// The suite's tests share one server per transport, started with the
// suite's name and set-up statements, and at each test's end, its
// gateways closed, the server's file is put back as it was when the server
// started (suite_servers.h): every test starts from the same rows whatever
// ran before it. A suite whose tests change a server setting or fail a
// logon (which the server counts) takes a server per test instead.
class GatewayDemoFixture : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  explicit GatewayDemoFixture(const std::string& name, std::vector<std::string> setUp = {})
      : folder_(name), client_(folder_) {
    Shared& shared = SharedServers();
    if (shared.name != name) {
      shared.servers.Clear();
      shared.name = name;
    }
    server_ = &shared.servers.For(GetParam(), [&](Transport t, const test_support::TempFolder& f) {
      appserver::demo_test::DemoServerOptions o;
      o.name = name;
      o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
      o.setUp = std::move(setUp);
      o.calculatedFields = true;
      o.loadLibrary = true;
      return std::make_unique<Server>(t, f, o);
    });
  }
  // The suite's own members, and the gateways they held, are gone by now.
  ~GatewayDemoFixture() override { SharedServers().servers.Restore(GetParam()); }
  static void TearDownTestSuite() {
    SharedServers().servers.Clear();
    SharedServers().name.clear();
  }

  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }

  void Connect(TGetDbData& gateway, bool admin) {
    gateway.Connect(admin ? "Administrator" : "jsmith", admin ? kAdminPassword : kUserPassword,
                    server_->Group(), -1);
  }

  // Runs the body as jsmith and then as Administrator, each on a connected
  // gateway of its own made current.
  template <class Body>
  void AsEachUser(Body body) {
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(admin ? "Administrator" : "jsmith");
      TGetDbData gateway;
      Connect(gateway, admin);
      auto current = gateway.MakeCurrent();
      body(gateway, admin);
    }
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;

 private:
  struct Shared {
    std::string name;  // the suite whose servers these are
    appserver::demo_test::SuiteServers<Server> servers;
  };
  static Shared& SharedServers() {
    static Shared shared;
    return shared;
  }
};

}  // namespace kov::gateway::gateway_demo_fixture
