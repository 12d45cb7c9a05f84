#pragma once

// Start-up: gives server connections the password hashing of this
// subsystem (HashPW once per step, GenerateNonce with the preferred
// generator).

namespace kov::security {

void InstallConnectionPasswordHashing();

}  // namespace kov::security
