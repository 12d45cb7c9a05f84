#include "appserver/transport/client_sessions.h"

#include <iterator>

#include "platform/address_group.h"

namespace kov::appserver {

namespace {

void Decrement(std::map<std::string, int32_t>& counts, const std::string& group) {
  if (--counts[group] <= 0) counts.erase(group);
}

}  // namespace

template <size_t N>
ClientSessions<N>::~ClientSessions() { Tally(-static_cast<int64_t>(sessions_.size())); }

template <size_t N>
typename ClientSessions<N>::Map::iterator ClientSessions<N>::Forget(typename Map::iterator it) {
  const std::string group = platform::AddressGroup(it->second->address);
  Decrement(pending_.erase(it->first) > 0 ? pendingPerAddress_ : perAddress_, group);
  Tally(-1);
  return sessions_.erase(it);
}

template <size_t N>
std::shared_ptr<ClientSession> ClientSessions<N>::Find(const Key& key) {
  platform::MutexLock guard(lock_);
  const auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : it->second;
}

template <size_t N>
std::shared_ptr<ClientSession> ClientSessions<N>::Add(const Key& key,
                                                      const protocol::WireSettings& settings,
                                                      const std::string& address) {
  platform::MutexLock guard(lock_);
  auto found = sessions_.find(key);
  if (found != sessions_.end()) return found->second;
  const std::string group = platform::AddressGroup(address);
  if (limits_.pendingApart) {
    if (!MakePendingRoom(group))
      throw ERecoverableSessionLimit("The server remembers its limit of " +
                                     std::to_string(limits_.total) + " " + limits_.noun +
                                     " that have not logged on, each busy; try again later");
  } else {
    if (!Refusal(address).empty()) DropIdleLocked();
    if (const std::string refusal = Refusal(address); !refusal.empty())
      throw ERecoverableSessionLimit(refusal + "; try again later");
  }
  auto session = std::make_shared<ClientSession>(settings, address);
  sessions_.emplace(key, session);
  if (limits_.pendingApart) {
    pending_.insert(key);
    ++pendingPerAddress_[group];
  } else {
    ++perAddress_[group];
  }
  Tally(1);
  return session;
}

template <size_t N>
int ClientSessions<N>::PendingPoolFull(const std::string& group) {
  const auto at = pendingPerAddress_.find(group);
  if (at != pendingPerAddress_.end() && at->second >= limits_.perAddress) return 1;
  if (pending_.size() >= static_cast<size_t>(limits_.total)) return 2;
  return 0;
}

template <size_t N>
bool ClientSessions<N>::MakePendingRoom(const std::string& group) {
  if (PendingPoolFull(group) != 0) DropIdleLocked();
  for (int kind = PendingPoolFull(group); kind != 0; kind = PendingPoolFull(group)) {
    // The oldest pending client of the address, or of all, that is not
    // running a message now.
    typename Map::iterator oldest = sessions_.end();
    for (const Key& key : pending_) {
      const auto it = sessions_.find(key);
      ClientSession& s = *it->second;
      if (kind == 1 && platform::AddressGroup(s.address) != group) continue;
      if (oldest != sessions_.end() && oldest->second->created <= s.created) continue;
      if (!s.running.try_lock()) continue;
      s.running.unlock();
      oldest = it;
    }
    if (oldest == sessions_.end()) return false;
    Forget(oldest);
  }
  return true;
}

template <size_t N>
std::string ClientSessions<N>::Admit(const Key& key) {
  platform::MutexLock guard(lock_);
  const auto it = sessions_.find(key);
  // Forgotten while its logon ran: a newcomer took its place (or the logon
  // limit ran out) between the logon and this call, so no session stands
  // behind the logon.
  if (it == sessions_.end())
    return "The server no longer remembers this client (a newcomer took its place before its "
           "logon was counted); log on again";
  if (pending_.count(key) == 0) return std::string();
  const std::string address = it->second->address;
  if (!Refusal(address).empty()) DropIdleLocked();
  if (std::string refusal = Refusal(address); !refusal.empty()) {
    Forget(it);
    return refusal + "; try again later";
  }
  const std::string group = platform::AddressGroup(address);
  pending_.erase(key);
  Decrement(pendingPerAddress_, group);
  ++perAddress_[group];
  return std::string();
}

template <size_t N>
std::string ClientSessions<N>::Refusal(const std::string& address) {
  const std::string group = platform::AddressGroup(address);
  const auto at = perAddress_.find(group);
  if (at != perAddress_.end() && at->second >= limits_.perAddress)
    return "The server remembers its limit of " + std::to_string(limits_.perAddress) +
           " " + limits_.noun + " from " + group;
  if (sessions_.size() - pending_.size() >= static_cast<size_t>(limits_.total))
    return "The server remembers its limit of " + std::to_string(limits_.total) +
           " " + limits_.noun;
  return std::string();
}

template <size_t N>
void ClientSessions<N>::Drop(const Key& key) {
  platform::MutexLock guard(lock_);
  const auto it = sessions_.find(key);
  if (it != sessions_.end()) Forget(it);
}

template <size_t N>
void ClientSessions<N>::DropIdle() {
  platform::MutexLock guard(lock_);
  DropIdleLocked();
}

template <size_t N>
void ClientSessions<N>::DropIdleLocked() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    ClientSession& s = *it->second;
    bool idle = false;
    if (s.running.try_lock()) {
      idle = now - s.lastUsed > idleLimit_ ||
             (logonLimit_.count() > 0 && !s.context.user.authenticated &&
              now - s.created > logonLimit_);
      s.running.unlock();
    }
    it = idle ? Forget(it) : std::next(it);
  }
}

template <size_t N>
size_t ClientSessions<N>::Count() {
  platform::MutexLock guard(lock_);
  return sessions_.size();
}

template class ClientSessions<16>;
template class ClientSessions<32>;

}  // namespace kov::appserver
