// libFuzzer target for the security evaluation of a table row. The input is
// a security logic text: it becomes every logic and an error line of a
// bookings table secured by logic, and is run against a booking that links
// a resource and holds dated skills, for every right and with proposed
// values. Field paths walk links, own lines and history fields. Every
// outcome is a set of rights that holds reading and inserting, or a
// kov::Exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/text/string_list.h"
#include "core/variant/variant.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"

namespace record_security_fuzz {

using namespace kov;
using namespace kov::schema;

namespace {

// A table whose rows a map holds, served by ID.
class MapTable : public TInternalTable {
 public:
  using TInternalTable::TInternalTable;
  // Answers every requested row at once from the map. A known ID gets its block and change count
  // 1; an unknown one is emptied and marked deleted, as would happen for skill 11, which the
  // booking names but SKL does not hold.
  void RefreshRecords(TRefreshList& RecordsList) override {
    for (auto& [id, row] : RecordsList) {
      const auto found = rows.find(id);
      if (found == rows.end()) {
        row->Data.clear();
        row->SetDeleted(true);
      } else {
        row->Data = found->second;
        row->SetChangeCount(1);
      }
      // Cleared on both paths, so a missing row also counts as answered.
      row->SetNeedsRefreshing(false);
    }
  }
  bool SendTableChanges(TTableChangesList&) override { return false; }
  std::map<int32_t, TRecordBlock> rows;
};

// Owns the record access of its table. RecordAccess answers null until Schema::Open has made the
// MapTable.
class KeptTable : public TTableInfo {
 public:
  ITableRecordAccess* RecordAccess() override { return table.get(); }
  std::unique_ptr<MapTable> table;
};

void Column(TTableInfo& table, const std::string& name, core::TFieldType type, uint16_t size) {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetSize(size);
  // The number is the count before the field is added, so the first column gets 0. Row relies on
  // this when it writes the ID to Field(0).
  field->SetFieldNumber(table.FieldsList().Count());
  table.AddField(std::move(field));
}

// Builds three tables in a fixed order: columns and links first, then opening, then rows. Row
// needs the final column count for its block and an opened table to store it in.
class Schema {
 public:
  Schema() {
    KeptTable& res = Table("RES");
    Column(res, "RES_DESCR", core::ftString, 20);
    KeptTable& skl = Table("SKL");
    Column(skl, "SKL_DESCR", core::ftString, 20);
    KeptTable& bkg = Table("BKG");
    Column(bkg, "BKG_RES_ID", core::ftInteger, 4);
    // Gives field paths a link to walk from the booking to resource 1, "Ann".
    bkg.GetFieldInfo("BKG_RES_ID")->AddLink("RES", "RES_ID", "Res", ltManyToOne, dtDelete);
    Column(bkg, "BKG_HOURS", core::ftFloat, 8);
    Column(bkg, "BKG_SKILLS", core::ftInteger, 4);
    bkg.GetFieldInfo("BKG_SKILLS")->SetMultiValueTable("SKL");
    Column(bkg, "BKG_TAGS", core::ftString, 30);
    bkg.GetFieldInfo("BKG_TAGS")->SetMultivalue(true);
    bkg.SetSecurityType(stLogic);
    for (KeptTable* t : {&res, &skl, &bkg}) Open(*t);
    Row(res, 1, {{"RES_DESCR", "Ann"}});
    Row(skl, 10, {{"SKL_DESCR", "Welding"}});
    // Row stores the block and returns a copy. Hours and skills are written to that copy only, so
    // it has to be stored again at the end.
    TRecordBlock booking = Row(bkg, 1, {{"BKG_RES_ID", "1"}, {"BKG_TAGS", "a|b|"}});
    const double hours = 3.5;
    // Written here because Row knows only integers and text; a float column passed through it
    // would be handed characters instead of a double.
    WriteFieldData(booking, BlockFieldOf(*bkg.GetFieldInfo("BKG_HOURS")), &hours, -1);
    // Skill 10 has a row in SKL and skill 11 has none, so a path over the history can meet both a
    // present and a missing record.
    WriteHistoryArray(booking, BlockFieldOf(*bkg.GetFieldInfo("BKG_SKILLS")),
                      {{46023, 10}, {46143, 11}});
    bkg.table->rows[1] = booking;
  }
  // The cast holds because Table puts only KeptTable objects into the structure.
  KeptTable& Bookings() { return static_cast<KeptTable&>(*structure_.GetTableInfo("BKG")); }

