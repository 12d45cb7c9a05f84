/*
 * Turns a row of NTB into an entity and back, and decides whether the session's user may store or
 * delete it. TSettingsData carries the row's plain fields; TSharedNoteBook adds the publication
 * and the lists of resources and users, reading and writing them after the base's fields. The
 * security questions go through StoredRowAllows, which puts the stored row before
 * MayChangeStoredRow. That method lets the owner through, and TSharedNoteBook widens it for public
 * notebooks and for someone leaving a share.
 */
#include "entity/feature/shared_notebook.h"

#include <algorithm>

#include "core/stream/history_array.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/dataset/field_helpers.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/table_codes.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

namespace {

constexpr const char* kNotebookTable = "NTB";
constexpr const char* kResourcesField = "PublishedToResources";
constexpr const char* kUsersField = "PublishedToUsers";

// Each link gets its place in the list and the id: 7 and 9 become {0, 7} and {1, 9}. An empty list
// is written too, as an empty array; a dataset without the field is left alone.
void WriteLinks(schema::TQ3DataSet& ds, const char* name, const std::vector<int32_t>& ids) {
  schema::TField* field = ds.FindField(name);
  if (field == nullptr) return;
  core::THistoryArray links;
  for (size_t i = 0; i < ids.size(); ++i)
    links.push_back({static_cast<double>(i), ids[i]});
  ds.SetHistoryArray(*field, links);
}

// A missing field keeps the list as it was. A changed list counts as one change however many links
// differ, and order matters here: 7, 9 read back as 9, 7 is a change.
void ReadLinks(schema::TQ3DataSet& ds, const char* name, std::vector<int32_t>& ids,
               int32_t& changes) {
  schema::TField* field = ds.FindField(name);
  if (field == nullptr) return;
  std::vector<int32_t> read;
  for (const core::TLinkedMVFieldBit& link : ds.GetHistoryArray(*field))
    read.push_back(link.LinkedID);
  if (read == ids) return;
  ids = std::move(read);
  ++changes;
}

// Works on its own copy, so lists can be compared without regard to order while the caller's stays
// as it is.
std::vector<int32_t> Sorted(std::vector<int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// ---------------------------------------------------------------- TSettingsData

const TEntityClass& TSettingsData::StaticClass() {
  using C = TSettingsData;
  static const TEntityClass cls = TEntityClass::Of<C>(
      "TSettingsData", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.String("NTB_DESCR", &C::Descr, &C::setDescr);
        p.String("NTB_CODE", &C::Code, &C::setCode);
        p.String("NTB_DATA", &C::Data, &C::setData);
        p.Integer("NTB_RES_ID", &C::Owner, &C::setOwner);
        p.String("NTB_TYPE", &C::NotebookType, &C::setNotebookType);
      });
  return cls;
}

TSettingsData::TSettingsData() { FEntityTable = kNotebookTable; }

std::shared_ptr<IKovaniTableEntity> TSettingsData::NewInstance() {
  return CreateTableEntity<TSettingsData>(kNotebookTable, -1);
}

// Gives null when the owner has no row with that code. If there are several, the first one
// returned is taken, and the query asks for no order.
std::shared_ptr<TSettingsData> TSettingsData::GetNoteBook(database::TQ3Database& ADb,
                                                          int32_t AOwner,
                                                          const std::string& ACode) {
  std::unique_ptr<sql::Tq3SQL> select = ADb.GetSQLObject();
  select->Clear();
  select->AddSQLTableandAllFields(kNotebookTable, "", false, "", false, "", "");
  select->SetCondition("NTB_RES_ID = " + sql::IntegerParamMacro(AOwner) +
                       " AND NTB_CODE = " + StringParamMacro(ACode));
  std::unique_ptr<sql::Tq3Query> query = ADb.GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query->DS());
  std::shared_ptr<TSettingsData> result;
  if (ds != nullptr && !ds->Eof()) {
    result = std::dynamic_pointer_cast<TSettingsData>(NewInstance());
    result->populateFromDataset(ds);
    // Both flags are cleared so that a row just read does not count as changed.
    result->setDirty(false);
    result->setRepositoryDirty(false);
  }
  query->Close();
  return result;
}

