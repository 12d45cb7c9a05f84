// libFuzzer target for the script readers: the stream form of a script's
// details (what the server sends), the header comment of a script file, and
// the line reader of the calculated-fields script and its block reader into
// a small schema. The first input byte picks the reader (low two bits) and,
// for the stream, the structure version (next bit); the rest is the input. A reader must answer or
// raise kov::Exception; details that were read must write back and read again to the same bytes.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "core/text/text_file_reader.h"
#include "database/scripts/calc_script_lines.h"
#include "database/scripts/calc_script_reader.h"
#include "database/scripts/sql_script.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace sql_scripts_fuzz {

using namespace kov::database;

namespace {

class NoSession : public ICalcScriptSession {
 public:
  std::string GetUnderlyingDBCode() override { return "ORA"; }
  uint32_t ApplicationCodePage() override { return 1252; }
  std::string GetCodeValue(const std::string&, const std::string&) override { return "Y"; }
  bool HasTable(const std::string& Table) override { return Table.size() % 2 == 0; }
  bool HasField(const std::string&, const std::string& Field) override { return Field.size() % 2; }
  std::string StringOverride(const std::string& Key) override { return Key; }
};

// The script is the fuzz input; every other file is missing.
class ScriptHost : public ICalcScriptHost {
 public:
  explicit ScriptHost(const kov::core::TStringList& lines) : lines_(lines) {}
  std::string GetUnderlyingDBCode() override { return "ORA"; }
  uint32_t ApplicationCodePage() override { return 1252; }
  std::string GetCodeValue(const std::string&, const std::string&) override { return "Y"; }
  kov::core::TStringList& StringOverrides() override { return overrides_; }
  std::unique_ptr<kov::core::TTextFileReader> GetFileReader(const std::string& name) override {
    if (name != kScript) return nullptr;
    return std::make_unique<kov::core::TStringsFileReader>(lines_);
  }
  static constexpr const char* kScript = "fuzz/Script.txt";

 private:
  const kov::core::TStringList& lines_;
  kov::core::TStringList overrides_;
};

std::vector<uint8_t> Write(TScriptDetails& details, int32_t version) {
  kov::core::TMemoryStream out;
  out.SetStructureVersion(version);
  details.WriteToStream(out);
  return out.Bytes();
}

void StreamForm(const uint8_t* data, size_t size, int32_t version) {
  kov::core::TMemoryStream in(std::vector<uint8_t>(data, data + size));
  in.SetStructureVersion(version);
  TScriptDetails first;
  first.ReadFromStream(in);
  const std::vector<uint8_t> written = Write(first, version);
  kov::core::TMemoryStream again(written);
  again.SetStructureVersion(version);
  TScriptDetails second;
  try {
    second.ReadFromStream(again);
  } catch (const kov::Exception&) {
    __builtin_trap();  // what was written must read back
  }
  if (Write(second, version) != written) __builtin_trap();
}

kov::core::TStringList LinesOf(const uint8_t* data, size_t size) {
  kov::core::TStringList lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.Add(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  lines.Add(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    switch (data[0] & 3) {
      case 0:
        StreamForm(data + 1, size - 1, (data[0] & 4) ? 18 : 129);
        break;
      case 1: {
        TScriptDetails details;
        ReadScriptHeader(LinesOf(data + 1, size - 1), details);
        break;
      }
      case 3: {
        const kov::core::TStringList lines = LinesOf(data + 1, size - 1);
        ScriptHost host(lines);
        kov::schema::TTableStructure structure;
        auto table = std::make_unique<kov::schema::TTableInfo>();
        table->SetTableName("RES");
        table->SetOwningStructure(&structure);
        structure.AddObject("RES", std::move(table));
        int32_t links = 0;
        try {
          GetFnFieldsDetails(host, structure, ScriptHost::kScript,
                             [&](const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&,
                                 kov::schema::TLinkDeletionType) { ++links; });
        } catch (const kov::Exception&) {
        }
        // What was read stays usable.
        ExpandOutInheritedFF(structure);
        for (int32_t i = 0; i < structure.Count(); ++i)
          structure.GetTable(i)->getOrderedFieldList();
        break;
      }
      default: {
        NoSession session;
        const kov::core::TStringList lines = LinesOf(data + 1, size - 1);
        TCalcScriptLineReader reader(lines, session);
        std::string line;
        // Every line read at most once, plus one "}" per open block.
        for (int32_t n = 0; n <= lines.Count() + 1 && reader.ReadLine(n % 2 == 0, line); ++n) {
        }
        break;
      }
    }
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace sql_scripts_fuzz
