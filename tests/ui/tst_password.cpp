// The password change dialog on a real data folder: the order of its checks,
// Enter in every box, the close box, and what the login accepts afterwards.
#include "core/Password.h"
#include "UiFixture.h"
#include "ui/admin/uPassword.h"
#include "ui/widgets/Dialogs.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

using qakb::ui::Dialogs;

namespace {

const QString kOld = QStringLiteral("test-password"); // the fixture's administrator password
const QString kWrongCurrent = QStringLiteral("کلمه عبور قبلي صحيح نمي باشد");
const QString kWrongRepeat = QStringLiteral("تكرار كلمه عبور صحيح نمي باشد");
const QString kBlankNew = QStringLiteral("کلمه عبور جديد نمي تواند خالي باشد");
const QString kChanged = QStringLiteral("کلمه عبور تغيير يافت");
const QString kOtherPassword = QStringLiteral("other-secret");

// Collects the text of every statement prepared on a connection, as written
// (placeholders, not the values bound to them).
struct StatementLog
{
    explicit StatementLog(sqlite3 *db) : m_db(db)
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::record, this);
    }
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }

    static int record(unsigned, void *ctx, void *, void *text)
    {
        static_cast<StatementLog *>(ctx)->statements << QString::fromUtf8(static_cast<const char *>(text));
        return 0;
    }

    sqlite3 *m_db;
    QStringList statements;
};

} // namespace

