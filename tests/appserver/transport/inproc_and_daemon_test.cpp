// The in-process library through the client's "DLL" communicator, and the
// kovaniserver program started as its own process.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "appclient/communicator.h"
#include "appclient/dll_communicator.h"
#include "appclient/remote_object.h"
#include "appclient/socket_communicator.h"
#include "platform/socket.h"
#include "protocol/protocol_errors.h"

extern char** environ;

using namespace kov::appclient;
using namespace kov::protocol;

namespace {

std::shared_ptr<TCommunicator> InprocCommunicator(const std::string& library) {
  auto comm = CreateCommunicator("dll");
  CommunicatorSettings settings;
  settings.serverLibrary = library;
  comm->SetSettings(settings);
  return comm;
}

// The server library's in-process entry points, loaded for one test and
// let go with it.
struct ServerEntries {
  template <class Fn>
  Fn Entry(const char* name) const {
    return library ? reinterpret_cast<Fn>(::dlsym(library, name)) : nullptr;
  }
  void* library = ::dlopen(KOV_SERVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  SetUpClientFn setUp = Entry<SetUpClientFn>("SetUpClient");
  CommunicateFn communicate = Entry<CommunicateFn>("Communicate");
  CommunicateHandingOverFn handingOver = Entry<CommunicateHandingOverFn>("CommunicateHandingOver");
  CleanUpClientFn cleanUp = Entry<CleanUpClientFn>("CleanUpClient");
  ServerEntries() = default;
  ServerEntries(const ServerEntries&) = delete;
  ServerEntries& operator=(const ServerEntries&) = delete;
  ~ServerEntries() {
    if (library) ::dlclose(library);
  }
  bool Loaded() const { return library && setUp && communicate && handingOver && cleanUp; }
};

// A message creating the keep-alive object: the smallest request a server
// answers with a reply of its own.
struct KeepAliveCreation {
  KeepAliveCreation() {
    stream.SetCommandType(ctCreationCommand);
    stream.WriteOCString("TKeepAlive");
    stream.FillInLength();
  }
  TCommandStream stream{"create", 256};
};

}  // namespace

TEST(InProcess, CreatesCallsAndFreesWithoutCompressionOrKeepAlives) {
  auto comm = InprocCommunicator(KOV_SERVER_LIBRARY);
  ASSERT_TRUE(comm->Connect("anything at all"));
  EXPECT_FALSE(comm->NeedsKeepAlives());
  EXPECT_EQ(comm->Address(), "DLLSERVER");
  comm->SetCompressionEnabled(true);
  SetCompressionAllowed(true);
  {
    TBaseCSObject object(comm);
    object.Create("TKeepAlive");
    EXPECT_NE(object.GetHandle(), 0);
    TCommandStream& s = comm->ClientCommandStream;
    object.InitFunctionCall(s, 0);
    const std::string body(50000, 'x');
    s.Write(body.data(), 50000);
    comm->EncryptStream(s, true, false);
    EXPECT_EQ(s.CompressionMechanism(), 0);
    EXPECT_EQ(s.Size(), 50000);
    EXPECT_NE(comm->IssueCommand(s), nullptr);

    TBaseCSObject unknown(comm);
    try {
      unknown.Create("TNoSuchClass");
      FAIL();
    } catch (const EServerException& e) {
      // Before the logon no class is named, known or not.
      EXPECT_EQ(e.ExceptionClassName(), "ENotLoggedOn");
    }
  }
  SetCompressionAllowed(false);
  // A second communicator reuses the loaded library with a context of its own.
  auto second = InprocCommunicator(KOV_SERVER_LIBRARY);
  ASSERT_TRUE(second->Connect(""));
  TBaseCSObject other(second);
  other.Create("TKeepAlive");
  EXPECT_NE(other.GetHandle(), 0);
}

// The entry points called directly: a reply, and a failure's text, stay with
// the client context until its next message, and contexts do not share them.
TEST(InProcess, RepliesBelongToTheirClientUntilItsNextMessage) {
  const ServerEntries entries;
  ASSERT_TRUE(entries.Loaded());
  const auto setUp = entries.setUp;
  const auto communicate = entries.communicate;
  const auto cleanUp = entries.cleanUp;
  void* first = setUp();
  void* second = setUp();
  ASSERT_TRUE(first && second);

  KeepAliveCreation creation;
  TCommandStream& create = creation.stream;
  const uint8_t* reply = nullptr;
  size_t size = 0;
  ASSERT_EQ(communicate(first, create.Message(), static_cast<size_t>(create.MessageSize()), &reply,
                        &size),
            0);
  ASSERT_GE(size, 24u);
  const std::string created(reinterpret_cast<const char*>(reply), size);

  // A request that is no message fails with its reason; the other context's
  // reply is untouched by it.
  const uint8_t garbage[3] = {1, 2, 3};
  const uint8_t* failure = nullptr;
  size_t failureSize = 0;
  EXPECT_EQ(communicate(second, garbage, sizeof garbage, &failure, &failureSize), 1);
  EXPECT_GT(failureSize, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), size), created);
  EXPECT_FALSE(std::string(reinterpret_cast<const char*>(failure), failureSize).empty());
  cleanUp(first);
  cleanUp(second);
}

