#pragma once

// The portal's data gateway: one per browser session (and per start-up user
// or report-schedule thread), holding that session's own logged-on
// connection to the application server. Every page, page action and page
// helper that reads or writes data goes through it; it is made current on
// the request's thread before any use there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/calc_field_cache.h"
#include "gateway/data_gateway.h"
#include "gateway/inc_request.h"
#include "gateway/kvp_types.h"
#include "gateway/outputter/structured_outputter.h"
#include "schema/records/internal_table.h"
#include "server/logon/user_gateway.h"

namespace kov::appclient {
class TDelegatesList;
class Tq3DistDatabase;
}  // namespace kov::appclient

namespace kov::domain {
class TResourceDiarys;
}

namespace kov::security {
class TUserSecurity;
}

namespace kov::sql {
class Tq3Query;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::schema {
class TQ3DataSet;
class TFieldInfo;
class TTableFieldInfo;
class TTableFunctionFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::gateway {

class TColorSchemes;

// One forecast column's dates.
struct RForecastDateRange {
  core::TDateTime StartDate = 0;
  core::TDateTime EndDate = 0;
};
class TBookingData;
class TJobData;
class TKovData;

// A drop-down list of one column's values, in the order read.
using TOneFieldList = std::vector<std::string>;
// One record of a description list: its description and its id.
struct TDescrItem {
  std::string Descr;
  int32_t ID = 0;
  bool operator==(const TDescrItem&) const = default;
};
using TDescrList = std::vector<TDescrItem>;
class TResourceData;

// Not thread-safe: used by one thread at a time (the one holding its
// session's lock, a start-up thread or its report thread), which makes it
// current first. Its creator owns it.
class TGetDbData : public server::IKovUserGateway, public IGetDBData {
 public:
  TGetDbData();
  ~TGetDbData() override;
  TGetDbData(const TGetDbData&) = delete;
  TGetDbData& operator=(const TGetDbData&) = delete;

  // ---- connection and lifetime
  // Logs on to the server group or connect string AServerIP as AUser and
  // opens the session (schema, user and resource IDs), takes the session's
  // colour schemes, makes the reader of the resources' working days (when
  // the booking logic installed one) and an empty calculated-field cache,
  // and reads the marketplace count once (CallCalcField). Failures pass on;
  // what was set before the failure stays until the gateway is freed.
  void Connect(const std::string& AUser, const std::string& APassword,
               const std::string& AServerIP, int32_t DelegationID) override;
  // Closes and frees the connection and drops the calculated-field cache; a failure of the kov::Exception family
  // is logged ("Exception when closing database"), not raised.
  void CloseConnection() override;
  std::unique_ptr<database::CurrentSessionScope> MakeCurrent() override;
  database::TQ3Database* Database() override;
  bool Connected() const;
  const appclient::TDelegatesList* GetDelegatesList() const override;
  bool HasDelegate(int32_t AResID) override;
  // Lets the connection give back the memory of its message buffers; nothing
  // when not connected.
  void MinimiseMemory() override;
  // The reader of the resources' working days over "RES"; null when not
  // connected or when no reader is installed.
  domain::TResourceDiarys* ResDiarys() const { return FResDiarys.get(); }
  // The session's colour schemes (owned by the database session); null when
  // not connected.
  TColorSchemes* ColorSchemes() const { return FColScheme; }
  // The session's cache of calculated-field values; null before Connect and
  // after CloseConnection.
  TCalcFieldCache* CalcFieldCache() const { return FCalcFieldCache.get(); }
  // Selects the marketplace entries' calculated count "MPLCount" (its first
  // row), which makes the server ready to answer it; the count, or -1 when
  // not connected, the schema has no such field or there is no entry.
  int32_t CallCalcField();

  // ---- transactions (the start waits at the process-wide gate)
  void StartTransaction();
  void Commit();
  void Rollback();

