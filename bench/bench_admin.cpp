// Cost of the administrator's import against plain work on the same bytes and
// the same database, in the same run.
//   bench_admin [--pairs N] [--subjects S] [--questions M] [--runs R] [--data DIR]
// (a) reading a generated import file of N marked pairs into pairs, against a
//     plain line split of the same file (read() and memchr);
// (b) saving N pairs through the import's save path, against one prepared
//     INSERT per pair inside one transaction in plain SQLite;
// then one whole import (read and save, one transaction) with its peak
// resident memory (VmHWM).
// Prints the median of R runs of each task and the ratio ours / plain.
#include "seed/DataFolder.h"
#include "core/ImportReader.h"
#include "data/ImportSave.h"
#include "data/history/History.h"
#include "data/uDM.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &setup = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *task, double ours, double plain)
{
    printf("%-40s %10.1f ms %10.1f ms %8.2fx\n", task, ours, plain, plain > 0 ? ours / plain : 0.0);
}

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident size.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Persian-looking words, with the letters the reading folds and some runs
// of spaces, so the cleaning has work to do.
QByteArray text(QRandomGenerator &rng, int bytes)
{
    static const QStringList words = QStringLiteral(
        "\u06A9\u062A\u0627\u0628 \u0633\u0644\u0627\u0645 \u067E\u0627\u0633\u062E \u0646\u0645\u0627\u0632 "
        "\u0631\u0648\u0632\u0647 \u062D\u062C \u0632\u06A9\u0627\u062A \u062E\u0645\u0633 \u0639\u0644\u0649 "
        "\u0645\u0648\u0633\u0649 \u0627\u0645\u0627\u0645 \u0634\u0631\u0639\u06CC \u062D\u06A9\u0645 "
        "\u0648\u0636\u0648 \u063A\u0633\u0644 \u062A\u06CC\u0645\u0645 2024 (\u0627\u0644\u0641)")
                                         .split(QLatin1Char(' '));
    QByteArray out;
    out.reserve(bytes + 40);
    while (out.size() < bytes) {
        out += words.at(rng.bounded(int(words.size()))).toUtf8();
        out += rng.bounded(20) == 0 ? "   " : " ";
        if (rng.bounded(40) == 0)
            out += "\r\n";
    }
    return out;
}

// N pairs of about 3 KB each; returns the file's size.
qint64 writeImportFile(const QString &path, int pairs)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator rng(11);
    const QByteArray q = qakb::kImportQuestionMarker + ' ';
    const QByteArray a = qakb::kImportAnswerMarker + ' ';
    for (int i = 0; i < pairs; ++i)
        f.write(q + text(rng, 300 + rng.bounded(400)) + "\r\n" + a + text(rng, 2000 + rng.bounded(1000)) + "\r\n");
    return f.size();
}

// The reading's sink that only counts: the reader alone is measured.
struct CountingSink : qakb::ImportSink
{
    qint64 pairs = 0;
    qint64 bytes = 0;
    void addQuestion(QByteArrayView q, QByteArrayView q2) override
    {
        ++pairs;
        bytes += q.size() + q2.size();
    }
    void setAnswer(QByteArrayView a) override { bytes += a.size(); }
};

// Keeps every pair in memory for the save benchmark.
struct PairStore : qakb::ImportSink
{
    struct Pair
    {
        QByteArray q, q2, a;
    };
    std::vector<Pair> pairs;
    void addQuestion(QByteArrayView q, QByteArrayView q2) override { pairs.push_back({q.toByteArray(), q2.toByteArray(), {}}); }
    void setAnswer(QByteArrayView a) override { pairs.back().a = a.toByteArray(); }
};

