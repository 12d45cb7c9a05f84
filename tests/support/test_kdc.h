#pragma once

// A Kerberos realm of the test's own: MIT's KDC (krb5kdc) on a free
// loopback port with its database, configuration, key tables and
// credential caches in a temporary folder. The process's Kerberos
// environment (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5_KTNAME, KRB5CCNAME,
// KRB5RCACHEDIR) points there while it lives.
//
// The realm holds the service principal "AuthSamp" (its keys in
// ServiceKeytab()) and the clients named at start, each already holding a
// ticket in its own cache (CacheOf).

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

extern char** environ;

namespace kov::test_support {

class TestKdc {
 public:
  static constexpr const char* kRealm = "KOVANI.TEST";
  static constexpr const char* kService = "AuthSamp";

  // The program's path, when it is installed (also in the sbin folders,
  // which are not on every user's PATH).
  static std::optional<std::string> FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find(':', start), path.size());
      const std::string candidate = path.substr(start, end - start) + "/" + name;
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return std::nullopt;
  }

  // What is missing to run a realm here; empty when nothing is.
  static std::string MissingPrograms() {
    std::string missing;
    for (const char* program : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit"})
      if (!FindProgram(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
    return missing;
  }

  // Starts the realm with the clients; raises std::runtime_error when it
  // cannot.
  explicit TestKdc(const std::vector<std::string>& clients) : folder_("kdc") {
    port_ = FreePort();
    WriteConfiguration();
    SetEnvironment();
    Run(Program("kdb5_util") + " -r " + kRealm + " create -s -P master-pw-of-the-test");
    Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
        ShellQuoted(std::string("addprinc -randkey ") + kService));
    Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
        ShellQuoted("ktadd -k " + ServiceKeytab() + " " + kService));
    for (const std::string& client : clients) {
      const std::string keytab = folder_ / (client + ".keytab");
      Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
          ShellQuoted("addprinc -randkey " + client));
      Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
          ShellQuoted("ktadd -k " + keytab + " " + client));
      keytabs_[client] = keytab;
    }
    StartKdc();
    for (const std::string& client : clients)
      Run(Program("kinit") + " -k -t " + keytabs_[client] + " -c " + CacheOf(client) + " " +
          client + "@" + kRealm);
  }
  ~TestKdc() {
    if (kdc_ > 0) {
      ::kill(kdc_, SIGTERM);
      int status = 0;
      ::waitpid(kdc_, &status, 0);
    }
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  TestKdc(const TestKdc&) = delete;
  TestKdc& operator=(const TestKdc&) = delete;

  std::string ServiceKeytab() const { return folder_ / "service.keytab"; }
  // Adds a service principal with its keys in ServiceKeytab(), once.
  // Thread-safe.
  void AddService(const std::string& principal) {
    std::lock_guard guard(servicesLock_);
    if (!services_.insert(principal).second) return;
    Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
        ShellQuoted("addprinc -randkey " + principal));
    Run(Program("kadmin.local") + " -r " + kRealm + " -q " +
        ShellQuoted("ktadd -k " + ServiceKeytab() + " " + principal));
  }
  // The credential cache of a client named at start, as KRB5CCNAME names it.
  std::string CacheOf(const std::string& client) const {
    return "FILE:" + (folder_ / (client + ".ccache"));
  }
  // A cache that holds no ticket.
  std::string EmptyCache() const { return "FILE:" + (folder_ / "nobody.ccache"); }

 private:
  static std::string Program(const std::string& name) { return *FindProgram(name); }

  void Run(const std::string& command) {
    const std::string out = RunCommand(command + " > " + (folder_ / "last.log") +
                                       " 2>&1; echo \"rc=$?\"");
    if (out.find("rc=0") == std::string::npos)
      throw std::runtime_error("Kerberos set-up failed: " + command + ": " +
                               TempFolder::Read(folder_ / "last.log"));
  }

  // A port free for both UDP and TCP on loopback, as the system hands one
  // out.
  static int FreePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(tcp);
        continue;
      }
      const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
      const bool udpFree =
          ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(udp);
      ::close(tcp);
      if (udpFree) return ntohs(address.sin_port);
    }
    throw std::runtime_error("No free loopback port for the test KDC");
  }

  void WriteConfiguration() {
    const std::string port = std::to_string(port_);
    TempFolder::Write(folder_ / "krb5.conf",
                      std::string("[libdefaults]\n default_realm = ") + kRealm +
                          "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                          " rdns = false\n dns_canonicalize_hostname = false\n"
                          " udp_preference_limit = 1\n"
                          "[realms]\n " + kRealm + " = {\n  kdc = 127.0.0.1:" + port +
                          "\n }\n[logging]\n default = FILE:" + (folder_ / "krb5lib.log") + "\n");
    TempFolder::Write(folder_ / "kdc.conf",
                      std::string("[kdcdefaults]\n kdc_ports = ") + port +
                          "\n kdc_tcp_ports = " + port + "\n[realms]\n " + kRealm +
                          " = {\n  database_name = " + (folder_ / "principal") +
                          "\n  key_stash_file = " + (folder_ / "stash") +
                          "\n  acl_file = " + (folder_ / "kadm5.acl") +
                          "\n  kdc_listen = 127.0.0.1:" + port +
                          "\n  kdc_tcp_listen = 127.0.0.1:" + port +
                          "\n }\n[logging]\n kdc = FILE:" + (folder_ / "kdc.log") + "\n");
    TempFolder::Write(folder_ / "kadm5.acl", "");
  }

  void SetEnvironment() {
    Set("KRB5_CONFIG", folder_ / "krb5.conf");
    Set("KRB5_KDC_PROFILE", folder_ / "kdc.conf");
    Set("KRB5_KTNAME", "FILE:" + ServiceKeytab());
    Set("KRB5CCNAME", EmptyCache());
    Set("KRB5RCACHEDIR", folder_.path().string());
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  void StartKdc() {
    const std::string program = Program("krb5kdc");
    std::vector<std::string> args = {program, "-n", "-r", kRealm};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    kdc_ = ::fork();
    if (kdc_ < 0) throw std::runtime_error("krb5kdc did not start");
    if (kdc_ == 0) {
      // The KDC ends with the test program, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execve(program.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    // Ready once it takes TCP connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(kdc_, &status, WNOHANG) == kdc_) {
        kdc_ = 0;
        throw std::runtime_error("krb5kdc stopped: " + TempFolder::Read(folder_ / "kdc.log"));
      }
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(s);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("krb5kdc did not listen on port " + std::to_string(port_));
  }

  TempFolder folder_;
  int port_ = 0;
  pid_t kdc_ = 0;
  std::map<std::string, std::string> keytabs_;
  std::mutex servicesLock_;
  std::set<std::string> services_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points KRB5CCNAME at a cache while it lives.
class CredentialCacheScope {
 public:
  explicit CredentialCacheScope(const std::string& cache) {
    const char* old = std::getenv("KRB5CCNAME");
    if (old) saved_ = old;
    ::setenv("KRB5CCNAME", cache.c_str(), 1);
  }
  ~CredentialCacheScope() {
    if (saved_) ::setenv("KRB5CCNAME", saved_->c_str(), 1);
    else ::unsetenv("KRB5CCNAME");
  }
  CredentialCacheScope(const CredentialCacheScope&) = delete;
  CredentialCacheScope& operator=(const CredentialCacheScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The one realm of the test program, with the clients every test of it
// uses, started on first use; none, with the reason, when it cannot run
// here.
inline TestKdc* SharedTestKdc(std::string& reason) {
  static std::string whyNot;
  static std::unique_ptr<TestKdc> kdc = []() -> std::unique_ptr<TestKdc> {
    const std::string missing = TestKdc::MissingPrograms();
    if (!missing.empty()) {
      whyNot = "the Kerberos KDC programs are not installed (" + missing +
               "; Debian: krb5-kdc, krb5-admin-server, krb5-user)";
      return nullptr;
    }
    return std::make_unique<TestKdc>(
        std::vector<std::string>{"alice", "carol", "mallory", "jsmith", "intruder"});
  }();
  reason = whyNot;
  return kdc.get();
}

}  // namespace kov::test_support
