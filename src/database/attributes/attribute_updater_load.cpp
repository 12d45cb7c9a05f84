// Loading a record's attribute values and list positions into an updater
// as originals: every value table the field types name, read through the
// session's queries with the record ID bound as a parameter.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/stream/tag_array.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_value_read.h"
#include "database/attributes/attribute_view.h"
#include "database/code_values.h"
#include "database/session.h"
#include "sql/param_macro.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// A null or empty column reads as 0, so an ID, change count or list position that was not stored
// arrives as 0.
int32_t IntOf(const core::Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger(); }

// Goes through varDouble because RawDouble needs that type; a row without a change date gets 0.
double DateOf(const core::Variant& v) {
  return v.IsNull() || v.IsEmpty() ? 0 : core::VarAsType(v, core::varDouble).RawDouble();
}

// The rows of the value table T of one record, the named columns in order.
void ForEachValueRow(TQ3Database& DB, const std::string& T, int32_t TblID,
                     const std::vector<std::string>& Columns,
                     const Callback<void(const std::vector<core::Variant>&)>& Row) {
  std::unique_ptr<sql::Tq3SQL> object = DB.GetSQLObject();
  object->AddSQLTable(T, T, false, std::string(), true);
  for (const std::string& column : Columns) {
    // An entry with a space splits at the first one: "Q3Calcfn_SCORE Score" selects Q3Calcfn_SCORE
    // and passes Score as the third argument. An entry without a space is a plain column of T.
    const size_t as = column.find(' ');
    if (as == std::string::npos)
      object->AddSQLField(T, column);
    else
      object->AddSQLField(T, column.substr(0, as), column.substr(as + 1));
  }
  // The condition's column is built from the table name, so each value table must name its record
  // column T_TBL_ID, as AVT_TBL_ID does.
  object->SetCondition(T + "_TBL_ID = " + sql::IntegerParamMacro(TblID));
  ForEachRowOf(DB, *object, Row);
}

}  // namespace

