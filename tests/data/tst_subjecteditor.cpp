// The subject tree commands on a real database: the renumbering of move up
// and move down, branch deletion, moves, refusals, subjects deleted by
// another client, and that every command happens completely or not at all,
// even when a trigger fails half way or the process is killed.
#include "data/Database.h"
#include "data/SubjectEditor.h"
#include "data/SubjectHierarchy.h"
#include "TestFolder.h"

#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace qakb;
using Fault = SubjectEditError::Fault;

Q_DECLARE_METATYPE(Fault)

namespace {

// Everything of the two tables the commands touch, as one text.
QString snapshot(Database &db)
{
    QString out;
    // NULL apart from every text, on either backend.
    auto quoted = [](const Statement &st, int i) {
        return st.isNull(i) ? QStringLiteral("NULL") : QLatin1Char('\'') + st.text(i) + QLatin1Char('\'');
    };
    Statement s = db.prepare("SELECT SubID, Parent, ItemOrder, Title FROM Subject ORDER BY SubID");
    while (s.step())
        out += QStringLiteral("S%1 %2 %3 %4\n").arg(s.text(0), s.text(1), quoted(s, 2), quoted(s, 3));
    Statement m = db.prepare("SELECT rowid, P, Q FROM Main ORDER BY rowid");
    while (m.step())
        out += QStringLiteral("M%1 %2 %3\n").arg(m.text(0), quoted(m, 1), quoted(m, 2));
    return out;
}

// Rows of Subject and Main written through the connection (a write of an
// unchanged value counted too), counted by temporary triggers installed at
// the first call; the rows the change history writes beside them are not.
qint64 totalChanges(Database &db)
{
    if (db.isServer()) // no change history there
        return db.totalChanges();
    db.exec("CREATE TEMP TABLE IF NOT EXISTS writes (n INTEGER NOT NULL)");
    Statement has = db.prepare("SELECT count(*) FROM temp.writes");
    has.step();
    if (has.int64(0) == 0) {
        db.exec("INSERT INTO temp.writes VALUES (0)");
        for (const char *table : {"Subject", "Main"}) {
            for (const char *op : {"INSERT", "UPDATE", "DELETE"})
                db.exec(QStringLiteral("CREATE TEMP TRIGGER count_%1_%2 AFTER %2 ON main.%1 "
                                       "BEGIN UPDATE writes SET n = n + 1; END")
                            .arg(QLatin1String(table), QLatin1String(op)));
        }
    }
    Statement st = db.prepare("SELECT n FROM temp.writes");
    st.step();
    return st.int64(0);
}

// Children of a parent in the tree's order as "title=ItemOrder" ("-" for empty).
QStringList childOrders(TestFolder &f, qint64 parent)
{
    QStringList out;
    Statement st = f.db().prepare(
        QStringLiteral("SELECT Title, ItemOrder FROM Subject WHERE Parent = ? ORDER BY ItemOrder%1, SubID")
            .arg(f.db().dialect().nullsFirst()));
    st.bind(1, parent);
    while (st.step())
        out << st.text(0) + '=' + (st.isNull(1) ? QStringLiteral("-") : st.text(1));
    return out;
}

// Runs a command that must fail with the given fault and change nothing.
void expectFault(TestFolder &f, Fault fault, const std::function<void()> &command)
{
    const QString before = snapshot(f.db());
    const quint64 stamp = f.db().changeStamp();
    try {
        command();
        QFAIL("the command was not refused");
    } catch (const SubjectEditError &e) {
        QCOMPARE(e.fault(), fault);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(snapshot(f.db()), before);
    QCOMPARE(f.db().changeStamp(), stamp);
}

QVariant orderValue(const QString &text)
{
    return text == "-" ? QVariant() : QVariant(text.toInt());
}

// ---- child process for the kill tests ------------------------------------
// tst_subjecteditor --child DBFILE delete|up|down ID
// Registers test_hold(), which says "held" and then waits to be killed, so
// that a trigger created by the test stops the command half way.

void holdForever(sqlite3_context *ctx, int, sqlite3_value **)
{
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

int runChild(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    try {
        Database db;
        db.open(QString::fromLocal8Bit(argv[2]), Database::Mode::ReadWrite);
        sqlite3_create_function(db.handle(), "test_hold", 0, SQLITE_UTF8, nullptr, holdForever, nullptr, nullptr);
        SubjectEditor editor(db);
        const qint64 id = QByteArray(argv[4]).toLongLong();
        std::fputs("start\n", stdout);
        std::fflush(stdout);
        if (std::strcmp(argv[3], "delete") == 0)
            editor.deleteBranch(id);
        else if (std::strcmp(argv[3], "up") == 0)
            editor.moveUp(id);
        else
            editor.moveDown(id);
        std::fputs("done\n", stdout);
        return 0;
    } catch (const DataError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace

class TestSubjectEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveUpAndDownRenumberTheSiblings_data()
    {
        QTest::addColumn<QStringList>("initial"); // title=ItemOrder in insertion (SubID) order
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("step"); // -1 up, +1 down
        QTest::addColumn<QStringList>("expected"); // tree order afterwards
        QTest::addColumn<bool>("moved");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {

        const QStringList abc{"A=1", "B=2", "C=3"};
        const QStringList abcd{"A=1", "B=2", "C=3", "D=4"};
            QTest::addRow("%s (%s)", "three siblings, up on the last", qPrintable(suffix)) << abc << "C" << -1 << QStringList{"A=1", "C=2", "B=3"} << true << backend;
            QTest::addRow("%s (%s)", "three siblings, down on the first", qPrintable(suffix)) << abc << "A" << 1 << QStringList{"B=1", "A=2", "C=3"} << true << backend;
            QTest::addRow("%s (%s)", "three siblings, up on the middle", qPrintable(suffix)) << abc << "B" << -1 << QStringList{"B=1", "A=2", "C=3"} << true << backend;
            QTest::addRow("%s (%s)", "four siblings, down on the second", qPrintable(suffix))
                << abcd << "B" << 1 << QStringList{"A=1", "C=2", "B=3", "D=4"} << true << backend;
            QTest::addRow("%s (%s)", "four siblings, up on the third", qPrintable(suffix))
                << abcd << "C" << -1 << QStringList{"A=1", "C=2", "B=3", "D=4"} << true << backend;
            QTest::addRow("%s (%s)", "four siblings, up on the last", qPrintable(suffix))
                << abcd << "D" << -1 << QStringList{"A=1", "B=2", "D=3", "C=4"} << true << backend;
            QTest::addRow("%s (%s)", "up on the first writes nothing", qPrintable(suffix)) << abc << "A" << -1 << abc << false << backend;
            QTest::addRow("%s (%s)", "down on the last writes nothing", qPrintable(suffix)) << abc << "C" << 1 << abc << false << backend;
            QTest::addRow("%s (%s)", "a single child moves nowhere", qPrintable(suffix)) << QStringList{"A=7"} << "A" << -1 << QStringList{"A=7"} << false << backend;
            QTest::addRow("%s (%s)", "empty ItemOrder, up on the last", qPrintable(suffix))
                << QStringList{"A=-", "B=-", "C=-"} << "C" << -1 << QStringList{"A=1", "C=2", "B=3"} << true << backend;
            QTest::addRow("%s (%s)", "empty ItemOrder, down on the first", qPrintable(suffix))
                << QStringList{"A=-", "B=-", "C=-"} << "A" << 1 << QStringList{"B=1", "A=2", "C=3"} << true << backend;
            QTest::addRow("%s (%s)", "empty ItemOrder, up on the first writes nothing", qPrintable(suffix))
                << QStringList{"A=-", "B=-", "C=-"} << "A" << -1 << QStringList{"A=-", "B=-", "C=-"} << false << backend;
            QTest::addRow("%s (%s)", "new subject with empty ItemOrder stands first", qPrintable(suffix))
                << QStringList{"A=1", "B=2", "C=-"} << "A" << -1 << QStringList{"A=1", "C=2", "B=3"} << true << backend;
            QTest::addRow("%s (%s)", "new subject with empty ItemOrder, down on it", qPrintable(suffix))
                << QStringList{"A=1", "B=2", "C=-"} << "C" << 1 << QStringList{"A=1", "C=2", "B=3"} << true << backend;
            QTest::addRow("%s (%s)", "ties in ItemOrder follow SubID", qPrintable(suffix))
                << QStringList{"A=5", "B=5", "C=5"} << "C" << -1 << QStringList{"A=1", "C=2", "B=3"} << true << backend;
            QTest::addRow("%s (%s)", "ties, down on the first of them", qPrintable(suffix))
                << QStringList{"A=2", "B=2", "C=1"} << "A" << 1 << QStringList{"C=1", "B=2", "A=3"} << true << backend;
            QTest::addRow("%s (%s)", "gaps are closed", qPrintable(suffix))
                << QStringList{"A=10", "B=20", "C=30", "D=40"} << "C" << 1 << QStringList{"A=1", "B=2", "D=3", "C=4"} << true << backend;
            QTest::addRow("%s (%s)", "numbers out of insertion order", qPrintable(suffix))
                << QStringList{"A=3", "B=1", "C=2"} << "A" << -1 << QStringList{"B=1", "A=2", "C=3"} << true << backend;
        }
    }

    void moveUpAndDownRenumberTheSiblings()
    {
        QFETCH(QStringList, initial);
        QFETCH(QString, chosen);
        QFETCH(int, step);
        QFETCH(QStringList, expected);
        QFETCH(bool, moved);

        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 parent = f.addSubject(0, 1, "parent");
        // Subjects elsewhere with the same numbers must not be touched.
        const qint64 cousin = f.addSubject(0, 2, "cousin");
        for (const char *t : {"x", "y", "z"})
            f.addSubject(cousin, QVariant(), t);
        QHash<QString, qint64> ids;
        for (const QString &row : initial)
            ids.insert(row.section('=', 0, 0), f.addSubject(parent, orderValue(row.section('=', 1)), row.section('=', 0, 0)));
        const QStringList cousinsBefore = childOrders(f, cousin);
        const QStringList rootsBefore = childOrders(f, 0);
        const QStringList before = childOrders(f, parent);
        const qint64 changesBefore = totalChanges(f.db());
        const quint64 stampBefore = f.db().changeStamp();

        SubjectEditor editor(f.db());
        const SubjectEditor::Reorder r = step < 0 ? editor.moveUp(ids.value(chosen)) : editor.moveDown(ids.value(chosen));

        QCOMPARE(childOrders(f, parent), expected);
        QCOMPARE(r.moved, moved);
        QCOMPARE(childOrders(f, cousin), cousinsBefore);
        QCOMPARE(childOrders(f, 0), rootsBefore);
        // Exactly the rows whose number changed were written, and reported.
        QHash<QString, QString> old;
        for (const QString &row : before)
            old.insert(row.section('=', 0, 0), row.section('=', 1));
        QStringList changed;
        for (const QString &row : expected) {
            if (old.value(row.section('=', 0, 0)) != row.section('=', 1))
                changed << row;
        }
        QStringList reported;
        for (const SubjectEditor::OrderChange &c : r.written)
            reported << ids.key(c.id) + '=' + QString::number(c.itemOrder);
        changed.sort();
        reported.sort();
        QCOMPARE(reported, changed);
        QCOMPARE(totalChanges(f.db()) - changesBefore, qint64(changed.size()));
        if (moved) {
            // The chosen subject exchanged places with its neighbour.
            int at = 0;
            while (before.at(at).section('=', 0, 0) != chosen)
                ++at;
            QCOMPARE(r.otherId, ids.value(before.at(at + step).section('=', 0, 0)));
            QVERIFY(f.db().changeStamp() > stampBefore);
        } else {
            QVERIFY(r.written.isEmpty());
            QCOMPARE(f.db().changeStamp(), stampBefore);
        }
    }

    void repeatedMovesKeepDistinctNumbers_data() { TestFolder::addBackendColumn(); }
    void repeatedMovesKeepDistinctNumbers()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        QVector<qint64> ids;
        for (int i = 0; i < 6; ++i)
            ids << f.addSubject(0, QVariant(), QString(QChar('A' + i)));
        SubjectEditor editor(f.db());
        // Walk F up to the top, then A (now second) down to the bottom.
        for (int i = 0; i < 6; ++i)
            editor.moveUp(ids.last());
        for (int i = 0; i < 6; ++i)
            editor.moveDown(ids.first());
        QCOMPARE(childOrders(f, 0), (QStringList{"F=1", "B=2", "C=3", "D=4", "E=5", "A=6"}));
    }

    void insertStoresTheTitleAsTyped_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "quotes", qPrintable(suffix)) << "it's \"quoted\"" << backend;
            QTest::addRow("%s (%s)", "like wildcards", qPrintable(suffix)) << "100% _of_ it" << backend;
            QTest::addRow("%s (%s)", "blanks around, kept", qPrintable(suffix)) << "  spaced  " << backend;
            QTest::addRow("%s (%s)", "newline", qPrintable(suffix)) << "two\nlines" << backend;
            QTest::addRow("%s (%s)", "letters not normalised", qPrintable(suffix)) << QString::fromUtf8("ى ک ی") << backend;
            QTest::addRow("%s (%s)", "empty", qPrintable(suffix)) << "" << backend;
            QTest::addRow("%s (%s)", "SQL text", qPrintable(suffix)) << "x'); DROP TABLE Subject; --" << backend;
            QTest::addRow("%s (%s)", "the longest title", qPrintable(suffix)) << QString(SubjectEditor::kTitleMaxLength, QChar(0x0628)) << backend;
        }
    }

