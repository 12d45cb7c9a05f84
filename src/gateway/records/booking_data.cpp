/*
 * Turns the booking dialog's duplication XML into recurrence options and builds booking records
 * that keep their starting values a second time. SetXml stores the raw text, then walks down from
 * the top node: the resources first, then the date options, where the chosen mode decides whether
 * the interval is read at all. An absent element leaves the fields it would fill as they were. The
 * lookup helper takes a null node and returns null, so lookups can be chained with one test at the
 * end.
 */
#include "gateway/records/booking_data.h"

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "gateway/kvp_common.h"
#include "gateway/text_numbers.h"

namespace kov::gateway {

namespace {

// Looks at direct children only and returns the first element whose name matches exactly, case
// included.
core::IXMLNodePtr Child(const core::IXMLNodePtr& ANode, const std::string& AName) {
  if (!ANode) return nullptr;
  core::IXMLNodeListPtr children = ANode->ChildNodes();
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (child && child->NodeType() == core::ntElement && child->NodeName() == AName) return child;
  }
  return nullptr;
}

// The attribute as an integer; ADefault when it is missing or no integer.
int32_t IntAttr(const core::IXMLNodePtr& ANode, const char* AName, int32_t ADefault) {
  if (!ANode->HasAttribute(AName)) return ADefault;
  int32_t value = 0;
  return TryTextToInt32(ANode->GetAttributeValAsStr(AName), value) ? value : ADefault;
}

bool IsTrue(const core::IXMLNodePtr& ANode, const char* AName) {
  return ANode->HasAttribute(AName) && ANode->GetAttributeValAsStr(AName) == "true";
}

}  // namespace

TBookingData::TBookingData(int32_t AResID, int32_t AJobID, core::TDateTime AStart,
                           core::TDateTime AEnd)
    : TKovData("BKG") {
  setResID(AResID);
  setJobID(AJobID);
  setStartDate(AStart);
  setEndDate(AEnd);
  // The setters above change only the current values, so these copies still hold the constructor's
  // arguments after the booking is moved.
  fOrigResID = AResID;
  fOrigJobID = AJobID;
  fOrigStart = AStart;
  fOrigEnd = AEnd;
}

std::string TBookingData::GetBookingBar() const {
  std::string text;
  for (const std::string& line : BookingBar) text += line + "\r\n";
  return text;
}

void TKovBookingDuplicationOptions::SetXml(const std::string& AXml) {
  fXml = AXml;
  if (AXml.empty()) return;
  core::IXMLNodePtr top = core::GetTopNodeFromXml(AXml);
  if (!top) return;
  fEnabled = IsTrue(top, "enabled");
  if (core::IXMLNodePtr resources = Child(top, "resources")) {
    fResList.clear();
    for (const core::TLinkedMVFieldBit& entry :
         core::GetHistoryArrayFromXml(Child(resources, "history")))
      fResList.push_back(entry.HistoryID());
  }
  core::IXMLNodePtr options = Child(top, "date-options");
  if (!options) return;
  bool modeChosen = true;
  // The first true flag wins, in the order week, month, year. With none, the mode keeps its
  // earlier value and the interval is skipped.
  if (IsTrue(options, "week-mode")) {
    fDuplicationMode = bdWeekly;
  } else if (IsTrue(options, "month-mode")) {
    fDuplicationMode = bdMonthly;
  } else if (IsTrue(options, "year-mode")) {
    fDuplicationMode = bdYearly;
  } else {
    modeChosen = false;
  }
  core::IXMLNodePtr interval = Child(options, "booking-interval");
  if (modeChosen && interval) {
    if (core::IXMLNodePtr each = Child(interval, "interval")) {
      fBkgInterval = IntAttr(each, "consistent-value", -1);
      fDayCode = each->GetAttributeValAsStr("day");
      fFrequency = each->GetAttributeValAsStr("day-freq");
      fDateOption = IntAttr(each, "option", -1);
      const int32_t month = IntAttr(each, "month", -1);
      // The XML counts months from 0 and the field from 1: "0" is stored as 1 and "11" as 12. An
      // absent month stays -1 instead of becoming 0.
      fMonthCode = month == -1 ? -1 : month + 1;
    }
    if (fDuplicationMode == bdWeekly) {
      if (core::IXMLNodePtr days = Child(interval, "days")) {
        core::IXMLNodeListPtr list = days->ChildNodes();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
          core::IXMLNodePtr day = list->GetNode(i);
          if (!day || day->NodeType() != core::ntElement) continue;
          const int32_t code = IntAttr(day, "code", -1);
          if (code != -1) fWeekDays.push_back(code);
        }
      }
    }
  }
  core::IXMLNodePtr start = Child(options, "booking-start");
  if (start && start->HasAttribute("date"))
    fStartOfFirstBooking = TKvpCommon::UKStrToDate(start->GetAttributeValAsStr("date"));
  if (core::IXMLNodePtr range = Child(options, "date-range-options")) {
    if (range->HasAttribute("start-date"))
      fStartDate = TKvpCommon::UKStrToDate(range->GetAttributeValAsStr("start-date"));
    // When both attributes are present, the occurrences win and the end date is not read.
    if (range->HasAttribute("occurrences")) {
      fEndAfterOccurrences = IntAttr(range, "occurrences", 0);
    } else if (range->HasAttribute("end-date")) {
      fEndAfterOccurrences = -1;
      fEndDate = TKvpCommon::UKStrToDate(range->GetAttributeValAsStr("end-date"));
    }
  }
}

}  // namespace kov::gateway
