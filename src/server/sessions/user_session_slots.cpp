/*
 * Counts the open sessions of each user and refuses a slot once the cap is reached. Take raises
 * the count under the lock and returns a slot whose destructor lowers it again. The counts are
 * shared between the TUserSessionSlots object and its slots, so a slot can still give its place
 * back after that object is gone.
 */
#include "server/sessions/user_session_slots.h"

#include <map>
#include <mutex>
#include <utility>

namespace kov::server {

struct TUserSessionSlots::Counts {
  std::mutex lock;
  std::map<std::string, int32_t> byUser;
};

TUserSessionSlots::TUserSessionSlots(int32_t maxPerUser)
    : maxPerUser_(maxPerUser), counts_(std::make_shared<Counts>()) {}

TUserSessionSlots::~TUserSessionSlots() = default;

std::unique_ptr<TUserSessionSlot> TUserSessionSlots::Take(const std::string& user) {
  {
    std::lock_guard<std::mutex> guard(counts_->lock);
    int32_t& count = counts_->byUser[user];
    // With a cap of 20, the 20th call finds 19 and passes, and the 21st finds 20 and gets null.
    if (maxPerUser_ > 0 && count >= maxPerUser_) {
      if (count == 0) counts_->byUser.erase(user);
      return nullptr;
    }
    ++count;
  }
  return std::make_unique<TUserSessionSlot>(counts_, user);
}

int32_t TUserSessionSlots::Count(const std::string& user) const {
  std::lock_guard<std::mutex> guard(counts_->lock);
  const auto it = counts_->byUser.find(user);
  return it == counts_->byUser.end() ? 0 : it->second;
}

TUserSessionSlot::TUserSessionSlot(std::shared_ptr<TUserSessionSlots::Counts> counts,
                                   std::string user)
    : counts_(std::move(counts)), user_(std::move(user)) {}

TUserSessionSlot::~TUserSessionSlot() {
  std::lock_guard<std::mutex> guard(counts_->lock);
  const auto it = counts_->byUser.find(user_);
  // The last slot removes the entry, so users without sessions take no room in the map.
  if (it != counts_->byUser.end() && --it->second <= 0) counts_->byUser.erase(it);
}

}  // namespace kov::server