  // ---- identity and schema
  int32_t GetResID() override;
  int32_t GetOriginatorID() override;
  schema::TTableInfo* GetTableInfo(const std::string& ATable) override;
  // The session's view of the skills attribute catalogue, loaded on first
  // use; raises when not connected.
  database::TAttributeCollection& GetSklAttrs() override;
  // Answered from the resources' diaries by the booking data access
  // (working_time_hooks.h; EWorkingTimeMissing without it).
  bool IsWorkingDay(int32_t lResID, core::TDateTime lDate, bool AUseEmergencyTime) override;
  bool IsWorkingTime(int32_t lResID, core::TDateTime lDate, core::TDateTime lSTime,
                     core::TDateTime lETime) override;
  schema::TTableInfo* GetTableInfoFromDescr(const std::string& ATable);
  schema::TTableInfo* GetResFields();
  schema::TTableInfo* GetJobFields();
  schema::TFieldInfo* GetFieldOrFunctionFieldInfo(const std::string& ATableName,
                                                  const std::string& AFieldName,
                                                  bool AGoByDescription);
  schema::TTableFieldInfo* GetFieldInfo(const std::string& lTableName,
                                        const std::string& lFieldName);
  schema::TTableFunctionFieldInfo* GetFunctionFieldInfo(const std::string& lTableName,
                                                        const std::string& lFieldName);
  bool FieldExists(const std::string& TableName, const std::string& FieldName);
  static bool IsFieldVisible(schema::TFieldInfo* AFieldInfo);

  // ---- record look-ups
  // The resource's description ("RES_DESCR"), read each time (so a rename
  // shows at once) and remembered for the logged-on user's own resource;
  // empty when there is no such row.
  std::string GetResName(int32_t AResID);
  // The text of a stored column of one row of a table, read by its ID with
  // the user's rights; empty when the row is missing or the column unknown
  // or unreadable.
  std::string GetRecordText(const std::string& ATable, int32_t AID, const std::string& AFieldName);
  std::string GetResourceText(int32_t AResID, const std::string& AFieldName) override;
  // The description ("<T>_DESCR", "USR_FULLNAME" for USR) of a record, read
  // with the user's rights; empty for an unknown table or record.
  std::string GetNameFromID(const std::string& ATable, int32_t AID);
  // The name of the stored or calculated column with that description; the
  // out-argument is left alone when there is none.
  bool GetFieldNameFromDescr(const std::string& lTableName, const std::string& lFieldDescr,
                             std::string& lFieldName);

  // ---- field metadata (get_db_data_fields.cpp)
  // The dataset column of a link column's description
  // (RES_DESCR_BKG_RES_ID); the field name for any other column.
  std::string GetLinkedFieldDSName(const std::string& ATable, const std::string& AField);
  // The "field" XML of one stored or calculated column, with the
  // declaration; "<nofield></nofield>" when the table has no such column.
  std::string GetFieldInfoAsXml(const std::string& ATable, const std::string& AField);
  // The "fields" XML of the columns the user may read (any, with
  // AllowHidden): calculated ones carrying ACalcFieldFlag that take no
  // parameters (date-sensitive ones only when allowed), stored ones (with a
  // multi-value table only when allowed); sorted by description.
  std::string GetFieldInfosAsXml(const std::string& ATable, const std::string& ACalcFieldFlag,
                                 bool AllowDateSensitiveCalcFields, bool AllowHidden,
                                 bool AllowHistoryFields);
  // The "fields" node of <xml><row><a><table>T</table></a><b><field>F</field></b></row>...</xml>
  // (table and field descriptions); rows naming an unknown table or column
  // add nothing. An empty node unless the top element is "xml".
  RNode GetGroupInfoAsXmlNode(const std::string& AXml);

  // ---- look-ups and the record-cache warm-up
  // The condition that a row of the table passes the Y/N calculated field:
  // its "<name>Bool" field itself when the table has one, else "= 'Y'" on
  // the field; empty when the table has neither (or is unknown).
  std::string GetIsSelectableCond(const std::string& ATableName, const std::string& AFieldName);
  // Reads every ID of the table that passes any of the calculated fields'
  // conditions (all rows when none gives one), so that each row passes
  // through the table's record cache. Raises for a table the schema does
  // not hold and on a database error.
  void SelectAllFrom(const std::string& ATable,
                     const std::vector<std::string>& ACalcFieldCond) override;

