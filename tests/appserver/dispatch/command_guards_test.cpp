// The declaration of every command's guard and the dispatcher that applies
// it: the list of the server's commands with their guards, the refusal of a
// class declared unsoundly, and commands refused before their servant sees
// a byte (undeclared, before the logon, a secret on a plain link).

#include "appserver/dispatch/command_guards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/servants/default_servants.h"
#include "core/stream/value_encoding.h"

namespace kov::appserver::command_guards_test {

using protocol::TCommandStream;
using protocol::WireSettings;

// Every class of the server with each command and its guard. A command
// added to a servant without a declaration never reaches it; one declared
// here shows its guard to the reviewer of this list.
TEST(CommandGuards, EveryCommandOfTheServerIsListedWithItsGuard) {
  // The text is built in the order the registry returns the classes and each declaration lists its
  // commands, not by command number: TDistributedConnection is expected as 0, 15, 2, 11 and so on.
  // Reordering a declaration therefore changes this text as much as changing a guard does.
  std::ostringstream listed;
  for (const auto& servantClass : DefaultServantRegistry().Classes()) {
    // "(open)" tells whether the class may be created before the logon, which is separate from its
    // commands' guards: TDistributedConnection is open, yet its GetStructure still needs a logon.
    listed << servantClass->name
           << (servantClass->declaration.access == ServantAccess::BeforeLogon ? " (open)" : "")
           << ":";
    for (const CommandDeclaration& command : servantClass->declaration.commands)
      listed << " " << command.id << "=" << command.name << "[" << GuardName(command.guard) << "]";
    listed << "\n";
  }
  // One comparison of the whole text, so a command added, removed, renamed, renumbered or given
  // another guard fails here until the expected list is changed with it.
  EXPECT_EQ(listed.str(),
            "TCSPasswordMaintainer: 0=GetTblIDNonce[logged on] 1=ChangePwd[secret] "
            "2=unlockPwd[logged on] 3=Getpwdstatus[logged on]\n"
            "TCSReserveIDs: 0=ReserveIDs[logged on]\n"
            "TCSSQLQueryLink: 0=OpenData[logged on] 1=CloseQuery[logged on] "
            "2=GetNextXIDs[logged on] 3=GetFunctionFieldTypeAndSize[logged on] "
            "4=SetStartFunctionField[logged on] 5=SetPrepared[logged on] 6=PassSql[logged on] "
            "7=PassParameters[logged on]\n"
            "TCSTableLink: 0=RefreshRecords[logged on] 1=SetUpFieldsList[logged on] "
            "2=MakeTableChanges[logged on] 3=GetUndoRecords[logged on] "
            "4=CompleteUndo[logged on] 5=StartAudit[logged on] 6=EndAudit[logged on] "
            "7=GetInsertIDs[logged on] 8=RowExists[logged on]\n"
            "TDistAttachUpdater: 0=SaveAttachments[logged on] 1=GetAttachmentData[logged on] "
            "2=BeginAttachmentUpload[logged on] 3=WriteAttachmentUpload[logged on] "
            "4=SaveUploadedAttachments[logged on] 5=ReadAttachmentData[logged on]\n"
            "TDistIniFile: 1=ReadSection[logged on] 2=ReadInteger[logged on]\n"
            "TDistKeylink: 0=GetKey[secret] 1=Storekey[secret] 2=burnkeys[logged on] "
            "3=Enabled[logged on]\n"
            "TDistributedConnection (open): 0=Connect[before logon] 15=Connect2[before logon] "
            "11=SendHashedPW[before logon] 12=SetUpAuthentication[before logon] "
            "13=Authenticate[before logon] 16=EstablishUnicode[before logon] "
            "1=GetStructure[logged on] 2=StartTransaction[logged on] "
            "3=CommitTransaction[logged on] 9=ChangePassword[secret] 17=SetDelegate[logged on] "
            "8=RunScript[logged on] 10=GetAttributes[logged on] 14=SetDefaultFilter[logged on]\n"
            "TDistUpdatesPasser: 0=ApplyUpdates[logged on] 1=GetStringData[logged on] "
            "2=GetHTMLBlobAttribute[logged on]\n"
            "TDOSPasser: 0=LoadPVA[logged on] 1=SavePVA[logged on] 2=DeleteObj[logged on] "
            "3=LoadPVAArray[logged on]\n"
            "TEditRecordCalcFieldEval: 0=EvaluateCalcFields[logged on] "
            "1=EvaluateCalcFieldsBatch[logged on]\n"
            "TKeepAlive (open): 0=KeepAlive[before logon]\n"
            "TNotificationSocket: 0=GetNotificationPort[logged on] "
            "1=RegisterNotificationSocket[logged on]\n");
}

// A servant that counts the commands that reach it.
class CountingServant : public TServant {
 public:
  explicit CountingServant(std::shared_ptr<std::atomic<int>> reached)
      : reached_(std::move(reached)) {}
  // Neither the command number nor the request is looked at, so a command that gets past the
  // dispatcher is counted whatever it is. The 7 merely gives the reply a body; no test here checks
  // it.
  void Command(int32_t, TCommandStream&, TCommandStream& reply, ClientContext&) override {
    ++*reached_;
    core::writeIntToStream(7, reply);
  }

