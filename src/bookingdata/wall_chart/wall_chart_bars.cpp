// The wall chart's booking bars.

#include "bookingdata/wall_chart/wall_chart_bars.h"

#include <cstddef>
#include <string>
#include <utility>

#include "bookingdata/booking_dialog/additional_fields.h"
#include "bookingdata/field_tables/booking_field_tables.h"
#include "bookingdata/records/std_booking_records.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/wall_chart/id_order.h"
#include "bookings/updater/booking_rule_view.h"
#include "core/xml/xml_readers.h"
#include "database/session.h"
#include "gateway/colours/color_schemes.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/function_field.h"
#include "security/booking_rules.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// The planner settings the bar read follows, with their defaults when the
// process has no settings.
struct RBarSettings {
  // Caps the booking rows of one read, not the groups or bars shown.
  int32_t maxBkgRows = 2000;
  bool useIsSelectable = true;
  bool useIsSelectableForProj = true;
  // When true, rows behind the requested page are still walked, so that the group count covers the
  // whole result; when false, the walk stops soon after the page.
  bool processCompleteBkgDS = true;
};

RBarSettings ReadBarSettings() {
  RBarSettings s;
  if (const server::TKovServerGlobals* g = server::ServerGlobals()) {
    s.maxBkgRows = g->FMaxBkgRows;
    s.useIsSelectable = g->FPlnUseIsSelectable;
    s.useIsSelectableForProj = g->FPlnUseIsSelectableForProj;
    s.processCompleteBkgDS = g->FProcessCompleteBkgDS;
  }
  return s;
}

// The most child nodes one bar has: the twelve of every bar, two of a
// request line, edit and colour, four times, extra fields and groups.
constexpr size_t kBarNodes = 22;

// Appends a value node to a bar's child list, built in place: a page holds
// thousands of them, each written once.
void AddValue(gateway::ARNode& AList, const char* AName, core::Variant&& AValue,
              const char* AType) {
  // The reference holds only until the next append to the list, so the node is filled at once and
  // not kept.
  gateway::RNode& node = AList.emplace_back();
  node.NodeName = AName;
  node.value = std::move(AValue);
  node.valueType = AType;
}

