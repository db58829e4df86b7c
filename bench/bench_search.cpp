// Times the search engine against the plain statement with SQLite's built-in
// case-sensitive LIKE, on a generated knowledge base of 100,000 questions (or
// a copy of the data folder given with --data DIR, never changed), and
// against a plain memmem scan of the same texts in memory.
//
//   bench_search [--data DIR [--in-place]] [--first-only] [--workers 1,2,8|none] [--runs N] [--builtin-runs N] [--cli-runs N]
//                [--cli PATH]
//
// For every search of the table (place x branch x text) prints the hit count,
// the built-in statement's median time and, per worker count, the engine's
// median time and the ratio (marked "sql" when the engine did not answer
// from the search file). The search file is made first (timed); per engine
// it also prints what the first search costs (it maps the file) and a search
// that maps it again. First of all it prints the program's first search
// after start-up (an engine made and its first search, the file current) and
// the resident memory of the process (VmRSS, RssAnon) before and after it,
// and the peak (VmHWM), against the size of the searched text. Exits with 1
// when the engine and the built-in statement ever return different rows.
//
// Then the same table in folded mode (Fold(Q) Like ..., the spelling-
// insensitive search): per search the built-in statement's time for the
// exact search of the same text, the engine's exact and folded times, and
// the ratios built-in exact / folded and folded / exact. The folded hits are
// checked against the built-in LIKE over fold() on its own connection.
//
// Last, whole processes as a user runs them: `qakb-cli search` against the
// sqlite3 tool running the same filter (SELECT rowid, P, Q2 ... ORDER BY
// rowid: the fields the command prints) on the same file, each run of one
// followed by a run of the other, median of --cli-runs (7; 0 leaves this
// part out) for every search of the table; then `qakb-cli search --fold`
// against the tool running the exact search of the same text. The first
// qakb-cli run is reported apart. Exits with 1 as well when qakb-cli's hits differ from the
// tool's. --cli PATH times another build of qakb-cli; --workers none leaves
// the engine's tables out (only the whole processes are timed).
//
// --first-only stops after the first search after start-up (with --in-place
// it may run an engine: the engine's opening changes nothing in a folder in
// write-ahead-log mode).
//
// --in-place searches the folder given with --data itself, not a copy: its
// search file as it lies (made only when it is not current), so that a
// file made by another build, and kept in memory as that build's writer
// left it, can be timed. Only with --workers none: nothing but reading
// connections and the processes timed open the database.
#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"
#include "data/Database.h"
#include "data/SearchEngine.h"
#include "data/SqlFold.h"
#include "data/search/SearchFileWriter.h"
#include "seed/DataFolder.h"
#include "seed/Synthetic.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kSubjects = 5000;
constexpr int kQuestions = 100000;
constexpr int kBranchSize = 100;

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(2);
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        die(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(error)));
}

sqlite3_stmt *prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        die(QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(db))));
    return stmt;
}

// A /proc/self/status line's value in kB, -1 when missing.
qint64 procKb(const char *key);

QString procStatus(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return QString::fromLatin1(line.mid(int(std::strlen(key)))).simplified();
    }
    return QStringLiteral("?");
}

