/*
 * Holds the process-wide structure version, the set of versions recognised and the reject limit.
 * Start-up resolves the settings into a separate struct first and then publishes them, and the
 * getters read what was published.
 */
#include "core/stream/stream_version.h"

#include <atomic>

namespace kov::core {

namespace {

// Written at start-up, read by every thread afterwards.
std::atomic<int32_t> gStructureVersion{InternalStructureVersion};
std::atomic<int32_t> gRejectPrior{0};

// The set has no lock, unlike the two atomics, so it may be replaced only while no other thread
// reads it.
TStructureSet& MutableRecognised() {
  static TStructureSet set = InitialRecogniseStructureSet();
  return set;
}

}  // namespace

int32_t StreamStructureVersion() { return gStructureVersion.load(std::memory_order_relaxed); }

void SetStreamStructureVersion(int32_t version) {
  gStructureVersion.store(version, std::memory_order_relaxed);
}

const TStructureSet& RecogniseStructureSet() { return MutableRecognised(); }

bool IsRecognisedStructureVersion(int32_t version) {
  // The range test must come first: bitset::test throws for a position outside the set.
  return version >= 0 && version <= 255 && RecogniseStructureSet().test(version);
}

int32_t RejectPrior() { return gRejectPrior.load(std::memory_order_relaxed); }

TStructureSet InitialRecogniseStructureSet() {
  TStructureSet set;
  auto add = [&set](int from, int to) {
    for (int v = from; v <= to; ++v) set.set(v);
  };
  // Left out between the ranges are 29, 31, 32, 73 and 104 to 119.
  add(2, 28);
  add(30, 30);
  add(33, 72);
  add(74, 103);
  add(120, 129);
  return set;
}

StructureVersionSettings ResolveStructureVersionSettings(int32_t useVersion,
                                                         int32_t rejectVersionsPrior) {
  StructureVersionSettings result;
  result.recognised = InitialRecogniseStructureSet();
  result.version = useVersion;
  const bool recognised =
      useVersion >= 0 && useVersion <= 255 && result.recognised.test(useVersion);
  if (!recognised)
    throw EStructureVersionError(
        "Attempt to set Streamversion to a version that is not recognised - THIS IS A BAD THING");
  // Version 103 is recognised but stops here, while 110 already failed above; 120 to 129 pass.
  if (useVersion < UNICODE2009SupportSV)
    throw EStructureVersionError(
        "Attempt to set Unicode Application Streamversion to a version that is Prior to unicode "
        "support");
  result.rejectPrior = rejectVersionsPrior;
  // Removed after the test above, so the configured version itself may go.
  for (int32_t v = 1; v < rejectVersionsPrior && v <= 255; ++v) result.recognised.reset(v);
  return result;
}

void SetUpStreamStructureVersion(int32_t useVersion, int32_t rejectVersionsPrior) {
  // Resolved before the first store, so an exception changes no shared state.
  const StructureVersionSettings settings =
      ResolveStructureVersionSettings(useVersion, rejectVersionsPrior);
  SetStreamStructureVersion(settings.version);
  gRejectPrior.store(settings.rejectPrior, std::memory_order_relaxed);
  MutableRecognised() = settings.recognised;
}

}  // namespace kov::core
