/*
 * Exercises the client side of the connection: connect strings, single commands, batches, remote
 * objects, the keep-alive and compressed replies. Many tests replace the transport with a fake
 * that records each outgoing header and lets a function fill in the reply, so they can check what
 * was sent and in what order. The TCP exchanges run a small peer thread on a loopback listener
 * instead, and there both sides must follow the same script. The kind of a reply decides the
 * outcome: an exception is raised to the caller or, inside a batch, counts as that member's
 * failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/remote_object.h"
#include "appclient/socket_communicator.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "platform/socket.h"
#include "protocol/compressor.h"
#include "protocol/protocol_errors.h"

using namespace kov::appclient;
using namespace kov::protocol;

namespace {

// A communicator whose "server" is a function; it keeps every message sent.
class FakeCommunicator : public TCommunicator {
 public:
  std::function<void(const TCommandStream& request, TCommandStream& reply)> server;
  std::vector<TCommandMessage> sent;

  // The transport step underneath IssueCommand and SendBatchStream. The header is recorded before
  // the server function runs, so a message whose reply fails still counts as sent; its body is not
  // kept. The reply starts as an empty returned result, which is what a test without a server
  // function gets, and is rewound at the end because callers read it from the start of the body.
  void InternalSendReceiveData(TCommandStream& send, TCommandStream& receive) override {
    send.FillInLength();
    sent.push_back(send.Header());
    receive.Clear();
    receive.SetCommandType(ctReturnedResult);
    if (server) server(send, receive);
    receive.MoveToParameterStreamStart();
  }
};

void AddReply(TCommandStream& batchReply, int32_t kind) {
  TCommandStream sub(64);
  sub.SetCommandType(kind);
  if (kind == ctException) {
    sub.SetUnicode(false);
    for (const char* s : {"EFailed", "member failed", ""}) sub.WriteString(s);
  }
  batchReply.AddSubCommandStream(sub);
}

// Joins a test's peer thread however the test ends, so that a failing check
// does not leave it to terminate the run.
struct JoinAtEnd {
  std::thread& t;
  ~JoinAtEnd() {
    // The check matters for tests that have already joined their peer: joining twice throws, and
    // from a destructor that would end the run.
    if (t.joinable()) t.join();
  }
};

}  // namespace

TEST(ConnectString, HostPortLettersRangesAndKeyFiles) {
  struct Case {
    std::string text;
    bool useSSL;
    std::string host;
    int32_t first, last;
    // Empty when the string names no port. Otherwise an S or p after the colon decides, and
    // without a letter useSSL does.
    std::optional<bool> tls;
  };
  // A bound that is not a number falls back: the first to 888, the last to the first, so "7000..y"
  // means 7000 to 7000. A reversed range is kept as written, and what follows the > does not
  // disturb the port.
  const std::vector<Case> cases = {
      {"appserver", false, "appserver", 888, 888, std::nullopt},
      {"appserver:S7000", false, "appserver", 7000, 7000, true},
      {"appserver:p7000", true, "appserver", 7000, 7000, false},
      {"appserver:7000", true, "appserver", 7000, 7000, true},
      {"appserver:7000..7002", false, "appserver", 7000, 7002, false},
      {"appserver:7002..7000", false, "appserver", 7002, 7000, false},
      {"appserver:x..7002", false, "appserver", 888, 7002, false},
      {"appserver:7000..y", false, "appserver", 7000, 7000, false},
      {"appserver:port", false, "appserver", 888, 888, false},
      {"10.0.0.1:7000>server.key", false, "10.0.0.1", 7000, 7000, false},
  };
  for (const Case& c : cases) {
    const ConnectTarget t = ParseConnectString(c.text, c.useSSL);
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.firstPort, c.first) << c.text;
    EXPECT_EQ(t.lastPort, c.last) << c.text;
    EXPECT_EQ(t.useTLS, c.tls) << c.text;
  }
}

TEST(ConnectString, PortRangeKeepsTheFirstPortThatOpensAndAnEmptyRangeFails) {
  kov::platform::Listener listener("127.0.0.1", 0);
  const int32_t port = listener.Port();
  // Ports below the listening one are usually closed, but another process may
  // listen on one of them: the expected port is the first that accepts a
  // plain connection. A refused connect just moves on.
  int32_t expected = port;
  for (int32_t p = port - 2; p < port; ++p) {
    try {
      kov::platform::Socket::Connect("127.0.0.1", static_cast<uint16_t>(p), 1000);
      expected = p;
      break;
    } catch (const std::exception&) {
    }
  }
  TSocketCommunicator comm;
  ASSERT_TRUE(comm.Connect("127.0.0.1:" + std::to_string(port - 2) + ".." + std::to_string(port)));
  EXPECT_EQ(comm.ConnectedPort(), expected);
  TSocketCommunicator none;
  // The listener would accept on the first port, yet a range that ends below its start contains no
  // port at all, so Connect must return false.
  EXPECT_FALSE(none.Connect("127.0.0.1:" + std::to_string(port) + ".." + std::to_string(port - 1)));
}

TEST(Communicator, MessageSizeLimitCountsTheHeader) {
  FakeCommunicator comm;
  comm.SetMaxSendAllowed(1000000);
  // The limit covers the header too: 999976 + 24 = 1000000 is sent, and one byte more is refused
  // before the transport sees it, which is why only one header is recorded.
  std::vector<uint8_t> body(1000000 - 24);
  TCommandStream exact;
  exact.Write(body.data(), static_cast<int64_t>(body.size()));
  EXPECT_NE(comm.IssueCommand(exact), nullptr);
  TCommandStream over;
  body.push_back(0);
  over.Write(body.data(), static_cast<int64_t>(body.size()));
  try {
    comm.IssueCommand(over);
    FAIL() << "sent";
  } catch (const EMessageTooLarge& e) {
    EXPECT_STREQ(e.what(),
                 "Attempting to send a message to the server which is larger than the server "
                 "will accept");
  }
  EXPECT_EQ(comm.sent.size(), 1u);
  EXPECT_EQ(over.Size(), 0);  // cleared whatever happened
}

TEST(Communicator, TransportFailuresBecomeOneMessageServerExceptionsPassUnchanged) {
  FakeCommunicator comm;
  // The socket's own text must not reach the caller; a general one replaces it. An error reported
  // by the server arrives as EServerException instead and keeps its type.
  comm.server = [](const TCommandStream&, TCommandStream&) {
    throw kov::platform::ESocketClosed("Connection closed by peer");
  };
  TCommandStream command;
  try {
    comm.IssueCommand(command);
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "An unexpected error occurred, possibly due to a loss of the connection to the server");
  }
  comm.server = [](const TCommandStream&, TCommandStream& reply) {
    reply.SetCommandType(ctException);
    for (const char* s : {"ETableSecurityViolation", "denied", ""}) reply.WriteString(s);
  };
  EXPECT_THROW(comm.IssueCommand(command), EServerException);
  EXPECT_FALSE(comm.IsCommunicating());
}

TEST(Communicator, BatchRepliesGoToTheirHandlersInOrder) {
  FakeCommunicator comm;
  std::vector<int32_t> replyKinds;
  comm.server = [&](const TCommandStream&, TCommandStream& reply) {
    reply.SetCommandType(ctBatch);
    for (int32_t kind : replyKinds) AddReply(reply, kind);
  };
  TCommandStream member;
  std::vector<std::string> calls;
  auto fill = [&](int handlers) {
    comm.BatchStream.clearAll();
    comm.BatchStream.AddSubStream(
        member, [&](TCommandStream& r) { calls.push_back("A" + std::to_string(r.CommandType())); });
    // A member without a handler still takes its place in the list. Handlers and replies are
    // matched by position, so otherwise the third reply would go to the wrong handler.
    comm.BatchStream.AddSubStream(member, {});
    if (handlers == 3)
      comm.BatchStream.AddSubStream(member, [&](TCommandStream& r) {
        calls.push_back("C" + std::to_string(r.CommandType()));
      });
  };
  replyKinds = {ctReturnedResult, ctException, ctReturnedResult};
  fill(3);
  // The second reply is an exception, so the result is false, but the members after it are still
  // handled: C2 follows A2, the 2 being the kind of a returned result.
  EXPECT_FALSE(comm.SendBatchStream());
  EXPECT_EQ(calls, (std::vector<std::string>{"A2", "C2"}));

  calls.clear();
  // Four replies meet three handlers. The surplus is noticed only when the fourth is reached, so A
  // and C have already run by the time the error is raised.
  replyKinds = {ctReturnedResult, ctReturnedResult, ctReturnedResult, ctReturnedResult};
  fill(3);
  try {
    comm.SendBatchStream();
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough stored Return Procedures for Batch results");
  }
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(comm.BatchStream.Handlers().empty());  // cleared all the same
}

TEST(RemoteObject, CreationAndFreeOutsideATransactionFollowAnEmptyBatch) {
  auto comm = std::make_shared<FakeCommunicator>();
  comm->server = [](const TCommandStream& request, TCommandStream& reply) {
    if (request.CommandType() == ctCreationCommand) reply.SetObjectAddress(41);
  };
  {
    TBaseCSObject object(comm);
    object.Create("TCSTableLink");
    EXPECT_EQ(object.GetHandle(), 41);
    EXPECT_EQ(comm->ObjectCount(), 1);
  }
  EXPECT_EQ(comm->ObjectCount(), 0);
  std::vector<int32_t> kinds;
  std::vector<int32_t> lengths;
  for (const auto& h : comm->sent) {
    kinds.push_back(h.CommandType);
    lengths.push_back(h.Length);
  }
  // Leaving the block destroys the object, which sends the second pair. A length of 24 is a bare
  // header, so the two batches carry no members. The destructor must name the address that the
  // creation reply gave, 41.
  EXPECT_EQ(kinds, (std::vector<int32_t>{ctBatch, ctCreationCommand, ctBatch, ctDestructor}));
  EXPECT_EQ(lengths[0], 24);
  EXPECT_EQ(lengths[2], 24);
  EXPECT_EQ(comm->sent[3].ObjectAddress, 41);
}

TEST(RemoteObject, FreeIntoTheOverrideStreamSendsNothing) {
  auto comm = std::make_shared<FakeCommunicator>();
  comm->server = [](const TCommandStream&, TCommandStream& reply) { reply.SetObjectAddress(5); };
  TBatchCommandStream gathered("gathered", 64);
  auto object = std::make_unique<TBaseCSObject>(comm);
  object->Create("TDistIniFile");
  const size_t before = comm->sent.size();
  comm->SetOverrideFreeStream(&gathered);
  object.reset();
  EXPECT_EQ(comm->sent.size(), before);
  EXPECT_EQ(gathered.Size(), 24);
  EXPECT_EQ(gathered.Handlers().size(), 1u);
  // The gathered stream was declared after comm and is destroyed first, so comm must not keep a
  // pointer to it.
  comm->SetOverrideFreeStream(nullptr);
}

TEST(RemoteObject, FailedCreationLeavesTheCountExact) {
  auto comm = std::make_shared<FakeCommunicator>();
  comm->server = [](const TCommandStream& request, TCommandStream& reply) {
    if (request.CommandType() != ctCreationCommand) return;
    reply.SetCommandType(ctException);
    for (const char* s : {"EClassNotFound", "no such class", ""}) reply.WriteString(s);
  };
  {
    TBaseCSObject object(comm);
    EXPECT_THROW(object.Create("TNoSuchClass"), EServerException);
    // Checked before and after the object goes: a failed creation must not leave it counted, and
    // its destructor must neither count down again nor ask the server to destroy something that
    // was never made.
    EXPECT_EQ(comm->ObjectCount(), 0);
  }
  EXPECT_EQ(comm->ObjectCount(), 0);
  EXPECT_NE(comm->sent.back().CommandType, ctDestructor);
}

TEST(RemoteObject, OldStructureVersionsSendNoBatches) {
  const int32_t saved = kov::core::StreamStructureVersion();
  // The version is shared by the whole process, so it is put back before the first ASSERT, which
  // could leave the test early. The temporary object lives and dies within one statement, so its
  // destructor message is also sent under version 9.
  kov::core::SetStreamStructureVersion(9);
  auto comm = std::make_shared<FakeCommunicator>();
  comm->server = [](const TCommandStream&, TCommandStream& reply) { reply.SetObjectAddress(3); };
  { TBaseCSObject(comm).Create("TKeepAlive"); }
  kov::core::SetStreamStructureVersion(saved);
  ASSERT_EQ(comm->sent.size(), 2u);
  EXPECT_EQ(comm->sent[0].CommandType, ctCreationCommand);
  EXPECT_EQ(comm->sent[1].CommandType, ctDestructor);
}

TEST(KeepAlive, SendsAfterSilenceAndNeverWaitsForABusyConnection) {
  auto comm = std::make_shared<FakeCommunicator>();
  CommunicatorSettings settings;
  settings.acknowledgeInterval = 10;
  comm->SetSettings(settings);
  comm->server = [](const TCommandStream&, TCommandStream& reply) { reply.SetObjectAddress(8); };
  TKeepAlive keepAlive(comm, 30);
  {
    // The attempt comes from a second thread because this one owns the lock. It must return false
    // without waiting for the lock: otherwise the join would never come back, as the lock is
    // released only after it.
    std::lock_guard busy(comm->CommunicationLock());
    std::thread other([&] { EXPECT_FALSE(keepAlive.KeepAliveMessage()); });
    other.join();
  }
  for (int i = 0; i < 200 && keepAlive.SentCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(keepAlive.SentCount(), 1);
}

namespace {

// Replies to an empty batch (kind 6) with a failure, to any other message
// with its command id as an int32.
void FailTheBatch(const TCommandStream& request, TCommandStream& reply) {
  if (request.CommandType() == ctBatch) {
    reply.SetCommandType(ctException);
    for (const char* s : {"ESessionEnded", "the session has ended", ""}) reply.WriteString(s);
    return;
  }
  // Echoing the id lets a caller tell whether it read its own reply or one that belongs to another
  // message.
  kov::core::writeIntToStream(request.CommandID(), reply);
}

// One call inside a communication batch: the empty batch goes first.
int32_t CallInBatch(TCommunicator& comm, int32_t command) {
  // Nothing here closes the batch: IssueCommand is expected to bring the level back to 0, also
  // when it throws, and the next test checks BatchLevel for that.
  comm.StartCommunicationBatch();
  TCommandStream& stream = comm.ClientCommandStream;
  stream.Clear();
  stream.SetCommandType(ctObjectCommand);
  stream.SetObjectAddress(5);
  stream.SetCommandID(command);
  return kov::core::ReadIntFromStream(*comm.IssueCommand(stream));
}

std::string ErrorOfCall(TCommunicator& comm, int32_t command) {
  try {
    CallInBatch(comm, command);
  } catch (const EServerException& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// The empty batch travels with the command after it. When it fails, the
// command has still been sent and its reply read, so the connection stays in
// step, and the batch's failure is the one reported.
TEST(Communicator, AFailedEmptyBatchIsReportedAfterTheCommandThatCameWithIt) {
  FakeCommunicator comm;
  bool failBatch = true;
  comm.server = [&](const TCommandStream& request, TCommandStream& reply) {
    if (failBatch || request.CommandType() != ctBatch) FailTheBatch(request, reply);
  };
  EXPECT_EQ(ErrorOfCall(comm, 12), "SERVER EXCEPTION: ESessionEnded: the session has ended");
  ASSERT_EQ(comm.sent.size(), 2u);
  EXPECT_EQ(comm.sent[0].CommandType, ctBatch);
  EXPECT_EQ(comm.sent[0].Length, 24);
  EXPECT_EQ(comm.sent[1].CommandID, 12);
  EXPECT_EQ(comm.BatchLevel, 0);
  failBatch = false;
  EXPECT_EQ(CallInBatch(comm, 13), 13);
  EXPECT_EQ(comm.sent.size(), 4u);
}

// Over TCP both messages leave before the first reply is awaited: the peer
// here reads both before it answers either (a client that waited in between
// would time out), fails the first batch and answers the second.
TEST(Communicator, OverTcpTheEmptyBatchAndItsCommandLeaveTogether) {
  kov::platform::Listener listener("127.0.0.1", 0);
  std::vector<std::vector<uint8_t>> arrived;
  std::thread peer([&] {
    kov::platform::Socket client = listener.Accept(5000);
    // Takes the fixed 24 bytes first, since their first four give the whole length and so how much
    // body is still to come. Returns the command id, which is 0 for the empty batch.
    auto read = [&] {
      std::vector<uint8_t> message(24);
      client.ReceiveAll(message.data(), 24, 5000);
      int32_t length = 0;
      std::memcpy(&length, message.data(), 4);
      message.resize(static_cast<size_t>(length));
      if (length > 24)
        client.ReceiveAll(message.data() + 24, static_cast<size_t>(length) - 24, 5000);
      arrived.push_back(message);
      TCommandStream request;
      request.ReadFromBuffer(message.data(), message.size());
      return request.CommandID();
    };
    auto send = [&](TCommandStream& reply) {
      reply.FillInLength();
      client.SendAll(reply.Message(), static_cast<size_t>(reply.MessageSize()), 5000);
    };
    // An exception that leaves a thread ends the process. Swallowed here, it shows up instead as a
    // failed call on the client or as too few messages in arrived.
    try {
      for (bool failBatch : {true, false}) {
        read();
        const int32_t command = read();
        TCommandStream batchReply;
        batchReply.SetUnicode(false);
        batchReply.SetCommandType(ctBatch);
        if (failBatch) {
          batchReply.SetCommandType(ctException);
          for (const char* s : {"ESessionEnded", "the session has ended", ""})
            batchReply.WriteString(s);
        }
        send(batchReply);
        TCommandStream reply;
        reply.SetCommandType(ctReturnedResult);
        kov::core::writeIntToStream(command, reply);
        send(reply);
      }
    } catch (const std::exception&) {
    }
  });
  // Declared after the listener, arrived and peer, so it is destroyed before them: the thread is
  // over before the things it uses by reference go.
  JoinAtEnd joinAtEnd{peer};
  auto comm = std::make_shared<TSocketCommunicator>();
  CommunicatorSettings settings;
  settings.connectTimeout = 2000;
  comm->SetSettings(settings);
  ASSERT_TRUE(comm->Connect("127.0.0.1:" + std::to_string(listener.Port())));
  EXPECT_EQ(ErrorOfCall(*comm, 21), "SERVER EXCEPTION: ESessionEnded: the session has ended");
  EXPECT_EQ(CallInBatch(*comm, 22), 22);
  comm->Disconnect();
  // The peer fills arrived without a lock, so it may be read only after this join.
  peer.join();
  ASSERT_EQ(arrived.size(), 4u);
  const std::vector<uint8_t> emptyBatch = {24, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(arrived[0], emptyBatch);
  EXPECT_EQ(arrived[2], emptyBatch);
}

// A server whose compressed replies lie about themselves: each fails the call
// cleanly, whatever the reply stream held before, and the next honest
// compressed reply, small after large, arrives whole.
TEST(Communicator, CompressedRepliesThatLieFailTheCallCleanly) {
  using Bytes = std::vector<uint8_t>;
  const TCompressor* zip = GetCompressorFromID(2);
  ASSERT_NE(zip, nullptr);
  const int32_t sv = kov::core::InternalStructureVersion;
  auto rows = [](size_t size) {
    std::string text;
    for (int row = 0; text.size() < size; ++row) text += "row " + std::to_string(row) + ";";
    text.resize(size);
    return Bytes(text.begin(), text.end());
  };
  const Bytes large = rows(300000), small = rows(5000);
  const Bytes honestLarge = zip->Compress(large.data(), large.size(), 0, sv);
  const Bytes honestSmall = zip->Compress(small.data(), small.size(), 0, sv);
  auto withRaw = [](Bytes block, int32_t raw) {
    // A block begins with two int32 values: its own length, then, at offset 4, the size of the
    // data once inflated.
    std::memcpy(block.data() + 4, &raw, 4);
    return block;
  };
  Bytes truncated = honestSmall;
  truncated.resize(truncated.size() - 3);
  const auto truncatedLength = static_cast<int32_t>(truncated.size());
  // The length in the prefix is corrected after 3 bytes are cut off, so that only the compressed
  // data is short and the inflating itself has to notice.
  std::memcpy(truncated.data(), &truncatedLength, 4);
  const Bytes zeros(8 << 20, 0);  // inflates far beyond the reply limit below
  // 8 MiB once inflated, against a limit of 1 MiB. One case understates the size as 1000, the
  // other declares it truly, and both must fail.
  const Bytes bomb = zip->Compress(zeros.data(), zeros.size(), 0, sv);
  struct Case {
    const char* name;
    Bytes block;
    const Bytes* body;  // what arrives; none when the call fails
  };
  // The order matters: the large reply goes first, so the failing cases meet a reply stream that
  // has held 300000 bytes, and the small one goes last, after all of them.
  const std::vector<Case> cases = {
      {"honest large", honestLarge, &large},
      {"declared one short", withRaw(honestSmall, 4999), nullptr},
      {"declared one over", withRaw(honestSmall, 5001), nullptr},
      {"declared 0", withRaw(honestSmall, 0), nullptr},
      {"truncated stream", truncated, nullptr},
      {"bomb declared small", withRaw(bomb, 1000), nullptr},
      {"bomb declared whole", bomb, nullptr},
      {"no body", Bytes(), nullptr},
      {"shorter than its prefix", Bytes(7, 0), nullptr},
      {"honest small", honestSmall, &small},
  };
  kov::platform::Listener listener("127.0.0.1", 0);
  std::thread peer([&] {
    try {
      for (const Case& c : cases) {
        kov::platform::Socket client = listener.Accept(5000);
        Bytes header(24);
        client.ReceiveAll(header.data(), 24, 5000);
        int32_t length = 0;
        std::memcpy(&length, header.data(), 4);
        Bytes rest(static_cast<size_t>(length) - 24);
        client.ReceiveAll(rest.data(), rest.size(), 5000);
        TCommandStream reply;
        reply.SetCommandType(ctReturnedResult);
        reply.Write(c.block.data(), static_cast<int64_t>(c.block.size()));
        reply.SetCompressionMechanism(2);
        reply.FillInLength();
        client.SendAll(reply.Message(), static_cast<size_t>(reply.MessageSize()), 5000);
        // The client closes first, whatever it made of the reply.
        uint8_t byte = 0;
        client.ReceiveSome(&byte, 1, 5000);
      }
    } catch (const std::exception&) {
    }
  });
  JoinAtEnd joinAtEnd{peer};
  auto comm = std::make_shared<TSocketCommunicator>();
  CommunicatorSettings settings;
  settings.connectTimeout = 2000;
  comm->SetSettings(settings);
  comm->ResultStream.SetMaxMessageSize(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(comm->Connect("127.0.0.1:" + std::to_string(listener.Port())));
    TCommandStream& s = comm->ClientCommandStream;
    s.Clear();
    s.SetCommandType(ctObjectCommand);
    s.SetObjectAddress(5);
    s.SetCommandID(1);
    if (c.body != nullptr) {
      TCommandStream* reply = comm->IssueCommand(s);
      ASSERT_NE(reply, nullptr);
      // The caller must see the reply as though it had never been compressed: mechanism 0, and a
      // length counted from the inflated body, such as 5000 + 24 = 5024 for the small one.
      EXPECT_EQ(reply->CompressionMechanism(), 0);
      ASSERT_EQ(reply->Size(), static_cast<int64_t>(c.body->size()));
      EXPECT_EQ(std::memcmp(reply->Body(), c.body->data(), c.body->size()), 0);
      EXPECT_EQ(reply->Length(), static_cast<int32_t>(c.body->size()) + CommandHeaderSize);
    } else {
      try {
        // An exception of another type would escape the handler and fail the test, so errors from
        // inflating must already have been turned into the one communication error.
        comm->IssueCommand(s);
        ADD_FAILURE() << "the call did not fail";
      } catch (const ECommunicationError& e) {
        EXPECT_STREQ(e.what(),
                     "An unexpected error occurred, possibly due to a loss of the connection "
                     "to the server");
      }
    }
    // Closing ends the peer's wait for a byte and lets it accept the connection of the next case,
    // so it is needed after a failed call too.
    comm->Disconnect();
  }
}
