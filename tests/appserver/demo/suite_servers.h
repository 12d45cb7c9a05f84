#pragma once

// Servers that the tests of one suite share, one per transport, instead of
// a server and a database copy per test, with each test's changes undone.
// GoogleTest runs a suite's tests one after another (shuffled among
// themselves) and only then another suite's, so a fixture keeps its
// servers here from its suite's first test to TearDownTestSuite.
//
// Once a server has started, the sqlite3 program copies its file as it
// stands into the server's folder (".backup": SQLite's backup, a
// consistent copy of a file in use). At each test's end, the test's
// sessions closed, Restore copies that back into the file while the
// server runs (".restore": the backup the other way, page by page under
// the file's write lock, committed once). The server's connections stay
// open; to them it is another connection's commit, so they read the
// starting rows, schema and triggers next, and what the server keeps
// worked out from the file (rights, schemas, opening values) is worked out
// again, as after any commit of the sqlite3 program. A server that holds
// nothing else of a test in memory once the test's clients are gone then
// answers the next test as a new one would; a suite whose tests change a
// server setting, or count what the server counts, keeps a server per test.
//
// With KOV_SERVER_PER_TEST=1 in the environment every test of such a suite
// starts a server of its own again and stops it at its end, nothing put
// back: to measure what the sharing saves in the same build, or to tell
// whether a failure comes from what an earlier test left behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_server.h"
#include "demo/demo_support.h"
#include "support/temp_folder.h"

namespace kov::appserver::demo_test {

// Runs a dot command of the sqlite3 program on the database that takes a
// file name, which it reads in double quotes (where a backslash escapes;
// the test folders' names carry neither). Raises, as Sqlite3Write does,
// when it prints anything or exits with a failure.
inline void Sqlite3FileCommand(const std::string& database, const std::string& command,
                               const std::string& file) {
  if (file.find_first_of("\"\\") != std::string::npos)
    throw std::logic_error("Cannot name " + file + " to the sqlite3 program");
  Sqlite3Write(database, command + " \"" + file + "\"");
}

template <class Server>
class SuiteServers {
 public:
  // Starts a server for the transport in the folder, which outlives it.
  using Start = std::function<std::unique_ptr<Server>(Transport, const test_support::TempFolder&)>;

  // The suite's server for the transport, started on first use.
  Server& For(Transport transport, const Start& start) {
    auto it = servers_.find(transport);
    if (it == servers_.end()) {
      if (Server::Unsealed(transport) == Transport::InProcess) GiveWayInProcess();
      auto shared = std::make_unique<Shared>();
      shared->server = start(transport, shared->folder);
      shared->start = shared->folder / "starting_state.db";
      if (!ServerPerTest())
        Sqlite3FileCommand(shared->server->DatabasePath(), ".backup", shared->start);
      it = servers_.emplace(transport, std::move(shared)).first;
    }
    return *it->second->server;
  }

  // Puts the transport's server back as it started. A server that cannot
  // be put back fails the test and is stopped, so that the next test
  // starts a new one rather than running on what this test left.
  void Restore(Transport transport) {
    auto it = servers_.find(transport);
    if (it == servers_.end()) return;
    if (ServerPerTest()) {
      servers_.erase(it);
      return;
    }
    try {
      // sqlite3 reads a backup file that is not there as an empty
      // database, made on the spot, and would restore that: the file is
      // checked first.
      std::error_code error;
      if (std::filesystem::file_size(it->second->start, error) == 0 || error)
        throw std::runtime_error("The backup " + it->second->start + " to restore is missing");
      Sqlite3FileCommand(it->second->server->DatabasePath(), ".restore", it->second->start);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      servers_.erase(it);
    }
  }

  // The process has one in-process server (the library's): the suite's
  // in-process server stops for another, the suite's for another
  // transport or a test's own (a sealed one), and is started again when
  // next asked for.
  void GiveWayInProcess() {
    for (auto at = servers_.begin(); at != servers_.end();)
      at = Server::Unsealed(at->first) == Transport::InProcess ? servers_.erase(at) : std::next(at);
  }

  // What the suite's servers start with (set-up statements, settings): a
  // suite that starts them with something else (a derived suite's own)
  // stops those started with the earlier first.
  void StartingWith(const std::vector<std::string>& key) {
    if (key == key_) return;
    Clear();
    key_ = key;
  }

  void Clear() {
    servers_.clear();
    key_.clear();
  }

 private:
  static bool ServerPerTest() {
    static const bool perTest = [] {
      const char* value = std::getenv("KOV_SERVER_PER_TEST");
      return value != nullptr && std::string(value) == "1";
    }();
    return perTest;
  }
  struct Shared {
    test_support::TempFolder folder{"suite_server"};
    std::unique_ptr<Server> server;  // stopped before its folder goes
    std::string start;
  };
  std::map<Transport, std::unique_ptr<Shared>> servers_;
  std::vector<std::string> key_;
};

}  // namespace kov::appserver::demo_test
