// The global settings file, [Global], [Demo], [TabNames] and [HelpLinks],
// and the order in which every other section of it is read.

#include <langinfo.h>

#include <memory>
#include <string_view>

#include "core/locale/locale_info.h"
#include "core/locale/number_format.h"
#include "core/text/ascii_case.h"
#include "server/lists/num_dem_defaults.h"
#include "server/settings/server_globals.h"
#include "server/settings/setting_keys.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

using G = TKovServerGlobals;

// The number format's thousands separator: the first character of the
// text, or none for an empty text.
void SetThousandSeparator(core::TNumberFormat& AFormatter, const std::string& ASeparator) {
  AFormatter.SetThousandsSeparator(ASeparator.empty() ? u'\0'
                                                      : static_cast<char16_t>(ASeparator[0]));
}

char16_t FirstChar(const std::string& text) {
  // The step through unsigned char keeps a byte above 127 in the range 128 to 255: byte 0xA0 gives
  // 0x00A0, where a signed char would be sign-extended to 0xFFA0. An empty text gives the null
  // character.
  return text.empty() ? u'\0' : static_cast<char16_t>(static_cast<unsigned char>(text[0]));
}

// Every occurrence of pattern (ASCII, compared without regard to case) replaced.
std::string ReplaceNoCase(const std::string& text, const std::string& pattern,
                             const std::string& by) {
  // One pass from left to right; the replacement goes to the result and is not searched again. The
  // pattern must not be empty: an empty one would match without moving i on, and the loop would
  // not end.
  std::string result;
  for (size_t i = 0; i < text.size();) {
    if (core::SameText(std::string_view(text).substr(i, pattern.size()), pattern)) {
      result += by;
      i += pattern.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

// The date separator of the process locale: the first character of its
// date format that is not part of a conversion; "/" when it has none.
std::string SystemDateSeparator() {
  // Copied into a string at once, because a later nl_langinfo or setlocale call may overwrite the
  // buffer it returns. "%d.%m.%Y" gives ".", "%m/%d/%y" gives "/", and a format of conversions
  // alone, such as "%F", reaches the fallback.
  const std::string format = nl_langinfo(D_FMT);
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      // An E or O modifier puts the conversion letter one place further on. In "%Ey.%m" i goes
      // from "%" to "E" to "y", and the loop's own step then lands on the ".".
      if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
      continue;
    }
    return std::string(1, format[i]);
  }
  return "/";
}

// "dd/mm/yyyy" with the separator "/" gives "DMY".
std::string DateFormatOrder(const std::string& format, const std::string& separator) {
  // Shrinks each date part to one letter, then drops separators and blanks: "yyyy-mm-dd" with "-"
  // becomes "Y-M-D" and then "YMD". The separator has to be the one the format is written with,
  // since another one stays in the text and takes up one of the three places.
  if (format.empty()) return "";
  std::string order = ReplaceNoCase(format, "dd", "D");
  order = ReplaceNoCase(order, "mm", "M");
  order = ReplaceNoCase(order, "yyyy", "Y");
  std::string kept;
  for (size_t i = 0; i < order.size();) {
    // The test for an empty separator is needed: comparing zero characters succeeds at each
    // position, and i would then stay where it is for good. The separator may be longer than one
    // character, as it is compared and skipped whole.
    if (!separator.empty() && order.compare(i, separator.size(), separator) == 0) {
      i += separator.size();
    } else if (order[i] == ' ') {
      ++i;
    } else {
      kept += order[i++];
    }
  }
  return kept.substr(0, 3);
}

// A switch that opens a way to log on: only 0 and 1 are taken; any other
// number is refused and the switch stays off, so that a slip never turns
// it on.
void RequireStrictSwitch(TSettingsFile& ini, const std::string& key, bool& value) {
  // Works on the text of the key, because the bool read earlier no longer tells 1 from 2. It must
  // therefore run after the table read that filled value: SiteminderLogon=2 is reported here and
  // set back to false. Text that is no integer returns early and leaves value as that read set it.
  const std::string text = ini.ReadString("Global", key, "");
  int32_t number = 0;
  if (!SettingTextToInteger(text, number) || number == 0 || number == 1) return;
  ini.Report("Global", key, text, "neither 0 (off) nor 1 (on): the switch stays off");
  value = false;
}

// A time of the portal's log-on limit: below one second it would turn the
// limit off, so it is refused and the default kept.
void RequirePositiveSeconds(TSettingsFile& ini, const std::string& key, int32_t def,
                            int32_t& value) {
  // Checks the number already read, so the table read has to come first: 1 passes, 0 and -5 are
  // reported and replaced. The report is made before the assignment so that it shows the
  // configured number.
  if (value >= 1) return;
  ini.Report("Global", key, std::to_string(value),
             "not a positive number of seconds: the default " + std::to_string(def) +
                 " is used");
  value = def;
}

}  // namespace

