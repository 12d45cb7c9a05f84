#pragma once

// What the skill value entities need from the server frame, a layer above
// this one, which installs it at start: the attribute sets of the settings,
// the temporary-file creator through which blob values are handed to the
// browser, and the uploaded files a stored blob value names by key.

#include <cstdint>
#include <string>

#include "platform/callback.h"

namespace kov::domain {

// The attribute set in which users edit their skills, and the set that
// holds their requested changes; -1 when not configured.
struct TSkillValueSets {
  int32_t UpdateSet = -1;
  int32_t RequestedSet = -1;
};

// Creates a temporary file named fileName holding content, and answers the
// URL by which the browser fetches it; empty when no file can be handed to
// a browser (no browser session on the thread): the value is then given
// inline, as a data URL.
using TSkillTempFileCreator =
    Callback<std::string(const std::string& fileName, const std::string& content)>;

// The file uploaded under the key: false when the store holds none.
using TSkillUploadedFiles =
    Callback<bool(const std::string& key, std::string& fileName, std::string& content)>;

// Start-up only (and tests, which restore what they replaced); each answers
// what it replaces.
TSkillValueSets SetSkillValueSets(TSkillValueSets sets);
TSkillTempFileCreator SetTempFileCreator(TSkillTempFileCreator creator);
TSkillUploadedFiles SetSkillUploadedFiles(TSkillUploadedFiles files);

const TSkillValueSets& SkillValueSets();
// Empty until the server frame installs one.
const TSkillTempFileCreator& SkillTempFileCreator();
const TSkillUploadedFiles& SkillUploadedFiles();

}  // namespace kov::domain
