// The embedded default: a portal session on the stand-in application server
// running in this process (libkovaniserver.so beside the program) over its
// database. On the first start it creates the demonstration database and
// gives Administrator a random password, which it keeps in a file only the
// operator can read ("AdministratorPassword.txt" beside the database); the
// password is never printed. KOVANI_PASSWORD, when set, is the password to
// log on with instead, and the one given at the first start.

#include "apps/embedded_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appserver/demo/demo_database.h"
#include "appserver/main/server_database.h"
#include "appserver/security/password_store.h"
#include "core/ini/config_ini.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/tables/table_structure.h"
#include "security/password_hash.h"
#include "server/start/connection_hashing.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::apps {

namespace {

constexpr int32_t kAdministratorID = 2;
constexpr const char* kAdministrator = "Administrator";

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The password to log on with: KOVANI_PASSWORD, else the one this program
// kept at the first start. At the first start (Administrator has no
// password yet) Administrator is given KOVANI_PASSWORD, else a new random
// one, and the file keeps it for the portal's own connections. Empty when
// Administrator has a password this program does not know.
std::string AdministratorPassword(const std::string& databasePath) {
  const char* given = std::getenv("KOVANI_PASSWORD");
  const bool isGiven = given != nullptr && *given != 0;
  const std::string file =
      (std::filesystem::path(databasePath).parent_path() / "AdministratorPassword.txt").string();
  appserver::PasswordStore store(databasePath);
  if (store.Find(kAdministratorID)) return isGiven ? std::string(given) : ReadFirstLine(file);
  const std::string password = isGiven ? std::string(given) : security::GenerateNonce();
  {
    // Created readable by the operator alone before anything is written.
    const mode_t old = ::umask(077);
    std::ofstream out(file, std::ios::trunc);
    ::umask(old);
    out << password << "\n";
    if (!out) throw Exception("Could not write " + file);
  }
  ::chmod(file.c_str(), 0600);
  store.SetPassword(kAdministratorID, password);
  std::printf("Gave %s %s, kept in %s (readable by you only)\n", kAdministrator,
              isGiven ? "the password of KOVANI_PASSWORD" : "a new random password",
              file.c_str());
  return password;
}

int32_t CountRows(database::TQ3Database& session, const std::string& table) {
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(table, table);
  object->AddSQLField(table, table + "_ID");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  int32_t count = 0;
  for (schema::TQ3DataSet& row : static_cast<appclient::Tq3DistQuery&>(*query).Dataset().Rows()) {
    (void)row;
    ++count;
  }
  query->Close();
  return count;
}

}  // namespace

void PreparePortalDataLayers() {
  appserver::PrepareServerDataLayers(core::ConfigIni());
  appclient::RegisterDistDatabaseDrivers();
  server::InstallConnectionPasswordHashing();
  server::InstallConnectionPasswordPolicy();
}

void RunEmbeddedSession() {
  core::TCustomIniFile& ini = core::ConfigIni();
  PreparePortalDataLayers();
  const appserver::ServerDatabaseSettings settings =
      appserver::ServerDatabaseSettings::FromIni(ini);
  if (!std::filesystem::exists(settings.path)) {
    if (!settings.defaultPath)
      throw Exception("The server database " + settings.path + " does not exist");
    appserver::CreateDemoDatabase(settings.path);
    std::printf("Created the demonstration database %s\n", settings.path.c_str());
  } else {
    std::printf("Using the database %s\n", settings.path.c_str());
  }
  const std::string password = AdministratorPassword(settings.path);
  if (password.empty())
    throw Exception(std::string(kAdministrator) +
                    " has a password this program does not know: set KOVANI_PASSWORD");

  std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
  session->SetDatabaseName("DLL_embedded");
  session->SetUserName(kAdministrator);
  session->SetPassword(password);
  session->Open();
  auto current = database::MakeCurrent(*session);
  std::printf("Opened an in-process session as %s (%s): %d tables in the schema\n",
              session->GetUserName().c_str(), session->GetUserDescription().c_str(),
              session->DatabaseStructure()->Count());
  std::printf("The session reads %d resources, %d jobs and %d bookings\n",
              CountRows(*session, "RES"), CountRows(*session, "JOB"),
              CountRows(*session, "BKG"));
  session->Close();
  std::printf("Closed the session\n");
}

}  // namespace kov::apps
