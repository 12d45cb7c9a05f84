/*
 * Writes a dataset field's value into column 0 of a record block and compares the stored bytes
 * with those expected, for text, blobs, numbers and time stamps. FakeField plays the dataset's
 * side and hands out the value and the bytes a case gave it, while Stored reads the block back.
 * Each write goes over a column that already has contents, so clearing it and leaving it alone
 * give different results. A second test checks the size a value needs before it is written.
 */
#include "schema/records/ds_field_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kov::schema {
namespace {

// A dataset field holding one value: Value() as given, and its native or
// blob bytes when it has any.
class FakeField : public TDSFieldView {
 public:
  // The value and the bytes are independent of each other. Without bytes, GetData and GetBlobData
  // return false, which is how a case describes a field with no data.
  FakeField(core::TFieldType type, core::Variant value, std::optional<std::vector<uint8_t>> bytes,
            bool blob = false, int32_t size = 0)
      : type_(type), value_(std::move(value)), bytes_(std::move(bytes)), blob_(blob), size_(size) {}
  core::TFieldType DataType() override { return type_; }
  bool IsBlobField() override { return blob_; }
  // Looks at the value alone. The text, integer and blob cases give a null value together with
  // bytes and still expect those bytes to be stored, so for these columns the writer has to go by
  // the data calls.
  bool IsNull() override { return value_.IsNull(); }
  core::Variant Value() override { return value_; }
  bool GetBlobData(std::vector<uint8_t>& bytes) override {
    if (!bytes_) return false;
    bytes = *bytes_;
    return true;
  }
  // Copies all the bytes without a length check; the caller's buffer must have room for DataSize()
  // bytes.
  bool GetData(void* buffer) override {
    if (!bytes_) return false;
    std::memcpy(buffer, bytes_->data(), bytes_->size());
    return true;
  }
  int32_t DataSize() override { return bytes_ ? static_cast<int32_t>(bytes_->size()) : 4; }
  int32_t Size() override { return size_; }

