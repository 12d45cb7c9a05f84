// The booking dialog's reads.

#include "bookingdata/booking_dialog/booking_dialog.h"

#include <charconv>

#include "bookingdata/booking_dialog/additional_fields.h"
#include "bookingdata/records/std_booking_records.h"
#include "core/log/core_log.h"
#include "database/session.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/q3_dataset.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// The query, the filling of the record and the XML all take their names from here, so they agree.
// Null means no settings are loaded, which the callees accept as no additional fields. The list
// belongs to the globals.
const core::TStringList* SettingsAdditionalFields() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr ? &globals->FBkgAdditionalFields : nullptr;
}

// The whole text must be a number that fits: "12" gives 12, while "", "12a", " 12" and
// "99999999999" give -1.
int32_t IdOrMinusOne(const std::string& AText) {
  int32_t value = -1;
  const char* end = AText.data() + AText.size();
  auto [ptr, ec] = std::from_chars(AText.data(), end, value);
  return ec == std::errc() && ptr == end && !AText.empty() ? value : -1;
}

std::string TrueFalse(bool AValue) { return AValue ? "true" : "false"; }

}  // namespace

// Walks the name once, dropping quoted parts and raising the rest to upper case. "bkg_jas_id"
// matches, "RES_ID" is too short with its 6 characters, and "BKG_'x_id'" has its match inside
// quotes. "BKG_IDENT" matches too, which is why GetBookingAsXml also asks for a description field.
bool IsLinkFieldName(const std::string& AName) {
  if (AName.size() <= 6) return false;
  std::string unquoted;
  bool quoted = false;
  for (char c : AName) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which accented letters can have.
    if (!quoted) unquoted += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return unquoted.find("_ID") != std::string::npos;
}