 private:
  std::shared_ptr<std::atomic<int>> reached_;
};

// The lambda holds its own reference to the counter, so all servants it makes add to the same
// count, and the test can still read that count whatever becomes of a servant.
ServantFactory CountingFactory(std::shared_ptr<std::atomic<int>> reached) {
  return [reached](TCommandStream&, ClientContext&) {
    return std::make_unique<CountingServant>(reached);
  };
}

TEST(CommandGuards, AClassDeclaredUnsoundlyIsRefusedAtRegistration) {
  const auto reached = std::make_shared<std::atomic<int>>(0);
  struct Case {
    const char* why;
    ServantDeclaration declaration;
    const char* refusal;
  };
  // The second case repeats the number 0 under two different names, so it is the number that must
  // be unique. The third leaves out the access argument, and the default does not let the class be
  // created before the logon, which contradicts its BeforeLogon command.
  const std::vector<Case> cases = {
      {"no commands", ServantDeclaration({}), "Class TProbe declares no commands"},
      {"a number twice",
       ServantDeclaration({{0, "A", CommandGuard::LoggedOn}, {0, "B", CommandGuard::Secret}}),
       "Class TProbe declares command 0 twice"},
      {"open before a logon it cannot be created before",
       ServantDeclaration({{0, "A", CommandGuard::BeforeLogon}}),
       "Class TProbe opens command A before the logon, but cannot be created before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new registry for each case, so that one refusal cannot influence the next.
    ServantRegistry registry;
    try {
      registry.Register("TProbe", CountingFactory(reached), c.declaration);
      ADD_FAILURE() << "registered";
    } catch (const EServantDeclaration& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
    // A refused registration must leave nothing behind: the class cannot be found afterwards, not
    // even with part of its commands.
    EXPECT_EQ(registry.Class("TProbe"), nullptr);
  }
}

class GuardedDispatch : public ::testing::Test {
 protected:
  GuardedDispatch() {
    ServantRegistry registry;
    // The class itself is open before the logon, so Call can create a TProbe in every case and a
    // refusal comes from the command's guard, not from the creation. The counter is already set
    // here, as member initialisers run before the constructor's body.
    registry.Register("TProbe", CountingFactory(reached),
                      {{{0, "Open", CommandGuard::BeforeLogon},
                        {1, "Data", CommandGuard::LoggedOn},
                        {2, "Key", CommandGuard::Secret}},
                       ServantAccess::BeforeLogon});
    dispatcher = std::make_unique<TDispatcher>(std::move(registry), WireSettings{});
  }

  // The reply to a command on a new TProbe: "" and the servant's answer,
  // or the failure "Class: message".
  std::string Call(int32_t command) {
    // Two messages go through the dispatcher: the first creates the object, the second addresses
    // it by the handle from the first reply. FillInLength comes last in each, once the contents
    // are written.
    TCommandStream request(256, WireSettings{});
    request.SetCommandType(protocol::ctCreationCommand);
    request.WriteOCString("TProbe");
    request.FillInLength();
    TCommandStream reply(256, WireSettings{});
    dispatcher->Process(context, request, reply);
    // Taken before the second Process, which reuses the same reply stream.
    const int32_t handle = reply.ObjectAddress();
    TCommandStream call(256, WireSettings{});
    call.SetCommandType(protocol::ctObjectCommand);
    call.SetObjectAddress(handle);
    call.SetCommandID(command);
    call.FillInLength();
    dispatcher->Process(context, call, reply);
    reply.MoveToParameterStreamStart();
    if (reply.CommandType() != protocol::ctException) return "";
    // An exception reply holds the class name, then the message. The name is read in a statement
    // of its own because C++ does not fix the order in which two reads within one + expression
    // would run.
    const std::string name = reply.ReadString();
    return name + ": " + reply.ReadString();
  }

  std::shared_ptr<std::atomic<int>> reached = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<TDispatcher> dispatcher;
  ClientContext context;
};

TEST_F(GuardedDispatch, ACommandRunsOnlyWhereItsDeclarationLetsIt) {
  struct Case {
    const char* client;
    bool loggedOn;
    bool secureLink;
    int32_t command;
    const char* failure;  // "" when the servant runs it
  };
  const char* plain =
      "ESecretOnPlainLink: TProbe Key carries a secret and is taken only over TLS, a sealed "
      "link or in process; this connection is plain";
  // The cases also fix which check wins. Undeclared command 3 answers "Not logged on" before the
  // logon and "has no command 3" only after it, and a secure link does not make up for a missing
  // logon.
  const std::vector<Case> cases = {
      {"before the logon, an open command", false, false, 0, ""},
      {"before the logon, a data command", false, false, 1, "ENotLoggedOn: Not logged on"},
      {"before the logon, a secret", false, true, 2, "ENotLoggedOn: Not logged on"},
      {"before the logon, an undeclared command", false, true, 3, "ENotLoggedOn: Not logged on"},
      {"undeclared", true, true, 3, "EUnknownCommand: TProbe has no command 3"},
      {"logged on, a data command", true, false, 1, ""},
      {"logged on, a secret on a plain link", true, false, 2, plain},
      {"logged on, a secret on a secure link", true, true, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    // Both flags are set for each case because the context is shared by them all; sealedMessage
    // keeps its initial value until the loop is over.
    context.user.authenticated = c.loggedOn;
    context.secureLink = c.secureLink;
    // The counter runs on through the cases, so the difference is what counts: 1 when no failure
    // is expected, 0 when the dispatcher must refuse. Creating the TProbe adds nothing, as only
    // Command counts.
    const int before = *reached;
    EXPECT_EQ(Call(c.command), c.failure);
    EXPECT_EQ(*reached - before, *c.failure == '\0' ? 1 : 0);
  }
  // Inside a sealed message a secret may travel too.
  context.user.authenticated = true;
  // The last case left the link secure. With it plain again, only sealedMessage differs from the
  // case refused with ESecretOnPlainLink, so it alone lets command 2 through.
  context.secureLink = false;
  context.sealedMessage = true;
  EXPECT_EQ(Call(2), "");
}

}  // namespace kov::appserver::command_guards_test
