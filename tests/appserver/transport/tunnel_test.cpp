// Both ends of the HTTP tunnel over loopback: the client's tunnel
// communicator against the server's tunnel listener, and raw HTTP requests
// (libcurl) for what a well-behaved client never sends.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appclient/ms_http_tunnel_communicator.h"
#include "appclient/remote_object.h"
#include "appserver/transport/tunnel_server.h"
#include "core/stream/value_encoding.h"
#include "protocol/protocol_errors.h"
#include "protocol/tunnel_header.h"
#include "support/error_of.h"
#include "test_servants.h"

namespace kov::appserver {
namespace {

using appclient::TBaseCSObject;
using appclient::TMSHTTPTunnelCommunicator;
using protocol::TClientPassedCmndMessage;
using test_support::ErrorOf;

// Answers the peer address and whether the link is secure, as the server
// sees them for the client.
class TPeerServant : public TServant {
 public:
  // Ignores the command number, as Peer is the only command registered. The caller must read the
  // reply in the order written here: the address, then 1 or 0.
  void Command(int32_t, protocol::TCommandStream&, protocol::TCommandStream& reply,
               ClientContext& context) override {
    core::writeStringToStream(context.peerAddress, reply);
    core::writeIntToStream(context.secureLink ? 1 : 0, reply);
  }
};

// The status stays 0 when the transfer itself fails, which matches none of the statuses the tests
// expect.
struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string allow;
};

// libcurl may deliver a body in several pieces, so each is appended, by length because tunnel
// answers are binary. Returning less than was handed over would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Called once for each header line, line end included. In "Allow: POST\r\n" the value starts at 7
// and the '\r' is at 11, so 4 characters are kept: "POST".
size_t CollectAllow(char* data, size_t size, size_t count, void* out) {
  const std::string line(data, size * count);
  if (line.rfind("Allow:", 0) == 0) *static_cast<std::string*>(out) = line.substr(7, line.find('\r') - 7);
  return size * count;
}

// One request by libcurl, the independent client.
HttpAnswer Http(const std::string& method, const std::string& url, const std::string& body = {}) {
  HttpAnswer answer;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    // libcurl keeps the pointer and does not copy the bytes; the body is the caller's and outlives
    // the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    // Without a size libcurl would measure the body with strlen and stop at the first zero byte of
    // a tunnel header.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectAllow);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.allow);
  // A server that never answers gives status 0 after ten seconds instead of hanging the test.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  // Keeps a proxy set in the environment from taking the loopback requests.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(h);
  return answer;
}

// A tunnel request body: the header for the handle and command, then the
// bytes.
std::string TunnelRequest(protocol::TCPCmndType type, const protocol::TunnelHandle& handle,
                          const std::string& message = {}, int32_t version = 2) {
  TClientPassedCmndMessage header;
  // Length counts the header and the message together: 48 for a bare connect request, 148 with a
  // message of 100 bytes.
  header.Length = protocol::TunnelHeaderSize + static_cast<int32_t>(message.size());
  header.StreamVersion = version;
  header.ClientHandle = handle;
  header.CPCmndType = type;
  std::string body;
  protocol::AppendTunnelHeader(body, header);
  return body + message;
}

// A keep-alive creation, a whole message.
std::string SomeMessage() {
  protocol::TCommandStream message(64);
  message.SetCommandType(protocol::ctCreationCommand);
  message.WriteOCString("TKeepAlive");
  // Comes last, when all that the length has to cover has been written.
  message.FillInLength();
  return std::string(reinterpret_cast<const char*>(message.Message()),
                     static_cast<size_t>(message.MessageSize()));
}

// Nothing runs until a test calls Start, so each test can choose its settings first. The helpers
// below use the server and must come after it.
class TunnelLoopback : public ::testing::Test {
 protected:
  void Start(ServerSettings settings = {}) {
    ServantRegistry registry = TestRegistry(probe);
    // Registered before the registry is moved into the dispatcher. Both the servant and its
    // command are open before log on, because no test here logs a user on.
    registry.Register(
        "TPeer",
        [](protocol::TCommandStream&, ClientContext&) { return std::make_unique<TPeerServant>(); },
        {{{0, "Peer", CommandGuard::BeforeLogon}},
         ServantAccess::BeforeLogon});
    // Port 0 lets the system pick a free port, whatever the caller's settings say; Url asks the
    // server which one it got.
    settings.port = 0;
    dispatcher = std::make_shared<TDispatcher>(std::move(registry), settings.wire,
                                               nullptr, settings.limits);
    TunnelSettings tunnel;
    tunnel.port = 0;
    server = std::make_unique<TunnelServer>(settings, tunnel, dispatcher);
    server->Start();
  }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server->Port()) + path;
  }
  std::shared_ptr<TMSHTTPTunnelCommunicator> Connect() {
    auto comm = std::make_shared<TMSHTTPTunnelCommunicator>();
    EXPECT_TRUE(comm->Connect(Url()));
    return comm;
  }
  // One function call from start to end: the command is prepared in the communicator's own stream,
  // sent, and its integer result read before another command goes out. An error sent back by the
  // server leaves as an exception.
  static int32_t CallInt(TBaseCSObject& object, int32_t command) {
    appclient::TCommunicator& comm = object.GetCommunicator();
    object.InitFunctionCall(comm.ClientCommandStream, command);
    protocol::TCommandStream* reply = comm.IssueCommand(comm.ClientCommandStream);
    return core::ReadIntFromStream(*reply);
  }

  // The server is declared last and so is destroyed first, before the fixture lets go of the
  // dispatcher and the probe.
  std::shared_ptr<TestProbe> probe = std::make_shared<TestProbe>();
  std::shared_ptr<TDispatcher> dispatcher;
  std::unique_ptr<TunnelServer> server;
};

