#pragma once

// A session's view of the shared attribute catalogue: the core's look-ups,
// plus what depends on the session, namely whether an attribute is visible
// to the session's user ("Skills.Visible" logic) and the skill views'
// logic texts. The view also answers the SQL generator's catalogue
// interface for the session.
//
// Thread safety: a view belongs to one session and is used by the thread
// that uses the session; the core behind it is shared read-only.

#include <cstdint>
#include <memory>
#include <string>

#include "database/attributes/attribute_core.h"
#include "sql/generator/schema_view.h"

namespace kov::platform {
class TStream;
}

namespace kov::database {

class TQ3Database;

class TAttributeCollection {
 public:
  // A view over the core (a new empty one when none is given); Db may be
  // null for a view that only streams.
  explicit TAttributeCollection(TQ3Database* Db = nullptr,
                                std::shared_ptr<TAttributeCollectionCore> Core = nullptr);
  TAttributeCollection(const TAttributeCollection&) = delete;
  TAttributeCollection& operator=(const TAttributeCollection&) = delete;

  TQ3Database* Db() const { return fDb; }
  void SetDb(TQ3Database* Db) { fDb = Db; }
  const std::shared_ptr<TAttributeCollectionCore>& Core() const { return fCore; }

  // The core's look-ups; GetAttr and GetAttrInd by ID evaluate Visible for
  // the view's session when asked.
  RAttrFieldType GetAttrFieldType(const std::string& FTN) const;
  RAttrFieldType GetAttrFieldType(int32_t ID) const;
  RAttrClass GetAttrClass(int32_t ID) const;
  RAttrClass GetAttrClass(const std::string& Name) const;
  RAttr GetAttr(int32_t ID, bool IncludeVisibility = false) const;
  RAttr GetAttr(const std::string& Name) const;
  RAttr GetAttrInd(int32_t Ind, bool IncludeVisibility = false) const;
  RAttributeSet GetAttrSet(int32_t ID) const;
  RAttributeSet GetAttrSet(const std::string& Name) const;
  RLevelGroup GetLevelGroup(int32_t ID) const;
  RLevelGroup GetLevelGroup(const std::string& Name) const;
  int32_t GetAttrCount() const { return fCore->GetAttrCount(); }
  int32_t GetAttrClassCount() const { return fCore->GetAttrClassCount(); }
  int32_t GetLevelGroupCount() const { return fCore->GetLevelGroupCount(); }
  int32_t TopLevelNodesCount() const { return fCore->TopLevelNodesCount(); }
  RAttr GetTopLevelNode(int32_t Index) const { return fCore->GetTopLevelNode(Index); }

  // Whether the attribute is visible to the view's session: never for a
  // negative ID; otherwise the "Skills.Visible" logic (default "True") run
  // over the attribute, the set "All" and the session's own resource row.
  bool IsVisible(const RAttr& Attr) const;

  // The logic text under "Skills." + AView in the session's logic set, or
  // "True" when there is none; and whether a non-blank text is stored.
  std::string getEnabledSLP(const std::string& AView) const;
  bool hasEnabledSLP(const std::string& AView) const;

  // Splits an attribute column name ("ATTR_" set "_" attribute "_" field
  // ["_" sub-type]) into its parts.
  bool GetsetAttrField(const std::string& CombinedName, std::string& AttrSet, sql::RAttr& Attr,
                       sql::RAttrField& AttrFld, std::string& subType) const;

  void WriteToStream(platform::TStream& AStream) const { fCore->WriteToStream(AStream); }
  void ReadFromStream(platform::TStream& AStream) { fCore->ReadfromStream(AStream); }

  // The catalogue as the SQL generator reads it.
  sql::SqlAttributeCatalogue& SqlCatalogue() { return fSql; }

 private:
  // The SQL generator's interface over the same core.
  class SqlView : public sql::SqlAttributeCatalogue {
   public:
    explicit SqlView(const TAttributeCollectionCore& core) : core_(core) {}
    sql::RAttr GetAttr(int32_t id) const override;
    sql::RAttr GetAttr(const std::string& name) const override;
    sql::RAttrClass GetAttrClass(int32_t id) const override;
    sql::RAttrFieldType GetAttrFieldType(int32_t id) const override;

   private:
    const TAttributeCollectionCore& core_;
  };

  TQ3Database& RequireDb() const;

  TQ3Database* fDb;
  std::shared_ptr<TAttributeCollectionCore> fCore;
  SqlView fSql;
};

}  // namespace kov::database
