// The published properties of the saved search and its lines: what the
// generic forms (INI, XML, the object store's property-value arrays) read
// and write by name. The lines are held by value, so the array properties
// answer pointers into the search's own vectors and take new lines by
// moving them in.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/objects/property_table.h"
#include "gateway/models/search_fav.h"
#include "platform/exception.h"
#include "schema/fields/field_type_names.h"

namespace kov::gateway {

using core::TPropertyTable;
using core::TPropertyTableBuilder;

namespace {

// Turns the ordinal a form supplies into the type stored by the FieldType setter in
// TSearchResData's table. TSearchResData::ReadFromStream holds its ordinals to the same range but
// raises EStreamEncodingError, so a change to the allowed range has to be made in both places.
core::TFieldType SearchLineFieldType(int32_t AOrdinal) {
  // The cast below would take any number, so the range is checked first: -1 throws, while 0 and
  // ftSingle itself pass. The throw comes before the setter assigns, so a refused ordinal leaves
  // the line's earlier type in place.
  if (AOrdinal < 0 || AOrdinal > core::ftSingle)
    throw kov::Exception("Invalid field type ordinal " + std::to_string(AOrdinal));
  return static_cast<core::TFieldType>(AOrdinal);
}

// The forms read the elements through these pointers and change a search
// only through the setters below.
template <class T>
std::vector<T*> SearchElementPointers(const std::vector<T>& AItems) {
  std::vector<T*> out;
  out.reserve(AItems.size());
  // The loop binds by reference because the address of a copy would dangle at once. The const_cast
  // is needed since the getters see the search as const while the array property takes plain
  // pointers. The pointers hold only while the vector keeps its storage; replacing the lines
  // through a setter ends them.
  for (const T& item : AItems) out.push_back(const_cast<T*>(&item));
  return out;
}

// The elements the forms made, moved into values; an element whose class
// the factory did not know (none) is left out.
template <class T>
std::vector<T> SearchElementValues(std::vector<std::unique_ptr<T>> AItems) {
  std::vector<T> out;
  out.reserve(AItems.size());
  // Order is kept and gaps close up: three elements with the second null give two values, at
  // indexes 0 and 1. The emptied originals are destroyed with the by-value parameter.
  for (std::unique_ptr<T>& item : AItems)
    if (item) out.push_back(std::move(*item));
  return out;
}

}  // namespace

// The named form and the stream form of a line differ. TableName, DisplayValue and FieldAlias are
// published here but not streamed, while the FOrig values and FLocked are streamed but not listed
// here. A new field therefore needs a decision for each form.
const TPropertyTable& TSearchResData::ClassProperties() {
  using C = TSearchResData;
  // Built once, on the first call, even when threads race for it. Asking for the parent's table
  // inside the initializer gets that one built first, whatever the order in which source files are
  // initialized. FieldType is the one setter here that checks its value; the others store what
  // they are given.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("FavItemId", &C::FFavItemId, [](C& o, int32_t v) { o.FFavItemId = v; })
          .Integer("Logical", &C::FLogical, [](C& o, int32_t v) { o.FLogical = v; })
          .String("TableName", &C::FTableName, [](C& o, std::string v) { o.FTableName = std::move(v); })
          .String("FieldName", &C::FFieldName, [](C& o, std::string v) { o.FFieldName = std::move(v); })
          .Integer("Oper", &C::FOperator, [](C& o, int32_t v) { o.FOperator = v; })
          .Integer("IdValue", &C::FIDValue, [](C& o, int32_t v) { o.FIDValue = v; })
          .String("Value", &C::FValue, [](C& o, std::string v) { o.FValue = std::move(v); })
          .DateTime("DateValue", &C::FDateValue, [](C& o, core::TDateTime v) { o.FDateValue = v; })
          .String("DisplayValue", &C::FDisplayValue,
                  [](C& o, std::string v) { o.FDisplayValue = std::move(v); })
          .String("Importance", &C::FImportance, [](C& o, std::string v) { o.FImportance = std::move(v); })
          .Enumeration("FieldType", schema::FieldTypeNames(), &C::FFieldType,
                       [](C& o, int32_t v) { o.FFieldType = SearchLineFieldType(v); })
          .String("FieldAlias", &C::FFieldAlias, [](C& o, std::string v) { o.FFieldAlias = std::move(v); })
          .Build();
  // The table is a static, so the reference stays valid after the call and the caller must not
  // free it.
  return table;
}

const TPropertyTable& TSearchZQXSklData::ClassProperties() {
  using C = TSearchZQXSklData;
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("SklID", &C::SklID, [](C& o, int32_t v) { o.SklID = v; })
          .Integer("SklSubID", &C::SklSubID, [](C& o, int32_t v) { o.SklSubID = v; })
          .Integer("SklSubSubID", &C::SklSubSubID, [](C& o, int32_t v) { o.SklSubSubID = v; })
          .String("SklName", &C::SklName, [](C& o, std::string v) { o.SklName = std::move(v); })
          .String("SklSubName", &C::SklSubName, [](C& o, std::string v) { o.SklSubName = std::move(v); })
          .String("SklSubSubName", &C::SklSubSubName,
                  [](C& o, std::string v) { o.SklSubSubName = std::move(v); })
          .Build();
  return table;
}

// Starts from TSearchResData's table, so a skill line also answers the properties of a plain line,
// including the checked FieldType. The two optional blocks, FSpecData and FIndData, are not listed
// here and travel only in the stream form.
const TPropertyTable& TSearchSkillData::ClassProperties() {
  using C = TSearchSkillData;
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TSearchResData::ClassProperties())
          .Integer("OrigSklAttr", &C::FOrigSklAttr, [](C& o, int32_t v) { o.FOrigSklAttr = v; })
          .String("SklAttr", &C::FSklAttr, [](C& o, std::string v) { o.FSklAttr = std::move(v); })
          .Integer("SklAttrID", &C::FSklAttrID, [](C& o, int32_t v) { o.FSklAttrID = v; })
          .Integer("SklFieldID", &C::FSklFieldID, [](C& o, int32_t v) { o.FSklFieldID = v; })
          .Integer("SklParAttrID", &C::FSklParAttrID, [](C& o, int32_t v) { o.FSklParAttrID = v; })
          .String("SklParAttrName", &C::FSklParAttrName,
                  [](C& o, std::string v) { o.FSklParAttrName = std::move(v); })
          .String("IndSklAttr", &C::FIndSklAttr, [](C& o, std::string v) { o.FIndSklAttr = std::move(v); })
          .Integer("IndSklAttrID", &C::FIndSklAttrID, [](C& o, int32_t v) { o.FIndSklAttrID = v; })
          .String("IndSklField", &C::FIndSklField, [](C& o, std::string v) { o.FIndSklField = std::move(v); })
          .Integer("IndSklFieldID", &C::FIndSklFieldID, [](C& o, int32_t v) { o.FIndSklFieldID = v; })
          .Build();
  return table;
}

