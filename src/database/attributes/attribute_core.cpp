/*
 * Answers queries on the loaded catalogue: look-ups by ID, name or position, the sorted top-level
 * attributes and the walk over value columns. The const look-ups share two templates, one scanning
 * a vector and one checking an index, which raise EAttributeCatalogueError when nothing fits. The
 * top-level order is a cache of positions in fAttr, built on first request under fCS, so it has to
 * be reset whenever fAttr is replaced. The enumeration resolves classes, field types and level
 * groups through the same look-ups and takes their exceptions as a sign to skip.
 */
#include "database/attributes/attribute_core.h"

#include <algorithm>

#include "containers/quicksort.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"

namespace kov::database {

namespace {

template <class T, class Match>
const T& FindCatalogueEntry(const std::vector<T>& list, Match match, const char* message) {
  // The result refers into the list itself, so it lasts only until the vector changes; the public
  // look-ups return by value and so copy it at once. With duplicate keys the first entry loaded
  // wins.
  for (const T& entry : list)
    if (match(entry)) return entry;
  throw EAttributeCatalogueError(message);
}

template <class T>
const T& CatalogueEntryAt(const std::vector<T>& list, int32_t Ind, const char* what) {
  // With three entries, 0 to 2 pass while -1 and 3 raise, the latter as "Level group index out of
  // bounds (3)" for a level group. An empty list refuses every index.
  if (Ind < 0 || static_cast<size_t>(Ind) >= list.size())
    throw EAttributeCatalogueError(std::string(what) + " index out of bounds (" +
                                   std::to_string(Ind) + ")");
  return list[static_cast<size_t>(Ind)];
}

// The ID and name look-ups of one kind share a message, so the text does not tell which key was
// missing.
constexpr const char* kNoFieldType = "No Matching Attribute FieldType";
constexpr const char* kNoClass = "No Matching Attribute Class";
constexpr const char* kNoAttr = "No Matching Attribute";
constexpr const char* kNoSet = "No Matching Attribute Set";
constexpr const char* kNoLevelGroup = "No Matching Level Group";

}  // namespace

// ---------------------------------------------------------------- look-ups

RAttrFieldType TAttributeCollectionCore::GetAttrFieldType(const std::string& FTN) const {
  return FindCatalogueEntry(
      fFieldTypes, [&](const RAttrFieldType& t) { return core::SameText(t.TypeName, FTN); },
      kNoFieldType);
}

RAttrFieldType TAttributeCollectionCore::GetAttrFieldType(int32_t ID) const {
  return FindCatalogueEntry(
      fFieldTypes, [&](const RAttrFieldType& t) { return t.ID == ID; }, kNoFieldType);
}

RAttrClass TAttributeCollectionCore::GetAttrClass(int32_t ID) const {
  return FindCatalogueEntry(
      fAttrClasses, [&](const RAttrClass& c) { return c.ID == ID; }, kNoClass);
}

RAttrClass TAttributeCollectionCore::GetAttrClass(const std::string& Name) const {
  return FindCatalogueEntry(
      fAttrClasses, [&](const RAttrClass& c) { return core::SameText(c.Name, Name); }, kNoClass);
}

RAttr TAttributeCollectionCore::GetAttr(int32_t ID) const {
  return FindCatalogueEntry(
      fAttr, [&](const RAttr& a) { return a.ID == ID; }, kNoAttr);
}

// An attribute has no separate name: the text compared is its Description, as it is for level
// groups.
RAttr TAttributeCollectionCore::GetAttr(const std::string& Name) const {
  return FindCatalogueEntry(
      fAttr, [&](const RAttr& a) { return core::SameText(a.Description, Name); }, kNoAttr);
}

RAttributeSet TAttributeCollectionCore::GetAttrSet(int32_t ID) const {
  return FindCatalogueEntry(
      fAttrSets, [&](const RAttributeSet& s) { return s.ID == ID; }, kNoSet);
}

RAttributeSet TAttributeCollectionCore::GetAttrSet(const std::string& Name) const {
  return FindCatalogueEntry(
      fAttrSets, [&](const RAttributeSet& s) { return core::SameText(s.Name, Name); }, kNoSet);
}

RLevelGroup TAttributeCollectionCore::GetLevelGroup(int32_t ID) const {
  return FindCatalogueEntry(
      fLevelGroups, [&](const RLevelGroup& g) { return g.ID == ID; }, kNoLevelGroup);
}

RLevelGroup TAttributeCollectionCore::GetLevelGroup(const std::string& Name) const {
  return FindCatalogueEntry(
      fLevelGroups, [&](const RLevelGroup& g) { return core::SameText(g.Description, Name); },
      kNoLevelGroup);
}

void TAttributeCollectionCore::ClearProcessed() {
  for (RAttr& attr : fAttr) attr.Visible = false;
}

// Scans fAttr directly because the mark must be set on the stored record, not on a copy. The
// returned copy already has Visible set, and an unknown ID raises without changing a mark.
RAttr TAttributeCollectionCore::GetAttrandSetProcessed(int32_t ID) {
  for (RAttr& attr : fAttr) {
    if (attr.ID != ID) continue;
    attr.Visible = true;
    return attr;
  }
  throw EAttributeCatalogueError(kNoAttr);
}

RAttr TAttributeCollectionCore::GetAttrInd(int32_t Ind) const {
  return CatalogueEntryAt(fAttr, Ind, "Attribute");
}

RAttrClass TAttributeCollectionCore::GetAttrClassInd(int32_t Ind) const {
  return CatalogueEntryAt(fAttrClasses, Ind, "Attribute class");
}

RLevelGroup TAttributeCollectionCore::GetLevelGroupInd(int32_t Ind) const {
  return CatalogueEntryAt(fLevelGroups, Ind, "Level group");
}

RAttributeSet TAttributeCollectionCore::GetAttrSetInd(int32_t Ind) const {
  return CatalogueEntryAt(fAttrSets, Ind, "Attribute set");
}

// ---------------------------------------------------------------- top-level order

void TAttributeCollectionCore::PopTopLevelNodes() {
  // The lock spans both the test and the build, so a second thread arriving during the first build
  // waits and then finds the flag set.
  platform::MutexLock guard(fCS);
  if (fTopNodesCalculated) return;
  std::vector<int32_t> positions;
  for (size_t i = 0; i < fAttr.size(); ++i)
    if (fAttr[i].TopLevel) positions.push_back(static_cast<int32_t>(i));
  // The string list's comparison is the user's locale, without regard to
  // case; equal descriptions keep their load order.
  core::TStringList comparer;
  comparer.SetCaseSensitive(false);
  // Only positions are sorted; fAttr keeps its load order. If positions 0 ("Welding") and 2
  // ("Audit") are top-level, {0, 2} becomes {2, 0}.
  std::stable_sort(positions.begin(), positions.end(), [&](int32_t a, int32_t b) {
    return comparer.CompareStrings(fAttr[static_cast<size_t>(a)].Description,
                                   fAttr[static_cast<size_t>(b)].Description) < 0;
  });
  // The flag is set last, so an exception while sorting leaves it false and the next call builds
  // the order again.
  fTopLevelArray = std::move(positions);
  fTopNodesCalculated = true;
}

int32_t TAttributeCollectionCore::TopLevelNodesCount() {
  PopTopLevelNodes();
  return static_cast<int32_t>(fTopLevelArray.size());
}

RAttr TAttributeCollectionCore::GetTopLevelNode(int32_t Index) {
  PopTopLevelNodes();
  // Index counts in sorted order and is mapped to a position in fAttr: with {2, 0} cached, Index 0
  // returns fAttr[2]. The check needs the cache filled first, hence the call above.
  if (Index < 0 || static_cast<size_t>(Index) >= fTopLevelArray.size())
    throw containers::EAssertionFailed("Assertion failure");
  return fAttr[static_cast<size_t>(fTopLevelArray[static_cast<size_t>(Index)])];
}

// ---------------------------------------------------------------- enumerations

void TAttributeCollectionCore::EnumerateAttributeFieldsandLvls(
    const TAttibuteAndLvlFieldHandlingProc& Handler) const {
  const RLevelGroup noGroup;
  for (const RAttr& attr : fAttr) {
    // Class 0 is what the loader stores for a null class ID, so such an attribute has no value
    // columns.
    if (attr.AttrClass == 0) continue;
    RAttrClass attrClass;
    try {
      attrClass = GetAttrClass(attr.AttrClass);
    } catch (const EAttributeCatalogueError&) {
      // A class ID without a matching class drops the whole attribute but not the ones after it.
      continue;
    }
    for (const RAttrField& field : attrClass.fields) {
      try {
        const RAttrFieldType type = GetAttrFieldType(field.FieldType);
        if (field.LevelsGroup < 1) {
          Handler(attr.Description, field.Name, type.FieldType, noGroup);
          continue;
        }
        // The group is fetched before the first call, so a field with an unknown group reports no
        // column at all, not even its plain one.
        const RLevelGroup group = GetLevelGroup(field.LevelsGroup);
        // A field "Grade" with a group reports Grade, Grade_LVL and Grade_TXT. If the handler
        // throws on the second, the first has already been delivered and the third is left out.
        Handler(attr.Description, field.Name, type.FieldType, group);
        Handler(attr.Description, field.Name + "_LVL", core::ftInteger, group);
        Handler(attr.Description, field.Name + "_TXT", core::ftString, group);
      } catch (const std::exception&) {
        // One field's failure (an unknown type or group, or the handler's
        // own) leaves the other fields to be enumerated.
      }
    }
  }
}

void TAttributeCollectionCore::EnumerateAttributeFields(
    const TAttibuteFieldHandlingProc& Handler) const {
  // Only the level group is dropped here, so both enumerations report the same columns, and an
  // exception from this handler is swallowed in the same way.
  EnumerateAttributeFieldsandLvls([&](const std::string& AttributeName,
                                      const std::string& FieldName, core::TFieldType FieldType,
                                      const RLevelGroup&) {
    Handler(AttributeName, FieldName, FieldType);
  });
}

void TAttributeCollectionCore::EmptyAfterFailedLoad() {
  fFieldTypes.clear();
  fAttrClasses.clear();
  fAttr.clear();
  fAttrSets.clear();
  fTopLevelArray.clear();
  fTopNodesCalculated = false;
}

}  // namespace kov::database
