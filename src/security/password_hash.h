#pragma once

// Password hashing with nonces. A password is hashed together with a nonce
// through a hash function chosen by name; the name and the nonce travel with
// the result so that the application server can compute the same hash.
// Functions take and return text; the hashing ones hash bytes of the text
// and answer the digest as upper-case hex, two digits per byte.
//
// Thread-safe. The registries are filled with the built-in functions on
// first use; registering more is a start-up step, after which they are only
// read.

#include <cstdint>
#include <functional>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::security {

using TAuthenticationHashFunction = std::function<std::string(const std::string&)>;
using TNonceGenerationFunction = std::function<std::string()>;

// The bytes that a hashing function hashes: the UTF-8 form when CodePage
// is 0, otherwise the text converted into that code page.
std::string StrToHashString(const std::string& text, uint32_t CodePage);

// The built-in functions.
std::string PlaintextAHF(const std::string& text);
std::string IndyMD5AHF(const std::string& text);      // "MDA"
std::string UTF8IndyMD5AHF(const std::string& text);  // "MD5"
std::string SHA1HF(const std::string& text);          // "SHA"
std::string SHAMD5HF(const std::string& text);        // "SHAMD5", "SHA256MD5"
std::string SHA256HF(const std::string& text);        // "SHA256"
std::string PlainNonceNGF();                          // "PlainNonce"
std::string GUIDNonce();                              // "GUIDNONCE"

// Start-up only. Appends an entry; a look-up finds the last entry of a name.
void RegisterAuthenticationHashFunction(const std::string& name, TAuthenticationHashFunction fn);
void RegisterNonceGenerationFunction(const std::string& name, TNonceGenerationFunction fn);

// The function registered last under the name (ignoring case); raises
// kov::Exception "Hash Authentication function: <name> not registered".
TAuthenticationHashFunction GetAuthenticationHashFunction(const std::string& name);
TNonceGenerationFunction GetNonceGenerationFunction(const std::string& name);

// Password followed by nonce, hashed RepeatCount times (joined and unhashed
// when RepeatCount is 0 or less). An unknown name raises before anything
// else.
std::string HashPW(const std::string& HashFunctionName, const std::string& Password,
                   const std::string& Nonce, int32_t RepeatCount);
// A nonce from the named generator; an empty name means
// PreferedNonceGenerationFunction().
std::string GenerateNonce(const std::string& GeneratorName = "");

// The preferred names. Before configuration the hash names are "SHA256" and
// the nonce generator "GUIDNONCE": the clear-text function and the constant
// nonce are never defaults.
std::string PreferedPWHAshAlgorithm();
std::string PreferedNonUnicodePWHAshAlgorithm();
std::string PreferedNonceGenerationFunction();

// Start-up: [Password] PWHashAlgo (default "MD5") and PWHashAnsiAlgo
// (default PWHashAlgo's value) of the configuration; the nonce generator
// becomes "GUIDNONCE". A name that no function has is kept: hashing with it
// raises the not-registered error.
void ConfigurePasswordHashing(core::TCustomIniFile& ini);

}  // namespace kov::security
