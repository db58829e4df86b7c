#pragma once
// The commands of qakb-cli on a knowledge base a PostgreSQL server holds
// (--server URL, or [Server] Url= in the data folder's Files/Server.ini).
//   init [--sample] [--admin-password-file F] [--look NAME]
//        makes a knowledge base in the server's database, in one transaction:
//        the same content a new data folder gets, its look's pictures included.
#include <QStringList>

namespace qakb {
struct ServerAddress;
}

namespace qakb::cli {

int serverInitCommand(const ServerAddress &server, QStringList args);

} // namespace qakb::cli
