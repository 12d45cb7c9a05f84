// The notification listener's per-address limit counts a peer's addresses
// as the other listeners do (platform::AddressGroup): one IPv6 host holds a
// whole /64, so its addresses in it are one peer.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appserver/notify/notification_hub.h"
#include "platform/socket.h"

namespace kov::appserver {
namespace {

TEST(NotificationAddressGroup, AddressesOfOneIpv6SlashSixtyFourShareThePerAddressLimit) {
  platform::Listener listener("127.0.0.1", 0);
  auto hub = std::make_shared<NotificationHub>();
  NotificationLimits limits;
  limits.maxConnectionsPerAddress = 1;
  hub->Open(listener.Port(), limits, nullptr);

  platform::Socket first = platform::Socket::Connect("127.0.0.1", listener.Port(), 5000);
  platform::Socket second = platform::Socket::Connect("127.0.0.1", listener.Port(), 5000);
  // Admitted under addresses of one /64, as a host that owns it would come.
  EXPECT_EQ(hub->Admit(listener.Accept(5000), "2001:db8:1:2::1"), "");
  EXPECT_NE(hub->Admit(listener.Accept(5000), "2001:db8:1:2::2"), "");
  hub->Close();
}

}  // namespace
}  // namespace kov::appserver
