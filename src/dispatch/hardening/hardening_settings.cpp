/*
 * Holds the process-wide hardening settings and finds schema texts for the checks. LoadSchemas
 * records the program folder and fills the cache; GetEntryPointParamSchema then answers from that
 * cache or searches the same folders, depending on the SchemaCache switch. Both ways prefer the
 * same folder and ignore case in names. The state lies in one store, so LoadSchemas has to run
 * before schemas are looked up or values written out.
 */
#include "dispatch/hardening/hardening_settings.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/text/ascii_case.h"
#include "server/web/request_identity.h"

namespace kov::dispatch {

namespace fs = std::filesystem;

namespace {

// Two locks, so that a slow write-out under writeLock does not hold up schema lookups, which take
// the other one.
struct TSchemaStore {
  std::mutex lock;
  THardeningGlobals globals;
  std::string programFolder;
  // Upper-cased file name -> text.
  std::map<std::string, std::string> cache;
  std::mutex writeLock;
};

// Created on first use and never deleted, so it can still be reached while other static objects
// are destroyed at exit.
TSchemaStore& Store() {
  static TSchemaStore* const store = new TSchemaStore;
  return *store;
}

// The order is the precedence: an earlier folder hides files of the same name in a later one.
const char* const kSchemaFolders[] = {"Schema/Dev", "Schema/Testing", "Schema"};

bool IsSchemaFile(const fs::path& path) {
  const std::string ext = core::UpperAscii(path.extension().string());
  return ext == ".XSD" || ext == ".JSON" || ext == ".SLP";
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // Drops a leading UTF-8 byte order mark, so the text starts with its first real character.
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return s;
}

// The file of that name (ignoring case) directly inside the folder.
std::optional<fs::path> FindIn(const fs::path& folder, const std::string& name) {
  // With an error code, a folder that cannot be opened counts as one without the file instead of
  // raising.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  const fs::path exact = folder / name;
  if (fs::is_regular_file(exact, ec)) return exact;
  // Reached when the exact spelling is not there; on a case-sensitive file system "foo.XSD" is
  // still found for "Foo.xsd".
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && core::SameText(e.path().filename().string(), name)) return e.path();
  return std::nullopt;
}

}  // namespace

// The version is tested before any key is read, so a refused file yields no settings at all. An
// absent Extensions key takes the web server's present list.
THardeningGlobals ReadHardeningGlobals(core::TCustomIniFile& ini, const THardeningGlobals& current) {
  if (ini.ReadString("Version", "version", "1") != "1")
    throw EHardeningVersion("Assertion failure (WebHardening.Ini [Version] version must be 1)");
  THardeningGlobals g = current;
  g.Extensions = ini.ReadString("Files", "Extensions", server::GetAllowedFileTypes());
  g.SilentMode = ini.ReadBool("GLOBAL", "SilentMode", false);
  g.XMLSchemaMandatory = ini.ReadBool("XML", "schemamandatory", false);
  g.WriteOutXMLParams = ini.ReadBool("XML", "writeoutparams", false);
  g.JSONSchemaMandatory = ini.ReadBool("JSON", "schemamandatory", false);
  g.WriteOutJSONParams = ini.ReadBool("JSON", "writeoutparams", false);
  // Unlike the switches above, which fall back to false, an absent key keeps the value passed in.
  g.SchemaCache = ini.ReadBool("SCHEMA", "Cache", current.SchemaCache);
  return g;
}

void ApplyUploadExtensions(core::TCustomIniFile& ini) {
  server::SetAllowedFileTypes(ini.ReadString("Files", "Extensions", server::GetAllowedFileTypes()));
}

const THardeningGlobals& HardeningGlobals() { return Store().globals; }

void SetHardeningGlobals(const THardeningGlobals& globals) {
  std::lock_guard<std::mutex> guard(Store().lock);
  Store().globals = globals;
}

void LoadSchemas(const std::string& programFolder) {
  TSchemaStore& s = Store();
  // Held for the whole load, so a cached lookup waits for the complete set and never sees a
  // half-filled cache.
  std::lock_guard<std::mutex> guard(s.lock);
  s.programFolder = programFolder;
  s.cache.clear();
  for (const char* sub : kSchemaFolders) {
    std::error_code ec;
    const fs::path folder = fs::path(programFolder) / sub;
    if (!fs::is_directory(folder, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec) || !IsSchemaFile(e.path())) continue;
      const std::string name = e.path().filename().string();
      if (name.empty() || name[0] == '.') continue;  // hidden files
      // emplace leaves an existing entry alone: with "Schema/Dev/a.xsd" loaded, a later
      // "Schema/A.XSD" has the same key "A.XSD" and is ignored.
      s.cache.emplace(core::UpperAscii(name), ReadWhole(e.path()));
    }
  }
}

std::string GetEntryPointParamSchema(const std::string& ASchemaName) {
  TSchemaStore& s = Store();
  if (ASchemaName.empty()) return {};
  if (s.globals.SchemaCache) {
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.cache.find(core::UpperAscii(ASchemaName));
    return it == s.cache.end() ? std::string() : it->second;
  }
  // A name that leaves its folder, or of another kind than the cache holds,
  // is no schema file: both ways of looking agree.
  if (!IsSchemaFile(ASchemaName) || ASchemaName.find('/') != std::string::npos || ASchemaName.find('\\') != std::string::npos ||
      ASchemaName == "." || ASchemaName == "..")
    return {};
  // The folder is copied under the lock, so the slower file search runs without it.
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    folder = s.programFolder;
  }
  for (const char* sub : kSchemaFolders)
    if (const std::optional<fs::path> file = FindIn(fs::path(folder) / sub, ASchemaName))
      return ReadWhole(*file);
  return {};
}

// "a/b/Foo" gives "Foo"; an identifier without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string EntryName(const std::string& EntryPointIdent) {
  const size_t slash = EntryPointIdent.rfind('/');
  return slash == std::string::npos ? EntryPointIdent : EntryPointIdent.substr(slash + 1);
}

// "a/Foo" with parameter "Bar" and ptxml gives "Foo_Bar.xsd"; without a parameter it is "Foo.xsd".
// Types other than ptxml and ptJson share ".slp".
std::string GetEntryPointParamSchemaName(const std::string& EntryPoint, const std::string& Param,
                                         TPrmType ParamType) {
  std::string name = EntryName(EntryPoint);
  if (!Param.empty()) name += "_" + Param;
  switch (ParamType) {
    case ptxml: return name + ".xsd";
    case ptJson: return name + ".json";
    default: return name + ".slp";
  }
}

void WriteOutParam(const std::string& ASchemaName, const std::string& AValue) {
  TSchemaStore& s = Store();
  // Such names are passed over silently, so the value is written directly inside the output folder
  // or not at all.
  if (ASchemaName.empty() || ASchemaName.find('/') != std::string::npos ||
      ASchemaName.find('\\') != std::string::npos || ASchemaName[0] == '.')
    return;
  std::lock_guard<std::mutex> guard(s.writeLock);
  std::error_code ec;
  const fs::path folder = fs::path(s.programFolder) / "Outputparameters";
  fs::create_directories(folder, ec);
  const fs::path target = folder / ASchemaName;
  // Lies in the target's own folder, so the rename stays within one directory.
  const fs::path temp = folder / (ASchemaName + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << AValue;
    // Returning here leaves the earlier file in place. The block also closes the stream before the
    // rename, so buffered bytes reach the temporary file first.
    if (!out) return;
  }
  fs::rename(temp, target, ec);
}

}  // namespace kov::dispatch
