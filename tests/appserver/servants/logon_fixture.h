#pragma once

// A server database in a temporary SQLite file with four users (alice,
// bob, the "Default" user with passwords; carol without), their resources,
// alice's delegates and the cache identity; a dispatcher with the server's
// servants; and the client's side of the logon, written out field by field
// as a client lays the messages out.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/security/password_store.h"
#include "appserver/servants/default_servants.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/fn_access.h"
#include "core/stream/value_encoding.h"
#include "core/text/string_list.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "protocol/command_stream.h"
#include "protocol/wire_settings.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/password_hash.h"
#include "support/temp_folder.h"

namespace kov::appserver::test {

using protocol::TCommandStream;

enum ClientCommand {
  kGetStructure = 1,
  kStartTransaction = 2,
  kCommitTransaction = 3,
  kChangePassword = 9,
  kSendHashedPW = 11,
  kConnect2 = 15,
  kEstablishUnicode = 16,
  kSetDelegate = 17,
};

// The logon reply's fields, read in the order the client reads them.
struct ClientLogonReply {
  uint8_t result = 0;
  std::string serverCode, serverDescription, serverMachine, serverName;
  int32_t userID = 0, resID = 0;
  std::string motdTitle, motdText;
  uint8_t canCancel = 0;
  int32_t cacheID = 0, maxSend = 0;
  bool forceChange = false, needsAuth = false;
  std::string nonce1, alg1, nonce2, alg2;
  bool sendHashed = false, authenticate = false;
};

struct ClientDelegate {
  int32_t id;
  std::string name;
  bool operator==(const ClientDelegate&) const = default;
};

class EBookingClash : public Exception {
 public:
  KOV_ERROR_NAME("EBookingClash")
  using Exception::Exception;
};

// A servant that changes data through the logged-on session, as a remote
// table does inside a batch: command 0 adds a booking note, 1 fails.
class TTestWriter : public TServant {
 public:
  void Command(int32_t id, TCommandStream& params, TCommandStream&,
               ClientContext& context) override {
    if (id == 1) throw EBookingClash("booking clashes with booking 12");
    const int32_t bookingID = core::ReadIntFromStream(params);
    context.RequireSession().Execute("INSERT INTO BKG (BKG_ID, BKG_NOTE) VALUES (" +
                                     std::to_string(bookingID) + ", 'note')");
  }
};

inline ServantRegistry TestRegistry() {
  ServantRegistry registry = DefaultServantRegistry();
  registry.Register(
      "TTestWriter",
      [](TCommandStream&, ClientContext&) { return std::make_unique<TTestWriter>(); },
      {{{0, "AddNote", CommandGuard::LoggedOn}, {1, "Fail", CommandGuard::LoggedOn}}});
  return registry;
}

class LogonFixture : public ::testing::Test {
 protected:
  LogonFixture() {
    RegisterSqliteDriver();
    {
      SqliteConnection db(file);
      db.Exec(
          "CREATE TABLE USR (USR_ID INTEGER, USR_LOGON VARCHAR(40), USR_RES_ID INTEGER, "
          "USR_FULLNAME VARCHAR(80))");
      db.Exec(
          "INSERT INTO USR VALUES (1, 'alice', 11, 'Alice'), (2, 'Bob', 12, 'Bob'), "
          "(3, 'Default', 13, 'Default user'), (4, 'carol', 14, 'Carol')");
      db.Exec("CREATE TABLE RES (RES_ID INTEGER, RES_DESCR VARCHAR(80), RES_USR_ID INTEGER)");
      db.Exec(
          "INSERT INTO RES VALUES (11, 'Alice', 1), (12, 'Bob', 2), (13, 'Default', 3), "
          "(14, 'Carol', 4)");
      db.Exec(
          "CREATE TABLE DELEGATES (ORIGINATORID INTEGER, DELEGATEFORID INTEGER, "
          "DELEGATEFORDESC VARCHAR(80))");
      db.Exec("INSERT INTO DELEGATES VALUES (11, 14, 'Carol'), (11, 12, 'Bob'), (12, 11, 'Al')");
      db.Exec("CREATE TABLE CDE (CDE_CAT VARCHAR(10), CDE_CODE VARCHAR(10), CDE_VAL VARCHAR(40))");
      db.Exec("INSERT INTO CDE VALUES ('CCH', 'ID', '77')");
      db.Exec("CREATE TABLE BKG (BKG_ID INTEGER, BKG_NOTE VARCHAR(40))");
      // The ID counters every server database keeps.
      db.Exec("CREATE TABLE IDC (IDC_TABLE VARCHAR(30), IDC_IDCOUNT INTEGER)");
    }
    PasswordStore store(file);
    store.SetPassword(1, "alice-pw");
    store.SetPassword(2, "bob-pw");
    store.SetPassword(3, "default-pw");
    std::filesystem::create_directories(folder / "config");
    environment.databasePath = file;
    environment.configFolder = folder / "config";
    environment.openUserSession = [this](const ServerUser& user) { return OpenSession(user); };
    NewClient();
  }