qint64 plainLineSplit(const QString &path, qint64 chunk)
{
    const int fd = open(path.toLocal8Bit().constData(), O_RDONLY);
    std::vector<char> buf(static_cast<size_t>(chunk));
    qint64 lines = 0;
    ssize_t got;
    while ((got = read(fd, buf.data(), buf.size())) > 0) {
        const char *p = buf.data();
        const char *e = p + got;
        while (const void *hit = memchr(p, '\n', size_t(e - p))) {
            ++lines;
            p = static_cast<const char *>(hit) + 1;
        }
    }
    close(fd);
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    QCommandLineOption pairsOpt("pairs", "marked pairs in the import file", "N", "100000");
    QCommandLineOption subjectsOpt("subjects", "subjects of the base", "S", "5000");
    QCommandLineOption questionsOpt("questions", "questions of the base", "M", "100000");
    QCommandLineOption dataOpt("data", "reuse or create the knowledge base in DIR", "DIR");
    QCommandLineOption runsOpt("runs", "runs per task", "R", "5");
    p.addOptions({pairsOpt, subjectsOpt, questionsOpt, dataOpt, runsOpt});
    p.process(app);
    const int runs = p.value(runsOpt).toInt();
    const int pairs = p.value(pairsOpt).toInt();

    QTemporaryDir tmp;
    const QString folder = p.isSet(dataOpt) ? p.value(dataOpt) : tmp.filePath(QStringLiteral("kb"));
    if (!QFileInfo::exists(folder + "/Database/Data.db")) {
        QElapsedTimer t;
        t.start();
        qakb::seed::initDataFolder(folder, {});
        qakb::seed::fillSynthetic(folder, p.value(subjectsOpt).toInt(), p.value(questionsOpt).toInt(), 42);
        printf("generated %s subjects, %s questions in %.1f s\n", qPrintable(p.value(subjectsOpt)),
               qPrintable(p.value(questionsOpt)), t.elapsed() / 1000.0);
    }
    const QString dbFile = folder + "/Database/Data.db";
    const QString importFile = tmp.filePath(QStringLiteral("import.txt"));
    {
        QElapsedTimer t;
        t.start();
        const qint64 size = writeImportFile(importFile, pairs);
        printf("import file: %d pairs, %.1f MB, written in %.1f s\n\n", pairs, size / 1048576.0, t.elapsed() / 1000.0);
    }
    printf("%-40s %13s %13s %9s\n", "task (median)", "ours", "plain", "ratio");

    // (a) Reading into pairs against a plain line split of the same bytes.
    qint64 counted = 0;
    const double readOurs = medianMs(runs, [&] {
        CountingSink sink;
        qakb::ImportReader reader(sink);
        reader.readFile(importFile);
        counted = sink.pairs;
    });
    qint64 lines = 0;
    const double readPlain = medianMs(runs, [&] { lines = plainLineSplit(importFile, 4 << 20); });
    report("(a) read file into pairs", readOurs, readPlain);
    if (counted != pairs)
        printf("  !! read %lld pairs, expected %d\n", counted, pairs);

    // (b) Saving the pairs: the import's save path against plain SQLite. Each
    // run starts from the same base (the rows of the run before removed).
    PairStore store;
    {
        qakb::ImportReader reader(store);
        reader.readFile(importFile);
    }
    qint64 firstNew = 0;
    {
        qakb::Database db;
        db.open(dbFile);
        qakb::Statement st = db.prepare(QStringLiteral("SELECT coalesce(max(rowid), 0) + 1 FROM Main"));
        st.step();
        firstNew = st.int64(0);
    }
    qint64 subject = 1;
    // The removal is not recorded in the change history, and the rows the
    // run before recorded there go too: each run starts from the same file.
    auto cleanUp = [&] {
        qakb::Database db;
        db.open(dbFile);
        {
            qakb::Database::Transaction tx(db);
            qakb::history::Pause unrecorded(db);
            qakb::Statement st = db.prepare(QStringLiteral("DELETE FROM Main WHERE rowid >= ?"));
            st.bind(1, firstNew);
            st.step();
            unrecorded.resume();
            tx.commit();
        }
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    const double saveOurs = medianMs(
        runs,
        [&] {
            TDM dm(folder);
            dm.openDatabase();
            qakb::Database &db = dm.database();
            qakb::Database::Transaction tx(db);
            qakb::ImportSaver saver(db, subject);
            for (const PairStore::Pair &pair : store.pairs) {
                saver.addQuestion(pair.q, pair.q2);
                saver.setAnswer(pair.a);
            }
            saver.finish();
            tx.commit();
        },
        cleanUp);
    const double savePlain = medianMs(
        runs,
        [&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO Main (Q2, Q, A, P, Lang, Mazhab) VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
            const QByteArray mazhab = QStringLiteral("\u0634\u06CC\u0639\u0647").toUtf8();
            for (const PairStore::Pair &pair : store.pairs) {
                sqlite3_bind_text(st, 1, pair.q2.constData(), int(pair.q2.size()), SQLITE_STATIC);
                sqlite3_bind_text(st, 2, pair.q.constData(), int(pair.q.size()), SQLITE_STATIC);
                sqlite3_bind_text(st, 3, pair.a.constData(), int(pair.a.size()), SQLITE_STATIC);
                sqlite3_bind_int64(st, 4, subject);
                sqlite3_bind_text(st, 5, "Fa", 2, SQLITE_STATIC);
                sqlite3_bind_text(st, 6, mazhab.constData(), int(mazhab.size()), SQLITE_STATIC);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        },
        cleanUp);
    report("(b) save pairs in one transaction", saveOurs, savePlain);
    store.pairs.clear();
    store.pairs.shrink_to_fit();

    // One whole import as qakb-cli import runs it, and its peak memory.
    cleanUp();
    resetPeak();
    const qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    qint64 saved = 0;
    {
        TDM dm(folder);
        dm.openDatabase();
        qakb::Database &db = dm.database();
        qakb::Database::Transaction tx(db);
        qakb::ImportSaver saver(db, subject);
        qakb::ImportReader reader(saver);
        reader.readFile(importFile);
        saved = saver.finish();
        tx.commit();
    }
    const double whole = t.nsecsElapsed() / 1e6;
    const qint64 peak = statusKb("VmHWM:");
    cleanUp();
    printf("\nwhole import (read + save): %lld pairs in %.1f ms\n", saved, whole);
    printf("resident memory: %.1f MB before, peak %.1f MB during the import (VmHWM)\n", rssBefore / 1024.0,
           peak / 1024.0);
    printf("(%lld lines in the file)\n", lines);
    return 0;
}
