// Cost of a backup of the knowledge base against a plain file copy of the
// same database, in the same run.
//   bench_backup [--subjects S] [--questions M] [--runs R] [--data DIR]
// A folder is generated (S subjects, M questions) unless --data names one.
// Measured, R runs each, medians printed:
// (a) cp of Database/Data.db to a new file in the same folder;
// (b) a backup through SqliteBackupStore (the log emptied, the file copied
//     under a write lock, fsync, rename), ratio against (a);
// (c) cp followed by sync of the copy: a plain copy that reached the disk;
// (d) SQLite's online backup API page by page (what a backup falls back to
//     while a reader holds the log) and (e) VACUUM INTO, both without fsync,
//     for comparison.
#include "data/Backup.h"
#include "seed/DataFolder.h"
#include "data/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &after)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
        after();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({"subjects", "subjects", "S", "5000"});
    p.addOption({"questions", "questions", "M", "100000"});
    p.addOption({"runs", "runs", "R", "5"});
    p.addOption({"data", "existing data folder", "DIR"});
    p.process(app);
    const int runs = std::max(1, p.value("runs").toInt());

    QTemporaryDir temp;
    QString folder = p.value("data");
    if (folder.isEmpty()) {
        folder = temp.filePath("kb");
        qakb::seed::InitOptions options;
        options.adminPassword = QStringLiteral("bench");
        const int subjects = p.value("subjects").toInt();
        const int questions = p.value("questions").toInt();
        options.fill = [&](qakb::Database &db) { return qakb::seed::fillSynthetic(db, subjects, questions, 1); };
        qakb::seed::initDataFolder(folder, options);
    }
    qakb::SqliteBackupStore store(folder);
    const QString db = store.databaseFile();
    const QString copy = QFileInfo(db).path() + QStringLiteral("/bench-copy.db");
    printf("database %s: %.1f MB, %d runs\n", qPrintable(db), QFileInfo(db).size() / 1048576.0, runs);

    // Warm the page cache the same way for everyone.
    QProcess::execute(QStringLiteral("cp"), {db, copy});
    QFile::remove(copy);

    const double cp = medianMs(
        runs, [&] { QProcess::execute(QStringLiteral("cp"), {db, copy}); }, [&] { QFile::remove(copy); });
    QString made;
    const double backup = medianMs(
        runs, [&] { made = store.backup(); }, [&] { QFile::remove(made); });
    const double cpSync = medianMs(
        runs,
        [&] {
            QProcess::execute(QStringLiteral("cp"), {db, copy});
            QProcess::execute(QStringLiteral("sync"), {copy});
        },
        [&] { QFile::remove(copy); });
    const double pages = medianMs(
        runs,
        [&] {
            sqlite3 *src = nullptr;
            sqlite3 *dst = nullptr;
            sqlite3_open_v2(db.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_open_v2(copy.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            sqlite3_exec(dst, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
            sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
            while (sqlite3_backup_step(b, 4096) == SQLITE_OK) {
            }
            sqlite3_backup_finish(b);
            sqlite3_close(dst);
            sqlite3_close(src);
        },
        [&] { QFile::remove(copy); });
    const double vacuum = medianMs(
        runs,
        [&] {
            qakb::Database d;
            d.open(db, qakb::Database::Mode::ReadOnly);
            d.exec(QStringLiteral("VACUUM INTO '%1'").arg(copy));
        },
        [&] { QFile::remove(copy); });

    printf("%-40s %10s %10s\n", "task", "median", "vs cp");
    printf("%-40s %10.1f ms %8.2fx\n", "cp of Data.db", cp, 1.0);
    printf("%-40s %10.1f ms %8.2fx\n", "backup (locked copy, fsync, rename)", backup, backup / cp);
    printf("%-40s %10.1f ms %8.2fx\n", "cp and sync of the copy", cpSync, cpSync / cp);
    printf("%-40s %10.1f ms %8.2fx\n", "online backup API, no fsync", pages, pages / cp);
    printf("%-40s %10.1f ms %8.2fx\n", "VACUUM INTO, no fsync", vacuum, vacuum / cp);
    printf("backup / cp = %.2f (goal: at most 2), backup / (cp and sync) = %.2f\n", backup / cp, backup / cpSync);
    return 0;
}