  // ---- table reads (get_db_data_tables.cpp)
  // Tables and columns are taken only as the schema spells them: an unknown
  // table (or a named column that is unknown or unreadable where it is
  // required) raises. Only columns the user may read are selected; the
  // server applies the row rules. A returned query is open on its first row
  // and the caller's to hand back (sql::TQueryReturn or FreeToCache).
  // One record with its readable stored columns (link columns with their
  // descriptions, history columns as the value in force today with
  // ACurrHist; for JOB the five job flags first), or the named columns
  // (JOB: IsMyMgrJob and IsAdminJob after them). Null when not connected.
  std::unique_ptr<sql::Tq3Query> GetTableData(int32_t AID, const std::string& ATable,
                                              bool AUseAllFields,
                                              const std::vector<std::string>& AFields,
                                              bool ACurrHist);
  // The same without the link descriptions.
  std::unique_ptr<sql::Tq3Query> GetTableDataWithNoLinks(int32_t AID, const std::string& ATable,
                                                         bool ACurrHist);
  // The details dialog's replacement columns of one record of an in-memory
  // table; null when it has none.
  std::unique_ptr<sql::Tq3Query> GetTableDataForReplacementFields(int32_t AID,
                                                                  const std::string& ATable);
  // Rows meeting ACondition (the calling code's SQL text with macros, never
  // a browser's), sorted by ASortField (a readable column; none when empty).
  std::unique_ptr<sql::Tq3Query> GetTableDataRows(const std::string& ATable, bool AUseAllFields,
                                                  const std::vector<std::string>& AFields,
                                                  const std::string& ACondition,
                                                  const std::string& ASortField,
                                                  bool ASortDescending);
  // The job whose code (the settings' JobCodeField) equals lJobCode, a bound
  // parameter; each (column, alias) pair, the column's name when no alias.
  std::unique_ptr<sql::Tq3Query> GetJobDetailsbyCode(
      const std::string& lJobCode, const std::vector<std::pair<std::string, std::string>>& lFields);
  // The in-memory table's move-to dataset on the record; null for another table.
  schema::TMoveToDataSetPtr GetTableDataFromMoveTo(int32_t AID, const std::string& ATable);
  // One readable column of one record read through the move-to dataset;
  // empty when the table, the record or the column is missing.
  std::string GetFieldValueFromMoveTo(const std::string& ATable, const std::string& AField,
                                      int32_t AID);
  // One readable column of one record as text: with AUseDescr a link
  // column's description; a history or linked multi-value column as its
  // "history" XML. Empty for an unknown or unreadable column or no record.
  std::string getRecordFieldValue(int32_t lTableId, const std::string& lTableName,
                                  const std::string& lFieldName, bool AUseDescr);
  std::string GetJobName(int32_t lUserID);
  // RES_USRLOGON of the resource whose RES_NOTESID is the address (a bound
  // parameter); empty when none or not connected.
  std::string GetResUsrLogonByEmail(const std::string& lEmail);
  // Whether a row of the table has the stored column = AValue.
  bool IsIDUsed(const std::string& ATable, const std::string& AFieldName, int32_t AValue);
  // The current row's columns as named values (null as empty text), with
  // the schema's descriptions; nothing at the end.
  void SetKovDataFromDS(TKovData& AKovData, schema::TQ3DataSet& ADS, const std::string& ATable);
  std::unique_ptr<TJobData> GetJobData(int32_t AID, bool AUseAllFields,
                                       const std::vector<std::string>& AFields, bool ACurrHist);
  std::unique_ptr<TResourceData> GetResData(int32_t AID, bool AUseAllFields,
                                            const std::vector<std::string>& AFields,
                                            bool ACurrHist);
  // The dataset of a query of this gateway.
  static schema::TQ3DataSet& QueryDataset(sql::Tq3Query& AQuery);
  // A text as a bound parameter of a condition: _PRM('it''s', s).
  static std::string StringParam(sql::Tq3SQL& ASql, const std::string& AValue);