void TSettingsData::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FDescr.clear();
  FCode.clear();
  FOwner = 0;
  FData.clear();
  FType.clear();
}

void TSettingsData::setDescr(const std::string& value) { ChangeField(*this, FDescr, value); }
void TSettingsData::setCode(const std::string& value) { ChangeField(*this, FCode, value); }
void TSettingsData::setOwner(int32_t value) { ChangeField(*this, FOwner, value); }
// Trimmed before ChangeField, so " x " and "x" are the same data to it.
void TSettingsData::setData(const std::string& value) {
  ChangeField(*this, FData, std::string(core::Trim(value)));
}
void TSettingsData::setNotebookType(const std::string& value) { ChangeField(*this, FType, value); }

void TSettingsData::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setIfExistsField(DS, "NTB_DESCR", FDescr);
  setIfExistsField(DS, "NTB_CODE", FCode);
  setIfExistsField(DS, "NTB_DATA", std::string(core::Trim(FData)));
  setIfExistsField(DS, "NTB_RES_ID", FOwner);
  setIfExistsField(DS, "NTB_TYPE", FType);
}

int32_t TSettingsData::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable(kNotebookTable, false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "NTB_DESCR", FDescr, changes);
  populateFieldFromDataset(*ds, "NTB_CODE", FCode, changes);
  populateFieldFromDataset(*ds, "NTB_DATA", FData, changes);
  FData = std::string(core::Trim(FData));
  populateFieldFromDataset(*ds, "NTB_RES_ID", FOwner, changes);
  populateFieldFromDataset(*ds, "NTB_TYPE", FType, changes);
  return changes;
}

// The stored row is read only when the base has agreed, and a refusal by the base keeps its own
// message.
bool TSettingsData::HasSecurityToStore(std::string& ErrorMsg) {
  return TTableEntity::HasSecurityToStore(ErrorMsg) && StoredRowAllows(false, ErrorMsg);
}

bool TSettingsData::HasSecurityToDelete(std::string& ErrorMsg) {
  return TTableEntity::HasSecurityToDelete(ErrorMsg) && StoredRowAllows(true, ErrorMsg);
}

// An id of 0 or below has no stored row to protect, so it passes. Otherwise the answer is no
// unless there is a session, a stored row and the consent of MayChangeStoredRow; a missing session
// refuses here, while the notebook validators let it pass.
bool TSettingsData::StoredRowAllows(bool deleting, std::string& ErrorMsg) {
  if (getId() <= 0) return true;
  database::TQ3Database* session = database::CurrentSession();
  // The stored row as it is now, not as this object was loaded: the
  // request may have changed the owner.
  auto* stored = dynamic_cast<TSettingsData*>(GetOriginal()->getImplementingObject());
  if (session != nullptr && stored != nullptr && MayChangeStoredRow(*stored, *session, deleting))
    return true;
  ErrorMsg = kNoNotebookRight;
  return false;
}

bool TSettingsData::MayChangeStoredRow(TSettingsData& stored, database::TQ3Database& session,
                                       bool) {
  return stored.Owner() == session.GetResID();
}

// ---------------------------------------------------------------- TSharedNoteBook

const TEntityClass& TSharedNoteBook::StaticClass() {
  using C = TSharedNoteBook;
  static const TEntityClass cls = TEntityClass::Of<C>(
      "TSharedNoteBook", TSettingsData::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.Integer("NTB_PUBLISHED_TO", &C::PublishedTo, &C::setPublishedTo);
      });
  return cls;
}

std::shared_ptr<IKovaniTableEntity> TSharedNoteBook::NewInstance() {
  return CreateTableEntity<TSharedNoteBook>(kNotebookTable, -1);
}

std::shared_ptr<TSharedNoteBook> TSharedNoteBook::GetNoteBook(const IKovaniEntityRef& Entity) {
  return EntityAs<TSharedNoteBook>(Entity);
}

void TSharedNoteBook::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TSettingsData::CreateEmptyEntity(AParentEntity);
  FPublishedTo = pPrivate;
  FResources.clear();
  FUsers.clear();
}