    void insertStoresTheTitleAsTyped()
    {
        QFETCH(QString, title);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 parent = f.addSubject(0, 1, "parent");
        SubjectEditor editor(f.db());
        const qint64 root = editor.insert(0, title);
        const qint64 child = editor.insert(parent, title);
        for (qint64 id : {root, child}) {
            Statement st = f.db().prepare("SELECT Title, ItemOrder, Parent FROM Subject WHERE SubID = ?");
            st.bind(1, id);
            QVERIFY(st.step());
            QCOMPARE(st.text(0), title);
            QVERIFY(!st.value(0).isNull());
            QVERIFY(st.isNull(1));
            QCOMPARE(st.int64(2), id == root ? 0 : parent);
        }
        QVERIFY(root != parent && child != root);
    }

    void renameStoresTheTitle_data() { TestFolder::addBackendColumn(); }
    void renameStoresTheTitle()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 a = f.addSubject(0, 1, "old");
        const qint64 b = f.addSubject(0, 2, "other");
        SubjectEditor editor(f.db());
        editor.rename(a, "new 'name' 50%");
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE SubID = ? AND Title = ?", {a, "new 'name' 50%"}), 1);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE SubID = ? AND Title = 'other'", {b}), 1);
        editor.rename(a, "");
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE SubID = ? AND Title = ''", {a}), 1);
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            QTest::addRow("%s (%s)", "insert under a missing parent", qPrintable(suffix)) << "insert under 999" << Fault::NoSuchParent << backend;
            QTest::addRow("%s (%s)", "insert a title one too long", qPrintable(suffix)) << "insert long" << Fault::TitleTooLong << backend;
            QTest::addRow("%s (%s)", "rename to 10000 characters", qPrintable(suffix)) << "rename long" << Fault::TitleTooLong << backend;
            QTest::addRow("%s (%s)", "rename a missing subject", qPrintable(suffix)) << "rename 999" << Fault::NoSuchSubject << backend;
            QTest::addRow("%s (%s)", "move under itself", qPrintable(suffix)) << "under self" << Fault::IntoOwnBranch << backend;
            QTest::addRow("%s (%s)", "move under its child", qPrintable(suffix)) << "under child" << Fault::IntoOwnBranch << backend;
            QTest::addRow("%s (%s)", "move under its grandchild", qPrintable(suffix)) << "under grandchild" << Fault::IntoOwnBranch << backend;
            QTest::addRow("%s (%s)", "move under a missing subject", qPrintable(suffix)) << "under 999" << Fault::NoSuchParent << backend;
            QTest::addRow("%s (%s)", "move a missing subject", qPrintable(suffix)) << "move 999" << Fault::NoSuchSubject << backend;
            QTest::addRow("%s (%s)", "delete a missing subject", qPrintable(suffix)) << "delete 999" << Fault::NoSuchSubject << backend;
            QTest::addRow("%s (%s)", "move up a missing subject", qPrintable(suffix)) << "up 999" << Fault::NoSuchSubject << backend;
            QTest::addRow("%s (%s)", "move down a missing subject", qPrintable(suffix)) << "down 999" << Fault::NoSuchSubject << backend;
            QTest::addRow("%s (%s)", "move to the root a missing subject", qPrintable(suffix)) << "root 999" << Fault::NoSuchSubject << backend;
        }
    }

    void refusalsWriteNothing()
    {
        QFETCH(QString, command);
        QFETCH(Fault, fault);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 top = f.addSubject(0, 1, "top");
        const qint64 child = f.addSubject(top, 1, "child");
        const qint64 grandchild = f.addSubject(child, 1, "grandchild");
        f.addQuestion(top, "q");
        SubjectEditor editor(f.db());
        const QString tooLong(SubjectEditor::kTitleMaxLength + 1, 'x');
        const QHash<QString, std::function<void()>> commands{
            {"insert under 999", [&] { editor.insert(999, "t"); }},
            {"insert long", [&] { editor.insert(0, tooLong); }},
            {"rename long", [&] { editor.rename(top, QString(10000, 'y')); }},
            {"rename 999", [&] { editor.rename(999, "t"); }},
            {"under self", [&] { editor.moveUnder(top, top); }},
            {"under child", [&] { editor.moveUnder(top, child); }},
            {"under grandchild", [&] { editor.moveUnder(top, grandchild); }},
            {"under 999", [&] { editor.moveUnder(child, 999); }},
            {"move 999", [&] { editor.moveUnder(999, top); }},
            {"delete 999", [&] { editor.deleteBranch(999); }},
            {"up 999", [&] { editor.moveUp(999); }},
            {"down 999", [&] { editor.moveDown(999); }},
            {"root 999", [&] { editor.moveToRoot(999); }},
        };
        QVERIFY(commands.contains(command));
        expectFault(f, fault, commands.value(command));
        // The connection is left clean: the next command works and lasts.
        editor.rename(grandchild, "after");
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE Title = 'after'"), 1);
    }

    void subjectDeletedByAnotherClientIsReported_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<TestFolder::Backend>("backend");
        for (const auto &[suffix, backend] : TestFolder::backends()) {
            for (const char *c : {"rename", "delete", "up", "down", "root", "under", "under it", "insert under it"})
                QTest::addRow("%s (%s)", c, qPrintable(suffix)) << c << backend;
        }
    }
    void subjectDeletedByAnotherClientIsReported()
    {
        QFETCH(QString, command);
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 top = f.addSubject(0, 1, "top");
        const qint64 gone = f.addSubject(top, 2, "gone");
        const qint64 other = f.addSubject(top, 1, "other");
        f.addQuestion(gone, "q of gone");
        SubjectEditor editor(f.db());
        {
            Database second;
            f.openAnother(second);
            second.exec("DELETE FROM Subject WHERE SubID = " + QString::number(gone));
        }
        const QHash<QString, std::function<void()>> commands{
            {"rename", [&] { editor.rename(gone, "t"); }},
            {"delete", [&] { editor.deleteBranch(gone); }},
            {"up", [&] { editor.moveUp(gone); }},
            {"down", [&] { editor.moveDown(gone); }},
            {"root", [&] { editor.moveToRoot(gone); }},
            {"under", [&] { editor.moveUnder(gone, other); }},
            {"under it", [&] { editor.moveUnder(other, gone); }},
            {"insert under it", [&] { editor.insert(gone, "new"); }},
        };
        const bool asParent = command.endsWith("it");
        expectFault(f, asParent ? Fault::NoSuchParent : Fault::NoSuchSubject, commands.value(command));
    }

    void deleteBranchRemovesTwoLevelsAndTheirQuestions_data() { TestFolder::addBackendColumn(); }
    void deleteBranchRemovesTwoLevelsAndTheirQuestions()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 other = f.addSubject(0, 1, "other");
        const qint64 top = f.addSubject(0, 2, "top");
        const qint64 c1 = f.addSubject(top, 1, "c1");
        const qint64 c2 = f.addSubject(top, 2, "c2");
        const qint64 g1 = f.addSubject(c1, 1, "g1");
        const qint64 g2 = f.addSubject(c1, 2, "g2");
        const qint64 otherChild = f.addSubject(other, 1, "other child");
        QVector<qint64> doomed, kept;
        for (int i = 0; i < 3; ++i) {
            for (qint64 s : {top, c1, c2, g1, g2})
                doomed << f.addQuestion(s, QStringLiteral("q%1-%2").arg(s).arg(i));
            kept << f.addQuestion(other, "kept") << f.addQuestion(otherChild, "kept too");
        }
        kept << f.addQuestion(0, "no subject") << f.addQuestion(QVariant(), "null subject")
             << f.addQuestion(999, "dangling subject");

        SubjectEditor editor(f.db());
        const SubjectEditor::DeletedBranch d = editor.deleteBranch(top);

        QCOMPARE(d.subjects, (QVector<qint64>{top, c1, g1, g2, c2}));
        QVector<qint64> reported = d.questions;
        std::sort(reported.begin(), reported.end());
        QCOMPARE(reported, doomed);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject"), 2);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE SubID IN (?, ?)", {other, otherChild}), 2);
        QVector<qint64> left;
        Statement st = f.db().prepare("SELECT rowid FROM Main ORDER BY rowid");
        while (st.step())
            left << st.int64(0);
        std::sort(kept.begin(), kept.end());
        QCOMPARE(left, kept);

        // A leaf goes alone.
        const SubjectEditor::DeletedBranch leaf = editor.deleteBranch(otherChild);
        QCOMPARE(leaf.subjects, (QVector<qint64>{otherChild}));
        QCOMPARE(leaf.questions.size(), 3);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ?", {other}), 3);
    }

    void deleteBranchFollowsTheHierarchyThroughLoops_data() { TestFolder::addBackendColumn(); }
    void deleteBranchFollowsTheHierarchyThroughLoops()
    {
        // Two subjects naming each other hang under no root; the walk cuts the
        // loop and the delete takes what the walk gives, no more.
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 a = f.addSubject(0, 1, "a");
        const qint64 b = f.addSubject(a, 1, "b");
        const qint64 c = f.addSubject(b, 1, "c");
        f.exec("UPDATE Subject SET Parent = ? WHERE SubID = ?", {c, a}); // a -> c -> b -> a
        const qint64 keep = f.addSubject(0, 1, "keep");
        for (qint64 s : {a, b, c, keep})
            f.addQuestion(s, "q");
        // The loop is cut at b (first in index order), so c's branch is c, a.
        QCOMPARE(SubjectHierarchy::read(f.db()).loopCuts(), QVector<qint64>{b});
        const QVector<qint64> walk{c, a};
        SubjectEditor editor(f.db());
        const SubjectEditor::DeletedBranch d = editor.deleteBranch(c);
        QCOMPARE(d.subjects, walk);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject WHERE SubID = ?", {b}), 1);
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject"), qint64(4 - walk.size()));
        QCOMPARE(f.scalar("SELECT count(*) FROM Main"), qint64(4 - walk.size()));
        // What is left of the loop hangs from a missing parent and goes alone.
        QCOMPARE(editor.deleteBranch(b).subjects, QVector<qint64>{b});
        QCOMPARE(f.scalar("SELECT count(*) FROM Subject"), 1);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ?", {keep}), 1);
    }

    void moveToRootKeepsItemOrder_data() { TestFolder::addBackendColumn(); }
    void moveToRootKeepsItemOrder()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 top = f.addSubject(0, 1, "top");
        const qint64 child = f.addSubject(top, 7, "child");
        const qint64 grandchild = f.addSubject(child, 1, "grandchild");
        SubjectEditor editor(f.db());
        QVERIFY(editor.moveToRoot(child));
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {child}), 0);
        QCOMPARE(f.scalar("SELECT ItemOrder FROM Subject WHERE SubID = ?", {child}), 7);
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {grandchild}), child);
        // A root subject: nothing written.
        const qint64 changes = totalChanges(f.db());
        const quint64 stamp = f.db().changeStamp();
        QVERIFY(!editor.moveToRoot(top));
        QVERIFY(!editor.moveToRoot(child));
        QCOMPARE(totalChanges(f.db()), changes);
        QCOMPARE(f.db().changeStamp(), stamp);
    }

    void moveUnderChangesOnlyParent_data() { TestFolder::addBackendColumn(); }
    void moveUnderChangesOnlyParent()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 a = f.addSubject(0, 1, "a");
        const qint64 b = f.addSubject(0, 2, "b");
        const qint64 a1 = f.addSubject(a, 5, "a1");
        const qint64 a11 = f.addSubject(a1, 1, "a11");
        f.addQuestion(a1, "q");
        SubjectEditor editor(f.db());
        editor.moveUnder(a1, b);
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {a1}), b);
        QCOMPARE(f.scalar("SELECT ItemOrder FROM Subject WHERE SubID = ?", {a1}), 5);
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {a11}), a1);
        QCOMPARE(f.scalar("SELECT count(*) FROM Main WHERE P = ?", {a1}), 1);
        // Its current parent again, a sibling's child, and back to a root.
        editor.moveUnder(a1, b);
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {a1}), b);
        editor.moveUnder(a, a11); // a is not above a11 any more
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {a}), a11);
        editor.moveUnder(a, 0);
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {a}), 0);
        // Now b is above a11: moving b under a11 would make a loop.
        expectFault(f, Fault::IntoOwnBranch, [&] { editor.moveUnder(b, a11); });
    }

    void moveUnderEndsOnALoopInTheData_data() { TestFolder::addBackendColumn(); }
    void moveUnderEndsOnALoopInTheData()
    {
        QFETCH(TestFolder::Backend, backend);
        QAKB_OPEN_TEST_FOLDER(f, backend);
        const qint64 x = f.addSubject(0, 1, "x");
        const qint64 y = f.addSubject(x, 1, "y");
        f.exec("UPDATE Subject SET Parent = ? WHERE SubID = ?", {y, x}); // x <-> y
        const qint64 z = f.addSubject(0, 2, "z");
        SubjectEditor editor(f.db());
        editor.moveUnder(z, y); // the walk up from y repeats and stops
        QCOMPARE(f.scalar("SELECT Parent FROM Subject WHERE SubID = ?", {z}), y);
        expectFault(f, Fault::IntoOwnBranch, [&] { editor.moveUnder(x, y); });
    }

    void failureHalfWayChangesNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("delete, the last subject refused")
            << "delete" << "BEFORE DELETE ON Subject WHEN old.Title = 'c2'";
        QTest::newRow("delete, a question refused")
            << "delete" << "BEFORE DELETE ON Main WHEN old.Q = 'q of g2'";
        QTest::newRow("move up, a middle write refused")
            << "up" << "BEFORE UPDATE OF ItemOrder ON Subject WHEN new.Title = 's3'";
        QTest::newRow("move down, the last write refused")
            << "down" << "BEFORE UPDATE OF ItemOrder ON Subject WHEN new.Title = 's5'";
        QTest::newRow("move under refused") << "under" << "BEFORE UPDATE OF Parent ON Subject";
        QTest::newRow("insert refused") << "insert" << "BEFORE INSERT ON Subject";
        QTest::newRow("rename refused") << "rename" << "BEFORE UPDATE OF Title ON Subject";
    }
    void failureHalfWayChangesNothing()
    {
        QFETCH(QString, command);
        QFETCH(QString, trigger);
        TestFolder f;
        const qint64 top = f.addSubject(0, 1, "top");
        const qint64 c1 = f.addSubject(top, 1, "c1");
        const qint64 c2 = f.addSubject(top, 2, "c2");
        const qint64 g1 = f.addSubject(c1, 1, "g1");
        const qint64 g2 = f.addSubject(c1, 2, "g2");
        const QHash<qint64, QString> titles{{top, "top"}, {c1, "c1"}, {c2, "c2"}, {g1, "g1"}, {g2, "g2"}};
        for (auto it = titles.cbegin(); it != titles.cend(); ++it)
            f.addQuestion(it.key(), "q of " + it.value());
        QVector<qint64> row;
        for (int i = 1; i <= 5; ++i)
            row << f.addSubject(c2, QVariant(), QStringLiteral("s%1").arg(i));
        f.exec("CREATE TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        const QString before = snapshot(f.db());
        const quint64 stamp = f.db().changeStamp();

        SubjectEditor editor(f.db());
        const QHash<QString, std::function<void()>> commands{
            {"delete", [&] { editor.deleteBranch(top); }},
            {"up", [&] { editor.moveUp(row.at(3)); }},
            {"down", [&] { editor.moveDown(row.at(0)); }},
            {"under", [&] { editor.moveUnder(g2, c2); }},
            {"insert", [&] { editor.insert(c2, "new"); }},
            {"rename", [&] { editor.rename(c2, "new"); }},
        };
        try {
            commands.value(command)();
            QFAIL("the trigger did not refuse");
        } catch (const SubjectEditError &) {
            QFAIL("a failing statement is no refusal of the editor");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("refused by the test"), qPrintable(e.message()));
        }
        QCOMPARE(snapshot(f.db()), before);
        // Work rolled back after it wrote makes the cursors read again (they
        // may have seen its rows); it never counts as a change that stayed.
        QVERIFY(f.db().changeStamp() >= stamp);
        // Once the trigger is gone the same command goes through.
        f.exec("DROP TRIGGER refuse");
        commands.value(command)();
        QVERIFY(snapshot(f.db()) != before);
    }

    void killedCommandLeavesAllOrNothing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("hold"); // trigger that stops the child half way, or empty
        QTest::addColumn<int>("delayMs");  // without a hold: kill this long after the start
        QTest::newRow("delete held after half the questions")
            << "delete" << "AFTER DELETE ON Main WHEN old.Q = 'half'" << 0;
        QTest::newRow("delete held at the last subject")
            << "delete" << "AFTER DELETE ON Subject WHEN old.Title = 'last'" << 0;
        QTest::newRow("move up held after the first write")
            << "up" << "AFTER UPDATE OF ItemOrder ON Subject WHEN new.Title = 'sib 2'" << 0;
        QTest::newRow("move down held near the last write")
            << "down" << "AFTER UPDATE OF ItemOrder ON Subject WHEN new.Title = 'sib 299'" << 0;
        for (int delay : {0, 20, 80})
            QTest::addRow("delete killed %d ms after the start", delay) << "delete" << QString() << delay;
    }
    void killedCommandLeavesAllOrNothing()
    {
        QFETCH(QString, op);
        QFETCH(QString, hold);
        QFETCH(int, delayMs);
        TestFolder f;
        // A branch of 1 + 20 + 200 subjects with 30 questions each, an
        // outside subject with its own questions, 300 unnumbered siblings.
        const qint64 top = f.addSubject(0, 1, "top");
        const qint64 outside = f.addSubject(0, 2, "outside");
        const qint64 sibParent = f.addSubject(0, 3, "siblings");
        QVector<qint64> branch{top};
        {
            Database::Transaction tx(f.db());
            for (int i = 0; i < 20; ++i) {
                const qint64 c = f.addSubject(top, i, QStringLiteral("c%1").arg(i));
                branch << c;
                for (int j = 0; j < 10; ++j)
                    branch << f.addSubject(c, j, i == 19 && j == 9 ? QStringLiteral("last") : QStringLiteral("g"));
            }
            const QString answer(2000, QChar(0x0633));
            for (int k = 0; k < branch.size(); ++k) {
                for (int j = 0; j < 30; ++j)
                    f.addQuestion(branch.at(k), k == branch.size() / 2 && j == 0 ? QStringLiteral("half") : "q", answer);
            }
            for (int j = 0; j < 50; ++j)
                f.addQuestion(outside, "outside", answer);
            for (int i = 1; i <= 300; ++i)
                f.addSubject(sibParent, QVariant(), QStringLiteral("sib %1").arg(i));
            tx.commit();
        }
        const qint64 sib150 = f.scalar("SELECT SubID FROM Subject WHERE Title = 'sib 150'");
        if (!hold.isEmpty())
            f.exec("CREATE TRIGGER hold " + hold + " BEGIN SELECT test_hold(); END");
        const QString before = snapshot(f.db());
        const QString file = f.db().fileName();
        f.db().close();

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", file, op, QString::number(op == "delete" ? top : sib150)});
        QVERIFY(child.waitForStarted());
        const QByteArray waitFor = hold.isEmpty() ? "start\n" : "held\n";
        QByteArray out;
        while (!out.contains(waitFor) && child.state() == QProcess::Running) {
            child.waitForReadyRead(-1);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains(waitFor), child.readAllStandardError().constData());
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        child.kill();
        child.waitForFinished(-1);
        out += child.readAllStandardOutput();

        Database db;
        db.open(file, Database::Mode::ReadWrite);
        Statement check = db.prepare("PRAGMA integrity_check");
        QVERIFY(check.step());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
        const QString after = snapshot(db);
        if (!hold.isEmpty()) {
            QCOMPARE(after, before); // killed inside the transaction
            return;
        }
        if (after == before)
            return; // killed before the commit
        // Otherwise the whole branch is gone and nothing else changed.
        auto count = [&](const QString &sql) {
            Statement st = db.prepare(sql);
            st.step();
            return st.int64(0);
        };
        QCOMPARE(count("SELECT count(*) FROM Subject"), qint64(3 + 300 - 1));
        QCOMPARE(count("SELECT count(*) FROM Main"), qint64(50));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Main WHERE P = %1").arg(outside)), qint64(50));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSubjectEditor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_subjecteditor.moc"
