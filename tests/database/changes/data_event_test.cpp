/*
 * Covers a data event as a value and a list of events in its binary stream form. Events are built,
 * optionally signed and queued, and then handed to the list, which takes ownership through
 * unique_ptr. The stream tests fix the byte layout, a full round trip and the handling of
 * malformed input. Reading replaces the list's contents, and a failed read leaves it empty rather
 * than holding the old events.
 */
#include "database/changes/data_event.h"

#include <gtest/gtest.h>

#include "core/stream/stream.h"
#include "support/hex.h"

namespace kov::database {
namespace {

using test_support::Hex;

std::vector<uint8_t> Bytes(TKODataEventList& list) {
  core::TMemoryStream stream;
  list.WriteToStream(stream);
  return stream.Bytes();
}

// The eight fields, for comparing events whole.
std::string Fields(const TKODataEvent& e) {
  return e.What() + "|" + e.EventType() + "|" + e.EventBody() + "|" + std::to_string(e.When()) +
         "|" + std::to_string(e.WhoResId()) + "|" + std::to_string(e.WhoUsrId()) + "|" +
         e.WhoLogon() + "|" + std::to_string(e.Queued());
}

// Until it is signed, an event has time 0, an empty logon and -1 for both resource and user.
TEST(DataEvent, ANewEventIsUnsignedAndUnqueued) {
  const TKODataEvent e("Booking request resubmitted", "booking_request_status_changed", "{}");
  EXPECT_EQ(Fields(e),
            "Booking request resubmitted|booking_request_status_changed|{}|0.000000|-1|-1||0");
}

TEST(DataEvent, CloneCopiesEveryFieldIndependently) {
  auto e = std::make_unique<TKODataEvent>("w", "t", "{\"a\":1}");
  e->signDataEvent(46000.25, 12, 34, "jsmith");
  e->queueEvent();
  const std::unique_ptr<TKODataEvent> copy = e->clone();
  const std::string before = Fields(*e);
  // Destroying the original before comparing shows that the clone shares no storage with it.
  e.reset();
  EXPECT_EQ(Fields(*copy), before);
}

TEST(DataEventList, EmptyListStreamsAsAZeroCount) {
  TKODataEventList list;
  EXPECT_EQ(Bytes(list), Hex("00 00 00 00"));
  core::TMemoryStream stream(Hex("00 00 00 00"));
  list.ReadFromStream(stream);
  EXPECT_EQ(list.count(), 0);
}

TEST(DataEventList, OneEventHasTheDocumentedLayout) {
  TKODataEventList list;
  auto e = std::make_unique<TKODataEvent>("A", "t", "{}");
  e->signDataEvent(1.5, 7, -1, "\xC3\xA9");  // "é", one UTF-16 unit
  e->queueEvent();
  list.addDataEvent(std::move(e));
  // Integers are little-endian, and a string's length counts UTF-16 units, not bytes: the logon
  // takes two bytes in UTF-8 but is written as length 1 followed by E900. The absent user, -1,
  // becomes FFFFFFFF.
  EXPECT_EQ(Bytes(list), Hex("01000000"            // count
                             "01000000 4100"       // what
                             "01000000 7400"       // event type
                             "02000000 7B00 7D00"  // body
                             "000000000000F83F"    // when, double 1.5
                             "07000000"            // resource
                             "FFFFFFFF"            // user
                             "01000000 E900"       // logon
                             "01000000"));         // queued
}

TEST(DataEventList, RoundTripsThroughItsStreamForm) {
  TKODataEventList list;
  // The samples include an empty string and a character outside the basic plane, which needs a
  // surrogate pair in UTF-16 and four bytes in UTF-8.
  const char* whats[] = {"", "Booking request resubmitted", "\xF0\x9F\x98\x80 emoji"};
  for (int i = 0; i < 3; ++i) {
    auto e = std::make_unique<TKODataEvent>(whats[i], "type" + std::to_string(i),
                                            "{\"n\":" + std::to_string(i) + "}");
    // Event 0 stays unsigned, so the default -1 IDs and empty logon make the round trip as well.
    if (i > 0) e->signDataEvent(45000.5 + i, i, 100 + i, "user" + std::to_string(i));
    if (i == 2) e->queueEvent();
    list.addDataEvent(std::move(e));
  }
  core::TMemoryStream stream;
  list.WriteToStream(stream);
  // Writing leaves the position at the end, so the stream must be rewound before it is read.
  stream.SetPosition(0);

  TKODataEventList back;
  back.addDataEvent(std::make_unique<TKODataEvent>("old", "old", "old"));
  back.ReadFromStream(stream);
  ASSERT_EQ(back.count(), 3) << "reading replaces what the list held";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Fields(*back.getDataEvent(i)), Fields(*list.getDataEvent(i)));
  // Nothing may be left over, or data following the list in a stream would be read from the wrong
  // place.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(DataEventList, GetDataEventOutsideTheListIsNull) {
  TKODataEventList list;
  list.addDataEvent(std::make_unique<TKODataEvent>("a", "b", "c"));
  // An index out of range yields null instead of an exception, so callers have to check the
  // result.
  EXPECT_EQ(list.getDataEvent(-1), nullptr);
  EXPECT_EQ(list.getDataEvent(1), nullptr);
  EXPECT_NE(list.getDataEvent(0), nullptr);
  list.clearEventList();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.getDataEvent(0), nullptr);
}

TEST(DataEventList, BadStreamsAreRefusedAndLeaveTheListEmpty) {
  TKODataEventList one;
  one.addDataEvent(std::make_unique<TKODataEvent>("a", "b", "c"));
  std::vector<uint8_t> good = Bytes(one);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool raises;
  };
  // Dropping two bytes cuts into the four-byte queued flag at the very end, so the read fails
  // after the event's other fields have been read.
  std::vector<uint8_t> cut(good.begin(), good.end() - 2);
  // A negative count is taken as an empty list without an error. The third case announces
  // 2147483647 events with four bytes behind the count, and the last holds half a count.
  const Case cases[] = {
      {"negative count", Hex("FFFFFFFF"), false},
      {"event cut short", cut, true},
      {"count beyond the stream", Hex("FFFFFF7F 00000000"), true},
      {"count cut short", Hex("0100"), true},
  };
  for (const Case& c : cases) {
    TKODataEventList list;
    // The list starts with one event, so the final count of 0 proves that old contents go even
    // when the read raises.
    list.addDataEvent(std::make_unique<TKODataEvent>("x", "y", "z"));
    core::TMemoryStream stream(c.bytes);
    if (c.raises) {
      EXPECT_THROW(list.ReadFromStream(stream), core::EStreamError) << c.name;
    } else {
      EXPECT_NO_THROW(list.ReadFromStream(stream)) << c.name;
    }
    EXPECT_EQ(list.count(), 0) << c.name;
  }
}

}  // namespace
}  // namespace kov::database
