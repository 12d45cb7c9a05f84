#pragma once

// Start-up: gives server connections the password hashing of this
// subsystem (HashPW once per step, GenerateNonce with the preferred
// generator).

namespace kov::server {

void InstallConnectionPasswordHashing();

// Start-up: makes server connections check a new password against the
// server's password policy file (PasswordMeetsPolicy) before they send it.
void InstallConnectionPasswordPolicy();

}  // namespace kov::server
