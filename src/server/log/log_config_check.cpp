/*
 * Checks a log4cplus properties file without configuring the log from it, and gives back what it
 * finds as sentences. LogConfigProblems goes over the file twice: CheckLines reads the raw lines,
 * then the parsed properties are followed from the root logger to its appenders, their classes and
 * their files. CheckLogFile ends that path by testing write permission, without opening or
 * creating the log file. The problems gather in one vector in the order found, and a missing root
 * logger ends the check early.
 */
#include "server/log/log_config_check.h"

#include <log4cplus/helpers/property.h>
#include <log4cplus/initializer.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/factory.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "server/log/kov_log.h"

namespace kov::server {

namespace {

constexpr const char* kRootLogger = "log4cplus.rootLogger";
constexpr const char* kAppender = "log4cplus.appender.";

// The lines that are neither blank, nor comments, nor "key=value" (nor
// continued from the line before).
void CheckLines(const std::string& path, std::vector<std::string>& problems) {
  std::ifstream in(path);
  bool continued = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string text = std::string(core::Trim(line));
    const bool wasContinued = continued;
    // Set before the line is filtered, so that in a run of continued lines each passes the mark on
    // to the next; a blank line ends the run.
    continued = !text.empty() && text.back() == '\\';
    if (wasContinued || text.empty() || text[0] == '#' || text[0] == '!') continue;
    if (text.find('=') == std::string::npos)
      problems.push_back("line " + std::to_string(number) + " is no key=value: \"" + text + "\"");
  }
}

// A file appender's file that cannot be written: the framework then logs
// nothing there, and says so only on standard error. The log folder stands
// for its placeholder; a file named through other placeholders is left to
// the framework.
void CheckLogFile(const std::string& name, const std::string& file, const std::string& logFolder,
                  std::vector<std::string>& problems) {
  std::string path = file;
  const std::string placeholder = std::string("${") + TKovLog::kLogFolderProperty + "}";
  for (size_t at = path.find(placeholder); at != std::string::npos; at = path.find(placeholder))
    path.replace(at, placeholder.size(), logFolder);
  // With another placeholder left in it the real path is unknown, and a test of the literal text
  // would report a file that may be fine.
  if (path.find("${") != std::string::npos) return;
  const size_t slash = path.rfind('/');
  // The slash is kept so that a file in the root folder does not give an empty name: "/a.log"
  // gives "/", "logs/a.log" gives "logs/" and "a.log" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // An existing file is judged by its own permission, a missing one by its folder's, where it
  // would have to be created. A missing folder fails that test too.
  const bool writable = ::access(path.c_str(), F_OK) == 0 ? ::access(path.c_str(), W_OK) == 0
                                                          : ::access(folder.c_str(), W_OK) == 0;
  if (!writable)
    problems.push_back("the file appender \"" + name + "\" cannot write its file " + path);
}

}  // namespace

std::vector<std::string> LogConfigProblems(const std::string& path, const std::string& logFolder) {
  // The appender classes register themselves when the framework starts.
  static log4cplus::Initializer initializer;
  std::vector<std::string> problems;
  CheckLines(path, problems);
  const log4cplus::helpers::Properties properties(path);
  if (!properties.exists(kRootLogger)) {
    problems.push_back(std::string("no root logger (") + kRootLogger + "): nothing is logged");
    return problems;
  }
  // In "INFO, A1, A2" the text before the first comma is the level; the loop below takes the rest
  // as appender names.
  std::stringstream parts(properties.getProperty(kRootLogger));
  std::string level;
  std::getline(parts, level, ',');
  level = std::string(core::Trim(level));
  if (!level.empty() &&
      log4cplus::getLogLevelManager().fromString(core::UpperAscii(level)) ==
          log4cplus::NOT_SET_LOG_LEVEL)
    problems.push_back("the root logger's level \"" + level + "\" is no level");
  for (std::string name; std::getline(parts, name, ',');) {
    name = std::string(core::Trim(name));
    if (name.empty()) continue;
    const std::string key = kAppender + name;
    if (!properties.exists(key)) {
      problems.push_back("the root logger names the appender \"" + name + "\", which " + key +
                         " does not define");
      continue;
    }
    const std::string kind = std::string(core::Trim(properties.getProperty(key)));
    // The lookup goes by registered factories, so a class the program adds itself must be
    // registered before this check runs.
    if (log4cplus::spi::getAppenderFactoryRegistry().get(kind) == nullptr) {
      problems.push_back("the appender \"" + name + "\" is of the class \"" + kind +
                         "\", which the log does not know");
      continue;
    }
    // Matching a part of the name takes in the rolling kinds too, such as
    // "log4cplus::RollingFileAppender"; other appenders have no file to check.
    if (kind.find("FileAppender") == std::string::npos) continue;
    const std::string file = std::string(core::Trim(properties.getProperty(key + ".File")));
    if (file.empty()) {
      problems.push_back("the file appender \"" + name + "\" names no file (" + key + ".File)");
      continue;
    }
    CheckLogFile(name, file, logFolder, problems);
  }
  return problems;
}

}  // namespace kov::server