TEST_F(TunnelLoopback, ObjectsAreCreatedCalledAndFreedAndServerErrorsComeBack) {
  Start();
  auto comm = Connect();
  // Connecting alone makes the session; no object has been created yet.
  EXPECT_EQ(server->Endpoint().SessionCount(), 1u);
  {
    // The block ends the life of both objects while the communicator is still connected, so their
    // release is done before the object count is checked.
    TBaseCSObject object(comm);
    object.Create("TTestServant");
    EXPECT_EQ(CallInt(object, tcCount), 1);
    // A count that goes on from 1 to 2 shows that state on the server lasts from one HTTP request
    // to the next.
    EXPECT_EQ(CallInt(object, tcCount), 2);
    EXPECT_EQ(ErrorOf<protocol::EServerException>([&] { CallInt(object, tcFail); }),
              "SERVER EXCEPTION: EBookingClash: booking clashes with booking 12");
    // The server sees the HTTP peer's address, and a plain link.
    TBaseCSObject peer(comm);
    peer.Create("TPeer");
    peer.InitFunctionCall(comm->ClientCommandStream, 0);
    protocol::TCommandStream* reply = comm->IssueCommand(comm->ClientCommandStream);
    EXPECT_EQ(core::ReadStringFromStream(*reply), "127.0.0.1");
    EXPECT_EQ(core::ReadIntFromStream(*reply), 0);
  }
  EXPECT_EQ(comm->ObjectCount(), 0);
  comm->Disconnect();
  // Checked without waiting: the server must have dropped the session by the time Disconnect
  // returns.
  EXPECT_EQ(server->Endpoint().SessionCount(), 0u);
}

