// Cost of a backup of the knowledge base against a plain file copy of the
// same database, in the same run.
//   bench_backup [--subjects S] [--questions M] [--runs R] [--data DIR]
// A folder is generated (S subjects, M questions) unless --data names one.
// Measured, R runs each, medians printed:
// (a) cp of Database/Data.db to a new file in the same folder;
// (b) a backup through SqliteBackupStore (online backup API into a build
//     folder, fsync, rename), ratio against (a);
// (c) SQLite's VACUUM INTO to a new file, for comparison with (b).
#include "Backup.h"
#include "DataFolder.h"
#include "Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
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
    printf("%-40s %10.1f ms %8.2fx\n", "backup (online backup API, fsync, rename)", backup, backup / cp);
    printf("%-40s %10.1f ms %8.2fx\n", "VACUUM INTO (for comparison)", vacuum, vacuum / cp);
    return 0;
}
