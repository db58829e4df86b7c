#include "cli/ServerSearchCommand.h"

#include "cli/SearchCommand.h"
#include "core/FilterParser.h"
#include "data/FilterEval.h"
#include "data/ServerAddress.h"
#include "pg/PgSchema.h"
#include "pg/PgSearch.h"

#include <cstdio>

namespace qakb::cli {

namespace {

QString joinIds(const std::vector<int64_t> &ids)
{
    QStringList texts;
    texts.reserve(qsizetype(ids.size()));
    for (int64_t id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// P and Q2 of the hits (ascending rowids), in one statement.
std::vector<SearchHitFields> readHitFields(pg::Connection &c, const QVector<qint64> &rows)
{
    std::vector<SearchHitFields> out(size_t(rows.size()));
    if (rows.isEmpty())
        return out;
    QByteArray ids = "{";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            ids += ',';
        ids += QByteArray::number(rows.at(i));
    }
    ids += '}';
    pg::Statement st =
        c.statement(QStringLiteral("SELECT rowid, P, Q2 FROM Main WHERE rowid = ANY($1::bigint[]) ORDER BY rowid"));
    st.bind(1, QString::fromLatin1(ids));
    qsizetype at = 0;
    while (at < rows.size() && st.step()) {
        const qint64 rowid = st.int64(0);
        while (at < rows.size() && rows.at(at) < rowid)
            ++at;
        if (at < rows.size() && rows.at(at) == rowid)
            out[size_t(at++)] = {st.value(1), st.value(2)};
    }
    return out;
}

} // namespace

int serverSearchCommand(const ServerAddress &server, QStringList args)
{
    int status = 0;
    const std::optional<SearchRequest> r = readSearchRequest(args, &status);
    if (!r)
        return status;
    pg::Connection c;
    c.open(server.url, true);
    pg::checkKnowledgeBase(c, Access::ReadOnly);
    // The branch, the hits and their fields from one snapshot.
    c.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    QString ids;
    if (r->branch != 0) {
        const std::vector<int64_t> branch = pg::serverBranchIds(c, r->branch);
        if (branch.empty())
            throw DataError(QStringLiteral("No subject has the SubID %1").arg(r->branch));
        ids = joinIds(branch);
    }
    const QStringList lines = searchFilterLines(r->text, r->place, ids, r->spelling);
    const SqlFilter filter = parseFilter(searchFilterText(lines), c.columns(QStringLiteral("Main")));
    const std::optional<SearchCond> cond = filter.tree ? toSearchCond(*filter.tree) : std::nullopt;
    if (!cond)
        throw DataError(QStringLiteral("The search cannot be sent to the server %1").arg(c.describe()));
    const std::optional<std::vector<int64_t>> hits = pg::searchOnServer(c, &*cond);
    const QVector<qint64> rows(hits->begin(), hits->end());
    std::vector<SearchHitFields> fields;
    if (!r->countOnly)
        fields = readHitFields(c, rows);
    c.exec(QStringLiteral("COMMIT"));
    const std::string json = searchOutput(lines, rows, r->countOnly ? nullptr : &fields);
    fwrite(json.data(), 1, json.size(), stdout);
    fflush(stdout);
    return 0;
}

} // namespace qakb::cli