void TSharedNoteBook::setPublishedTo(int32_t value) {
  ChangeField(*this, FPublishedTo, static_cast<TPublishedToOptions>(value));
}

bool TSharedNoteBook::IsResourcePublishedTo(int32_t AResId) const {
  return std::find(FResources.begin(), FResources.end(), AResId) != FResources.end();
}

void TSharedNoteBook::SetResources(const std::vector<int32_t>& AResources) {
  ChangeField(*this, FResources, AResources);
}

void TSharedNoteBook::SetUsers(const std::vector<int32_t>& AUsers) {
  ChangeField(*this, FUsers, AUsers);
}

// This object is the request, and stored is the row as it was. With stored resources 3, 8 and 5,
// resource 8 leaves by asking for 3 and 5 in either order; dropping 3 as well, or adding 9, is
// refused. The other fields must be equal, so a field added to the class has to be compared here
// too, or someone leaving could change it unnoticed.
bool TSharedNoteBook::OnlyLeavesShareOf(const TSharedNoteBook& stored, int32_t AResId) const {
  if (!stored.IsResourcePublishedTo(AResId) || IsResourcePublishedTo(AResId)) return false;
  std::vector<int32_t> left = stored.Resources();
  std::erase(left, AResId);
  return Sorted(left) == Sorted(Resources()) && Descr() == stored.Descr() &&
         Code() == stored.Code() && Data() == stored.Data() &&
         NotebookType() == stored.NotebookType() && PublishedTo() == stored.PublishedTo() &&
         Owner() == stored.Owner() && Sorted(Users()) == Sorted(stored.Users());
}

// The owner passes first. For anyone else a public notebook depends on the Public right, for
// storing and deleting alike. One shared with resources may be stored by someone who leaves it but
// not deleted, and one that is private or shared with users is left to its owner.
bool TSharedNoteBook::MayChangeStoredRow(TSettingsData& stored, database::TQ3Database& session,
                                         bool deleting) {
  if (TSettingsData::MayChangeStoredRow(stored, session, deleting)) return true;
  auto* notebook = dynamic_cast<TSharedNoteBook*>(&stored);
  if (notebook == nullptr) return false;
  if (notebook->PublishedTo() == pGlobal)
    return session.HasRequiredFunctionalAccess("notebooksAdmin", "Public", -1, false);
  return !deleting && notebook->PublishedTo() == pToResources &&
         OnlyLeavesShareOf(*notebook, session.GetResID());
}

void TSharedNoteBook::populateDataset(schema::TQ3DataSet& DS) {
  TSettingsData::populateDataset(DS);
  setIfExistsField(DS, "NTB_PUBLISHED_TO", static_cast<int32_t>(FPublishedTo));
  // The lists are written whatever the publication is, so making a notebook private does not empty
  // them.
  WriteLinks(DS, kResourcesField, FResources);
  WriteLinks(DS, kUsersField, FUsers);
}

int32_t TSharedNoteBook::populateFromDataset(schema::TQ3DataSet* ds) {
  int32_t changes = TSettingsData::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  // The value is read through a reference, and an enum member cannot be bound to an int32_t
  // reference, hence the local.
  int32_t published = FPublishedTo;
  populateFieldFromDataset(*ds, "NTB_PUBLISHED_TO", published, changes);
  FPublishedTo = static_cast<TPublishedToOptions>(published);
  ReadLinks(*ds, kResourcesField, FResources, changes);
  ReadLinks(*ds, kUsersField, FUsers, changes);
  return changes;
}

void TSharedNoteBook::populatePropertyAttributes(schema::TQ3DataSet& DS) {
  // Only the id is copied, under a name made from the table: "NTB" gives "NTB_ID". Without such an
  // attribute the dataset stays as it is.
  const std::string id = FEntityTable + "_ID";
  if (F_ModelAttributeValues->getAttributeIndex(id) >= 0)
    setIfExistsField(DS, id, F_ModelAttributeValues->getAttributeValue(id));
}

// Reads nothing back, so it reports no changes.
int32_t TSharedNoteBook::populatePropertyAttributesFromDataset(schema::TQ3DataSet&) { return 0; }

}  // namespace kov::entity
