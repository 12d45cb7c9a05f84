/*
 * Checks the container exceptions with their message texts, and the basic comparison results
 * together with string collation. Each raise function is run through a helper that yields the text
 * of the expected exception class. The texts come from a replaceable table shared by the whole
 * process, so the test that changes it must put the defaults back. The collation table runs each
 * pair of strings through the cased and the caseless comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "containers/objlib/objlib_compare.h"
#include "containers/objlib/objlib_errors.h"
#include "support/error_of.h"

namespace kov::containers {
namespace {

using test_support::ErrorOf;

// Each lambda ties one exception class to one raise function, so both the class and the text have
// to match. The results are std::string objects, which makes the comparison with the literals go
// by content.
TEST(ObjLibErrors, EachKindRaisesItsOwnClassWithItsText) {
  struct Case {
    std::function<std::string()> raise;
    const char* text;
  } cases[] = {
      {[] { return ErrorOf<EInvalidObjectType>(RaiseInvalidObjectType); },
       "Invalid object type in TContainer"},
      {[] { return ErrorOf<EContainerIsEmpty>(RaiseContainerIsEmpty); }, "TContainer is empty"},
      {[] { return ErrorOf<EContainerIsFull>(RaiseContainerIsFull); }, "Container is full YO!"},
      {[] { return ErrorOf<EInvalidIndex>(RaiseInvalidIndex); }, "Invalid index in TContainer"},
      {[] { return ErrorOf<EMarkerNotSet>(RaiseMarkerNotSet); }, "TContainer marker is not set"},
      {[] { return ErrorOf<ENewArraySizeTooSmall>(RaiseNewArraySizeTooSmall); },
       "TArray new size is too small"},
      {[] { return ErrorOf<EArrayNotSorted>(RaiseArrayNotSorted); }, "TArray is not sorted"},
      {[] { return ErrorOf<EInvalidOccurrenceSought>(RaiseInvalidOccurrenceSought); },
       "Invalid occurrence sought in TContainer"},
      {[] { return ErrorOf<EInvalidArrayCapacity>(RaiseInvalidArrayCapacity); },
       "Invalid array capacity in TArray"},
      {[] { return ErrorOf<EClassNotRegistered>(RaiseClassNotRegistered); },
       "Class not registered"},
      {[] { return ErrorOf<ECompareFuncNotRegistered>(RaiseCompareFuncNotRegistered); },
       "Compare function not registered"},
      {[] { return ErrorOf<EClassVersionNotRegistered>(RaiseClassVersionNotRegistered); },
       "Class version not registered"},
      {[] { return ErrorOf<EDuplicateCompareFunc>(RaiseDuplicateCompareFunc); },
       "Duplicate compare function"},
      {[] { return ErrorOf<EDuplicateRegisteredClass>(RaiseDuplicateRegisteredClass); },
       "Duplicate registered class"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.raise(), c.text);
}

TEST(ObjLibErrors, KindsAreDistinctExceptionClasses) {
  EXPECT_THROW(RaiseInvalidIndex(), kov::Exception);
  // The wrong class is caught first on purpose: if EInvalidIndex were derived from
  // EContainerIsEmpty, the first handler would take it and fail the test.
  try {
    RaiseInvalidIndex();
  } catch (const EContainerIsEmpty&) {
    FAIL() << "EInvalidIndex caught as EContainerIsEmpty";
  } catch (const EInvalidIndex&) {
  }
}

TEST(ObjLibErrors, MessageTableReplacesTextsButNotTheFullText) {
  // Working on a copy of the defaults leaves the other entries unchanged. Index 0 is the text for
  // an invalid object type and index 12 the one for a duplicate class, while the text for a full
  // container stays the same whatever the table holds.
  ContainerMessages texts = DefaultContainerMessages();
  texts[0] = "Falscher Objekttyp";
  texts[12] = "Klasse doppelt registriert";
  SetContainerMessages(texts);
  EXPECT_EQ(ErrorOf<EInvalidObjectType>(RaiseInvalidObjectType), "Falscher Objekttyp");
  EXPECT_EQ(ErrorOf<EDuplicateRegisteredClass>(RaiseDuplicateRegisteredClass),
            "Klasse doppelt registriert");
  EXPECT_EQ(ErrorOf<EContainerIsFull>(RaiseContainerIsFull), "Container is full YO!");

  DisposeContainerMessages();
  // Disposing of the table empties the texts but not the errors: the same exception class is still
  // raised, with an empty message.
  EXPECT_EQ(ErrorOf<EInvalidIndex>(RaiseInvalidIndex), "");
  // Later tests in the same process compare against the default texts, so they are restored here.
  SetContainerMessages(DefaultContainerMessages());
  EXPECT_EQ(ErrorOf<EInvalidIndex>(RaiseInvalidIndex), "Invalid index in TContainer");
}

TEST(ObjLibCompare, OrdinalsAreStoredInOneByte) {
  EXPECT_EQ(sizeof(TComparison), 1u);
  EXPECT_EQ(int(cmpEqual), 0);
  EXPECT_EQ(int(cmpLess), 1);
  EXPECT_EQ(int(cmpGreater), 2);
  // These three give a fixed answer even for two null pointers, so they can serve where no real
  // order is needed.
  EXPECT_EQ(CompareEqual(nullptr, nullptr), cmpEqual);
  EXPECT_EQ(CompareLess(nullptr, nullptr), cmpLess);
  EXPECT_EQ(CompareGreater(nullptr, nullptr), cmpGreater);
}

// Letters are compared without case first, and case only breaks a tie. "CompareLess" and
// "compareless" tie on letters, then the capital C sorts after the small c, which gives cmpGreater
// when cased and cmpEqual when not.
TEST(ObjLibCompare, StringCollation) {
  struct Case {
    const char* l;
    const char* r;
    TComparison cased;
    TComparison noCase;
  } cases[] = {
      {"a", "B", cmpLess, cmpLess},  // alphabet before case
      {"B", "a", cmpGreater, cmpGreater},
      {"abc", "abc", cmpEqual, cmpEqual},
      {"a", "A", cmpLess, cmpEqual},  // lower before upper when only case differs
      {"ABC", "abc", cmpGreater, cmpEqual},
      {"ab", "abc", cmpLess, cmpLess},
      {"", "", cmpEqual, cmpEqual},
      {"", "a", cmpLess, cmpLess},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", cmpLess, cmpEqual},  // été / ÉTÉ
      {"CompareLess", "compareless", cmpGreater, cmpEqual},
      {"\xFF", "\xFE", cmpGreater, cmpEqual},  // malformed bytes stay distinct when cased
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareString(c.l, c.r), c.cased) << c.l << " vs " << c.r;
    EXPECT_EQ(CompareStringNoCase(c.l, c.r), c.noCase) << c.l << " vs " << c.r;
  }
}

}  // namespace
}  // namespace kov::containers