// Between its requests a tunnel client is away: its session keeps no reply
// buffer grown for an earlier large reply, only what the last one needs.
TEST_F(TunnelLoopback, ASessionBetweenRequestsHoldsNoMoreThanItsLastReplyNeeds) {
  Start();
  constexpr int kClients = 4;
  std::vector<std::shared_ptr<TMSHTTPTunnelCommunicator>> comms;
  std::vector<std::unique_ptr<TBaseCSObject>> objects;
  const std::string large(200000, 'x');
  for (int i = 0; i < kClients; ++i) {
    comms.push_back(Connect());
    objects.push_back(std::make_unique<TBaseCSObject>(comms.back()));
    objects.back()->Create("TTestServant");
    protocol::TCommandStream& s = comms.back()->ClientCommandStream;
    objects.back()->InitFunctionCall(s, tcEcho);
    s.Write(large.data(), static_cast<int64_t>(large.size()));
    // The echo returns as many bytes as were sent, so each session has had a 200000-byte reply to
    // hold.
    ASSERT_EQ(comms.back()->IssueCommand(s)->Size(), static_cast<int64_t>(large.size()));
    // Makes the last reply a small one. Without this call the four sessions could rightly hold
    // 800000 bytes, against a limit below of 4 * 1024 = 4096.
    CallInt(*objects.back(), tcCount);
  }
  // Only the sessions' last replies are held: a 4-byte result each.
  EXPECT_LE(dispatcher->Counters().messageMemory->held.load(), kClients * 1024);
  for (int i = 0; i < kClients; ++i) {
    // The count runs over all the clients and includes the echoes: 4 echoes and 4 counts make 8,
    // so the first client reads 9 and the last 12. It also shows that the sessions still work
    // after their buffers shrank.
    EXPECT_EQ(CallInt(*objects[static_cast<size_t>(i)], tcCount), 2 * kClients + 1 + i);
    // The object goes before its communicator disconnects, while there is still a session to free
    // it in.
    objects[static_cast<size_t>(i)].reset();
    comms[static_cast<size_t>(i)]->Disconnect();
  }
}

struct Refusal {
  const char* name;
  const char* method;
  const char* path;
  std::string body;
  long status;
};

// The fixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TunnelRefusals : public TunnelLoopback, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TunnelRefusals, RequestsThatAreNotTunnelRequestsGetAClearClientError) {
  ServerSettings settings;
  // A small cap lets the oversized case stay near one kilobyte.
  settings.limits.maxRequestSize = 1024;
  Start(settings);
  const Refusal& c = GetParam();
  const HttpAnswer answer = Http(c.method, Url(c.path), c.body);
  EXPECT_EQ(answer.status, c.status) << answer.body;
  // HTTP requires a 405 answer to name the methods that are allowed.
  if (c.status == 405) {
    EXPECT_EQ(answer.allow, "POST");
  }
  // Matters most for OtherPath and LengthNotTheBodys, whose bodies hold a connect header that must
  // not open a session.
  EXPECT_EQ(server->Endpoint().SessionCount(), 0u);
}

