#include "appserver/dispatch/servant_registry.h"

#include <cctype>

namespace kov::appserver {

namespace {
std::string Key(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}
}  // namespace

void ServantRegistry::Register(const std::string& className, ServantFactory factory,
                               ServantAccess access) {
  factories_[Key(className)] = std::move(factory);
  access_[Key(className)] = access;
}

bool ServantRegistry::OpenBeforeLogon(const std::string& className) const {
  const auto it = access_.find(Key(className));
  return it != access_.end() && it->second == ServantAccess::BeforeLogon;
}

const ServantFactory* ServantRegistry::Find(const std::string& className) const {
  const auto it = factories_.find(Key(className));
  return it == factories_.end() ? nullptr : &it->second;
}

}  // namespace kov::appserver
