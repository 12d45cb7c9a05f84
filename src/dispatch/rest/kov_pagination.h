#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sql_order.h"
#include "core/text/string_list.h"
#include "entity/command/feedback.h"
#include "entity/contract/entity_interfaces.h"
#include "server/logon/user_session.h"

// A long list of entities shown page by page: the list is kept as the
// ordered ids of its rows, read once for a condition and a sort, and a page
// is the entities of a range of positions in it. The ids are read again
// only when the condition or the sort changes or the caller marks the list
// dirty, so pages stay stable while the user pages.
namespace kov::dispatch {

struct RSortField {
  std::string Field;
  std::string Alias;
  core::TSQLOrder SortOrder = core::q3oAsc;
  bool operator==(const RSortField&) const = default;
};
// Held by reference: a list given again is a new list even when its
// contents are equal (the caller's way of asking for a fresh read).
using TSortFieldList = std::shared_ptr<const std::vector<RSortField>>;

// The named id lists of a browser session, each remembered with the
// condition and sort it was read with.
// Not thread-safe: belongs to one session, used by one request at a time.
class TIdGroupStore {
 public:
  struct TIdGroup {
    std::string condition;
    std::vector<RSortField> sortFields;
    std::vector<int32_t> ids;
    bool removed = false;
  };
  // The group of that name read with this condition and sort, not removed;
  // else null.
  const TIdGroup* GetIdGroup(const std::string& AName, const std::string& ACondition,
                             const std::vector<RSortField>& ASortFields) const;
  const TIdGroup& AddIdGroup(const std::string& AName, TIdGroup AGroup);
  void RemoveIdGroup(const std::string& AName);

 private:
  std::map<std::string, TIdGroup> fGroups;
};

class IKovPaginationStrategy {
 public:
  virtual ~IKovPaginationStrategy() = default;
  // The page's entities as a compact JSON array; none when nothing came
  // back.
  virtual std::optional<std::string> GetEntitiesAsJson(int32_t AStartIndex, int32_t AEndIndex,
                                                         entity::IKOFeedbackRef& AFeedBack) = 0;
  virtual std::string GetEntitiesAsJsonString(int32_t AStartIndex, int32_t AEndIndex,
                                              entity::IKOFeedbackRef& AFeedBack) = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual void SetCalcFields(const core::TStringList& ACalcFields) = 0;
  virtual void SetWhereClause(const std::string& AWhereClause) = 0;
  virtual std::string GetWhereClause() = 0;
  virtual void SetSortFields(TSortFieldList ASortFields) = 0;
  virtual void SetDirty(bool ADirty) = 0;
};

// The paging of an id list, read through the calling thread's database
// session. The sort fields name fields of the table (refused otherwise:
// a client's text never reaches the SQL).
// Not thread-safe: one request of the session at a time.
class TKovIdListPaginationStrategy : public IKovPaginationStrategy {
 public:
  // The role-field texts end each page's text as they are.
  TKovIdListPaginationStrategy(std::string AKey, std::string ATableName, TIdGroupStore& AIdMngr,
                               std::string ARoleFields, std::string ARoleFieldsExp);

  std::optional<std::string> GetEntitiesAsJson(int32_t AStartIndex, int32_t AEndIndex,
                                               entity::IKOFeedbackRef& AFeedBack) override;
  // "{entries: [...], count: N, refreshed: B[, sortField: F, sortAsc: B],
  // fields: [...],fieldsExp:[...]}": a script object literal, not JSON.
  std::string GetEntitiesAsJsonString(int32_t AStartIndex, int32_t AEndIndex,
                                      entity::IKOFeedbackRef& AFeedBack) override;
  int32_t GetRecordCount() override;
  // Calls add up.
  void SetCalcFields(const core::TStringList& ACalcFields) override;
  void SetWhereClause(const std::string& AWhereClause) override;
  std::string GetWhereClause() override { return FWhereClause; }
  void SetSortFields(TSortFieldList ASortFields) override;
  void SetDirty(bool ADirty) override { FDirty = ADirty; }

  // "<T>_ID IN (ids)" of the page's positions; "1=0" without a list, "1 = 0"
  // for an empty page.
  std::string GetRangeWhereClause(int32_t AStartIndex, int32_t AEndIndex);
  std::shared_ptr<entity::IKovaniEntityCollection> LoadEntities(const std::string& ACondition,
                                                                entity::IKOFeedbackRef& AFeedback);

 private:
  const TIdGroupStore::TIdGroup* GetIdGroups();
  void LoadIdList();
  std::vector<RSortField> SortFields() const {
    return FSortFields ? *FSortFields : std::vector<RSortField>();
  }

  std::string FKey;
  std::string FTableName;
  const TIdGroupStore::TIdGroup* FIdGroups = nullptr;
  TIdGroupStore& FIdMngr;
  bool FListRefreshed = false;
  bool FDirty = false;
  std::string FWhereClause;
  core::TStringList FCalcFields;
  TSortFieldList FSortFields;
  std::string FRoleFields;
  std::string FRoleFieldsExp;
};

// A paginator kept in the browser session's object settings, one per list.
// Not thread-safe: one request of the session at a time.
class TKovPagination : public server::TSessionObject {
 public:
  // The role-field texts are the settings' [MarketPlace] RoleFields and
  // RoleFieldsExp (their defaults without a settings object).
  TKovPagination(std::string AKey, std::string ATableName, const core::TStringList& ACalcFields);
  void SetWhereClause(const std::string& AWhereClause) { FStrategy->SetWhereClause(AWhereClause); }
  std::string GetWhereClause() { return FStrategy->GetWhereClause(); }
  void SetDirty(bool ADirty) { FStrategy->SetDirty(ADirty); }
  void SetSortFieldsList(TSortFieldList ASortFieldList) {
    FStrategy->SetSortFields(std::move(ASortFieldList));
  }
  // The paginator keeps no sort list of its own.
  TSortFieldList GetSortFieldsList() const { return {}; }
  std::string GetEntitiesAsJsonString(int32_t AStartIndex, int32_t AEndIndex,
                                      entity::IKOFeedbackRef& AFeedBack) {
    return FStrategy->GetEntitiesAsJsonString(AStartIndex, AEndIndex, AFeedBack);
  }

 private:
  std::string FKey;
  std::string FTableName;
  TIdGroupStore FIdMngr;
  std::unique_ptr<IKovPaginationStrategy> FStrategy;
};

}  // namespace kov::dispatch
