#pragma once

// Security rights of the data layer: the rights a user may hold on a table,
// a record or a field, and the set of them that SQL objects, the schema and
// the records carry. The set is held and streamed in 16 bits, bit n for
// member n.

#include <array>
#include <cstdint>
#include <initializer_list>

namespace kov::core {

enum TSecurityMember : uint8_t {
  scRead,
  scInsert,
  scUpdate,
  scDelete,
  scUpdatable,
  scAmmendOwn,
  scDeleteOwn,
  scReadOwn,
  scNotSet,
};
inline constexpr int32_t SecurityMemberCount = scNotSet + 1;

// The bit value of each member: 1, 2, 4 ... 256.
inline constexpr std::array<uint16_t, SecurityMemberCount> SecurityValues = {
    1, 2, 4, 8, 16, 32, 64, 128, 256};
// The display name of each member.
inline constexpr std::array<const char*, SecurityMemberCount> SecurityName = {
    "Read",     "Insert",     "Update",     "Delete",  "Updatable",
    "Ammend Own", "Delete Own", "Read Own", "Not Set"};

class TSecurity {
 public:
  constexpr TSecurity() = default;
  constexpr TSecurity(std::initializer_list<TSecurityMember> members) {
    for (TSecurityMember m : members) bits_ |= Bit(m);
  }
  // The set from its 16-bit form; bits above the last member are kept so
  // that a set read from a stream writes back unchanged.
  static constexpr TSecurity FromBits(uint16_t bits) {
    TSecurity s;
    s.bits_ = bits;
    return s;
  }
  // Every member, the starting set of the schema's rights.
  static constexpr TSecurity All() { return FromBits(511); }

  constexpr uint16_t Bits() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Contains(TSecurityMember m) const { return (bits_ & Bit(m)) != 0; }
  constexpr void Include(TSecurityMember m) { bits_ = static_cast<uint16_t>(bits_ | Bit(m)); }
  constexpr void Exclude(TSecurityMember m) {
    bits_ = static_cast<uint16_t>(bits_ & ~Bit(m));
  }

  friend constexpr bool operator==(TSecurity a, TSecurity b) { return a.bits_ == b.bits_; }

 private:
  static constexpr uint16_t Bit(TSecurityMember m) { return SecurityValues[m]; }
  uint16_t bits_ = 0;
};

}  // namespace kov::core
