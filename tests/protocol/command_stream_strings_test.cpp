// A message's Unicode strings, written and read by the command stream
// itself, against the shared encoder run on a second stream: the same
// bytes, the same text, the same position after, the same error.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace {

using kov::protocol::TCommandStream;

std::vector<uint8_t> WholeMessage(const TCommandStream& s) {
  return std::vector<uint8_t>(s.Message(), s.Message() + s.MessageSize());
}

const std::vector<std::string>& StringCases() {
  static const std::vector<std::string> cases = {
      "",
      "A",
      "SBK_CHANGE_COUNT",
      std::string("nul\0inside", 10),
      "\x7F edge",
      "caf\xC3\xA9",                        // two-byte UTF-8
      "\xF0\x9F\x98\x80 smile",             // a surrogate pair in UTF-16
      "bad \xFF byte",                      // invalid UTF-8 becomes U+FFFD
      "cut \xE2\x82",                       // a sequence cut short
      std::string(5000, 'x'),               // grows the buffer
      "SBK.SBK_ID <= :LIMIT and SBK.SBK_DATE > '2024-01-01'",
  };
  return cases;
}

TEST(CommandStreamStrings, WritingMatchesTheSharedEncoderByteForByte) {
  for (const std::string& text : StringCases()) {
    SCOPED_TRACE(text.substr(0, 40));
    TCommandStream own(32), shared(32);
    for (TCommandStream* s : {&own, &shared}) kov::core::writeIntToStream(7, *s);
    own.WriteString(text);
    kov::core::InternalwriteStringToStream(text, shared);
    EXPECT_EQ(WholeMessage(own), WholeMessage(shared));

    // Written over the middle of a longer body: what followed is dropped alike.
    for (TCommandStream* s : {&own, &shared}) {
      const std::vector<uint8_t> tail(300, 0xAB);
      s->Write(tail.data(), static_cast<int64_t>(tail.size()));
      s->SetPosition(2);
    }
    own.WriteString(text);
    kov::core::InternalwriteStringToStream(text, shared);
    EXPECT_EQ(WholeMessage(own), WholeMessage(shared));
    EXPECT_EQ(own.Position(), shared.Position());

    // And read back as the shared reader reads it.
    own.SetPosition(2);
    shared.SetPosition(2);
    EXPECT_EQ(own.ReadString(), kov::core::InternalReadStringFromStream(shared));
    EXPECT_EQ(own.Position(), shared.Position());
  }
}

// A body as raw bytes: a count, then what follows it.
std::vector<uint8_t> CountThen(int32_t count, const std::vector<uint8_t>& rest) {
  const auto u = static_cast<uint32_t>(count);
  std::vector<uint8_t> body = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                               static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

struct ReadOutcome {
  std::string text;
  std::string error;
  int64_t position = 0;
};

template <class Read>
ReadOutcome ReadBody(const std::vector<uint8_t>& body, Read&& read) {
  TCommandStream s(32);
  s.Write(body.data(), static_cast<int64_t>(body.size()));
  s.MoveToParameterStreamStart();
  ReadOutcome outcome;
  try {
    outcome.text = read(s);
  } catch (const kov::core::EReadError& e) {
    outcome.error = e.what();
  }
  outcome.position = s.Position();
  return outcome;
}

TEST(CommandStreamStrings, ReadingMatchesTheSharedDecoderForEveryBody) {
  const std::vector<std::vector<uint8_t>> bodies = {
      {},                                             // nothing: an empty string
      {2, 0, 0},                                      // a count cut short
      CountThen(0, {'A', 0}),                         // count zero
      CountThen(-3, {'A', 0}),                        // a negative count
      CountThen(2, {'A', 0, 'b', 0}),                 // ASCII
      CountThen(2, {'A', 0, 'b', 0, 9, 9}),           // ASCII with more after it
      CountThen(3, {'A', 0, 0, 0, 'z', 0}),           // a NUL unit
      CountThen(1, {0x7F, 0}),                        // the last ASCII unit
      CountThen(1, {0x80, 0}),                        // the first that is not
      CountThen(1, {'A', 1}),                         // a high byte: U+0141
      CountThen(2, {0x3D, 0xD8, 0x00, 0xDE}),         // a surrogate pair
      CountThen(1, {0x00, 0xD8}),                     // a lone surrogate
      CountThen(3, {'A', 0, 'b', 0}),                 // more units than bytes
      CountThen(2, {'A', 0, 'b'}),                    // the last unit cut short
      CountThen(0x7FFFFFFF, {'A', 0}),                // an absurd count
  };
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE("body " + std::to_string(i));
    const ReadOutcome own = ReadBody(bodies[i], [](TCommandStream& s) { return s.ReadString(); });
    const ReadOutcome shared = ReadBody(
        bodies[i], [](TCommandStream& s) { return kov::core::InternalReadStringFromStream(s); });
    EXPECT_EQ(own.text, shared.text);
    EXPECT_EQ(own.error, shared.error);
    EXPECT_EQ(own.position, shared.position);
  }
}

}  // namespace
