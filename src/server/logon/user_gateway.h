#pragma once

// What a user session needs of its data gateway, and the start-up hook
// through which the gateway layer (above this one) supplies it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kov::appclient {
class TDelegatesList;
}

namespace kov::security {
class TUserSecurity;
}
namespace kov::database {
class CurrentSessionScope;
class TQ3Database;
}  // namespace kov::database

namespace kov::server {

// A browser session's connection to the application server, opened as its
// user. Not thread-safe: used by the thread that holds its session's lock,
// which makes it current first.
class IKovUserGateway {
 public:
  virtual ~IKovUserGateway() = default;
  // Logs on as the user (DelegationID -1: none); failures pass on.
  virtual void Connect(const std::string& AUser, const std::string& APassword,
                       const std::string& AServerIP, int32_t DelegationID) = 0;
  // Closes the connection; safe when not connected.
  virtual void CloseConnection() = 0;
  // Makes the connection current on the calling thread until the scope ends;
  // null when not connected.
  [[nodiscard]] virtual std::unique_ptr<database::CurrentSessionScope> MakeCurrent() = 0;
  // The logged-on database session; null before Connect.
  virtual database::TQ3Database* Database() = 0;
  virtual int32_t GetResID() = 0;
  virtual int32_t GetOriginatorID() = 0;
  // The text of a column of the resource's row; empty when the row, the
  // column or the connection is missing.
  virtual std::string GetResourceText(int32_t AResID, const std::string& AFieldName) = 0;
  // True when the connection's delegates list holds that resource id.
  virtual bool HasDelegate(int32_t AResID) = 0;
  // The people the user may act for, as the connection read them; null when
  // not connected (and for a gateway that keeps no such list).
  virtual const appclient::TDelegatesList* GetDelegatesList() const { return nullptr; }
  virtual void MinimiseMemory() = 0;
  // The logged-on user's rights, before the functional access is read: its
  // resource and, where the gateway reads them, its security groups and
  // roles. The base gives the resource alone.
  virtual std::unique_ptr<security::TUserSecurity> GetUserSecurity();
  // Told the rights the session read for this gateway's user (owned by the
  // session, which outlives the gateway's use of them); null when they are
  // dropped. The gateway's booking conditions and writes ask them.
  virtual void SetUserSecurity(security::TUserSecurity* AUserSec) { (void)AUserSec; }
  // Reads the table's rows that pass any of the named calculated fields'
  // is-selectable conditions (every row when none gives one) into the
  // record cache; raises on an unknown table or a database error.
  virtual void SelectAllFrom(const std::string& ATable,
                             const std::vector<std::string>& ACalcFieldCond) = 0;
};

// Makes a gateway; `mobile` asks for the mobile interface's kind.
using TUserGatewayFactory = std::function<std::unique_ptr<IKovUserGateway>(bool mobile)>;

// Start-up: the factory every log-on uses; returns the one it replaces (so a
// test can put it back).
TUserGatewayFactory SetUserGatewayFactory(TUserGatewayFactory factory);
// A new gateway; raises when no gateway layer registered a factory.
std::unique_ptr<IKovUserGateway> CreateUserGateway(bool mobile);

}  // namespace kov::server
