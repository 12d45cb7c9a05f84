// A plain main for the fuzz targets: `fuzz_replay <target> <input>...` hands
// every file named after the target (every regular file, in name order, for a
// folder) to the target's LLVMFuzzerTestOneInput once. The normal test run
// builds every target into this program and replays each target's seed
// corpus, so a target that no longer compiles, or a seed that crashes or
// trips a sanitizer, fails the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/fuzz_targets.h"

namespace {

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& name) {
  std::vector<std::filesystem::path> inputs;
  if (std::filesystem::is_directory(name)) {
    for (const auto& entry : std::filesystem::directory_iterator(name)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
  } else {
    inputs.push_back(name);
  }
  return inputs;
}

const kov::fuzz::FuzzTarget* FindTarget(std::string_view name) {
  for (const auto& target : kov::fuzz::FuzzTargets()) {
    if (name == target.name) return &target;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const kov::fuzz::FuzzTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: %s <target> <input>...; the targets:\n", argv[0]);
    for (const auto& known : kov::fuzz::FuzzTargets()) std::fprintf(stderr, "  %s\n", known.name);
    return 2;
  }
  // The target sees its inputs as its own arguments, as libFuzzer passes them.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->initialize) target->initialize(&argc, &argv);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& input : InputsOf(argv[i])) {
      std::ifstream in(input, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
      }
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A buffer of exactly the input's size, so reading past it is caught.
      auto data = std::make_unique<uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), data.get());
      std::printf("%s\n", input.c_str());
      std::fflush(stdout);
      target->test_one_input(data.get(), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %d input(s)\n", replayed);
  // A target without seeds would pass without running anything.
  return replayed > 0 ? 0 : 1;
}
