#include "pg/ServerOpen.h"

#include "pg/PgSearch.h"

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
    TDM::setServerSearcher([](BackendConnection &connection, const SearchCond *cond, const std::atomic_bool *cancel) {
        return searchOnServer(connection, cond, std::nullopt, cancel);
    });
}

} // namespace qakb::pg
