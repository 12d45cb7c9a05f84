/*
 * Hashes passwords together with a nonce through functions looked up by name. The function lists
 * and the preferred names sit in one object built on first use and guarded by a shared mutex:
 * look-ups share the lock, while registration and configuration take it exclusively. A look-up
 * returns a copy of the function, so hashing and nonce generation run after the lock is released.
 * The digest functions go through one OpenSSL helper whose failures surface as
 * EEncryptionException.
 */
#include "security/password_hash.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "platform/text/code_page.h"
#include "platform/encryption_error.h"
#include "platform/exception.h"
#include "platform/guid.h"

namespace kov::security {

namespace {

// The portal never sets a stored-text code page, so "MDA" hashes UTF-8.
constexpr uint32_t kVarStoredCP = 0;

template <class Fn>
struct NamedEntry {
  std::string name;
  Fn fn;
};

struct Registries {
  std::shared_mutex lock;
  std::vector<NamedEntry<TAuthenticationHashFunction>> hashes;
  std::vector<NamedEntry<TNonceGenerationFunction>> nonces;
  std::string preferedPW = "SHA256";
  std::string preferedNonUnicodePW = "SHA256";
  std::string preferedNonce = "GUIDNONCE";

  Registries() {
    hashes = {{"PlainText", PlaintextAHF}, {"MDA", IndyMD5AHF},
              {"MD5", UTF8IndyMD5AHF},     {"SHA", SHA1HF},
              {"SHAMD5", SHAMD5HF},        {"SHA256MD5", SHAMD5HF},
              {"SHA256", SHA256HF}};
    nonces = {{"PlainNonce", PlainNonceNGF}, {"GUIDNONCE", GUIDNonce}};
  }
};

// A function-local static is built on the first call, and the language makes that thread-safe. A
// registration made during static initialisation therefore still finds the built-in entries in
// place ahead of it.
Registries& TheRegistries() {
  static Registries registries;
  return registries;
}

[[noreturn]] void RaiseNotRegistered(const std::string& name) {
  throw Exception("Hash Authentication function: " + name + " not registered");
}

template <class Fn>
Fn FindLast(const std::vector<NamedEntry<Fn>>& entries, const std::string& name) {
  // Searches from the back so that a later registration overrides an earlier one: after a second
  // "MD5" is registered, "md5" finds the new entry although the old one stays in the list.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (core::SameText(it->name, name)) return it->fn;
  RaiseNotRegistered(name);
}

[[noreturn]] void RaiseCryptoError(const char* what) {
  // Takes the oldest entry off this thread's OpenSSL error queue. 0 means that the queue is empty,
  // and the default text is kept.
  const unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  throw EEncryptionException(std::string(what) + ": " + text);
}

std::string HexUpper(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    // High nibble first: byte 0x3A gives '3' and then 'A'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Lets unique_ptr free the context on each way out of DigestHex, including the throw in
// RaiseCryptoError.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string DigestHex(const EVP_MD* md, const std::string& bytes) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) RaiseCryptoError("Error creating a hash object");
  // Large enough for any OpenSSL digest. The real length comes back in size: SHA-256 sets 32,
  // which gives 64 hex digits.
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), value, &size) != 1)
    RaiseCryptoError("Error hashing data");
  return HexUpper(value, size);
}

}  // namespace

std::string StrToHashString(const std::string& text, uint32_t CodePage) {
  if (CodePage == 0) return text;
  return platform::Utf8ToCodePage(text, CodePage);
}

std::string PlaintextAHF(const std::string& text) { return text; }

// While kVarStoredCP is 0 the conversion returns the text unchanged, so "MDA" and "MD5" give the
// same digest.
std::string IndyMD5AHF(const std::string& text) {
  return DigestHex(EVP_md5(), StrToHashString(text, kVarStoredCP));
}

std::string UTF8IndyMD5AHF(const std::string& text) { return DigestHex(EVP_md5(), text); }

std::string SHA1HF(const std::string& text) { return DigestHex(EVP_sha1(), text); }