// The handing-over entry point lends a small reply as Communicate does (no
// block handed over), with the same bytes, and fails alike.
TEST(InProcess, TheHandingOverEntryLendsSmallRepliesAsCommunicateDoes) {
  const ServerEntries entries;
  ASSERT_TRUE(entries.Loaded());
  const auto setUp = entries.setUp;
  const auto communicate = entries.communicate;
  const auto handingOver = entries.handingOver;
  const auto cleanUp = entries.cleanUp;
  void* lending = setUp();
  void* handing = setUp();
  ASSERT_TRUE(lending && handing);
  KeepAliveCreation creation;
  TCommandStream& create = creation.stream;
  const auto size = static_cast<size_t>(create.MessageSize());
  const uint8_t* lent = nullptr;
  size_t lentSize = 0;
  ASSERT_EQ(communicate(lending, create.Message(), size, &lent, &lentSize), 0);
  const uint8_t* reply = nullptr;
  size_t replySize = 0;
  void* block = &replySize;  // overwritten
  size_t blockSize = 1;
  ASSERT_EQ(handingOver(handing, create.Message(), size, &reply, &replySize, &block, &blockSize),
            0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(blockSize, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), replySize),
            std::string(reinterpret_cast<const char*>(lent), lentSize));

  const uint8_t garbage[3] = {1, 2, 3};
  const uint8_t* failure = nullptr;
  size_t failureSize = 0;
  EXPECT_EQ(
      handingOver(handing, garbage, sizeof garbage, &failure, &failureSize, &block, &blockSize), 1);
  EXPECT_EQ(block, nullptr);
  const uint8_t* lentFailure = nullptr;
  size_t lentFailureSize = 0;
  EXPECT_EQ(communicate(lending, garbage, sizeof garbage, &lentFailure, &lentFailureSize), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(failure), failureSize),
            std::string(reinterpret_cast<const char*>(lentFailure), lentFailureSize));
  cleanUp(lending);
  cleanUp(handing);
}

