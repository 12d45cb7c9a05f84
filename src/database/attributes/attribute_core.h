#pragma once

// The skills attribute catalogue as loaded from its nine metadata tables
// (AFT, ACL, ACF, ATR, ATC, ASP, ALG, ALV, ATB), or read from its stream
// form: the attributes, classes, field types, level groups and sets, with
// their look-ups, counts, the top-level order and the enumeration of the
// value columns the catalogue defines. One core is shared by the sessions
// of a process through their views (attribute_view.h); what a session adds
// (visibility for its user) lives in the view.
//
// Thread safety: after loading, the lists are read by every thread without
// locking. The top-level order is built once under the core's lock; the
// processed marks (ClearProcessed, GetAttrandSetProcessed) change shared
// records, so their callers hold Lock() around their use.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/attributes/attribute_records.h"
#include "platform/mutex.h"

namespace kov::platform {
class TStream;
}
namespace kov::database {

class TQ3Database;

// Called once per value column: the attribute's description, the column's
// name (the field's name, or it with "_LVL" or "_TXT") and its type.
using TAttibuteFieldHandlingProc = std::function<void(
    const std::string& AttributeName, const std::string& FieldName, core::TFieldType FieldType)>;
// The same with the field's level group (all empty for a field without one).
using TAttibuteAndLvlFieldHandlingProc =
    std::function<void(const std::string& AttributeName, const std::string& FieldName,
                       core::TFieldType FieldType, const RLevelGroup& LvlGrp)>;

class TAttributeCollectionCore {
 public:
  TAttributeCollectionCore() = default;
  TAttributeCollectionCore(const TAttributeCollectionCore&) = delete;
  TAttributeCollectionCore& operator=(const TAttributeCollectionCore&) = delete;

  // Loads the catalogue through queries of the session. On failure the
  // field types, classes, attributes and sets are emptied (the level groups
  // keep what was loaded) and the failure passes on.
  void FillFromDB(TQ3Database& DB);

  // The stream form (formats.md); members travel by the stream's structure
  // version. Reading checks every count against the bytes left and raises
  // EAttributeCatalogueError for a stream that cannot be a catalogue.
  void WriteToStream(platform::TStream& AStream) const;
  void ReadfromStream(platform::TStream& AStream);

  // Look-ups scan from the start and return a copy of the first match;
  // names compare without regard to ASCII case. Nothing found raises
  // EAttributeCatalogueError with the catalogue's message.
  RAttrFieldType GetAttrFieldType(const std::string& FTN) const;
  RAttrFieldType GetAttrFieldType(int32_t ID) const;
  RAttrClass GetAttrClass(int32_t ID) const;
  RAttrClass GetAttrClass(const std::string& Name) const;
  RAttr GetAttr(int32_t ID) const;
  RAttr GetAttr(const std::string& Name) const;
  RAttributeSet GetAttrSet(int32_t ID) const;
  RAttributeSet GetAttrSet(const std::string& Name) const;
  RLevelGroup GetLevelGroup(int32_t ID) const;
  RLevelGroup GetLevelGroup(const std::string& Name) const;

  // Processed marks (the attribute's Visible member in the core). Requires:
  // the caller holds Lock().
  void ClearProcessed();
  RAttr GetAttrandSetProcessed(int32_t ID);

  // Counts and entries by position in load order; a position outside
  // 0 .. count - 1 raises EAttributeCatalogueError.
  int32_t GetAttrCount() const { return static_cast<int32_t>(fAttr.size()); }
  RAttr GetAttrInd(int32_t Ind) const;
  int32_t GetAttrClassCount() const { return static_cast<int32_t>(fAttrClasses.size()); }
  RAttrClass GetAttrClassInd(int32_t Ind) const;
  int32_t GetLevelGroupCount() const { return static_cast<int32_t>(fLevelGroups.size()); }
  RLevelGroup GetLevelGroupInd(int32_t Ind) const;
  int32_t GetAttrSetCount() const { return static_cast<int32_t>(fAttrSets.size()); }
  RAttributeSet GetAttrSetInd(int32_t Ind) const;
  int32_t GetFieldTypeCount() const { return static_cast<int32_t>(fFieldTypes.size()); }

  // The top-level attributes sorted by description (case-insensitive);
  // the order is built on first use. An index outside the count raises
  // "Assertion failure".
  int32_t TopLevelNodesCount();
  RAttr GetTopLevelNode(int32_t Index);

  // One call per value column of every attribute with a class, in
  // attribute and field order; a field with a level group gives three
  // columns. A failure for one field skips the rest of that field.
  void EnumerateAttributeFields(const TAttibuteFieldHandlingProc& Handler) const;
  void EnumerateAttributeFieldsandLvls(const TAttibuteAndLvlFieldHandlingProc& Handler) const;

  void Lock() ACQUIRE(fCS) { fCS.lock(); }
  void UnLock() RELEASE(fCS) { fCS.unlock(); }

 private:
  void PopTopLevelNodes();
  void EmptyAfterFailedLoad();

  std::vector<RAttributeSet> fAttrSets;
  std::vector<RAttrFieldType> fFieldTypes;
  std::vector<RAttrClass> fAttrClasses;
  std::vector<RAttr> fAttr;
  std::vector<RLevelGroup> fLevelGroups;
  std::vector<int32_t> fTopLevelArray;
  bool fTopNodesCalculated = false;
  platform::Mutex fCS;
};

}  // namespace kov::database
