/*
 * Runs TKovLog on real log4cplus configurations written into temporary folders, then reads back
 * what reached the files, the console or the debug output. Tests that read a log file keep the log
 * in an inner block, so that it is destroyed before the file is opened. The umask, standard error
 * and the root logger belong to the whole process; scope objects or explicit cleanup put them
 * back, so that one test does not disturb the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/log/kov_log.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

using test_support::TempFolder;

// A "kvplog.ini" that writes every level to one file as "LEVEL message".
std::string WriteLogConfig(const TempFolder& folder, const std::string& logFile) {
  const std::string config = folder / "kvplog.ini";
  // The layout has no date or thread, so that tests can compare whole lines.
  TempFolder::Write(config,
                    "log4cplus.rootLogger=TRACE, F\n"
                    "log4cplus.appender.F=log4cplus::FileAppender\n"
                    "log4cplus.appender.F.File=" +
                        logFile +
                        "\n"
                        "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                        "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n");
  return config;
}

// Splits at line ends. A final line end adds no empty entry, while empty lines in between are
// kept, so the number of entries can be checked exactly.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TKovLog, AnOffLogWritesNothingAndNeverFails) {
  // InitLogFiles is not called, so the log stays off and each call below has to return without
  // effect.
  TKovLog log;
  EXPECT_FALSE(log.IsOn());
  log.LogError("e");
  log.LogWarning("w");
  log.LogDebug("d");
  log.LogTrace("t");
  log.LogInfo("i");
  log.EndLog();
}

TEST(TKovLog, EachCallWritesAtItsLevelBetweenTheBanners) {
  TempFolder folder("kovlog");
  const std::string file = folder / "portal.log";
  {
    TKovLog log;
    log.InitLogFiles(WriteLogConfig(folder, file));
    ASSERT_TRUE(log.IsOn());
    log.LogTrace("one");
    log.LogDebug("two");
    log.LogInfo("three");
    log.LogWarning("four");
    log.LogError("five");
    log.LogStdMessage("six");
    log.EndLog();
    // Must leave no trace: the line count below has no room for it.
    log.LogError("after the end");
  }
  const std::vector<std::string> lines = Lines(TempFolder::Read(file));
  // The starting banner, six messages, the ending banner and one empty message: 1 + 6 + 1 + 1 = 9.
  ASSERT_EQ(lines.size(), 9u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // text between prefix and ending is not compared.
  EXPECT_EQ(lines[0].rfind("INFO *************** Starting Log ", 0), 0u) << lines[0];
  // The ending is one blank and 14 stars, 15 characters.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 15), " **************");
  const std::vector<std::string> expected = {"TRACE one", "DEBUG two",  "INFO three",
                                             "WARN four", "ERROR five", "INFO six"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);
  EXPECT_EQ(lines[7].rfind("INFO *************** Ending Log ", 0), 0u) << lines[7];
  // The empty message still shows its level and the blank of the layout.
  EXPECT_EQ(lines[8], "INFO ");
}

TEST(TKovLog, LinesOfTwoThreadsStayWhole) {
  TempFolder folder("kovlog2");
  const std::string file = folder / "portal.log";
  // Long lines make it likelier that a mix of two writers would show.
  const std::string longText(300, 'x');
  {
    TKovLog log;
    log.InitLogFiles(WriteLogConfig(folder, file));
    auto writer = [&](const std::string& tag) {
      for (int i = 0; i < 200; ++i) log.LogInfo(tag + longText);
    };
    // Both threads write through the same log object, which has to keep their lines apart.
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
  }
  int whole = 0;
  for (const std::string& line : Lines(TempFolder::Read(file))) {
    // Skips the banners and the empty message. The threads' own lines hold only a tag and x's, so
    // none of them is skipped by mistake.
    if (line.find("Log ") != std::string::npos || line == "INFO ") continue;
    EXPECT_TRUE(line == "INFO a" + longText || line == "INFO b" + longText);
    ++whole;
  }
  // Two threads with 200 lines each; a lost line shows here, a torn one above.
  EXPECT_EQ(whole, 400);
}

TEST(TKovLog, TheConfigurationMayNameTheLogFolder) {
  // Two folders, so that a log written beside its configuration would not pass.
  TempFolder config("kovlog5");
  TempFolder logs("kovlog5logs");
  TempFolder::Write(config / "kvplog.ini",
                    "log4cplus.rootLogger=INFO, F\n"
                    "log4cplus.appender.F=log4cplus::FileAppender\n"
                    "log4cplus.appender.F.File=${kovani.logfolder}portal.log\n"
                    "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                    "log4cplus.appender.F.layout.ConversionPattern=%m%n\n");
  {
    TKovLog log;
    // The second argument replaces ${kovani.logfolder}. The file name follows the placeholder
    // directly, so the text put in has to end with a separator.
    log.InitLogFiles(config / "kvplog.ini", logs.str());
    log.LogInfo("beside the program");
  }
  EXPECT_NE(TempFolder::Read(logs / "portal.log").find("beside the program\n"), std::string::npos);
}

TEST(TKovLog, AMissingConfigurationStillStartsTheLog) {
  TempFolder folder("kovlog3");
  TKovLog log;
  // The file does not exist; the log must still turn on and take messages without raising.
  log.InitLogFiles(folder / "no-such-kvplog.ini");
  EXPECT_TRUE(log.IsOn());
  log.LogInfo("nowhere");
  log.EndLog();
}

namespace kov_log_test {

// The process's umask for a scope (put back at its end).
class Umask {
 public:
  // umask returns the mask it replaces, so one call both sets the new one and saves the old.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  // A copy would put the saved mask back a second time, possibly over a later change.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// Every file of the folder whose name starts with `stem`, with its mode.
std::vector<std::pair<std::string, mode_t>> LogFileModes(const TempFolder& folder,
                                                         const std::string& stem) {
  std::vector<std::pair<std::string, mode_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    // Passes over other files, such as the configuration in the same folder.
    if (name.rfind(stem, 0) != 0) continue;
    struct stat st {};
    EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
    // Keeps the permission bits and drops the file type that st_mode also holds.
    files.emplace_back(name, st.st_mode & 07777);
  }
  return files;
}

}  // namespace kov_log_test

// Every file appender log4cplus offers writes files that others cannot
// read, under a umask that would let them, including the files a rollover
// starts: the log holds the names of failed log-ons.
TEST(TKovLog, EveryLogFileIsPrivateAlsoAfterARollover) {
  struct Case {
    std::string appender;
    std::string settings;  // "%FOLDER%" stands for the test's folder
  };
  const std::string file = "File=%FOLDER%portal.log\n";
  const std::string pattern = "FilenamePattern=%FOLDER%portal.%d{yyyy-MM-dd}.log\n";
  const std::vector<Case> cases = {
      {"FileAppender", file},
      {"RollingFileAppender", file + "MaxFileSize=200KB\nMaxBackupIndex=2\n"},
      {"DailyRollingFileAppender", file + "Schedule=DAILY\n"},
      {"TimeBasedRollingFileAppender", file + pattern},
      // Without a File setting it writes to the name of the pattern.
      {"TimeBasedRollingFileAppender", pattern},
  };
  // This mask alone would turn 0666 into 0644, readable by others, so the 0640 expected below
  // cannot come from the umask.
  const kov_log_test::Umask umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appender + ": " + c.settings);
    TempFolder folder("kovlogmode");
    std::string settings = c.settings;
    // The placeholder is 8 characters long and may occur twice, in File and in FilenamePattern,
    // hence the loop.
    for (size_t at; (at = settings.find("%FOLDER%")) != std::string::npos;)
      settings.replace(at, 8, folder.str());
    std::string config = "log4cplus.rootLogger=INFO, F\nlog4cplus.appender.F=log4cplus::" +
                         c.appender +
                         "\nlog4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                         "log4cplus.appender.F.layout.ConversionPattern=%m%n\n";
    // Puts the appender's prefix before each setting. Each setting must end with a line end:
    // without one, end would be npos, end + 1 would wrap to 0 and the loop would start over for
    // ever.
    for (size_t line = 0; line < settings.size();) {
      const size_t end = settings.find('\n', line);
      config += "log4cplus.appender.F." + settings.substr(line, end - line) + "\n";
      line = end + 1;
    }
    TempFolder::Write(folder / "kvplog.ini", config);
    {
      TKovLog log;
      log.InitLogFiles(folder / "kvplog.ini");
      // Past the smallest size a rolling file starts afresh at (200 KB).
      const std::string line(1000, 'n');
      // 300 lines of 1001 bytes are about 300 KB, enough to pass the 200 KB limit.
      for (int i = 0; i < 300; ++i) log.LogInfo(line);
    }
    const auto files = kov_log_test::LogFileModes(folder, "portal");
    ASSERT_FALSE(files.empty());
    // This is the case that rolls over by size, so it must leave the current file and at least one
    // backup. The others go by date and may leave a single file.
    if (c.appender == "RollingFileAppender") {
      EXPECT_GE(files.size(), 2u);
    }
    for (const auto& [name, mode] : files) EXPECT_EQ(mode, 0640u) << name;
  }
}

// Standard error turned into a small pipe that nobody reads until
// ReadAll; put back as it was by Restore or at the end of the scope.
class StandardErrorPipe {
 public:
  StandardErrorPipe() {
    int ends[2];
    // O_CLOEXEC keeps the pipe out of programs started meanwhile, where an inherited writing end
    // would hold it open.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);  // a few dozen lines fill it
    // Sends buffered text to the real standard error before the descriptor changes.
    std::fflush(stderr);
    // Saves the real standard error. Once the pipe's writing end has been copied onto descriptor 2
    // and the original closed, descriptor 2 is the one writing end left in this object, so putting
    // it back ends the pipe.
    saved_ = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[1]);
    read_ = ends[0];
  }
  ~StandardErrorPipe() {
    // Restores first: with the reading end closed and descriptor 2 still on the pipe, a write to
    // standard error would raise SIGPIPE.
    Restore();
    ::close(read_);
  }
  // Standard error as it was; the pipe's last writing end closes with it.
  void Restore() {
    // -1 marks that standard error is already back, so the destructor may follow an explicit call.
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  // Everything written until the writing end closes.
  std::string ReadAll() {
    std::string text;
    char chunk[4096];
    // Blocks while a writing end is open and the pipe is empty. End of data and a read error both
    // end the loop. A caller that waits for it must see to it that Restore gets called.
    for (ssize_t n; (n = ::read(read_, chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<size_t>(n));
    return text;
  }

 private:
  int saved_ = -1;
  int read_ = -1;
};

TEST(TKovLog, AConsoleNobodyReadsBlocksNoCallerAndTheFileKeepsEveryLine) {
  TempFolder folder("kovlog6");
  const std::string file = folder / "portal.log";
  // Two appenders on one logger: the file takes INFO and above, the console WARN and above. The
  // banners and the information line therefore go to the file alone.
  TempFolder::Write(folder / "kvplog.ini",
                    "log4cplus.rootLogger=INFO, F, C\n"
                    "log4cplus.appender.F=log4cplus::FileAppender\n"
                    "log4cplus.appender.F.File=" +
                        file +
                        "\n"
                        "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                        "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n"
                        "log4cplus.appender.C=log4cplus::ConsoleAppender\n"
                        "log4cplus.appender.C.logToStdErr=true\n"
                        "log4cplus.appender.C.Threshold=WARN\n"
                        "log4cplus.appender.C.layout=log4cplus::PatternLayout\n"
                        "log4cplus.appender.C.layout.ConversionPattern=%m%n\n");
  // Far more than the pipe and the console queue hold together.
  constexpr int kLines = 3000;
  // Each line is over 100 bytes, so 3000 of them make more than 300 KB against a pipe set to 4096
  // bytes.
  const std::string padding(100, '.');
  StandardErrorPipe console;
  uint64_t dropped = 0;
  std::string shown;
  {
    TKovLog log;
    log.InitLogFiles(folder / "kvplog.ini");
    // Each call returns although the console stopped taking lines early on.
    for (int i = 0; i < kLines; ++i) log.LogWarning("line " + std::to_string(i) + padding);
    log.LogInfo("for the file only");
    // Read after the last warning and before the reader starts, while the console is still stuck.
    dropped = log.ConsoleLinesDropped();
    // The console starts being read: the queue goes out as the log ends.
    std::thread reader([&] { shown = console.ReadAll(); });
    // The order matters: EndLog needs the reader running to empty the queue, Restore then closes
    // the writing end, and that lets ReadAll return. Joining before Restore would wait for ever.
    log.EndLog();
    console.Restore();
    reader.join();
  }
  // Shows that the console really fell behind; otherwise the sums below would prove little.
  EXPECT_GT(dropped, 0u);
  int copied = 0;
  uint64_t reported = 0;
  const std::string notice = " log lines were not copied to the console: it was not taking them";
  for (const std::string& line : Lines(shown)) {
    if (line.rfind("line ", 0) == 0) {
      ++copied;
    } else {
      // What is not a copied line must be a notice of dropped lines, so an information line or a
      // banner on the console fails here.
      ASSERT_NE(line.find(notice), std::string::npos) << line;
      // A notice starts with its number, and stoull stops at the first character that is not a
      // digit. There may be several notices, so they are added up.
      reported += std::stoull(line);
    }
  }
  // Each warning is either shown or counted as dropped, with none lost silently: shown plus
  // dropped makes 3000.
  EXPECT_EQ(static_cast<uint64_t>(copied), kLines - dropped);
  EXPECT_EQ(reported, dropped);
  int warnings = 0;
  bool informationInFile = false;
  for (const std::string& line : Lines(TempFolder::Read(file))) {
    if (line.rfind("WARN line ", 0) == 0) ++warnings;
    informationInFile = informationInFile || line == "INFO for the file only";
  }
  // The file holds all the warnings, also those the console dropped.
  EXPECT_EQ(warnings, kLines);
  EXPECT_TRUE(informationInFile);
}

// An appender that fails every write.
class FailingAppender : public log4cplus::Appender {
 public:
  // log4cplus asks this of each appender class: destructorImpl calls the virtual close, which the
  // base destructor could no longer reach in the derived class.
  ~FailingAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent&) override {
    throw std::runtime_error("disk full");
  }
};

TEST(TKovLog, AFailingFrameworkReachesTheCallerExceptForInformation) {
  TempFolder folder("kovlog4");
  TKovLog log;
  // Any started log will do, since the failing appender is added to the root logger by hand.
  log.InitLogFiles(folder / "no-such-kvplog.ini");
  std::vector<std::string> debugger;
  log.SetDebugOutput([&](const std::string& text) { debugger.push_back(text); });
  // The shared pointer takes over the new appender.
  log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new FailingAppender));
  log.LogInfo("lost");
  // LogInfo catches the failure and passes its text to the debug output; LogError and LogWarning
  // let it through to the caller.
  EXPECT_EQ(debugger, (std::vector<std::string>{"Error writing to log: disk full"}));
  EXPECT_THROW(log.LogError("raised"), std::runtime_error);
  // The lock was given back: another thread still gets it.
  std::thread other([&] { EXPECT_THROW(log.LogWarning("again"), std::runtime_error); });
  // If the failed call had kept the lock, the thread would never finish and the test would hang
  // here.
  other.join();
  // Taken off before EndLog, which writes its own lines, and because the root logger outlives this
  // test.
  log4cplus::Logger::getRoot().removeAllAppenders();
  log.EndLog();
}

}  // namespace
}  // namespace kov::server
