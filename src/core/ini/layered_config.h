#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/mem_ini.h"

namespace kov::core {

// The command line as an INI: each parameter "[-D]Section.Key=Value" or
// "[-D]Key=Value" (the default section) is one value; parameters without
// "=" are ignored. Section and key names are upper-cased; the last matching
// parameter wins. Writing does nothing.
// Requires: SetParamStrs only at start-up; reads are then thread-safe.
class TAppParametersIni : public TCustomIniFile {
 public:
  // Over the process's parameters (SetParamStrs).
  explicit TAppParametersIni(const std::string& DefaultSection);
  TAppParametersIni(const std::string& DefaultSection, std::vector<std::string> params);

  bool BreakUpParams(const std::string& UnbrokenStr, std::string& Section, std::string& Ident,
                     std::string& Value) const;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string&, const std::string&, const std::string&) override {}
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string&) override {}
  void DeleteKey(const std::string&, const std::string&) override {}
  void UpdateFile() override {}

 private:
  const std::vector<std::string>& Params() const;

  std::string fDefaultSection;
  bool ownParams_ = false;
  std::vector<std::string> params_;
};

// The process's parameters, arguments 1 to the count (start-up sets them;
// by default they are read from the process's own command line).
void SetParamStrs(std::vector<std::string> params);
const std::vector<std::string>& ParamStrs();

// Several INI objects read as one: a later layer overrides an earlier one,
// and a non-empty result is expanded (ExpandEnvPath). Writes go to the first
// layer; erasing, deleting and UpdateFile do nothing. The layers are not
// owned.
// Requires: thread-safe layers, for use by several threads.
class TConsolidatedIni : public TCustomIniFile {
 public:
  explicit TConsolidatedIni(std::vector<TCustomIniFile*> layers);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  // The keys (or sections) of all layers, sorted, without duplicates that
  // differ only in letter case; appended to Strings.
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  // Sets, for each merged key, its merged and expanded value in Strings.
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string&) override {}
  void DeleteKey(const std::string&, const std::string&) override {}
  void UpdateFile() override {}

 protected:
  std::vector<TCustomIniFile*> fIniArray;
};

// A consolidated INI that owns its layers.
class TFreeConsolidatedIni : public TConsolidatedIni {
 public:
  explicit TFreeConsolidatedIni(std::vector<std::unique_ptr<TCustomIniFile>> layers);
  ~TFreeConsolidatedIni() override;

 private:
  static std::vector<TCustomIniFile*> Addresses(
      const std::vector<std::unique_ptr<TCustomIniFile>>& layers);
  std::vector<std::unique_ptr<TCustomIniFile>> owned_;
};

// A settings file that may name, in [REDIRECT] SAVE, a second file (by
// default defaultsaveloc) that wins every read and takes every write.
class TRedirectableSaveIni : public TFreeConsolidatedIni {
 public:
  TRedirectableSaveIni(const std::string& Afilename, const std::string& defaultsaveloc);

  // The redirect file first, then the base; the result always expanded.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;

 private:
  static std::vector<std::unique_ptr<TCustomIniFile>> Layers(const std::string& Afilename,
                                                             const std::string& defaultsaveloc);
};

// Records every read: ReadString stores its default under the key and
// returns it. The recording is written to FileName when the object is
// destroyed (failures ignored). Locked, as readers share it.
// Thread-safe.
class TSaveReadsINI : public TTSMemIniFile {
 public:
  explicit TSaveReadsINI(const std::string& FileName);
  ~TSaveReadsINI() override;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;

 private:
  std::string FFileName;
};

// Expands a leading "%NAME%" (or a "%NAME" without closing "%") to the
// environment variable's value, and a "Bestfont:" list to the first
// installed font of it; anything else is returned unchanged.
std::string ExpandEnvPath(const std::string& unExpString);

inline constexpr const char* EVPrefix = "%";
inline constexpr const char* BestFontString = "Bestfont:";

}  // namespace kov::core