// The colour as "#RRGGBB" from its 0x00BBGGRR value.
std::string ColourText(int32_t AColour) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "#";
  // The lowest byte is red and is written first: 0x00FF8000 gives "00", "80", "FF", so "#0080FF".
  // Bits above the lowest 24 are ignored.
  for (const int shift : {0, 8, 16}) {
    const int byte = (AColour >> shift) & 0xFF;
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// The name table as the schema spells it: only RES and JOB have bars.
std::string NameTable(const std::string& ATable) {
  // The comparison is exact, and the result is used to build column names such as BKG_RES_ID.
  if (ATable == "RES" || ATable == "JOB") return ATable;
  throw Exception("The wall chart shows resources or jobs, not \"" + ATable + "\"");
}

// Refuses a table name that is not the schema's spelling of a table the
// booking links to by its BKG_<T>_ID column.
void RequireBookingLink(gateway::TGetDbData& AGateway, const std::string& AName) {
  schema::TTableInfo* table = AGateway.GetTableInfo(AName);
  // The name goes into SQL text as it stands, so finding the table is not enough: its spelling
  // must also equal the schema's.
  if (table == nullptr || AName != table->TableName())
    throw Exception("The table \"" + AName + "\" is not in the schema");
  if (AGateway.GetFieldInfo("BKG", "BKG_" + AName + "_ID") == nullptr)
    throw Exception("Bookings have no link to the table \"" + AName + "\"");
}

// Composes the SQL of the bar read and opens it. The order in which sort keys are added is their
// rank, and the caller counts groups by changes between neighbouring rows, so moving a sort key
// changes the paging. The condition grows as a chain of AND terms and is set once at the end.
std::unique_ptr<sql::Tq3Query> OpenBookingQuery(gateway::TGetDbData& AGateway,
                                                const RWallChartBkgsRequest& R,
                                                const core::TStringList* AExtFields,
                                                const core::TStringList* ABarFields,
                                                bool AGetBookingArray) {
  const RBarSettings settings = ReadBarSettings();
  const std::string N = NameTable(R.ANameTable);
  // The other side of the booking: the jobs of a resource chart, the resources of a job chart.
  const std::string project = N == "RES" ? "JOB" : "RES";
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  AddMinimalBkgFields(AGateway, *object, R.AColScheme);
  std::string condition = GetBkgDateCondition("BKG", R.ASDate, R.AEDate);
  if (R.ABkgVisibility.ShowBrq) {
    object->AddSQLField("BKG", "BKG_DELETED");
    object->AddSQLTable("BRQ", "BRQ");
    object->AddSQLField("BRQ", "BRQ_STATUS");
    // BKG is the right side of this join, so bookings without a request stay in the result.
    object->AddSQLJoin("BRQ", "BRQ_ID", "BKG", "BKG_BRQ_ID", sql::sjRightOuter);
  }
  const std::string order = IdOrderExpression(N, R.AIds);
  // Added before the other sort keys, so the caller's order of names ranks first. For resources 7
  // and 3 the expression is "_DECODE(RES.RES_ID,3,1,7,0,0)", which puts 7 at position 0 and 3 at
  // position 1.
  if (!order.empty()) {
    object->AddSQLField("", order, "SortField");
    object->AddSQLSortField("", "SortField");
  }
  // The group tables key the bars' name and project lines by their ids, so
  // each must be one bookings link to.
  for (const core::RFieldTable& element : R.AFieldTableArray)
    if (element.TableName != "BKG") RequireBookingLink(AGateway, element.TableName);
  AddFieldTableArrayToSqlObj(AGateway, *object, R.AFieldTableArray, true, R.ASDate, R.AEDate);
  if (N == "RES") {
    const server::TKovServerGlobals* g = server::ServerGlobals();
    const std::string filter = g != nullptr ? g->GetDefaultPlnFilterFieldForTable("JOB") : "";
    schema::TFieldInfo* info =
        filter.empty() ? nullptr : AGateway.GetFieldOrFunctionFieldInfo("JOB", filter, false);
    // AddMinimalBkgFields selects a calculated filter field under the alias JOB_DESCR. Sorting
    // without a table name addresses that alias instead of the column of the JOB table.
    if (dynamic_cast<schema::TTableFunctionFieldInfo*>(info) != nullptr)
      object->AddSQLSortField("", "JOB_DESCR");
    else
      object->AddSQLSortField("JOB", "JOB_DESCR");
  } else {
    object->AddSQLSortField("RES", "RES_DESCR");
  }
  // Within the same names the bars run by start. The request status can only be a sort key when
  // BRQ has been joined above.
  object->AddSQLSortField("BKG", "BKG_START");
  if (R.ABkgVisibility.ShowBrq) object->AddSQLSortField("BRQ", "BRQ_STATUS", core::q3oDesc);
  condition += " AND (BKG_" + N + "_ID in " + "_IDARRAY(" + read_support::IdListText(R.AIds) + ")" + ")";
  condition += " AND (" + AGateway.GetBkgStatusCondition(R.ABkgVisibility) + ")";
  // Both rights conditions use this calculated field, one for the chart's own names and one for
  // the other side of the booking. Each has its own setting, and an empty condition adds no term.
  const std::string viewable = gateway::GetCalcFieldName("IsViewable");
  if (settings.useIsSelectable) {
    const std::string own = AGateway.GetIsSelectableCond(N, viewable);
    if (!own.empty()) condition += " AND (" + own + ")";
  }
  if (settings.useIsSelectableForProj) {
    const std::string other = AGateway.GetIsSelectableCond(project, viewable);
    if (!other.empty()) condition += " AND (" + other + ")";
  }
  if (!R.ABkgQuery.empty()) {
    // The brackets keep an OR inside the query text from binding to the terms before it: without
    // them "x AND a OR b" would also return rows that match b alone.
    condition += " AND (" + R.ABkgQuery + ")";
    for (const std::string& name : R.ABkgSelTables) {
      // Table names reach the SQL only as the schema spells them, and only
      // through a link column of the booking.
      RequireBookingLink(AGateway, name);
      // RES, JOB and any grouping table may be in the query by now, and a second join under the
      // same alias would clash.
      if (gateway::IsTableAdded(*object, name)) continue;
      object->AddSQLTable(name, name);
      object->AddSQLJoin("BKG", "BKG_" + name + "_ID", name, name + "_ID", sql::sjLeftOuter);
    }
  }
  object->SetCondition(condition);
  // The limit applies to booking rows, so the group count of the caller covers only the groups
  // found within it.
  object->SetMaxRows(settings.maxBkgRows);
  AddAdditionalBkgFields(AGateway, *object, AExtFields, ABarFields);
  // Only the booking array needs these columns. They come last because they are added only where
  // missing, which keeps columns chosen above from being selected twice.
  if (AGetBookingArray) AddRollForwardNeededBkgFields(*object);
  return read_support::OpenBookingQuery(read_support::RequireSession(AGateway), *object);
}

}  // namespace

