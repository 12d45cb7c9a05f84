#pragma once

// A kovaniweb started as a child process in a program folder of its own
// (the program and server library linked in, the sample settings and
// "/rest/" entry points copied, a free port), as an operator runs it: on
// the demonstration database it makes beside itself at its first start.
// The bench grows that database between a first start and the measured
// one. The program's build defines KOV_WEB_PROGRAM, KOV_SERVER_LIBRARY and
// KOV_SOURCE_DIR.

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/text/base64.h"

namespace kov::rest_bench {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline uint16_t FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(
      ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

class PortalProcess {
 public:
  PortalProcess() {
    char pattern[] = "/tmp/kov_rest_bench_XXXXXX";
    folder_ = ::mkdtemp(pattern);
    Place(KOV_WEB_PROGRAM, folder_ / "kovaniweb");
    Place(KOV_SERVER_LIBRARY, folder_ / fs::path(KOV_SERVER_LIBRARY).filename());
    const fs::path source = KOV_SOURCE_DIR;
    fs::create_directories(folder_ / "Config");
    for (const char* name : {"Config/Kovani.ini", "Config/kvplog.ini", "KovaniGlobal.ini",
                             "Mobile.ini", "RestServices.ini"})
      fs::copy_file(source / "config" / name, folder_ / name);
    fs::copy(source / "config/RestEntryPoints", folder_ / "RestEntryPoints",
             fs::copy_options::recursive);
    fs::copy_file(source / "appserver/demo/CalcFields.Txt", folder_ / "CalcFields.Txt");
    port_ = FreePort();
    const fs::path ini = folder_ / "Config/Kovani.ini";
    const std::string text =
        std::regex_replace(ReadText(ini), std::regex("(^|\n)WebPort=[^\n]*"),
                           "$1WebPort=" + std::to_string(port_));
    std::ofstream(ini, std::ios::trunc) << text;
    // Persistent connections on, as the benchmark's clients keep theirs.
    std::ofstream(folder_ / "ClntCnfg.Ini") << "[GLOBAL]\nHttpKeepAlive=1\n";
  }
  ~PortalProcess() {
    Stop();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Starts the program and waits for the line saying it serves.
  void Start() {
    const fs::path output = folder_ / "output.txt";
    // The last start's output must not be taken for this one's.
    std::error_code ec;
    fs::remove(output, ec);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Ends with the benchmark, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::chdir(folder_.c_str()) != 0) ::_exit(127);
      if (!::freopen(output.c_str(), "w", stdout) || !::freopen(output.c_str(), "a", stderr))
        ::_exit(127);
      ::unsetenv("KOVANI_SERVER_INI");
      ::unsetenv("KOVANI_PASSWORD");
      ::execl("./kovaniweb", "kovaniweb", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string serving = "Serving http://127.0.0.1:" + std::to_string(port_) + "/";
    for (int tries = 0; tries < 1200; ++tries) {
      if (ReadText(output).find(serving) != std::string::npos) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("kovaniweb did not start: " + ReadText(output));
  }

  // Stops the program as an operator does (SIGTERM) and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The session cookie of Administrator's log-on at "/$/start".
  std::string LogOn() const {
    namespace beast = boost::beast;
    namespace http = beast::http;
    const std::string password = ReadText(folder_ / "AdministratorPassword.txt");
    const std::string firstLine = password.substr(0, password.find_first_of("\r\n"));
    boost::asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    http::request<http::empty_body> req{http::verb::get, "/$/start", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization,
            "Basic " + core::EncodeBase64("Administrator:" + firstLine));
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    const auto cookies = res.base().equal_range(http::field::set_cookie);
    for (auto field = cookies.first; field != cookies.second; ++field) {
      const std::string cookie(field->value());
      if (cookie.rfind("IW_CustomTrackID_", 0) == 0) return cookie.substr(0, cookie.find(';'));
    }
    throw std::runtime_error("the log-on gave no session cookie: " + res.body());
  }

  // The program's resident memory in kB.
  int64_t RssKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
  }

  uint16_t Port() const { return port_; }
  fs::path DatabasePath() const { return folder_ / "KovaniDemo.db"; }

 private:
  static void Place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to);
  }

  fs::path folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kov::rest_bench