// Runs the section readers one after the other on the same open file. FNumDemDefaults is built
// anew on each call, which destroys the object of an earlier one, so a pointer to the old defaults
// must not be held across a second read. The log line comes last: an exception out of a reader
// leaves it unwritten.
void TKovServerGlobals::ReadGlobalSettings(TSettingsFile& AIniFile) {
  ReadGlobalBlocks(AIniFile);
  ReadStructuredQuerySettings(AIniFile);
  ReadTabAndHelpLinks(AIniFile);
  ReadStartupSettings(AIniFile);
  FNumDemDefaults = std::make_unique<TKovNumDemDefaults>(&AIniFile);
  ReadPlannerSettings(AIniFile);
  ReadSearchAndDisplaySettings(AIniFile);
  ReadReportAndTeamSettings(AIniFile);
  LogInfo("Read ini settings");
}

// Reads [Global] in several tables instead of one, because some values need a step of their own in
// between: colours, the log-on method, checks of what was just read, and values derived from
// several keys. A derived value must stay below the table that fills its inputs. In the tables the
// third entry is the default.
void TKovServerGlobals::ReadGlobalBlocks(TSettingsFile& ini) {
  ReadSettingKeys(*this, ini, "Global",
                  {
                      {"URLBase", &G::FURLBase, ""},
                      {"DefaultAdmin", &G::FDefaultAdmin, "Administrator"},
                      {"SessionTimeout", &G::FSessionTimeOut, 30},
                      {"SendKeepAlive", &G::FSendKeepAlive, true},
                  });
  FPlanColour = ini.ReadColour("Global", "PlannerCol", "$C6F8FF");
  FPlanColourTo = ini.ReadColour("Global", "PlannerColTo", "$99C2C9");
  FPlanColourFF = ini.ReadColour("Global", "PlannerColFF", "$D2DDE4");
  FPlanBorderFF = ini.ReadColour("Global", "PlannerBorderFF", "$000066");
  ReadSettingKeys(*this, ini, "Global",
                  {
                      {"EditionCaption", &G::FEditionCaption, ""},
                      {"ShowMessages", &G::FShowMessages, true},
                      {"ShowConfirmationMsgOnInsert", &G::FShowBrqConfirmationMsgOnInsert, false},
                  });
  // Case-sensitive on purpose: only the exact words select those methods.
  const std::string auth = ini.ReadString("Global", "AuthMethod", "dialog");
  // An absent key reads as "dialog" and gives amDialog. Other text than the two words, "Dialog"
  // and "SiteMinder" included, ends at amQueryString and is reported.
  FAuthMethod = auth == "siteminder" ? amSiteminder : auth == "dialog" ? amDialog : amQueryString;
  if (FAuthMethod == amQueryString)
    ini.Report("Global", "AuthMethod", auth,
               "neither \"dialog\" nor \"siteminder\" (letter case counts): the user name is taken "
               "from the request fields",
               false);
  ReadSettingKeys(*this, ini, "Global",
                  {
                      {"CVLinkDownload", &G::FCVLinkDownload, false},
                      {"SiteminderHeader", &G::FSiteminderHeader, "sm_user"},
                      {"SiteminderProxies", &G::FSiteminderProxies, ""},
                      {"TrustedProxies", &G::FTrustedProxies, ""},
                      {"SiteminderLogon", &G::FSiteminderLogon, false},
                      {"MaxLogonFailuresPerAddress", &G::FMaxLogonFailuresPerAddress, 20},
                      {"LogonFailureWindow", &G::FLogonFailureWindow, 900},
                      {"LogonLockout", &G::FLogonLockout, 300},
                      {"QueryStringPassword", &G::FQueryStringPassword, false},
                      {"UseJAS", &G::FUseJAS, false},
                      {"LogPublicNotebooks", &G::FLogPublicNotebooks, false},
                      {"UseTeams", &G::FUseTeams, false},
                      {"LogMemUsage", &G::FLogMemUsage, false},
                      {"ZQXMode", &G::FZQXMode, false},
                      {"NonSSLRequest", &G::FNonSSLRequest, 0},
                      {"SSLVersion", &G::FSSLVersion, 0},
                      {"LogRequests", &G::FLogRequests, false},
                  });
  // The four checks correct fields that the table above has just filled; placed before it, their
  // corrections would be overwritten by the read.
  RequireStrictSwitch(ini, "SiteminderLogon", FSiteminderLogon);
  RequireStrictSwitch(ini, "QueryStringPassword", FQueryStringPassword);
  // The 900 here and the 300 below repeat the defaults in the table above. Change them together,
  // or an absent key and a refused value would lead to different limits.
  RequirePositiveSeconds(ini, "LogonFailureWindow", 900, FLogonFailureWindow);
  RequirePositiveSeconds(ini, "LogonLockout", 300, FLogonLockout);
  FDemoMode = ini.ReadBool("Demo", "Demo", false);
  // Set without reading a key, so nothing in the settings file can turn it on at this point.
  FUseDOJO = false;
  const core::LocaleInfo& locale = core::CurrentLocale::Info();
  // The table below takes its text defaults as bare character pointers, so the strings behind them
  // must live until ReadSettingKeys returns. This local does that for the date separator.
  const std::string dateSeparator = SystemDateSeparator();
  // The process locale supplies just the defaults for the number symbols and the date separator; a
  // key in the file takes precedence. Both thousands separators start from the same locale text
  // but can be set apart, one for floats and one for integers.
  ReadSettingKeys(
      *this, ini, "Global",
      {
          {"CmpLogo", &G::FCmpLogo, "companylogo.gif"},
          {"PrintCmpLogo", &G::FPrintCmpLogo, "printcompanylogo.gif"},
          {"MaxDropDownSize", &G::FMaxDropDownSize, 100},
          {"InitOnStartup", &G::FInitOnStartup, false},
          {"UseFullWinWidth", &G::FUseFullWinWidth, false},
          {"ZeroTimeMessage", &G::FZeroTimeMessage, kZeroTimeDefaultMessage},
          {"ZeroLoadingMessage", &G::FZeroLoadingMessage, kZeroTimeDefaultMessage},
          {"FloatDecimalDigits", &G::FFloatDecimalDigits, 2},
          {"FloatDecimalSymbol", &G::FFloatDecimalSymbol, locale.decimal_symbol.c_str()},
          {"FloatThousandSeparator", &G::FFloatThousandSeparator,
           locale.thousands_separator.c_str()},
          {"IntegerThousandSeparator", &G::FIntegerThousandSeparator,
           locale.thousands_separator.c_str()},
          {"FormatFloatsInDDResult", &G::FFormatFloatsInDDResult, true},
          {"DateFormat", &G::FDefaultDateFormat, ""},
          {"DateSeparator", &G::FDefaultDateSeparator, dateSeparator.c_str()},
          {"UseNumberEqualityMacro", &G::FUseNumberEqualityMacro, false},
      });
  // Needs both the format and the separator from the table above. DateFormat has an empty default,
  // and an empty format gives an empty order, so without the key no order is derived from the
  // locale.
  FDefaultDateFormatOrder = DateFormatOrder(FDefaultDateFormat, FDefaultDateSeparator);
  // A booking refused for zero time or loading is never refused with a
  // blank message: a key given without text keeps the default.
  for (std::string* text : {&FZeroTimeMessage, &FZeroLoadingMessage})
    if (text->empty()) *text = kZeroTimeDefaultMessage;

  // The two default number formatters: decimal places, decimal symbol and
  // thousands separator may be set (features 1, 2 and 4).
  FDefaultFloatFormatter = std::make_unique<core::TNumberFormat>("KVPDefaultFloat", 7, true, "");
  // The formatters take copies of settings at this point. Code that changes FFloatDecimalSymbol, a
  // thousands separator or FFloatDecimalDigits later must also set the formatter again, or the
  // field and the formatted numbers will disagree. The 7 passed to both constructors is the sum of
  // the features 1, 2 and 4.
  FDefaultFloatFormatter->SetDecimalSymbol(FirstChar(FFloatDecimalSymbol));
  SetThousandSeparator(*FDefaultFloatFormatter, FFloatThousandSeparator);
  FDefaultFloatFormatter->SetDecimalPlaces(FFloatDecimalDigits);
  FDefaultIntegerFormatter =
      std::make_unique<core::TNumberFormat>("KVPDefaultInteger", 7, true, "");
  // There is no decimal symbol key for integers, so the float one is used for both formatters.
  FDefaultIntegerFormatter->SetDecimalSymbol(FirstChar(FFloatDecimalSymbol));
  SetThousandSeparator(*FDefaultIntegerFormatter, FIntegerThousandSeparator);
  // Fixed at no decimal places, whatever FloatDecimalDigits says; that key reaches the float
  // formatter alone.
  FDefaultIntegerFormatter->SetDecimalPlaces(0);

  // The quoted names are what the settings files contain, and some differ from their field:
  // DiaryStartDatefield fills FDiaryCorpStartFieldName. Renaming a field is harmless to the files,
  // while renaming a key makes the value in existing files go unread, and the default applies.
  ReadSettingKeys(
      *this, ini, "Global",
      {
          {"KovaniClientLink", &G::FKovaniClientlink, "about:blank"},
          {"MaxJobFavsReturned", &G::FMaxJobFavsReturned, 50},
          {"AlwaysHideDlgOnRender", &G::FAlwaysHideDlgOnRender, true},
          {"RememberLastPage", &G::FRememberLastPage, true},
          {"CacheIdListEntries", &G::FCacheIdListEntries, true},
          {"ShowWeekNumbers", &G::FShowWeekNumbers, false},
          {"OpenWinOnDownload", &G::FOpenWinOnDownload, true},
          {"BkgDuplicationPromptNonWorkingDays", &G::FBkgDuplicationPromptNonWorkingDays, false},
          {"BkgDuplicationMaxCopies", &G::FBkgDuplicationMaxCopies, 2000},
          {"MaxDDQuery", &G::FMaxDDQuery, 20},
          {"MaxDDResults", &G::FMaxDDResults, 20},
          {"UseOrInBkgStatus", &G::FUseOrInBkgStatus, true},
          {"ResetRelatedBkgs", &G::FResetRelatedBkgs, true},
          {"UseDateOnlyForBkgHistEdit", &G::FUseDateOnlyForBkgHistEdit, true},
          {"ApplyHistBkgRuleToBrqs", &G::FApplyHistBkgRuleToBrqs, true},
          {"MaxBkgRows", &G::FMaxBkgRows, 2000},
          {"EntityCacheMaxEntries", &G::FEntityCacheMaxEntries, 1000},
          {"DefaultNoDiaryTimeLoading", &G::FDefaultNoDiaryTimeLoading, 0},
          {"UseDataDependancyInDropDown", &G::FUseDataDependancyInDropDown, true},
          {"PrintLinkCaption", &G::FPrintLinkCaption, "Print View"},
          {"ActionsMenuCaption", &G::FActionsMenuCaption, "Actions"},
          {"HelpLinkCaption", &G::FHelpLinkCaption, "Help"},
          {"AllowDefaultUser", &G::FAllowDefaultUser, false},
          {"LargeLogCountLimit", &G::FLargeLogCountLimit, 100},
          {"DiaryFieldName", &G::FDiaryFieldName, "Diary Group"},
          {"DefaultDiaryName", &G::FDefaultDiaryName, "Default"},
          {"BlankDiaryName", &G::FBlankDiaryName, "Blank"},
          {"DiaryStartDatefield", &G::FDiaryCorpStartFieldName, "ResStartDate"},
          {"DiaryEndDatefield", &G::FDiaryCorpEndFieldName, "ResEndDate"},
          {"SaveSettingsinCookie", &G::FSaveSettingsinCookie, true},
      });
  FTblHistFields.Clear();
  // The comma is set before the text is assigned, as the text is split by the delimiter in force
  // at that moment: "A,B" becomes the two entries A and B.
  FTblHistFields.SetDelimiter(u',');
  FTblHistFields.SetDelimitedText(ini.ReadString("Global", "TblHistFields", ""));
  ReadSettingKeys(*this, ini, "Global",
                  {
                      {"AllowFreeTextInLinkedFieldCtrl", &G::FAllowFreeTextInLinkedFieldCtrl, false},
                      {"DownloadFileExts", &G::FDownloadExts,
                       ".doc.xls.csv.ppt.zip.XLS.DOC.CSV.PPT.ZIP"},
                      {"UseUTF8Encoding", &G::FUseUTF8Encoding, false},
                      {"XMLEncoding", &G::FXMLEncoding, "ISO-8859-1"},
                      {"CharCodePage", &G::FCharCodePage, 0},
                      {"DocType", &G::FDocType, ""},
                      {"ListsHideCoachLink", &G::FListsHideCoachLink, true},
                      {"LogoutText", &G::FLogoutText, "Logout"},
                      {"LogoutAction", &G::FLogoutAction, "closewin.html"},
                      {"ExcelExportExt", &G::FExcelExportExt, "xls"},
                      {"ConvertExcelXmlToXlsx", &G::FConvertExcelXmlToXlsx, true},
                      {"Compression", &G::FCompressionEnabled, false},
                      {"DateRangeLimit", &G::FDateRangeLimit, 0},
                      {"Compression", &G::FCompressionEnabled, false},
                      {"ReadTimeOut", &G::FReadTimeout, -1},
                      {"MaxLineLength", &G::FMaxLineLength, 16384},
                      {"MaximumHeaderLineCount", &G::FMaximumHeaderLineCount, 1024},
                  });
  // The limit kept is one below the value, and a request needs its Host
  // line: below 2 no request gets through (and the lowest integer has no
  // predecessor). Such a value is reported and the default taken.
  if (FMaximumHeaderLineCount < 2) {
    // Reported before the field is overwritten, so the message carries the number from the file.
    ini.Report("Global", "MaximumHeaderLineCount", std::to_string(FMaximumHeaderLineCount),
               "a request needs at least its Host header line, so the count must be 2 or more; "
               "the default 1024 is used");
    FMaximumHeaderLineCount = 1024;
  }
  // From here on the field holds one less than the configured count: the default 1024 becomes 1023
  // and the lowest accepted value, 2, becomes 1. Code that shows the setting to a user has to add
  // the one back.
  FMaximumHeaderLineCount -= 1;
}

