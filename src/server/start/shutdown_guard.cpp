/*
 * Runs a two-stage timer over the shutdown. Watch sleeps on a condition variable until Done sets
 * the flag or the grace runs out, then cuts the open links and sleeps again before it calls the
 * abandon function.
 */
#include "server/start/shutdown_guard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/socket_stop_group.h"

namespace kov::server {

namespace {

// Rounds up to whole seconds: 5000 gives "5 s", 5001 gives "6 s".
std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

}  // namespace

TShutdownGuard::TShutdownGuard(Settings settings, std::function<void(const std::string&)> log,
                               std::function<void()> abandon)
    : settings_(settings), log_(std::move(log)), abandon_(std::move(abandon)) {
  if (!abandon_)
    abandon_ = [] {
      // _Exit runs no destructors or exit handlers, so the stdio buffers are flushed first.
      std::fflush(nullptr);
      std::_Exit(1);
    };
}

void TShutdownGuard::Watch() {
  // The lock is held while it logs and cuts, so that Done (and with it the
  // end of the objects the log writes through) waits for those to finish.
  std::unique_lock<std::mutex> guard(lock_);
  const auto done = [this] { return done_; };
  // Testing the flag also covers a Done that came before this wait.
  if (changed_.wait_for(guard, std::chrono::milliseconds(settings_.graceMs), done)) return;
  const std::vector<std::string> peers = platform::CutStopGroup();
  std::string links;
  for (const std::string& peer : peers) links += (links.empty() ? "" : ", ") + peer;
  log_(peers.empty()
           ? "The stop still waits after " + Seconds(settings_.graceMs) +
                 " with no link to the application server open; it gives up on what is left "
                 "after " + Seconds(settings_.abandonMs)
           : "The stop still waits after " + Seconds(settings_.graceMs) +
                 ": cut the " + std::to_string(peers.size()) +
                 " link(s) to the application server still open (" + links +
                 "), so that the calls waiting on them fail now");
  // The second bound includes the grace, so only the rest is waited: 15000 - 5000 = 10000 ms by
  // default.
  if (changed_.wait_for(guard, std::chrono::milliseconds(settings_.abandonMs - settings_.graceMs),
                        done))
    return;
  log_("The stop has not ended " + Seconds(settings_.abandonMs) +
       " after the signal: ending the process without what is left (exit status 1)");
  // The lock is still held, so an abandon function must not call Done on this thread.
  abandon_();
}

void TShutdownGuard::Done() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace kov::server
