// The process-wide store of schemas read from cache files: found only by
// exactly the bytes and structure version they were read from, bounded by
// bytes (the schemas kept longest going first), and safe to use from many
// threads at once.

#include "appclient/connection/parsed_schemas.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/stream/stream_version.h"
#include "schema/tables/table_info.h"
#include "support/structure_version_guard.h"

namespace kov::appclient {
namespace {

// A schema of one table read from `bytes`.
std::shared_ptr<TParsedSchema> KeptSchemaOf(std::string bytes,
                                            const std::string& description = "") {
  auto schema = std::make_shared<TParsedSchema>();
  schema->bytes = std::move(bytes);
  schema->version = core::StreamStructureVersion();
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName("T");
  table->SetTableDescription(description);
  schema->tables.emplace_back("T", std::move(table));
  schema->hashes = {42};
  return schema;
}

// Bytes of `size` that no other test's file holds, different for each tag.
std::string StoreTestBytes(size_t size, char tag) {
  std::string bytes(size, tag);
  bytes.replace(0, 20, "parsed_schemas_test:");
  return bytes;
}

class ParsedSchemasTest : public ::testing::Test {
 protected:
  ParsedSchemasTest() { ForgetParsedSchemas(); }
  ~ParsedSchemasTest() override { ForgetParsedSchemas(); }
};

TEST_F(ParsedSchemasTest, FoundOnlyByTheSameBytesAtTheSameVersion) {
  const std::string bytes = StoreTestBytes(1000, 'a');
  KeepParsedSchema(KeptSchemaOf(bytes, "kept"));
  const auto found = FindParsedSchema(bytes);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->tables.at(0).second->TableDescription(), "kept");
  EXPECT_EQ(found->hashes, std::vector<int32_t>{42});

  std::string flipped = bytes;
  flipped[500] = 'b';
  const struct {
    const char* name;
    std::string bytes;
  } misses[] = {{"a byte changed", flipped},
                {"a byte more", bytes + 'a'},
                {"a byte less", bytes.substr(0, bytes.size() - 1)},
                {"empty", ""}};
  for (const auto& miss : misses) {
    SCOPED_TRACE(miss.name);
    EXPECT_EQ(FindParsedSchema(miss.bytes), nullptr);
  }
  {
    test_support::StructureVersionGuard other(core::StreamStructureVersion() - 1);
    EXPECT_EQ(FindParsedSchema(bytes), nullptr);
  }
  EXPECT_NE(FindParsedSchema(bytes), nullptr);
}

TEST_F(ParsedSchemasTest, KeptAgainTheSameBytesReplaceTheSchemaKeptBefore) {
  const std::string bytes = StoreTestBytes(1000, 'a');
  KeepParsedSchema(KeptSchemaOf(bytes, "first"));
  KeepParsedSchema(KeptSchemaOf(bytes, "second"));
  EXPECT_EQ(FindParsedSchema(bytes)->tables.at(0).second->TableDescription(), "second");
  const auto [count, charged] = ParsedSchemasHeld();
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(charged, KeptSchemaOf(bytes)->Charge());
}

TEST_F(ParsedSchemasTest, BoundedByBytesTheSchemasKeptLongestGoingFirst) {
  // Each schema takes a little over a quarter of the bound: three fit.
  const size_t size = kMaxParsedSchemaBytes / 4 / (1 + kDecodedBytesPerFormByte) + 1;
  std::vector<std::string> files;
  for (char tag : {'a', 'b', 'c', 'd', 'e'}) {
    files.push_back(StoreTestBytes(size, tag));
    KeepParsedSchema(KeptSchemaOf(files.back()));
    EXPECT_LE(ParsedSchemasHeld().second, kMaxParsedSchemaBytes);
  }
  EXPECT_EQ(ParsedSchemasHeld().first, 3u);
  EXPECT_EQ(FindParsedSchema(files[0]), nullptr);
  EXPECT_EQ(FindParsedSchema(files[1]), nullptr);
  for (size_t i = 2; i < files.size(); ++i) EXPECT_NE(FindParsedSchema(files[i]), nullptr) << i;

  // A schema beyond the bound on its own is not kept, and leaves the others.
  const std::string huge =
      StoreTestBytes(kMaxParsedSchemaBytes / (1 + kDecodedBytesPerFormByte) + 1, 'h');
  KeepParsedSchema(KeptSchemaOf(huge));
  EXPECT_EQ(FindParsedSchema(huge), nullptr);
  EXPECT_EQ(ParsedSchemasHeld().first, 3u);
}

// Many threads keeping and finding schemas at once, some under the same
// bytes: each finds a schema of the bytes it asks for, and the store stays
// in its bound (run under ThreadSanitizer as well).
TEST_F(ParsedSchemasTest, ThreadsKeepingAndFindingAtOnce) {
  const size_t size = kMaxParsedSchemaBytes / 6 / (1 + kDecodedBytesPerFormByte);
  std::vector<std::string> files;
  for (char tag = 'a'; tag < 'a' + 10; ++tag) files.push_back(StoreTestBytes(size, tag));
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::string& file = files[static_cast<size_t>((t + round) % 10)];
        if (const auto found = FindParsedSchema(file)) {
          if (found->bytes != file ||
              found->tables.at(0).second->TableDescription() != file.substr(size - 1)) {
            ++wrong[static_cast<size_t>(t)];
          }
        } else {
          KeepParsedSchema(KeptSchemaOf(file, file.substr(size - 1)));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << t;
  EXPECT_LE(ParsedSchemasHeld().second, kMaxParsedSchemaBytes);
}

}  // namespace
}  // namespace kov::appclient
