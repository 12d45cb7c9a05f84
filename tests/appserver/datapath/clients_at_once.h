#pragma once

// Many clients on threads of their own at once, each reporting what went
// wrong as text, so that a test shows every client's fault rather than
// ending at the first.

#include <exception>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kov::appserver::datapath_test {

// The faults the clients report, from any of their threads.
class ClientFaults {
 public:
  void Add(std::string fault) {
    std::lock_guard guard(lock_);
    faults_.push_back(std::move(fault));
  }
  std::vector<std::string> Take() {
    std::lock_guard guard(lock_);
    return std::move(faults_);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> faults_;
};

// Runs client(i, start, faults) for i = 0 .. count-1, each on a thread of
// its own, and returns the faults they reported. Each client calls
// start.arrive_and_wait() where all are to go on together, and must reach
// it whatever fails before; an exception a client lets out after that is
// reported as its fault.
template <class Client>
std::vector<std::string> RunClientsAtOnce(int count, Client client) {
  std::latch start(count);
  ClientFaults faults;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        client(i, start, faults);
      } catch (const std::exception& e) {
        faults.Add(std::to_string(i) + ": " + e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return faults.Take();
}

}  // namespace kov::appserver::datapath_test
