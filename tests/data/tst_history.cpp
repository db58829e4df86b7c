// The change history on a real data folder: every command of the program is
// one entry, taken back to exactly the rows before it and brought back again
// to exactly the rows after it; a change others depend on is refused whole;
// another program's writes are recorded as such; pruning by age and size;
// the upgrade of a database made before the history; and an undo killed half
// way leaves the old state or the new one.
#include "data/ImportStage.h"
#include "data/Schema.h"
#include "data/SubjectEditor.h"
#include "data/history/History.h"
#include "data/history/HistorySchema.h"
#include "data/uDM.h"
#include "look/LookEditor.h"
#include "seed/DataFolder.h"

#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace qakb;
using history::Kind;

namespace {

// Every row of the watched tables with its key and the exact type of each
// value (quote() tells 1 from '1' and NULL from '').
QString snapshot(Database &db)
{
    const QStringList queries{
        QStringLiteral("SELECT SubID, quote(Parent), quote(ItemOrder), quote(Title) FROM Subject ORDER BY SubID"),
        QStringLiteral("SELECT rowid, quote(P), quote(Q), quote(Q2), quote(A), quote(Lang), quote(Mazhab) FROM Main "
                       "ORDER BY rowid"),
        QStringLiteral("SELECT GraphID, quote(GName), quote(Visible), quote(Visible2), quote(Hint), quote(Height), "
                       "quote(Width), quote(\"Left\"), quote(\"Top\"), quote(Color1), quote(Color2) FROM tbGraphic "
                       "ORDER BY GraphID"),
        QStringLiteral("SELECT rowid, quote(PicID), quote(Pic) FROM tbPic ORDER BY rowid"),
    };
    QString out;
    for (const QString &sql : queries) {
        Statement st = db.prepare(sql);
        while (st.step()) {
            for (int i = 0; i < st.columnCount(); ++i)
                out += st.text(i) + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
        out += QStringLiteral("--\n");
    }
    return out;
}

qint64 scalar(Database &db, const QString &sql, const QVariantList &params = {})
{
    Statement st = db.prepare(sql);
    st.bindAll(params);
    return st.step() ? st.int64(0) : -1;
}

void exec(Database &db, const QString &sql, const QVariantList &params = {})
{
    Statement st = db.prepare(sql);
    st.bindAll(params);
    st.step();
}

QString integrity(Database &db)
{
    Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    return st.step() ? st.text(0) : QString();
}

// ---- child process for the kill test --------------------------------------
// tst_history --child DBFILE CHANGE
// Takes CHANGE back; test_hold() (used by a trigger the test makes) says
// "held" and waits to be killed.

void holdForever(sqlite3_context *, int, sqlite3_value **)
{
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

int runChild(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    try {
        Database db;
        db.open(QString::fromLocal8Bit(argv[2]), Database::Mode::ReadWrite);
        sqlite3_create_function(db.handle(), "test_hold", 0, SQLITE_UTF8, nullptr, holdForever, nullptr, nullptr);
        std::fputs("start\n", stdout);
        std::fflush(stdout);
        const history::RestoreResult r = history::restore(db, QByteArray(argv[3]).toLongLong());
        std::fputs(r.done ? "done\n" : "refused\n", stdout);
        return r.done ? 0 : 1;
    } catch (const DataError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_template; // a new data folder with its look, built once
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDM> m_dm;
    // The fixture's subjects: A (A1, A2, A3 numbered 1..3), B; U (U1..U3 unnumbered).
    QHash<QString, qint64> m_ids;

    Database &db() { return m_dm->database(); }

    qint64 addSubject(qint64 parent, const QVariant &order, const QString &title)
    {
        exec(db(), QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?, ?, ?)"),
             {parent, order, title});
        return db().lastInsertRowId();
    }
    qint64 addQuestion(qint64 subject, const QString &q, const QString &a)
    {
        exec(db(), QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?, ?, ?, ?, 'Fa', 'x')"),
             {subject, q, q, a});
        return db().lastInsertRowId();
    }
    qint64 questionOf(const QString &q)
    {
        return scalar(db(), QStringLiteral("SELECT rowid FROM Main WHERE Q = ?"), {q});
    }
    // tbMain on the question, as the question list leaves it.
    void locateQuestion(const QString &q)
    {
        const qint64 rowid = questionOf(q);
        m_dm->tbMain->setFilter(QStringLiteral("P = %1").arg(scalar(db(), "SELECT P FROM Main WHERE rowid = ?", {rowid})));
        m_dm->tbMain->refresh();
        QVERIFY(m_dm->tbMain->locate(QStringLiteral("Q"), q));
    }
    qint64 entries(const QString &where = QStringLiteral("1 = 1"))
    {
        return scalar(db(), QStringLiteral("SELECT count(*) FROM qakb_history WHERE ") + where);
    }

    // A command of the program as its window runs it.
    using Run = std::function<void()>;
    QHash<QString, Run> commands()
    {
        QHash<QString, Run> c;
        c["insert"] = [this] { SubjectEditor(db()).insert(m_ids["A"], QStringLiteral("تازه")); };
        c["rename"] = [this] { SubjectEditor(db()).rename(m_ids["A1"], QStringLiteral("نام نو")); };
        c["move up"] = [this] { SubjectEditor(db()).moveUp(m_ids["A3"]); };
        c["move down"] = [this] { SubjectEditor(db()).moveDown(m_ids["A1"]); };
        c["move up, unnumbered"] = [this] { SubjectEditor(db()).moveUp(m_ids["U3"]); };
        c["move under"] = [this] { SubjectEditor(db()).moveUnder(m_ids["A2"], m_ids["B"]); };
        c["move to root"] = [this] { SubjectEditor(db()).moveToRoot(m_ids["A1"]); };
        c["delete a branch"] = [this] { SubjectEditor(db()).deleteBranch(m_ids["A"]); };
        c["edit a question"] = [this] {
            locateQuestion("q-a1-2");
            history::Command cmd(db(), Kind::QuestionEdit, m_ids["A1"]);
            m_dm->tbMain->edit();
            m_dm->tbMain->setValue(QStringLiteral("Q"), QStringLiteral("ویراسته"));
            m_dm->tbMain->setValue(QStringLiteral("A"), QStringLiteral("پاسخ ویراسته"));
            m_dm->tbMain->post();
            cmd.close();
        };
        c["move a question"] = [this] {
            locateQuestion("q-a1-1");
            history::Command cmd(db(), Kind::QuestionMove, m_ids["B"]);
            m_dm->tbMain->edit();
            m_dm->tbMain->setValue(QStringLiteral("P"), m_ids["B"]);
            m_dm->tbMain->post();
            cmd.close();
        };
        c["delete a question"] = [this] {
            locateQuestion("q-b-0");
            history::Command cmd(db(), Kind::QuestionDelete, m_ids["B"]);
            m_dm->tbMain->remove();
            cmd.close();
        };
        c["import save all"] = [this] {
            for (int i = 0; i < 30; ++i)
                exec(db(), QStringLiteral("INSERT INTO tbRec (Q2, Q, A) VALUES (?, ?, ?)"),
                     {QStringLiteral("وارد %1").arg(i), QStringLiteral("وارد %1").arg(i), QStringLiteral("پاسخ")});
            QCOMPARE(saveAllStaged(db(), m_ids["A2"]), qint64(30));
        };
        c["look save"] = [this] {
            LookForm form;
            form.page = LookPage::Icon;
            form.actName = QStringLiteral("Arm2");
            QVERIFY(loadLookForm(*m_dm, form).isEmpty());
            form.boxes[QStringLiteral("IconHintEdit")] = QStringLiteral("راهنمای نو");
            form.boxes[QStringLiteral("IconWEdit")] = QStringLiteral("71");
            QVERIFY(saveLookForm(*m_dm, form).saved());
        };
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        seed::InitOptions options;
        options.adminPassword = QStringLiteral("pw");
        seed::initDataFolder(m_template.path(), options);
        history::setAuthor(QStringLiteral("admin"));
    }

    void init()
    {
        m_dm.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &sub : {QStringLiteral("Database"), QStringLiteral("Files")}) {
            QDir from(m_template.filePath(sub));
            QVERIFY(QDir(m_dir->path()).mkdir(sub));
            for (const QString &name : from.entryList(QDir::Files))
                QVERIFY(QFile::copy(from.filePath(name), m_dir->filePath(sub + QLatin1Char('/') + name)));
        }
        m_dm = std::make_unique<TDM>(m_dir->path());
        m_dm->openDatabase();
        m_dm->tbPic->open();
        m_dm->tbGraphic->open();
        m_dm->tbMain->open();
        // The fixture's rows come as one command of the program, so that
        // they are nobody's later change.
        history::Command fill(db(), Kind::ImportSave);
        m_ids.clear();
        m_ids["A"] = addSubject(0, 1, "A");
        m_ids["B"] = addSubject(0, 2, "B");
        m_ids["U"] = addSubject(0, 3, "U");
        for (int i = 1; i <= 3; ++i) {
            m_ids[QStringLiteral("A%1").arg(i)] = addSubject(m_ids["A"], i, QStringLiteral("A%1").arg(i));
            m_ids[QStringLiteral("U%1").arg(i)] = addSubject(m_ids["U"], QVariant(), QStringLiteral("U%1").arg(i));
        }
        m_ids["A1x"] = addSubject(m_ids["A1"], 1, "A1x");
        for (int i = 0; i < 3; ++i) {
            addQuestion(m_ids["A1"], QStringLiteral("q-a1-%1").arg(i), QString(3000, QChar(0x0633)));
            addQuestion(m_ids["A1x"], QStringLiteral("q-a1x-%1").arg(i), QStringLiteral("پاسخ"));
            addQuestion(m_ids["B"], QStringLiteral("q-b-%1").arg(i), QStringLiteral("پاسخ"));
        }
        // A question whose P is text: its type must survive a round trip.
        exec(db(), QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES ('x', 'odd', NULL, NULL)"));
        fill.close();
    }

    void cleanup()
    {
        m_dm.reset();
        m_dir.reset();
    }

    void commandsAreUndoneAndRedoneExactly_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        for (const char *c : {"insert", "rename", "move up", "move down", "move up, unnumbered", "move under",
                              "move to root", "delete a branch", "edit a question", "move a question",
                              "delete a question", "import save all", "look save"}) {
            static const QHash<QString, QString> kinds{
                {"insert", "subject.insert"},        {"rename", "subject.rename"},
                {"move up", "subject.up"},           {"move down", "subject.down"},
                {"move up, unnumbered", "subject.up"}, {"move under", "subject.under"},
                {"move to root", "subject.root"},    {"delete a branch", "branch.delete"},
                {"edit a question", "question.edit"}, {"move a question", "question.move"},
                {"delete a question", "question.delete"}, {"import save all", "import.save"},
                {"look save", "look.save"}};
            QTest::newRow(c) << c << kinds.value(c);
        }
    }
    void commandsAreUndoneAndRedoneExactly()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        const QString before = snapshot(db());
        const qint64 entriesBefore = entries();
        commands().value(command)();
        const QString after = snapshot(db());
        QVERIFY(after != before);
        // One entry, of its kind, by its author, with a description.
        QCOMPARE(entries(), entriesBefore + 1);
        const std::optional<history::Entry> last = history::lastUndoable(db(), QStringLiteral("admin"));
        QVERIFY(last);
        QCOMPARE(history::kindCode(last->kind), kind);
        QVERIFY(!last->description.isEmpty());
        QCOMPARE(scalar(db(), "SELECT change_id IS NULL FROM qakb_history_state"), qint64(1)); // closed

        // Ctrl+Z: exactly the rows before.
        const history::RestoreResult undo = history::restore(db(), last->id, Kind::Undo);
        QVERIFY2(undo.done, qPrintable(undo.message + '\n' + undo.conflicts.join('\n')));
        QCOMPARE(snapshot(db()), before);
        QCOMPARE(history::change(db(), last->id)->undoneBy, undo.change);
        // Taking the undo back: exactly the rows after.
        const history::RestoreResult redo = history::restore(db(), undo.change);
        QVERIFY2(redo.done, qPrintable(redo.message + '\n' + redo.conflicts.join('\n')));
        QCOMPARE(snapshot(db()), after);
        // The command is in effect again, and Ctrl+Z takes the redo back first.
        QCOMPARE(history::change(db(), last->id)->undoneBy, qint64(0));
        QCOMPARE(history::lastUndoable(db(), QStringLiteral("admin"))->id, redo.change);
        QCOMPARE(integrity(db()), QStringLiteral("ok"));
    }

