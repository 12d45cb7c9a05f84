#include "appserver/transport/nptcp_sessions.h"

#include <iterator>

namespace kov::appserver {

NptcpSessions::~NptcpSessions() { Tally(-static_cast<int64_t>(sessions_.size())); }

NptcpSessions::Map::iterator NptcpSessions::Forget(Map::iterator it) {
  const std::string& address = it->second->address;
  if (--perAddress_[address] <= 0) perAddress_.erase(address);
  Tally(-1);
  return sessions_.erase(it);
}

std::shared_ptr<NptcpSession> NptcpSessions::Find(const Guid& guid) {
  platform::MutexLock guard(lock_);
  const auto it = sessions_.find(guid);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<NptcpSession> NptcpSessions::Add(const Guid& guid,
                                                 const protocol::WireSettings& settings,
                                                 const std::string& address) {
  platform::MutexLock guard(lock_);
  auto found = sessions_.find(guid);
  if (found != sessions_.end()) return found->second;
  if (!Refusal(address).empty()) DropIdleLocked();
  if (const std::string refusal = Refusal(address); !refusal.empty())
    throw ERecoverableSessionLimit(refusal + "; try again later");
  auto session = std::make_shared<NptcpSession>(settings, address);
  sessions_.emplace(guid, session);
  ++perAddress_[address];
  Tally(1);
  return session;
}

std::string NptcpSessions::Refusal(const std::string& address) {
  const auto at = perAddress_.find(address);
  if (at != perAddress_.end() && at->second >= limits_.perAddress)
    return "The server remembers its limit of " + std::to_string(limits_.perAddress) +
           " recoverable clients from " + address;
  if (sessions_.size() >= static_cast<size_t>(limits_.total))
    return "The server remembers its limit of " + std::to_string(limits_.total) +
           " recoverable clients";
  return std::string();
}

void NptcpSessions::Drop(const Guid& guid) {
  platform::MutexLock guard(lock_);
  const auto it = sessions_.find(guid);
  if (it != sessions_.end()) Forget(it);
}

void NptcpSessions::DropIdle() {
  platform::MutexLock guard(lock_);
  DropIdleLocked();
}

void NptcpSessions::DropIdleLocked() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    NptcpSession& s = *it->second;
    bool idle = false;
    if (s.running.try_lock()) {
      idle = now - s.lastUsed > idleLimit_;
      s.running.unlock();
    }
    it = idle ? Forget(it) : std::next(it);
  }
}

size_t NptcpSessions::Count() {
  platform::MutexLock guard(lock_);
  return sessions_.size();
}

}  // namespace kov::appserver
