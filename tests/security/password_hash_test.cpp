/*
 * Tests how a password and a nonce become a stored hash, how hash and nonce functions are found by
 * name, and how settings choose the preferred names. HashPW is checked twice: against fixed
 * digests, and against digests that Python computes for the same bytes. The registered functions
 * and the preferred names are shared by the whole process. Tests that register functions therefore
 * use names of their own, and tests that change the configuration use a fixture that restores it.
 */
#include "security/password_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ini/mem_ini.h"
#include "platform/text/regex.h"
#include "support/error_of.h"
#include "support/run_command.h"

namespace kov::security {
namespace {

using test_support::ErrorOf;

struct HashCase {
  const char* name;
  const char* password;
  // Appended to the password before hashing: "ab" with "c" gives the same digest as "abc" with no
  // nonce.
  const char* nonce;
  // The number of rounds. Zero or less returns the password and nonce joined but unhashed, and
  // PlainText does the same even for 3 rounds.
  int32_t repeat;
  const char* expected;
};

// Published digests (RFC 1321, FIPS 180) and the protocol's own examples.
const HashCase kHashCases[] = {
    {"MD5", "abc", "", 1, "900150983CD24FB0D6963F7D28E17F72"},
    {"md5", "ab", "c", 1, "900150983CD24FB0D6963F7D28E17F72"},
    {"MDA", "abc", "", 1, "900150983CD24FB0D6963F7D28E17F72"},
    {"MD5", "", "", 1, "D41D8CD98F00B204E9800998ECF8427E"},
    {"SHA", "abc", "", 1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"sha256", "abc", "", 1, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    {"SHA256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "", 1,
     "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    {"SHAMD5", "abc", "", 1, "E570E0192152CE8AE6A62967318741232FF56071"},
    {"SHA256MD5", "abc", "", 1, "E570E0192152CE8AE6A62967318741232FF56071"},
    {"md5", "secret", "Vakra", 1, "DFEEE0E80592DA4261237936459D3D81"},
    // Two rounds hash the first round's hex text: MD5("900150983CD2...7F72").
    {"MD5", "abc", "", 2, "1CEB3E00BFA610E1C55453734A5C6B7E"},
    {"MD5", "secret", "Vakra", 0, "secretVakra"},
    {"SHA", "secret", "Vakra", -3, "secretVakra"},
    {"PlainText", "secret", "Vakra", 3, "secretVakra"},
};

TEST(PasswordHash, HashPWGivesThePublishedDigests) {
  for (const HashCase& c : kHashCases) {
    // Several rows share an algorithm name, so the trace adds the password and nonce to tell them
    // apart.
    SCOPED_TRACE(std::string(c.name) + " " + c.password + c.nonce);
    EXPECT_EQ(HashPW(c.name, c.password, c.nonce, c.repeat), c.expected);
  }
}

// Python's hashlib over the UTF-8 bytes, one line "md5 sha1 sha256 sha1(md5hex)".
std::string PythonDigests(const std::string& text) {
  // The text crosses the shell as hex digits, so quotes, spaces and bytes outside ASCII in an
  // input cannot alter the command.
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  // The unsigned type matters: as a signed char, a byte such as 0xC3 could be negative and index
  // outside kDigits. Here it gives "c" and then "3".
  for (unsigned char ch : text) {
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 0x0F];
  }
  // The digests are put in upper case to match HashPW, and the fourth one hashes the upper-case
  // MD5 text, not its raw bytes. The quotes around the hex keep the argument present when the text
  // is empty.
  return test_support::RunCommand(
      "/usr/bin/python3 -c \"import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
      "m=hashlib.md5(b).hexdigest().upper(); "
      "print(m, hashlib.sha1(b).hexdigest().upper(), hashlib.sha256(b).hexdigest().upper(), "
      "hashlib.sha1(m.encode()).hexdigest().upper())\" '" +
      hex + "'");
}

TEST(PasswordHash, DigestsAgreeWithPythonHashlib) {
  // pw443 and pw142 have digests that begin with a zero byte; the others
  // carry characters outside Latin-1, which hash as UTF-8.
  const std::string inputs[] = {"",
                                "password",
                                "pw443",
                                "pw142",
                                "Zo\xC3\xAB \xE2\x98\x83",
                                "\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x94\x91",
                                std::string(1000, 'x')};
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text);
    const std::string expected = PythonDigests(text);
    // Stops here when the command gives no output, so a missing interpreter is not reported as a
    // wrong digest.
    ASSERT_FALSE(expected.empty()) << "python3 did not answer";
    // Must follow the order of PythonDigests: MD5, SHA-1, SHA-256, then SHA-1 over the MD5 text.
    // The line break matches the one that print adds.
    const std::string ours = HashPW("MD5", text, "", 1) + " " + HashPW("SHA", text, "", 1) + " " +
                             HashPW("SHA256", text, "", 1) + " " + HashPW("SHAMD5", text, "", 1) +
                             "\n";
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(HashPW("MDA", text, "", 1), HashPW("MD5", text, "", 1));
    EXPECT_EQ(HashPW("SHA256MD5", text, "", 1), HashPW("SHAMD5", text, "", 1));
  }
  // A zero byte has to appear as two digits; formatting without padding would shorten the digest.
  EXPECT_EQ(HashPW("MD5", "pw443", "", 1).substr(0, 2), "00");
  EXPECT_EQ(HashPW("SHA", "pw142", "", 1).substr(0, 2), "00");
  EXPECT_EQ(HashPW("SHA256", "pw142", "", 1).substr(0, 2), "00");
}

TEST(PasswordHash, UnknownNamesRaiseBeforeAnythingElse) {
  const std::string hashMsg = "Hash Authentication function: Rot13 not registered";
  // Zero rounds would return plain text for a registered name. The error shows that the name is
  // looked up before the count is considered.
  EXPECT_EQ(ErrorOf([] { HashPW("Rot13", "pw", "n", 0); }), hashMsg);
  EXPECT_EQ(ErrorOf([] { GetAuthenticationHashFunction("Rot13"); }), hashMsg);
  // Nonce functions report an unknown name with the same wording as hash functions.
  EXPECT_EQ(ErrorOf([] { GenerateNonce("Dice"); }),
            "Hash Authentication function: Dice not registered");
  EXPECT_EQ(ErrorOf([] { GetNonceGenerationFunction("Dice"); }),
            "Hash Authentication function: Dice not registered");
}

TEST(PasswordHash, RegisteredFunctionsAreFoundByNameIgnoringCaseLastOneWinning) {
  // The registration lasts beyond this test, so the name must not be one that other tests use. The
  // function receives "abc", password and nonce joined, and returns "cba".
  RegisterAuthenticationHashFunction(
      "TestReverseHF", [](const std::string& s) { return std::string(s.rbegin(), s.rend()); });
  EXPECT_EQ(HashPW("testreversehf", "ab", "c", 1), "cba");
  // Differs from the first name in letter case alone and still takes its place. Two rounds feed
  // the result back in: "abc" becomes "abc!" and then "abc!!".
  RegisterAuthenticationHashFunction("TESTREVERSEHF", [](const std::string& s) { return s + "!"; });
  EXPECT_EQ(HashPW("TestReverseHF", "ab", "c", 2), "abc!!");
  RegisterNonceGenerationFunction("TestFixedNGF", [] { return std::string("n1"); });
  EXPECT_EQ(GenerateNonce("testfixedngf"), "n1");
}

TEST(PasswordHash, NoncesComeFromTheRandomSource) {
  // The braced registry form of a random (version 4) GUID.
  const platform::Regex guidForm(
      "\\A\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}\\z");
  auto isGuid = [&](const std::string& text) {
    platform::RegexMatch match;
    return guidForm.Find(text, 0, match);
  };
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string nonce = GenerateNonce("");
    ASSERT_EQ(nonce.size(), 38u);
    EXPECT_TRUE(isGuid(nonce)) << nonce;
    seen.insert(nonce);
  }
  // The set drops duplicates, so a size of 64 proves that no nonce was repeated.
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_TRUE(isGuid(GenerateNonce("guidnonce")));
  EXPECT_EQ(GenerateNonce("plainNONCE"), "Vakra");
}

