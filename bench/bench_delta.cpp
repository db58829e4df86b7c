// What keeping the search file current costs while an administrator saves
// questions one after another.
//   bench_delta --data DIR [--saves N]
// DIR is a data folder (qakb-cli generate makes one); it is copied to a
// temporary folder first and left as it was. On the copy: the search file is
// made (time), then N saves (every third a new question, the others a
// changed question), each in its own transaction as the editor makes it
// (one command of the change history where the base has one),
// through a connection that keeps the search file current, then N more with
// the keeper off: the time of a save with and without it (median and the
// slowest tenth), the delta's largest size, the merges made in the
// background and the time of a merge made to the end, and the peak resident
// memory (VmHWM). At the end the file and the database must agree.
#include "data/KnowledgeBase.h"
#include "data/history/History.h"
#include "data/search/SearchFileWriter.h"
#include "data/search/SearchFileKeeper.h"
#include "match/SearchLayers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qakb;

namespace {

qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir() ? !copyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// One save as the question editor makes it.
double save(Database &db, int i, qint64 maxRowid, qint64 subject)
{
    QElapsedTimer t;
    t.start();
    Database::Transaction tx(db);
    // Marked as one command of the change history, as the editor marks it.
    history::Command cmd(db, i % 3 == 0 ? history::Kind::QuestionInsert : history::Kind::QuestionEdit, subject);
    if (i % 3 == 0) {
        Statement st = db.prepare(QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','x')"));
        st.bindAll({subject, QStringLiteral("پرسش تازه %1").arg(i), QStringLiteral("پرسش تازه %1").arg(i),
                    QStringLiteral("پاسخ تازه %1 ").arg(i).repeated(40)});
        st.step();
    } else {
        Statement st = db.prepare(QStringLiteral("UPDATE Main SET Q = ?, A = ? WHERE rowid = ?"));
        st.bindAll({QStringLiteral("پرسش ویراسته %1").arg(i), QStringLiteral("پاسخ ویراسته %1 ").arg(i).repeated(40),
                    1 + qint64(QRandomGenerator::global()->bounded(quint64(maxRowid)))});
        st.step();
    }
    cmd.close();
    tx.commit();
    return t.nsecsElapsed() / 1e6;
}

qint64 scalar(Database &db, const QString &sql)
{
    Statement st = db.prepare(sql);
    return st.step() ? st.int64(0) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("data"), QStringLiteral("data folder"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("saves"), QStringLiteral("saves"), QStringLiteral("N"), QStringLiteral("200")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("data"))) {
        fprintf(stderr, "bench_delta --data DIR [--saves N]\n");
        return 2;
    }
    const int saves = parser.value(QStringLiteral("saves")).toInt();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    if (!copyFolder(parser.value(QStringLiteral("data")), folder)) {
        fprintf(stderr, "cannot copy the folder\n");
        return 1;
    }
    QFile::remove(folder + QStringLiteral("/Database/Data.db.search"));
    QFile::remove(folder + QStringLiteral("/Database/Data.db.search-delta"));
    const QString dbFile = folder + QStringLiteral("/Database/Data.db");

    Database db;
    openKnowledgeBase(db, dbFile, Access::ReadWrite);
    const qint64 maxRowid = scalar(db, QStringLiteral("SELECT max(rowid) FROM Main"));
    const qint64 subject = scalar(db, QStringLiteral("SELECT min(SubID) FROM Subject"));
    QElapsedTimer t;
    t.start();
    if (writeSearchFile(dbFile) != SearchFileWrite::Written) {
        fprintf(stderr, "cannot make the search file\n");
        return 1;
    }
    const double fullMs = t.nsecsElapsed() / 1e6;
    const qint64 baseSize = QFileInfo(dbFile + QStringLiteral(".search")).size();
    printf("rows %lld, search file %.1f MB made in %.0f ms; merge bound %.0f kB\n", scalar(db, "SELECT count(*) FROM Main"),
           baseSize / 1e6, fullMs, SearchFileKeeper::mergeBound(baseSize) / 1e3);

    auto *keeper = dynamic_cast<SearchFileKeeper *>(db.commitObserver());
    std::vector<double> kept;
    qint64 largestDelta = 0;
    int merges = 0;
    bool wasMerging = false;
    for (int i = 0; i < saves; ++i) {
        kept.push_back(save(db, i, maxRowid, subject));
        largestDelta = std::max(largestDelta, QFileInfo(dbFile + QLatin1String(kSearchDeltaSuffix)).size());
        if (keeper->merging() && !wasMerging)
            ++merges;
        wasMerging = keeper->merging();
    }
    const int written = keeper->written();
    keeper->waitForMerge();
    t.restart();
    const SearchFileWrite merged = mergeSearchDelta(dbFile);
    const double mergeMs = t.nsecsElapsed() / 1e6;

    SearchLayers layers;
    const bool current = openSearchLayers(QFile::encodeName(dbFile).toStdString(), layers) == SearchFileState::Current;
    const qint64 rows = scalar(db, "SELECT count(*) FROM Main");
    const bool agree = current && !layers.delta && layers.base->rows() == size_t(rows);

    db.setCommitObserver(nullptr);
    std::vector<double> plain;
    for (int i = 0; i < saves; ++i)
        plain.push_back(save(db, i, maxRowid, subject));

    printf("%-44s %10s %10s\n", "save", "median", "90th pct");
    printf("%-44s %7.2f ms %7.2f ms\n", "with the search file kept current", percentile(kept, 0.5),
           percentile(kept, 0.9));
    printf("%-44s %7.2f ms %7.2f ms\n", "without", percentile(plain, 0.5), percentile(plain, 0.9));
    printf("saves %d, deltas written %d, largest delta %.1f kB, background merges %d\n", saves, written,
           largestDelta / 1e3, merges);
    printf("merge at the end: %s in %.0f ms; file current after: %s\n",
           merged == SearchFileWrite::Written ? "written" : merged == SearchFileWrite::Current ? "nothing to merge" : "failed",
           mergeMs, agree ? "yes" : "NO");
    printf("peak resident memory %.1f MB\n", peakKb() / 1e3);
    return agree ? 0 : 1;
}
