#include "cli/SearchCommand.h"

#include "core/FilterParser.h"
#include "data/search/HitFields.h"
#include "data/SearchEngine.h"
#include "data/search/SearchFileWriter.h"
#include "match/SearchJson.h"
#include "core/search/SearchFilter.h"
#include "core/search/SearchLimits.h"
#include "data/uDM.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace qakb::cli {

namespace {

const char *const kSearchUsage =
    "usage: qakb-cli [--data DIR] search [--fold] [--place 0|1|2] [--branch SUBID] [--count] TEXT\n"
    "  --fold  spelling-insensitive: diacritics, tatweel and the ways of writing\n"
    "          the same letter or digit are ignored on both sides\n";

struct Usage
{
    QString message;
};

int reportUsage(const QString &message)
{
    fprintf(stderr, "qakb-cli: %s\n%s", qPrintable(message), kSearchUsage);
    return 2;
}

struct SearchArgs
{
    QString text;
    SearchPlace place = SearchPlace::Question;
    qint64 branch = 0; // 0: all subjects
    bool countOnly = false;
    SearchSpelling spelling = SearchSpelling::Exact;
};

SearchArgs parseArgs(const QStringList &args)
{
    SearchArgs out;
    QStringList positional;
    QString placeText;
    QString branchText;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--")) {
            positional += args.mid(i + 1);
            break;
        }
        if (a == QLatin1String("--place") || a == QLatin1String("--branch")) {
            if (i + 1 >= args.size())
                throw Usage{QStringLiteral("%1 needs a value").arg(a)};
            (a == QLatin1String("--place") ? placeText : branchText) = args.at(++i);
        } else if (a == QLatin1String("--count")) {
            out.countOnly = true;
        } else if (a == QLatin1String("--fold")) {
            out.spelling = SearchSpelling::Folded;
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1)
        throw Usage{QStringLiteral("search needs exactly one TEXT")};
    out.text = positional.first();
    if (out.text.isEmpty())
        throw Usage{QStringLiteral("the search TEXT is empty")};
    if (!placeText.isNull()) {
        bool ok = false;
        const int place = placeText.toInt(&ok);
        if (!ok || place < 0 || place > 2)
            throw Usage{QStringLiteral("--place must be 0 (question), 1 (answer) or 2 (both), not '%1'").arg(placeText)};
        out.place = static_cast<SearchPlace>(place);
    }
    if (!branchText.isNull()) {
        bool ok = false;
        out.branch = branchText.toLongLong(&ok);
        if (!ok || out.branch <= 0)
            throw Usage{QStringLiteral("--branch needs a subject id, not '%1'").arg(branchText)};
    }
    return out;
}

