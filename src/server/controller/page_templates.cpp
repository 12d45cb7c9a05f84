/*
 * Builds the main form's page templates from one source text held in memory. The encoding and URL
 * base are the same everywhere, so they go in first; kTemplates then gives each output file its
 * name and region tag. Files are written in table order, so a failure leaves the later ones
 * untouched.
 */
#include "server/controller/page_templates.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/text/text_utils.h"

namespace kov::server {

namespace {

// The size is part of the type: an added row needs a larger number to compile, and a removed row
// without a smaller one would leave a pair of null pointers.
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

}  // namespace

int ProcessTemplates(const std::string& appPath, const std::string& encoding,
                     const std::string& urlBase) {
  namespace fs = std::filesystem;
  const fs::path root(appPath);
  std::ifstream in(root / "Templates_templ" / "MainFormTemplate_fullwidth.tmpl", std::ios::binary);
  // This comes before the folder is created, so a missing source changes nothing on disk.
  if (!in) return 0;
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  source = core::ReplaceAllNoCase(source, "<#ENCODING#>", encoding);
  source = core::ReplaceAllNoCase(source, "<#URLBASE#>", urlBase);
  // With an error code the call does not throw; a folder that could not be made shows up below as
  // a first file that cannot be opened, giving 0.
  std::error_code ignored;
  fs::create_directories(root / "Templates", ignored);
  int written = 0;
  for (const auto& [file, region] : kTemplates) {
    std::ofstream out(root / "Templates" / file, std::ios::binary | std::ios::trunc);
    out << core::ReplaceAllNoCase(source, "<#FRAME#>", region) << "\r\n";
    // One test covers a failed open and a failed write, since either marks the stream as failed.
    if (!out) break;
    ++written;
  }
  return written;
}

}  // namespace kov::server
