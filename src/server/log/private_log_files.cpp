#include "server/log/private_log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/spi/factory.h>

#include <mutex>
#include <string>
#include <type_traits>

namespace kov::server {

namespace {

constexpr mode_t kLogFileMode = 0640;
constexpr const char* kPrivatePrefix = "kovani::Private";

// Creates the file with the log's mode when it is missing, and narrows the
// mode of one the process owns; the appender then opens (or truncates) it,
// which keeps its mode.
void PrepareFile(const std::string& path) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
  if (fd < 0) return;  // the appender reports what it cannot open
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != kLogFileMode)
    ::fchmod(fd, kLogFileMode);
  ::close(fd);
}

const log4cplus::helpers::Properties& Prepared(const log4cplus::helpers::Properties& properties) {
  PrepareFile(properties.getProperty("File"));
  return properties;
}

// The standard appender with each file it opens prepared first: the first
// open happens in the base constructor (prepared through its argument), the
// later ones (a rollover, a reopen after a failure) through open().
template <class Base>
class PrivateFileAppender : public Base {
 public:
  explicit PrivateFileAppender(const log4cplus::helpers::Properties& properties)
      : Base(Prepared(properties)) {
    NarrowScheduledFile();
  }

 protected:
  void open(std::ios_base::openmode mode) override {
    PrepareFile(this->filename);
    Base::open(mode);
    NarrowScheduledFile();
  }

 private:
  // A time-based appender without a File setting writes to a name it works
  // out from its pattern as it opens the file: that one can only be
  // narrowed once it is open.
  void NarrowScheduledFile() {
    if constexpr (std::is_same_v<Base, log4cplus::TimeBasedRollingFileAppender>)
      if (this->filename.empty()) PrepareFile(this->scheduledFilename);
  }
};

const char* const kStandardFileAppenders[] = {"FileAppender", "RollingFileAppender",
                                              "DailyRollingFileAppender",
                                              "TimeBasedRollingFileAppender"};

template <class Appender>
void Register(log4cplus::spi::AppenderFactoryRegistry& registry, const std::string& name) {
  registry.put(std::make_unique<
               log4cplus::spi::FactoryTempl<Appender, log4cplus::spi::AppenderFactory>>(
      (std::string(kPrivatePrefix) + name).c_str()));
}

}  // namespace

void RegisterPrivateFileAppenders() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = log4cplus::spi::getAppenderFactoryRegistry();
    Register<PrivateFileAppender<log4cplus::FileAppender>>(registry, kStandardFileAppenders[0]);
    Register<PrivateFileAppender<log4cplus::RollingFileAppender>>(registry,
                                                                  kStandardFileAppenders[1]);
    Register<PrivateFileAppender<log4cplus::DailyRollingFileAppender>>(registry,
                                                                       kStandardFileAppenders[2]);
    Register<PrivateFileAppender<log4cplus::TimeBasedRollingFileAppender>>(
        registry, kStandardFileAppenders[3]);
  });
}

void MakeFileAppendersPrivate(log4cplus::helpers::Properties& properties) {
  static const std::string kAppenderKey = "log4cplus.appender.";
  for (const std::string& key : properties.propertyNames()) {
    // "log4cplus.appender.NAME" names the class; its settings have one more dot.
    if (key.compare(0, kAppenderKey.size(), kAppenderKey) != 0 ||
        key.find('.', kAppenderKey.size()) != std::string::npos)
      continue;
    std::string value = properties.getProperty(key);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    for (const char* standard : kStandardFileAppenders)
      if (value == std::string("log4cplus::") + standard)
        properties.setProperty(key, std::string(kPrivatePrefix) + standard);
  }
}

}  // namespace kov::server
