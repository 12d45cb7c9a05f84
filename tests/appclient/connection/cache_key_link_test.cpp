// Whether the client hands its raw cache key to a peer over a link that it
// did not itself secure: a peer on plain TCP that claims the link is secure
// (a server in the middle can say anything) must still get no key.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appclient/connection/dist_key_provider.h"
#include "appclient/socket_communicator.h"
#include "core/stream/value_encoding.h"
#include "platform/encryption_error.h"
#include "platform/socket.h"
#include "protocol/cache_keys.h"
#include "protocol/command_stream.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {
namespace {

using protocol::TCommandStream;

TEST(CacheKeyLink, APlainPeerThatCallsTheLinkSecureGetsNoKey) {
  platform::Listener listener("127.0.0.1", 0);
  // The blobs that reached the peer.
  std::vector<std::string> stored;
  std::thread peer([&] {
    try {
      platform::Socket client = listener.Accept(5000);
      for (;;) {
        std::vector<uint8_t> message(24);
        client.ReceiveAll(message.data(), 24, 5000);
        int32_t length = 0;
        std::memcpy(&length, message.data(), 4);
        message.resize(static_cast<size_t>(length));
        if (length > 24)
          client.ReceiveAll(message.data() + 24, static_cast<size_t>(length) - 24, 5000);
        TCommandStream request;
        request.ReadFromBuffer(message.data(), message.size());
        request.MoveToParameterStreamStart();
        TCommandStream reply;
        reply.SetUnicode(false);
        reply.SetCommandType(protocol::ctReturnedResult);
        if (request.CommandType() == protocol::ctCreationCommand) {
          reply.SetObjectAddress(7);
        } else if (request.CommandID() == protocol::cmEnabled) {
          core::writeBoolToStream(true, reply);  // the lie
        } else if (request.CommandID() == protocol::cmStorekey) {
          const protocol::AlookupKeyInfo blob = protocol::ReadluKeyFromStream(request);
          stored.emplace_back(blob.begin(), blob.end());
          protocol::writeluKeyToStream(protocol::AlookupKeyInfo(16, 1), reply);
        }
        reply.FillInLength();
        client.SendAll(reply.Message(), static_cast<size_t>(reply.MessageSize()), 5000);
      }
    } catch (const std::exception&) {
    }
  });
  struct JoinAtEnd {
    std::thread& t;
    ~JoinAtEnd() {
      if (t.joinable()) t.join();
    }
  } joinAtEnd{peer};

  auto comm = std::make_shared<TSocketCommunicator>();
  CommunicatorSettings settings;
  settings.connectTimeout = 2000;
  comm->SetSettings(settings);
  ASSERT_TRUE(comm->Connect("127.0.0.1:P" + std::to_string(listener.Port())));
  {
    TDistKeyProvider provider(comm);
    protocol::CacheKey key{};
    EXPECT_THROW(provider.generatenewkeyandprovideluKeyInfo(key), EEncryptionException);
  }
  comm->Disconnect();
  listener.Close();
  peer.join();
  EXPECT_TRUE(stored.empty()) << "the raw key crossed a plain TCP link";
}

}  // namespace
}  // namespace kov::appclient
