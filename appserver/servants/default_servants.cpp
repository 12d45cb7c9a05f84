/*
 * Builds the table of remote classes the application server answers, by handing one registry in
 * turn to the registration function of each servant included here.
 */
#include "appserver/servants/default_servants.h"

#include "appserver/servants/attach_updater_servant.h"
#include "appserver/servants/calc_field_eval_servant.h"
#include "appserver/servants/dist_ini_file_servant.h"
#include "appserver/servants/dist_keylink_servant.h"
#include "appserver/servants/distributed_connection_servant.h"
#include "appserver/servants/dos_passer_servant.h"
#include "appserver/servants/keep_alive_servant.h"
#include "appserver/servants/notification_socket_servant.h"
#include "appserver/servants/password_maintainer_servant.h"
#include "appserver/servants/reserve_ids_servant.h"
#include "appserver/servants/sql_query_link_servant.h"
#include "appserver/servants/table_link_servant.h"
#include "appserver/servants/updates_passer_servant.h"

namespace kov::appserver {

// Every call fills a new registry and returns it by value, so the caller owns the result. A new
// servant needs both its include above and a call here.
ServantRegistry DefaultServantRegistry() {
  ServantRegistry registry;
  RegisterKeepAliveServant(registry);
  RegisterDistributedConnectionServant(registry);
  RegisterDistIniFileServant(registry);
  RegisterDistKeylinkServant(registry);
  RegisterReserveIDsServant(registry);
  RegisterTableLinkServant(registry);
  RegisterSQLQueryLinkServant(registry);
  RegisterUpdatesPasserServant(registry);
  RegisterPasswordMaintainerServant(registry);
  RegisterAttachUpdaterServant(registry);
  RegisterDOSPasserServant(registry);
  // Registers a factory that makes a new servant object each time it runs, so evaluations kept
  // between requests live in the ClientContext, not in the servant; both its commands carry the
  // LoggedOn guard.
  RegisterCalcFieldEvalServant(registry);
  RegisterNotificationSocketServant(registry);
  return registry;
}

}  // namespace kov::appserver
