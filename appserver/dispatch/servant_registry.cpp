#include "appserver/dispatch/servant_registry.h"

#include <cctype>

#include "appserver/servants/dist_ini_file_servant.h"
#include "appserver/servants/distributed_connection_servant.h"
#include "appserver/servants/keep_alive_servant.h"
#include "appserver/servants/reserve_ids_servant.h"
#include "appserver/servants/sql_query_link_servant.h"
#include "appserver/servants/table_link_servant.h"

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

ServantRegistry DefaultServantRegistry() {
  ServantRegistry registry;
  RegisterKeepAliveServant(registry);
  RegisterDistributedConnectionServant(registry);
  RegisterDistIniFileServant(registry);
  RegisterReserveIDsServant(registry);
  RegisterTableLinkServant(registry);
  RegisterSQLQueryLinkServant(registry);
  return registry;
}

}  // namespace kov::appserver