// Combines plain values, arrays of lines and one property that goes through accessor methods. The
// job, date range list, availability and document fields are streamed but not listed here;
// QuickSearchUnEscaped and DefaultViewsString are listed here but not streamed.
const TPropertyTable& TSearchFav::ClassProperties() {
  using C = TSearchFav;
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TMyFavList::ClassProperties())
          .Integer("DateRangeVal", &C::FDateRangeVal, [](C& o, int32_t v) { o.FDateRangeVal = v; })
          .String("DateRange", &C::FDateRange, [](C& o, std::string v) { o.FDateRange = std::move(v); })
          .DateTime("StartDate", &C::FStartDate, [](C& o, core::TDateTime v) { o.FStartDate = v; })
          .DateTime("EndDate", &C::FEndDate, [](C& o, core::TDateTime v) { o.FEndDate = v; })
          .String("QuickSearch", &C::FQuickSearch, [](C& o, std::string v) { o.FQuickSearch = std::move(v); })
          .Integer("QuickSearchId", &C::FQuickSearchId, [](C& o, int32_t v) { o.FQuickSearchId = v; })
          .Boolean("IsQuickSearch", &C::FIsQuickSearch, [](C& o, bool v) { o.FIsQuickSearch = v; })
          .Boolean("QuickSearchUnEscaped", &C::FQuickSearchUnEscaped,
                   [](C& o, bool v) { o.FQuickSearchUnEscaped = v; })
          .ObjectArray<TSearchResData>(
              "ResLines", [](const C& o) { return SearchElementPointers(o.FResLineData); },
              [](C& o, std::vector<std::unique_ptr<TSearchResData>> v) {
                // Replaces the lines rather than adding to them: a search with three lines that is
                // given two ends with two, and an array of nulls leaves none. The new vector is
                // complete before the assignment, so a failed allocation keeps the old lines.
                o.FResLineData = SearchElementValues(std::move(v));
              })
          .ObjectArray<TSearchSkillData>(
              "SkillLines", [](const C& o) { return SearchElementPointers(o.FSkillLineData); },
              [](C& o, std::vector<std::unique_ptr<TSearchSkillData>> v) {
                // Skill lines need this vector of their own type: held by value among the plain
                // lines, they would be sliced down to their TSearchResData part.
                o.FSkillLineData = SearchElementValues(std::move(v));
              })
          // Written from the entries the search stores (none for a role's
          // criteria) and never read back: the entries are made from the
          // server's escalation fields when the search is made, and their
          // class publishes nothing of their values.
          .ObjectArray<TEscData>("EscDatas",
                                 [](const C& o) { return SearchElementPointers(o.GetEscDatas()); })
          .String("DefaultViewsString", &C::DefaultViewsString,
                  [](C& o, const std::string& v) { o.SetDefaultViewsString(v); })
          .Build();
  return table;
}

}  // namespace kov::gateway