  // Forgets the client: a new context as a new connection would have.
  void NewClient() {
    context = ClientContext();
    context.environment = &environment;
    // Replies stay uncompressed so the test reads them as they are; in
    // process no one else reads the link, so secrets may travel on it.
    context.inProcess = true;
    context.secureLink = true;
  }

  // The session of a user over the SQLite driver, with a small schema and
  // one right.
  std::shared_ptr<database::TQ3Database> OpenSession(const ServerUser& user) {
    std::shared_ptr<database::TQ3Database> session = database::GenericCreateDatabase("SQLITE");
    session->SetDatabaseName(file);
    session->SetLoginPrompt(false);
    session->SetNetworkLogon(user.logon);
    session->fOnGetStructure = [this] { return Structure(); };
    session->fOnGetUserID = [id = user.userID] { return id; };
    session->fOnGetResID = [id = user.resourceID] { return id; };
    session->fOnGetScriptList = [] { return std::make_shared<core::TStringList>(); };
    session->fOnGetFilterGroups = [](const auto&) { return std::make_shared<core::TStringList>(); };
    session->fOnGetSupportedfns = [] { return std::make_shared<core::TStringList>(); };
    session->fOnModifyStructure = [](database::TQ3Database&) {};
    session->fOnModifyFunctionalAccess = [](database::TQ3Database& s) {
      auto rights = core::TFunctionalAccessList::Create();
      auto right = std::make_shared<core::TFnAccess>();
      right->AcceptableValues().Add("No");
      right->AcceptableValues().Add("Yes");
      right->SetAccessValue("Yes");
      rights->AddFnAccess("ChangeOwnPassword", right);
      s.SetFunctionalAccessList(rights);
    };
    session->Open();
    sessionsOpened.push_back(user.logon);
    return session;
  }

  std::shared_ptr<schema::TTableStructure> Structure() {
    if (structure) return structure;
    structure = std::make_shared<schema::TTableStructure>();
    AddTable("BKG", {"BKG_ID", "BKG_NOTE"});
    AddTable("RES", {"RES_ID", "RES_DESCR", "RES_USR_ID"});
    AddTable("DELEGATES", {"ORIGINATORID", "DELEGATEFORID", "DELEGATEFORDESC"});
    AddTable("PWH", {"PWH_USR_ID", "PWH_HASH"});
    return structure;
  }
  void AddTable(const std::string& name, const std::vector<std::string>& columns) {
    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName(name);
    table->SetIDFieldName(columns.front());
    for (const std::string& c : columns) {
      auto field = std::make_unique<schema::TTableFieldInfo>();
      field->SetFieldName(c);
      table->AddField(std::move(field));
    }
    structure->AddObject(name, std::move(table)).SetOwningStructure(structure.get());
  }

  // ---- the client's side
  std::unique_ptr<TCommandStream> Message(int32_t kind, int32_t handle, int32_t command) {
    auto s = std::make_unique<TCommandStream>(256, protocol::WireSettings{});
    s->SetCommandType(kind);
    s->SetObjectAddress(handle);
    s->SetCommandID(command);
    s->SetUnicode(context.unicode);
    s->SetCodePage(context.codePage);
    s->SetStructureVersion(129);
    return s;
  }
  std::unique_ptr<TCommandStream> Create(const std::string& className) {
    auto s = Message(protocol::ctCreationCommand, 0, 0);
    s->WriteOCString(className);
    return s;
  }
  std::unique_ptr<TCommandStream> CreateIni(const std::string& fileName) {
    auto s = Create("TDistIniFile");
    s->WriteString(fileName);
    return s;
  }
  std::unique_ptr<TCommandStream> Call(int32_t command) {
    return Message(protocol::ctObjectCommand, connection, command);
  }
  void Run(TCommandStream& request) {
    request.FillInLength();
    dispatcher.Process(context, request, reply);
    reply.MoveToParameterStreamStart();
  }
  // The class name and message of a kind-4 reply; empty when it is none.
  std::pair<std::string, std::string> Failure() {
    if (reply.CommandType() != protocol::ctException) return {};
    reply.MoveToParameterStreamStart();
    const std::string name = reply.ReadString();
    return {name, reply.ReadString()};
  }