    void aBranchComesBackWhole()
    {
        const qint64 a = m_ids["A"];
        const QString order = snapshot(db());
        const SubjectEditor::DeletedBranch gone = SubjectEditor(db()).deleteBranch(a);
        QCOMPARE(gone.subjects.size(), 5);
        QCOMPARE(gone.questions.size(), 6);
        const history::Entry e = *history::lastUndoable(db(), QStringLiteral("admin"));
        QCOMPARE(e.description, QStringLiteral("حذف شاخه «A» (5 موضوع، 6 پرسش)"));
        QVERIFY(history::restore(db(), e.id, Kind::Undo).done);
        QCOMPARE(snapshot(db()), order);
        for (qint64 rowid : gone.questions)
            QCOMPARE(scalar(db(), "SELECT count(*) FROM Main WHERE rowid = ?", {rowid}), qint64(1));
    }

    void restoreRefusesWhenLaterChangesDependOnIt_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("later");
        QTest::newRow("renamed twice") << "rename" << "rename again";
        QTest::newRow("question edited, then moved") << "edit a question" << "move the edited question";
        QTest::newRow("branch deleted, then its id reused") << "delete a branch" << "reuse an id";
        QTest::newRow("moved up, then down") << "move up" << "move down the same";
        QTest::newRow("another program edits the renamed subject") << "rename" << "outside rename";
    }
    void restoreRefusesWhenLaterChangesDependOnIt()
    {
        QFETCH(QString, first);
        QFETCH(QString, later);
        QHash<QString, Run> c = commands();
        c["rename again"] = [this] { SubjectEditor(db()).rename(m_ids["A1"], QStringLiteral("سوم")); };
        c["reuse an id"] = [this] {
            history::Command cmd(db(), Kind::SubjectInsert);
            exec(db(), "INSERT INTO Subject (SubID, Parent, Title) VALUES (?, 0, 'reused')", {m_ids["A2"]});
            cmd.close();
        };
        c["move the edited question"] = [this] {
            locateQuestion(QStringLiteral("ویراسته"));
            history::Command cmd(db(), Kind::QuestionMove, m_ids["B"]);
            m_dm->tbMain->edit();
            m_dm->tbMain->setValue(QStringLiteral("P"), m_ids["B"]);
            m_dm->tbMain->post();
            cmd.close();
        };
        c["move down the same"] = [this] { SubjectEditor(db()).moveDown(m_ids["A3"]); };
        c["outside rename"] = [this] {
            sqlite3 *other = nullptr;
            QCOMPARE(sqlite3_open(db().fileName().toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "UPDATE Subject SET Title = 'outside' WHERE Title = 'نام نو'", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(other);
        };
        c.value(first)();
        const qint64 target = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        c.value(later)();
        const QString before = snapshot(db());
        const qint64 entriesBefore = entries();
        const history::RestoreResult r = history::restore(db(), target);
        QVERIFY(!r.done);
        QVERIFY(!r.conflicts.isEmpty());
        QVERIFY2(r.conflicts.first().contains(QStringLiteral("دوباره تغییر کرده است")), qPrintable(r.conflicts.first()));
        QCOMPARE(snapshot(db()), before);
        QCOMPARE(entries(), entriesBefore);
        QCOMPARE(history::change(db(), target)->undoneBy, qint64(0));
    }

    void restoreGoesThroughWhenLaterChangesAreElsewhereOrTakenBack()
    {
        SubjectEditor editor(db());
        editor.rename(m_ids["A1"], QStringLiteral("یک"));
        const qint64 first = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        const QString afterFirst = snapshot(db());
        editor.rename(m_ids["A1"], QStringLiteral("دو"));
        const qint64 second = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        editor.rename(m_ids["B"], QStringLiteral("جای دیگر")); // other rows: no conflict
        const qint64 elsewhere = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        QVERIFY(!history::restore(db(), first).done);
        // The later change to the same row taken back: the first one can go too.
        QVERIFY(history::restore(db(), second).done);
        QCOMPARE(scalar(db(), "SELECT count(*) FROM Subject WHERE Title = 'یک'"), qint64(1));
        QVERIFY(history::restore(db(), first).done);
        QCOMPARE(scalar(db(), "SELECT Title = 'A1' FROM Subject WHERE SubID = ?", {m_ids["A1"]}), qint64(1));
        QCOMPARE(scalar(db(), "SELECT Title = 'جای دیگر' FROM Subject WHERE SubID = ?", {m_ids["B"]}), qint64(1));
        // A change taken back already is refused with its reason.
        const history::RestoreResult again = history::restore(db(), first);
        QVERIFY(!again.done);
        QVERIFY(again.message.contains(QStringLiteral("پیش‌تر")));
        Q_UNUSED(afterFirst);
        Q_UNUSED(elsewhere);
    }

    void ctrlZWalksBackThroughTheAuthorsCommands()
    {
        const QString start = snapshot(db());
        SubjectEditor editor(db());
        editor.rename(m_ids["A1"], QStringLiteral("یک"));
        editor.moveDown(m_ids["A1"]);
        history::setAuthor(QStringLiteral("other"));
        editor.rename(m_ids["B"], QStringLiteral("از دیگری"));
        history::setAuthor(QStringLiteral("admin"));
        for (int i = 0; i < 2; ++i) {
            const std::optional<history::Entry> last = history::lastUndoable(db(), QStringLiteral("admin"));
            QVERIFY(last);
            QVERIFY(history::restore(db(), last->id, Kind::Undo).done);
            if (i == 0) { // the move went back, the rename stays
                QCOMPARE(scalar(db(), "SELECT ItemOrder FROM Subject WHERE SubID = ?", {m_ids["A1"]}), qint64(1));
                QCOMPARE(scalar(db(), "SELECT Title = 'یک' FROM Subject WHERE SubID = ?", {m_ids["A1"]}), qint64(1));
            }
        }
        QCOMPARE(scalar(db(), "SELECT Title = 'از دیگری' FROM Subject WHERE SubID = ?", {m_ids["B"]}), qint64(1));
        QCOMPARE(scalar(db(), "SELECT Title = 'A1' FROM Subject WHERE SubID = ?", {m_ids["A1"]}), qint64(1));
        // Only the fixture's own command is left for this author.
        QCOMPARE(history::kindCode(history::lastUndoable(db(), QStringLiteral("admin"))->kind),
                 QStringLiteral("import.save"));
        Q_UNUSED(start);
    }

    void anotherProgramsWritesAreRecordedAsOutside()
    {
        const QString before = snapshot(db());
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(db().fileName().toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other,
                              "UPDATE Main SET A = 'changed outside' WHERE P IN (SELECT SubID FROM Subject WHERE Title "
                              "= 'B'); INSERT INTO Subject (Parent, Title) VALUES (0, 'outside'); DELETE FROM Main "
                              "WHERE Q = 'odd'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        const QVector<history::Entry> list = history::changes(db());
        QCOMPARE(list.first().kind, Kind::Outside);
        QVERIFY(list.first().author.isEmpty());
        const qint64 outside = list.first().id;
        QCOMPARE(scalar(db(), "SELECT count(*) FROM qakb_history_main WHERE change_id = ?", {outside}), qint64(4));
        QCOMPARE(scalar(db(), "SELECT count(*) FROM qakb_history_subject WHERE change_id = ?", {outside}), qint64(1));
        // The program's next command closes it; the next outside write opens another.
        SubjectEditor(db()).rename(m_ids["A3"], QStringLiteral("ما"));
        const qint64 ours = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        QCOMPARE(sqlite3_exec(other, "UPDATE Subject SET Title = 'again' WHERE Title = 'outside'", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        sqlite3_close(other);
        QCOMPARE(entries("kind = 'outside'"), qint64(2));
        QCOMPARE(history::changes(db()).first().kind, Kind::Outside);
        // The outside changes can be taken back like any other, newest first.
        QVERIFY(history::restore(db(), history::changes(db()).first().id).done);
        QVERIFY(history::restore(db(), ours).done);
        const history::RestoreResult r = history::restore(db(), outside);
        QVERIFY2(r.done, qPrintable(r.message + '\n' + r.conflicts.join('\n')));
        QCOMPARE(snapshot(db()), before);
    }

    void listFiltersBySubjectAndText()
    {
        SubjectEditor editor(db());
        editor.rename(m_ids["A1"], QStringLiteral("پیدا"));
        editor.rename(m_ids["B"], QStringLiteral("دیگر"));
        editor.deleteBranch(m_ids["A"]);
        history::Filter bySubject;
        bySubject.subject = m_ids["A1"];
        QStringList kinds;
        for (const history::Entry &e : history::changes(db(), bySubject))
            kinds << history::kindCode(e.kind);
        QCOMPARE(kinds, (QStringList{"branch.delete", "subject.rename", "import.save"}));
        history::Filter byText;
        byText.text = QStringLiteral("دیگر");
        QCOMPARE(history::changes(db(), byText).size(), 1);
        history::Filter limited;
        limited.limit = 2;
        QCOMPARE(history::changes(db(), limited).size(), 2);
        QCOMPARE(history::changes(db(), limited).first().kind, Kind::BranchDelete);
        // What a change did, row by row, before and now.
        const QVector<history::RowChange> rows = history::rowsOf(db(), history::changes(db(), byText).first().id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().key, m_ids["B"]);
        QVERIFY(rows.first().before.contains(QStringLiteral("Title='B'")));
        QVERIFY(rows.first().now.contains(QStringLiteral("Title='دیگر'")));
    }

    void pruningDropsTheOldestWholeEntries()
    {
        SubjectEditor editor(db());
        QVector<qint64> ids;
        for (int i = 0; i < 6; ++i) {
            exec(db(), "UPDATE Main SET A = ? WHERE Q = 'q-a1-0'", {QString(400000 + i, QChar('x'))}); // ~400 kB kept
            editor.rename(m_ids["A2"], QStringLiteral("r%1").arg(i));
            ids << history::lastUndoable(db(), QStringLiteral("admin"))->id;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // By age: the first two renames are 100 days old.
        exec(db(), "UPDATE qakb_history SET made_at = ? WHERE change_id <= ?",
             {now.addDays(-100).toSecsSinceEpoch(), ids.at(1)});
        history::Limits limits;
        limits.days = 90;
        limits.megabytes = 500;
        history::PruneResult r = history::prune(db(), limits, now);
        QVERIFY(r.entries >= 2);
        QCOMPARE(entries(QStringLiteral("change_id <= %1").arg(ids.at(1))), qint64(0));
        QCOMPARE(scalar(db(), "SELECT count(*) FROM qakb_history_main WHERE change_id <= ?", {ids.at(1)}), qint64(0));
        QCOMPARE(scalar(db(), "SELECT count(*) FROM qakb_history_subject WHERE change_id <= ?", {ids.at(1)}),
                 qint64(0));
        QCOMPARE(entries(QStringLiteral("change_id > %1").arg(ids.at(1))), qint64(4 * 2));
        // By size: 1 MB keeps the newest changes whose old values fit in it.
        limits.megabytes = 1;
        r = history::prune(db(), limits, now);
        QVERIFY(r.entries > 0);
        QVERIFY(r.bytes > 0);
        QVERIFY(scalar(db(), "SELECT sum(size) FROM qakb_history") <= 1024 * 1024);
        QCOMPARE(scalar(db(), "SELECT min(change_id) > ? FROM qakb_history", {ids.at(2)}), qint64(1));
        // What is left can still be taken back.
        QVERIFY(history::restore(db(), ids.last()).done);
        QCOMPARE(scalar(db(), "SELECT Title = 'r4' FROM Subject WHERE SubID = ?", {m_ids["A2"]}), qint64(1));
    }

    void limitsComeFromTheSettingsFile()
    {
        QCOMPARE(history::readLimits(m_dir->path()).days, 90);
        QCOMPARE(history::readLimits(m_dir->path()).megabytes, qint64(500));
        QFile ini(m_dir->filePath("Files/History.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[History]\nDays=7\nMaxMB=abc\n");
        ini.close();
        QCOMPARE(history::readLimits(m_dir->path()).days, 7);
        QCOMPARE(history::readLimits(m_dir->path()).megabytes, qint64(500)); // unreadable: the default
    }

    void aDatabaseOfTheFirstSchemaIsUpgradedByAWriter()
    {
        const QString file = m_dm->databaseFile();
        const QString before = snapshot(db());
        // Back to the first schema: no history tables, version 1.
        Statement names = db().prepare("SELECT type, name FROM sqlite_master WHERE name LIKE 'qakb_history%' "
                                       "AND type IN ('table', 'trigger')");
        QStringList drops;
        while (names.step())
            drops << QStringLiteral("DROP %1 IF EXISTS %2").arg(names.text(0).toUpper(), names.text(1));
        names = Statement();
        for (const QString &sql : drops)
            db().exec(sql);
        db().exec("PRAGMA user_version = 1");
        m_dm.reset();
        {
            TDM reader(m_dir->path());
            QVERIFY_THROWS_EXCEPTION(RefusedError, reader.openDatabase(Access::ReadOnly));
        }
        m_dm = std::make_unique<TDM>(m_dir->path());
        m_dm->openDatabase();
        QCOMPARE(schemaVersion(db()), kSchemaVersion);
        QVERIFY(history::hasHistory(db()));
        QCOMPARE(snapshot(db()), before);
        QCOMPARE(entries(), qint64(0));
        SubjectEditor(db()).rename(m_ids["A1"], QStringLiteral("پس از ارتقا"));
        QCOMPARE(entries(), qint64(1));
        QCOMPARE(integrity(db()), QStringLiteral("ok"));
        Q_UNUSED(file);
    }

    void killedUndoLeavesTheOldStateOrTheNew_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("held after half the questions came back") << true << 0;
        for (int delay : {0, 15, 60})
            QTest::addRow("killed %d ms after the start", delay) << false << delay;
    }
    void killedUndoLeavesTheOldStateOrTheNew()
    {
        QFETCH(bool, held);
        QFETCH(int, delayMs);
        // A branch of 41 subjects with 40 questions each, deleted.
        {
            history::Command fill(db(), Kind::ImportSave);
            const QString answer(2000, QChar(0x0633));
            for (int i = 0; i < 40; ++i) {
                const qint64 s = addSubject(m_ids["A2"], i, QStringLiteral("k%1").arg(i));
                for (int j = 0; j < 40; ++j)
                    addQuestion(s, i == 20 && j == 0 ? QStringLiteral("half") : QStringLiteral("k"), answer);
            }
            fill.close();
        }
        const QString whole = snapshot(db());
        SubjectEditor(db()).deleteBranch(m_ids["A"]);
        const qint64 change = history::lastUndoable(db(), QStringLiteral("admin"))->id;
        const QString deleted = snapshot(db());
        if (held)
            db().exec("CREATE TRIGGER hold AFTER INSERT ON Main WHEN new.Q = 'half' BEGIN SELECT test_hold(); END");
        const QString file = m_dm->databaseFile();
        m_dm.reset();

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--child", file, QString::number(change)});
        QVERIFY(child.waitForStarted());
        const QByteArray waitFor = held ? "held\n" : "start\n";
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

        Database after;
        after.open(file, Database::Mode::ReadWrite);
        QCOMPARE(integrity(after), QStringLiteral("ok"));
        if (held)
            after.exec("DROP TRIGGER hold");
        const QString now = snapshot(after);
        if (held)
            QCOMPARE(now, deleted);
        else
            QVERIFY(now == deleted || now == whole);
        // Either way the history agrees with the rows: undone when they came back.
        const qint64 undoneBy = scalar(after, "SELECT coalesce(undone_by, 0) FROM qakb_history WHERE change_id = ?",
                                       {change});
        QCOMPARE(undoneBy != 0, now == whole);
        QCOMPARE(scalar(after, "SELECT change_id IS NULL FROM qakb_history_state"), qint64(1));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
