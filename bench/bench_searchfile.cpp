// Times the making of the search file of a data folder's database against
// the sqlite3 tool writing the same texts to a file (select Q, A from Main),
// and reports the writer's peak resident memory.
//
//   bench_searchfile --data DIR [--runs N] [--sqlite3 PATH]
//
// The folder's search file is made anew --runs times (3); the tool runs as
// often, each run of one followed by a run of the other, with the output in
// the folder's Database/ (the same disk). Prints the median of each, their
// ratio, the file's size and the peak memory (VmHWM) of this process, which
// does nothing but write. The folder's database is only read.
#include "data/search/SearchFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qakb;

namespace {

long vmHwmKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString folder;
    QString tool = QStringLiteral("sqlite3");
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--sqlite3"))
            tool = args[i + 1];
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: bench_searchfile --data DIR [--runs N] [--sqlite3 PATH]\n");
        return 2;
    }
    const QString db = folder + QStringLiteral("/Database/Data.db");
    const QString out = db + QStringLiteral(".bench-texts");
    std::vector<double> writer, sqlite;
    for (int r = 0; r < runs; ++r) {
        QFile::remove(db + QStringLiteral(".search"));
        QElapsedTimer t;
        t.start();
        const SearchFileWrite result = writeSearchFile(db);
        writer.push_back(double(t.nsecsElapsed()) / 1e9);
        if (result != SearchFileWrite::Written) {
            std::fprintf(stderr, "the search file was not written (%d)\n", int(result));
            return 1;
        }
        t.restart();
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(tool, {QStringLiteral("-readonly"), db, QStringLiteral("select Q, A from Main")});
        p.waitForFinished(-1);
        sqlite.push_back(double(t.nsecsElapsed()) / 1e9);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(tool));
            return 1;
        }
    }
    const double w = median(writer), s = median(sqlite);
    std::printf("database           %.1f MB\n", double(QFileInfo(db).size()) / 1e6);
    std::printf("search file        %.1f MB\n", double(QFileInfo(db + QStringLiteral(".search")).size()) / 1e6);
    std::printf("sqlite3 output     %.1f MB\n", double(QFileInfo(out).size()) / 1e6);
    std::printf("writer             %.2f s (median of %d)\n", w, runs);
    std::printf("sqlite3 select     %.2f s\n", s);
    std::printf("ratio              %.2f\n", s > 0 ? w / s : 0.0);
    std::printf("writer peak memory %.1f MB (VmHWM of this process)\n", double(vmHwmKb()) / 1024.0);
    QFile::remove(out);
    return 0;
}