// The subject and every subject below it, in pre-order with siblings by
// ItemOrder then SubID, joined by ','.
QString branchIds(TDM &dm, qint64 root)
{
    const QVector<qint64> ids = dm.subjectHierarchy().branchIds(root);
    if (ids.isEmpty())
        throw DataError(QStringLiteral("No subject has the SubID %1").arg(root));
    QStringList texts;
    texts.reserve(ids.size());
    for (qint64 id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// P and Q2 of the hits (ascending rowids). Many hits close together are
// read in one walk over their rowid range, which reads each page once; a
// few far apart are looked up one by one.
std::vector<SearchHitFields> readHitFields(Database &db, const QVector<qint64> &rows)
{
    std::vector<SearchHitFields> out(size_t(rows.size()));
    if (rows.isEmpty())
        return out;
    const qint64 first = rows.first();
    const qint64 last = rows.last();
    if (quint64(rows.size()) * 16 >= quint64(last - first) + 1) {
        Statement st = db.prepare(QStringLiteral("SELECT rowid, P, Q2 FROM \"Main\" WHERE rowid BETWEEN ? AND ? "
                                                 "ORDER BY rowid"));
        st.bind(1, first);
        st.bind(2, last);
        qsizetype at = 0;
        while (at < rows.size() && st.step()) {
            const qint64 rowid = st.int64(0);
            while (at < rows.size() && rows.at(at) < rowid)
                ++at; // gone since the search
            if (at < rows.size() && rows.at(at) == rowid)
                out[size_t(at++)] = {st.value(1), st.value(2)};
        }
        return out;
    }
    Statement st = db.prepare(QStringLiteral("SELECT P, Q2 FROM \"Main\" WHERE rowid = ?"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        st.reset();
        st.bind(1, rows.at(i));
        if (st.step())
            out[size_t(i)] = {st.value(0), st.value(1)};
    }
    return out;
}

} // namespace

int searchCommand(const QString &folder, QStringList args)
{
    // The command line is refused before the database is opened: a text past
    // the limits would only cost time and memory before the engine rejected it.
    int status = 0;
    const std::optional<SearchRequest> request = readSearchRequest(args, &status);
    if (!request)
        return status;
    const SearchRequest &a = *request;
    TDM dm(folder);
    dm.openDatabase(Access::ReadOnly);
    const QString ids = a.branch != 0 ? branchIds(dm, a.branch) : QString();
    const QStringList lines = searchFilterLines(a.text, a.place, ids, a.spelling);
    const QString filterText = searchFilterText(lines);
    const SqlFilter filter = parseFilter(filterText, dm.database().columns(dm.tbQASearch->tableName()));
    // The engine answers from the search file when it describes the
    // database; else (and for what the file does not answer) it scans with
    // SQL, on as many connections as the file's size repays (opening one costs about a
    // millisecond; a worker scans some 16 MB in that time).
    constexpr qint64 kBytesPerWorker = qint64(16) << 20;
    const qint64 size = QFileInfo(dm.databaseFile()).size();
    dm.setSearchWorkers(int(std::clamp<qint64>(size / kBytesPerWorker + 1, 1, QThread::idealThreadCount())));
    dm.searchEngine().setMapScans(false);
    const QVector<qint64> rows = dm.searchEngine().run(filter, nullptr, SearchEngine::FileUse::IfCurrent);

    std::vector<SearchHitFields> fields;
    if (!a.countOnly)
        fields = readHitFields(dm.database(), rows);
    const std::string json = searchOutput(lines, rows, a.countOnly ? nullptr : &fields);
    fwrite(json.data(), 1, json.size(), stdout);
    fflush(stdout);
    // For the next one-off search: the search file, when the one beside the
    // database is missing or out of date.
    writeSearchFile(dm.databaseFile());
    return 0;
}

std::optional<SearchRequest> readSearchRequest(const QStringList &args, int *status)
{
    SearchArgs a;
    try {
        a = parseArgs(args);
    } catch (const Usage &u) {
        *status = reportUsage(u.message);
        return std::nullopt;
    }
    const SearchTextCheck check = checkSearchText(a.text, a.spelling);
    if (!check.ok()) {
        fprintf(stderr, "qakb-cli: search: %s\n", qPrintable(searchTextRefusal(check)));
        *status = 2;
        return std::nullopt;
    }
    return SearchRequest{a.text, a.place, a.branch, a.countOnly, a.spelling};
}

// Written as QJsonDocument::toJson(Indented) writes it, byte for byte,
// without building the document first (SearchJson.h).
std::string searchOutput(const QStringList &lines, const QVector<qint64> &rows,
                         const std::vector<SearchHitFields> *fields)
{
    std::string json;
    searchjson::appendHead(json, size_t(rows.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line;
        appendJsonString(line, lines.at(i));
        searchjson::appendLine(json, i == 0, std::string_view(line.constData(), size_t(line.size())));
    }
    if (fields) {
        searchjson::appendHitsStart(json);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QByteArray one = hitFields((*fields)[size_t(i)].p, (*fields)[size_t(i)].q2);
            searchjson::appendHit(json, i == 0, std::string_view(one.constData(), size_t(one.size())), rows.at(i));
        }
    }
    searchjson::appendEnd(json);
    return json;
}

} // namespace qakb::cli