// Calls that name no client, give a length without bytes or leave nowhere
// for the reply are refused with their reason, by either entry, before
// anything is read; an empty request fails as any request that is no
// message does; a call of the handing-over entry with nowhere for a block
// is answered lent, as Communicate answers it. The client serves on.
TEST(InProcess, EntriesRefuseCallsWithoutTheirArguments) {
  const ServerEntries entries;
  ASSERT_TRUE(entries.Loaded());
  const auto setUp = entries.setUp;
  const auto communicate = entries.communicate;
  const auto handingOver = entries.handingOver;
  const auto cleanUp = entries.cleanUp;
  void* client = setUp();
  ASSERT_NE(client, nullptr);
  KeepAliveCreation creation;
  TCommandStream& create = creation.stream;
  const uint8_t* message = create.Message();
  const auto size = static_cast<size_t>(create.MessageSize());

  const uint8_t* reply = nullptr;
  size_t replySize = 0;
  struct Call {
    const char* what;
    void* client;
    const uint8_t* request;
    size_t size;
    bool replyPlace;     // whether *reply and *replySize can be set
    const char* reason;  // in the reply, or null: none can be given
  };
  const Call calls[] = {
      {"no client", nullptr, message, size, true, "No client context was given"},
      {"a length without bytes", client, nullptr, size, true, "No request bytes were given"},
      {"an empty request", client, nullptr, 0, true, "shorter than its length"},
      {"nowhere for the reply", client, message, size, false, nullptr},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    for (const bool handing : {false, true}) {
      SCOPED_TRACE(handing ? "handing over" : "lending");
      reply = nullptr;
      replySize = 0;
      void* block = &replySize;
      size_t blockSize = 1;
      const uint8_t** replyAt = call.replyPlace ? &reply : nullptr;
      size_t* replySizeAt = call.replyPlace ? &replySize : nullptr;
      const int rc = handing
                         ? handingOver(call.client, call.request, call.size, replyAt, replySizeAt,
                                       &block, &blockSize)
                         : communicate(call.client, call.request, call.size, replyAt, replySizeAt);
      EXPECT_EQ(rc, 1);
      if (handing) {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(blockSize, 0u);
      }
      if (call.reason == nullptr) continue;
      ASSERT_NE(reply, nullptr);
      EXPECT_NE(std::string(reinterpret_cast<const char*>(reply), replySize).find(call.reason),
                std::string::npos)
          << std::string(reinterpret_cast<const char*>(reply), replySize);
    }
  }
  // Nowhere for a block: the reply lent, as Communicate lends it.
  ASSERT_EQ(handingOver(client, message, size, &reply, &replySize, nullptr, nullptr), 0);
  TCommandStream created("created", 256);
  created.ReadFromBuffer(reply, replySize);
  EXPECT_EQ(created.CommandType(), ctReturnedResult);
  EXPECT_NE(created.ObjectAddress(), 0);
  cleanUp(client);
}

TEST(Daemon, ServesOverTcpAndStopsCleanlyOnSigterm) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = KOV_SERVER_PROGRAM, port = "Port=0", config = "Config=/nonexistent.ini";
  char* argv[] = {program.data(), port.data(), config.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FILE* banner = ::fdopen(out[0], "r");
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, banner), nullptr);
  const std::string text = line;
  const std::string prefix = "kovaniserver listening on 127.0.0.1:";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const int listenPort = std::stoi(text.substr(prefix.size()));

  {
    auto comm = std::make_shared<TSocketCommunicator>();
    ASSERT_TRUE(comm->Connect("127.0.0.1:" + std::to_string(listenPort)));
    TKeepAlive keepAlive(comm, 300000);
    EXPECT_NE(keepAlive.GetHandle(), 0);
    EXPECT_TRUE(keepAlive.KeepAliveMessage());
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(banner);
}

TEST(Daemon, LocalServerCommunicatorStartsTheServerWhenNothingAnswers) {
  uint16_t port;
  {
    kov::platform::Listener probe("127.0.0.1", 0);
    port = probe.Port();
  }
  const std::string folder = ::testing::TempDir();
  const std::string pidFile = folder + "kov_localserver_" + std::to_string(::getpid()) + ".pid";
  const std::string script = folder + "kov_localserver_" + std::to_string(::getpid()) + ".sh";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(
        f, "#!/bin/sh\necho $$ > '%s'\nexec '%s' Port=%u Config=/nonexistent.ini >/dev/null\n",
        pidFile.c_str(), KOV_SERVER_PROGRAM, port);
    std::fclose(f);
    ::chmod(script.c_str(), 0700);
  }
  auto comm = std::make_shared<TRunServerCommunicator>();
  CommunicatorSettings settings;
  settings.serverLocation = script;
  settings.connectTimeout = 1000;
  settings.localServerStartTimeout = 20000;
  comm->SetSettings(settings);
  const bool connected = comm->Connect("127.0.0.1:" + std::to_string(port));
  pid_t pid = 0;
  if (FILE* f = std::fopen(pidFile.c_str(), "r")) {
    EXPECT_EQ(std::fscanf(f, "%d", &pid), 1);
    std::fclose(f);
  }
  ASSERT_TRUE(connected);
  {
    TKeepAlive keepAlive(comm, 300000);
    EXPECT_TRUE(keepAlive.KeepAliveMessage());
  }
  comm->Disconnect();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  std::remove(script.c_str());
  std::remove(pidFile.c_str());
}
