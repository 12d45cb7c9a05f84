/*
 * Keeps the server's classes under their upper-cased names, each with its factory and command
 * declarations. Register checks a declaration before storing it, and the lookups build the same
 * key, so the case of a name does not matter. Entries are shared and const: one obtained from
 * Class stays alive while its holder keeps it.
 */
#include "appserver/dispatch/servant_registry.h"

#include <cctype>
#include <set>

namespace kov::appserver {

namespace {
std::string Key(std::string name) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

void RequireSound(const std::string& className, const ServantDeclaration& declaration) {
  if (declaration.commands.empty())
    throw EServantDeclaration("Class " + className + " declares no commands");
  std::set<int32_t> seen;
  for (const CommandDeclaration& command : declaration.commands) {
    if (!seen.insert(command.id).second)
      throw EServantDeclaration("Class " + className + " declares command " +
                                std::to_string(command.id) + " twice");
    // An object must exist before it can be called, so a command open before the logon would be
    // unreachable in a class that needs one. The reverse is allowed: an open class may have
    // guarded commands.
    if (command.guard == CommandGuard::BeforeLogon &&
        declaration.access != ServantAccess::BeforeLogon)
      throw EServantDeclaration("Class " + className + " opens command " + command.name +
                                " before the logon, but cannot be created before it");
  }
}
}  // namespace

void ServantRegistry::Register(const std::string& className, ServantFactory factory,
                               ServantDeclaration declaration) {
  RequireSound(className, declaration);
  // Registering "Abc" and then "ABC" leaves one entry, the later one, which keeps its own spelling
  // in className.
  classes_[Key(className)] = std::make_shared<const ServantClass>(
      ServantClass{className, std::move(factory), std::move(declaration)});
}

std::shared_ptr<const ServantClass> ServantRegistry::Class(const std::string& className) const {
  const auto it = classes_.find(Key(className));
  return it == classes_.end() ? nullptr : it->second;
}

bool ServantRegistry::OpenBeforeLogon(const std::string& className) const {
  const auto it = classes_.find(Key(className));
  // An unknown name gives false just as a closed class does, which lets the dispatcher refuse both
  // alike.
  return it != classes_.end() && it->second->declaration.access == ServantAccess::BeforeLogon;
}

const ServantFactory* ServantRegistry::Find(const std::string& className) const {
  const auto it = classes_.find(Key(className));
  // Unlike Class, this shares no ownership: the pointer is good only while the entry stays
  // registered.
  return it == classes_.end() ? nullptr : &it->second->factory;
}

std::vector<std::shared_ptr<const ServantClass>> ServantRegistry::Classes() const {
  std::vector<std::shared_ptr<const ServantClass>> all;
  all.reserve(classes_.size());
  for (const auto& [key, servantClass] : classes_) all.push_back(servantClass);
  return all;
}

}  // namespace kov::appserver
