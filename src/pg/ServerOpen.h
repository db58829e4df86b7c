#pragma once
// The connection to a knowledge base on a PostgreSQL server that the data
// module works on (TDM::setServerConnector()): connected with the address's
// URL (the password from libpq's own means), read-only for commands that
// only read, and checked as a file is checked before anything else runs.
#include "data/Backend.h"
#include "data/KnowledgeBase.h"

#include <memory>

namespace qakb {
struct ServerAddress;
}

namespace qakb::pg {

// Throws DataError when the server cannot be reached (SQLSTATE class 08),
// RefusedError when its database is no knowledge base this program reads.
std::unique_ptr<BackendConnection> openKnowledgeBaseOnServer(const ServerAddress &server, Access access);

// Lets the data module open knowledge bases on servers in this program.
void useServers();

} // namespace qakb::pg