// Two ranges overlap when each starts no later than the other ends. For 5 to 9 March a booking of
// 1 to 5 March is in, one of 1 to 20 March is in, and one starting on 10 March is out. Both limits
// are inclusive.
std::string GetBkgDateCondition(const std::string& ABkgTable, core::TDateTime ASDate,
                                core::TDateTime AEDate) {
  return "_TruncDBDate2(" + ABkgTable + ".BKG_START) <= " + read_support::YmdMacro(AEDate) +
         " AND _TruncDBDate2(" + ABkgTable + ".BKG_END) >= " + read_support::YmdMacro(ASDate);
}

// The tables are added only where missing, but the joins to RES and JOB are added on each call, so
// the query must not hold them yet. Call this before steps that test which tables are present.
void AddMinimalBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                         const std::string& AColScheme, sql::TSQLJoinType AJoin) {
  for (const char* table : {"BKG", "RES", "JOB"})
    if (!gateway::IsTableAdded(ASql, table)) ASql.AddSQLTable(table, table);
  ASql.AddSQLJoin("BKG", "BKG_RES_ID", "RES", "RES_ID", AJoin);
  ASql.AddSQLJoin("BKG", "BKG_JOB_ID", "JOB", "JOB_ID", AJoin);
  ASql.AddSQLField("BKG", "BKG_ID");
  ASql.AddSQLField("RES", "RES_ID");
  ASql.AddSQLField("JOB", "JOB_ID");
  ASql.AddSQLField("BKG", "BKG_START");
  ASql.AddSQLField("BKG", "BKG_END");
  const server::TKovServerGlobals* g = server::ServerGlobals();
  const std::string filter = g != nullptr ? g->GetDefaultPlnFilterFieldForTable("JOB") : "";
  schema::TFieldInfo* info =
      filter.empty() ? nullptr : AGateway.GetFieldOrFunctionFieldInfo("JOB", filter, false);
  // The alias is JOB_DESCR in all three cases, so readers of the row need not know which field the
  // settings chose. No setting, or a field the schema lacks, gives the job's own description.
  if (info == nullptr)
    ASql.AddSQLField("JOB", "JOB_DESCR");
  else if (dynamic_cast<schema::TTableFunctionFieldInfo*>(info) != nullptr)
    ASql.AddSQLField("JOB", gateway::kCalcPrefix + info->FieldName(), "JOB_DESCR");
  else
    ASql.AddSQLField("JOB", info->FieldName(), "JOB_DESCR");
  ASql.AddSQLField("RES", "RES_DESCR");
  for (const char* name : {"BKG_RES_ID", "BKG_JOB_ID", "BKG_LOADING", "BKG_STATUS", "BKG_GHOST",
                           "BKG_BKG_ID", "BKG_CHANGE_RES_ID"})
    ASql.AddSQLField("BKG", name);
  std::string table;
  // With the empty table name this selects the constant 0. It stays when there are no schemes, the
  // scheme's field is unknown or bookings have no link to its table, so the column BkgColourVal
  // exists in each case.
  std::string field = "0";
  if (gateway::TColorSchemes* schemes = AGateway.ColorSchemes()) {
    const std::string schemeTable = schemes->GetSchemeTable(AColScheme);
    schema::TFieldInfo* colour = AGateway.GetFieldOrFunctionFieldInfo(
        schemeTable, schemes->GetSchemeFieldName(AColScheme), false);
    if (colour != nullptr) {
      const bool calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(colour) != nullptr;
      // A scheme on BKG, RES or JOB finds its table present and reads the field directly. Another
      // table is joined first, and only if BKG has a link column for it.
      if (!gateway::IsTableAdded(ASql, schemeTable)) {
        if (AGateway.GetFieldInfo("BKG", "BKG_" + schemeTable + "_ID") != nullptr) {
          gateway::AddLinkedTable(ASql, "BKG", "BKG_" + schemeTable + "_ID", schemeTable,
                                  schemeTable + "_ID", false);
          table = schemeTable;
          field = (calc ? gateway::kCalcPrefix : "") + colour->FieldName();
        }
      } else {
        table = schemeTable;
        field = (calc ? gateway::kCalcPrefix : "") + colour->FieldName();
      }
    }
  }
  ASql.AddSQLField(table, field, "BkgColourVal");
}

