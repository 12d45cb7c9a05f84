/*
 * Builds the process's layered configurations on demand and derives the user, machine and settings
 * key names. A single Configuration object holds the layers, the folder and the title, and one
 * mutex guards them all. Each public accessor takes that mutex and then works through helpers that
 * expect it to be held. Both configurations share the command-line layer, and SetConfigFolder must
 * run before the first of them is built to have an effect on it. FinalizeConfiguration drops the
 * layers, after which the next access builds them again.
 */
#include "core/ini/config_ini.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/ini/ini_file_text.h"
#include "core/ini/layered_config.h"
#include "core/ini/scrambled_ini.h"
#include "core/stream/stream_version.h"
#include "platform/host_identity.h"
#include "platform/process_paths.h"

namespace kov::core {

namespace {

using platform::ExecutableFolder;
using platform::ExecutablePath;

// Names of the files beside the scrambled twin are case-insensitive on the
// original platform: the twin's name is the configuration file's name
// lower-cased with ".ini" made ".eis", looked up ignoring case.
std::string TwinPath(const std::string& configFile) {
  // A path without a slash gives an empty folder, and the whole string is taken as the name.
  const size_t slash = configFile.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : configFile.substr(0, slash + 1);
  std::string name = configFile.substr(folder.size());
  // Only ASCII letters are lowered, independent of the locale, and the folder part keeps its case.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // Replaces every ".ini" in the name, not just the ending, and resumes the search after each
  // replacement. "ClntCnfg.Ini" becomes "clntcnfg.ini" above and "clntcnfg.eis" here.
  for (size_t at = name.find(".ini"); at != std::string::npos; at = name.find(".ini", at + 4)) {
    name.replace(at, 4, ".eis");
  }
  return FindFileNoCase(folder + name);
}

// The consolidated objects are given plain pointers to the other layers, while ownership stays
// here. Members are destroyed in reverse order of declaration, so each consolidated object must
// stay declared after its layers.
struct Configuration {
  std::mutex buildLock;
  std::string folder;
  std::unique_ptr<TAppParametersIni> IntDefaultParamIni;
  // The client configuration.
  std::unique_ptr<TSaveReadsINI> SVDCnfg;
  std::unique_ptr<TRedirectableSaveIni> AcnfgBase;
  std::unique_ptr<TVerySimpleEncryptedIni> AEncryptedcnfgBase;
  std::unique_ptr<TConsolidatedIni> Acnfg;
  // The per-user configuration.
  std::unique_ptr<TSaveReadsINI> SVDRECnfg;
  std::unique_ptr<TRedirectableSaveIni> AKovanieCnfgBase;
  std::unique_ptr<TConsolidatedIni> AKovanieCnfg;
  std::string title;
};

Configuration& State() {
  // A local static is constructed on first use, under the language's own thread-safe
  // initialisation, so the mutex exists before anyone can lock it.
  static Configuration state;
  return state;
}

// Call with buildLock held, as for ParamIni. The mutex is not recursive, so code under the lock
// uses these helpers instead of public functions such as cnfgFile, which would lock it a second
// time.
std::string Folder(Configuration& state) {
  return state.folder.empty() ? ExecutableFolder() : state.folder;
}

TAppParametersIni& ParamIni(Configuration& state) {
  if (!state.IntDefaultParamIni)
    state.IntDefaultParamIni = std::make_unique<TAppParametersIni>("Global");
  return *state.IntDefaultParamIni;
}

// Leaves out the optional layers that are null and keeps the order of the rest, which carries
// their precedence.
std::vector<TCustomIniFile*> Present(std::initializer_list<TCustomIniFile*> layers) {
  std::vector<TCustomIniFile*> result;
  for (TCustomIniFile* layer : layers) {
    if (layer) result.push_back(layer);
  }
  return result;
}

int32_t ReadKey(TCustomIniFile& params, TCustomIniFile& file) {
  // The file's value serves as the default for the command line's, so the command line wins, then
  // the file, then DefaultSEIKey.
  return params.ReadInteger("Scramble", "Key", file.ReadInteger("Scramble", "Key", DefaultSEIKey));
}

}  // namespace

void SetConfigFolder(const std::string& folder) {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  state.folder = NormaliseConfigPath(folder);
  // Folder's result is joined directly to file names, so it must end in a slash: "/etc/app" is
  // kept as "/etc/app/". An empty folder brings back the executable's folder.
  if (!state.folder.empty() && state.folder.back() != '/') state.folder += '/';
}

std::string cnfgFile() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  return Folder(state) + "ClntCnfg.Ini";
}

std::string KovaniecnfgFile() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  return Folder(state) + "Kovanie.Ini";
}

std::string defaultkovaniesaveloc() {
  // A variable that is set but empty counts as unset. The placeholders stay in the result, and
  // KovaniEIni expands them when it builds.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return "%XDG_CONFIG_HOME%/Kovani International/Kovanie.ini";
  }
  return "%HOME%/.config/Kovani International/Kovanie.ini";
}

int32_t SEIKey() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  // Reads the plain file directly instead of through ConfigIni, which itself needs this key to
  // open the twin.
  TIniFile file(Folder(state) + "ClntCnfg.Ini");
  return ReadKey(ParamIni(state), file);
}

TCustomIniFile& DefaultParamIni() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  return ParamIni(state);
}

