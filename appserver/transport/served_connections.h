#pragma once

// What the listeners that serve each connection on a thread of its own
// share about their connections: which are still being served (and from
// which addresses, for the admission limits of connection_refusals.h), and
// taking away those whose threads have finished. A connection type has
// `std::atomic<bool> done` (set as its thread ends), `std::thread thread`
// and `std::string address`; the list is guarded by its owner's lock.

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kov::appserver {

template <class Connection>
using ServedConnectionList = std::list<std::unique_ptr<Connection>>;

// The peer addresses of the connections still being served. Call under the
// owner's lock.
template <class Connection>
std::vector<std::string> ServedPeers(const ServedConnectionList<Connection>& connections) {
  std::vector<std::string> peers;
  for (const auto& c : connections)
    if (!c->done) peers.push_back(c->address);
  return peers;
}

// Takes the finished connections out of the list. Call under the owner's
// lock, and JoinFinished outside it: a finishing thread may take the lock.
template <class Connection>
ServedConnectionList<Connection> TakeFinished(ServedConnectionList<Connection>& connections) {
  ServedConnectionList<Connection> finished;
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->done) {
      finished.push_back(std::move(*it));
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
  return finished;
}

template <class Connection>
void JoinFinished(ServedConnectionList<Connection>& finished) {
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

}  // namespace kov::appserver
