#pragma once

// The people a logged-on user may act for: each delegate's resource ID and
// the description shown to the user, in the order the server sent them.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::platform {
class TStream;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::appclient {

// One delegate the user may act for.
// Not thread-safe: one thread at a time. A value.
struct RDelegate {
  std::string DelegateName;
  int32_t DelegateID = 0;
};

// Not thread-safe: one thread at a time.
class TDelegatesList {
 public:
  // The delegates the session's table DELEGATES lists for the originator
  // ResourceID (DELEGATEFORID, DELEGATEFORDESC where ORIGINATORID is it),
  // in the order the query returns them; empty when the schema has no such
  // table. Errors of the query reach the caller.
  static TDelegatesList CreateforDB(database::TQ3Database& Session, int32_t ResourceID);

  // The stream form: signed 32-bit count, then per delegate its ID (signed
  // 32-bit) and its name (string form). Reading replaces the whole list; a
  // negative count or one the rest of the stream cannot hold raises
  // EReadError and leaves the list as it was.
  void writeToStream(platform::TStream& AStream) const;
  void ReadFromStream(platform::TStream& AStream);

  int32_t NumberOfDelegates() const { return static_cast<int32_t>(FDelegateArray.size()); }
  int32_t Count() const { return NumberOfDelegates(); }
  // Index from 0 to NumberOfDelegates - 1; outside that raises.
  const RDelegate& Delegate(int32_t index) const;
  const std::string& DelegateName(int32_t index) const { return Delegate(index).DelegateName; }
  int32_t DelegateID(int32_t index) const { return Delegate(index).DelegateID; }
  bool ContainsDelegateID(int32_t ID) const;
  void Add(RDelegate delegate) { FDelegateArray.push_back(std::move(delegate)); }

 private:
  std::vector<RDelegate> FDelegateArray;
};

}  // namespace kov::appclient