// Builds one query from the standard and additional fields, then fills the record from its first
// row. Anything thrown inside the try block, by building, opening or reading, is raised again with
// the gateway's wording.
std::unique_ptr<gateway::TBookingData> GetBooking(gateway::TGetDbData& AGateway, int32_t AID,
                                                  bool AIncludeBrq) {
  if (!AGateway.Connected()) return nullptr;
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
  // Gives the query back on each way out: a booking, no row, or an exception.
  sql::TQueryReturn giveBack(query);
  try {
    object->AddSQLTable("BKG", "BKG");
    // Outer joins let a booking open even when a row it links to is missing; the booking lists
    // pass inner joins instead.
    AddStdBkgFields(AGateway, *object, "Default", sql::sjLeftOuter);
    AddAdditionalBkgFields(AGateway, *object, SettingsAdditionalFields(), nullptr);
    if (AIncludeBrq) {
      object->AddSQLTable("BRQ", "BRQ");
      object->AddSQLField("BRQ", "BRQ_STATUS");
      // BRQ stands on the left and BKG on the right, so the right outer join keeps bookings that
      // have no request.
      object->AddSQLJoin("BRQ", "BRQ_ID", "BKG", "BKG_BRQ_ID", sql::sjRightOuter);
    }
    // The id goes in through the parameter macro, and as an int32_t it can add nothing but digits
    // and a sign to the text.
    object->SetCondition("BKG_ID = _PRM(" + std::to_string(AID) + ", i)");
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    ds.First();
    if (ds.Eof()) return nullptr;
    std::unique_ptr<gateway::TBookingData> booking = SetStdBkgObj(ds, false);
    SetAdditionalBkgDialogFields(AGateway, ds, *booking, SettingsAdditionalFields());
    return booking;
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

// Reads the booking without its request, works out whether it may be edited, and writes the
// standard values followed by the additional fields. Fields GetBooking left out because the user
// may not read them are missing here as well.
std::string GetBookingAsXml(gateway::TGetDbData& AGateway, int32_t AID) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  std::unique_ptr<gateway::TBookingData> b = GetBooking(AGateway, AID, false);
  if (b == nullptr) return xml->GetData(true);
  bool editable = true;
  // Rights matter only for a booking that has already ended, to the minute and not the day. A
  // current or future one is reported as editable without asking, so missing rights raise an error
  // only for past bookings.
  if (b->getEndDate() < core::LocalNow()) {
    const security::TUserSecurity* rights = AGateway.UserSec();
    if (rights == nullptr) throw Exception("The user's rights are not known to the gateway");
    editable = rights->FuncEditHistBkg() != security::fnEditHistNo;
  }
  // Times go out as separate hour and minute numbers next to the dates: 08:30 becomes 8 and 30.
  const core::DateParts s = core::DecodeDateTime(b->getStartDate());
  const core::DateParts e = core::DecodeDateTime(b->getEndDate());
  // Dividing the booked time by 60.0 and not 60 keeps the fraction, so 450 goes out as 7.5.
  gateway::RNode bkg = xml->GetCollectionNode(
      "bkg",
      {xml->GetValueNode("id", b->getID(), "Integer"),
       xml->GetValueNode("resid", b->getResID(), "Integer"),
       xml->GetValueNode("resname", b->getResName(), "String"),
       xml->GetValueNode("jobid", b->getJobID(), "Integer"),
       xml->GetValueNode("jobname", b->getJobName(), "String"),
       xml->GetValueNode("sdate", core::Variant::Date(b->getStartDate()), "Date"),
       xml->GetValueNode("edate", core::Variant::Date(b->getEndDate()), "Date"),
       xml->GetValueNode("stimeh", s.hour, "Integer"),
       xml->GetValueNode("stimem", s.minute, "Integer"),
       xml->GetValueNode("etimeh", e.hour, "Integer"),
       xml->GetValueNode("etimem", e.minute, "Integer"),
       xml->GetValueNode("jasid", b->JasID, "Integer"),
       xml->GetValueNode("jasname", b->JasName, "String"),
       xml->GetValueNode("cmpid", b->getCompID(), "Integer"),
       xml->GetValueNode("cmpname", b->getComponent(), "String"),
       xml->GetValueNode("btyid", b->getBTYID(), "Integer"),
       xml->GetValueNode("btyname", b->getPriority(), "String"),
       xml->GetValueNode("time", b->getBookTime() / 60.0, "Double"),
       xml->GetValueNode("loading", b->Loading, "Double"),
       xml->GetValueNode("fixedtime", TrueFalse(b->FixedTime), "String"),
       xml->GetValueNode("nonwork", TrueFalse(b->NonWork), "String"),
       xml->GetValueNode("notes", b->Notes, "String"),
       xml->GetValueNode("clientid", b->JobClientID, "Integer"),
       xml->GetValueNode("clientname", b->JobClientName, "String"),
       xml->GetValueNode("roleid", b->TeamRoleID, "Integer"),
       xml->GetValueNode("isadmin", TrueFalse(b->IsAdmin), "String"),
       xml->GetValueNode("isghost", TrueFalse(b->IsGhost), "String"),
       xml->GetValueNode("isbrq", TrueFalse(b->IsBrq), "String"),
       xml->GetValueNode("bookmtime", TrueFalse(b->UseNonDiary), "String"),
       xml->GetValueNode("editable", TrueFalse(editable), "String")});
  gateway::RNode additional = xml->GetCollectionNode("additionalfields", {});
  if (const core::TStringList* names = SettingsAdditionalFields()) {
    for (int32_t i = 0; i < names->Count(); ++i) {
      const std::string& name = (*names)[i];
      if (name.empty()) continue;
      gateway::TKovField* field = b->GetFieldByName(name);
      // A configured name the user may not read has no field in the record and is passed over.
      if (field == nullptr) continue;
      // A field that is no link, or has no description field, goes out with the id -1.
      std::string idText = "-1";
      std::string valueText = field->StrValue();
      if (IsLinkFieldName(name)) {
        // A link column shows its master's description; a field whose name
        // only looks like a link keeps its own text.
        if (gateway::TKovField* descr = b->GetFieldByName(name + "_DESCR")) {
          idText = field->StrValue();
          valueText = descr->StrValue();
        }
      }
      // Only "Y" counts as locked; other text, empty included, becomes "0".
      if (field->Name == "BKG_LOCKED") valueText = valueText == "Y" ? "1" : "0";
      // The id node is an integer, so a link whose text is empty or not a number is sent as -1.
      xml->AddNode(additional, xml->GetCollectionNode(
                                   "field", {xml->GetValueNode("name", name, "String"),
                                             xml->GetValueNode("id", IdOrMinusOne(idText),
                                                               "Integer"),
                                             xml->GetValueNode("value", valueText, "String")}));
    }
  }
  // The additional fields must be attached before the next line, which moves the booking node into
  // the document.
  xml->AddNode(bkg, additional);
  xml->AddNode(std::move(bkg));
  return xml->GetData(true);
}

}  // namespace kov::bookingdata
