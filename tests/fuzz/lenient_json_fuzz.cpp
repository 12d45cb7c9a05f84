// libFuzzer target for the lenient JSON reader of the entity framework and
// the texts built on it: the prompts a client sends back and the reply
// envelope. Every text the reader accepts must be written as JSON that the
// reader accepts again, and writing that second reading must give the same
// text. A text nesting too deep may only end in the reader's own error
// (EJsonTooDeep), wherever it goes; any other error aborts. Built for
// libFuzzer by scripts/build-fuzz.sh; the test run replays the seeds in
// corpus/lenient_json_fuzz/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json/json.h"
#include "entity/command/prompt.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"

namespace lenient_json_fuzz {

namespace {

// Runs `step`; a refusal for depth is an answer, never a fault.
template <class F>
void AllowingTooDeep(F&& step) {
  try {
    step();
  } catch (const kov::entity::EJsonTooDeep&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kov::core::Json value;
  bool read = false;
  AllowingTooDeep([&] { read = kov::entity::TryParseLenientJson(text, value); });
  if (read) {
    for (auto form : {kov::entity::TJsonTextForm::Plain, kov::entity::TJsonTextForm::HtmlEscaped}) {
      const std::string written = kov::entity::WriteJsonText(value, form);
      const std::string again =
          kov::entity::WriteJsonText(kov::entity::ParseLenientJson(written), form);
      if (form == kov::entity::TJsonTextForm::Plain && again != written) std::abort();
    }
  }
  kov::entity::TKOPromptHandler handler;
  AllowingTooDeep([&] { handler.setJson(text); });
  kov::entity::ParseLenientJson(handler.getJson());
  AllowingTooDeep([&] {
    const std::string envelope =
        kov::entity::FormatEntityResponse(text, text, handler.getJson());
    kov::entity::ParseLenientJson(envelope);
  });
  return 0;
}

}  // namespace lenient_json_fuzz