// The outer SHA-1 hashes the 32 upper-case hex characters of the MD5, not its 16 raw bytes. A
// change of letter case in HexUpper would therefore change this result, not just its look.
std::string SHAMD5HF(const std::string& text) { return SHA1HF(IndyMD5AHF(text)); }

std::string SHA256HF(const std::string& text) { return DigestHex(EVP_sha256(), text); }

std::string PlainNonceNGF() { return "Vakra"; }

// A version-4 GUID from the cryptographic random source, in the braced
// registry form. There is no weaker fallback: a nonce that an attacker
// could predict is worse than a failed log-on.
std::string GUIDNonce() {
  std::optional<std::string> guid = platform::NewGuidString();
  if (!guid) RaiseCryptoError("Error generating a nonce");
  return *guid;
}

void RegisterAuthenticationHashFunction(const std::string& name, TAuthenticationHashFunction fn) {
  Registries& r = TheRegistries();
  // Exclusive, because push_back may move the vector's storage while a look-up is walking it.
  std::unique_lock guard(r.lock);
  r.hashes.push_back({name, std::move(fn)});
}

void RegisterNonceGenerationFunction(const std::string& name, TNonceGenerationFunction fn) {
  Registries& r = TheRegistries();
  std::unique_lock guard(r.lock);
  r.nonces.push_back({name, std::move(fn)});
}

TAuthenticationHashFunction GetAuthenticationHashFunction(const std::string& name) {
  Registries& r = TheRegistries();
  std::shared_lock guard(r.lock);
  return FindLast(r.hashes, name);
}

TNonceGenerationFunction GetNonceGenerationFunction(const std::string& name) {
  Registries& r = TheRegistries();
  std::shared_lock guard(r.lock);
  return FindLast(r.nonces, name);
}

std::string HashPW(const std::string& HashFunctionName, const std::string& Password,
                   const std::string& Nonce, int32_t RepeatCount) {
  const TAuthenticationHashFunction fn = GetAuthenticationHashFunction(HashFunctionName);
  std::string result = Password + Nonce;
  // Each round hashes the text of the round before, and the nonce enters only once: a count of 2
  // gives fn(fn(Password + Nonce)).
  for (int32_t i = 0; i < RepeatCount; ++i) result = fn(result);
  return result;
}

std::string GenerateNonce(const std::string& GeneratorName) {
  // The preferred name is fetched under its own shared lock, released before the look-up locks
  // again. One thread must not lock a std::shared_mutex twice.
  const std::string name =
      GeneratorName.empty() ? PreferedNonceGenerationFunction() : GeneratorName;
  return GetNonceGenerationFunction(name)();
}

std::string PreferedPWHAshAlgorithm() {
  Registries& r = TheRegistries();
  std::shared_lock guard(r.lock);
  // The copy is made while the lock is still held, so configuration cannot change the string
  // during the read.
  return r.preferedPW;
}

std::string PreferedNonUnicodePWHAshAlgorithm() {
  Registries& r = TheRegistries();
  std::shared_lock guard(r.lock);
  return r.preferedNonUnicodePW;
}

std::string PreferedNonceGenerationFunction() {
  Registries& r = TheRegistries();
  std::shared_lock guard(r.lock);
  return r.preferedNonce;
}

void ConfigurePasswordHashing(core::TCustomIniFile& ini) {
  const std::string pw = ini.ReadString("Password", "PWHashAlgo", "MD5");
  // The value just read is the default here: with only PWHashAlgo=SHA256 in the section, both
  // names become "SHA256".
  const std::string ansi = ini.ReadString("Password", "PWHashAnsiAlgo", pw);
  Registries& r = TheRegistries();
  // Taken after the INI has been read, so that look-ups wait for three assignments and not for the
  // configuration.
  std::unique_lock guard(r.lock);
  r.preferedPW = pw;
  r.preferedNonUnicodePW = ansi;
  r.preferedNonce = "GUIDNONCE";
}

}  // namespace kov::security
