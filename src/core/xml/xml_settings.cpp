#include "core/xml/xml_settings.h"

#include <mutex>

namespace kov::core {

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

TXmlHelperSettings& Settings() {
  static TXmlHelperSettings settings;
  return settings;
}

}  // namespace

void SetXmlHelperSettings(TXmlHelperSettings settings) {
  std::lock_guard guard(SettingsLock());
  Settings() = std::move(settings);
}

std::string XmlHelperEncoding() {
  std::lock_guard guard(SettingsLock());
  return Settings().XMLEncoding;
}

size_t XmlHelperMaxRequestBytes() {
  std::lock_guard guard(SettingsLock());
  return Settings().MaxRequestXmlBytes;
}

size_t XmlHelperMaxSettingsBytes() {
  std::lock_guard guard(SettingsLock());
  return Settings().MaxSettingsXmlBytes;
}

size_t XmlHelperMaxAttributes() {
  std::lock_guard guard(SettingsLock());
  return Settings().MaxXmlAttributesPerElement;
}

void XmlHelperLogError(const std::string& text) {
  Callback<void(const std::string&)> sink;
  {
    std::lock_guard guard(SettingsLock());
    sink = Settings().LogError;
  }
  if (!sink) return;
  try {
    sink(text);
  } catch (...) {
    // The log must never turn into a second failure of the caller.
  }
}

}  // namespace kov::core