  // ---- record writes (get_db_data_updates.cpp)
  // The generic record editor: AID -1 creates a record (filling single
  // default values), any other edits that record ("Dataset contains no data
  // to edit" when there is none). Each child of the XML's top element with
  // "name" and "value" ("val", "id", or "val"/"history") sets one stored
  // column; unknown columns, columns the user may not update (insert, for a
  // new record), the key, the change counter and hidden columns are not
  // taken. A value that does not convert raises "An error occurred with
  // field: ..." and nothing is written. The record is posted through the
  // session (row and column rules, data events); the answer is its id.
  int32_t UpdateTableDataFromXml(const std::string& ATable, int32_t AID, const std::string& AXml);
  // Deletes the record through a dataset (nothing when the user cannot see it).
  void DeleteRecord(int32_t AID, const std::string& ATable);
  // Deletes, one by one through a dataset, the rows of the detail table whose
  // "<DETAIL>_<MASTER>_ID" is AID; nothing when not connected.
  void DeleteDetailRecords(int32_t AID, const std::string& ADetailTable,
                           const std::string& AMasterTable);
  // Told of each record the editor wrote: table, id and its dataset.
  std::function<void(const std::string&, int32_t, schema::TQ3DataSet&)> FOnUpdateTableData;

  // ---- calculated fields (get_db_data_calc.cpp)
  // Names are the schema's calculated fields of the table; another raises
  // "Attempting to use invalid calculated field". Queries are open and the
  // caller's to hand back; null when not connected.
  // RES's named fields for the window, each once, under its description.
  std::unique_ptr<sql::Tq3Query> GetCalcFields(const std::vector<std::string>& lNames,
                                               int32_t lResID, core::TDateTime sDate,
                                               core::TDateTime eDate);
  // One column per name and period of the view (name + period index).
  std::unique_ptr<sql::Tq3Query> GetDoubleCalcFields(const std::vector<std::string>& ANames,
                                                     int32_t AResID, TViewType AViewType,
                                                     core::TDateTime ASDate,
                                                     core::TDateTime AEDate);
  // One row per resource (by RES_DESCR), one column per name and range.
  std::unique_ptr<sql::Tq3Query> GetDoubleCalcFieldsIDs(
      const std::vector<std::string>& ANames, const std::vector<int32_t>& AResIDs,
      const std::vector<RForecastDateRange>& ADateRanges);
  // One calculated value of the first row meeting ACondition (the calling
  // code's SQL text); Null when no row.
  core::Variant GetCalcFieldValue(const std::string& ATable, const std::string& AField,
                                  core::TDateTime AStart, core::TDateTime AEnd,
                                  const std::string& AParam, const std::string& ACondition);
  std::string GetCalcFieldValueAsString(const std::string& ATable, const std::string& AField,
                                        core::TDateTime AStart, core::TDateTime AEnd,
                                        const std::string& AParam, const std::string& ACondition);
  // The rows of a calculated table of the schema ("There is no table
  // defined" for none; an unknown one raises), its readable listed columns
  // (all readable stored ones without a list), from a month before today
  // to two months after, capped at the settings' CalcTableRecLimit (100).
  std::unique_ptr<sql::Tq3Query> GetCalcTable(const std::string& ATable,
                                               const std::string& ASortField,
                                               const std::string& AParamString,
                                               const std::vector<std::string>* AFieldsList);
  // The last row's value of RES's calculated field; 0 when not connected,
  // -1 on any error.
  double GetDoubleCalcField(const std::string& AName, int32_t AResID, core::TDateTime ASDate,
                            core::TDateTime AEDate);
  double GetUtilisation(int32_t lResID, core::TDateTime SDate, core::TDateTime EDate);
  double GetAvailability(int32_t lResID, core::TDateTime SDate, core::TDateTime EDate);
  // "ResOverallocationThreshold" of the resource for today; "120" when it
  // cannot be read.
  std::string GetResOverallocationThreshold(int32_t lResID);