qint64 procKb(const char *key)
{
    bool ok = false;
    const qint64 kb = procStatus(key).section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? kb : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double medianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// The plain statement on a connection with SQLite's own LIKE.
QVector<qint64> builtinSearch(sqlite3 *db, const qakb::SqlFilter &filter)
{
    sqlite3_stmt *stmt = prepare(db, QStringLiteral("SELECT rowid FROM \"Main\" WHERE %1 ORDER BY rowid").arg(filter.where));
    for (int i = 0; i < filter.params.size(); ++i) {
        const QVariant &v = filter.params.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        }
    }
    QVector<qint64> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.append(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return rows;
}

// A branch of about kBranchSize subjects: the ids of a subject and its
// descendants in pre-order, siblings by ItemOrder then SubID.
QString branchOf(sqlite3 *db)
{
    QHash<qint64, std::vector<qint64>> children;
    sqlite3_stmt *stmt = prepare(db, QStringLiteral("SELECT SubID, Parent FROM Subject ORDER BY Parent, ItemOrder, SubID"));
    std::vector<qint64> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ids.push_back(sqlite3_column_int64(stmt, 0));
        children[sqlite3_column_int64(stmt, 1)].push_back(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    std::function<void(qint64, std::vector<qint64> &)> walk = [&](qint64 id, std::vector<qint64> &out) {
        out.push_back(id);
        for (qint64 child : children.value(id))
            walk(child, out);
    };
    std::vector<qint64> best;
    for (qint64 id : ids) {
        std::vector<qint64> branch;
        walk(id, branch);
        if (best.empty() || std::abs(int(branch.size()) - kBranchSize) < std::abs(int(best.size()) - kBranchSize))
            best = branch;
    }
    QStringList parts;
    for (qint64 id : best)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// The question and answer texts of every row, in memory, for the memmem baseline.
std::vector<std::string> readTexts(sqlite3 *db)
{
    std::vector<std::string> texts;
    sqlite3_stmt *stmt = prepare(db, QStringLiteral("SELECT Q, A FROM Main ORDER BY rowid"));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 2; ++c) {
            const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            texts.emplace_back(p ? p : "", size_t(sqlite3_column_bytes(stmt, c)));
        }
    }
    sqlite3_finalize(stmt);
    return texts;
}

// Texts containing the term, counted by `threads` threads over equal parts.
size_t memmemScan(const std::vector<std::string> &texts, const QByteArray &term, int threads)
{
    std::atomic<size_t> hits{0};
    auto part = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += memmem(texts[i].data(), texts[i].size(), term.constData(), size_t(term.size())) != nullptr;
        hits += n;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(part, texts.size() * size_t(t) / size_t(threads), texts.size() * size_t(t + 1) / size_t(threads));
    part(0, texts.size() / size_t(threads));
    for (auto &t : pool)
        t.join();
    return hits;
}

// The filter as one statement for the sqlite3 tool: its parameters written
// in as literals.
QString inlined(const qakb::SqlFilter &filter)
{
    QString sql;
    int next = 0;
    for (const QChar c : filter.where) {
        if (c != QLatin1Char('?')) {
            sql += c;
            continue;
        }
        const QVariant &v = filter.params.at(next++);
        if (v.typeId() == QMetaType::QString)
            sql += QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        else
            sql += QString::number(v.toLongLong());
    }
    return sql;
}

struct ProcessRun
{
    double ms = 0;
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

// Starts the program with posix_spawn and reads its standard output and
// error to the end through pipes: the harness adds as little as it can to
// either side (an event loop's start and signal handling would weigh on the
// short runs alone).
ProcessRun runProcess(const QString &program, const QStringList &args)
{
    ProcessRun r;
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (failed) {
        close(out[0]);
        close(err[0]);
        return r;
    }
    // Read into memory this process has used before, copied out after the
    // clock stops: fresh pages on the reading side would slow the writer.
    static std::vector<char> kept[2];
    size_t filled[2] = {0, 0};
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            std::vector<char> &buffer = kept[i];
            if (buffer.size() - filled[i] < (size_t(1) << 20))
                buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(4) << 20));
            const ssize_t n = read(fds[i].fd, buffer.data() + filled[i], buffer.size() - filled[i]);
            if (n > 0) {
                filled[i] += size_t(n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    const bool waited = waitpid(pid, &status, 0) == pid;
    r.ms = t.nsecsElapsed() / 1e6;
    r.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.out = QByteArray(kept[0].data(), qsizetype(filled[0]));
    r.err = QByteArray(kept[1].data(), qsizetype(filled[1]));
    return r;
}

QVector<qint64> cliRows(const QByteArray &json)
{
    QVector<qint64> rows;
    for (const QJsonValue &hit : QJsonDocument::fromJson(json).object().value(QStringLiteral("hits")).toArray())
        rows << hit.toObject().value(QStringLiteral("rowid")).toInteger();
    return rows;
}

// Rows end with a record separator: Q2 may hold line breaks.
QVector<qint64> toolRows(const QByteArray &out)
{
    QVector<qint64> rows;
    for (const QByteArray &line : out.split('\x1e')) {
        if (!line.isEmpty())
            rows << line.left(line.indexOf('|')).toLongLong();
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    QCoreApplication app(argc, argv);
    QString dataDir;
    QList<int> workerCounts{1, 2, QThread::idealThreadCount()};
    int runs = 5;
    int builtinRuns = 3;
    int cliRuns = 7;
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/qakb-cli");
    bool inPlace = false;
    QStringList args = app.arguments();
    if (args.removeAll(QStringLiteral("--in-place")) > 0)
        inPlace = true;
    const bool firstOnly = args.removeAll(QStringLiteral("--first-only")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data")) {
            dataDir = args[i + 1];
        } else if (args[i] == QLatin1String("--workers")) {
            workerCounts.clear();
            for (const QString &w : args[i + 1].split(QLatin1Char(',')))
                if (w != QLatin1String("none"))
                    workerCounts << (w == QLatin1String("all") ? QThread::idealThreadCount() : w.toInt());
        } else if (args[i] == QLatin1String("--runs")) {
            runs = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--builtin-runs")) {
            builtinRuns = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--cli-runs")) {
            cliRuns = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--cli")) {
            cli = args[i + 1];
        } else {
            die(QStringLiteral("usage: bench_search [--data DIR [--in-place]] [--first-only] [--workers 1,2,all|none] [--runs N] "
                               "[--builtin-runs N] [--cli-runs N] [--cli PATH]"));
        }
    }
    if (inPlace && (dataDir.isEmpty() || (!workerCounts.isEmpty() && !firstOnly)))
        die(QStringLiteral("--in-place searches the folder given with --data, with --workers none or --first-only "
                           "(an engine opens the database for writing)"));
    std::sort(workerCounts.begin(), workerCounts.end());
    workerCounts.erase(std::unique(workerCounts.begin(), workerCounts.end()), workerCounts.end());

    // Work on a copy so that the given folder is never changed.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary folder"));
    const QString folder = inPlace ? QDir(dataDir).absolutePath() : tmp.filePath(QStringLiteral("kb"));
    QElapsedTimer timer;
    timer.start();
    if (dataDir.isEmpty()) {
        qakb::seed::initDataFolder(folder, {});
        qakb::seed::fillSynthetic(folder, kSubjects, kQuestions, 42);
        std::printf("generated %d questions in %.1f s\n", kQuestions, timer.elapsed() / 1000.0);
    } else if (inPlace) {
        std::printf("searching %s in place\n", qPrintable(folder));
    } else {
        QDir().mkpath(folder + QStringLiteral("/Database"));
        if (!QFile::copy(dataDir + QStringLiteral("/Database/Data.db"), folder + QStringLiteral("/Database/Data.db")))
            die(QStringLiteral("cannot copy %1/Database/Data.db").arg(dataDir));
        QDir().mkpath(folder + QStringLiteral("/Files"));
        for (const QFileInfo &f : QDir(dataDir + QStringLiteral("/Files")).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), folder + QStringLiteral("/Files/") + f.fileName());
        std::printf("copied %s in %.1f s\n", qPrintable(dataDir), timer.elapsed() / 1000.0);
    }
    const QString dbFile = folder + QStringLiteral("/Database/Data.db");
    const QStringList columns{"P", "Q", "Q2", "A", "Lang", "Mazhab"};

    // The search file, as init, generate or the first search of a folder
    // without one makes it.
    timer.restart();
    const qakb::SearchFileWrite written = qakb::writeSearchFile(dbFile);
    if (written != qakb::SearchFileWrite::Written && written != qakb::SearchFileWrite::Current)
        die(QStringLiteral("the search file was not made (%1)").arg(int(written)));
    std::printf("search file %s in %.1f s, %.0f MB\n",
                written == qakb::SearchFileWrite::Current ? "current, kept" : "made", timer.elapsed() / 1000.0,
                QFileInfo(dbFile + QStringLiteral(".search")).size() / 1e6);

    // Memory and the first search after start-up, first, while nothing else
    // in this process has read the texts: one engine as the program keeps
    // it, after a search of both fields.
    if (!workerCounts.isEmpty()) {
        qint64 textBytes = 0;
        {
            qakb::Database db; // read only: a writing connection's close would leave the search file stale
            db.open(dbFile, qakb::Database::Mode::ReadOnly);
            qakb::Statement sum = db.prepare(QStringLiteral(
                "SELECT total(length(CAST(Q AS BLOB))) + total(length(CAST(A AS BLOB))) FROM \"Main\""));
            if (sum.step())
                textBytes = qint64(sum.value(0).toDouble());
        }
        const qint64 rssBefore = procKb("VmRSS:");
        const qint64 anonBefore = procKb("RssAnon:");
        timer.restart();
        auto engine = std::make_unique<qakb::SearchEngine>(dbFile, QThread::idealThreadCount());
        const QVector<qint64> rows = engine->run(qakb::parseFilter(
            qakb::searchFilterText(qakb::searchFilterLines(QString::fromUtf8("م_ر"), qakb::SearchPlace::Both)),
            columns));
        const double firstMs = timer.nsecsElapsed() / 1e6;
        const bool onFile = engine->lastPath() == qakb::SearchEngine::Path::File;
        const qint64 rssAfter = procKb("VmRSS:");
        const qint64 anonAfter = procKb("RssAnon:");
        const qint64 peak = procKb("VmHWM:");
        const qakb::SearchEngine::FileInfo info = engine->fileInfo();
        engine.reset();
        const qint64 rssClosed = procKb("VmRSS:");
        const double text = double(textBytes);
        std::printf("first search after start-up (engine of %d workers made, then a search of both fields, %lld "
                    "hits): %.1f ms%s; the search file holds %.0f MB\n"
                    "memory: %.0f MB of question and answer text; VmRSS %.0f MB before, %.0f MB after = %.2f x the "
                    "text; RssAnon %.0f -> %.0f MB (the engine's part %.3f x the text); peak VmHWM %.0f MB = %.2f x; "
                    "%.0f MB after the engine closed\n\n",
                    QThread::idealThreadCount(), qlonglong(rows.size()), firstMs, onFile ? "" : " (sql)",
                    info.bytes / 1e6, text / 1e6, rssBefore / 1e3, rssAfter / 1e3, rssAfter * 1e3 / text,
                    anonBefore / 1e3, anonAfter / 1e3, (anonAfter - anonBefore) * 1e3 / text, peak / 1e3,
                    peak * 1e3 / text, rssClosed / 1e3);
        std::fflush(stdout);
    }
    if (firstOnly)
        return 0;

    sqlite3 *builtin = nullptr;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &builtin, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        die(QStringLiteral("cannot open %1").arg(dbFile));
    exec(builtin, "PRAGMA case_sensitive_like = ON");
    exec(builtin, "PRAGMA mmap_size = 2147418112"); // same reading as the engine: only LIKE and threads differ

    // fold() for the folded searches' reference hits; the LIKE stays SQLite's own.
    if (!qakb::registerFoldFunction(builtin))
        die(QStringLiteral("cannot register fold() on the built-in connection"));
    const QString branch = branchOf(builtin);
    const QString rare = qakb::seed::syntheticWord(20000);
    const struct
    {
        const char *label;
        QString text;
    } texts[] = {
        {"rare term", rare},
        {"common term", QString::fromUtf8("است")},
        {"a+b", qakb::seed::syntheticWord(100) + QLatin1Char('+') + qakb::seed::syntheticWord(300)},
        {"a\u00D7b-c", qakb::seed::syntheticWord(50) + QChar(0x00D7) + qakb::seed::syntheticWord(400)
                           + QLatin1Char('-') + qakb::seed::syntheticWord(30)},
        {"two letters", QString::fromUtf8("ژو")},
        {"term with _", QString::fromUtf8("م_ر")},
    };

    timer.restart();
    const std::vector<std::string> allTexts = readTexts(builtin);
    size_t textBytes = 0;
    for (const std::string &t : allTexts)
        textBytes += t.size();
    std::printf("%zu rows, %.0f MB of question and answer text (read in %.1f s), branch of %d subjects\n",
                allTexts.size() / 2, textBytes / 1e6, timer.elapsed() / 1000.0,
                int(branch.count(QLatin1Char(',')) + 1));
    std::printf("times in ms, median of %d built-in and %d engine runs; ratio = built-in / engine\n\n", builtinRuns,
                runs);

    // A new engine's first search maps the search file and checks the
    // blocks it reads: the first searches are slower. The table's times are
    // taken after a few warming searches.
    std::vector<std::unique_ptr<qakb::SearchEngine>> engines;
    const qakb::SqlFilter warming =
        qakb::parseFilter(qakb::searchFilterText(qakb::searchFilterLines(QStringLiteral("zzqq"), qakb::SearchPlace::Both)),
                          columns);
    for (int w : workerCounts) {
        const qint64 anonBefore = procKb("RssAnon:");
        timer.restart();
        engines.push_back(std::make_unique<qakb::SearchEngine>(dbFile, w));
        qakb::SearchEngine &engine = *engines.back();
        const double openMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        engine.run(warming);
        const double firstMs = timer.nsecsElapsed() / 1e6;
        const qakb::SearchEngine::FileInfo first = engine.fileInfo();
        const qint64 anonAfter = procKb("RssAnon:");
        for (int i = 0; i < 4; ++i)
            engine.run(warming);
        timer.restart();
        engine.run(warming);
        const double warmMs = timer.nsecsElapsed() / 1e6;
        // The file mapped again, as after it was made anew.
        engine.dropCache();
        timer.restart();
        engine.run(warming);
        const double remapMs = timer.nsecsElapsed() / 1e6;
        std::printf("workers %d: opened in %.1f ms; a whole-table search took %.1f ms first (mapping the search file "
                    "of %lld rows), %.1f ms warm; mapped again and searched %.1f ms; RssAnon %.0f -> %.0f MB\n",
                    w, openMs, firstMs, first.rows, warmMs, remapMs, anonBefore / 1e3, anonAfter / 1e3);
    }
    std::printf("\n");

    std::printf("%-5s %-6s %-12s %7s %9s", "place", "branch", "search", "hits", "built-in");
    for (int w : workerCounts)
        std::printf("  %8s%-2d %6s", "w=", w, "ratio");
    std::printf("\n");

    bool same = true;
    std::vector<std::vector<double>> ratios(size_t(workerCounts.size()));
    std::vector<double> rareBothMs(size_t(workerCounts.size()));
    // Per search of the table: the built-in time and, per engine, the exact time.
    struct Search
    {
        int place;
        bool withBranch;
        const char *label;
        QString text;
        double builtinMs;
        std::vector<double> exactMs;
        qakb::SqlFilter filter;
        QVector<qint64> expected;
    };
    std::vector<Search> searches;
    for (int withBranch = 0; withBranch < 2; ++withBranch) {
        for (int place = 0; place < 3; ++place) {
            for (const auto &t : texts) {
                const QString text = qakb::searchFilterText(
                    qakb::searchFilterLines(t.text, qakb::SearchPlace(place), withBranch ? branch : QString()));
                const qakb::SqlFilter filter = qakb::parseFilter(text, columns);
                QVector<qint64> expected;
                const double builtinMs = medianMs(builtinRuns, [&] { expected = builtinSearch(builtin, filter); });
                searches.push_back({place, withBranch != 0, t.label, t.text, builtinMs, {}, filter, expected});
                std::printf("%-5d %-6s %-12s %7lld %9.1f", place, withBranch ? "yes" : "no", t.label,
                            qlonglong(expected.size()), builtinMs);
                for (int e = 0; e < int(engines.size()); ++e) {
                    QVector<qint64> rows;
                    const double ms = medianMs(runs, [&] { rows = engines[size_t(e)]->run(filter); });
                    const bool equal = rows == expected;
                    same = same && equal;
                    searches.back().exactMs.push_back(ms);
                    ratios[size_t(e)].push_back(builtinMs / ms);
                    if (place == 2 && !withBranch && t.text == rare)
                        rareBothMs[size_t(e)] = ms;
                    std::printf("  %9.2f %5.1fx%s%s", ms, builtinMs / ms,
                                engines[size_t(e)]->lastPath() == qakb::SearchEngine::Path::File ? "" : " sql",
                                equal ? "" : " DIFFERENT HITS");
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }

    // What walking the rows costs without any Like: the floor of a search
    // over the questions, for either side.
    {
        const qakb::SqlFilter filter = qakb::parseFilter(QStringLiteral("Q Is Null"), columns);
        QVector<qint64> expected;
        const double builtinMs = medianMs(builtinRuns, [&] { expected = builtinSearch(builtin, filter); });
        std::printf("%-5s %-6s %-12s %7lld %9.1f", "-", "no", "Q Is Null", qlonglong(expected.size()), builtinMs);
        for (const auto &engine : engines) {
            QVector<qint64> rows;
            const double ms = medianMs(runs, [&] { rows = engine->run(filter); });
            same = same && rows == expected;
            std::printf("  %9.2f %5.1fx%s", ms, builtinMs / ms, rows == expected ? "" : " DIFFERENT HITS");
        }
        std::printf("   (no Like: the cost of walking the rows, not in the summary)\n");
    }

    std::printf("\nworst and median ratio over all searches, and the whole-table rare-term search\n"
                "(place 2, no branch) against memmem over the same texts in memory with as many threads:\n");
    const QByteArray rareUtf8 = qakb::searchFilterLines(rare, qakb::SearchPlace::Both).isEmpty()
        ? QByteArray()
        : rare.toUtf8();
    for (int e = 0; e < int(engines.size()); ++e) {
        const int w = workerCounts[e];
        size_t hits = 0;
        const double scanMs = medianMs(runs, [&] { hits = memmemScan(allTexts, rareUtf8, w); });
        const auto &r = ratios[size_t(e)];
        std::printf("workers %d: worst %.1fx, median %.1fx, %d of %d searches at least 10x; "
                    "engine %.1f ms vs memmem %.1f ms (%zu texts hit) = %.2fx\n",
                    w, *std::min_element(r.begin(), r.end()), median(r),
                    int(std::count_if(r.begin(), r.end(), [](double x) { return x >= 10; })), int(r.size()),
                    rareBothMs[size_t(e)], scanMs, hits, rareBothMs[size_t(e)] / scanMs);
    }
    if (!engines.empty()) {
        // ---- Folded mode ----
        const qakb::SqlFilter foldWarming = qakb::parseFilter(
            qakb::searchFilterText(qakb::searchFilterLines(QStringLiteral("zzqq"), qakb::SearchPlace::Both, QString(),
                                                           qakb::SearchSpelling::Folded)),
            columns);
        std::printf("\nfolded mode: the same search file's folded texts\n");
        for (int e = 0; e < int(engines.size()); ++e) {
            for (int i = 0; i < 4; ++i)
                engines[size_t(e)]->run(foldWarming);
        }
        std::printf("\ntimes in ms; built-in = SQLite's LIKE running the exact search of the same text;\n"
                    "per engine: exact, folded, built-in / folded, folded / exact\n");
        std::printf("%-5s %-6s %-12s %7s %9s", "place", "branch", "search", "hits", "built-in");
        for (int w : workerCounts)
            std::printf("  %6s%-2d %8s %6s %5s", "w=", w, "folded", "b/f", "f/e");
        std::printf("\n");
        std::vector<std::vector<double>> foldRatios(size_t(workerCounts.size()));
        std::vector<std::vector<double>> foldCosts(size_t(workerCounts.size()));
        for (const Search &search : searches) {
            const QString text = qakb::searchFilterText(qakb::searchFilterLines(
                search.text, qakb::SearchPlace(search.place), search.withBranch ? branch : QString(),
                qakb::SearchSpelling::Folded));
            const qakb::SqlFilter filter = qakb::parseFilter(text, columns);
            const QVector<qint64> expected = builtinSearch(builtin, filter);
            std::printf("%-5d %-6s %-12s %7lld %9.1f", search.place, search.withBranch ? "yes" : "no", search.label,
                        qlonglong(expected.size()), search.builtinMs);
            for (int e = 0; e < int(engines.size()); ++e) {
                QVector<qint64> rows;
                const double ms = medianMs(runs, [&] { rows = engines[size_t(e)]->run(filter); });
                const bool equal = rows == expected;
                same = same && equal;
                const double exactMs = search.exactMs[size_t(e)];
                foldRatios[size_t(e)].push_back(search.builtinMs / ms);
                foldCosts[size_t(e)].push_back(ms / exactMs);
                std::printf("  %8.2f %8.2f %5.1fx %4.2fx%s%s", exactMs, ms, search.builtinMs / ms, ms / exactMs,
                            engines[size_t(e)]->lastPath() == qakb::SearchEngine::Path::File ? "" : " sql",
                            equal ? "" : " DIFFERENT HITS");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("\nfolded mode, worst and median over all searches (goal: built-in / folded >= 10x, "
                    "folded / exact <= 1.5x):\n");
        for (int e = 0; e < int(engines.size()); ++e) {
            const auto &r = foldRatios[size_t(e)];
            const auto &c = foldCosts[size_t(e)];
            std::printf("workers %d: built-in / folded worst %.1fx, median %.1fx, %d of %d at least 10x; "
                        "folded / exact worst %.2fx, median %.2fx, %d of %d at most 1.5x\n",
                        workerCounts[e], *std::min_element(r.begin(), r.end()), median(r),
                        int(std::count_if(r.begin(), r.end(), [](double x) { return x >= 10; })), int(r.size()),
                        *std::max_element(c.begin(), c.end()), median(c),
                        int(std::count_if(c.begin(), c.end(), [](double x) { return x <= 1.5; })), int(c.size()));
        }
    }

    std::printf("\npeak RSS (VmHWM) %s; now RssAnon %s, RssFile %s (mapped database pages, counted once per "
                "connection that touched them)\n",
                qPrintable(procStatus("VmHWM:")), qPrintable(procStatus("RssAnon:")),
                qPrintable(procStatus("RssFile:")));
    std::printf("no index: the engine scans the table itself; database file %.0f MB\n",
                QFileInfo(dbFile).size() / 1e6);
    // Whole processes: qakb-cli search against the sqlite3 tool.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cliRuns > 0 && (!QFileInfo::exists(cli) || tool.isEmpty())) {
        std::printf("\nwhole processes left out: %s not found\n", tool.isEmpty() ? "the sqlite3 tool" : qPrintable(cli));
    } else if (cliRuns > 0) {
        engines.clear(); // nothing of this process keeps the file open but the built-in connection
        const qint64 branchRoot = branch.section(QLatin1Char(','), 0, 0).toLongLong();
        const auto cliArgs = [&](const Search &t) {
            QStringList a{QStringLiteral("--data"), folder, QStringLiteral("search"), QStringLiteral("--place"),
                          QString::number(t.place)};
            if (t.withBranch)
                a << QStringLiteral("--branch") << QString::number(branchRoot);
            return a << QStringLiteral("--") << t.text;
        };
        const auto toolArgs = [&](const Search &t) {
            return QStringList{QStringLiteral("-batch"), QStringLiteral("-newline"), QStringLiteral("\x1e"), dbFile,
                               QStringLiteral("PRAGMA case_sensitive_like = ON;"),
                               QStringLiteral("SELECT rowid, P, Q2 FROM \"Main\" WHERE %1 ORDER BY rowid;")
                                   .arg(inlined(t.filter))};
        };
        const ProcessRun first = runProcess(cli, cliArgs(searches.front()));
        if (!first.ok)
            die(QStringLiteral("qakb-cli search failed: %1").arg(QString::fromLocal8Bit(first.err)));
        same = same && cliRows(first.out) == searches.front().expected;
        std::printf("\nwhole processes, %s search against the sqlite3 tool (%s) printing rowid, P and Q2 of the same "
                    "hits; median of %d runs each, wall time in ms\n",
                    qPrintable(cli), qPrintable(tool), cliRuns);
        std::printf("first qakb-cli run (%s, place %d): %.1f ms\n", searches.front().label, searches.front().place,
                    first.ms);
        std::printf("%-5s %-6s %-12s %7s %9s %9s %6s\n", "place", "branch", "search", "hits", "sqlite3", "qakb-cli",
                    "ratio");
        std::vector<double> cliRatios;
        for (const Search &t : searches) {
            std::vector<double> toolMs;
            std::vector<double> cliMs;
            bool equal = true;
            for (int r = 0; r < cliRuns; ++r) {
                // Side by side: each run of one followed by a run of the other.
                const ProcessRun a = runProcess(tool, toolArgs(t));
                const ProcessRun b = runProcess(cli, cliArgs(t));
                if (!a.ok || !b.ok)
                    die(QStringLiteral("a process failed: %1%2")
                            .arg(QString::fromLocal8Bit(a.err), QString::fromLocal8Bit(b.err)));
                toolMs.push_back(a.ms);
                cliMs.push_back(b.ms);
                equal = equal && toolRows(a.out) == t.expected && cliRows(b.out) == t.expected;
            }
            same = same && equal;
            const double ratio = median(toolMs) / median(cliMs);
            cliRatios.push_back(ratio);
            std::printf("%-5d %-6s %-12s %7lld %9.1f %9.1f %5.1fx%s\n", t.place, t.withBranch ? "yes" : "no", t.label,
                        qlonglong(t.expected.size()), median(toolMs), median(cliMs), ratio,
                        equal ? "" : " DIFFERENT HITS");
            std::fflush(stdout);
        }
        std::printf("whole processes: worst %.1fx, median %.1fx, %d of %d searches at least 5x\n",
                    *std::min_element(cliRatios.begin(), cliRatios.end()), median(cliRatios),
                    int(std::count_if(cliRatios.begin(), cliRatios.end(), [](double x) { return x >= 5; })),
                    int(cliRatios.size()));

        std::printf("\nwhole processes, %s search --fold against the sqlite3 tool running the exact search of the "
                    "same text; median of %d runs each, wall time in ms\n",
                    qPrintable(cli), cliRuns);
        std::printf("%-5s %-6s %-12s %7s %9s %9s %6s\n", "place", "branch", "search", "hits", "sqlite3", "--fold",
                    "ratio");
        std::vector<double> foldCliRatios;
        for (const Search &t : searches) {
            const QVector<qint64> expected = builtinSearch(
                builtin, qakb::parseFilter(qakb::searchFilterText(qakb::searchFilterLines(
                                               t.text, qakb::SearchPlace(t.place), t.withBranch ? branch : QString(),
                                               qakb::SearchSpelling::Folded)),
                                           columns));
            QStringList folded = cliArgs(t);
            folded.insert(3, QStringLiteral("--fold"));
            std::vector<double> toolMs;
            std::vector<double> cliMs;
            bool equal = true;
            for (int r = 0; r < cliRuns; ++r) {
                const ProcessRun a = runProcess(tool, toolArgs(t));
                const ProcessRun b = runProcess(cli, folded);
                if (!a.ok || !b.ok)
                    die(QStringLiteral("a process failed: %1%2")
                            .arg(QString::fromLocal8Bit(a.err), QString::fromLocal8Bit(b.err)));
                toolMs.push_back(a.ms);
                cliMs.push_back(b.ms);
                equal = equal && cliRows(b.out) == expected;
            }
            same = same && equal;
            const double ratio = median(toolMs) / median(cliMs);
            foldCliRatios.push_back(ratio);
            std::printf("%-5d %-6s %-12s %7lld %9.1f %9.1f %5.1fx%s\n", t.place, t.withBranch ? "yes" : "no", t.label,
                        qlonglong(expected.size()), median(toolMs), median(cliMs), ratio,
                        equal ? "" : " DIFFERENT HITS");
            std::fflush(stdout);
        }
        std::printf("whole processes, --fold: worst %.1fx, median %.1fx, %d of %d searches at least 5x\n",
                    *std::min_element(foldCliRatios.begin(), foldCliRatios.end()), median(foldCliRatios),
                    int(std::count_if(foldCliRatios.begin(), foldCliRatios.end(), [](double x) { return x >= 5; })),
                    int(foldCliRatios.size()));
    }
    engines.clear();
    sqlite3_close(builtin);
    if (!same)
        std::printf("MISMATCH: the engine and the built-in statement returned different rows\n");
    return same ? 0 : 1;
}