 private:
  core::TFieldType type_;
  core::Variant value_;
  std::optional<std::vector<uint8_t>> bytes_;
  bool blob_;
  int32_t size_;
};

// Pads with zeros up to size and never shortens: Bytes("AB", 3) is A, B and a terminator, while
// Bytes("abc") stays at 3 bytes.
std::vector<uint8_t> Bytes(const std::string& text, size_t size = 0) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

template <class T>
std::vector<uint8_t> BytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The stored bytes of column 0; nullopt for null.
std::optional<std::vector<uint8_t>> Stored(const TRecordBlock& block, const TBlockField& column,
                                           int width) {
  const uint32_t count = column.FieldType == core::ftWideString ? 2 : 1;
  // The filler makes bytes that the read did not write stand out in a failed comparison.
  std::vector<uint8_t> out(1024, 0xEE);
  if (!GetFieldData(block, column, out.data(), hd_Now, 0, width)) return std::nullopt;
  // The reported size includes the terminator, 1 byte for text and 2 for wide text. It is cut off
  // so that cases can list the characters only.
  out.resize(static_cast<size_t>(GetFieldDataSize(block, column, width)) -
             (column.FieldType == core::ftString ? 1 : column.FieldType == core::ftWideString ? count : 0));
  return out;
}

// Text of a single blank is stored as null, and so is empty wide text at version 28. A null wide
// text clears the column at version 129 but leaves the earlier contents at 28. The UTF-8 input 68
// C3 A9 becomes the UTF-16 bytes 68 00 E9 00, and a wide memo of 3 bytes gains a zero to reach a
// whole number of 2-byte units.
TEST(WriteDSFieldToFieldData, EachKindOfValueTakesItsStoredForm) {
  const core::TDateTime when = 45000.5;
  const core::Variant null = core::Variant::Null();
  const std::vector<uint8_t> previous = Bytes("zz");
  struct Case {
    const char* what;
    TBlockField column;
    FakeField field;
    int32_t version;
    std::optional<std::vector<uint8_t>> stored;
  } cases[] = {
      {"time stamp", {0, core::ftTimeStamp, 8}, {core::ftTimeStamp, core::Variant(when), std::nullopt}, 129,
       BytesOf(DateTimeToTimeStampMSecs(when))},
      {"null time stamp", {0, core::ftTimeStamp, 8}, {core::ftTimeStamp, null, std::nullopt}, 129, std::nullopt},
      {"blob", {0, core::ftBlob, 16}, {core::ftBlob, null, Bytes("abc"), true}, 129, Bytes("abc")},
      {"blob without data", {0, core::ftBlob, 16}, {core::ftBlob, null, std::nullopt, true}, 129, std::nullopt},
      {"odd wide memo is padded", {0, core::ftWideMemo, 16}, {core::ftWideMemo, null, Bytes("abc"), true}, 129,
       Bytes("abc", 4)},
      {"wide text", {0, core::ftWideString, 4}, {core::ftWideString, core::Variant(std::string("h\xC3\xA9")), std::nullopt},
       129, Bytes(std::string("h\0\xE9\0", 4))},
      {"wide text of one blank", {0, core::ftWideString, 4}, {core::ftWideString, core::Variant(std::string(" ")), std::nullopt},
       129, std::nullopt},
      {"null wide text", {0, core::ftWideString, 4}, {core::ftWideString, null, std::nullopt}, 129, std::nullopt},
      {"null wide text of old streams writes nothing", {0, core::ftWideString, 4},
       {core::ftWideString, null, std::nullopt}, 28, Bytes(std::string("z\0z\0", 4))},
      {"empty wide text of old streams", {0, core::ftWideString, 4},
       {core::ftWideString, core::Variant(std::string("")), std::nullopt}, 28, std::nullopt},
      {"text", {0, core::ftString, 10}, {core::ftString, null, Bytes("AB", 3), false, 10}, 129, Bytes("AB")},
      {"text of one blank", {0, core::ftString, 10}, {core::ftString, null, Bytes(" ", 2), false, 10}, 129,
       std::nullopt},
      {"text without a value", {0, core::ftString, 10}, {core::ftString, null, std::nullopt, false, 10}, 129,
       std::nullopt},
      {"BCD", {0, core::ftBCD, 8}, {core::ftBCD, core::Variant(1.5), std::nullopt}, 129, BytesOf(1.5)},
      {"integer", {0, core::ftInteger, 4}, {core::ftInteger, null, BytesOf<int32_t>(42)}, 129,
       BytesOf<int32_t>(42)},
      {"integer without data", {0, core::ftInteger, 4}, {core::ftInteger, null, std::nullopt}, 129,
       std::nullopt},
  };
  for (Case& c : cases) {
    for (int width : {2, 4}) {
      // Wide text from version 43 on is tried with 4-byte offsets only; the version 28 cases run
      // with both widths.
      if (c.column.FieldType == core::ftWideString && width == 2 && c.version >= 43) continue;
      TRecordBlock block = NewRecordBlock(1, width);
      // Every column starts with a value, so that a null write shows.
      if (c.column.FieldType == core::ftWideString) {
        const char16_t zz[] = u"zz\0\0\0\0";
        WriteFieldData(block, c.column, zz, -1, width, c.version);
      } else {
        // Two bytes are written whatever the column's own size, since all that matters is that the
        // column is not null beforehand.
        WriteFieldData(block, c.column, previous.data(), 2, width, c.version);
      }
      // Storing a null is a success too, so the result code says nothing about whether a value is
      // present.
      EXPECT_EQ(WriteDSFieldToFieldData(block, c.column, c.field, width, c.version), dwSuccess);
      EXPECT_EQ(Stored(block, c.column, width), c.stored) << c.what << " width " << width;
    }
  }
}

TEST(WriteDSFieldToFieldData, SizeRequiredFollowsTheColumnsType) {
  // The three characters sit in 5 bytes, so the text's length and the field's data size give
  // different answers below.
  FakeField text(core::ftString, core::Variant(std::string("abc")), Bytes("abc", 5));
  FakeField wide(core::ftWideString, core::Variant(std::string("h\xC3\xA9")), std::nullopt);
  FakeField none(core::ftWideString, core::Variant::Null(), std::nullopt);
  FakeField number(core::ftInteger, core::Variant(7), BytesOf<int32_t>(7));
  // Counts the characters up to the terminator, 3, and not the 5 bytes of data.
  EXPECT_EQ(GetSizeRequiredToStore({0, core::ftString, 20}, text, 129), 3);
  EXPECT_EQ(GetSizeRequiredToStore({0, core::ftString, 4}, text, 88), 5) << "short text below 89 takes its data size";
  // Two UTF-16 units take 4 bytes and the terminator 2 more. A null wide text needs 0, without
  // even a terminator.
  EXPECT_EQ(GetSizeRequiredToStore({0, core::ftWideString, 20}, wide, 129), 6);
  EXPECT_EQ(GetSizeRequiredToStore({0, core::ftWideString, 20}, none, 129), 0);
  EXPECT_EQ(GetSizeRequiredToStore({0, core::ftInteger, 4}, number, 129), 4);
}

}  // namespace
}  // namespace kov::schema
