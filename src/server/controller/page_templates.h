#pragma once

#include <string>

namespace kov::server {

// Writes the main form's nineteen page templates into "Templates" under the
// program folder from "Templates_templ/MainFormTemplate_fullwidth.tmpl":
// "<#ENCODING#>" and "<#URLBASE#>" replaced once for all, then "<#FRAME#>" by
// each template's region tag (all three without regard to case); each file
// ends with CR LF and keeps the source's bytes. The first failure (a missing
// source, a file that cannot be written) stops the writing quietly; returns
// how many templates were written.
int ProcessTemplates(const std::string& appPath, const std::string& encoding,
                     const std::string& urlBase);

}  // namespace kov::server
