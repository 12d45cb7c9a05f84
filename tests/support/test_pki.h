#pragma once

// Throw-away certificates for TLS tests, made by the openssl program once
// per test process: a certificate authority, a server certificate it signed
// for 127.0.0.1 and "localhost", one it signed for another name only, one
// it signed for 127.0.0.1 that expired long ago, and a self-signed
// certificate for 127.0.0.1 that no one trusts. Keys are EC
// (P-256), so making them is quick.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::test_support {

// Requires: made once (Get); then read-only.
class TestPki {
 public:
  static const TestPki& Get() {
    static const TestPki pki;
    return pki;
  }

  std::string CaFile() const { return folder_ / "ca.pem"; }
  // Signed by the authority for IP 127.0.0.1 and DNS localhost.
  std::string ServerCertificate() const { return folder_ / "server.pem"; }
  std::string ServerKey() const { return folder_ / "server.key"; }
  // Signed by the authority for DNS other.example only.
  std::string OtherNameCertificate() const { return folder_ / "other.pem"; }
  std::string OtherNameKey() const { return folder_ / "other.key"; }
  // Signed by the authority for IP 127.0.0.1, valid only on 1 January 2020.
  std::string ExpiredCertificate() const { return folder_ / "expired.pem"; }
  std::string ExpiredKey() const { return folder_ / "expired.key"; }
  // Self-signed for IP 127.0.0.1; the authority never saw it.
  std::string RogueCertificate() const { return folder_ / "rogue.pem"; }
  std::string RogueKey() const { return folder_ / "rogue.key"; }

 private:
  TestPki() : folder_("pki") {
    const std::string d = folder_.str();
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    Run("openssl req -x509 " + ec + "-days 2 -subj /CN=Kovani-Test-CA -keyout " + d +
        "ca.key -out " + d + "ca.pem");
    Issue("server", "/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost", ec);
    Issue("other", "/CN=other.example", "DNS:other.example", ec);
    IssueExpired(ec);
    Run("openssl req -x509 " + ec + "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        d + "rogue.key -out " + d + "rogue.pem");
    for (const std::string& file : {CaFile(), ServerCertificate(), ServerKey(),
                                    OtherNameCertificate(), ExpiredCertificate(),
                                    RogueCertificate()})
      if (!std::filesystem::exists(file))
        throw std::runtime_error("The openssl program did not make " + file);
  }

  void Issue(const std::string& name, const std::string& subject, const std::string& names,
             const std::string& ec) const {
    const std::string d = folder_.str();
    Run("openssl req -new " + ec + "-subj " + subject + " -keyout " + d + name + ".key -out " +
        d + name + ".csr");
    TempFolder::Write(d + name + ".ext", "subjectAltName=" + names + "\n");
    Run("openssl x509 -req -days 2 -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
        "ca.key -CAcreateserial -extfile " + d + name + ".ext -out " + d + name + ".pem");
  }

  // The authority's own signing tool, which alone takes dates in the past.
  void IssueExpired(const std::string& ec) const {
    const std::string d = folder_.str();
    Run("openssl req -new " + ec + "-subj /CN=127.0.0.1 -keyout " + d + "expired.key -out " + d +
        "expired.csr");
    TempFolder::Write(d + "expired.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    TempFolder::Write(d + "index.txt", "");
    TempFolder::Write(d + "ca.serial", "01\n");
    TempFolder::Write(d + "ca.cnf", "[ca]\ndefault_ca=test\n[test]\ndatabase=" + d +
                                        "index.txt\nnew_certs_dir=" + d + "\nserial=" + d +
                                        "ca.serial\ndefault_md=sha256\npolicy=any\n"
                                        "[any]\ncommonName=supplied\n");
    Run("openssl ca -batch -notext -config " + d + "ca.cnf -cert " + d + "ca.pem -keyfile " + d +
        "ca.key -startdate 20200101000000Z -enddate 20200102000000Z -extfile " + d +
        "expired.ext -in " + d + "expired.csr -out " + d + "expired.pem");
  }

  static void Run(const std::string& command) { RunCommand(command + " 2>/dev/null >/dev/null"); }

  TempFolder folder_;
};

}  // namespace kov::test_support
