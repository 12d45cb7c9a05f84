// The portal program itself, started as a child process in a program folder
// of its own on a free port, with its standard error a small pipe that is
// never read (as under a harness that collects the output at the end):
// routine refusals must not fill it and stall the listener, requests are
// answered, the caps answer 503 and are logged once, and SIGTERM ends it
// with status 0 also while requests are in flight.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

extern char** environ;

namespace kov::apps {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// An unused loopback port, found by binding port 0.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A client connection with a receive time-out, so that a server that never
// answers fails the test instead of hanging it. The time-out is generous: on
// two loaded cores under the sanitizers, eight log-ons at once took more
// than 20 s.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{90, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Everything up to the server's close (or the time-out).
  std::string ReadAll() {
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    return answer;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status line of the answer to one request on its own connection.
std::string StatusOf(uint16_t port, const std::string& request) {
  Client client(port);
  if (!client.Connected()) return "no connection";
  client.Send(request);
  const std::string answer = client.ReadAll();
  return answer.substr(0, answer.find("\r\n"));
}

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

std::string Base64(const std::string& text) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    const size_t n = std::min<size_t>(3, text.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// kovaniweb in a fresh program folder: the program and the stand-in server
// library linked (or copied) beside the settings samples of the build, the
// port set in Config/Kovani.ini.
class KovaniwebProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path program(KOV_WEB_PROGRAM);
    for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path())) {
      const std::string name = entry.path().filename().string();
      const fs::path to = folder_.path() / name;
      std::error_code ec;
      if (name == "kovaniweb" || name == "libkovaniserver.so") {
        fs::create_hard_link(entry.path(), to, ec);
        if (ec) fs::copy_file(entry.path(), to);
      } else if (name == "Config" || name == "Files") {
        fs::copy(entry.path(), to, fs::copy_options::recursive);
      } else if (entry.is_regular_file() &&
                 (entry.path().extension() == ".ini" || entry.path().extension() == ".Txt")) {
        fs::copy_file(entry.path(), to);
      }
    }
    port_ = FreePort();
    const std::string ini = folder_ / "Config/Kovani.ini";
    std::string settings = TempFolder::Read(ini);
    const size_t key = settings.find("\nWebPort=");
    ASSERT_NE(key, std::string::npos);
    const size_t value = key + std::string_view("\nWebPort=").size();
    settings.replace(value, settings.find('\n', value) - value, std::to_string(port_));
    TempFolder::Write(ini, settings);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Starts the program with its standard output and error on those
  // descriptors; posix_spawn's result.
  int Spawn(const std::vector<std::string>& arguments, int out, int err, pid_t& pid) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    const std::string exe = folder_ / "kovaniweb";
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int result = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result;
  }

  // Starts the program and waits for its "Serving" line.
  void Start(const std::vector<std::string>& arguments = {}) {
    ASSERT_NO_FATAL_FAILURE(Launch(arguments));
    // The first start builds the demonstration database: up to 3 minutes.
    for (int polls = 0; polls < 1800 && output_.find("Serving http") == std::string::npos;
         ++polls)
      ReadOutput(100);
    ASSERT_NE(output_.find("Serving http://127.0.0.1:" + std::to_string(port_) + "/"),
              std::string::npos)
        << output_;
  }

  // Starts the program without waiting for anything.
  void Launch(const std::vector<std::string>& arguments) {
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // The smallest pipe: a few dozen log lines on standard error fill it.
    ::fcntl(err[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(Spawn(arguments, out[1], err[1], pid_), 0);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];  // kept open and never read
  }

  // Waits up to waitMs for the log to hold text `count` times.
  bool WaitForLog(const std::string& text, size_t count, int waitMs) {
    for (int waited = 0; waited < waitMs; waited += 100) {
      if (CountLines(Log(), text) >= count) return true;
      ReadOutput(100);
    }
    return CountLines(Log(), text) >= count;
  }

  // Replaces the first `from` of a settings file of the program folder by
  // `to`; answers the file's former text.
  std::string Edit(const std::string& file, const std::string& from, const std::string& to) {
    const std::string before = TempFolder::Read(folder_ / file);
    std::string after = before;
    const size_t at = after.find(from);
    EXPECT_NE(at, std::string::npos) << file << ": " << from;
    if (at != std::string::npos) after.replace(at, from.size(), to);
    TempFolder::Write(folder_ / file, after);
    return before;
  }

  // Waits up to waitMs for output and takes it; once the output has ended
  // (the program closes it on its way out) it waits the whole time, so that
  // a count of calls stays a bound on the time.
  void ReadOutput(int waitMs) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n > 0)
      output_.append(buffer, static_cast<size_t>(n));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }

  // SIGTERM, then the exit status once it has ended (within 60 s); -1 when
  // it did not end.
  int Terminate() {
    ::kill(pid_, SIGTERM);
    for (int polls = 0; polls < 600; ++polls) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadOutput(100);
    }
    return -1;
  }

  // What a run that ends by itself gave: its exit status and its standard
  // output and error together. A run still going after 60 s is killed and
  // gives -1, so a program that starts instead of refusing fails the test.
  struct Ended {
    int status = -1;
    std::string output;
  };
  Ended RunToEnd(const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    pid_t pid = -1;
    const int spawned = Spawn(arguments, pipe[1], pipe[1], pid);
    ::close(pipe[1]);
    Ended ended;
    if (spawned != 0) {
      ::close(pipe[0]);
      return ended;
    }
    char buffer[4096];
    for (int polls = 0; polls < 600; ++polls) {
      pollfd p{pipe[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      ended.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe[0]);
    // The output ends as the program exits; it is gone soon after.
    int status = 0;
    pid_t waited = 0;
    for (int polls = 0; polls < 100 && (waited = ::waitpid(pid, &status, WNOHANG)) == 0; ++polls)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waited != pid) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ended;
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
  }

  std::string Log() const { return TempFolder::Read(folder_ / "kovaniweb.log"); }

  static size_t CountLines(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // "/$/start" with Basic authentication as the administrator, whose
  // password the embedded server wrote into the program folder.
  std::string LogOn() const {
    std::string password = TempFolder::Read(folder_ / "AdministratorPassword.txt");
    password = password.substr(0, password.find_first_of("\r\n"));
    return "GET /$/start HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic " +
           Base64("Administrator:" + password) + "\r\n\r\n";
  }

  TempFolder folder_{"kovaniweb"};
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string output_;
};

TEST_F(KovaniwebProgram, RefusalsDoNotStallItAndSigtermEndsItDuringRequests) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Far more refusals than the standard-error pipe holds lines: each was
  // once an error line there, and a full pipe stalled the listener.
  const std::string overLong = "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n";
  for (int i = 0; i < 300; ++i) ASSERT_EQ(StatusOf(port_, overLong), "HTTP/1.1 431 Request Header Fields Too Large") << i;

  std::vector<std::string> starts(8);
  std::vector<std::thread> clients;
  for (std::string& status : starts)
    clients.emplace_back([&status, this] { status = StatusOf(port_, LogOn()); });
  for (std::thread& t : clients) t.join();
  for (const std::string& status : starts) EXPECT_EQ(status, "HTTP/1.1 200 OK");

  // In flight at the signal: a slow client halfway through its request
  // line, and an idle persistent connection.
  Client slow(port_);
  slow.Send("GET /$/sta");
  Client idle(port_);
  idle.Send("GET /$/start HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(Terminate(), 0) << output_;
  EXPECT_NE(output_.find("Stopped"), std::string::npos) << output_;

  const std::string log = Log();
  EXPECT_GE(CountLines(log, "INFO  Refused a request from 127.0.0.1 with 431"), 300u);
  EXPECT_EQ(CountLines(log, "ERROR Refused"), 0u);
}

TEST_F(KovaniwebProgram, SessionAndConnectionCapsAnswer503AndAreLoggedOnce) {
  ASSERT_NO_FATAL_FAILURE(Start({"GLOBAL.MaxSessions=2", "GLOBAL.MaxConnections=3"}));
  EXPECT_EQ(StatusOf(port_, LogOn()), "HTTP/1.1 200 OK");
  EXPECT_EQ(StatusOf(port_, LogOn()), "HTTP/1.1 200 OK");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(StatusOf(port_, LogOn()), "HTTP/1.1 503 Service Unavailable") << i;

  // An answered connection stays counted until the server sees the client's
  // close, at most its two-second linger; let the log-ons' connections go,
  // or one of them could take a held connection's place below.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  {
    // Three connections held open fill the listener; the next ones are
    // refused until one goes.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<Client>(port_));
      held.back()->Send("GET /x");
    }
    // The listener counts a connection from its accept until it notices the
    // close, so a single refusal may still count an answered request whose
    // close is not yet seen; two refusals in a row show that all three held
    // connections are in, and from then on every newcomer is refused.
    const std::string refused = "HTTP/1.1 503 Service Unavailable";
    std::string previous, status;
    for (int tries = 0; tries < 100 && !(previous == refused && status == refused); ++tries) {
      previous = status;
      status = StatusOf(port_, Get("/Files/none"));
    }
    EXPECT_EQ(previous, refused);
    EXPECT_EQ(status, refused);
    EXPECT_EQ(StatusOf(port_, Get("/Files/none")), refused);
  }
  EXPECT_EQ(Terminate(), 0) << output_;

  const std::string log = Log();
  EXPECT_EQ(CountLines(log, "WARN  Refusing new sessions with 503: 2 are open"), 1u) << log;
  EXPECT_EQ(CountLines(log, "WARN  Refusing connections with 503: 3 are open"), 1u) << log;
}