class TestPassword : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    int adminId = 0;
    int otherId = 0;

    QString stored(int userId)
    {
        qakb::Statement st = fx->dm().database().prepare(QStringLiteral("SELECT Password FROM Users WHERE UserID = ?"));
        st.bind(1, userId);
        return st.step() ? st.value(0).toString() : QString();
    }
    QStringList allAccounts()
    {
        qakb::Statement st = fx->dm().database().prepare(
            QStringLiteral("SELECT UserID || '|' || UserName || '|' || Password FROM Users ORDER BY UserID"));
        QStringList rows;
        while (st.step())
            rows << st.value(0).toString();
        return rows;
    }
    static void showAndWait(TfPassword &w)
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }
    static void fill(TfPassword &w, const QString &current, const QString &new1, const QString &new2)
    {
        w.OldPassEdit->setText(current);
        w.NewPassEdit1->setText(new1);
        w.NewPassEdit2->setText(new2);
    }
    // A changed password: stored as a fresh Argon2id string that holds no
    // trace of the text, the login takes the new one and no longer the old.
    void verifyChangedTo(const QString &oldPassword, const QString &newPassword)
    {
        const QString value = stored(adminId);
        QVERIFY2(value.startsWith(QLatin1String("$argon2id$")), qPrintable(value));
        QVERIFY(!value.contains(newPassword));
        QVERIFY(!value.contains(qakb::MD5(newPassword)));
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), newPassword), std::optional<int>(adminId));
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), oldPassword), std::nullopt);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        // The dialog is given its data module; nothing may reach for the global one.
        DM = nullptr;
        Dialogs::clearShownTexts();
        qakb::Statement st = fx->dm().database().prepare(QStringLiteral("SELECT UserID FROM Users WHERE UserName = 'modir'"));
        QVERIFY(st.step());
        adminId = st.value(0).toInt();
        fx->exec(QStringLiteral("INSERT INTO Users (UserName, Password) VALUES ('other', ?)"),
                 {qakb::hashPassword(kOtherPassword)});
        qakb::Statement other = fx->dm().database().prepare(QStringLiteral("SELECT UserID FROM Users WHERE UserName = 'other'"));
        QVERIFY(other.step());
        otherId = other.value(0).toInt();
        fx->dm().UserID = adminId;
        fx->dm().AdminUser = true;
    }
    void cleanup()
    {
        fx.reset();
    }

    void controlsAsDesigned()
    {
        TfPassword w(&fx->dm());
        QCOMPARE(w.objectName(), QStringLiteral("fPassword"));
        QCOMPARE(w.windowTitle(), QStringLiteral("تغيير کلمه عبور"));
        QCOMPARE(w.windowType(), Qt::Tool);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        showAndWait(w);
        QCOMPARE(w.size(), QSize(227, 169));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.findChild<QLabel *>("RzLabel1")->text(), QStringLiteral("کلمه عبور قبلي"));
        QCOMPARE(w.findChild<QLabel *>("RzLabel2")->text(), QStringLiteral("کلمه عبور جديد"));
        QCOMPARE(w.findChild<QLabel *>("RzLabel3")->text(), QStringLiteral("تکرار"));
        QCOMPARE(w.findChild<QFrame *>("RzSeparator1")->frameShape(), QFrame::HLine);
        auto *confirm = w.findChild<QPushButton *>("RzBitBtn1");
        QCOMPARE(confirm->text(), QStringLiteral("تائيد"));
        QVERIFY(!confirm->icon().isNull());
        // The only button: there is no cancel button.
        QCOMPARE(w.findChildren<QPushButton *>().size(), 1);
        // The boxes come in this order down the window, the first one focused.
        QVERIFY(w.OldPassEdit->hasFocus());
        QVERIFY(w.OldPassEdit->y() < w.RzSeparator1->y());
        QVERIFY(w.RzSeparator1->y() < w.NewPassEdit1->y());
        QVERIFY(w.NewPassEdit1->y() < w.NewPassEdit2->y());
        QVERIFY(w.NewPassEdit2->y() < confirm->y());
        // Labels stand to the right of their boxes.
        QVERIFY(w.RzLabel1->x() > w.OldPassEdit->x());
        // Every character typed shows as '#'.
        for (const char *name : {"OldPassEdit", "NewPassEdit1", "NewPassEdit2"}) {
            auto *box = w.findChild<QLineEdit *>(name);
            QVERIFY2(box, name);
            QCOMPARE(box->echoMode(), QLineEdit::Password);
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("ab1"));
            QCOMPARE(box->text(), QStringLiteral("ab1"));
            QCOMPARE(box->displayText(), QStringLiteral("###"));
        }
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    // The checks run in a fixed order and the first one that fails is the
    // only one reported; only a full success writes anything.
    void checksInOrder_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("new1");
        QTest::addColumn<QString>("new2");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused"); // the box to correct, after a refusal

        const QString fresh = QStringLiteral("n3w-Pass");
        QTest::newRow("wrong current and differing new: the current password is reported")
            << QStringLiteral("wrong") << fresh << QStringLiteral("other") << kWrongCurrent << "OldPassEdit";
        QTest::newRow("wrong current, matching new") << QStringLiteral("wrong") << fresh << fresh << kWrongCurrent
                                                     << "OldPassEdit";
        QTest::newRow("wrong current and empty new: the current password is reported")
            << QStringLiteral("wrong") << QString() << QString() << kWrongCurrent << "OldPassEdit";
        QTest::newRow("empty current") << QString() << fresh << fresh << kWrongCurrent << "OldPassEdit";
        QTest::newRow("current with a trailing space is not trimmed")
            << kOld + QLatin1Char(' ') << fresh << fresh << kWrongCurrent << "OldPassEdit";
        QTest::newRow("current differing in case") << kOld.toUpper() << fresh << fresh << kWrongCurrent
                                                   << "OldPassEdit";
        QTest::newRow("another account's password is not the current one")
            << kOtherPassword << fresh << fresh << kWrongCurrent << "OldPassEdit";
        QTest::newRow("right current, differing new: the repetition is reported")
            << kOld << fresh << QStringLiteral("n3w-pass") << kWrongRepeat << "NewPassEdit2";
        QTest::newRow("right current, repetition with a trailing space")
            << kOld << fresh << fresh + QLatin1Char(' ') << kWrongRepeat << "NewPassEdit2";
        QTest::newRow("right current, blank new differing from its repetition: the repetition is reported")
            << kOld << QString() << QStringLiteral(" ") << kWrongRepeat << "NewPassEdit2";
        QTest::newRow("right current, empty new in both boxes")
            << kOld << QString() << QString() << kBlankNew << "NewPassEdit1";
        QTest::newRow("right current, spaces and a tab as the new password")
            << kOld << QStringLiteral("  \t ") << QStringLiteral("  \t ") << kBlankNew << "NewPassEdit1";
        QTest::newRow("right current, no-break spaces as the new password")
            << kOld << QStringLiteral("\u00A0\u00A0") << QStringLiteral("\u00A0\u00A0") << kBlankNew
            << "NewPassEdit1";
        QTest::newRow("success") << kOld << fresh << fresh << kChanged << "";
        QTest::newRow("success: inner and outer spaces are kept as typed")
            << kOld << QStringLiteral(" two words ") << QStringLiteral(" two words ") << kChanged << "";
        QTest::newRow("success: the old password again") << kOld << kOld << kOld << kChanged << "";
        const QString quoted = QStringLiteral("a'b''c\"d%e_f%%' OR '1'='1; --\\%");
        QTest::newRow("success: quotes, percent signs, underscores") << kOld << quoted << quoted << kChanged << "";
        const QString persian = QStringLiteral("رمز عبور ۱۲۳ كيک");
        QTest::newRow("success: Persian letters and digits") << kOld << persian << persian << kChanged << "";
    }
    void checksInOrder()
    {
        QFETCH(QString, current);
        QFETCH(QString, new1);
        QFETCH(QString, new2);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        const QStringList before = allAccounts();
        const QString adminBefore = stored(adminId);
        const QString otherBefore = stored(otherId);

        TfPassword w(&fx->dm());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        fill(w, current, new1, new2);
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);

        QCOMPARE(Dialogs::shownTexts(), QStringList{message});
        QCOMPARE(stored(otherId), otherBefore);
        if (message != kChanged) {
            QCOMPARE(allAccounts(), before);
            QCOMPARE(finished.count(), 0);
            QVERIFY(w.isVisible());
            // The texts stay for correction; the box to correct has the focus.
            QCOMPARE(w.OldPassEdit->text(), current);
            QCOMPARE(w.NewPassEdit1->text(), new1);
            QCOMPARE(w.NewPassEdit2->text(), new2);
            QCOMPARE(QApplication::focusWidget()->objectName(), focused);
            QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), kOld), std::optional<int>(adminId));
            return;
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
        // No password lingers in the dialog for its next opening.
        QCOMPARE(w.OldPassEdit->text(), QString());
        QCOMPARE(w.NewPassEdit1->text(), QString());
        QCOMPARE(w.NewPassEdit2->text(), QString());
        QVERIFY(stored(adminId) != adminBefore); // a fresh salt even for the same text
        if (new1 != kOld)
            verifyChangedTo(kOld, new1);
        else
            QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), kOld), std::optional<int>(adminId));
        QCOMPARE(allAccounts().size(), before.size());
    }

    // Persian letters count as themselves: the legacy digest would have taken
    // any text of the same length in their place.
    void persianLettersAreKept()
    {
        const QString persian = QStringLiteral("سلام");
        TfPassword w(&fx->dm());
        fill(w, kOld, persian, persian);
        w.RzBitBtn1Click();
        QCOMPARE(Dialogs::shownTexts(), QStringList{kChanged});
        QCOMPARE(qakb::MD5(QStringLiteral("کلام")), qakb::MD5(persian));
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), QStringLiteral("کلام")), std::nullopt);
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), QStringLiteral("????")), std::nullopt);
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), persian), std::optional<int>(adminId));
    }

    void enterConfirms_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("repetition");
        QTest::addColumn<QString>("message");
        const QString next = QStringLiteral("next-pass");
        QTest::newRow("Enter in the current password box") << "OldPassEdit" << int(Qt::Key_Return) << next << kChanged;
        QTest::newRow("Enter in the new password box") << "NewPassEdit1" << int(Qt::Key_Return) << next << kChanged;
        QTest::newRow("Enter in the repetition box") << "NewPassEdit2" << int(Qt::Key_Return) << next << kChanged;
        QTest::newRow("keypad Enter in the repetition box") << "NewPassEdit2" << int(Qt::Key_Enter) << next << kChanged;
        QTest::newRow("Enter in the repetition box, repetition differs")
            << "NewPassEdit2" << int(Qt::Key_Return) << QStringLiteral("next-pasS") << kWrongRepeat;
        QTest::newRow("Enter in the current password box, repetition differs")
            << "OldPassEdit" << int(Qt::Key_Return) << QStringLiteral("nope") << kWrongRepeat;
    }
    void enterConfirms()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, repetition);
        QFETCH(QString, message);
        const QString next = QStringLiteral("next-pass");
        const QString before = stored(adminId);

        TfPassword w(&fx->dm());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        // Typed as a user types: the focus moves with Tab.
        QTest::keyClicks(w.OldPassEdit, kOld);
        QTest::keyClick(w.OldPassEdit, Qt::Key_Tab);
        QVERIFY(w.NewPassEdit1->hasFocus());
        QTest::keyClicks(w.NewPassEdit1, next);
        QTest::keyClick(w.NewPassEdit1, Qt::Key_Tab);
        QVERIFY(w.NewPassEdit2->hasFocus());
        QTest::keyClicks(w.NewPassEdit2, repetition);

        auto *target = w.findChild<QLineEdit *>(box);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        // One confirmation: a second one would find the boxes emptied (or
        // report the same refusal twice).
        QCOMPARE(Dialogs::shownTexts(), QStringList{message});
        if (message == kChanged) {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(w.result(), int(QDialog::Accepted));
            verifyChangedTo(kOld, next);
        } else {
            QCOMPARE(finished.count(), 0);
            QCOMPARE(stored(adminId), before);
        }
    }

    void closingChangesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close box") << false;
        QTest::newRow("Escape") << true;
    }
    void closingChangesNothing()
    {
        QFETCH(bool, escape);
        const QStringList before = allAccounts();
        TfPassword w(&fx->dm());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        fill(w, kOld, QStringLiteral("never-used"), QStringLiteral("never-used"));
        if (escape)
            QTest::keyClick(w.NewPassEdit2, Qt::Key_Escape);
        else
            QVERIFY(w.close());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QCOMPARE(allAccounts(), before);
        QCOMPARE(fx->dm().verifyPassword(QStringLiteral("modir"), kOld), std::optional<int>(adminId));
    }

    // The dialog is made once and reused: a second change, from the password
    // set by the first, starts from empty boxes.
    void reusedAfterSuccess()
    {
        TfPassword w(&fx->dm());
        showAndWait(w);
        fill(w, kOld, QStringLiteral("second"), QStringLiteral("second"));
        QTest::mouseClick(w.RzBitBtn1, Qt::LeftButton);
        QVERIFY(!w.isVisible());

        showAndWait(w);
        QCOMPARE(w.OldPassEdit->text(), QString());
        QCOMPARE(w.NewPassEdit1->text(), QString());
        QCOMPARE(w.NewPassEdit2->text(), QString());
        QVERIFY(w.OldPassEdit->hasFocus());
        fill(w, kOld, QStringLiteral("third"), QStringLiteral("third"));
        QTest::keyClick(w.NewPassEdit2, Qt::Key_Return);
        fill(w, QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("third"));
        QTest::keyClick(w.NewPassEdit2, Qt::Key_Return);
        QCOMPARE(Dialogs::shownTexts(), (QStringList{kChanged, kWrongCurrent, kChanged}));
        verifyChangedTo(QStringLiteral("second"), QStringLiteral("third"));
    }

    // An account still holding a digest of the old kind: the current password
    // is checked against it and the new one replaces it with a salted hash.
    void legacyDigest_data()
    {
        QTest::addColumn<QString>("password"); // the password the digest was made from
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("upperCase"); // digest stored in upper-case hexadecimal
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain ASCII") << QStringLiteral("old-digest") << QStringLiteral("old-digest") << false << true;
        QTest::newRow("digest stored in upper case") << QStringLiteral("UPPER") << QStringLiteral("UPPER") << true
                                                     << true;
        QTest::newRow("Persian letters digested as '?'")
            << QStringLiteral("??12") << QStringLiteral("رم12") << false << true;
        QTest::newRow("wrong current against a digest") << QStringLiteral("old-digest") << QStringLiteral("old-Digest")
                                                        << false << false;
    }
    void legacyDigest()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, upperCase);
        QFETCH(bool, accepted);
        const QString digest = upperCase ? qakb::MD5(password).toUpper() : qakb::MD5(password);
        fx->exec(QStringLiteral("UPDATE Users SET Password = ? WHERE UserID = ?"), {digest, adminId});

        TfPassword w(&fx->dm());
        fill(w, typed, QStringLiteral("from-legacy"), QStringLiteral("from-legacy"));
        w.RzBitBtn1Click();
        if (!accepted) {
            QCOMPARE(Dialogs::shownTexts(), QStringList{kWrongCurrent});
            QCOMPARE(stored(adminId), digest); // not even upgraded
            return;
        }
        QCOMPARE(Dialogs::shownTexts(), QStringList{kChanged});
        verifyChangedTo(typed, QStringLiteral("from-legacy"));
    }

    // The logged-in account is gone (or nobody logged in): refused as a wrong
    // current password, and no account is created or changed.
    void missingAccount_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("account deleted after the login") << 0;
        QTest::newRow("UserID of no account") << 1;
        QTest::newRow("nobody logged in (UserID 0)") << 2;
    }
    void missingAccount()
    {
        QFETCH(int, how);
        if (how == 0)
            fx->exec(QStringLiteral("DELETE FROM Users WHERE UserID = ?"), {adminId});
        else
            fx->dm().UserID = how == 1 ? otherId + 100 : 0;
        const QStringList before = allAccounts();

        TfPassword w(&fx->dm());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        fill(w, kOld, QStringLiteral("orphan"), QStringLiteral("orphan"));
        QTest::keyClick(w.NewPassEdit2, Qt::Key_Return);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kWrongCurrent});
        QCOMPARE(finished.count(), 0);
        QCOMPARE(allAccounts(), before);
    }

    // Neither password ever becomes part of a statement's text; both travel
    // as bound values.
    void passwordsNeverInSql()
    {
        const QString current = QStringLiteral("it's 100% o'k_");
        const QString next = QStringLiteral("'); DROP TABLE Users; --%_");
        fx->exec(QStringLiteral("UPDATE Users SET Password = ? WHERE UserID = ?"),
                 {qakb::hashPassword(current), adminId});
        StatementLog log(fx->dm().database().handle());

        TfPassword w(&fx->dm());
        fill(w, current, next, next);
        w.RzBitBtn1Click();
        QCOMPARE(Dialogs::shownTexts(), QStringList{kChanged});
        QVERIFY(!log.statements.isEmpty());
        QVERIFY(log.statements.join(QLatin1Char('\n')).contains(QLatin1String("Users")));
        for (const QString &sql : log.statements) {
            QVERIFY2(!sql.contains(current), qPrintable(sql));
            QVERIFY2(!sql.contains(next), qPrintable(sql));
            QVERIFY2(!sql.contains(QLatin1String("DROP")), qPrintable(sql));
        }
        verifyChangedTo(current, next);
        QCOMPARE(allAccounts().size(), 2);
    }
};

QTEST_MAIN(TestPassword)
#include "tst_password.moc"
