/*
 * Exercises the custom variant kinds (file blobs, tag arrays, collections, history arrays) and
 * variants that hold an entity interface. A test builds values with the kind's create function,
 * drives them through that kind's helpers or through generic calls such as VarToStr, VarEqual and
 * VarCompareOp, and checks text, flags or raised errors. Tags and Set build short literals, so
 * expected text can be read against the members. The last test sends several kinds through one
 * table to pin how they meet Null, Empty and plain values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/stream/file_blob.h"
#include "core/stream/history_array.h"
#include "core/stream/slp_interaction.h"
#include "core/stream/tag_array.h"
#include "core/variant/variant_collection.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::core {
namespace {

using test_support::ErrorOf;

// ---------------------------------------------------------------- file blobs

class CountingProvider : public TBlobDataProvider {
 public:
  std::string GetStringData(const std::string& key) override {
    // The count lets a test prove that a later save reuses data already fetched instead of asking
    // again.
    ++calls;
    asked = key;
    return "content of " + key;
  }
  int calls = 0;
  std::string asked;
};

// The cast is unchecked, so v must hold a blob. The pointer refers to the variant's own data, so a
// change made through it is a change to the variant, even a const one.
std::shared_ptr<TBlobFileData> Blob(const Variant& v) {
  return std::static_pointer_cast<TBlobFileData>(v.CustomData());
}

TEST(FileBlob, FillsFromItsProviderOnceBeforeSaving) {
  CountingProvider provider;
  // The blob keeps the provider's address, so the provider is declared first and outlives it.
  const Variant blob = VarBlobCreateWithRetrievalString(&provider, "key1", "a.doc");
  EXPECT_TRUE(Blob(blob)->Null());
  EXPECT_FALSE(Blob(blob)->Filled());
  EXPECT_EQ(GetBlobFileName(blob), "a.doc");

  TMemoryStream out;
  // Nothing called Fill yet; the write itself has to fetch the content before it puts out bytes.
  WriteBlobVariantToStream(blob, out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "content of key1");
  EXPECT_EQ(provider.asked, "key1");
  EXPECT_TRUE(Blob(blob)->Filled());
  EXPECT_TRUE(Blob(blob)->Null()) << "filling does not change Null";
  // Fetched content is the baseline for change detection, so a freshly filled blob counts as
  // unchanged until it is edited below.
  EXPECT_FALSE(BlobVariantChanged(blob));

  // This save goes through the data object rather than the free function, and the count of 1
  // covers both saves.
  TMemoryStream again;
  Blob(blob)->SaveToStream(again);
  EXPECT_EQ(provider.calls, 1);

  Blob(blob)->SetDataAsString("edited");
  EXPECT_TRUE(BlobVariantChanged(blob));
}

TEST(FileBlob, WithoutAProviderFillRaisesAndStaysUnfilled) {
  const Variant blob = VarBlobCreateWithRetrievalString(nullptr, "key", "x");
  TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { WriteBlobVariantToStream(blob, out); }),
            "There was no data provider how do you expect me to fill you some thing meaningfull "
            "- huh!");
  EXPECT_FALSE(Blob(blob)->Filled());
  // The fill fails before anything is written, so the caller's stream is not left with partial
  // output.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_THROW(Blob(blob)->Fill(), EBlobError);
}

TEST(FileBlob, LoadFromFileTakesTheLastPathComponent) {
  const test_support::TempFolder temp("blob");
  const auto& dir = temp.path();
  const auto path = dir / "cv.pdf";
  // The explicit length keeps the zero byte and the z after it; built from the literal alone, the
  // string would end at "PDF" and the binary round trip would go untested.
  const std::string bytes("PDF\0z", 5);
  // The unnamed stream closes at the end of this statement, so the bytes are in the file before
  // LoadFromFile opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  Variant blob = VarBlobCreate(nullptr);
  Blob(blob)->LoadFromFile(path.string());
  EXPECT_EQ(GetBlobFileName(blob), "cv.pdf");
  EXPECT_FALSE(Blob(blob)->Null());
  EXPECT_TRUE(Blob(blob)->Filled());
  // Loading a file counts as a change, unlike filling from a provider.
  EXPECT_TRUE(BlobVariantChanged(blob));
  EXPECT_EQ(Blob(blob)->DataAsString(), bytes);

  TMemoryStream windows(std::vector<uint8_t>{'z'});
  // A backslash path must also be cut to its last component, and the new single byte replaces the
  // five loaded before.
  LoadBlobVariantFromStream(blob, windows, "C:\\docs\\letter.txt");
  EXPECT_EQ(GetBlobFileName(blob), "letter.txt");
  EXPECT_EQ(Blob(blob)->DataAsString(), "z");

  const auto copyPath = dir / "copy.bin";
  Blob(blob)->SaveToFile(copyPath.string());
  EXPECT_EQ(std::filesystem::file_size(copyPath), 1u);
}

TEST(FileBlob, CopiesTheContentButNotTheBackup) {
  CountingProvider provider;
  const Variant blob = VarBlobCreateWithRetrievalString(&provider, "k", "f");
  Blob(blob)->Fill();
  EXPECT_FALSE(BlobVariantChanged(blob));
  const Variant copy = blob;
  // This compares pointers: the copy owns a separate data object, though content and provider are
  // the same.
  EXPECT_NE(Blob(copy), Blob(blob));
  EXPECT_EQ(Blob(copy)->DataAsString(), "content of k");
  EXPECT_EQ(Blob(copy)->DataProvider(), &provider);
  // The source has just been reported unchanged, but its backup is not carried over, so the copy
  // has no baseline to match and reports a change.
  EXPECT_TRUE(BlobVariantChanged(copy));
}

TEST(FileBlob, TypeChecksAndText) {
  EXPECT_EQ(ErrorOf([] { GetBlobFileName(Variant(3)); }), "Not passed a variant blob");
  TMemoryStream s;
  EXPECT_EQ(ErrorOf([&] { WriteBlobVariantToStream(TagVarCreate(), s); }),
            "Not passed a variant blob");
  // The change query answers false for a value that is not a blob, where the name and write
  // functions raise.
  EXPECT_FALSE(BlobVariantChanged(Variant(3)));
  // A blob value without data: empty name, nothing written.
  const Variant bare = Variant::Custom(FileBlobTypeVT(), nullptr);
  EXPECT_EQ(GetBlobFileName(bare), "");
  WriteBlobVariantToStream(bare, s);
  EXPECT_EQ(s.Size(), 0);

  EXPECT_EQ(VarToStr(VarBlobCreate(nullptr)), "BLOB");
  EXPECT_EQ(VarAsType(VarBlobCreate(nullptr), varString).VarType(), varString);
  EXPECT_THROW(VarBlobCreate(nullptr).AsInteger(), EVariantTypeCastError);
}

// ---------------------------------------------------------------- tag arrays

Variant Tags(std::initializer_list<RTagElement> elements) {
  Variant v = TagVarCreate();
  // Elements are given as ID, tag, score, personal score: {1, "excel", 10, 3} has score 10 and
  // personal score 3. They are added in list order, which is also the order of the text.
  for (const auto& e : elements) AddTagToVal(v, e.ID, e.Tag, e.score, e.Personalscore);
  return v;
}

TEST(TagArray, EqualityComparesTagsAndPersonalScoresOnly) {
  struct Case {
    Variant a, b;
    bool equal;
  };
  // The first row differs in ID and score and is still equal; the second differs just in letter
  // case and the third just in personal score, and both are unequal. A tag value without data
  // equals an empty one. The last row shows that a tag is not matched against plain text with the
  // same spelling.
  const Case cases[] = {
      {Tags({{1, "excel", 10, 3}}), Tags({{2, "excel", 20, 3}}), true},
      {Tags({{1, "Excel", 10, 3}}), Tags({{1, "excel", 10, 3}}), false},
      {Tags({{1, "excel", 10, 3}}), Tags({{1, "excel", 10, 4}}), false},
      {Tags({{1, "a", 0, 0}}), Tags({{1, "a", 0, 0}, {2, "b", 0, 0}}), false},
      {TagVarCreate(), TagVarCreate(), true},
      {TagVarCreate(), Variant::Custom(TagTypeVT(), nullptr), true},
      {TagVarCreate(), Tags({{1, "a", 0, 0}}), false},
      {TagVarCreate(), Variant(), false},
      {Tags({{1, "1", 0, 0}}), Variant("1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarEqual(c.a, c.b), c.equal) << VarToStr(c.a) << " / " << VarToStr(c.b);
    EXPECT_EQ(VarCompareOp(c.a, c.b, TVarCompareOp::NotEqual), !c.equal);
    // Swapping the sides checks that the answer does not depend on which operand is the tag value.
    EXPECT_EQ(VarEqual(c.b, c.a), c.equal);
  }
  // An ordering question on tags answers false rather than raising, even with one tag against
  // none.
  EXPECT_FALSE(VarCompareOp(Tags({{1, "a", 0, 0}}), TagVarCreate(), TVarCompareOp::Greater));
}

TEST(TagArray, TextAndCopies) {
  EXPECT_EQ(VarToStr(TagVarCreate()), "[NONE]");
  Variant ab = Tags({{1, "a", 0, 0}, {2, "b", 0, 0}});
  EXPECT_EQ(VarToStr(ab), "a, b");
  Variant copy = ab;
  AddTagToVal(copy, 3, "c", 0, 0);
  EXPECT_EQ(VarToStr(ab), "a, b");
  EXPECT_EQ(VarToStr(copy), "a, b, c");

  Variant bare = Variant::Custom(TagTypeVT(), nullptr);
  // Adding to a tag value that has no data must create the data first.
  AddTagToVal(bare, 1, "x", 0, 0);
  EXPECT_EQ(VarToStr(bare), "x");
  Variant notTag = 5;
  EXPECT_THROW(AddTagToVal(notTag, 1, "x", 0, 0), EVariantTypeCastError);
}

// ---------------------------------------------------------------- collections

Variant Set(std::initializer_list<int32_t> members) {
  Variant v = VarCollectionCreate();
  // Going through AddToSet means duplicates collapse and members come out sorted, so Set({2, 1})
  // reads "1,2".
  for (int32_t m : members) AddToSet(Variant(m), v);
  return v;
}

TEST(Collection, AddAndRemove) {
  // AddToSet turns a Null target into a collection, so callers need not create one first.
  Variant setv = Variant::Null();
  AddToSet(Variant(5), setv);
  ASSERT_TRUE(isCollectionVariant(setv));
  EXPECT_EQ(VarToStr(setv), "5");
  AddToSet(Variant(5), setv);
  EXPECT_EQ(VarToStr(setv), "5");
  RemoveFromSet(Variant(7), setv);
  EXPECT_EQ(VarToStr(setv), "5");
  // A collection argument is merged member by member, not nested: {5} with {3, 9} gives 3,5,9.
  AddToSet(Set({3, 9}), setv);
  EXPECT_EQ(VarToStr(setv), "3,5,9");
  AddToSet(setv, setv);  // a collection added to itself changes nothing
  EXPECT_EQ(VarToStr(setv), "3,5,9");
  RemoveFromSet(Set({3, 5}), setv);
  EXPECT_EQ(VarToStr(setv), "9");
  // Source and target are the same variable, so the members being removed are also the ones being
  // read; the result must still be empty.
  RemoveFromSet(setv, setv);
  EXPECT_EQ(VarToStr(setv), "[Empty Collection]");

  // A target that is no collection loses its value and becomes an empty collection, even when
  // there is nothing to remove.
  Variant plain = Variant("dropped");
  RemoveFromSet(Variant(1), plain);
  EXPECT_TRUE(isCollectionVariant(plain));
  EXPECT_TRUE(IsEmptySet(plain));
}

TEST(Collection, SetLogic) {
  const Variant empty = VarCollectionCreate();
  // The question is whether the first argument lies within the second, and a plain value stands
  // for a set of one member.
  EXPECT_TRUE(SubSet(Set({5}), Variant(5)));
  EXPECT_TRUE(SubSet(empty, Variant(5)));
  EXPECT_FALSE(SubSet(Set({5, 6}), Variant(5)));
  EXPECT_TRUE(SubSet(Variant(5), Set({5, 6})));
  EXPECT_TRUE(SubSet(Set({1, 2}), Set({1, 2, 3})));
  EXPECT_FALSE(SubSet(Set({1, 4}), Set({1, 2, 3})));
  // Two plain values are compared by value, so integer 2 matches double 2.0.
  EXPECT_TRUE(SubSet(Variant(2), Variant(2.0)));

  EXPECT_TRUE(HasIntersection(Set({1, 2}), Set({2, 3})));
  EXPECT_FALSE(HasIntersection(Set({1, 2}), Set({3})));
  EXPECT_TRUE(HasIntersection(Set({1, 2}), Variant(2)));
  EXPECT_TRUE(HasIntersection(Variant(1), Set({1})));
  EXPECT_FALSE(HasIntersection(Variant(1), Variant(2)));

  EXPECT_FALSE(SetsEqual(Set({1, 2}), Set({1})));
  EXPECT_TRUE(SetsEqual(Set({2, 1}), Set({1, 2})));
  // SetsEqual does not treat plain values as sets of one, so even two equal integers give false.
  EXPECT_FALSE(SetsEqual(Variant(1), Variant(1)));

  EXPECT_TRUE(IsEmptySet(Variant::Null()));
  // Zero is a value, not an absence, both here and as the sole member of a set below.
  EXPECT_FALSE(IsEmptySet(Variant(0)));
  EXPECT_TRUE(IsEmptySet(empty));
  EXPECT_FALSE(IsEmptySet(Set({0})));
}

TEST(Collection, TextCopiesAndViews) {
  EXPECT_EQ(VarToStr(VarCollectionCreate()), "[Empty Collection]");
  EXPECT_EQ(VarToStr(Set({2, 1})), "1,2");
  Variant withNull = Set({1});
  AddToSet(Variant::Null(), withNull);
  // Null is a legal member; it sorts before the numbers and gets a placeholder text, since Null
  // itself has no text conversion.
  EXPECT_EQ(VarToStr(withNull), "[Unfriendly Variant],1");

  Variant a = Set({1, 2});
  Variant b = a;
  AddToSet(Variant(3), b);
  EXPECT_EQ(VarToStr(a), "1,2");
  EXPECT_EQ(VarToStr(b), "1,2,3");

  auto view = GetCollectVariantView(b);
  ASSERT_TRUE(view);
  std::vector<int32_t> seen;
  Variant member;
  while (view->Next(member)) seen.push_back(member.AsInteger());
  // The view hands out members in ascending order and ends the loop by returning false.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(GetCollectVariantView(Variant(1)), nullptr);

  // Members come from the second number of a pair, so 7, 9, 7 collapses to 7,9.
  const THistoryArray pairs = {{1.5, 7}, {2.5, 9}, {3.5, 7}};
  EXPECT_EQ(VarToStr(VarCollectionCreate(pairs)), "7,9");
}

// ---------------------------------------------------------------- history arrays

TEST(HistoryArray, TextEqualityAndAccess) {
  const THistoryArray pairs = {{45000.25, 7}, {45100.0, 9}};
  const Variant h = VarHistoryArrayCreate(pairs);
  EXPECT_TRUE(isHistoryArrayVariant(h));
  EXPECT_EQ(VarToStr(h), "History Array:7,9");
  EXPECT_EQ(VarToStr(VarHistoryArrayCreate({})), "Empty History Array");
  EXPECT_EQ(VarHistoryArrayGetHistoryArray(h).size(), 2u);
  EXPECT_EQ(VarHistoryArrayGetHistoryArray(h)[1].HistoryID(), 9);
  EXPECT_EQ(ErrorOf([] { VarHistoryArrayGetHistoryArray(Variant(1)); }), "Assertion failure");

  EXPECT_TRUE(VarEqual(h, VarHistoryArrayCreate(pairs)));
  // The text shows just the second numbers, so this value would print the same as h; equality must
  // also look at the first numbers, 45100.0 against 45100.5.
  EXPECT_FALSE(VarEqual(h, VarHistoryArrayCreate({{45000.25, 7}, {45100.5, 9}})));
  EXPECT_FALSE(VarEqual(h, VarHistoryArrayCreate({{45000.25, 7}})));
  EXPECT_FALSE(VarEqual(h, Variant("History Array:7,9")));
  // NaN is unequal to itself, so two histories built from the same NaN pair differ; a bytewise
  // comparison would get this wrong.
  const double nan = std::nan("");
  const Variant withNan = VarHistoryArrayCreate({{nan, 1}});
  EXPECT_FALSE(VarEqual(withNan, VarHistoryArrayCreate({{nan, 1}})));
  EXPECT_TRUE(VarCompareOp(h, withNan, TVarCompareOp::NotEqual));
  // Ordering raises even for a value against itself, unlike tag arrays, which answer false.
  EXPECT_THROW(VarCompareOp(h, h, TVarCompareOp::Less), EVariantInvalidOpError);
}

// ---------------------------------------------------------------- entity interaction

struct Entity : ISLPInteraction {
  Variant getFieldValue(const TStringList&) override { return Variant(); }
  std::shared_ptr<ISLPInteraction> getFilteredVersion(const TFilterParams*) override {
    return nullptr;
  }
};
// Holds an interface but not the interaction one, for the case where the query on the held object
// fails.
struct Other : virtual IInterface {};

TEST(SLPInteraction, HeldInterfacesAreAskedForTheInterface) {
  auto entity = std::make_shared<Entity>();
  const Variant v = VarSLPInteractionCreate(entity);
  // The value has the general interface type, not a code of its own, so recognising it depends on
  // asking the held object.
  EXPECT_EQ(v.VarType(), varUnknown);
  EXPECT_TRUE(isSLPInteractionVariant(v));
  EXPECT_EQ(getISLPInteractionFromVar(v), entity);
  EXPECT_TRUE(isSLPInteractionVariant(Variant::Interface(entity, true)));

  const Variant other = Variant::Interface(std::make_shared<Other>());
  EXPECT_FALSE(isSLPInteractionVariant(other));
  EXPECT_EQ(ErrorOf([&] { getISLPInteractionFromVar(other); }), "Interface not supported");
  EXPECT_FALSE(isSLPInteractionVariant(Variant()));
  EXPECT_FALSE(isSLPInteractionVariant(Variant(1)));
  // A value that holds no interface fails as a type cast, while a held object of the wrong kind
  // gives the message checked above.
  EXPECT_THROW(getISLPInteractionFromVar(Variant(1)), EVariantTypeCastError);
}


// The null rule applies before a custom type is asked, and
// a custom value that no type compares is unequal to every other kind.
TEST(CustomVariants, NullRuleAndOtherKindsBeforeCustomComparison) {
  THistoryArray pairs(1);
  pairs[0].Index = 1.0;
  pairs[0].LinkedID = 7;
  const struct {
    const char* name;
    Variant value;
  } cases[] = {
      {"blob", VarBlobCreate(nullptr)},
      {"collection", VarCollectionCreate()},
      {"collection {1}", Set({1})},
      {"tag", TagVarCreate()},
      {"history array", VarHistoryArrayCreate(pairs)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant null = Variant::Null();
    EXPECT_FALSE(VarEqual(c.value, null));
    EXPECT_FALSE(VarEqual(null, c.value));
    EXPECT_TRUE(VarCompareOp(c.value, null, TVarCompareOp::NotEqual));
    // Ordering against Null has an answer for these kinds because the null rule is applied first:
    // Null is below them.
    EXPECT_TRUE(VarCompareOp(null, c.value, TVarCompareOp::Less));
    EXPECT_TRUE(VarCompareOp(c.value, null, TVarCompareOp::Greater));
    // Variant() is Empty, which is distinct from Null and takes the path of the other kinds.
    for (const Variant& other : {Variant(5), Variant(std::string("x")), Variant()}) {
      EXPECT_FALSE(VarEqual(c.value, other));
      EXPECT_FALSE(VarEqual(other, c.value));
      EXPECT_TRUE(VarCompareOp(c.value, other, TVarCompareOp::NotEqual));
    }
    EXPECT_FALSE(HasIntersection(c.value, null));
    EXPECT_FALSE(HasIntersection(null, c.value));
  }
  // A blob or tag value without content is still a value; it is not an empty collection.
  EXPECT_FALSE(IsEmptySet(VarBlobCreate(nullptr)));
  EXPECT_FALSE(IsEmptySet(TagVarCreate()));
  EXPECT_TRUE(IsEmptySet(VarCollectionCreate()));
  // Ordering a custom value against another kind still has no answer.
  EXPECT_THROW(VarCompareOp(VarBlobCreate(nullptr), Variant(5), TVarCompareOp::Less),
               EVariantInvalidOpError);
}

}  // namespace
}  // namespace kov::core