  // ---- look-ups of single values (get_db_data_lookups.cpp)
  // The id of the first record whose description equals lName (a bound
  // parameter); -1 for none, an unknown table or any error.
  int32_t GetIDSFromName(const std::string& TableN, const std::string& lName);
  // RES_DESCR of the resource of the user with that log-on name; empty for
  // none or on any error.
  std::string GetNameFromUserName(const std::string& User);
  // The stored size of a stored (or stored or calculated) column; 0 when unknown.
  int32_t GetFieldWidth(const std::string& lTable, const std::string& lField);
  int32_t GetFieldOrFunctionFieldWidth(const std::string& lTable, const std::string& lField);
  // The description of a stored or calculated column in the thread's
  // language; the out-argument is left alone when there is none.
  bool GetFieldDescrFromName(const std::string& lTableName, const std::string& lFieldName,
                             std::string& lFieldDescr);
  bool GetFuncFieldDescrFromName(const std::string& lTableName, const std::string& lFieldName,
                                 std::string& lFieldDescr);
  bool GetFuncFieldNameFromDescr(const std::string& lTableName, const std::string& lFieldDescr,
                                 std::string& lFieldName);
  // Whether the stored column is a linked multi-value column.
  bool IsMultiValueField(const std::string& ATable, const std::string& AField);
  // The "history" node (hist: id, name, date) of a linked multi-value
  // column of the resource; empty for any other column, one the user may not
  // read, or no record.
  RNode GetMultiValueFieldValueAsXmlNode(int32_t AResID, const std::string& AField);
  // One readable column of the resource (-1: the user's own) as an open
  // query: a calculated one by its name, a link column followed by its
  // master's "_DESCR" ("_LOGON" for USR) from the alias master + "1"
  // (inner join). AUseDescr names the column by its description. Null when
  // not connected or the column is unknown or unreadable.
  std::unique_ptr<sql::Tq3Query> GetMyFieldAsQuery(int32_t AResID, const std::string& AField,
                                                   bool AUseDescr);
  // The first column's text of GetMyFieldAsQuery; empty when there is none.
  std::string GetMyField(int32_t AResID, const std::string& lField, bool lUseDescr);
  // RES_DESCR: AID is AResID; a link column: AID the linked id and AStrVal
  // its master's description; another column: AID -1 and its text.
  void GetMyFieldWithID(int32_t AResID, const std::string& AField, int32_t& AID,
                        std::string& AStrVal);
  // The text of the file (blob) value of resource ATblId's skill AAtrId,
  // field AAcfId, in value set AAtbId; empty when it has none. Read through
  // the resource's attribute reader with the user's rights (a resource or
  // skill the user may not see raises).
  std::string GetBlobAttributeAsString(int32_t ATblId, int32_t AAtbId, int32_t AAtrId,
                                       int32_t AAcfId);
  // The column describing records of a master table: USR_FULLNAME for USR,
  // else M_DESCR when the schema has it, else M_ID.
  std::string GetMasterTblFieldName(const std::string& AMasterTable);

  // ---- drop-down lists (get_db_data_dropdowns.cpp)
  // Names are the schema's: an unknown table or column, or one the user may
  // not read, is refused ("The table ... has no column ...") - the lists that
  // never raise then answer empty. Lists are capped at the settings'
  // MaxDropDownSize (100). A grouped list is distinct and sorted, without
  // blank values and repeats; ALDescr names the answer's column.
  TOneFieldList GetOneField(const std::string& TableN, const std::string& lName, bool lDoGroup,
                            const std::string& lDescr);
  // The grouped list keeps the values holding AMatchTerm in any letter case.
  TOneFieldList GetOneFieldWithSel(const std::string& TableN, const std::string& lName,
                                   const std::string& AMatchTerm, bool lDoGroup,
                                   const std::string& lDescr);
  // T_DESCR with T_ID of the rows meeting lSelection (the calling code's SQL
  // text, never a browser's), sorted by lOrderField (else T_DESCR); none
  // when not connected. Errors raise with the gateway's text.
  std::optional<TDescrList> GetDescrFieldList(const std::string& lTableName,
                                              const std::string& lSelection,
                                              const std::string& lOrderField);
  // The jobs the resource is booked on, by description, each once.
  TDescrList GetMyJobsList(int32_t lResID);
  // The grouped list of a stored column under its description; false for an
  // unknown or unreadable column.
  bool GetFieldList(const std::string& lTableName, const std::string& lFieldName,
                    TOneFieldList& lFields);
  // The simple type-ahead: the column's values (T_DESCR without a name; with
  // T_ID after it unless grouped) meeting lSelection (the calling code's SQL
  // text) and starting with lSearchString in any letter case, capped at
  // lMaxRows; lMaxRows -1 takes every value, neither capped nor matched.
  // Null when not connected; errors raise with the gateway's text.
  std::unique_ptr<sql::Tq3Query> GetFieldList(const std::string& lTableName,
                                              const std::string& lFieldName,
                                              const std::string& lSelection,
                                              const std::string& lSearchString, int32_t lMaxRows,
                                              bool lGroup);
  // "(First) AND (Second)", or the one that is not blank, trimmed.
  static std::string AppendWhereCaluses(const std::string& First, const std::string& Second);
  TOneFieldList GetGradeList();
  TOneFieldList GetGroupNameList();
  TOneFieldList GetOfficeList(bool lDoGroup);
  TOneFieldList GetIndustryList(bool lDoGroup);
  TOneFieldList GetJobIndustryList(bool lDoGroup);
  TOneFieldList GetRegionList(bool lDoGroup);
  TOneFieldList GetJobOfficeList(bool lDoGroup);
  std::optional<TDescrList> GetTravelPrefList();
  std::optional<TDescrList> GetResList();
  std::optional<TDescrList> GetJobList(const std::string& lSelection);
  std::optional<TDescrList> GetBTYList();
  std::optional<TDescrList> GetComponentList();