// Each column is added only where missing, so this may follow any other selection on the same
// query, but BKG must be in it.
void AddRollForwardNeededBkgFields(sql::Tq3SQL& ASql) {
  for (const char* name :
       {"BKG_TMR_ID", "BKG_BTY_ID", "BKG_CMP_ID", "BKG_NOTES", "BKG_JAS_ID", "BKG_STATUS",
        "BKG_BKG_ID", "BKG_TIME", "BKG_LOADING", "BKG_FIXEDTIME", "BKG_NON_WORK",
        "BKG_NON_DIARY", "BKG_GHOST", "BKG_DELETED", "BKG_CHANGE_RES_ID"})
    gateway::AddFieldIfNotAdded(ASql, "BKG", name);
  // BKG holds no request status: it comes from the request table, which the
  // read joins only when it shows request lines.
  if (gateway::IsTableAdded(ASql, "BRQ")) gateway::AddFieldIfNotAdded(ASql, "BRQ", "BRQ_STATUS");
}

int32_t GetBookingTypeColour(gateway::TGetDbData& AGateway, const std::string& AType,
                             const std::string& AScheme) {
  gateway::TColorSchemes* schemes = AGateway.ColorSchemes();
  if (schemes == nullptr) return 0xFFFFFF;
  // Starts at 0 on each call, so this function carries no colour position from one bar to the
  // next.
  int32_t cycle = 0;
  return schemes->GetSchemeColor(AScheme, AType, cycle);
}

// Start and end are taken only when the destination is created here; an existing destination keeps
// its own dates. The booking's id and status are not copied in either case.
void CopyBookingsForCreation(const gateway::TBookingData& ASource,
                             std::unique_ptr<gateway::TBookingData>& ADestination) {
  if (ADestination == nullptr)
    ADestination = std::make_unique<gateway::TBookingData>(
        ASource.getResID(), ASource.getJobID(), ASource.getStartDate(), ASource.getEndDate());
  gateway::TBookingData& d = *ADestination;
  d.setResID(ASource.getResID());
  d.setJobID(ASource.getJobID());
  // Negative values count as not set and leave the destination as it is. Component, booking type,
  // time and loading accept 0 as a value, while for JasID and TeamRoleID 0 also means not set. A
  // loading of 0 therefore overwrites, and -1 does not.
  if (ASource.getCompID() >= 0) d.setCompID(ASource.getCompID());
  if (ASource.getBTYID() >= 0) d.setBTYID(ASource.getBTYID());
  if (ASource.JasID > 0) d.JasID = ASource.JasID;
  if (ASource.TeamRoleID > 0) d.TeamRoleID = ASource.TeamRoleID;
  if (ASource.getBookTime() > -1) d.setBookTime(ASource.getBookTime());
  if (ASource.Loading > -1) d.Loading = ASource.Loading;
  // These have no unset value and are copied as they are, so empty notes clear the notes of an
  // existing destination.
  d.NonWork = ASource.NonWork;
  d.UseNonDiary = ASource.UseNonDiary;
  d.FixedTime = ASource.FixedTime;
  d.Notes = ASource.Notes;
  d.IsGhost = ASource.IsGhost;
  d.IsBrq = ASource.IsBrq;
  d.MakeBrq = ASource.MakeBrq;
}