// Configuration changes process-wide names: each test puts the unconfigured
// names back.
class PasswordHashConfig : public ::testing::Test {
 protected:
  // Writes SHA256 explicitly, because settings without the key select MD5, which is not the
  // unconfigured state. The non-Unicode name follows, as its own key is absent.
  void TearDown() override {
    core::TMemIniFile ini("");
    ini.WriteString("Password", "PWHashAlgo", "SHA256");
    ConfigurePasswordHashing(ini);
  }
};

// Holds only while nothing has configured hashing earlier in the process, or TearDown has run
// since.
TEST_F(PasswordHashConfig, UnconfiguredDefaultsAreNeverPlainTextOrTheConstantNonce) {
  EXPECT_EQ(PreferedPWHAshAlgorithm(), "SHA256");
  EXPECT_EQ(PreferedNonUnicodePWHAshAlgorithm(), "SHA256");
  EXPECT_EQ(PreferedNonceGenerationFunction(), "GUIDNONCE");
}

TEST_F(PasswordHashConfig, SettingsChooseThePreferredNames) {
  struct Case {
    const char* algo;      // nullptr: key absent
    const char* ansiAlgo;  // nullptr: key absent
    const char* preferred;
    const char* nonUnicode;
  };
  // The non-Unicode name falls back to the main one when its key is absent, but not the reverse:
  // the last row leaves the main name at MD5. That row follows ones that chose SHA, so an absent
  // key must reset the name and not keep the previous choice.
  const Case cases[] = {
      {nullptr, nullptr, "MD5", "MD5"},
      {"SHA", nullptr, "SHA", "SHA"},
      {"SHA", "MDA", "SHA", "MDA"},
      {nullptr, "SHA256", "MD5", "SHA256"},
  };
  for (const Case& c : cases) {
    core::TMemIniFile ini("");
    if (c.algo) ini.WriteString("Password", "PWHashAlgo", c.algo);
    if (c.ansiAlgo) ini.WriteString("Password", "PWHashAnsiAlgo", c.ansiAlgo);
    ConfigurePasswordHashing(ini);
    EXPECT_EQ(PreferedPWHAshAlgorithm(), c.preferred);
    EXPECT_EQ(PreferedNonUnicodePWHAshAlgorithm(), c.nonUnicode);
    // Neither key affects the choice of nonce function.
    EXPECT_EQ(PreferedNonceGenerationFunction(), "GUIDNONCE");
  }
}

TEST_F(PasswordHashConfig, AnUnknownConfiguredNameFailsEveryHash) {
  core::TMemIniFile ini("");
  ini.WriteString("Password", "PWHashAlgo", "Bogus");
  // Configuring accepts the unknown name without raising; the error comes when HashPW looks it up.
  ConfigurePasswordHashing(ini);
  EXPECT_EQ(ErrorOf([] { HashPW(PreferedPWHAshAlgorithm(), "pw", GenerateNonce(), 1); }),
            "Hash Authentication function: Bogus not registered");
}

}  // namespace
}  // namespace kov::security
