#pragma once

// The JSON form of a saved search and its lines, as the search pages, the
// team-role controllers and the mobile interface exchange them:
//   {"reslines": [line...], "skilllines": [skill line...], "scr_id": id}
// A resource line is {"fieldName", "tableName", "valueControlValID",
// "valueControlVal", "valueDisplayVal", "fieldDescr", "operID",
// "tbllogical", "isDate"}; a skill line adds "attrID", "attrName",
// "parAttrID", "parAttrName" and "fieldID". Readers take every key as
// optional and read its value as text; "valueDisplayVal", "fieldDescr",
// "isDate" and "scr_id" are only written.

#include <string>

#include "core/json/json_fwd.h"
#include "core/time/date_time.h"
#include "gateway/models/search_fav.h"

namespace kov::database {
class TAttributeCollection;
}

namespace kov::gateway {

class IGetDBData;

// Display values of date fields are written with ADateFormat (the user's
// date format, "dd/mm/yyyy").
core::Json SearchFavToJsonObject(const TSearchFav& ASearchFav, const std::string& ADateFormat);
// The object above as compact JSON text.
std::string SearchFavToJson(const TSearchFav& ASearchFav, const std::string& ADateFormat);
core::Json SearchResDataToJson(const TSearchResData& ASearchResData, const std::string& ADateFormat);
// The skill line's display value is that of its FDisplayValue (no field
// name, so only its type and operator decide).
core::Json SearchSkillDataToJson(const TSearchSkillData& ASearchSkillData,
                                 const std::string& ADateFormat);

// Replaces the saved search's lines with those of the object ("reslines"
// and "skilllines", each read when it is an array; an element that is not
// an object reads as a line without keys). Resource lines look their field
// up through ADb, skill lines their attribute field in ADb's catalogue; with
// no ADb nothing is looked up. Either every line is read or, when a line
// raises, the saved search keeps the lines it had. An AObject that is not a
// JSON object changes nothing.
void UpdateSearchFavFromJsonObject(TSearchFav& ASearchFav, const core::Json& AObject,
                                   IGetDBData* ADb);
// The same from a text; a text that is not a JSON object changes nothing.
void UpdateSearchFavFromJson(TSearchFav& ASearchFav, const std::string& AJson, IGetDBData* ADb);

// Fills the line from the keys present: the texts, then "valueControlValID"
// (-1 when it is no 32-bit integer), "operID" and "tbllogical" (0 when not).
// With ADb, a stored or calculated field of the table that the user may
// read (TGetDbData::IsFieldVisible) gives the line its type and its
// description in the user's language; any other field leaves both as they
// are. A date or date-time line
// gets its date from its value (GetDateFromControlStr).
void SetSearchResDataFromJson(TSearchResData& ASearchResData, const core::Json& AObject,
                              IGetDBData* ADb);
// The resource-line keys without a field look-up, then "attrID",
// "parAttrID", "fieldID" (-1 when not a 32-bit integer), "attrName" and
// "parAttrName". With a catalogue, the attribute's class field FSklFieldID
// gives the line its type (kept when the class has no such field, or the
// attribute no class); an attribute the catalogue does not know raises its
// error "No Matching Attribute". A date line then gets its date as above.
void SetSearchSkillDataFromJson(TSearchSkillData& ASearchSkillData, const core::Json& AObject,
                                const database::TAttributeCollection* AAttributeCollection);

// A search control's date: "day/month/year" (blanks also separate parts)
// gives that date, a part that is not a whole number reading as day 1,
// month 1 or year 2000; any other number of parts gives ATodayDate's date.
// A day or month outside the calendar raises EConvertError. No time of day.
core::TDateTime GetDateFromControlStr(const std::string& ADate, core::TDateTime ATodayDate);
// The same with the current local date.
core::TDateTime GetDateFromControlStr(const std::string& ADate);

}  // namespace kov::gateway