  // ---- session set-up reads and record services (get_db_data_session_reads.cpp)
  // The user session's number formats (not owned).
  void SetNumberFormat(TKvpNumberFormatterManager* ANumberFormatterManager);
  TKvpNumberFormatterManager* NumberFormatterManager() const { return FNumberFormatterManager; }
  // The web user's rights: its resource, name, booking-edit hours (its own
  // value of the booking edit rule's field, 0 when no number), security
  // groups and roles. The caller owns them; errors pass on.
  std::unique_ptr<security::TUserSecurity> GetUserSecurity() override;
  // The application server's warning at log-on; empty when none.
  std::string GetLogonWarningMessage();
  // [{"T": {...}}] of the record's stored columns the user may read (null
  // as 0 or ""; compact, characters unescaped); "{}" for an unknown table,
  // a record that is missing or not the user's to see, or not connected.
  std::string GetRecordAsJson(const std::string& ATable, int32_t AId);
  // Whether the job's IsChargable is "Y"; false when there is no such job.
  bool IsJobChargable(int32_t AJobID, int32_t AResID, core::TDateTime AStart,
                      core::TDateTime AEnd);
  // The timesheet page's save call: the gateway keeps nothing of a
  // timesheet to store, so it does nothing and answers true.
  bool SaveTimesheet();

  // The user's formats, copied in from the user session by the pages.
  std::string FDateFormat;
  std::string FTimeFormat;

  // ---- type-ahead look-up (get_db_data_typeahead.cpp)
  // The rows of a combo control's multi-column type-ahead, as the node tree
  // "result" of "row"s of "col"s written in AOutputFormat ("xml" or "json").
  // AXmlQuery is <query><col><table>T</table><field>F</field><value>typed
  // </value></col>...</query>; tables and fields are taken only as the
  // schema spells them (a calculated field as "Q3Calcfn_" + name, with
  // parameters of letters, digits, blanks, "_", ".", ",", "-" and "/" only)
  // and must be readable, else the look-up raises; so does a later column
  // of a table the look-up does not read. The typed text is a
  // case-insensitive prefix travelling as a bound parameter. AQuerySel is
  // the calling code's condition text (a browser's reaches it as a key of
  // KeepCondition). An XML that does not parse or whose root is not "query"
  // answers an empty text; a fixed value list answers its XML form.
  std::string GetIncData(const std::string& AXmlQuery, const std::string& AQueryField,
                         const std::string& AQuerySel, core::TDateTime AStartDate,
                         core::TDateTime AEndDate, bool AUseFillSQL, bool AUseSelQuery,
                         bool AUseFixedList, const std::string& AIsSelectableCalcField,
                         const std::string& ATargetTable, const std::string& ATargetField,
                         bool ADepandancyEnabled, const std::string& ADrivingFieldsXml,
                         const std::string& ABaseTable,
                         const std::vector<RSortField>& ASortFieldsList, bool AApplyResultLimit,
                         bool AAllowBlanks, const std::string& AOutputFormat, bool ADoCount);
  // The "result" XML of a field's fixed value list (generated values: the
  // column's distinct values) whose entries start with AQuery in any letter
  // case, at most AMaxResults rows; an empty "result" for an unknown table
  // or field or no database.
  static std::string GetFixedIncData(TGetDbData* ADatabase, const std::string& ATable,
                                     const std::string& AField, const std::string& AQuery,
                                     int32_t AMaxResults, const TKovDataDependantInfo* ADataDepInfo);