// Both outputs are reset first. The query is then walked once: each change of the key pair starts
// a new group, rows outside the requested groups are only counted, and the others become a bar
// and, if asked for, a copy in ABookingArray. Rows are never collected in memory before paging, so
// the result depends on the sort order set by OpenBookingQuery.
void GetWallChartGroupBkgsAsXmlOrBookingArray(gateway::TGetDbData& AGateway,
                                              const RWallChartBkgsRequest& R,
                                              gateway::RNode& AXmlResult,
                                              BookingArray& ABookingArray,
                                              bool AGetBookingArray) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  AXmlResult = xml->GetCollectionNode("bkgs", {});
  ABookingArray.clear();
  const std::string N = NameTable(R.ANameTable);

  std::string nameKey = "BKG_JOB_ID";
  std::string projectKey = "BKG_RES_ID";
  // The first entry's table gives one key and the first change of table gives the other: entries
  // on RES, RES, JOB, CLI give RES_ID and JOB_ID, and CLI is not looked at. Only the pair as a
  // whole is compared later, so swapping the two keys would not change the count.
  for (size_t i = 0; i < R.AFieldTableArray.size(); ++i) {
    if (i == 0) {
      nameKey = R.AFieldTableArray[0].TableName + "_ID";
    } else if (R.AFieldTableArray[i].TableName != R.AFieldTableArray[i - 1].TableName) {
      projectKey = R.AFieldTableArray[i].TableName + "_ID";
      break;
    }
  }
  // On a job chart with at most one grouping entry both keys come from the booking itself, which
  // also replaces the key just taken from that entry.
  if (R.AFieldTableArray.size() <= 1 && N != "RES") {
    projectKey = "BKG_JOB_ID";
    nameKey = "BKG_RES_ID";
  }

  std::unique_ptr<core::TStringList> extFields = core::GetListFromXml(R.AExtBkgFieldsXml);
  std::unique_ptr<core::TStringList> barFields = core::GetListFromXml(R.ABkgBarFields);
  // An empty list counts as given only when the text has a bkg_bar element; otherwise it becomes
  // null, as if no bar fields had been passed. The query and the row reading below must get the
  // same lists.
  if (barFields != nullptr && barFields->Count() == 0 &&
      R.ABkgBarFields.find("<bkg_bar") == std::string::npos)
    barFields.reset();

  const security::TUserSecurity* userSec = AGateway.UserSec();
  if (userSec == nullptr) throw Exception("The user's rights are not known to the gateway");
  const security::TBookingRuleSettings rules = bookings::BookingRuleSettings();
  const bool complete = ReadBarSettings().processCompleteBkgDS;

  std::unique_ptr<sql::Tq3Query> query =
      OpenBookingQuery(AGateway, R, extFields.get(), barFields.get(), AGetBookingArray);
  // Declared after the query, so it is destroyed before it, also when the walk raises.
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  schema::TField& nameColumn = ds.FieldByName(nameKey);
  schema::TField& projectColumn = ds.FieldByName(projectKey);
  const auto& formatter = AGateway.NumberFormatterManager() != nullptr
                              ? *AGateway.NumberFormatterManager()
                              : gateway::TGetDbData::DefaultFormatter();
  // The columns of the group values, found once.
  struct RGroupColumns {
    schema::TField* value = nullptr;
    schema::TField* id = nullptr;
  };
  std::vector<RGroupColumns> groupColumns;
  for (size_t i = 0; i < R.AFieldTableArray.size(); ++i) {
    const int32_t unq = static_cast<int32_t>(i);
    RGroupColumns c;
    // Uses the entry's position as its number, as the query did. A value column that is missing
    // leaves the pair null and the group is left out of the bars; once the value is there, its id
    // column is required.
    c.value = ds.FindField(GetBkgFieldTableLinkedFieldName(AGateway, R.AFieldTableArray[i], unq));
    if (c.value != nullptr)
      c.id = &ds.FieldByName(GetBkgFieldTableLinkedTableName(AGateway, R.AFieldTableArray[i], unq) + "_ID");
    groupColumns.push_back(c);
  }

  const TStdBkgColumns bkgColumns(ds);
  int32_t lProjCount = 0;
  int32_t currentName = -1, currentProject = -1;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    // Tested before this row is counted, so lProjCount still belongs to the previous row. With
    // position 0, page size 10 and incomplete reading, the first row of group 11 is counted and
    // skipped, and the next row ends the loop. The count of 11 then shows that more groups follow.
    const bool pastPage = R.AIsProjView && lProjCount > R.AProjPos + R.AMaxRes;
    if (pastPage && !complete) break;
    // A null key is read as -1, so neighbouring rows without a link fall into one group.
    const int32_t name = nameColumn.IsNull() ? -1 : nameColumn.AsInteger();
    const int32_t proj = projectColumn.IsNull() ? -1 : projectColumn.AsInteger();
    // This counts changes, not distinct pairs: a pair that comes back after another one is counted
    // again. Rows of one group must therefore arrive together.
    if (name != currentName || proj != currentProject) {
      currentName = name;
      currentProject = proj;
      ++lProjCount;
    }
    // Groups are numbered from 1 and both ends of the page are included: position 0 with size 10
    // shows 1 to 10, position 20 with size 10 shows 20 to 30. Without the project view only the
    // lower end applies.
    if (lProjCount < R.AProjPos || (R.AIsProjView && lProjCount > R.AProjPos + R.AMaxRes))
      continue;
    std::unique_ptr<gateway::TBookingData> b = bkgColumns.Read(false);
    if (AGetBookingArray) {
      // Passed in as null, so that the copy is created with the dates of this booking.
      std::unique_ptr<gateway::TBookingData> copy;
      CopyBookingsForCreation(*b, copy);
      ABookingArray.push_back(std::move(copy));
    }
    // Must run before the nodes are built, since the extbfs list below is read from the booking's
    // extra fields.
    SetAdditionalBkgFields(AGateway, ds, *b, extFields.get(), barFields.get());
    // Each bar's nodes are built in place in its child list, not copied.
    gateway::RNode bkg = xml->GetCollectionNode("bkg", {});
    // Refers into bkg, so all nodes must be added before bkg is moved into the result at the end
    // of the pass.
    gateway::ARNode& fields = bkg.Children;
    fields.reserve(kBarNodes);
    AddValue(fields, "id", b->getID(), "Integer");
    AddValue(fields, "rid", b->getResID(), "Integer");
    AddValue(fields, "rn", b->getResName(), "String");
    AddValue(fields, "jid", b->getJobID(), "Integer");
    AddValue(fields, "jn", b->getJobName(), "String");
    AddValue(fields, "sd", core::Variant::Date(b->getStartDate()), "Date");
    AddValue(fields, "ed", core::Variant::Date(b->getEndDate()), "Date");
    AddValue(fields, "ld", b->Loading, "Double");
    AddValue(fields, "bb", b->GetBookingBar(), "String");
    AddValue(fields, "isg", b->IsGhost ? 1 : 0, "Integer");
    AddValue(fields, "isbr", b->IsBrq ? 1 : 0, "Integer");
    AddValue(fields, "bs", b->Status, "String");
    if (b->IsBrq) {
      AddValue(fields, "brqs", b->BrqStatus, "String");
      AddValue(fields, "brqd", b->Deleted ? 1 : 0, "Integer");
    }
    // Built on the booking itself, which lives until the end of this pass. The rules are fetched
    // once before the loop, so all bars of a page are judged by the same settings.
    const bookings::TBookingRuleView view(*b);
    AddValue(fields, "edit", userSec->IsBookingEditable(&view, rules) ? "1" : "0", "String");
    AddValue(fields, "color",
             ColourText(GetBookingTypeColour(AGateway, b->ColSchemeVal, R.AColScheme)), "String");
    // Hour and minute go out as separate numbers: a start at 14:30 gives stimeh 14 and stimem 30.
    if (R.AIncTimes) {
      const core::DateParts s = core::DecodeDateTime(b->getStartDate());
      const core::DateParts e = core::DecodeDateTime(b->getEndDate());
      AddValue(fields, "stimeh", s.hour, "Integer");
      AddValue(fields, "stimem", s.minute, "Integer");
      AddValue(fields, "etimeh", e.hour, "Integer");
      AddValue(fields, "etimem", e.minute, "Integer");
    }
    if (b->Count() > 0) {
      gateway::RNode ext = xml->GetCollectionNode("extbfs", {});
      for (int32_t i = 0; i < b->Count(); ++i)
        ext.Children.push_back(
            xml->GetValueNode(b->GetField(i).Name, b->GetField(i).StrValue(), "String"));
      fields.push_back(std::move(ext));
    }
    // Unlike extbfs, this node is written even when it stays empty. Its values keep the order of
    // the grouping entries, and a group without an id gets -1.
    gateway::RNode groups = xml->GetCollectionNode("groups", {});
    for (const RGroupColumns& c : groupColumns) {
      if (c.value == nullptr) continue;
      gateway::RNode val = xml->GetCollectionNode("val", {});
      val.Children.push_back(
          xml->GetValueNode("id", c.id->IsNull() ? -1 : c.id->AsInteger(), "Integer"));
      val.Children.push_back(xml->GetValueNode("v", formatter.FormatField(*c.value), "String"));
      groups.Children.push_back(std::move(val));
    }
    fields.push_back(std::move(groups));
    AXmlResult.Children.push_back(std::move(bkg));
  }
  xml->AddNode(AXmlResult, xml->GetValueNode("projpos", R.AProjPos, "Integer"));
  // Known only after the walk. It covers the groups of all rows read when the complete setting is
  // on, and otherwise may stop one past the page.
  xml->AddNode(AXmlResult, xml->GetValueNode("projcount", lProjCount, "Integer"));
}

gateway::RNode GetWallChartGroupBkgsAsXml(gateway::TGetDbData& AGateway,
                                          const RWallChartBkgsRequest& ARequest) {
  gateway::RNode node;
  BookingArray unused;
  GetWallChartGroupBkgsAsXmlOrBookingArray(AGateway, ARequest, node, unused, false);
  return node;
}

BookingArray GetWallChartGroupBkgsAsBookingArray(gateway::TGetDbData& AGateway,
                                                 const RWallChartBkgsRequest& ARequest) {
  gateway::RNode unused;
  BookingArray bookings;
  // The true flag adds the extra booking columns to the query and fills the array. The node is
  // built in the same pass and dropped on return.
  GetWallChartGroupBkgsAsXmlOrBookingArray(AGateway, ARequest, unused, bookings, true);
  return bookings;
}

gateway::RNode GetWallChartGroupForecastBkgsAsXml(gateway::TGetDbData& AGateway,
                                                  const RWallChartBkgsRequest& ARequest) {
  (void)AGateway;
  (void)ARequest;
  return gateway::RNode();
}

}  // namespace kov::bookingdata