// Works in three steps: the catalogue's sets and the AFT rows decide which rows and tables count,
// the values and positions are read into local vectors, and only then are both stores filled. Long
// texts are fetched through the virtual GetStringData, so a constructor may call this only once
// the class that implements that method is being constructed.
void TAttributeUpdater::PopulateUpdates(int32_t TblID) {
  TQ3Database& db = fDB;
  const TAttributeCollection& catalogue = Catalogue();
  // Only the sets that bind values to this updater's table.
  std::vector<int32_t> sets;
  for (int32_t i = 0; i < catalogue.Core()->GetAttrSetCount(); ++i) {
    const RAttributeSet set = catalogue.Core()->GetAttrSetInd(i);
    // The value rows carry a record ID but not its table, so the set is what tells record 5 of one
    // table from record 5 of another. Rows of sets not kept here are skipped below.
    if (set.Table == fTbl) sets.push_back(set.ID);
  }
  auto ofTable = [&](int32_t setID) {
    for (int32_t s : sets)
      if (s == setID) return true;
    return false;
  };

  std::vector<std::pair<int32_t, std::string>> fieldTypes;
  {
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    object->AddSQLTable("AFT");
    object->AddSQLField("AFT", "AFT_ID");
    object->AddSQLField("AFT", "AFT_TABLE");
    ForEachRowOf(db, *object, [&](const std::vector<core::Variant>& row) {
      fieldTypes.emplace_back(IntOf(row[0]), core::VarToStr(row[1]));
    });
  }

  // Gathered first, stored together: a load that fails stores nothing.
  std::vector<RAttributeUpdate> originals;
  auto add = [&](int32_t set, int32_t attr, int32_t field, int32_t type, const core::Variant& value,
                 int32_t id, int32_t changeCount, double date, int32_t ath) {
    originals.push_back(
        OriginalEntry(TblID, set, attr, field, type, value, id, changeCount, date, ath));
  };

  for (const auto& fieldType : fieldTypes) {
    // Plain names, not structured bindings: the lambdas below capture them.
    const auto& F = fieldType.first;
    const auto& T = fieldType.second;
    if (T == "AVT") {
      // The rows of one set, attribute and field form one tag value.
      std::vector<std::string> columns = {"AVT_ATB_ID", "AVT_ATR_ID", "AVT_ACF_ID", "AVT_ID",
                                          "AVT_VALUE"};
      // The scores are calculated fields of AVT where the schema has them.
      const bool scored = db.FieldExists("AVT", "SCORE");
      const bool personal = db.FieldExists("AVT", "PERSONALSCORE");
      if (scored) columns.push_back("Q3Calcfn_SCORE Score");
      if (personal) columns.push_back("Q3Calcfn_PERSONALSCORE PersonalScore");
      // Keyed by set, attribute and field. The pair holds the growing tag value and the row ID it
      // is stored under.
      std::map<std::tuple<int32_t, int32_t, int32_t>, std::pair<core::Variant, int32_t>> tags;
      ForEachValueRow(db, T, TblID, columns, [&](const std::vector<core::Variant>& row) {
        if (!ofTable(IntOf(row[0]))) return;
        auto& tag = tags[{IntOf(row[0]), IntOf(row[1]), IntOf(row[2])}];
        // A new key starts with an empty variant, which marks its first row. That row's ID stays
        // the entry's ID: rows 11 and 12 of one key, read in that order, give a single value with
        // both tags and ID 11.
        if (tag.first.IsEmpty()) tag = {core::TagVarCreate(), IntOf(row[3])};
        core::AddTagToVal(tag.first, IntOf(row[1]),
                          row[4].IsNull() ? std::string() : core::VarToStr(row[4]),
                          scored ? IntOf(row[5]) : 0,
                          personal ? IntOf(row[scored ? 6 : 5]) : 0);
      });
      for (auto& [key, tag] : tags)
        add(std::get<0>(key), std::get<1>(key), std::get<2>(key), F, tag.first, tag.second, 0, 0,
            0);
    } else if (T == "AVB") {
      std::vector<std::string> columns = {"AVB_ATB_ID",  "AVB_ATR_ID", "AVB_ACF_ID",
                                          "AVB_FILENAME", "AVB_ID",     "AVB_CHANGE_COUNT"};
      ForEachValueRow(db, T, TblID, columns, [&](const std::vector<core::Variant>& row) {
        const int32_t set = IntOf(row[0]), attr = IntOf(row[1]), field = IntOf(row[2]);
        if (!ofTable(set)) return;
        // The file's content is not read here. The variant gets this updater as its provider and a
        // retrieval string naming the row, from which GetStringData can fetch the content later.
        add(set, attr, field, F,
            core::VarBlobCreateWithRetrievalString(
                this, BlobRetrievalString(TblID, attr, field, set),
                row[3].IsNull() ? std::string() : core::VarToStr(row[3])),
            IntOf(row[4]), IntOf(row[5]), 0, 0);
      });
    } else {
      const bool longText = T == "AVC";
      const bool history = db.FieldExists(T, T + "_ATH_ID");
      std::vector<std::string> columns = {T + "_ID", T + "_CHANGE_COUNT", T + "_ATB_ID",
                                          T + "_ATR_ID", T + "_ACF_ID"};
      // The order fixes the indexes used below: for plain values 5 is the value, 6 the change date
      // and 7 the history reference. Long texts select neither value nor date, so their entries
      // take 0 for both date and history.
      if (!longText) columns.insert(columns.end(), {T + "_VALUE", T + "_CHANGE_DATE"});
      if (history) columns.push_back(T + "_ATH_ID");
      std::vector<std::vector<core::Variant>> rows;
      ForEachValueRow(db, T, TblID, columns, [&](const std::vector<core::Variant>& row) {
        if (ofTable(IntOf(row[2]))) rows.push_back(row);
      });
      // Long texts are fetched after the value query is back in the cache.
      for (const std::vector<core::Variant>& row : rows) {
        const int32_t set = IntOf(row[2]), attr = IntOf(row[3]), field = IntOf(row[4]);
        if (longText)
          add(set, attr, field, F,
              core::Variant::NarrowStr(
                  GetStringData(LongTextRetrievalString(TblID, attr, field, set))),
              IntOf(row[0]), IntOf(row[1]), 0, 0);
        else
          add(set, attr, field, F, row[5], IntOf(row[0]), IntOf(row[1]), DateOf(row[6]),
              history ? IntOf(row[7]) : 0);
      }
    }
  }

  std::vector<RAttributeSortOrder> orders;
  // A database without the ATS table loads values only, with no list positions.
  if (db.TableExists("ATS")) {
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    object->AddSQLTable("ATS");
    for (const char* column : {"ATS_OWNER_RES_ID", "ATS_ATB_ID", "ATS_ATR_ID", "ATS_SORTORDER",
                               "ATS_ID", "ATS_CHANGE_COUNT"})
      object->AddSQLField("ATS", column);
    object->SetCondition("ATS_RES_ID = " + sql::IntegerParamMacro(TblID));
    ForEachRowOf(db, *object, [&](const std::vector<core::Variant>& row) {
      // The position in row[3] is passed twice, so the current and the original position start out
      // equal.
      orders.push_back({TblID, IntOf(row[0]), IntOf(row[1]), IntOf(row[2]), IntOf(row[3]),
                        IntOf(row[3]), IntOf(row[4]), IntOf(row[5])});
    });
  }

  // The keys this call has inserted, so that a failure takes out exactly those and leaves earlier
  // entries alone.
  std::vector<RAttributeUpdateKey> stored;
  std::vector<RAttributeSortOrderKey> storedOrders;
  try {
    for (RAttributeUpdate& e : originals) {
      UpdatesStore.Insert(e, true);
      // Noted only after Insert has succeeded. If the third original is already present, Insert
      // raises, the first two are deleted again, and the entry that was there before stays because
      // its key was never noted.
      stored.push_back(TAUKP::GetElementKey(e));
    }
    for (const RAttributeSortOrder& o : orders) {
      SortOrderStore.Insert(o, true);
      storedOrders.push_back(TASOKP::GetElementKey(o));
    }
  } catch (...) {
    for (const RAttributeUpdateKey& key : stored) UpdatesStore.Delete(key);
    for (const RAttributeSortOrderKey& key : storedOrders) SortOrderStore.Delete(key);
    throw;
  }
  // Reached only when both stores are filled, so a record whose load failed is not listed as
  // loaded.
  fLoadedIDs.push_back(TblID);
}

}  // namespace kov::database