// Goes through [TabNames] twice: once for the list of its keys and once for the captions of the
// links known here. A key that is not in the table still appears in FTabNamesList, but its caption
// reaches no field.
void TKovServerGlobals::ReadTabAndHelpLinks(TSettingsFile& ini) {
  ini.ReadKeyList("TabNames", FTabNamesList);
  ReadSettingKeys(*this, ini, "TabNames",
                  {
                      {"SUMMARY_LINK", &G::FSUMMARY_LINK, "Summary"},
                      {"SCHEDULE_LINK", &G::FSCHEDULE_LINK, "Schedule"},
                      {"DETAILS_LINK", &G::FDETAILS_LINK, "Details"},
                      {"FORECAST_LINK", &G::FFORECAST_LINK, "Forecast"},
                      {"JOBS_LINK", &G::FJOBS_LINK, "Jobs"},
                      {"RES_LINK", &G::FRES_LINK, "People"},
                      {"AVAILJOBS_LINK", &G::FAVAILJOBS_LINK, "Open Roles"},
                      {"MARKETPLACE_LINK", &G::FMARKETPLACE_LINK, "Teams"},
                      {"MARKETPLACE_MYROLES_LINK", &G::FMARKETPLACE_MYROLES_LINK, "My Roles"},
                      {"REPORTS_LINK", &G::FREPORTS_LINK, "Standard"},
                      {"REPORT_DESIGNER_LINK", &G::FREPORT_DESIGNER_LINK, "Interactive"},
                      {"REPORTING_LINK", &G::FREPORTING_LINK, "Reporting"},
                      {"SEARCH_LINK", &G::FSEARCH_LINK, "Search"},
                      {"RES_SUMMARY_LINK", &G::FRES_SUMMARY_LINK, "Lists"},
                      {"WEB_PLANNER_LINK", &G::FWEB_PLANNER_LINK, "Web Planner"},
                      {"TALENT_PROFILE_LINK", &G::FTALENT_PROFILE_LINK, "Talent Profile"},
                      {"PEOPLE_SEARCH_LINK", &G::FPEOPLE_SEARCH_LINK, "People Search"},
                      {"BULLETIN_BOARD_LINK", &G::FBULLETIN_BOARD_LINK, "Bulletin Board"},
                      {"DESIGN_LINK", &G::FDESIGN_LINK, ""},
                  });
  // The key names first; each non-empty value then lands behind them as a
  // new name=value line, because the key-only lines carry no "=" to match.
  ini.ReadKeyList("HelpLinks", FHelpList);
  // Counted before the loop because the loop appends to the same list. With the keys A and B, and
  // a value x for A alone, the list ends as A, B, "A=x"; testing against the growing count would
  // go on to look up "A=x" as if it were a key.
  const int32_t keyCount = FHelpList.Count();
  for (int32_t i = 0; i < keyCount; ++i) {
    const std::string name = FHelpList[i];
    const std::string value = ini.ReadString("HelpLinks", name, "");
    if (!value.empty()) FHelpList.Add(name + "=" + value);
  }
}

}  // namespace kov::server
