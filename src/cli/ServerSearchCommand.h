#pragma once
// qakb-cli search on a knowledge base a PostgreSQL server holds (--server
// URL, or a data folder whose Files/Server.ini names one): the same command
// line and the same output as on a data folder holding the same base, the
// hits found by the server (pg/PgSearch.h) in one snapshot with the branch
// and the hits' fields.
#include <QStringList>

namespace qakb {
struct ServerAddress;
}

namespace qakb::cli {

int serverSearchCommand(const ServerAddress &server, QStringList args);

} // namespace qakb::cli
