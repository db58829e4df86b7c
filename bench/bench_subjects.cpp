// The subject tree commands against hand-written SQL doing the same work, on
// a generated knowledge base of 5,000 subjects and 100,000 questions (or a
// copy of the data folder given with --data DIR, never changed), in the same
// run and on the same kind of connection:
//  - deleting a branch of about 1,000 subjects with their questions (each run
//    on a fresh copy of the database file; only the command is timed);
//  - a move up among 100 siblings, once with the siblings numbered 1..100
//    (two rows change) and once with every ItemOrder empty (all are written).
//
//   bench_subjects [--data DIR] [--runs N] [--move-runs N]
//
// Prints medians in ms and the ratio editor / plain. Exits with 1 when the
// editor and the plain statements ever leave different results.
#include "data/Database.h"
#include "data/SubjectEditor.h"
#include "data/SubjectHierarchy.h"
#include "seed/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kSubjects = 5000;
constexpr int kQuestions = 100000;
constexpr int kBranchTarget = 1000;
constexpr int kSiblings = 100;

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(2);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        die(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(error)));
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        die(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(db))));
    return stmt;
}

void stepDone(sqlite3 *db, sqlite3_stmt *stmt)
{
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_reset(stmt);
}

qint64 scalar(sqlite3 *db, const char *sql, qint64 arg = 0)
{
    sqlite3_stmt *st = prepare(db, sql);
    sqlite3_bind_int64(st, 1, arg);
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

// The plain branch delete: the branch by a recursive query into a temporary
// table, then two deletes. Returns the numbers of questions and subjects.
QPair<qint64, qint64> plainDeleteBranch(sqlite3 *db, qint64 id)
{
    exec(db, "BEGIN");
    exec(db, "CREATE TEMP TABLE IF NOT EXISTS branch (id INTEGER PRIMARY KEY)");
    exec(db, "DELETE FROM branch");
    sqlite3_stmt *walk = prepare(db, "WITH RECURSIVE t(id) AS (SELECT ?1 UNION SELECT s.SubID FROM Subject s "
                                     "JOIN t ON s.Parent = t.id) INSERT INTO branch SELECT id FROM t");
    sqlite3_bind_int64(walk, 1, id);
    stepDone(db, walk);
    sqlite3_finalize(walk);
    exec(db, "DELETE FROM Main WHERE P IN (SELECT id FROM branch)");
    const qint64 questions = sqlite3_changes(db);
    exec(db, "DELETE FROM Subject WHERE SubID IN (SELECT id FROM branch)");
    const qint64 subjects = sqlite3_changes(db);
    exec(db, "COMMIT");
    return {questions, subjects};
}

// The plain move up: read the siblings in order, write the numbers that
// change, in one transaction.
int plainMoveUp(sqlite3 *db, sqlite3_stmt *select, sqlite3_stmt *update, qint64 parent, qint64 id)
{
    exec(db, "BEGIN");
    std::vector<std::pair<qint64, qint64>> rows; // SubID, ItemOrder (-1 empty)
    sqlite3_bind_int64(select, 1, parent);
    int at = -1;
    while (sqlite3_step(select) == SQLITE_ROW) {
        const qint64 sub = sqlite3_column_int64(select, 0);
        if (sub == id)
            at = int(rows.size());
        rows.emplace_back(sub, sqlite3_column_type(select, 1) == SQLITE_NULL ? -1 : sqlite3_column_int64(select, 1));
    }
    sqlite3_reset(select);
    int written = 0;
    if (at > 0) {
        for (int k = 0; k < int(rows.size()); ++k) {
            const qint64 n = k == at ? k : k == at - 1 ? k + 2 : k + 1;
            if (rows[k].second == n)
                continue;
            sqlite3_bind_int64(update, 1, n);
            sqlite3_bind_int64(update, 2, rows[k].first);
            stepDone(db, update);
            ++written;
        }
    }
    exec(db, "COMMIT");
    return written;
}

QString siblingOrders(sqlite3 *db, qint64 parent)
{
    sqlite3_stmt *st = prepare(db, "SELECT group_concat(SubID || ':' || ifnull(ItemOrder, '-'), ' ') FROM "
                                   "(SELECT SubID, ItemOrder FROM Subject WHERE Parent = ?1 ORDER BY ItemOrder, SubID)");
    sqlite3_bind_int64(st, 1, parent);
    sqlite3_step(st);
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString dataDir;
    int runs = 7;
    int moveRuns = 301;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data"))
            dataDir = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--move-runs"))
            moveRuns = std::max(1, args[i + 1].toInt());
        else
            die(QStringLiteral("usage: bench_subjects [--data DIR] [--runs N] [--move-runs N]"));
    }
    if (args.size() % 2 == 0)
        die(QStringLiteral("usage: bench_subjects [--data DIR] [--runs N] [--move-runs N]"));

    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary folder"));
    const QString folder = tmp.filePath(QStringLiteral("kb"));
    const QString base = folder + QStringLiteral("/Database/Data.db");
    QElapsedTimer timer;
    timer.start();
    if (dataDir.isEmpty()) {
        qakb::seed::initDataFolder(folder, {});
        qakb::seed::fillSynthetic(folder, kSubjects, kQuestions, 42);
        std::printf("generated %d subjects and %d questions in %.1f s\n", kSubjects, kQuestions,
                    timer.elapsed() / 1000.0);
    } else {
        QDir().mkpath(folder + QStringLiteral("/Database"));
        if (!QFile::copy(dataDir + QStringLiteral("/Database/Data.db"), base))
            die(QStringLiteral("cannot copy %1/Database/Data.db").arg(dataDir));
    }

    // The branch closest to 1,000 subjects, and a parent of 100 new siblings.
    qint64 branchId = 0;
    int branchSize = 0;
    qint64 siblingParent = 0;
    qint64 firstSibling = 0;
    {
        qakb::Database db;
        db.open(base, qakb::Database::Mode::ReadWrite);
        const qakb::SubjectHierarchy h = qakb::SubjectHierarchy::read(db);
        std::vector<int> sizes(h.size(), 1);
        const QVector<int> order = h.preorder();
        for (int k = int(order.size()) - 1; k >= 0; --k) {
            const int p = h.parentOf(order[k]);
            if (p >= 0)
                sizes[p] += sizes[order[k]];
        }
        for (int n = 0; n < h.size(); ++n) {
            if (branchId == 0 || std::abs(sizes[n] - kBranchTarget) < std::abs(branchSize - kBranchTarget)) {
                branchId = h.subject(n).id;
                branchSize = sizes[n];
            }
        }
        qakb::SubjectEditor editor(db);
        siblingParent = editor.insert(0, QStringLiteral("bench siblings"));
        qakb::Database::Transaction tx(db);
        for (int i = 0; i < kSiblings; ++i) {
            const qint64 id = editor.insert(siblingParent, QStringLiteral("sibling %1").arg(i + 1));
            if (i == 0)
                firstSibling = id;
        }
        tx.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const qint64 branchQuestions = [&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(base.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const qint64 total = scalar(db, "SELECT count(*) FROM Main");
        sqlite3_close(db);
        return total;
    }();
    std::printf("base: %.0f MB, %lld questions; branch of subject %lld has %d subjects\n",
                QFileInfo(base).size() / 1e6, branchQuestions, branchId, branchSize);

    bool same = true;

    // (c1) Branch delete, each run on a fresh copy, the two sides alternating.
    std::vector<double> ours, plain;
    const QString work = tmp.filePath(QStringLiteral("work.db"));
    for (int run = 0; run < 2 * runs; ++run) {
        const bool editorTurn = (run % 2 == 0) == (run / 2 % 2 == 0);
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-wal"));
        QFile::remove(work + QStringLiteral("-shm"));
        if (!QFile::copy(base, work))
            die(QStringLiteral("cannot copy the base"));
        qakb::Database db;
        db.open(work, qakb::Database::Mode::ReadWrite);
        if (editorTurn) {
            qakb::SubjectEditor editor(db);
            qakb::SubjectEditor::DeletedBranch d;
            ours.push_back(timeMs([&] { d = editor.deleteBranch(branchId); }));
            if (d.subjects.size() != branchSize)
                same = false;
        } else {
            QPair<qint64, qint64> counts;
            plain.push_back(timeMs([&] { counts = plainDeleteBranch(db.handle(), branchId); }));
            if (counts.second != branchSize)
                same = false;
        }
        const qint64 left = scalar(db.handle(), "SELECT count(*) FROM Main");
        static qint64 leftBefore = -1;
        if (leftBefore >= 0 && left != leftBefore)
            same = false;
        leftBefore = left;
        if (run == 0)
            std::printf("the branch holds %lld questions\n", branchQuestions - left);
    }
    const double delOurs = median(ours), delPlain = median(plain);
    std::printf("\n(c) times in ms, median of %d runs each; ratio = editor / plain\n", runs);
    std::printf("%-44s %10s %10s %7s\n", "", "editor", "plain", "ratio");
    std::printf("%-44s %10.2f %10.2f %7.2f\n", "delete a branch with its questions", delOurs, delPlain,
                delOurs / delPlain);

    // (c2) Move up among 100 siblings on one connection.
    qakb::Database db;
    db.open(base, qakb::Database::Mode::ReadWrite);
    sqlite3 *h = db.handle();
    qakb::SubjectEditor editor(db);
    sqlite3_stmt *select = prepare(h, "SELECT SubID, ItemOrder FROM Subject WHERE Parent = ?1 ORDER BY ItemOrder, SubID");
    sqlite3_stmt *update = prepare(h, "UPDATE Subject SET ItemOrder = ?1 WHERE SubID = ?2");
    sqlite3_stmt *numbered = prepare(h, "UPDATE Subject SET ItemOrder = SubID - ?2 + 1 WHERE Parent = ?1");
    sqlite3_stmt *empty = prepare(h, "UPDATE Subject SET ItemOrder = NULL WHERE Parent = ?1");
    const qint64 chosen = firstSibling + kSiblings / 2;
    for (bool fresh : {false, true}) {
        std::vector<double> o, p;
        QString orderOurs, orderPlain;
        for (int run = 0; run < 2 * moveRuns; ++run) {
            sqlite3_stmt *reset = fresh ? empty : numbered;
            sqlite3_bind_int64(reset, 1, siblingParent);
            sqlite3_bind_int64(reset, 2, firstSibling);
            stepDone(h, reset);
            if (run % 2 == 0) {
                o.push_back(timeMs([&] { editor.moveUp(chosen); }));
                orderOurs = siblingOrders(h, siblingParent);
            } else {
                p.push_back(timeMs([&] { plainMoveUp(h, select, update, siblingParent, chosen); }));
                orderPlain = siblingOrders(h, siblingParent);
            }
        }
        if (orderOurs != orderPlain)
            same = false;
        const double mo = median(o), mp = median(p);
        std::printf("%-44s %10.3f %10.3f %7.2f\n",
                    fresh ? "move up among 100 unnumbered siblings" : "move up among 100 numbered siblings", mo, mp,
                    mo / mp);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    sqlite3_finalize(numbered);
    sqlite3_finalize(empty);
    if (!same) {
        std::printf("\nthe editor and the plain statements left different results\n");
        return 1;
    }
    return 0;
}