TCustomIniFile& ConfigIni() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  // The lock covers the check and the whole build, so two threads cannot both build. It is
  // released on return and does not cover the caller's use of the reference.
  if (state.Acnfg) return *state.Acnfg;
  const std::string configFile = Folder(state) + "ClntCnfg.Ini";
  TAppParametersIni& params = ParamIni(state);
  // Built into locals first: a failure leaves nothing half-built and the
  // next call starts again.
  std::unique_ptr<TVerySimpleEncryptedIni> twin;
  const std::string twinPath = TwinPath(configFile);
  std::error_code ec;
  // With the error_code overload, a missing or unreadable path counts as no twin instead of
  // throwing.
  if (std::filesystem::is_regular_file(twinPath, ec)) {
    TIniFile plain(configFile);
    twin = std::make_unique<TVerySimpleEncryptedIni>(twinPath, ReadKey(params, plain));
  }
  auto base = std::make_unique<TRedirectableSaveIni>(configFile, "");
  std::unique_ptr<TSaveReadsINI> recorder;
  // Only the base layer is asked, since the consolidated object does not exist yet; a location
  // given on the command line therefore does not start a recorder.
  if (const std::string location = base->ReadString("IniSave", "location", ""); !location.empty()) {
    recorder = std::make_unique<TSaveReadsINI>(location);
  }
  // The command line comes last in the list and stands over the other layers.
  state.Acnfg = std::make_unique<TConsolidatedIni>(
      Present({recorder.get(), base.get(), twin.get(), &params}));
  // Moving a unique_ptr does not move the object it owns, so the pointers just given to Acnfg stay
  // valid. These moves cannot throw, so the state is never left with only some of the layers.
  state.AEncryptedcnfgBase = std::move(twin);
  state.AcnfgBase = std::move(base);
  state.SVDCnfg = std::move(recorder);
  return *state.Acnfg;
}

TCustomIniFile& KovaniEIni() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  if (state.AKovanieCnfg) return *state.AKovanieCnfg;
  TAppParametersIni& params = ParamIni(state);
  // Unlike the client configuration, this one passes a default per-user path for the redirect and
  // has no scrambled twin.
  auto base = std::make_unique<TRedirectableSaveIni>(Folder(state) + "Kovanie.Ini",
                                                     ExpandEnvPath(defaultkovaniesaveloc()));
  std::unique_ptr<TSaveReadsINI> recorder;
  if (const std::string location = base->ReadString("IniSave", "location", ""); !location.empty()) {
    recorder = std::make_unique<TSaveReadsINI>(location);
  }
  state.AKovanieCnfg =
      std::make_unique<TConsolidatedIni>(Present({recorder.get(), base.get(), &params}));
  state.AKovanieCnfgBase = std::move(base);
  state.SVDRECnfg = std::move(recorder);
  return *state.AKovanieCnfg;
}

void FinalizeConfiguration() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  // References returned earlier by the accessors dangle from here on. The parameter layer goes
  // last because both configurations point to it; the folder and the title are kept.
  state.SVDCnfg.reset();
  state.Acnfg.reset();
  state.AEncryptedcnfgBase.reset();
  state.AcnfgBase.reset();
  state.SVDRECnfg.reset();
  state.AKovanieCnfg.reset();
  state.AKovanieCnfgBase.reset();
  state.IntDefaultParamIni.reset();
}

void SetUpStreamStructureVersionFromConfig(TCustomIniFile& ini) {
  // Without a UseVersion entry the program's own InternalStructureVersion applies, and a
  // RejectVersionsPrior of 0 is the default.
  SetUpStreamStructureVersion(ini.ReadInteger("Stream", "UseVersion", InternalStructureVersion),
                              ini.ReadInteger("Stream", "RejectVersionsPrior", 0));
}

std::string GetNetworkName() {
  // The effective user of the process comes first, and the USER variable is only the fallback.
  if (std::optional<std::string> user = platform::EffectiveUserName()) return *user;
  if (const char* user = std::getenv("USER"); user) return user;
  return "";
}

std::string GetMachineName() { return platform::HostName(); }

std::string GetDomainAndNetworkName() {
  // A local account is named after the machine, as the original's
  // domain-qualified name of a local user is.
  const std::string user = GetNetworkName();
  // An unknown user gives an empty string rather than a machine name with a trailing backslash.
  if (user.empty()) return "";
  return GetMachineName() + "\\" + user;
}

std::string getCompanyBaseSettingsKeyName() { return "Software\\Kovani International"; }

std::string getCompanySettingsKeyName(const std::string& ASubKey) {
  return getCompanyBaseSettingsKeyName() + "\\" + ASubKey;
}

// ApplicationTitle takes buildLock, so this must not be called with the lock held. The path
// follows the title: with "Report" it is "Software\Kovani International\Report".
std::string getAppBaseSettingsKeyName() { return getCompanySettingsKeyName(ApplicationTitle()); }

std::string getAppSettingsKeyName(const std::string& ASubKey) {
  return getAppBaseSettingsKeyName() + "\\" + ASubKey;
}

void SetApplicationTitle(const std::string& title) {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  state.title = title;
}

std::string ApplicationTitle() {
  Configuration& state = State();
  std::lock_guard guard(state.buildLock);
  if (!state.title.empty()) return state.title;
  std::string name = ExecutablePath();
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
  name = name.substr(name.rfind('/') + 1);
  // Cuts only the last extension, so "report.v2.bin" gives "report.v2". The test for dot > 0 keeps
  // a name such as ".tool" from becoming empty.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace kov::core
