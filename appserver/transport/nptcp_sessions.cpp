#include "appserver/transport/nptcp_sessions.h"

namespace kov::appserver {

std::shared_ptr<NptcpSession> NptcpSessions::Find(const Guid& guid) {
  std::lock_guard guard(lock_);
  const auto it = sessions_.find(guid);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<NptcpSession> NptcpSessions::Add(const Guid& guid,
                                                 const appclient::WireSettings& settings) {
  std::lock_guard guard(lock_);
  auto& slot = sessions_[guid];
  if (!slot) slot = std::make_shared<NptcpSession>(settings);
  return slot;
}

void NptcpSessions::Drop(const Guid& guid) {
  std::lock_guard guard(lock_);
  sessions_.erase(guid);
}

void NptcpSessions::DropIdle() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard guard(lock_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    NptcpSession& s = *it->second;
    std::unique_lock running(s.running, std::try_to_lock);
    if (running.owns_lock() && now - s.lastUsed > idleLimit_) {
      running.unlock();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t NptcpSessions::Count() {
  std::lock_guard guard(lock_);
  return sessions_.size();
}

}  // namespace kov::appserver
