#pragma once

// The contract of a plug-in communicator library (".CDL"): it exports
// "RegComm", which receives a registration function and registers each of
// its communicator classes under a code. The library must be built with the
// same compiler and flags as the program, since the factories hand over C++
// objects.

#include <cstdint>

namespace kov::appclient {

class TCommunicator;
struct CommunicatorSettings;

extern "C" {
using KovCommunicatorFactoryFn = TCommunicator* (*)();
using KovRegisterCommunicatorFn = void (*)(const char* code, KovCommunicatorFactoryFn factory);
using KovRegCommFn = void (*)(KovRegisterCommunicatorFn registerFn);
}

// Loads the plug-in libraries when the settings enable them: every "*.CDL"
// of an absolute folder, neither it nor the file writable by group or
// others. Answers how many libraries registered. Called once, before the
// built-in communicators register.
int32_t LoadDLLCommunicators(const CommunicatorSettings& settings);

}  // namespace kov::appclient