// LengthNotTheBodys sends 49 bytes under a header that says 48. OverTheSizeCap has a message of
// 1024 - 48 + 1 + 48 = 1025 bytes, so with its header the body is 1073, one more than the cap and
// a header together (1024 + 48 = 1072).
INSTANTIATE_TEST_SUITE_P(
    Requests, TunnelRefusals,
    ::testing::Values(
        Refusal{"Get", "GET", "/comm3", "", 405},
        Refusal{"OtherPath", "POST", "/index.html",
                TunnelRequest(protocol::cpcConnect, protocol::TunnelHandle{}), 404},
        Refusal{"ShortBody", "POST", "/comm3", "hello", 400},
        Refusal{"LengthNotTheBodys", "POST", "/comm3",
                TunnelRequest(protocol::cpcConnect, protocol::TunnelHandle{}) + "x", 400},
        // Past the request cap and the tunnel header.
        Refusal{"OverTheSizeCap", "POST", "/comm3",
                TunnelRequest(protocol::cpcStndComm, protocol::TunnelHandle{},
                              std::string(1024 - 48 + 1 + 48, 'x')),
                413}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The tunnel error a raw request is answered with.
std::string TunnelError(const HttpAnswer& answer) {
  // Gives the number and the text in one string, such as "3 Unsupported tunnel format version 3",
  // so a single comparison checks both.
  const TClientPassedCmndMessage header = protocol::ReadTunnelHeader(answer.body);
  return std::to_string(header.Error) + " " + protocol::ReadTunnelErrorText(answer.body);
}

TEST_F(TunnelLoopback, UnknownHandlesAndVersionsAndBusySessionsAreAnsweredWithTunnelErrors) {
  Start();
  // No client has connected yet, so the server cannot know this handle.
  protocol::TunnelHandle made{};
  made[0] = 1;
  EXPECT_EQ(TunnelError(Http("POST", Url("/comm3"),
                             TunnelRequest(protocol::cpcStndComm, made, SomeMessage()))),
            "2 The tunnel session is unknown or has ended");
  EXPECT_EQ(TunnelError(Http("POST", Url("/comm3"),
                             TunnelRequest(protocol::cpcConnect, {}, "", 3))),
            "3 Unsupported tunnel format version 3");

  auto comm = Connect();
  // Holds the session inside a command on a thread of its own, leaving the test free to send a
  // second request for it.
  std::thread blocked([&] {
    TBaseCSObject object(comm);
    object.Create("TTestServant");
    CallInt(object, tcBlock);
  });
  // Without this wait the raw request could arrive before the command runs and find the session
  // idle.
  probe->WaitUntilBlocked();
  // Sent on another HTTP connection with the client's handle, so it is the handle that leads to
  // the session. The answer is kept and compared only after the thread has been released and
  // joined.
  const std::string busy = TunnelError(
      Http("POST", Url("/comm3"),
           TunnelRequest(protocol::cpcStndComm, comm->ClientHandle(), SomeMessage())));
  probe->Release();
  // The thread frees its object before it ends, so the session is idle again and the next request
  // cannot be answered as busy.
  blocked.join();
  EXPECT_EQ(busy, "1 The tunnel session is busy with another request");
  // A message that does not frame is refused without running.
  std::string broken = SomeMessage();
  // One changed byte at the front is enough to spoil the framing. Only the error number is checked
  // below, not the wording.
  broken[0] = static_cast<char>(broken[0] + 1);
  EXPECT_EQ(TunnelError(Http("POST", Url("/comm3"),
                             TunnelRequest(protocol::cpcStndComm, comm->ClientHandle(), broken)))
                .substr(0, 2),
            "3 ");
}

// Each tunnel client keeps its HTTP connection open between requests, so a
// third client of the address finds no connection free (as over TCP) before
// it would find no session free; the place comes back when a client goes.
TEST_F(TunnelLoopback, ClientsAreBoundedPerAddressAndFreedWhenOneGoes) {
  ServerSettings settings;
  settings.maxConnectionsPerAddress = 2;
  Start(settings);
  auto first = Connect();
  auto second = Connect();
  auto third = std::make_shared<TMSHTTPTunnelCommunicator>();
  // The refusal is a plain HTTP status, not a tunnel error, since it comes before any session is
  // looked for.
  EXPECT_EQ(ErrorOf([&] { third->Connect(Url()); }), "HTTP Status Code = 503");
  EXPECT_EQ(dispatcher->Counters().openConnections, 2);
  first->Disconnect();
  // Drops the only reference, so the communicator goes and its HTTP connection with it; that
  // connection is what takes up the address's place.
  first.reset();
  // The server may notice the closed connection a little later, so the connect is tried every 50
  // ms for up to five seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool connected = false;
  while (!connected && std::chrono::steady_clock::now() < until) {
    try {
      connected = third->Connect(Url());
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(connected);
}

TEST_F(TunnelLoopback, ASessionOnWhichNoOneLogsOnWithinTheLogonTimeOutIsForgotten) {
  ServerSettings settings;
  // In milliseconds, as the error text below shows; the sleep of 400 goes 100 past it.
  settings.logonTimeout = 300;
  Start(settings);
  auto comm = Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  protocol::TCommandStream message(64);
  protocol::TCommandStream reply(64);
  message.SetCommandType(protocol::ctCreationCommand);
  message.WriteOCString("TKeepAlive");
  // The client learns of the time-out from the answer to its next request, as nothing reaches it
  // between requests.
  EXPECT_EQ(ErrorOf([&] { comm->InternalSendReceiveData(message, reply); }),
            "No client logged on within 300 ms");
  EXPECT_EQ(server->Endpoint().SessionCount(), 0u);
  EXPECT_EQ(dispatcher->Counters().timedOutConnections, 1);
}

}  // namespace
}  // namespace kov::appserver
