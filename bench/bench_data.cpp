// Cost of the data module against plain SQLite statements doing the same work
// on the same generated knowledge base, in the same run.
//   bench_data [--subjects N] [--questions M] [--data DIR] [--runs R]
// Prints the median of R runs of each task and the ratio ours / plain.
#include "seed/DataFolder.h"
#include "data/uDM.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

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

struct Plain
{
    sqlite3 *db = nullptr;
    explicit Plain(const QString &file)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The same connection settings as the data module's.
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA mmap_size = 1073741824; PRAGMA case_sensitive_like = ON;",
                     nullptr, nullptr, nullptr);
    }
    ~Plain() { sqlite3_close(db); }
    std::vector<sqlite3_int64> rowids(const char *sql, sqlite3_int64 param, bool bind)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (bind)
            sqlite3_bind_int64(st, 1, param);
        std::vector<sqlite3_int64> out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return out;
    }
};

void report(const char *task, double ours, double plain)
{
    printf("%-34s %10.3f ms %10.3f ms %8.2fx\n", task, ours, plain, plain > 0 ? ours / plain : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    QCommandLineOption subjectsOpt("subjects", "subjects", "N", "5000");
    QCommandLineOption questionsOpt("questions", "questions", "M", "100000");
    QCommandLineOption dataOpt("data", "reuse or create the knowledge base in DIR", "DIR");
    QCommandLineOption runsOpt("runs", "runs per task", "R", "7");
    p.addOptions({subjectsOpt, questionsOpt, dataOpt, runsOpt});
    p.process(app);
    const int runs = p.value(runsOpt).toInt();

    QTemporaryDir tmp;
    const QString folder = p.isSet(dataOpt) ? p.value(dataOpt) : tmp.path();
    if (!QFileInfo::exists(folder + "/Database/Data.db")) {
        QElapsedTimer t;
        t.start();
        qakb::seed::initDataFolder(folder, {});
        qakb::seed::fillSynthetic(folder, p.value(subjectsOpt).toInt(), p.value(questionsOpt).toInt(), 42);
        printf("generated %s subjects, %s questions in %.1f s\n", qPrintable(p.value(subjectsOpt)),
               qPrintable(p.value(questionsOpt)), t.elapsed() / 1000.0);
    }
    const QString file = folder + "/Database/Data.db";

    // Subjects to choose and subjects five levels deep.
    Plain plain(file);
    const auto allSubjects = plain.rowids("SELECT SubID FROM Subject ORDER BY SubID", 0, false);
    std::vector<sqlite3_int64> chosen, deep;
    QRandomGenerator rng(7);
    for (int i = 0; i < 200; ++i)
        chosen.push_back(allSubjects[rng.bounded(int(allSubjects.size()))]);
    {
        TDM dm(folder);
        dm.openDatabase();
        dm.SubHTable->open();
        for (sqlite3_int64 id : allSubjects) {
            if (dm.ShowTreePath(QString::number(id)).count('/') == 4)
                deep.push_back(id);
            if (deep.size() >= 200)
                break;
        }
    }
    printf("%zu subjects, %zu at depth 5\n\n", allSubjects.size(), deep.size());
    printf("%-34s %13s %13s %9s\n", "task (median)", "data module", "plain SQL", "ratio");

    // 1. Opening the data module and its datasets.
    const double openOurs = medianMs(runs, [&] {
        TDM dm(folder);
        dm.openDatabase();
        dm.tbPic->open();
        dm.tbGraphic->open();
        dm.tbMain->open();
        dm.tbSubject->open();
        dm.tbSubSearch->open();
        dm.SubHTable->open();
    });
    const double openPlain = medianMs(runs, [&] {
        Plain c(file);
        c.rowids("SELECT rowid FROM tbPic WHERE PicID = 0", 0, false);
        c.rowids("SELECT rowid FROM tbGraphic ORDER BY rowid", 0, false);
        c.rowids("SELECT rowid FROM tbPic WHERE PicID = 1", 0, false);
        c.rowids("SELECT rowid FROM Main WHERE P = -1 ORDER BY rowid", 0, false);
        for (int i = 0; i < 2; ++i)
            c.rowids("SELECT rowid FROM Subject ORDER BY Parent, ItemOrder, SubID", 0, false);
        c.rowids("SELECT rowid FROM Subject WHERE Parent = 0 ORDER BY Parent, ItemOrder, SubID", 0, false);
    });
    report("open data module", openOurs, openPlain);

    TDM dm(folder);
    dm.openDatabase();
    dm.tbMain->open();
    dm.SubHTable->open();

    // 2. Choosing subjects: filter, refresh, count.
    size_t sink = 0;
    const double chooseOurs = medianMs(runs, [&] {
        for (sqlite3_int64 id : chosen) {
            dm.tbMain->setFilter("P = " + QString::number(id));
            dm.tbMain->refresh();
            sink += dm.tbMain->recordCount();
        }
    });
    const double choosePlain = medianMs(runs, [&] {
        for (sqlite3_int64 id : chosen)
            sink += plain.rowids("SELECT rowid FROM Main WHERE P = ? ORDER BY rowid", id, true).size();
    });
    report("choose 200 subjects", chooseOurs, choosePlain);

    // 3. Subject paths five levels deep.
    const double pathOurs = medianMs(runs, [&] {
        for (sqlite3_int64 id : deep)
            sink += dm.ShowTreePath(QString::number(id)).size();
    }, [&] { dm.SubHTable->refresh(); });
    const double pathPlain = medianMs(runs, [&] {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(plain.db, "SELECT Title, Parent FROM Subject WHERE SubID = ?", -1, &st, nullptr);
        for (sqlite3_int64 id : deep) {
            QString path;
            sqlite3_int64 cur = id;
            while (cur != 0) {
                sqlite3_bind_int64(st, 1, cur);
                if (sqlite3_step(st) != SQLITE_ROW) {
                    sqlite3_reset(st);
                    break;
                }
                const QString title = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                path = path.isEmpty() ? title : title + '/' + path;
                cur = sqlite3_column_int64(st, 1);
                sqlite3_reset(st);
            }
            sink += path.size();
        }
        sqlite3_finalize(st);
    });
    report("ShowTreePath x200 at depth 5", pathOurs, pathPlain);

    // 4. Walking 1,000 records, reading each title: the same window every run
    // (pages hot), and a different window each run (pages cold for both).
    dm.tbMain->setFilter(QString());
    dm.tbMain->refresh();
    const int total = dm.tbMain->recordCount();
    const qint64 firstRowid = dm.tbMain->rowIdAt(0);
    for (const bool moving : {false, true}) {
        int walkRun = 0;
        auto windowStart = [&](int run) { return moving ? (run * 7919) % qMax(1, total - 1000) : 0; };
        const double walkOurs = medianMs(runs, [&] {
            dm.tbMain->setRecNo(windowStart(walkRun++) + 1);
            for (int i = 0; i < 1000 && !dm.tbMain->eof(); ++i) {
                sink += dm.tbMain->asString(QStringLiteral("Q2")).size();
                dm.tbMain->next();
            }
        });
        walkRun = 0;
        const double walkPlain = medianMs(runs, [&] {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(plain.db, "SELECT Q2 FROM Main WHERE rowid >= ? ORDER BY rowid LIMIT 1000", -1, &st,
                               nullptr);
            // Rowids of a generated base are contiguous: position n is rowid first + n.
            sqlite3_bind_int64(st, 1, firstRowid + windowStart(walkRun++));
            while (sqlite3_step(st) == SQLITE_ROW)
                sink += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                                          sqlite3_column_bytes(st, 0)).size();
            sqlite3_finalize(st);
        });
        report(moving ? "walk 1,000 records, new window" : "walk 1,000 records, same window", walkOurs, walkPlain);
    }
    printf("\n(checksum %zu)\n", sink);
    return 0;
}