  // Creates the connection and switches it to Unicode.
  void Connect() {
    Run(*Create("TDistributedConnection"));
    ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult);
    connection = reply.ObjectAddress();
    Run(*Call(kEstablishUnicode));
    ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult);
  }

  // The logon request's fields as the client writes them at `version`.
  static void WriteLogonFields(TCommandStream& r, const std::string& name, int32_t version = 129,
                               int32_t secondVersion = 0) {
    core::writeIntToStream(version, r);
    core::writeBoolToStream(true, r);
    core::writeIntToStream(1252, r);
    r.WriteString(name);
    r.WriteString("PORTAL-HOST");
    r.WriteString("");
    r.WriteString("dbuser");
    r.WriteString("dbpass");
    core::writeIntToStream(secondVersion ? secondVersion : version, r);
    core::writeIntToStream(1252, r);
    r.WriteString("CORP\\portal");
    for (uint16_t part : {1, 2, 3, 4}) core::writewordToStream(part, r);
  }
  std::unique_ptr<TCommandStream> LogonRequest(const std::string& name, int32_t version = 129,
                                               int32_t secondVersion = 0) {
    auto r = Call(kConnect2);
    WriteLogonFields(*r, name, version, secondVersion);
    return r;
  }

  // The logon reply's fields, read as the client reads them.
  static ClientLogonReply ReadLogonReply(TCommandStream& in) {
    ClientLogonReply r;
    r.result = core::ReadByteFromStream(in);
    r.serverCode = in.ReadString();
    r.serverDescription = in.ReadString();
    r.serverMachine = in.ReadString();
    r.serverName = in.ReadString();
    r.userID = core::ReadIntFromStream(in);
    r.resID = core::ReadIntFromStream(in);
    r.motdTitle = in.ReadString();
    r.motdText = in.ReadString();
    r.canCancel = core::ReadByteFromStream(in);
    r.cacheID = core::ReadIntFromStream(in);
    r.maxSend = core::ReadIntFromStream(in);
    r.forceChange = core::ReadBoolFromStream(in);
    r.needsAuth = core::ReadBoolFromStream(in);
    if (r.needsAuth) {
      r.nonce1 = in.ReadString();
      r.alg1 = in.ReadString();
      r.nonce2 = in.ReadString();
      r.alg2 = in.ReadString();
    }
    r.sendHashed = core::ReadBoolFromStream(in);
    r.authenticate = core::ReadBoolFromStream(in);
    EXPECT_EQ(in.Remaining(), 0);
    return r;
  }

  // Sends the logon request; none when the server refused it.
  std::optional<ClientLogonReply> SendLogon(const std::string& name) {
    Run(*LogonRequest(name));
    if (reply.CommandType() != protocol::ctReturnedResult) return std::nullopt;
    return ReadLogonReply(reply);
  }

  static std::string SecondHash(const std::string& password, const ClientLogonReply& r) {
    const std::string first = security::HashPW(r.alg1, password, r.nonce1, 1);
    return security::HashPW(r.alg2, first, r.nonce2, 1);
  }

  // Sends command 11; true when the server accepted the hash (the reply is
  // then positioned at the warning text).
  bool SendHash(const std::string& hash) {
    auto r = Call(kSendHashedPW);
    r->WriteString(hash);
    Run(*r);
    EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    return core::ReadBoolFromStream(reply);
  }

  // The whole logon; true when it succeeded.
  bool LogOn(const std::string& name, const std::string& password) {
    Connect();
    const std::optional<ClientLogonReply> r = SendLogon(name);
    if (!r) return false;
    return SendHash(SecondHash(password, *r));
  }

  // The trailer after an accepted hash: warning and delegates.
  std::pair<std::string, std::vector<ClientDelegate>> Trailer() { return ReadTrailer(reply); }
  static std::pair<std::string, std::vector<ClientDelegate>> ReadTrailer(TCommandStream& in) {
    const std::string warning = in.ReadString();
    std::vector<ClientDelegate> delegates;
    const int32_t n = core::ReadIntFromStream(in);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t id = core::ReadIntFromStream(in);
      delegates.push_back({id, in.ReadString()});
    }
    EXPECT_EQ(in.Remaining(), 0);
    return {warning, delegates};
  }

  test_support::TempFolder folder{"logon"};
  std::string file = folder / "server.db";
  ServerEnvironment environment;
  std::shared_ptr<schema::TTableStructure> structure;
  std::vector<std::string> sessionsOpened;
  TDispatcher dispatcher{TestRegistry(), protocol::WireSettings{}};
  ClientContext context;
  TCommandStream reply{256, protocol::WireSettings{}};
  int32_t connection = 0;
};

}  // namespace kov::appserver::test
