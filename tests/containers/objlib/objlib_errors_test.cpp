#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "containers/objlib/objlib_compare.h"
#include "containers/objlib/objlib_errors.h"

namespace kov::containers {
namespace {

template <class E>
std::string MessageOf(void (*raise)()) {
  try {
    raise();
  } catch (const E& e) {
    return e.Message();
  }
  return "(not raised as the expected class)";
}

TEST(ObjLibErrors, EachKindRaisesItsOwnClassWithItsText) {
  struct Case {
    std::function<std::string()> raise;
    const char* text;
  } cases[] = {
      {[] { return MessageOf<EInvalidObjectType>(RaiseInvalidObjectType); },
       "Invalid object type in TContainer"},
      {[] { return MessageOf<EContainerIsEmpty>(RaiseContainerIsEmpty); }, "TContainer is empty"},
      {[] { return MessageOf<EContainerIsFull>(RaiseContainerIsFull); }, "Container is full YO!"},
      {[] { return MessageOf<EInvalidIndex>(RaiseInvalidIndex); }, "Invalid index in TContainer"},
      {[] { return MessageOf<EMarkerNotSet>(RaiseMarkerNotSet); }, "TContainer marker is not set"},
      {[] { return MessageOf<ENewArraySizeTooSmall>(RaiseNewArraySizeTooSmall); },
       "TArray new size is too small"},
      {[] { return MessageOf<EArrayNotSorted>(RaiseArrayNotSorted); }, "TArray is not sorted"},
      {[] { return MessageOf<EInvalidOccurrenceSought>(RaiseInvalidOccurrenceSought); },
       "Invalid occurrence sought in TContainer"},
      {[] { return MessageOf<EInvalidArrayCapacity>(RaiseInvalidArrayCapacity); },
       "Invalid array capacity in TArray"},
      {[] { return MessageOf<EClassNotRegistered>(RaiseClassNotRegistered); },
       "Class not registered"},
      {[] { return MessageOf<ECompareFuncNotRegistered>(RaiseCompareFuncNotRegistered); },
       "Compare function not registered"},
      {[] { return MessageOf<EClassVersionNotRegistered>(RaiseClassVersionNotRegistered); },
       "Class version not registered"},
      {[] { return MessageOf<EDuplicateCompareFunc>(RaiseDuplicateCompareFunc); },
       "Duplicate compare function"},
      {[] { return MessageOf<EDuplicateRegisteredClass>(RaiseDuplicateRegisteredClass); },
       "Duplicate registered class"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.raise(), c.text);
}

TEST(ObjLibErrors, KindsAreDistinctExceptionClasses) {
  EXPECT_THROW(RaiseInvalidIndex(), kov::Exception);
  try {
    RaiseInvalidIndex();
  } catch (const EContainerIsEmpty&) {
    FAIL() << "EInvalidIndex caught as EContainerIsEmpty";
  } catch (const EInvalidIndex&) {
  }
}

TEST(ObjLibErrors, MessageTableReplacesTextsButNotTheFullText) {
  ContainerMessages texts = DefaultContainerMessages();
  texts[0] = "Falscher Objekttyp";
  texts[12] = "Klasse doppelt registriert";
  SetContainerMessages(texts);
  EXPECT_EQ(MessageOf<EInvalidObjectType>(RaiseInvalidObjectType), "Falscher Objekttyp");
  EXPECT_EQ(MessageOf<EDuplicateRegisteredClass>(RaiseDuplicateRegisteredClass),
            "Klasse doppelt registriert");
  EXPECT_EQ(MessageOf<EContainerIsFull>(RaiseContainerIsFull), "Container is full YO!");

  DisposeContainerMessages();
  EXPECT_EQ(MessageOf<EInvalidIndex>(RaiseInvalidIndex), "");
  SetContainerMessages(DefaultContainerMessages());
  EXPECT_EQ(MessageOf<EInvalidIndex>(RaiseInvalidIndex), "Invalid index in TContainer");
}

TEST(ObjLibCompare, OrdinalsAreStoredInOneByte) {
  EXPECT_EQ(sizeof(TComparison), 1u);
  EXPECT_EQ(int(cmpEqual), 0);
  EXPECT_EQ(int(cmpLess), 1);
  EXPECT_EQ(int(cmpGreater), 2);
  EXPECT_EQ(CompareEqual(nullptr, nullptr), cmpEqual);
  EXPECT_EQ(CompareLess(nullptr, nullptr), cmpLess);
  EXPECT_EQ(CompareGreater(nullptr, nullptr), cmpGreater);
}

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
