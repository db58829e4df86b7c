#include "pg/ServerOpen.h"

#include "data/ServerAddress.h"
#include "data/uDM.h"
#include "pg/PgConnection.h"
#include "pg/PgSchema.h"

namespace qakb::pg {

std::unique_ptr<BackendConnection> openKnowledgeBaseOnServer(const ServerAddress &server, Access access)
{
    auto c = std::make_unique<Connection>();
    c->open(server.url, access == Access::ReadOnly);
    checkKnowledgeBase(*c, access);
    return c;
}

void useServers()
{
    TDM::setServerConnector(&openKnowledgeBaseOnServer);
}

} // namespace qakb::pg
