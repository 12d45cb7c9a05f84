#include "server/controller/page_templates.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/text/ascii_case.h"

namespace kov::server {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 19> kTemplates = {{
    {"MainFormTemplateSummary.htm", "{%SUMMARY%}"},
    {"MainFormTemplateSchedule.htm", "{%SCHEDULE%}"},
    {"MainFormTemplateMyDetails.htm", "{%MYDETAILS%}"},
    {"MainFormTemplateForecast.htm", "{%FORECAST%}"},
    {"MainFormTemplateJobs.htm", "{%JOBS%}"},
    {"MainFormTemplateAvailJobs.htm", "{%AVAILJOBS%}"},
    {"MainFormTemplateMarketPlace.htm", "{%MARKETPLACEFRAME%}"},
    {"MainFormTemplateTalentProfile.htm", "{%TALENTPROFILEFRAME%}"},
    {"MainFormTemplateDesign.htm", "{%KOVDESIGNCOMPONENTSFRAME%}"},
    {"MainFormTemplateTeams.htm", "{%TEAMSFRAME%}"},
    {"MainFormTemplateSearch.htm", "{%SEARCHFRAME%}"},
    {"MainFormTemplateKovani.htm", "{%WEBPLANNER%}"},
    {"MainFormTemplateReports.htm", "{%RREPORTFRAME%}"},
    {"MainFormTemplateReportDesigner.htm", "{%REPORTDESIGNERFRAME%}"},
    {"MainFormTemplateReporting.htm", "{%REPORTINGFRAME%}"},
    {"MainFormTemplateResSummary.htm", "{%RESOURCESUMMARY%}"},
    {"MainFormTemplateClientApp.htm", "{%CLIENTAPPFRAME%}"},
    {"MainFormTemplateForecastForm.htm", "{%FRMFORECAST%}"},
    {"MainFormTemplateDefault.htm", "{%DEFAULTREGION%}"},
}};

// Every occurrence of `what` (ASCII letters compared without case) replaced.
std::string ReplaceAllNoCase(const std::string& text, const std::string& what,
                             const std::string& with) {
  const std::string upperText = core::UpperAscii(text);
  const std::string upperWhat = core::UpperAscii(what);
  std::string out;
  size_t from = 0;
  for (size_t at = upperText.find(upperWhat); at != std::string::npos;
       at = upperText.find(upperWhat, from)) {
    out.append(text, from, at - from).append(with);
    from = at + what.size();
  }
  return out.append(text, from, std::string::npos);
}

}  // namespace

int ProcessTemplates(const std::string& appPath, const std::string& encoding,
                     const std::string& urlBase) {
  namespace fs = std::filesystem;
  const fs::path root(appPath);
  std::ifstream in(root / "Templates_templ" / "MainFormTemplate_fullwidth.tmpl", std::ios::binary);
  if (!in) return 0;
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  source = ReplaceAllNoCase(source, "<#ENCODING#>", encoding);
  source = ReplaceAllNoCase(source, "<#URLBASE#>", urlBase);
  std::error_code ignored;
  fs::create_directories(root / "Templates", ignored);
  int written = 0;
  for (const auto& [file, region] : kTemplates) {
    std::ofstream out(root / "Templates" / file, std::ios::binary | std::ios::trunc);
    out << ReplaceAllNoCase(source, "<#FRAME#>", region) << "\r\n";
    if (!out) break;
    ++written;
  }
  return written;
}

}  // namespace kov::server
