/*
 * Sends real messages over SMTP to a Python process and compares what arrived with what was sent.
 * SetUp makes a folder for the test, StartSink starts the process and learns its port, and Plain
 * turns that port into settings for SendEmail. LastMessage and MessageCount then read the file the
 * process writes. StartSink has to run before these, as it supplies the port and the receiver.
 * Refused messages are judged by the false answer, the error text, an unchanged message count or
 * the log.
 */
#include "webctl/email/email_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/settings/server_globals.h"

namespace kov::webctl {
namespace {

namespace fs = std::filesystem;

// A mail server of the test's own (data/smtp_sink.py), which writes what
// it receives into a file; ended with the fixture.
class SmtpSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run side by side out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("kov_smtp_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    received_ = (folder_ / "received.jsonl").string();
  }
  void TearDown() override {
    // The check is needed because pid_ stays -1 when no sink was started, and kill with -1 signals
    // every process the user may signal. Waiting after the signal reaps the child, so it has ended
    // before its folder is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }

  // Starts the sink; returns its port.
  int StartSink(std::vector<std::string> extra = {}) {
    // The child's standard output goes into this pipe, and the parent reads the port from it. The
    // parent closes its own writing end, since otherwise a child that dies early would leave the
    // read waiting for ever.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    // The tests pass the extra arguments as certificate, key, user and password, in that order,
    // with "-" in the first two places when there is no TLS.
    std::vector<std::string> args = {"python3", std::string(KOV_TEST_DATA_DIR) + "/smtp_sink.py", received_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    // In the child, execvp returns only when it fails. _exit then ends the copy at once, without
    // running the test program's own exit handlers a second time.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      // execvp wants a list of char pointers ended by a null pointer. They point into args, which
      // therefore must not change after this.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // If the sink ended without printing a port, the line is empty and stoi throws, so the test
    // stops here.
    return std::stoi(line);
  }

  // What the sink's last message says, read by Python's e-mail parser.
  nlohmann::json LastMessage() {
    const std::string command = "python3 " + std::string(KOV_TEST_DATA_DIR) + "/read_mail.py " + received_;
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // Closing the pipe gives the script's exit status; a failure shows whatever output there was.
    EXPECT_EQ(::pclose(pipe), 0) << out;
    return nlohmann::json::parse(out);
  }

  // Counts lines, as the sink writes one for each message. When the file does not exist yet the
  // first read fails and the answer is 0.
  size_t MessageCount() {
    std::ifstream in(received_);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // The simplest settings that work: no log-on and no TLS. Tests change single fields from here,
  // so a different outcome can be put down to that field.
  TEmailSettings Plain(int port) {
    TEmailSettings settings;
    settings.SmtpServer = "127.0.0.1";
    settings.SmtpPort = port;
    settings.Sender = "portal@example.com";
    settings.StartTLS = false;
    settings.TimeoutSeconds = 20;
    return settings;
  }

  fs::path folder_;
  std::string received_;
  // -1 means that no sink has been started.
  pid_t pid_ = -1;
};

TEST_F(SmtpSinkTest, SendsUtf8TextAnEncodedSubjectAndAnAttachment) {
  const int port = StartSink();
  const std::string attachment = (folder_ / "cv list.txt").string();
  std::ofstream(attachment) << "Ann\nBea\n";
  // The subject is 56 bytes in UTF-8, which makes 76 characters in base64. One encoded word may
  // have at most 75, so in that form the header has to be split and must still read back as one
  // subject.
  const std::string subject = "Kovani R\xC3\xA9sum\xC3\xA9s \xE4\xB8\xAD\xE6\x96\x87 of the week, a long subject line";
  const std::string body = "Hello M\xC3\xBCller,\r\n.\r\nline with a dot above\r\n";
  std::string error;
  ASSERT_TRUE(TEmailClient::SendEmail(Plain(port), "anna.muller@example.com", subject, body, attachment, &error))
      << error;
  const nlohmann::json mail = LastMessage();
  // "from" and "rcpt" carry the angle brackets of the SMTP commands, while "to" is compared with
  // the bare address.
  EXPECT_EQ(mail["from"], "<portal@example.com>");
  EXPECT_EQ(mail["rcpt"], nlohmann::json::array({"<anna.muller@example.com>"}));
  EXPECT_EQ(mail["subject"], subject);
  EXPECT_EQ(mail["to"], "anna.muller@example.com");
  ASSERT_EQ(mail["texts"].size(), 1u);
  EXPECT_EQ(mail["texts"][0]["charset"], "utf-8");
  // The text as written, the line of one dot included (SMTP doubles it).
  EXPECT_EQ(mail["texts"][0]["text"], body);
  ASSERT_EQ(mail["files"].size(), 1u);
  EXPECT_EQ(mail["files"][0]["name"], "cv list.txt");
  EXPECT_EQ(mail["files"][0]["content"], "Ann\nBea\n");
}

TEST_F(SmtpSinkTest, ReportFileWithoutBodyHasOnlyTheAttachment) {
  const int port = StartSink();
  const std::string attachment = (folder_ / "report.csv").string();
  std::ofstream(attachment) << "a,b\n";
  ASSERT_TRUE(TEmailClient::SendEmail(Plain(port), "me@example.com", "Kovani Hours", "", attachment));
  const nlohmann::json mail = LastMessage();
  // An empty body must add no text part at all, not an empty one.
  EXPECT_EQ(mail["texts"].size(), 0u);
  EXPECT_EQ(mail["files"][0]["name"], "report.csv");
}

// The outcome is the server's: a refused log-on, no server, a bad address
// or a missing attachment answer false and send nothing.
TEST_F(SmtpSinkTest, FailuresAnswerFalse) {
  // This sink demands a log-on. The first attempt gives none, the second a wrong password, and
  // only the third matches.
  const int port = StartSink({"-", "-", "portal", "s3cret"});
  TEmailSettings settings = Plain(port);
  std::string error;
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", "", &error));
  settings.User = "portal";
  settings.Password = "wrong";
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", "", &error));
  // The error text may be shown to people, so the password that was tried must not appear in it.
  EXPECT_EQ(error.find("wrong"), std::string::npos);
  settings.Password = "s3cret";
  EXPECT_TRUE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", "", &error)) << error;
  // One message after three attempts proves that the two refused ones left nothing behind.
  EXPECT_EQ(MessageCount(), 1u);
  // In turn: no address, no at sign, a line break that would smuggle in a second SMTP command, and
  // two addresses in one string.
  for (const std::string bad : {"", "no-at-sign", "a@example.com\r\nRCPT TO:<b@example.com>", "a@x.com, b@y.com"})
    EXPECT_FALSE(TEmailClient::SendEmail(settings, bad, "s", "b", "", &error)) << bad;
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", (folder_ / "none").string(), &error));
  EXPECT_NE(error.find("is not a file"), std::string::npos);
  // Nothing is expected to listen on port 1, so the connection itself fails.
  settings.SmtpPort = 1;
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", "", &error));
  EXPECT_EQ(MessageCount(), 1u);
}

// What a failure writes into the portal's error log: one line per failure,
// naming recipient and subject with their line breaks escaped, and never
// the body or the log-on.
TEST_F(SmtpSinkTest, FailuresAreLoggedOnOneLineWithoutBodyOrLogOn) {
  const int port = StartSink({"-", "-", "portal", "s3cret"});
  const std::string log = (folder_ / "portal.log").string();
  fs::create_directories(folder_ / "Config");
  // The file is in place before the globals are made from this folder. The pattern prints only
  // level and message, so the checks can expect "ERROR " directly before the text.
  std::ofstream(folder_ / "Config" / "kvplog.ini")
      << "log4cplus.rootLogger=INFO, F\n"
         "log4cplus.appender.F=log4cplus::FileAppender\n"
         "log4cplus.appender.F.File=" << log << "\n"
         "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
         "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n";
  // Declared outside the block so that the text is still there after the globals have gone.
  std::string text;
  {
    // Settings of a folder without global settings: enough for the log.
    server::TKovServerGlobals globals(folder_.string());
    // Makes sure these globals are the current ones; otherwise the checks below would look at a
    // log nobody wrote to.
    ASSERT_EQ(server::ServerGlobals(), &globals);
    TEmailSettings settings = Plain(port);
    settings.User = "portal";
    settings.Password = "not-the-s3cret";
    EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "Report\r\nERROR forged", "BODY-TEXT-42", ""));
    EXPECT_FALSE(TEmailClient::SendEmail(settings, "b@example.com\nERROR forged", "s", "b", ""));
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(text.find("ERROR The e-mail to \"a@example.com\" (subject \"Report\\x0D\\x0AERROR forged\") via 127.0.0.1:" +
                      std::to_string(port) + " was not sent: "), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR The e-mail to \"b@example.com\\x0AERROR forged\" (subject \"s\")"), std::string::npos) << text;
  // Had a line break got through, the forged text would begin a line of its own and look like a
  // real entry.
  EXPECT_EQ(text.find("\nERROR forged"), std::string::npos) << text;
  // "portal" alone would be too wide, as the sender's address holds it too; the colon narrows the
  // check to a user and password pair.
  for (const char* secret : {"not-the-s3cret", "BODY-TEXT-42", "portal:"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
}

TEST_F(SmtpSinkTest, StartTlsWithTheServersCertificateAndALogOn) {
  const std::string cert = (folder_ / "cert.pem").string();
  const std::string key = (folder_ / "key.pem").string();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                           " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const int port = StartSink({cert, key, "portal", "s3cret"});
  TEmailSettings settings = Plain(port);
  settings.User = "portal";
  settings.Password = "s3cret";
  // Without TLS the server refuses; with it, its certificate is checked.
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", ""));
  settings.StartTLS = true;
  // The certificate is signed by itself, so it is refused until CAFile names it as an authority.
  EXPECT_FALSE(TEmailClient::SendEmail(settings, "a@example.com", "s", "b", ""));
  settings.CAFile = cert;
  std::string error;
  ASSERT_TRUE(TEmailClient::SendEmail(settings, "a@example.com", "Secure", "b", "", &error)) << error;
  const nlohmann::json mail = LastMessage();
  EXPECT_EQ(mail["tls"], true);
  EXPECT_EQ(mail["subject"], "Secure");
}

}  // namespace
}  // namespace kov::webctl
