#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The logged-on sessions of each user, bounded: one password must not open
// sessions (each holding a server connection and megabytes of memory for
// the whole time-out) up to the cap of all users together.
namespace kov::server {

class TUserSessionSlot;

// Thread-safe.
class TUserSessionSlots {
 public:
  // `maxPerUser`: sessions of one user at once (0: no cap).
  explicit TUserSessionSlots(int32_t maxPerUser);
  ~TUserSessionSlots();
  TUserSessionSlots(const TUserSessionSlots&) = delete;
  TUserSessionSlots& operator=(const TUserSessionSlots&) = delete;

  // A slot for one more session of the user (a key that names the user
  // however the log-on spelt the name); null when the user has its cap.
  // The slot counts until it is freed, and may outlive this object.
  std::unique_ptr<TUserSessionSlot> Take(const std::string& user);
  // The user's sessions now.
  int32_t Count(const std::string& user) const;
  int32_t MaxPerUser() const { return maxPerUser_; }

  struct Counts;

 private:
  const int32_t maxPerUser_;
  std::shared_ptr<Counts> counts_;
};

class TUserSessionSlot {
 public:
  TUserSessionSlot(std::shared_ptr<TUserSessionSlots::Counts> counts, std::string user);
  ~TUserSessionSlot();
  TUserSessionSlot(const TUserSessionSlot&) = delete;
  TUserSessionSlot& operator=(const TUserSessionSlot&) = delete;

 private:
  std::shared_ptr<TUserSessionSlots::Counts> counts_;
  std::string user_;
};

}  // namespace kov::server
