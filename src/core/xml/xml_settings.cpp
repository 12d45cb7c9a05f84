/*
 * Holds one process-wide settings record behind one mutex. Installing replaces the record as a
 * whole, and each reader locks, copies out one value and unlocks, so two reads in a row may
 * straddle a new installation.
 */
#include "core/xml/xml_settings.h"

#include <mutex>

namespace kov::core {

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

TXmlHelperSettings& XmlSettings() {
  static TXmlHelperSettings settings;
  return settings;
}

}  // namespace

void SetXmlHelperSettings(TXmlHelperSettings settings) {
  std::lock_guard guard(SettingsLock());
  XmlSettings() = std::move(settings);
}

std::string XmlHelperEncoding() {
  std::lock_guard guard(SettingsLock());
  return XmlSettings().XMLEncoding;
}

size_t XmlHelperMaxRequestBytes() {
  std::lock_guard guard(SettingsLock());
  return XmlSettings().MaxRequestXmlBytes;
}

size_t XmlHelperMaxSettingsBytes() {
  std::lock_guard guard(SettingsLock());
  return XmlSettings().MaxSettingsXmlBytes;
}

size_t XmlHelperMaxAttributes() {
  std::lock_guard guard(SettingsLock());
  return XmlSettings().MaxXmlAttributesPerElement;
}

void XmlHelperLogError(const std::string& text) {
  // The sink is copied under the lock and called after its release: a sink that reads a setting
  // itself would otherwise lock the same non-recursive mutex twice.
  Callback<void(const std::string&)> sink;
  {
    std::lock_guard guard(SettingsLock());
    sink = XmlSettings().LogError;
  }
  if (!sink) return;
  try {
    sink(text);
  } catch (...) {
    // The log must never turn into a second failure of the caller.
  }
}

}  // namespace kov::core