TEST_F(KovaniwebProgram, ACommandLineKeyOverridesTheSettingsFile) {
  // Config/Kovani.ini names one port, the command line another: the
  // program listens on the command line's.
  const uint16_t filePort = port_;
  do port_ = FreePort();
  while (port_ == filePort);
  TempFolder::Write(folder_ / "Files/probe.txt", "served");
  ASSERT_NO_FATAL_FAILURE(Start({"Global.WebPort=" + std::to_string(port_)}));
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/Files/probe.txt";
  EXPECT_EQ(test_support::RunCommand("curl -s " + url), "served");
  EXPECT_EQ(StatusOf(filePort, Get("/Files/probe.txt")), "no connection");
  EXPECT_EQ(Terminate(), 0) << output_;
}

// Whatever on the command line the portal cannot take stops it before it
// starts, with a message naming the argument: a value the readers would
// replace by their default (also one for the hardening file), an option, and
// a setting without a section or key.
TEST_F(KovaniwebProgram, ACommandLineItCannotTakeStopsItBeforeItStarts) {
  struct Case {
    const char* argument;
    const char* message;
  };
  const Case cases[] = {
      {"Global.WebPort=abc", "kovaniweb: the argument \"Global.WebPort=abc\" is refused: not an integer\n"},
      {"-DWebPort=7x", "kovaniweb: the argument \"-DWebPort=7x\" is refused: not an integer\n"},
      {"Cleansers.TurnOff=yes", "kovaniweb: the argument \"Cleansers.TurnOff=yes\" is refused: not "
                                "a number (a switch is 0 for off, 1 for on)\n"},
      {"--port=8080", "kovaniweb: the argument \"--port=8080\" is no option of this program\n"},
      {".WebPort=8080", "kovaniweb: the argument \".WebPort=8080\" names no section before the \".\"\n"},
      {"Global.=5", "kovaniweb: the argument \"Global.=5\" names no key before the \"=\"\n"},
      {"Global.WebPort", "kovaniweb: the argument \"Global.WebPort\" is neither an option nor a "
                         "setting (Section.Key=Value)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const Ended ended = RunToEnd({c.argument});
    EXPECT_EQ(ended.status, 2);
    EXPECT_NE(ended.output.find(c.message), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Serving"), std::string::npos) << ended.output;
  }
  // Refused before the data path is opened: no database was made.
  EXPECT_FALSE(fs::exists(folder_ / "AdministratorPassword.txt"));
}

// The portal's keys of the layered configuration refuse a value of the
// wrong kind, at start and in the check, rather than run on their default.
TEST_F(KovaniwebProgram, ALayeredConfigurationValueOfTheWrongKindStopsTheStart) {
  struct Case {
    std::vector<std::string> arguments;
    const char* shows;
  };
  const Case cases[] = {
      {{"GLOBAL.MaxSessions=abc"},
       "Error starting kovaniweb: [GLOBAL] MaxSessions=abc is refused: MaxSessions takes a whole "
       "number from 0 to 2147483647\n"},
      {{"GLOBAL.MaxConnections=-1"}, "MaxConnections=-1 is refused: MaxConnections takes"},
      {{"--check-config", "GLOBAL.MonitorLock=yes"},
       "MonitorLock=yes is refused: MonitorLock takes 0 for off or 1 for on"},
      {{"--check-config", "GLOBAL.WebWorkerThreads=1025"},
       "WebWorkerThreads=1025 is refused: WebWorkerThreads takes a whole number from 1 to 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Ended ended = RunToEnd(c.arguments);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(c.shows), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Serving"), std::string::npos) << ended.output;
  }
}

// The check reads the settings with the command line's keys applied: a
// value that would stop the start fails it, a good one passes, in the
// program's folder or one named first.
TEST_F(KovaniwebProgram, TheCheckTakesTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* shows;
  };
  const std::string folder = folder_.str();
  const Case cases[] = {
      {{"--check-config"}, 0, "0 errors"},
      {{"--check-config", "Global.WebPort=8080", "WebPort=8081"}, 0, "0 errors"},
      {{"--check-config", "Global.WebPort=abc"},
       1,
       "error: the command line [Global] WebPort=abc: not an integer\n"},
      {{"--check-config", folder, "-DGlobal.WebPort=70000"},
       1,
       "error: the command line [Global] WebPort=70000: a port must lie between 1 and 65535\n"},
      {{"--check-config", folder, "Cleansers.TurnOff=on"},
       1,
       "error: the command line [Cleansers] TurnOff=on: not a number"},
      {{"--check-config", "Global.=1"}, 2, "names no key before the \"=\""},
      {{"--check-config", "--verbose"}, 2, "is no option of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Ended ended = RunToEnd(c.arguments);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_NE(ended.output.find(c.shows), std::string::npos) << ended.output;
  }
}

// Every form of a setting reaches every file: the bare key is one of
// "Global", and the cleansers' switch reaches "WebHardening.Ini" (the start
// warns that the cleansers still run).
TEST_F(KovaniwebProgram, EachFormOfASettingReachesTheSettingsFiles) {
  const uint16_t filePort = port_;
  TempFolder::Write(folder_ / "Files/probe.txt", "served");
  for (const std::string form : {"WebPort=", "-DGlobal.WebPort="}) {
    SCOPED_TRACE(form);
    do port_ = FreePort();
    while (port_ == filePort);
    output_.clear();
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    ASSERT_NO_FATAL_FAILURE(Start({form + std::to_string(port_), "Cleansers.TurnOff=1"}));
    EXPECT_EQ(test_support::RunCommand("curl -s http://127.0.0.1:" + std::to_string(port_) +
                                       "/Files/probe.txt"),
              "served");
    EXPECT_EQ(Terminate(), 0) << output_;
  }
  EXPECT_GE(CountLines(Log(), "WARN  WebHardening.Ini [Cleansers] TurnOff has no effect"), 1u)
      << Log();
}

// The frame's settings over HTTP against curl and Python: the URL base
// holds every path (the log-on too), replies are dated, the static files
// carry validators and answer conditional requests with 304, gzip when the
// Compression switch is on and the browser asks, connections close after
// each reply (HttpKeepAlive is off by default), and a request of a session
// that has ended is sent to the time-out page, which is served. A value the
// new keys cannot take stops the start.
TEST_F(KovaniwebProgram, TheFramesSettingsShapeItsReplies) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + " of the probe\n";
  TempFolder::Write(folder_ / "Files/probe.txt", text);
  fs::create_directories(folder_.path() / "Templates_templ");
  TempFolder::Write(folder_ / "Templates_templ/MainFormTemplate_fullwidth.tmpl",
                    "<link href=\"<#URLBASE#>/Files/probe.txt\">");
  ASSERT_NO_FATAL_FAILURE(Start({"Global.Compression=1", "Global.URLBase=/kw/"}));
  // The operator is told the addresses under the base.
  EXPECT_NE(output_.find("Serving http://127.0.0.1:" + std::to_string(port_) + "/kw/\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Log on at /kw/$/start"), std::string::npos) << output_;
  // The pages are written with the URL base as the routing takes it, so
  // their links are served ("/kw//Files/..." would not be).
  EXPECT_EQ(TempFolder::Read(folder_ / "Templates/MainFormTemplateDefault.htm"),
            "<link href=\"/kw/Files/probe.txt\">\r\n");
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  auto curl = [](const std::string& arguments) {
    return test_support::RunCommand("curl -s " + arguments);
  };
  auto header = [](const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  };

  const std::string head = curl("-D - -o /dev/null " + base + "/kw/Files/probe.txt");
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  EXPECT_EQ(header(head, "Connection"), "close") << head;
  const std::string age = test_support::RunCommand(
      "/usr/bin/python3 -c 'import email.utils,sys,time; "
      "print(int(abs(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp() - time.time())))' " +
      test_support::ShellQuoted(header(head, "Date")));
  ASSERT_FALSE(age.empty()) << head;
  EXPECT_LE(std::stoi(age), 60) << head;
  const std::string etag = header(head, "ETag");
  ASSERT_FALSE(etag.empty()) << head;
  const std::string status = "-o /dev/null -w '%{http_code}' ";
  EXPECT_EQ(curl(status + "-z " + test_support::ShellQuoted(header(head, "Last-Modified")) + " " +
                 base + "/kw/Files/probe.txt"),
            "304");
  EXPECT_EQ(curl(status + "-H " + test_support::ShellQuoted("If-None-Match: " + etag) + " " + base +
                 "/kw/Files/probe.txt"),
            "304");
  EXPECT_EQ(curl(status + base + "/Files/probe.txt"), "404") << "outside the URL base";

  EXPECT_EQ(curl("-H 'Accept-Encoding: gzip' " + base +
                 "/kw/Files/probe.txt | /usr/bin/python3 -c 'import gzip,sys; "
                 "sys.stdout.write(gzip.decompress(sys.stdin.buffer.read()).decode())'"),
            text);

  const std::string cookie = "IW_CustomTrackID_" + std::to_string(port_) + "=no-such-session";
  const std::string timedOut = curl("-D - -o /dev/null -b " + test_support::ShellQuoted(cookie) +
                                    " " + base + "/kw/$/callback");
  EXPECT_EQ(timedOut.rfind("HTTP/1.1 302", 0), 0u) << timedOut;
  EXPECT_EQ(header(timedOut, "Location"), "/kw/Files/static/html/sesstme.html") << timedOut;
  EXPECT_NE(curl("-L -b " + test_support::ShellQuoted(cookie) + " " + base + "/kw/$/callback")
                .find("Your session has timed out."),
            std::string::npos);

  std::string logOn = LogOn();
  logOn.replace(logOn.find("/$/start"), 0, "/kw");
  EXPECT_EQ(StatusOf(port_, logOn), "HTTP/1.1 200 OK");
  EXPECT_EQ(Terminate(), 0) << output_;

  for (const std::string bad :
       {"GLOBAL.HttpKeepAlive=2", "Global.URLBase=/k w", "GLOBAL.WebWorkerThreads=0"}) {
    SCOPED_TRACE(bad);
    const Ended ended = RunToEnd({bad});
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("is refused"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Serving"), std::string::npos) << ended.output;
    const Ended checked = RunToEnd({"--check-config", bad});
    EXPECT_EQ(checked.status, 1) << checked.output;
    EXPECT_NE(checked.output.find("is refused"), std::string::npos) << checked.output;
  }
}

// An application server that takes connections and never answers them:
// one that hangs. It counts the connections it took.
class HangingServer {
 public:
  HangingServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HangingServer() {
    for (int fd : taken_) ::close(fd);
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  // Waits up to waitMs for a connection and takes it; false when none came.
  bool Take(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    taken_.push_back(::accept(fd_, nullptr, nullptr));
    return true;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::vector<int> taken_;
};

// Sets an environment variable (or removes it, for nullptr) for the
// program's start, and puts it back.
class EnvironmentScope {
 public:
  EnvironmentScope(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentScope() {
    if (was_)
      ::setenv(name_.c_str(), was_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> was_;
};

// "/$/start" with Basic authentication as the user.
std::string LogOnAs(const std::string& user, const std::string& password) {
  return "GET /$/start HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic " +
         Base64(user + ":" + password) + "\r\n\r\n";
}

// The status line and Retry-After of the answer to a request, by curl.
std::string CurlStatusAndRetry(uint16_t port, const std::string& path) {
  const std::string head = test_support::RunCommand(
      "curl -s -D - -o /dev/null --max-time 60 http://127.0.0.1:" + std::to_string(port) + path);
  const size_t retry = head.find("\r\nRetry-After: ");
  return head.substr(0, head.find("\r\n")) +
         (retry == std::string::npos ? std::string()
                                     : " / " + head.substr(retry + 2, head.find("\r\n", retry + 2) -
                                                                          retry - 2));
}

// With a server elsewhere, the portal neither opens the embedded server
// nor makes a database or password beside itself. A server it cannot reach
// is no refusal of the service credential: the start-up tries it again,
// waiting longer each time, says so in the log, and a stop ends the wait.
// Meanwhile the portal listens: a page is answered 503 with Retry-After and
// the reason, a static file is served.
TEST_F(KovaniwebProgram, AServerElsewhereThatCannotBeReachedIsTriedAgain) {
  const EnvironmentScope password("KOVANI_SERVICE_PASSWORD", "the service password");
  const std::string server = "127.0.0.1:" + std::to_string(FreePort());
  TempFolder::Write(folder_ / "Files/probe.txt", "served");
  ASSERT_NO_FATAL_FAILURE(Launch({"Global.Server=" + server}));
  const std::string retry =
      "WARN  The service credential cannot be checked yet: the application server could not be "
      "reached";
  EXPECT_TRUE(WaitForLog(retry, 2, 60000)) << Log();
  for (const std::string path : {"/$/start", "/"})
    EXPECT_EQ(CurlStatusAndRetry(port_, path), "HTTP/1.1 503 Service Unavailable / Retry-After: 10")
        << path;
  EXPECT_EQ(test_support::RunCommand("curl -s http://127.0.0.1:" + std::to_string(port_) +
                                     "/$/start"),
            "The application server cannot be reached; try again shortly.");
  EXPECT_EQ(test_support::RunCommand("curl -s http://127.0.0.1:" + std::to_string(port_) +
                                     "/Files/probe.txt"),
            "served");
  EXPECT_EQ(Terminate(), 0) << output_;
  const std::string log = Log();
  EXPECT_NE(log.find("; trying again in 1 s"), std::string::npos) << log;
  EXPECT_NE(log.find("; trying again in 2 s"), std::string::npos) << log;
  EXPECT_EQ(log.find("refuses"), std::string::npos) << log;
  EXPECT_NE(output_.find("The application server is " + server +
                         ": the embedded server is not opened"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Listening on http://127.0.0.1:" + std::to_string(port_) + "/"),
            std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Serving"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(folder_ / "AdministratorPassword.txt"));
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path()))
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
}

// A request waiting on an application server that never answers does not
// hold the stop for the link's time-out (an hour by default): after a few
// seconds the stop logs what it waits for, cuts the link and ends.
TEST_F(KovaniwebProgram, SigtermEndsItWithinSecondsWhileARequestWaitsOnTheServer) {
  HangingServer hanging;
  const EnvironmentScope password("KOVANI_SERVICE_PASSWORD", nullptr);
  ASSERT_NO_FATAL_FAILURE(Start({"Global.Server=127.0.0.1:" + std::to_string(hanging.Port()),
                                 "Global.ServicePasswordFile=none.txt"}));
  std::string status;
  std::thread logOn([&] { status = StatusOf(port_, LogOnAs("Administrator", "secret")); });
  ASSERT_TRUE(hanging.Take(60000)) << "the log-on never reached the server";
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(Terminate(), 0) << output_;
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  logOn.join();
  EXPECT_NE(Log().find("The stop still waits after 5 s: cut the 1 link(s) to the application "
                       "server still open (127.0.0.1:" +
                       std::to_string(hanging.Port()) + ")"),
            std::string::npos)
      << Log();
}

// An application server that takes the connection and never answers holds
// each attempt of the start-up's check only for [Global]
// ServerHandshakeTimeout, not for the link's time-out (an hour by default):
// the log says what it waits for, and the attempt is tried again as for a
// server that cannot be reached, while the portal answers pages with 503.
TEST_F(KovaniwebProgram, AServerThatNeverAnswersTheStartIsTriedAgainAfterTheBound) {
  HangingServer hanging;
  const EnvironmentScope password("KOVANI_SERVICE_PASSWORD", "the service password");
  const std::string server = "127.0.0.1:" + std::to_string(hanging.Port());
  ASSERT_NO_FATAL_FAILURE(Launch({"Global.Server=" + server, "Global.ServerHandshakeTimeout=2"}));
  ASSERT_TRUE(hanging.Take(60000)) << "the check never reached the server";
  // The second connection is the next attempt.
  EXPECT_TRUE(hanging.Take(60000)) << Log();
  EXPECT_TRUE(WaitForLog("WARN  The service credential cannot be checked yet: the application "
                         "server did not connect and answer within 2 s",
                         1, 30000))
      << Log();
  EXPECT_EQ(CurlStatusAndRetry(port_, "/$/start"),
            "HTTP/1.1 503 Service Unavailable / Retry-After: 10");
  EXPECT_EQ(Terminate(), 0) << output_;
  const std::string log = Log();
  EXPECT_NE(log.find("INFO  Checking the service credential with the application server " + server +
                     ": each attempt waits up to 2 s for it to connect and answer the log-on"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; trying again in 1 s"), std::string::npos) << log;
  EXPECT_EQ(log.find("refuses"), std::string::npos) << log;
}

// A connect string ([Global] Server) that the connection could not use as
// written stops the start and fails the check, naming the setting, its
// value and why; nothing is connected to find out.
TEST_F(KovaniwebProgram, AConnectStringOfTheWrongFormStopsTheStartAndFailsTheCheck) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:abc",
       "[Global] Server=127.0.0.1:abc: the port \"abc\" is not a number from 1 to 65535 (it would "
       "be taken as 888)"},
      {"TCP_appserver:70000", "the port \"70000\" is not a number from 1 to 65535"},
      {"TCP_appserver:7002..7000", "the port range 7002..7000 holds no port"},
      {"TCP_:11372", "no host is named before the port"},
      {"XYZ_127.0.0.1:11372", "no communicator \"XYZ\" is known"},
      {"TCP:abc_127.0.0.1:11372", "Invalid stream version \"abc\" in the connect string"},
  };
  for (const auto& [server, why] : cases) {
    SCOPED_TRACE(server);
    const Ended start = RunToEnd({"Global.Server=" + server});
    EXPECT_EQ(start.status, 1) << start.output;
    EXPECT_NE(start.output.find("Error starting kovaniweb: error: "), std::string::npos)
        << start.output;
    EXPECT_NE(start.output.find(why), std::string::npos) << start.output;
    EXPECT_EQ(start.output.find("Serving"), std::string::npos) << start.output;
    const Ended check = RunToEnd({"--check-config", "Global.Server=" + server});
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_NE(check.output.find(why), std::string::npos) << check.output;
  }
  // Well-formed strings pass the check.
  for (const std::string server : {"DLL_embedded", "TCP_appserver:S7000..7002", "127.0.0.1",
                                   "NPTCP:130_appserver:7000>server.key"}) {
    SCOPED_TRACE(server);
    const Ended check = RunToEnd({"--check-config", "Global.Server=" + server});
    EXPECT_EQ(check.output.find("[Global] Server"), std::string::npos) << check.output;
  }
}

// Log-ons still under way fill an address's limit as failures would, but
// the one refused then is told to try again in a moment, not that its
// address failed too often: none of them failed.
TEST_F(KovaniwebProgram, ALogOnRefusedOverLogOnsUnderWayIsNotToldOfFailures) {
  HangingServer hanging;
  const EnvironmentScope password("KOVANI_SERVICE_PASSWORD", nullptr);
  ASSERT_NO_FATAL_FAILURE(Start({"Global.Server=127.0.0.1:" + std::to_string(hanging.Port()),
                                 "Global.ServicePasswordFile=none.txt",
                                 "Global.MaxLogonFailuresPerAddress=1"}));
  std::thread first([&] { StatusOf(port_, LogOnAs("Administrator", "secret")); });
  ASSERT_TRUE(hanging.Take(60000)) << "the log-on never reached the server";
  std::string answer;
  {
    Client second(port_);
    second.Send(LogOnAs("jsmith", "secret"));
    answer = second.ReadAll();
  }
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 429 Too Many Requests") << answer;
  EXPECT_NE(answer.find("Too many log-ons from your address are under way: try again in a "
                        "moment."),
            std::string::npos)
      << answer;
  EXPECT_EQ(answer.find("failed"), std::string::npos) << answer;
  EXPECT_EQ(Terminate(), 0) << output_;
  first.join();
}

// "Refuse plain HTTP" with no HTTPS to serve instead would serve plain
// HTTP only, passwords in clear: the start refuses it, and the check says
// so.
TEST_F(KovaniwebProgram, PlainHttpRefusedWithoutACertificateStopsTheStart) {
  const std::string why =
      "[Global] NonSSLRequest=1: plain HTTP is to be refused, but HTTPS cannot start: there is "
      "no readable cert.pem and key.pem in";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"Global.NonSSLRequest=1"},
        std::vector<std::string>{"--check-config", "Global.NonSSLRequest=1"}}) {
    SCOPED_TRACE(arguments.front());
    const Ended ended = RunToEnd(arguments);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(why), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Serving"), std::string::npos) << ended.output;
  }
}

// A value in a settings file that the check calls an error stops the start
// too, naming it, as the README says: the portal never runs on a default the
// operator did not ask for. Values the check once let through are among
// them: an hour outside the day, a negative number of threads, a header
// limit that lets no request through, and a log configuration whose root
// logger names an appender it does not define.
TEST_F(KovaniwebProgram, ABadValueInASettingsFileStopsTheStartAsTheCheckSays) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* shows;
  };
  const Case cases[] = {
      {"KovaniGlobal.ini", "\nSessionTimeout=30\n", "\nSessionTimeout=abc\n",
       "[Global] SessionTimeout=abc: not an integer"},
      {"Config/Kovani.ini", "\nRepStart=0\n", "\nRepStart=25\n",
       "[ReportSchedule] RepStart=25: an hour of the day lies between 0 and 23"},
      {"Config/Kovani.ini", "\nWorkerThreads=0\n", "\nWorkerThreads=-3\n",
       "[ReportSchedule] WorkerThreads=-3: a number of threads cannot be negative"},
      {"KovaniGlobal.ini", "\nMaximumHeaderLineCount=1024\n", "\nMaximumHeaderLineCount=1\n",
       "[Global] MaximumHeaderLineCount=1: a request needs at least its Host header line"},
      {"Config/kvplog.ini", "rootLogger=INFO, File, Console", "rootLogger=INFO, File, Konsole",
       "kvplog.ini: the root logger names the appender \"Konsole\", which "
       "log4cplus.appender.Konsole does not define"},
      // The framework would log nothing to a file it cannot open, and say so
      // only on standard error.
      {"Config/kvplog.ini", "${kovani.logfolder}kovaniweb.log",
       "${kovani.logfolder}no-such-folder/kovaniweb.log",
       "kvplog.ini: the file appender \"File\" cannot write its file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::string before = Edit(c.file, c.from, c.to);
    const Ended start = RunToEnd({});
    EXPECT_EQ(start.status, 1) << start.output;
    EXPECT_NE(start.output.find("Error starting kovaniweb: error: "), std::string::npos)
        << start.output;
    EXPECT_NE(start.output.find(c.shows), std::string::npos) << start.output;
    EXPECT_EQ(start.output.find("Serving"), std::string::npos) << start.output;
    const Ended check = RunToEnd({"--check-config"});
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_NE(check.output.find(c.shows), std::string::npos) << check.output;
    TempFolder::Write(folder_ / c.file, before);
  }
  // Refused before the data path was opened: no database was made.
  EXPECT_FALSE(fs::exists(folder_ / "AdministratorPassword.txt"));
}

// The sample settings start the portal without a single error in its log
// (a missing optional file is no error).
TEST_F(KovaniwebProgram, TheSampleSettingsStartWithoutAnError) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Terminate(), 0) << output_;
  const std::string log = Log();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace kov::apps
