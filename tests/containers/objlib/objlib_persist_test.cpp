/*
 * Pins down the bytes in which containers, buckets, combos, pictures and memory streams are
 * stored. Expected records are put together from small byte helpers, compared with what an object
 * stream writes, and read back into objects. A record holds a signature, the class name, a
 * two-byte version and then the fields of the class, with element and child records nested inside.
 * Class names, versions and compare functions are looked up in registries shared by the process,
 * so a test that changes an entry restores it. Damaged input must raise a particular exception
 * class.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "containers/objlib/objlib_array.h"
#include "containers/objlib/objlib_buckets.h"
#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_graphics.h"
#include "containers/objlib/objlib_object_stream.h"
#include "containers/objlib/objlib_registry.h"
#include "containers/objlib/objlib_stack.h"
#include "containers/objlib/objlib_stream_procs.h"
#include "objlib_test_support.h"
#include "support/temp_folder.h"

namespace kov::containers {
namespace {

using objlib_test::IntKeys;
using objlib_test::Other;
using Bytes = std::vector<uint8_t>;

// Golden vectors are spelled out byte by byte from the record format; these
// helpers only concatenate bytes and the letters of class names.
Bytes B(std::initializer_list<int> bytes) {
  // Taking ints lets callers mix literals and variables in braces without narrowing errors. Each
  // value keeps only its low eight bits.
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}
Bytes Letters(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The signature is the text TPF0, and the version is a 16-bit number with the low byte first.
const Bytes kSig = B({0x54, 0x50, 0x46, 0x30});
const Bytes kV1 = B({0x01, 0x00});

// The object stream only borrows mem here, so the bytes can still be read from it after writing.
Bytes WrittenBy(TObject* obj) {
  TMemoryStream mem;
  TObjectStream os(mem);
  os.WriteObject(obj);
  return mem.Bytes();
}

std::unique_ptr<TObject> ReadFrom(const Bytes& bytes) {
  auto mem = std::make_unique<TMemoryStream>();
  mem->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, so it must go back to the start before reading.
  mem->SetPosition(0);
  // Moving the stream in makes the object stream its owner, so it is also freed when ReadObject
  // throws.
  TObjectStream os(std::move(mem));
  return os.ReadObject();
}

// Bytes the writer produces for one value.
Bytes Encoded(const std::function<void(TObjectWriter&)>& write) {
  TMemoryStream mem;
  TObjectStream os(mem);
  {
    TObjectWriter w(os);
    write(w);
    // The writer collects its output in a buffer. Without the flush, the bytes returned below
    // could be incomplete.
    w.FlushBuffer();
  }
  return mem.Bytes();
}

// Reads one value from hand-made bytes, and checks that all of them were used.
template <class T>
T Decoded(const Bytes& bytes, const std::function<T(TObjectReader&)>& read) {
  TMemoryStream mem;
  mem.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  mem.SetPosition(0);
  TObjectStream os(mem);
  TObjectReader r(os);
  T v = read(r);
  // The reader reads ahead, which puts the stream past what was used. Giving the unused bytes back
  // moves the position to the end of the value, so comparing it with the size reveals leftovers.
  r.ReturnUnusedBytes();
  EXPECT_EQ(mem.Position(), mem.Size());
  return v;
}

TEST(ObjLibPersist, IntegerBucketRecordIsByteExact) {
  const Bytes golden = {0x54, 0x50, 0x46, 0x30,  // TPF0
                        0x06, 0x0E, 'T',  'I',  'n', 't', 'e', 'g',
                        'e',  'r',  'B',  'u',  'c', 'k', 'e', 't',  // short ASCII name
                        0x01, 0x00,                                  // version 1
                        0x02, 0x04,                                  // integer 4: block size
                        0x05, 0x00, 0x00, 0x00};                     // the block
  TIntegerBucket five(5);
  EXPECT_EQ(WrittenBy(&five), golden);
  auto back = ReadFrom(golden);
  ASSERT_EQ(back->ClassName(), "TIntegerBucket");
  EXPECT_EQ(static_cast<TIntegerBucket*>(back.get())->Value(), 5);
}

// An integer takes the smallest form that holds it: tag 02 with one byte, 03 with two or 04 with
// four, in two's complement with the low byte first. The cases sit on either side of each limit.
// For example, -128 fits one byte, while -129 is FF7F and is stored as 7F FF.
TEST(ObjLibPersist, IntegerTagsBySize) {
  struct Case {
    int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, B({0x02, 0x00})},
      {127, B({0x02, 0x7F})},
      {-128, B({0x02, 0x80})},
      {128, B({0x03, 0x80, 0x00})},
      {-129, B({0x03, 0x7F, 0xFF})},
      {32767, B({0x03, 0xFF, 0x7F})},
      {-32768, B({0x03, 0x00, 0x80})},
      {32768, B({0x04, 0x00, 0x80, 0x00, 0x00})},
      {-32769, B({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
      {INT32_MIN, B({0x04, 0x00, 0x00, 0x00, 0x80})},
  };
  for (const Case& c : cases) {
    const auto v32 = static_cast<int32_t>(c.value);
    EXPECT_EQ(Encoded([&](TObjectWriter& w) { w.WriteInteger(v32); }), c.bytes) << c.value;
    EXPECT_EQ(Decoded<int32_t>(c.bytes, [](TObjectReader& r) { return r.ReadInteger(); }), v32);
    EXPECT_EQ(Decoded<int64_t>(c.bytes, [](TObjectReader& r) { return r.ReadInt64(); }), c.value);
  }
}

TEST(ObjLibPersist, SixtyFourBitLengthsAreReadWhereTheyAreWritten) {
  // 2 to the power 31 is one more than the largest signed 32-bit value, so it needs tag 13 and
  // eight bytes. The value 100 below still gets the one-byte form, even through WriteInt64.
  const Bytes twoGiB = B({0x13, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Encoded([](TObjectWriter& w) { w.WriteInt64(int64_t(1) << 31); }), twoGiB);
  EXPECT_EQ(Decoded<int64_t>(twoGiB, [](TObjectReader& r) { return r.ReadInt64(); }), int64_t(1)
                                                                                          << 31);
  EXPECT_EQ(Encoded([](TObjectWriter& w) { w.WriteInt64(int64_t(100)); }), B({0x02, 0x64}));
  // A 32-bit integer field does not take the 64-bit form.
  EXPECT_THROW(Decoded<int32_t>(twoGiB, [](TObjectReader& r) { return r.ReadInteger(); }),
               EInvalidValue);

  // A memory stream whose length carries the 64-bit form reads back.
  const Bytes record = kSig + B({0x06, 0x0D}) + Letters("TMemoryStream") + kV1 +
                       B({0x13, 0x03, 0, 0, 0, 0, 0, 0, 0}) + Letters("ABC");
  auto back = ReadFrom(record);
  auto* mem = dynamic_cast<TMemoryStream*>(back.get());
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->Bytes(), Letters("ABC"));
  // Reading leaves the new memory stream at its start, ready for use.
  EXPECT_EQ(mem->Position(), 0);
}

// ASCII text takes tag 06 with a one-byte length up to 255 characters, then tag 0C with a
// four-byte length, so 300 becomes 2C 01 00 00. Other text is stored as UTF-8 under tag 14 only if
// that is shorter than UTF-16 under tag 12. "café" takes 5 bytes against 8 and stays UTF-8, while
// "éè" takes 4 against 4 and goes to UTF-16, as does the empty string. Tag 14 counts bytes and tag
// 12 counts 16-bit units.
TEST(ObjLibPersist, StringForms) {
  const std::string ascii300(300, 'a');
  struct Case {
    std::string text;
    Bytes bytes;
  } cases[] = {
      {"", B({0x12, 0x00, 0x00, 0x00, 0x00})},
      {"abc", B({0x06, 0x03, 'a', 'b', 'c'})},
      {std::string(255, 'x'), B({0x06, 0xFF}) + Letters(std::string(255, 'x'))},
      {ascii300, B({0x0C, 0x2C, 0x01, 0x00, 0x00}) + Letters(ascii300)},
      {"caf\xC3\xA9", B({0x14, 0x05, 0x00, 0x00, 0x00, 'c', 'a', 'f', 0xC3, 0xA9})},
      {"\xC3\xA9\xC3\xA8", B({0x12, 0x02, 0x00, 0x00, 0x00, 0xE9, 0x00, 0xE8, 0x00})},
      {"\xE2\x82\xAC", B({0x12, 0x01, 0x00, 0x00, 0x00, 0xAC, 0x20})},  // euro sign
      {"\xF0\x9F\x98\x80", B({0x12, 0x02, 0x00, 0x00, 0x00, 0x3D, 0xD8, 0x00, 0xDE})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded([&](TObjectWriter& w) { w.WriteString(c.text); }), c.bytes) << c.text;
    EXPECT_EQ(Decoded<std::string>(c.bytes, [](TObjectReader& r) { return r.ReadString(); }),
              c.text);
  }
}

TEST(ObjLibPersist, ReaderAcceptsEveryStringFormAndOnlyBooleanTags) {
  auto str = [](const Bytes& b) {
    return Decoded<std::string>(b, [](TObjectReader& r) { return r.ReadString(); });
  };
  EXPECT_EQ(str(B({0x06, 0x02, 'h', 0xE9})), "h\xC3\xA9");  // ASCII forms read as Latin-1
  EXPECT_EQ(str(B({0x0C, 0x01, 0x00, 0x00, 0x00, 'q'})), "q");
  EXPECT_EQ(str(B({0x14, 0x02, 0x00, 0x00, 0x00, 'o', 'k'})), "ok");
  // A malformed byte does not stop the read; it turns into the replacement character U+FFFD.
  EXPECT_EQ(str(B({0x14, 0x01, 0x00, 0x00, 0x00, 0xFF})), "\xEF\xBF\xBD");  // malformed UTF-8
  EXPECT_THROW(str(B({0x02, 0x01})), EInvalidValue);
  // The length claims over two thousand million characters with one byte present. The read has to
  // fail for lack of data and not try to use the claimed size.
  EXPECT_THROW(str(B({0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})), EReadError);
  EXPECT_THROW(str(B({0x12, 0xFF, 0xFF, 0xFF, 0xFF})), EReadError);

  auto boolean = [](const Bytes& b) {
    return Decoded<bool>(b, [](TObjectReader& r) { return r.ReadBoolean(); });
  };
  EXPECT_FALSE(boolean(B({0x08})));
  EXPECT_TRUE(boolean(B({0x09})));
  // The integer 1 isn't taken as true: a boolean is one of two bare tags with no value byte after
  // it.
  EXPECT_THROW(boolean(B({0x02, 0x01})), EInvalidValue);
  EXPECT_EQ(Encoded([](TObjectWriter& w) {
              w.WriteBoolean(false);
              w.WriteBoolean(true);
            }),
            B({0x08, 0x09}));
}

// The value has to lie between 0 and 255, because it fills only the lowest of the four block bytes
// and B would cut off the rest.
Bytes IntBucketRecord(int v) {
  return kSig + B({0x06, 0x0E}) + Letters("TIntegerBucket") + kV1 + B({0x02, 0x04, v, 0, 0, 0});
}

TEST(ObjLibPersist, OrderedListRecordIsByteExact) {
  TOrderedList list(TIntegerBucket::ClassInfo(), &CompareIntegerBucket);
  // Inserted as 3, 1, 2 but expected in the record as 1, 2, 3, because the list is written in its
  // own order.
  for (int v : {3, 1, 2}) list.Insert(std::make_unique<TIntegerBucket>(v).release());
  const Bytes golden = kSig + B({0x06, 0x0C}) + Letters("TOrderedList") + kV1 +  //
                       B({0x06, 0x0E}) + Letters("TIntegerBucket") +             // element class
                       B({0x06, 0x14}) + Letters("CompareIntegerBucket") +       // compare function
                       B({0x02, 0x03}) +                                         // count
                       IntBucketRecord(1) + IntBucketRecord(2) + IntBucketRecord(3);
  EXPECT_EQ(WrittenBy(&list), golden);

  // Read back in a scrambled stored order: the ordered list sorts them in again.
  const Bytes scrambled = kSig + B({0x06, 0x0C}) + Letters("TOrderedList") + kV1 + B({0x06, 0x0E}) +
                          Letters("TIntegerBucket") + B({0x06, 0x14}) +
                          Letters("CompareIntegerBucket") + B({0x02, 0x03}) + IntBucketRecord(3) +
                          IntBucketRecord(1) + IntBucketRecord(2);
  auto back = ReadFrom(scrambled);
  auto* read = dynamic_cast<TOrderedList*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(IntKeys(*read), (std::vector<int>{1, 2, 3}));
  // The record holds only the function's name, and the registry turns it back into the same
  // function pointer.
  EXPECT_EQ(read->CompareFunc(), &CompareIntegerBucket);
  EXPECT_EQ(read->ObjectType(), &TIntegerBucket::ClassInfo());
  // The record has no field for ownership; a list that was read owns the elements created for it.
  EXPECT_TRUE(read->Ownership());
}

// The stack's own record holds just the element class and the compare function. The count and the
// elements belong to the complete list record nested after them, signature included.
TEST(ObjLibPersist, StackRecordNestsItsUnorderedList) {
  TStack stack(TByteBucket::ClassInfo());
  stack.Push(std::make_unique<TByteBucket>(7).release());
  const Bytes golden = kSig + B({0x06, 0x06}) + Letters("TStack") + kV1 +             //
                       B({0x06, 0x0B}) + Letters("TByteBucket") +                     //
                       B({0x06, 0x0C}) + Letters("CompareEqual") +                    //
                       kSig + B({0x06, 0x0E}) + Letters("TUnorderedList") + kV1 +     //
                       B({0x06, 0x0B}) + Letters("TByteBucket") +                     //
                       B({0x06, 0x0C}) + Letters("CompareEqual") + B({0x02, 0x01}) +  //
                       kSig + B({0x06, 0x0B}) + Letters("TByteBucket") + kV1 +
                       B({0x02, 0x01, 0x07});
  EXPECT_EQ(WrittenBy(&stack), golden);
  auto back = ReadFrom(golden);
  auto* read = dynamic_cast<TStack*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Size(), 1);
  // Pop hands the element to the test, which has to free it.
  std::unique_ptr<TObject> top(read->Pop());
  EXPECT_EQ(static_cast<TByteBucket*>(top.get())->Value(), 7);

  // A stack whose nested record is not an unordered list is refused.
  const Bytes wrong = kSig + B({0x06, 0x06}) + Letters("TStack") + kV1 + B({0x06, 0x0B}) +
                      Letters("TByteBucket") + B({0x06, 0x0C}) + Letters("CompareEqual") +
                      IntBucketRecord(1);
  // The stack's own fields are valid here, so the error comes from the class of the nested object.
  EXPECT_THROW(ReadFrom(wrong), EInvalidCast);
}

TEST(ObjLibPersist, ArrayRecordIsByteExactAndKeepsItsShape) {
  TArray a(TIntegerBucket::ClassInfo(), &CompareIntegerBucket, 10, 5);
  // Inserting in ascending order keeps the array marked as sorted, which is stored as the boolean
  // tag 09.
  for (int v : {1, 2, 3}) a.Insert(std::make_unique<TIntegerBucket>(v).release());
  const Bytes golden =
      kSig + B({0x06, 0x06}) + Letters("TArray") + kV1 +   //
      B({0x06, 0x0E}) + Letters("TIntegerBucket") +        //
      B({0x06, 0x14}) + Letters("CompareIntegerBucket") +  //
      B({0x02, 0x03, 0x02, 0x0A, 0x02, 0x05, 0x09}) +      // size capacity delta sorted
      IntBucketRecord(1) + IntBucketRecord(2) + IntBucketRecord(3);
  EXPECT_EQ(WrittenBy(&a), golden);
  auto back = ReadFrom(golden);
  auto* read = dynamic_cast<TArray*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Size(), 3);
  // The capacity comes back as 10 and not as the 3 elements present, so later inserts grow the
  // array just as before.
  EXPECT_EQ(read->Capacity(), 10);
  EXPECT_EQ(read->Delta(), 5);
  EXPECT_TRUE(read->Sorted());
  TIntegerBucket two(2);
  // BinarySearch reports positions counted from 1, so the 2 in 1, 2, 3 is found at position 2.
  EXPECT_EQ(read->BinarySearch(&two), 2);

  // Elements out of order clear the flag read; a flag read as false stays false.
  TArray unsorted(TIntegerBucket::ClassInfo(), &CompareIntegerBucket, 4, 0);
  // Here 2 goes in before 1, so the array is unsorted when written and must still be after
  // reading.
  for (int v : {2, 1}) unsorted.Insert(std::make_unique<TIntegerBucket>(v).release());
  Bytes bytes = WrittenBy(&unsorted);
  auto again = ReadFrom(bytes);
  EXPECT_FALSE(static_cast<TArray*>(again.get())->Sorted());
}

TEST(ObjLibPersist, ListsOfStringCombosKeepTheirOrder) {
  // The helper takes the base class by reference, and the other two list classes derive from it.
  // Each list therefore places the strings by its own insertion rule.
  auto fill = [](TOrderedList& l) {
    for (const char* s : {"pear", "apple", "fig"}) {
      l.Insert(std::make_unique<TStringCombo>(s, nullptr).release());
    }
  };
  auto strings = [](TObject* o) {
    // The texts are copied out, since the object passed in is often a temporary that is destroyed
    // at the end of the calling expression.
    std::vector<std::string> out;
    static_cast<TOrderedList*>(o)->ForEachCallMethod(
        [&](TObject* e, int32_t) { out.push_back(static_cast<TStringCombo*>(e)->Str()); }, 0);
    return out;
  };
  TOrderedList ordered(TStringCombo::ClassInfo(), &CompareStringCombo);
  TUnorderedList unordered(TStringCombo::ClassInfo(), &CompareStringComboNoCase);
  TCircularList circular(TStringCombo::ClassInfo(), &CompareStringCombo);
  fill(ordered);
  fill(unordered);
  fill(circular);
  EXPECT_EQ(strings(ReadFrom(WrittenBy(&ordered)).get()),
            (std::vector<std::string>{"apple", "fig", "pear"}));
  // The unordered and circular lists have to come back in the order they were filled, since no
  // sorting can restore it.
  EXPECT_EQ(strings(ReadFrom(WrittenBy(&unordered)).get()),
            (std::vector<std::string>{"pear", "apple", "fig"}));
  auto back = ReadFrom(WrittenBy(&circular));
  EXPECT_EQ(back->ClassName(), "TCircularList");
  EXPECT_EQ(strings(back.get()), (std::vector<std::string>{"pear", "apple", "fig"}));
  EXPECT_EQ(static_cast<TCircularList*>(back.get())->CompareFunc(), &CompareStringCombo);
}

TEST(ObjLibPersist, StringComboCarriesItsAttachedObject) {
  // 513 is 0201 in hexadecimal, so its two-byte block is 01 02. The boolean 09 after the text says
  // that a child record follows.
  TStringCombo combo("key", std::make_unique<TWordBucket>(uint16_t(513)).release());
  const Bytes golden = kSig + B({0x06, 0x0C}) + Letters("TStringCombo") + kV1 + B({0x06, 0x03}) +
                       Letters("key") + B({0x09}) +  //
                       kSig + B({0x06, 0x0B}) + Letters("TWordBucket") + kV1 +
                       B({0x02, 0x02, 0x01, 0x02});
  EXPECT_EQ(WrittenBy(&combo), golden);
  auto back = ReadFrom(golden);
  auto* read = static_cast<TStringCombo*>(back.get());
  EXPECT_EQ(read->Str(), "key");
  EXPECT_TRUE(read->Ownership());
  ASSERT_NE(read->Obj(), nullptr);
  EXPECT_EQ(static_cast<TWordBucket*>(read->Obj())->Value(), 513);

  TStringCombo alone("", nullptr);
  // With no attached object the record ends at the boolean 08. The empty text uses the UTF-16 form
  // with a count of zero.
  EXPECT_EQ(WrittenBy(&alone),
            kSig + B({0x06, 0x0C}) + Letters("TStringCombo") + kV1 + B({0x12, 0, 0, 0, 0, 0x08}));
}

// Each class is made, written, read and compared byte by byte, so a change in the stored block
// shows up even where two values compare equal. The plain TBucket has no compare function, hence
// the null name.
TEST(ObjLibPersist, EveryBucketClassRoundTripsThroughTheRegistry) {
  struct Case {
    std::function<std::unique_ptr<TBucket>()> make;
    const char* compareName;
  } cases[] = {
      {[] { return std::make_unique<TShortIntBucket>(int8_t(-5)); }, "CompareShortIntBucket"},
      {[] { return std::make_unique<TIntegerBucket>(-123456); }, "CompareIntegerBucket"},
      {[] { return std::make_unique<TLongIntBucket>(77); }, "CompareLongIntBucket"},
      {[] { return std::make_unique<TByteBucket>(uint8_t(250)); }, "CompareByteBucket"},
      {[] { return std::make_unique<TWordBucket>(uint16_t(60000)); }, "CompareWordBucket"},
      {[] { return std::make_unique<TCharBucket>(u'\x00E9'); }, "CompareCharBucket"},
      {[] { return std::make_unique<TBooleanBucket>(true); }, "CompareBooleanBucket"},
      {[] { return std::make_unique<TWordBoolBucket>(uint16_t(2)); }, "CompareWordBoolBucket"},
      {[] { return std::make_unique<TLongBoolBucket>(-1); }, "CompareLongBoolBucket"},
      {[] { return std::make_unique<TRealBucket>(3.25); }, "CompareRealBucket"},
      {[] { return std::make_unique<TSingleBucket>(-0.5f); }, "CompareSingleBucket"},
      {[] { return std::make_unique<TDoubleBucket>(1e-310); }, "CompareDoubleBucket"},
      {[] { return std::make_unique<TExtendedBucket>(-2.5e300); }, "CompareExtendedBucket"},
      {[] { return std::make_unique<TCompBucket>(INT64_MIN + 1); }, "CompareCompBucket"},
      {[] { return std::make_unique<TDateTimeBucket>(45291.5); }, "CompareDateTimeBucket"},
      {[] {
         const uint8_t raw[3] = {1, 2, 3};
         return std::make_unique<TBucket>(uint16_t(3), raw);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    auto original = c.make();
    const std::string name = original->ClassName();
    // Comparing addresses shows that the registry refers to the class's one description object and
    // not to a copy.
    EXPECT_EQ(&GetRegisteredClass(name), &original->ClassType()) << name;
    const Bytes bytes = WrittenBy(original.get());
    auto back = ReadFrom(bytes);
    ASSERT_EQ(back->ClassName(), name);
    auto* bucket = static_cast<TBucket*>(back.get());
    ASSERT_EQ(bucket->DataSize(), original->DataSize()) << name;
    EXPECT_EQ(std::memcmp(bucket->DataPtr(), original->DataPtr(), bucket->DataSize()), 0) << name;
    if (c.compareName != nullptr) {
      // The name is looked up to get the function, and the function is then used to get the name,
      // so both directions of the registry must agree.
      const TCompareFunc fn = GetCompareFunc(c.compareName);
      EXPECT_EQ(fn(back.get(), original.get()), cmpEqual) << name;
      EXPECT_EQ(GetCompareFuncName(fn), c.compareName);
    }
  }
}

TEST(ObjLibPersist, PicturesAndMemoryStreamsRoundTrip) {
  // The pictures are stored as a length and their bytes unchanged. The five bytes here aren't a
  // real image, so nothing on this path may depend on decoding them.
  for (const TClass* cls : {&TBitmap::ClassInfo(), &TIcon::ClassInfo(), &TMetafile::ClassInfo()}) {
    auto pic = cls->CreateInstance();
    static_cast<TGraphic*>(pic.get())->LoadFromBytes({'B', 'M', 0, 1, 2});
    const Bytes bytes = WrittenBy(pic.get());
    const std::string& name = cls->ClassName();
    EXPECT_EQ(bytes, kSig + B({0x06, int(name.size())}) + Letters(name) + kV1 +
                         B({0x02, 0x05, 'B', 'M', 0, 1, 2}));
    auto back = ReadFrom(bytes);
    EXPECT_EQ(static_cast<TGraphic*>(back.get())->Bytes(), (Bytes{'B', 'M', 0, 1, 2}));
  }
  TMemoryStream mem;
  mem.Write("xyz", 3);
  // The stream stands at its end after the write above, yet all three bytes are stored. Writing a
  // memory stream covers its whole content and leaves it at position 0.
  const Bytes bytes = WrittenBy(&mem);
  EXPECT_EQ(bytes, kSig + B({0x06, 0x0D}) + Letters("TMemoryStream") + kV1 +
                       B({0x02, 0x03, 'x', 'y', 'z'}));
  EXPECT_EQ(mem.Position(), 0);
}

TEST(ObjLibPersist, RegistryRefusesDuplicatesAndKeepsTheFirst) {
  try {
    // The procedures passed belong to another class, so if the refused call had replaced the
    // entry, the check of the write procedure below would show it.
    RegisterStreamable(TArray::ClassInfo(), {&ReadBucket}, {&WriteBucket});
    ADD_FAILURE();
  } catch (const EDuplicateRegisteredClass& e) {
    EXPECT_EQ(e.Message(), "Duplicate registered class");
  }
  EXPECT_EQ(GetStreamableInterface("TArray").GetWriteProc(1), &WriteArray);
  try {
    RegisterCompareFunction("CompareLess", &CompareGreater);
    ADD_FAILURE();
  } catch (const EDuplicateCompareFunc& e) {
    EXPECT_EQ(e.Message(), "Duplicate compare function");
  }
  // Both directions are checked after the refused call: the name still finds its first function,
  // and CompareGreater still has its own name.
  EXPECT_EQ(GetCompareFunc("CompareLess"), &CompareLess);
  EXPECT_EQ(GetCompareFuncName(&CompareGreater), "CompareGreater");
}

TEST(ObjLibPersist, LookUpsAreCaseSensitiveAndComplete) {
  try {
    // Only the letter case differs from a registered name, so a look-up that ignored case would
    // succeed.
    GetCompareFunc("compareless");
    ADD_FAILURE();
  } catch (const ECompareFuncNotRegistered& e) {
    EXPECT_EQ(e.Message(), "Compare function not registered");
  }
  EXPECT_THROW(GetCompareFunc("NoSuchFunction"), ECompareFuncNotRegistered);
  // A function that was never registered has no name, and neither has a null pointer. Such a
  // lookup raises an error and doesn't return an empty name.
  EXPECT_THROW(GetCompareFuncName(&objlib_test::CompareTracked), ECompareFuncNotRegistered);
  EXPECT_THROW(GetCompareFuncName(nullptr), ECompareFuncNotRegistered);
  try {
    GetStreamableInterface("tarray");
    ADD_FAILURE();
  } catch (const EClassNotRegistered& e) {
    EXPECT_EQ(e.Message(), "Class not registered");
  }
  // The library's classes are all there, and nothing else but what this
  // program's own tests register (in whatever order they ran); the abstract
  // ones are not.
  const std::set<std::string> library = {
      "TStringCombo",    "TBucket",     "TShortIntBucket", "TIntegerBucket", "TLongIntBucket",
      "TByteBucket",     "TWordBucket", "TCharBucket",     "TBooleanBucket", "TWordBoolBucket",
      "TLongBoolBucket", "TRealBucket", "TDateTimeBucket", "TSingleBucket",  "TDoubleBucket",
      "TExtendedBucket", "TCompBucket", "TOrderedList",    "TUnorderedList", "TCircularList",
      "TBitmap",         "TIcon",       "TMetafile",       "TMemoryStream",  "TStack",
      "TArray"};
  ASSERT_EQ(library.size(), 26u);
  for (const std::string& name : library) {
    EXPECT_EQ(GetStreamableInterface(name).DefaultWriteProcVersion(), 1) << name;
  }
  // The registry outlives a single test, so this class may or may not be present depending on
  // which tests ran before. A new class registered by a test has to be added here.
  const std::set<std::string> registeredByTests = {"Versioned"};
  std::set<std::string> registered;
  TUnorderedList& registry = GetObjectRegistry();
  // The registry is itself a list of entries, read by position counting from 1.
  for (int32_t i = 1; i <= registry.Size(); ++i) {
    const auto* entry = static_cast<TStreamableInterface*>(registry.GetNthObj(i));
    if (!registeredByTests.contains(entry->RegisteredClassName())) {
      registered.insert(entry->RegisteredClassName());
    }
  }
  EXPECT_EQ(registered, library);
  // These are the 15 typed bucket comparisons, the 2 for string combos and the 3 that give a fixed
  // answer. Adding a registered compare function changes this number.
  EXPECT_EQ(GetCompareFuncRegistry().Size(), 20);
  EXPECT_THROW(GetStreamableInterface("TContainer"), EClassNotRegistered);
  EXPECT_THROW(GetStreamableInterface("TNodeContainer"), EClassNotRegistered);
}

TEST(ObjLibPersist, VersionsOutsideTheProcedureListsAreRefused) {
  TStreamableInterface& entry = GetStreamableInterface("TArray");
  // Versions count from 1 up to the number of registered procedures. TArray has one, so 0 and 2
  // are both out of range, and a refused change leaves the default as it was.
  EXPECT_THROW(entry.SetDefaultWriteProcVersion(0), EClassVersionNotRegistered);
  EXPECT_THROW(entry.SetDefaultWriteProcVersion(2), EClassVersionNotRegistered);
  EXPECT_EQ(entry.DefaultWriteProcVersion(), 1);
  EXPECT_THROW(entry.GetReadProc(0), EClassVersionNotRegistered);
  EXPECT_THROW(entry.GetWriteProc(2), EClassVersionNotRegistered);

  Bytes v2 = IntBucketRecord(5);
  v2[20] = 0x02;  // the version bytes follow the 4-byte signature and the 16-byte name
  try {
    ReadFrom(v2);
    ADD_FAILURE();
  } catch (const EClassVersionNotRegistered& e) {
    EXPECT_EQ(e.Message(), "Class version not registered");
  }
  Bytes v0 = IntBucketRecord(5);
  v0[20] = 0x00;
  EXPECT_THROW(ReadFrom(v0), EClassVersionNotRegistered);
}

// A class with two versions: version 1 writes one integer, version 2 two.
class Versioned : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  // Both start at zero, which is what b keeps when a version 1 record holds only a.
  int a = 0, b = 0;
};
KOV_OBJLIB_DEFINE_CLASS(Versioned, TObject)

void RegisterVersionedOnce() {
  // Registering a class twice raises an error, so the static initialiser makes sure it happens
  // once, even if the test runs repeatedly.
  static const bool done = [] {
    // The place in each list gives the version: the first procedure handles version 1 and the
    // second version 2. New versions therefore go at the end, or records already stored would be
    // read by the wrong procedure.
    RegisterStreamable(
        Versioned::ClassInfo(),
        {[](TObject* o, TObjectReader& r) { static_cast<Versioned*>(o)->a = r.ReadInteger(); },
         [](TObject* o, TObjectReader& r) {
           static_cast<Versioned*>(o)->a = r.ReadInteger();
           static_cast<Versioned*>(o)->b = r.ReadInteger();
         }},
        {[](TObject* o, TObjectWriter& w) { w.WriteInteger(static_cast<Versioned*>(o)->a); },
         [](TObject* o, TObjectWriter& w) {
           w.WriteInteger(static_cast<Versioned*>(o)->a);
           w.WriteInteger(static_cast<Versioned*>(o)->b);
         }});
    return true;
  }();
  (void)done;
}

TEST(ObjLibPersist, NewestVersionIsWrittenUnlessToldOtherwise) {
  RegisterVersionedOnce();
  TStreamableInterface& entry = GetStreamableInterface("Versioned");
  EXPECT_EQ(entry.DefaultWriteProcVersion(), 2);
  Versioned v;
  v.a = 1;
  v.b = 2;
  const Bytes head = kSig + B({0x06, 0x09}) + Letters("Versioned");
  // After the version bytes 02 00 come two one-byte integers, 1 for a and 2 for b. Written as
  // version 1 below, the record stops after a.
  EXPECT_EQ(WrittenBy(&v), head + B({0x02, 0x00, 0x02, 0x01, 0x02, 0x02}));
  entry.SetDefaultWriteProcVersion(1);
  EXPECT_EQ(WrittenBy(&v), head + B({0x01, 0x00, 0x02, 0x01}));
  // The entry is shared by the whole process, so the default goes back to the newest version for
  // later users.
  entry.SetDefaultWriteProcVersion(2);
  // The version in the record chooses the reading procedure, not the default for writing, so an
  // old record stays readable while version 2 is the default.
  auto back = ReadFrom(head + B({0x01, 0x00, 0x02, 0x07}));
  EXPECT_EQ(static_cast<Versioned*>(back.get())->a, 7);
  EXPECT_EQ(static_cast<Versioned*>(back.get())->b, 0);
}

TEST(ObjLibPersist, UnregisteredClassWritesNothing) {
  TMemoryStream mem;
  TObjectStream os(mem);
  Other other;
  EXPECT_THROW(os.WriteObject(&other), EClassNotRegistered);
  // The class has to be looked up before the signature goes out; otherwise a refused object would
  // leave a stray piece of a record behind.
  EXPECT_EQ(mem.Size(), 0);
  EXPECT_EQ(os.NestedLevel(), 0);

  const Bytes unknown = kSig + B({0x06, 0x05}) + Letters("Other") + kV1;
  EXPECT_THROW(ReadFrom(unknown), EClassNotRegistered);
}

TEST(ObjLibPersist, FailureInsideAChildLeavesTheStreamUsable) {
  TMemoryStream mem;
  TObjectStream os(mem);
  // The combo's class is registered but its child's is not, so the failure comes after part of the
  // record has been written.
  TStringCombo combo("k", std::make_unique<Other>().release());
  EXPECT_THROW(os.WriteObject(&combo), EClassNotRegistered);
  // The nesting level has to be wound back when an exception passes through. If it stayed up,
  // later top-level calls on this stream would be taken for nested ones.
  EXPECT_EQ(os.NestedLevel(), 0);
  // What was written before the failure stays written.
  EXPECT_EQ(mem.Bytes(),
            kSig + B({0x06, 0x0C}) + Letters("TStringCombo") + kV1 + B({0x06, 0x01, 'k', 0x09}));

  TIntegerBucket five(5);
  mem.Clear();
  os.WriteObject(&five);
  EXPECT_EQ(mem.Bytes(), IntBucketRecord(5));

  // An array whose compare function is not registered fails after its class name.
  TArray a(TIntegerBucket::ClassInfo(), &objlib_test::CompareTracked, 2, 0);
  mem.Clear();
  // The element class name is already out when the compare function turns out to have no
  // registered name, so the record ends there.
  EXPECT_THROW(os.WriteObject(&a), ECompareFuncNotRegistered);
  EXPECT_EQ(mem.Bytes(), kSig + B({0x06, 0x06}) + Letters("TArray") + kV1 + B({0x06, 0x0E}) +
                             Letters("TIntegerBucket"));

  // A list cut short inside its second element.
  TUnorderedList list(TIntegerBucket::ClassInfo(), &CompareIntegerBucket);
  for (int v : {1, 2}) list.Insert(std::make_unique<TIntegerBucket>(v).release());
  mem.Clear();
  os.WriteObject(&list);
  Bytes cut = mem.Bytes();
  // Each bucket record ends in a four-byte block, so dropping 3 bytes leaves the second bucket
  // with one of its four.
  cut.resize(cut.size() - 3);
  mem.Clear();
  mem.Write(cut.data(), int64_t(cut.size()));
  // The write above left the position at the end, so the stream must be rewound before the object
  // can be read.
  os.Rewind();
  EXPECT_THROW(os.ReadObject(), EReadError);
  EXPECT_EQ(os.NestedLevel(), 0);
  mem.Clear();
  os.WriteObject(&five);
  os.Rewind();
  // The same object stream still reads correctly after the failed read, with nothing left over
  // from the damaged record.
  EXPECT_EQ(static_cast<TIntegerBucket*>(os.ReadObject().get())->Value(), 5);
}

TEST(ObjLibPersist, BadInputRaisesTheReadersErrors) {
  // The last signature byte is 31 where 30 is expected, so the record is refused before its name
  // matters. The next case breaks off inside the signature and counts as a read error instead.
  EXPECT_THROW(ReadFrom(B({0x54, 0x50, 0x46, 0x31, 0x06, 0x01, 'X'})), EInvalidStreamFormat);
  EXPECT_THROW(ReadFrom(B({0x54, 0x50})), EReadError);
  EXPECT_THROW(ReadFrom(kSig + B({0x02, 0x05})), EInvalidValue);  // name with an integer tag
  // A block size beyond the bytes that follow; a size too big for 16 bits.
  const Bytes head = kSig + B({0x06, 0x07}) + Letters("TBucket") + kV1;
  // EA60 is 60000, a legal 16-bit block size, so this fails only because a single byte follows.
  // The next size, 10000 in hexadecimal, is 65536 and one too large for 16 bits, and the one-byte
  // FF after it is -1. Those two are refused as values.
  EXPECT_THROW(ReadFrom(head + B({0x04, 0x60, 0xEA, 0x00, 0x00, 0x01})), EReadError);
  EXPECT_THROW(ReadFrom(head + B({0x04, 0x00, 0x00, 0x01, 0x00})), EInvalidValue);
  EXPECT_THROW(ReadFrom(head + B({0x02, 0xFF})), EInvalidValue);
  // A memory stream claiming far more bytes than there are.
  EXPECT_THROW(ReadFrom(kSig + B({0x06, 0x0D}) + Letters("TMemoryStream") + kV1 +
                        B({0x13, 0, 0, 0, 0, 0, 0, 0, 0x40})),
               EReadError);
  // A list whose element is of the wrong class.
  const Bytes wrongElement = kSig + B({0x06, 0x0E}) + Letters("TUnorderedList") + kV1 +
                             B({0x06, 0x0B}) + Letters("TByteBucket") + B({0x06, 0x0C}) +
                             Letters("CompareEqual") + B({0x02, 0x01}) + IntBucketRecord(1);
  // The list declares byte buckets as elements, so the integer bucket reads correctly as a record
  // but fails the type check on insertion.
  EXPECT_THROW(ReadFrom(wrongElement), EInvalidObjectType);
  // An integer bucket record with a one-byte block reads without over-reading.
  auto small =
      ReadFrom(kSig + B({0x06, 0x0E}) + Letters("TIntegerBucket") + kV1 + B({0x02, 0x01, 0x09}));
  // The block supplies only the lowest byte, 09, and the other three count as zero, which gives 9.
  EXPECT_EQ(static_cast<TIntegerBucket*>(small.get())->Value(), 9);
}

// Gives a chain of depth combos, each holding the next: depth - 1 records announce a child with
// 09, and the last one closes the chain with 08. The depth has to be at least 1, because the
// closing record is added in any case.
Bytes NestedCombos(int depth) {
  const Bytes withChild =
      kSig + B({0x06, 0x0C}) + Letters("TStringCombo") + kV1 + B({0x06, 0x01, 'k', 0x09});
  Bytes out;
  for (int i = 1; i < depth; ++i) out.insert(out.end(), withChild.begin(), withChild.end());
  return out + kSig + B({0x06, 0x0C}) + Letters("TStringCombo") + kV1 + B({0x06, 0x01, 'k', 0x08});
}

TEST(ObjLibPersist, DeeplyNestedRecordsAreRefusedBeforeTheStackRunsOut) {
  // The limit itself is still allowed and one level more is refused. The depth of 100000 shows
  // that reading stops at the limit and doesn't first descend through the whole input.
  auto ok = ReadFrom(NestedCombos(kMaxObjectNesting));
  int depth = 0;
  // Following the attached objects counts the levels that were really built, the outermost
  // included.
  for (TObject* o = ok.get(); o != nullptr; o = static_cast<TStringCombo*>(o)->Obj()) ++depth;
  EXPECT_EQ(depth, kMaxObjectNesting);
  EXPECT_THROW(ReadFrom(NestedCombos(kMaxObjectNesting + 1)), EInvalidStreamFormat);
  EXPECT_THROW(ReadFrom(NestedCombos(100000)), EInvalidStreamFormat);
}

TEST(ObjLibPersist, PositionsAfterTopLevelCalls) {
  TMemoryStream mem;
  TObjectStream os(mem);
  TIntegerBucket one(1), two(2);
  os.WriteObject(&one);
  EXPECT_EQ(mem.Position(), int64_t(IntBucketRecord(1).size()));
  os.WriteObject(&two);
  // The position stands after the last byte written, which counts as the end of the stream.
  EXPECT_TRUE(os.EndOfStream());
  os.Rewind();
  EXPECT_FALSE(os.EndOfStream());
  auto first = os.ReadObject();
  // The reader read ahead, but the stream stands just after the first record.
  EXPECT_EQ(mem.Position(), int64_t(IntBucketRecord(1).size()));
  // This works only because the first read put the stream back to the exact end of its record;
  // bytes lost to reading ahead would make the second signature fail.
  auto second = os.ReadObject();
  EXPECT_EQ(static_cast<TIntegerBucket*>(second.get())->Value(), 2);
  EXPECT_TRUE(os.EndOfStream());
}

TEST(ObjLibPersist, FileStreamRoundTrip) {
  const test_support::TempFolder temp("objlib_stream");
  const std::string path = temp / "objects.bin";
  {
    // The inner scope destroys the object stream, and the file with it, before the same path is
    // opened for reading.
    auto os = TObjectStream::CreateFromFile(path, fmCreate);
    // The capacity of 3 is full when the fourth value arrives, so the array grows by its delta of
    // 2 to 5, the capacity expected after reading.
    TArray a(TDoubleBucket::ClassInfo(), &CompareDoubleBucket, 3, 2);
    for (double d : {0.5, -1.0, 8.0, 2.0}) a.Insert(std::make_unique<TDoubleBucket>(d).release());
    os->WriteObject(&a);
    TStringCombo after("after", nullptr);
    os->WriteObject(&after);
  }
  {
    auto os = TObjectStream::CreateFromFile(path, fmOpenRead | fmShareDenyWrite);
    auto back = os->ReadObject();
    auto* a = static_cast<TArray*>(back.get());
    EXPECT_EQ(a->Size(), 4);
    EXPECT_EQ(a->Capacity(), 5);
    // 0.5 followed by -1.0 is out of order, so the flag was stored as false. After QuickSort the
    // smallest value, -1.0, is at position 1.
    EXPECT_FALSE(a->Sorted());
    a->QuickSort();
    EXPECT_EQ(static_cast<TDoubleBucket*>(a->GetObj(1))->Value(), -1.0);
    // The second object follows directly in the file. The temporary that owns it lives until the
    // comparison is finished.
    EXPECT_EQ(static_cast<TStringCombo*>(os->ReadObject().get())->Str(), "after");
    EXPECT_TRUE(os->EndOfStream());
  }
  // The same bad path gives a different exception class depending on whether the file was to be
  // opened or created.
  EXPECT_THROW(TObjectStream::CreateFromFile("/nonexistent/dir/x", fmOpenRead), EFOpenError);
  EXPECT_THROW(TObjectStream::CreateFromFile("/nonexistent/dir/x", fmCreate), EFCreateError);
}

TEST(ObjLibPersist, ObjectStreamOwnsItsByteStreamUnlessToldOtherwise) {
  auto mem = std::make_unique<TMemoryStream>();
  // The plain pointer is kept so that the stream can be taken back after its ownership has moved
  // into the object stream.
  TMemoryStream* raw = mem.get();
  std::unique_ptr<TMemoryStream> reclaimed;
  {
    TObjectStream os(std::move(mem));
    EXPECT_TRUE(os.FreeStreamOnDestroy());
    // This must come before os is destroyed. Two holders know the stream from here on, and with
    // the flag off only reclaimed frees it.
    os.SetFreeStreamOnDestroy(false);
    reclaimed.reset(raw);
  }
  reclaimed->Write("ok", 2);  // still alive
  EXPECT_EQ(reclaimed->Size(), 2);
  TMemoryStream kept;
  TObjectStream borrowed(kept);
  // An object stream built from a reference leaves the stream to its owner; freeing kept, a local
  // variable, would be an error.
  EXPECT_FALSE(borrowed.FreeStreamOnDestroy());
}

}  // namespace
}  // namespace kov::containers