  // The number formats of the drop-down and hover-tip values (the
  // settings' default float and integer formats).
  static const TKvpNumberFormatterManager& DefaultFormatter();

  // ---- hover tips (get_db_data_hover_tips.cpp)
  // The "result" XML of "res" rows ("descr", "val") of a hover tip:
  // <param><isskl>true</isskl><skl><attrid>..</attrid><fieldid>..</fieldid>
  // <iswanted>..</iswanted></skl>...</param> shows the resource AID's
  // skills, <param><isskl/><tbl><fieldname>F</fieldname></tbl>...</param>
  // the readable fields of record AID of ATable (unknown or unreadable ones
  // skipped). Malformed requests and missing records give an empty "result".
  std::string GetHoverTip(int32_t AID, const std::string& ATable, const std::string& AHoverXml);

  // ---- id lists (get_db_data_id_lists.cpp)
  // Opens the caller's SQL object.
  std::unique_ptr<sql::Tq3Query> GetIdList(sql::Tq3SQL& ASql);
  // The ids ("RecCount") of the records of ATable the user may view
  // (IsViewable) meeting AQuery, with bookings of ABkgTbl in the window
  // meeting ABkgQuery when ABkgTbl is given (tables of ASelTbls joined to
  // the booking through its link columns), with the columns of AFields'
  // names ("name=value" lines), ordered by ASortFields, then description
  // and id. Conditions are the calling code's texts; sort entries naming no
  // field of the table are refused when they carry an alias (skipped
  // without), unreadable ones refused. Each id comes once.
  std::unique_ptr<sql::Tq3Query> GetIdList(const std::string& ATable, const std::string& AQuery,
                                           const std::vector<RSortField>& ASortFields,
                                           const std::vector<std::string>& AFields,
                                           core::TDateTime AStart, core::TDateTime AEnd,
                                           const std::string& ABkgTbl,
                                           const std::vector<std::string>& ASelTbls,
                                           const std::string& ABkgQuery);
  // The id list above restricted to records with bookings of the kinds
  // ABkgVisibility asks for that the user may see (GetBkgStatusCondition
  // joined to ABkgQuery). With ShowBrq set, "BRQ" is added to ASelTbls
  // (the caller's list is changed) so the bookings' requests are joined.
  std::unique_ptr<sql::Tq3Query> GetFilteredIdList(
      const std::string& ATable, const std::string& AQuery,
      const std::vector<RSortField>& ASortFields, const std::vector<std::string>& AFields,
      const RBkgVisibility& ABkgVisibility, core::TDateTime AStart, core::TDateTime AEnd,
      const std::string& ABkgTbl, std::vector<std::string>& ASelTbls,
      const std::string& ABkgQuery);
  std::vector<int32_t> GetIdArray(const std::string& ATable, const std::string& AQuery,
                                  const std::vector<RSortField>& ASortFields,
                                  core::TDateTime AStart, core::TDateTime AEnd,
                                  const std::string& ABkgTbl,
                                  const std::vector<std::string>& ASelTbls,
                                  const std::string& ABkgQuery);
  int32_t GetRecordCount(const std::string& ATable, const std::string& AQuery);

  // ---- maximum-loading checks (get_db_data_max_loading.cpp)
  // The booking's editable BKG row is given the edited values (the booking
  // data access's writer, with validation) and evaluated by the booking
  // logic's calculator (both installed from above, max_loading_hooks.h;
  // EMaxLoadingCalcMissing without them); the row is never posted. A
  // booking the user does not see raises "Dataset contains no data to edit".
  // The maximum loading the booking may carry; AIsAutoFittable "Y" or "N".
  double GetMaxLoadingForRes(const TBookingData& ABooking, int32_t AFullDayInd,
                             std::string& AIsAutoFittable);
  // The same for each booking in turn, all on the first booking's row read
  // once (its BKG_ID replaced by each booking's, the row as read again for
  // each): one maximum loading and one auto-fit flag per booking, and each
  // booking's Loading and booked time as written into the row. No bookings:
  // nothing is read. One full-day indicator per booking, else it raises.
  std::vector<double> GetBookingsTimeAndLoading(const std::vector<TBookingData*>& ABookings,
                                                const std::vector<int32_t>& AFullDayIndexes,
                                                std::vector<std::string>& AIsAutoFittables);

