/*
 * Exercises streamable objects from their binary form up to the services built on it. Two small
 * classes with known bytes serve throughout: they are hashed, written to and read from object
 * lists and string lists, created by name through a class registry, filled from an object store,
 * and read and changed through their property tables. List bytes are compared with hand-written
 * hex in both directions, so a change of layout shows even when writer and reader still agree with
 * each other. The object and string list cases also feed cut streams and impossible counts. The
 * last test covers saving text to a file with or without a byte order mark.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "containers/handlers.h"
#include "core/objects/class_registry.h"
#include "core/stream/stream_version.h"
#include "core/objects/streamable.h"
#include "core/stream/structure_hash.h"
#include "core/stream/value_encoding.h"
#include "support/error_of.h"
#include "support/hex.h"
#include "support/temp_folder.h"

namespace kov::core {
namespace {

using test_support::Hex;

using test_support::ErrorOf;

// A small streamable class: a number and a name; 64-bit and object
// properties for the property-table tests.
class TPoint : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TPoint"; }
  CFactoryMadeClass ClassType() const override { return StreamableClassOf<TPoint>(); }
  // The table is built once, on the first call, and shared by all objects of the class. Passing
  // the base class's table makes the inherited properties come first, an order that the property
  // table test relies on.
  static const TPropertyTable& ClassProperties() {
    static const TPropertyTable table =
        TPropertyTableBuilder<TPoint>(&TStreamableObject::ClassProperties())
            .Integer("X", &TPoint::X, &TPoint::SetX)
            .String("Name", &TPoint::Name, &TPoint::SetName)
            .Int64("Big", &TPoint::Big, &TPoint::SetBig)
            .Object<TPoint>("Next", &TPoint::NextPoint, &TPoint::SetNext)
            .Build();
    return table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // The binary form holds x and then name; big and next are not part of it. ReadFromStream must
  // take the fields in the same order, because the bytes carry no field names. A point with the
  // name "a" takes 4 + 4 + 2 = 10 bytes.
  void WriteToStream(TStream& s) override {
    writeIntToStream(x, s);
    writeStringToStream(name, s);
  }
  void ReadFromStream(TStream& s) override {
    x = ReadIntFromStream(s);
    name = ReadStringFromStream(s);
  }

  int32_t X() const { return x; }
  void SetX(int32_t v) { x = v; }
  const std::string& Name() const { return name; }
  void SetName(const std::string& v) { name = v; }
  int64_t Big() const { return big; }
  void SetBig(int64_t v) { big = v; }
  TPoint* NextPoint() const { return next.get(); }
  // Takes ownership; a point held before is destroyed.
  void SetNext(std::unique_ptr<TPoint> p) { next = std::move(p); }

  int32_t x = 0;
  std::string name;
  int64_t big = 0;
  std::unique_ptr<TPoint> next;
};

// Shared ownership lets the same helper serve the object lists, which are given raw pointers, and
// the string lists, which are given the shared pointer through AsListObject.
std::shared_ptr<TPoint> Point(int32_t x, std::string name) {
  auto p = std::make_shared<TPoint>();
  p->x = x;
  p->name = std::move(name);
  return p;
}

// ---------------------------------------------------------------- structure hash

class TAbc : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TAbc"; }
  // The form is fixed: a count of 3 and three two-byte units, ten bytes in all, so its hash can be
  // worked out by hand.
  void WriteToStream(TStream& s) override { writeStringToStream("abc", s); }
};

TEST(StructureHash, ElfHashOfTheBinaryForm) {
  THashStream raw(0, 0);
  raw.WriteBuffer("abc", 3);
  // Each step multiplies by 16 and adds the byte: 97, then 97 * 16 + 98 = 1650, then 1650 * 16 +
  // 99 = 26499. The value is still too small for the step that folds the top four bits back in.
  EXPECT_EQ(raw.HashVal(), 26499);
  EXPECT_EQ(raw.Size(), 3);

  TAbc abc;
  EXPECT_EQ(abc.GetStructureVersion(), 1);
  // The hash starts from the structure version, 1, and runs over the ten bytes of the form. Here
  // the folding of the top four bits does take part, and the last step leaves 0x06171630, which is
  // 102176304.
  EXPECT_EQ(abc.HashVal(1252), 102176304);
  EXPECT_EQ(abc.HashVal(65001), 102176304) << "the code page does not change the string form";

  // The same bytes written to a memory stream hash alike.
  TMemoryStream bytes;
  abc.WriteToStream(bytes);
  // The last argument is the start value and has to equal the structure version for the two hashes
  // to agree.
  EXPECT_EQ(containers::HashBuffer(bytes.Bytes().data(), static_cast<int32_t>(bytes.Size()), 1),
            102176304);
  EXPECT_EQ(TStreamableObject().HashVal(0), 1) << "an empty form leaves the version";
}

TEST(StructureHash, ReadingIsAnAbstractCall) {
  THashStream hash(0, 0);
  char c;
  // A hash stream keeps no bytes to give back, so reading fails whether it is called directly or
  // through the string functions.
  EXPECT_EQ(ErrorOf([&] { hash.Read(&c, 1); }), "Abstract Error");
  EXPECT_EQ(ErrorOf([&] { hash.ReadString(); }), "Abstract Error");
  EXPECT_EQ(ErrorOf([&] { ReadStringFromStream(hash); }), "Abstract Error");
}

// ---------------------------------------------------------------- lists

const char* const kTwoPoints =
    "02 00 00 00 "
    "01 00 00 00 01 00 00 00 61 00 "
    "02 00 00 00 00 00 00 00";

// The expected bytes are the count 2, then x = 1 with the name "a", then x = 2 with an empty name.
// No class name is stored, so the reader has to be told which class to create.
TEST(ObjectLists, GoldenBytesBothWays) {
  auto a = Point(1, "a"), b = Point(2, "");
  TMemoryStream out;
  ListToStream(out, {a.get(), b.get()});
  EXPECT_EQ(out.Bytes(), Hex(kTwoPoints));

  TMemoryStream in(Hex(kTwoPoints));
  std::vector<std::unique_ptr<TStreamableObject>> list;
  StreamToList(in, list, StreamableClassOf<TPoint>());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->ClassName(), "TPoint");
  EXPECT_EQ(static_cast<TPoint&>(*list[0]).name, "a");
  EXPECT_EQ(static_cast<TPoint&>(*list[1]).x, 2);
  // Nothing may be left over: the objects carry no lengths, so a byte too many or too few would
  // shift whatever follows the list.
  EXPECT_EQ(in.Position(), in.Size());
}

TEST(ObjectLists, FilteredListAsksThePredicateTwice) {
  auto a = Point(1, "a"), b = Point(2, ""), c = Point(3, "c");
  std::map<TStreamableObject*, int> asked;
  TMemoryStream out;
  // The count stands ahead of the objects, so the predicate is asked in one round for the count
  // and in another for the writing. It must give the same answer in both, or the count would not
  // match the objects that follow.
  FilteredListToStream(out, {c.get(), a.get(), b.get()}, [&](TStreamableObject& o) {
    ++asked[&o];
    return &o != c.get();
  });
  EXPECT_EQ(out.Bytes(), Hex(kTwoPoints));
  for (auto* o : {a.get(), b.get(), c.get()}) EXPECT_EQ(asked[o], 2);
}

TEST(ObjectLists, BadCountsAndFailedObjectsRaise) {
  // In turn: a count of -1, a count of 5 with a single byte behind it, an object cut inside its x,
  // and no count at all. An object list treats a missing count as an error, unlike the string
  // lists further down.
  for (const char* hex : {"FF FF FF FF", "05 00 00 00 01", "01 00 00 00 01 00", ""}) {
    SCOPED_TRACE(hex);
    TMemoryStream in(Hex(hex));
    std::vector<std::unique_ptr<TStreamableObject>> list;
    EXPECT_THROW(StreamToList(in, list, StreamableClassOf<TPoint>()), EStreamError);
  }
  // A failed read frees the half-built object (the sanitizer checks leaks).
  TMemoryStream cut(Hex("01 00 00 00 07 00"));
  EXPECT_THROW(TStreamableObject::Create(StreamableClassOf<TPoint>(), cut), EReadError);
}

// Objects whose binary form is empty need no byte each.
TEST(ObjectLists, ObjectsWithAnEmptyFormNeedNoBytes) {
  const struct {
    const char* hex;
    size_t count;  // SIZE_MAX: refused
  } cases[] = {
      {"00 00 00 00", 0},
      {"01 00 00 00", 1},
      {"02 00 00 00", 2},  // two base objects: 4 bytes in all
      {"E8 03 00 00", 1000},
      {"00 00 10 00", 1u << 20},
      {"01 00 10 00", SIZE_MAX},  // beyond any list of empty objects
      {"FF FF FF 7F", SIZE_MAX},
      {"FF FF FF FF", SIZE_MAX},
  };
  // The limit lies at 0x100000 = 1048576 objects: that count is accepted, while one more is
  // refused. Since empty objects take no bytes, the length of the stream cannot expose a false
  // count, and only a fixed limit keeps 0x7FFFFFFF from creating objects without end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TMemoryStream in(Hex(c.hex));
    std::vector<std::unique_ptr<TStreamableObject>> list;
    if (c.count == SIZE_MAX) {
      EXPECT_THROW(StreamToList(in, list, StreamableClassOf<TStreamableObject>()), EStreamError);
      continue;
    }
    StreamToList(in, list, StreamableClassOf<TStreamableObject>());
    EXPECT_EQ(list.size(), c.count);
    EXPECT_EQ(in.Position(), in.Size());
  }
  // A class that writes bytes still needs one per object at least.
  TMemoryStream in(Hex("02 00 00 00"));
  std::vector<std::unique_ptr<TStreamableObject>> list;
  EXPECT_THROW(StreamToList(in, list, StreamableClassOf<TPoint>()), EStreamError);
}

// ---------------------------------------------------------------- string lists

TEST(StringListForm, WithoutObjectsAFlagByteFollowsEachString) {
  TStringList strings;
  strings.Add("a");
  // With objects switched off, the point is not written and its flag is 0. The prefix "pre" does
  // not appear in the bytes either.
  strings.AddObject("b", AsListObject(Point(9, "ignored")));
  const auto golden = Hex("02 00 00 00 01 00 00 00 61 00 00 01 00 00 00 62 00 00");
  TMemoryStream out;
  // The flag byte belongs to version 73 and later, so the version is set on the stream and does
  // not depend on the process-wide one.
  out.SetStructureVersion(129);
  StringsToStream(out, &strings, false, "pre");
  EXPECT_EQ(out.Bytes(), golden);

  TMemoryStream in(golden);
  in.SetStructureVersion(129);
  TStringList back;
  StreamToStrings(in, back, StreamableClassOf<TPoint>());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1], "b");
  // A flag of 0 leaves the slot null even though a class was given to the reader.
  EXPECT_EQ(back.GetObject(0), nullptr);
  EXPECT_EQ(back.GetObject(1), nullptr);
}

TEST(StringListForm, ObjectsFollowTheirFlagAndPrefix) {
  TStringList strings;
  strings.AddObject("a", AsListObject(Point(7, "")));
  strings.Add("b");
  // Each string is written with the prefix joined on, "pa" and "pb", then its flag. After the flag
  // 01 comes the point, x = 7 and an empty name; "pb" has no object and ends with 00.
  const auto golden =
      Hex("02 00 00 00 "
          "02 00 00 00 70 00 61 00 01 07 00 00 00 00 00 00 00 "
          "02 00 00 00 70 00 62 00 00");
  TMemoryStream out;
  out.SetStructureVersion(129);
  StringsToStream(out, &strings, true, "p");
  EXPECT_EQ(out.Bytes(), golden);

  TMemoryStream in(golden);
  in.SetStructureVersion(129);
  TStringList back;
  StreamToStrings(in, back, StreamableClassOf<TPoint>());
  ASSERT_EQ(back.Count(), 2);
  // The prefix has become part of the stored text, and the reader does not take it off again.
  EXPECT_EQ(back[0], "pa");
  auto* point = dynamic_cast<TPoint*>(ListObjectAt(back, 0));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->x, 7);
  EXPECT_EQ(ListObjectAt(back, 1), nullptr);

  // Read without a class, the object cannot be skipped.
  TMemoryStream blind(golden);
  blind.SetStructureVersion(129);
  TStringList names;
  // The stream gives no length for the object, so without a class the reader cannot tell where the
  // next string starts and has to give up.
  EXPECT_THROW(StreamToStrings(blind, names, nullptr), EStreamEncodingError);
}

TEST(StringListForm, BeforeVersion73ThereIsNoFlag) {
  TStringList strings;
  strings.AddObject("a", AsListObject(Point(7, "")));
  // The object follows its string directly. With no flag to go by, a reader that is given a class
  // expects an object after each string, so here each string needs one.
  const auto golden = Hex("01 00 00 00 01 00 00 00 61 00 07 00 00 00 00 00 00 00");
  TMemoryStream out;
  out.SetStructureVersion(72);
  StringsToStream(out, &strings, true);
  EXPECT_EQ(out.Bytes(), golden);
  TMemoryStream in(golden);
  in.SetStructureVersion(72);
  TStringList back;
  StreamToStrings(in, back, StreamableClassOf<TPoint>());
  ASSERT_NE(ListObjectAt(back, 0), nullptr) << "the flag is taken as set";
}

TEST(StringListForm, CountsAndAbsentLists) {
  TMemoryStream none;
  // A null list is written like an empty one, as the count 0.
  StringsToStream(none, nullptr, true);
  EXPECT_EQ(none.Bytes(), Hex("00 00 00 00"));
  // A string list whose count is missing or cut short reads as empty instead of raising.
  for (const char* hex : {"", "01 00"}) {
    TMemoryStream in(Hex(hex));
    TStringList back;
    StreamToStrings(in, back, nullptr);
    EXPECT_EQ(back.Count(), 0);
  }
  // A negative count and a count of 0x40000000 with only four bytes behind it do raise: the count
  // itself is complete here, but cannot be true.
  for (const char* hex : {"FF FF FF FF", "00 00 00 40 00 00 00 00"}) {
    TMemoryStream in(Hex(hex));
    TStringList back;
    EXPECT_THROW(StreamToStrings(in, back, nullptr), EStreamError);
  }
}

// ---------------------------------------------------------------- registry

TEST(ClassRegistry, CreatesByClassNameAndDescription) {
  TFactory factory;
  // A class is registered with a description and a singular one. Each has its own look-up, so
  // "SearchFavourite" is found as the singular but not as the description. All look-ups ignore
  // case, and a miss gives null instead of raising.
  factory.RegisterFactoryMadeClasses({{StreamableClassOf<TPoint>(), "SearchFav", "SearchFavourite"},
                                      {StreamableClassOf<TAbc>(), "Abc", ""}});
  auto byName = factory.CreateObjectFromClassName("tpoint");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->ClassName(), "TPoint");
  EXPECT_EQ(factory.CreateObjectFromClassName("TUnknown"), nullptr);
  EXPECT_EQ(factory.CreateObjectFromClassName(""), nullptr);
  EXPECT_NE(factory.CreateObjectFromDescription("searchfav"), nullptr);
  EXPECT_EQ(factory.CreateObjectFromDescription("SearchFavourite"), nullptr);
  EXPECT_NE(factory.CreateObjectFromSingularDescription("SEARCHFAVOURITE"), nullptr);
  EXPECT_NE(factory.CreateObjectFromSingularDescription("Abc"), nullptr)
      << "defaults to the plural";
  TMemoryStream s;
  EXPECT_EQ(factory.CreateObjectFromStream(s), nullptr);
}

TEST(ClassRegistry, LastClassOfANameDecides) {
  int made = 0;
  // Both classes carry the same name and record in `made` which of them was asked to create. They
  // are declared before the factory, which is handed their addresses, and so are destroyed after
  // it.
  const TStreamableClass first{"TSame", [&] {
                                 made = 1;
                                 return std::make_unique<TStreamableObject>();
                               }};
  const TStreamableClass second{"TSame", [&] {
                                  made = 2;
                                  return std::make_unique<TStreamableObject>();
                                }};
  TFactory factory;
  factory.RegisterFactoryMadeClass(&first, "one", "");
  factory.RegisterFactoryMadeClass(&second, "two", "");
  factory.CreateObjectFromClassName("TSAME");
  // A class name shared by two registrations leads to the later one, while the first stays
  // reachable through its own description.
  EXPECT_EQ(made, 2);
  factory.CreateObjectFromDescription("ONE");
  EXPECT_EQ(made, 1);
}

TEST(ClassRegistry, AScopedRegistrationTakesOutOnlyWhatItAdded) {
  TFactory factory;
  factory.RegisterFactoryMadeClass(StreamableClassOf<TPoint>(), "Point", "");
  {
    // The registration lasts as long as this object and is taken back at the closing brace.
    const TScopedFactoryRegistration abc(factory, StreamableClassOf<TAbc>(), "Abc", "One Abc");
    {
      // A second registration of a class already there, under the same name.
      const TScopedFactoryRegistration again(factory, StreamableClassOf<TPoint>(), "Point");
      EXPECT_NE(factory.CreateObjectFromClassName("TPoint"), nullptr);
    }
    EXPECT_NE(factory.CreateObjectFromClassName("TAbc"), nullptr);
    EXPECT_NE(factory.CreateObjectFromSingularDescription("one abc"), nullptr);
    // The inner registration has ended by now. It must have removed its own entry and not the
    // first one it could find for TPoint, or the permanent registration would be gone.
    EXPECT_NE(factory.CreateObjectFromClassName("TPoint"), nullptr)
        << "the earlier registration outlives the scoped one";
  }
  EXPECT_EQ(factory.CreateObjectFromClassName("TAbc"), nullptr);
  EXPECT_EQ(factory.CreateObjectFromDescription("Abc"), nullptr);
  EXPECT_EQ(factory.CreateObjectFromSingularDescription("One Abc"), nullptr);
  EXPECT_NE(factory.CreateObjectFromDescription("Point"), nullptr);
}

TEST(ClassRegistry, ClassEquivalences) {
  TClassEquivilenceList list;
  list.ClassesList.push_back(nullptr);  // empty slots are skipped
  // The first class is the server side and the second the client side that is looked up, so
  // "tPoint" leads to TAbc.
  list.RegisterClassEq(StreamableClassOf<TAbc>(), StreamableClassOf<TPoint>(),
                       StreamableClassOf<TAbc>());
  // This second entry for the same client has no server; the look-up still has to answer TAbc.
  list.RegisterClassEq(nullptr, StreamableClassOf<TPoint>(), nullptr);
  EXPECT_EQ(list.GetServerFromClient("tPoint"), StreamableClassOf<TAbc>());
  // The look-up runs from client to server only, and the last case shows that it compares whole
  // names, not beginnings.
  EXPECT_EQ(list.GetServerFromClient("TAbc"), nullptr);
  EXPECT_EQ(list.GetServerFromClient("TPointX"), nullptr);
}

// ---------------------------------------------------------------- object stores

class TMapStreamer : public TObjStreamer {
 public:
  // Stores the ID in x, so a test can see which ID reached which object. Objects given to this
  // store must be points, because the cast is not checked. A negative ID stands for a failed load.
  void LoadObject(int32_t ObjID, TStreamableObject& AObj) override {
    if (ObjID < 0) throw Exception("no such object");
    static_cast<TPoint&>(AObj).x = ObjID;
  }
};

TEST(ObjectStore, LoadObjectsAndAbstractCalls) {
  TMapStreamer store;
  TPoint a, b;
  // IDs and objects are paired by position, giving 4 + 5 = 9. Lists of different length, as in the
  // next check, are refused by an assertion.
  store.LoadObjects({4, 5}, {&a, &b});
  EXPECT_EQ(a.x + b.x, 9);
  EXPECT_EQ(ErrorOf([&] { store.LoadObjects({1}, {&a, &b}); }), "Assertion failure");
  // The store overrides nothing but LoadObject, so the other operations end in the base class's
  // abstract call.
  EXPECT_EQ(ErrorOf([&] { store.SaveObject(a, false); }), "Abstract Error");
  EXPECT_EQ(ErrorOf([&] { store.DeleteObject(1); }), "Abstract Error");
  EXPECT_EQ(ErrorOf([&] { store.GetMatchingIDs("TPoint", {}, 1); }), "Abstract Error");

  // Create makes the object from the class and lets the store fill it. An error from the store, as
  // with -1 below, reaches the caller.
  auto loaded = TStreamableObject::Create(StreamableClassOf<TPoint>(), store, 12);
  EXPECT_EQ(static_cast<TPoint&>(*loaded).x, 12);
  EXPECT_THROW(TStreamableObject::Create(StreamableClassOf<TPoint>(), store, -1), Exception);
}

// ---------------------------------------------------------------- property tables

TEST(PropertyTable, AncestorsFirstAndCaseIndependentLookUp) {
  std::vector<std::string> names;
  for (const TPropertyInfo* p : TPoint::ClassProperties().Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"SavedID", "Saved", "StructureVersion", "X", "Name",
                                             "Big", "Next"}));
  TPoint p;
  const TPropertyTable& table = p.PublishedProperties();
  const TPropertyInfo* x = table.Find("x");
  ASSERT_NE(x, nullptr);
  // The setter converts from text; the getter answers the property's own type, a 32-bit integer
  // here, while the Int64 property Big answers varInt64.
  x->Set(p, Variant("41"));
  EXPECT_EQ(p.x, 41);
  EXPECT_EQ(x->Get(p).VarType(), varInteger);
  table.Find("NAME")->Set(p, Variant::Null());
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(table.Find("Saved")->Kind, TPropertyKind::Enumeration);
  EXPECT_TRUE(table.Find("StructureVersion")->ReadOnly());
  EXPECT_EQ(table.Find("StructureVersion")->Get(p).AsInteger(), 1);
  EXPECT_EQ(table.Find("nothing"), nullptr);

  const TPropertyInfo* next = table.Find("Next");
  EXPECT_EQ(next->GetObject(p), nullptr);
  next->SetObject(p, std::make_unique<TPoint>());
  // The setter takes the object over without copying it, so the getter answers the very pointer
  // held in `next`.
  EXPECT_EQ(next->GetObject(p), p.next.get());
  // The setter checks the class at run time: a TAbc cannot be stored where a TPoint is expected.
  EXPECT_THROW(next->SetObject(p, std::make_unique<TAbc>()), EVariantError);
}

TEST(PropertyTable, SixtyFourBitValuesMustFitTheIntegerPayload) {
  TPoint p;
  const TPropertyInfo* big = p.PublishedProperties().Find("Big");
  APropertyValueArray pva(1);
  pva[0].PropertyName = big->Name;
  p.big = 5;
  pva[0].PropertyVal = big->Get(p);
  EXPECT_EQ(pva[0].PropertyVal.VarType(), varInt64);
  TMemoryStream fits;
  writeVariantToStream(pva[0].PropertyVal, fits);
  // The type is written as 64-bit (0x14) but the payload has four bytes, so only values in the
  // 32-bit range fit.
  EXPECT_EQ(fits.Bytes(), Hex("00 14 00 00 00 05 00 00 00"));

  // 2^40 needs more than the four payload bytes and is refused instead of being cut to its low
  // half, which would be 0.
  p.big = int64_t{1} << 40;
  pva[0].PropertyVal = big->Get(p);
  TMemoryStream tooBig;
  EXPECT_THROW(writePVAToStream(pva, tooBig), EVariantOverflowError);
}

// ---------------------------------------------------------------- files

TEST(Utf8File, WritesTheBomOnlyWhenAsked) {
  const test_support::TempFolder temp("utf8_file");
  const auto path = temp.path() / "text.txt";
  // Both rounds write to the same path, the one with the mark first, so the second also shows that
  // the old content is replaced and no mark is left behind.
  for (bool bom : {true, false}) {
    SaveStringToUTF8File("caf\xC3\xA9", path.string(), bom);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, std::string(bom ? "\xEF\xBB\xBF" : "") + "caf\xC3\xA9");
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kov::core