 private:
  // Adds the ID column before any other, which makes it field 0. The structure takes ownership,
  // and the returned reference is used to add the remaining columns.
  KeptTable& Table(const std::string& name) {
    auto owned = std::make_unique<KeptTable>();
    owned->SetTableName(name);
    owned->SetIDFieldName(name + "_ID");
    owned->SetHasID(true);
    Column(*owned, name + "_ID", core::ftInteger, 4);
    auto& table = static_cast<KeptTable&>(structure_.AddObject(name, std::move(owned)));
    table.SetOwningStructure(&structure_);
    return table;
  }
  static void Open(KeptTable& t) {
    t.IndexLinks();
    t.table = std::make_unique<MapTable>(t);
    t.table->Open();
    t.table->SetConnectionIDs(5, 1, 1);
  }
  // Text columns from the map (integers written from their text).
  static TRecordBlock Row(KeptTable& t, int32_t id, const std::map<std::string, std::string>& v) {
    TRecordBlock block = NewRecordBlock(t.FieldCount());
    WriteFieldData(block, BlockFieldOf(*t.Field(0)), &id, -1);
    for (const auto& [name, text] : v) {
      TTableFieldInfo& field = *t.GetFieldInfo(name);
      if (field.FieldType() == core::ftInteger) {
        // std::stoi raises on text that is no number, so integer columns need numeric text, such
        // as "1" for BKG_RES_ID.
        const int32_t n = std::stoi(text);
        WriteFieldData(block, BlockFieldOf(field), &n, -1);
      } else {
        WriteFieldData(block, BlockFieldOf(field), text.c_str(), -1);
      }
    }
    t.table->rows[id] = block;
    return block;
  }

  TTableStructure structure_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    security::RegisterSecurityLogic();
    return true;
  }();
  (void)registered;
  const std::string logic(reinterpret_cast<const char*>(data), size);
  // Built anew for each input, so rows and logics of one input do not reach the next.
  Schema schema;
  KeptTable& bkg = schema.Bookings();
  // All logics are set before the row is fetched and its rights are asked for. These calls stand
  // outside the try, so an exception raised by a setter would end the run instead of counting as
  // an answer.
  bkg.SetUpdateSecurityLogic(logic);
  bkg.SetUpdatableSecurityLogic(logic);
  bkg.SetDeleteSecurityLogic(logic);
  bkg.SetAppendSecurityLogic(logic);
  bkg.DeleteSecurityErrorsSL().Add(logic);
  try {
    TRefreshList refresh;
    TRecordRef<TTableRecord> row = bkg.table->GetTableRecord(1, -1, refresh);
    // GetTableRecord lists the rows it still needs in refresh. Loading them here fills the
    // booking's block before its rights are evaluated.
    if (!refresh.empty()) bkg.table->RefreshRecords(refresh);
    const core::TSecurity rights = row->GetSecurity();
    // Reading and inserting are always granted, not-set never.
    if (!rights.Contains(core::scRead) || !rights.Contains(core::scInsert) ||
        rights.Contains(core::scNotSet))
      std::abort();
    // Proposes 9.0 for the hours, where the row holds 3.5: a logic that asks for more than 5 hours
    // fails on the stored value and passes on the proposed one. For other names it returns false
    // and leaves value untouched.
    const TFieldValueOverrideFn proposed = [](const std::string& name, core::Variant& value) {
      if (name != "BKG_HOURS") return false;
      value = 9.0;
      return true;
    };
    row->GetSecurityWithFieldOverride(proposed);
    // Asks for each right with the stored and then the proposed values. The answers and error
    // texts are not checked; what counts is that the calls return or raise kov::Exception.
    for (core::TSecurityMember m : {core::scUpdate, core::scDelete, core::scUpdatable}) {
      std::string error;
      row->HasSecurityMember(m, error);
      row->HasSecurityMemberWithFieldOverride(m, proposed, error);
    }
    // Evaluates the same text for its value instead of for a right. It is reached only if no
    // earlier step raised.
    row->SLPValue(logic);
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace record_security_fuzz