  // ---- booking writes
  // Called by the booking writes before a stored booking's row (current in
  // ADS) is changed or deleted, with the change count of the record the
  // caller holds. Nothing here: the page's dialog writes what its user
  // sends; the mobile gateway, whose changes queue up offline, refuses a
  // record older than the row.
  virtual void CheckBookingForValidChangeCount(schema::TQ3DataSet& ADS, int32_t AChangeCount) {
    (void)ADS;
    (void)AChangeCount;
  }

  // ---- the booking visibility condition (get_db_data_conditions.cpp)
  // The condition on BKG (and BRQ, joined by BKG_BRQ_ID, when request lines
  // are asked for) that keeps the kinds of booking asked for which the
  // user's rights let the user see; the booking data access composes it
  // (booking_condition_hook.h: EBkgStatusConditionMissing without it).
  // Raises when the gateway has not been given its user's rights.
  std::string GetBkgStatusCondition(const RBkgVisibility& ABkgVisibility);
  // The rights of the gateway's user, as its session read them (not owned);
  // null until the session hands them over and after it drops them.
  security::TUserSecurity* UserSec() const { return FUserSec; }
  void SetUserSecurity(security::TUserSecurity* AUserSec) override { FUserSec = AUserSec; }

  // ---- conditions kept for the browser (get_db_data_conditions.cpp)
  // A condition the server composed, kept for this session under a new
  // opaque key that the page hands to the browser instead of the text.
  std::string KeepCondition(const std::string& ACondition);
  // The condition kept under the key; empty for an empty key; raises
  // "Unknown condition key" for any other key this session did not give
  // (keys end when the connection is closed or made again).
  std::string KeptCondition(const std::string& AKey) const;

 private:
  appclient::Tq3DistDatabase& Require() const;
  schema::TTableInfo& RequireTable(const std::string& ATable);
  schema::TFieldInfo& RequireReadableField(schema::TTableInfo& ATable, const std::string& AField);
  schema::TTableFieldInfo& RequireReadableStoredField(const std::string& ATable,
                                                      const std::string& AField);
  // Generates, opens and moves to the first row; on failure the query goes
  // back to the cache and the error is raised again (with GetExpMessage
  // when asked).
  std::unique_ptr<sql::Tq3Query> OpenQuery(sql::Tq3SQL& AObject, bool AExpMessage);
  // One record's readable stored columns (mandatory first) for editing.
  std::unique_ptr<sql::Tq3Query> GetEditableDataSet(schema::TTableInfo& ATable, int32_t AID);
  schema::TTableFunctionFieldInfo& RequireCalcField(schema::TTableInfo& ATable,
                                                    const std::string& AName);
  void AddJobFlags(sql::Tq3SQL& ASql, bool AAll);
  void AddReadableStoredFields(sql::Tq3SQL& ASql, schema::TTableInfo& ATable, int32_t AID,
                               bool ACurrHist, bool AAddLinks);
  template <class TRecord>
  std::unique_ptr<TRecord> ReadRecord(const std::string& ATable, int32_t AID, bool AUseAllFields,
                                      const std::vector<std::string>& AFields, bool ACurrHist);

  std::unique_ptr<appclient::Tq3DistDatabase> FDatabase;
  TColorSchemes* FColScheme = nullptr;
  std::unique_ptr<domain::TResourceDiarys> FResDiarys;
  std::unique_ptr<TCalcFieldCache> FCalcFieldCache;
  std::string FResName;
  // Type-ahead, hover tips and id lists.
  schema::TTableInfo& RequireLinkedTable(schema::TTableInfo& AFrom, const std::string& ATable);
  void AddIdListSortEntry(sql::Tq3SQL& ASql, schema::TTableInfo& ATable, const RSortField& AEntry);
  std::map<std::string, std::string> FKeptConditions;
  // The parsed query texts of the last type-ahead requests.
  TIncRequestCache FIncRequests;
  TKvpNumberFormatterManager* FNumberFormatterManager = nullptr;
  security::TUserSecurity* FUserSec = nullptr;
};

// Start-up: every user session's log-on makes its gateway here.
void RegisterUserSessionGateway();

}  // namespace kov::gateway
