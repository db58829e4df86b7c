#include "core/ColorText.h"
#include "DamagedFolder.h"
#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/uDM.h"
#include "pg/ServerOpen.h"
#include "ui/login/uEnter.h"
#include "render/Colors.h"
#include "LookMessages.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PictureBox.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using qakb::ui::Dialogs;
using qakb::ui::PictureBox;

namespace {

const QString kPassword = QStringLiteral("s3cret");
const QString kNotFound = QStringLiteral("كاربر موردنظر يافت نشد");
const QColor kDesignColor(0xA1, 0xA1, 0xA1);

QByteArray jpegOf(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 95);
    return bytes;
}

// Large blocks of flat colour survive JPEG compression nearly unchanged.
QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 160, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 200));
    return img;
}

} // namespace

class TestEnter : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDM> m_dm;

    QString dbFile() const { return m_dir->path() + QStringLiteral("/Database/Data.db"); }

    // Runs one statement on its own connection, before the window opens the database.
    void sql(const QString &text, const QVariantList &params = {})
    {
        qakb::Database db;
        db.open(dbFile());
        qakb::Statement st = db.prepare(text);
        st.bindAll(params);
        st.step();
    }
    qint64 scalar(const QString &text, const QVariantList &params = {})
    {
        qakb::Database db;
        db.open(dbFile());
        qakb::Statement st = db.prepare(text);
        st.bindAll(params);
        return st.step() ? st.int64(0) : -1;
    }
    void setPicture(const QString &entry, const QVariant &bytes)
    {
        sql(QStringLiteral("UPDATE tbPic SET Pic = ? WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = ?)"),
            {bytes, entry});
    }
    QByteArray storedPicture(const QString &entry)
    {
        qakb::Database db;
        db.open(dbFile());
        qakb::Statement st = db.prepare(QStringLiteral(
            "SELECT Pic FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = ?)"));
        st.bind(1, entry);
        return st.step() ? st.value(0).toByteArray() : QByteArray();
    }

    static void showAndWait(TfEnter &w)
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    void openPanelAndType(TfEnter &w, const QString &user, const QString &password)
    {
        QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(w.LoginPanel->isVisible());
        w.UserEdit->clear();
        QTest::keyClicks(w.UserEdit, user);
        w.PassEdit->setFocus();
        QTest::keyClicks(w.PassEdit, password);
    }

private Q_SLOTS:
    void init()
    {
        Dialogs::setTestMode(true);
        qakb::ui::forgetReportedLookPictures();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qakb::seed::InitOptions options;
        options.adminPassword = kPassword;
        qakb::seed::initDataFolder(m_dir->path(), options);
        m_dm = std::make_unique<TDM>(m_dir->path());
    }
    void cleanup()
    {
        m_dm.reset();
        m_dir.reset();
    }

    void controlsAsDesigned()
    {
        TfEnter w(m_dm.get());
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w.palette().color(QPalette::Window), kDesignColor);
        QCOMPARE(w.findChild<QWidget *>("RzPanel1")->size(), QSize(600, 520));
        QCOMPARE(w.findChild<QWidget *>("Image1")->geometry(), QRect(0, 0, 600, 520));
        QCOMPARE(w.findChild<QWidget *>("Image2")->geometry(), QRect(284, 414, 31, 33));
        // The design's enter picture shows until the look is applied.
        QVERIFY(!w.Image2->picture().isNull());
        QCOMPARE(w.Image2->picture().toImage(), w.Image2->builtInPicture().toImage());
        QCOMPARE(w.findChild<QWidget *>("LoginPanel")->size(), QSize(204, 113));
        QCOMPARE(w.findChild<QLabel *>("RzLabel1")->text(), QStringLiteral("نام کاربری"));
        QCOMPARE(w.findChild<QLabel *>("RzLabel2")->text(), QStringLiteral("کلمه عبور"));
        QCOMPARE(w.findChild<QLineEdit *>("UserEdit")->text(), QStringLiteral("modir"));
        QCOMPARE(w.findChild<QLineEdit *>("PassEdit")->text(), QString());
        QCOMPARE(w.findChild<QLineEdit *>("PassEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(w.findChild<QPushButton *>("AdvGlowButton1")->text(), QStringLiteral("ورود"));
        QCOMPARE(w.findChild<QAction *>("OpenPanel")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        QCOMPARE(w.findChild<QAction *>("ClosePanel")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
        // The creation step opened the appearance tables.
        QVERIFY(m_dm->tbPic->isOpen());
        QVERIFY(m_dm->tbGraphic->isOpen());
    }

    void readerEnters_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("click on the enter picture") << 0;
        QTest::newRow("Enter on the focused enter picture") << 1;
        QTest::newRow("Space on the focused enter picture") << 2;
    }
    void readerEnters()
    {
        QFETCH(int, how);
        m_dm->AdminUser = true; // must be cleared by a reader's entry
        TfEnter w(m_dm.get());
        showAndWait(w);
        QVERIFY(!w.LoginPanel->isVisible());
        QSignalSpy finished(&w, &QDialog::finished);
        if (how == 0) {
            QTest::mouseClick(w.Image2, Qt::LeftButton);
        } else {
            w.Image2->setFocus(Qt::TabFocusReason);
            QVERIFY(w.Image2->hasFocus());
            QTest::keyClick(w.Image2, how == 1 ? Qt::Key_Return : Qt::Key_Space);
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(w.result(), 1);
        QVERIFY(!m_dm->AdminUser);
        QCOMPARE(m_dm->UserID, 0);
    }

    void panelShortcuts()
    {
        TfEnter w(m_dm.get());
        showAndWait(w);
        QVERIFY(!w.LoginPanel->isVisible());
        QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(w.LoginPanel->isVisible());
        QVERIFY(w.PassEdit->hasFocus());
        QTest::keyClick(w.PassEdit, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!w.LoginPanel->isVisible());
        QVERIFY(w.isVisible());
        QCOMPARE(w.PassEdit->text(), QString()); // the shortcut typed nothing
    }

    void administratorLogsIn_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("login button") << 0;
        QTest::newRow("Enter in the password box") << 1;
        QTest::newRow("Enter in the user box") << 2;
        QTest::newRow("Enter on the focused login button") << 3;
    }
    void administratorLogsIn()
    {
        QFETCH(int, how);
        const qint64 id = scalar(QStringLiteral("SELECT UserID FROM Users WHERE UserName = 'modir'"));
        QVERIFY(id > 0);
        TfEnter w(m_dm.get());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        openPanelAndType(w, QStringLiteral("modir"), kPassword);
        if (how == 0) {
            QTest::mouseClick(w.AdvGlowButton1, Qt::LeftButton);
        } else if (how == 3) {
            w.AdvGlowButton1->setFocus();
            QTest::keyClick(w.AdvGlowButton1, Qt::Key_Return);
        } else {
            QTest::keyClick(how == 1 ? w.PassEdit : w.UserEdit, Qt::Key_Return);
        }
        QCOMPARE(finished.count(), 1); // one login, not one per Enter handler
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(m_dm->AdminUser);
        QCOMPARE(m_dm->UserID, int(id));
        QVERIFY(Dialogs::shownTexts().isEmpty());
    }

    void loginRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << QStringLiteral("modir") << QStringLiteral("wrong");
        QTest::newRow("empty password") << QStringLiteral("modir") << QString();
        QTest::newRow("password not trimmed") << QStringLiteral("modir") << kPassword + QLatin1Char(' ');
        QTest::newRow("user name not trimmed") << QStringLiteral(" modir") << kPassword;
        QTest::newRow("unknown user") << QStringLiteral("nobody") << kPassword;
        QTest::newRow("quote in user name") << QStringLiteral("mo'dir") << kPassword;
        QTest::newRow("quote cannot widen the lookup") << QStringLiteral("x' OR '1'='1") << QStringLiteral("' OR '1'='1");
        QTest::newRow("user name differs in case") << QStringLiteral("MODIR") << kPassword;
    }
    void loginRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        TfEnter w(m_dm.get());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        openPanelAndType(w, user, password);
        QTest::mouseClick(w.AdvGlowButton1, Qt::LeftButton);
        QCOMPARE(Dialogs::shownTexts(), QStringList{kNotFound});
        QCOMPARE(finished.count(), 0);
        QVERIFY(w.isVisible());
        QVERIFY(w.LoginPanel->isVisible());
        QCOMPARE(w.UserEdit->text(), user);
        QCOMPARE(w.PassEdit->text(), password);
        QVERIFY(!m_dm->AdminUser);
        QCOMPARE(m_dm->UserID, 0);

        // Attempts are not limited: the right password still gets in.
        w.UserEdit->setText(QStringLiteral("modir"));
        w.PassEdit->setText(kPassword);
        QTest::keyClick(w.PassEdit, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(Dialogs::shownTexts().size(), 1);
    }

    void escapeCancels_data()
    {
        QTest::addColumn<bool>("panelOpen");
        QTest::newRow("on the window, panel hidden") << false;
        QTest::newRow("in the password box") << true;
    }
    void escapeCancels()
    {
        QFETCH(bool, panelOpen);
        TfEnter w(m_dm.get());
        showAndWait(w);
        QSignalSpy finished(&w, &QDialog::finished);
        QWidget *target = &w;
        if (panelOpen) {
            QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
            target = w.PassEdit;
            QVERIFY(w.PassEdit->hasFocus());
        }
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QVERIFY(!m_dm->AdminUser);
    }

    void lookApplied()
    {
        // Move and resize the enter picture so that the look is told apart from the design.
        sql(QStringLiteral("UPDATE tbGraphic SET Height = 45, Width = 40, \"Left\" = 100, \"Top\" = 50 WHERE GName = 'LoginBtn'"));
        QPixmap login, loginBtn;
        QVERIFY(login.loadFromData(storedPicture(QStringLiteral("Login")), "JPEG"));
        QVERIFY(loginBtn.loadFromData(storedPicture(QStringLiteral("LoginBtn")), "JPEG"));

        TfEnter w(m_dm.get());
        QVERIFY(w.Image1->picture().isNull()); // the look comes with the show step
        showAndWait(w);
        QCOMPARE(w.Image1->picture().toImage(), login.toImage());
        QCOMPARE(w.Image2->picture().toImage(), loginBtn.toImage());
        QCOMPARE(w.Image2->geometry(), QRect(100, 50, 40, 45));

        QVERIFY(m_dm->findGraphic(QStringLiteral("Login")));
        const auto value = qakb::colorFromText(m_dm->tbGraphic->asString(QStringLiteral("Color1")));
        QVERIFY(value.has_value());
        const QColor expected = qakb::ui::colorFromValue(*value);
        QVERIFY(expected != kDesignColor);
        QCOMPARE(w.palette().color(QPalette::Window), expected);
    }

    void enterPictureShowsOnlyItsTopLeftPart()
    {
        const QByteArray bytes = jpegOf(quadrants(100, 120));
        setPicture(QStringLiteral("LoginBtn"), bytes);
        sql(QStringLiteral("UPDATE tbGraphic SET Height = 33, Width = 31 WHERE GName = 'LoginBtn'"));
        QPixmap decoded;
        QVERIFY(decoded.loadFromData(bytes, "JPEG"));

        TfEnter w(m_dm.get());
        showAndWait(w);
        QCOMPARE(w.Image2->size(), QSize(31, 33));
        const QImage shown = w.Image2->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected = decoded.toImage().copy(0, 0, 31, 33).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(31, 33));
        QCOMPARE(shown, expected);
        // The whole part is the top-left (red) quadrant: nothing was scaled down.
        QCOMPARE(QColor(shown.pixel(30, 32)).red() > 150, true);
    }

    void unusableLookKeepsBuiltIn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("image1Kept");      // Image1 keeps the picture it had
        QTest::addColumn<bool>("colourKept");
        QTest::addColumn<QRect>("image2Rect");
        const QRect design(284, 414, 31, 33);
        QTest::newRow("picture bytes that are not JPEG: the built-in (empty) picture")
            << "UPDATE tbPic SET Pic = X'0102030405' WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Login')"
            << false << false << design;
        QTest::newRow("colour text that does not read")
            << "UPDATE tbGraphic SET Color1 = 'clNoSuchColour' WHERE GName = 'Login'" << false << true << design;
        QTest::newRow("colour field empty")
            << "UPDATE tbGraphic SET Color1 = NULL WHERE GName = 'Login'" << false << true << design;
        QTest::newRow("entry missing")
            << "UPDATE tbGraphic SET GName = 'Gone' WHERE GName = 'Login'" << true << true << design;
        QTest::newRow("size fields empty: place still applied")
            << "UPDATE tbGraphic SET Height = NULL, Width = NULL, \"Left\" = 7, \"Top\" = 9 WHERE GName = 'LoginBtn'"
            << false << false << QRect(7, 9, 31, 33);
        QTest::newRow("no picture row: picture cleared")
            << "DELETE FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Login')"
            << false << false << design;
    }
    void unusableLookKeepsBuiltIn()
    {
        QFETCH(QString, change);
        QFETCH(bool, image1Kept);
        QFETCH(bool, colourKept);
        QFETCH(QRect, image2Rect);
        sql(change);
        QPixmap earlier(20, 20);
        earlier.fill(Qt::magenta);

        TfEnter w(m_dm.get());
        w.Image1->setPicture(earlier);
        showAndWait(w);
        QVERIFY(Dialogs::shownTexts().isEmpty());
        if (image1Kept) {
            QCOMPARE(w.Image1->picture().toImage(), earlier.toImage());
        } else {
            QVERIFY(w.Image1->picture().toImage() != earlier.toImage());
        }
        QCOMPARE(w.palette().color(QPalette::Window) == kDesignColor, colourKept);
        QCOMPARE(w.Image2->geometry(), image2Rect);
        QVERIFY(!w.Image2->picture().isNull()); // the enter picture is applied whatever happened before
    }

    // NULL or zero length clears a picture; other bytes that do not decode
    // bring back the control's built-in picture and are reported once.
    void storedPictures_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("pic"); // SQL value put into Pic
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("login picture NULL: cleared") << "Login" << "NULL" << false;
        QTest::newRow("login picture zero length: cleared") << "Login" << "X''" << false;
        QTest::newRow("login picture undecodable: built-in") << "Login" << "X'0102030405'" << true;
        QTest::newRow("enter picture NULL: cleared") << "LoginBtn" << "NULL" << false;
        QTest::newRow("enter picture zero length: cleared") << "LoginBtn" << "zeroblob(0)" << false;
        QTest::newRow("enter picture undecodable: built-in") << "LoginBtn" << "X'FFD8FFE000104A464946'" << true;
        QTest::newRow("enter picture holding a PNG: built-in")
            << "LoginBtn" << "(SELECT Pic FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'Search'))"
            << true;
    }
    void storedPictures()
    {
        QFETCH(QString, entry);
        QFETCH(QString, pic);
        QFETCH(bool, builtIn);
        sql(QStringLiteral("UPDATE tbPic SET Pic = %1 WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = ?)")
                .arg(pic),
            {entry});
        LookMessages messages;
        TfEnter w(m_dm.get());
        PictureBox *image = entry == QLatin1String("Login") ? w.Image1 : w.Image2;
        QPixmap earlier(20, 20);
        earlier.fill(Qt::magenta);
        image->setPicture(earlier);
        showAndWait(w);
        if (builtIn) {
            QCOMPARE(image->picture().toImage(), image->builtInPicture().toImage());
            QCOMPARE(messages.lines.size(), 1);
            QVERIFY(messages.lines.at(0).contains(QLatin1Char('"') + entry + QLatin1Char('"')));
        } else {
            QVERIFY(image->picture().isNull());
            QVERIFY(messages.lines.isEmpty());
        }
        // Showing the window again applies the look again but says nothing new.
        w.hide();
        showAndWait(w);
        QCOMPARE(messages.lines.size(), builtIn ? 1 : 0);
    }

    void undecodableEnterPictureStaysVisibleAndClickable()
    {
        setPicture(QStringLiteral("LoginBtn"), QByteArray("not a picture"));
        LookMessages messages;
        TfEnter w(m_dm.get());
        showAndWait(w);
        QVERIFY(!w.Image2->picture().isNull());
        QCOMPARE(w.Image2->geometry(), QRect(284, 414, 31, 33));
        // On screen, over the login picture, the enter picture's centre shows the built-in picture.
        const QImage screen = w.RzPanel1->grab(w.Image2->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage builtIn = w.Image2->builtInPicture().toImage();
        const QPoint centre(15, 16);
        QCOMPARE(qAlpha(builtIn.pixel(centre)), 255);
        QCOMPARE(QColor(screen.pixel(centre)).rgb(), QColor(builtIn.pixel(centre)).rgb());
        QVERIFY(screen != w.Image1->picture().toImage().copy(w.Image2->geometry()).convertToFormat(QImage::Format_RGB32));
        QCOMPARE(messages.lines.size(), 1);

        QSignalSpy finished(&w, &QDialog::finished);
        QTest::mouseClick(w.Image2, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void missingDatabaseIsReported()
    {
        QFile::remove(dbFile());
        TfEnter w(m_dm.get());
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QStringList lines = Dialogs::shownTexts().at(0).split(QLatin1Char('\n'));
        // The path on a line of its own, isolated so that it reads left to
        // right; then how to make a data folder there.
        const QChar lri(0x2066), pdi(0x2069);
        QVERIFY(lines.contains(lri + dbFile() + pdi));
        QVERIFY2(lines.contains(lri + QStringLiteral("qakb-cli --data %1 init --sample").arg(m_dir->path()) + pdi),
                 qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(!w.databaseReady());
        QVERIFY(!QFile::exists(dbFile())); // nothing was made in its place
    }

    // A knowledge base on a server that does not answer: the window says so
    // in Persian, with what to do, and nothing opens.
    void unreachableServerIsReported()
    {
        qakb::pg::useServers();
        QFile ini(m_dir->path() + QStringLiteral("/Files/Server.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Server]\r\nUrl=postgresql://127.0.0.1:1/kb?connect_timeout=5\r\n");
        ini.close();
        TfEnter w(m_dm.get());
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QString shown = Dialogs::shownTexts().at(0);
        QVERIFY2(shown.contains(QStringLiteral("ارتباط با سرور پایگاه داده برقرار نیست")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("دوباره امتحان کنید")), qPrintable(shown));
        QVERIFY(!w.databaseReady());
    }

    // A database that reads but has a damaged page lets readers in; an
    // administrator, who may write, is stopped by the check of every page
    // with the damage named, and nothing is written.
    void damagedPageStopsTheAdministrator()
    {
        m_dm.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        testing::makeFolderWithDamagedPage(m_dir->path());
        const QByteArray before = testing::checksum(dbFile());
        m_dm = std::make_unique<TDM>(m_dir->path());
        TfEnter w(m_dm.get());
        QVERIFY(w.databaseReady());
        QVERIFY(Dialogs::shownTexts().isEmpty());
        w.OpenPanelExecute();
        w.UserEdit->setText(QStringLiteral("modir"));
        w.PassEdit->setText(QStringLiteral("pw-1234"));
        QSignalSpy finished(&w, &QDialog::finished);
        w.AdvGlowButton1Click();
        QCOMPARE(finished.count(), 0);
        QVERIFY(!m_dm->AdminUser);
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QString shown = Dialogs::shownTexts().at(0);
        QVERIFY2(shown.contains(QStringLiteral("آسیب دیده")) && shown.contains(dbFile()), qPrintable(shown));
        QCOMPARE(testing::checksum(dbFile()), before);
    }

    // Shown before the window opens, the message stands in the middle of the
    // screen, not at the corner where the hidden window lies.
    void missingDatabaseMessageIsCentred()
    {
        QFile::remove(dbFile());
        Dialogs::setTestMode(false);
        QPoint centre;
        QString title;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            poll.stop();
            centre = box->frameGeometry().center();
            title = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        poll.start(5);
        TfEnter w(m_dm.get());
        Dialogs::setTestMode(true);
        QCOMPARE(title, qakb::ui::programTitle());
        const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((centre - screen).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box centre %1,%2").arg(centre.x()).arg(centre.y())));
    }

    // The login panel leaves the program's name and the enter picture of the
    // built-in login picture in sight (the name is written across rows 224 to
    // 294 of the 600 x 520 picture).
    void loginPanelLeavesTheTitleInSight()
    {
        TfEnter w(m_dm.get());
        w.OpenPanelExecute();
        const QRect panel = w.LoginPanel->geometry();
        QVERIFY(QRect(0, 0, 600, 520).contains(panel));
        QVERIFY(!panel.intersects(QRect(40, 224, 520, 70)));
        QVERIFY(!panel.intersects(w.Image2->geometry()));
        QCOMPARE(panel.left() + panel.right() + 1, 600); // centred like the picture's own lines
    }

    void refusedDatabaseOffersNothing_data()
    {
        QTest::addColumn<int>("damage");
        for (const testing::DamageCase &c : testing::damageCases())
            QTest::newRow(c.name) << int(c.damage);
    }
    void refusedDatabaseOffersNothing()
    {
        QFETCH(int, damage);
        m_dm.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        testing::makeDamagedFolder(m_dir->path(), testing::Damage(damage));
        const QByteArray before = testing::checksum(dbFile());
        m_dm = std::make_unique<TDM>(m_dir->path());

        TfEnter w(m_dm.get());
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QString shown = Dialogs::shownTexts().at(0);
        QVERIFY2(shown.contains(m_dir->path()), qPrintable(shown));
        QVERIFY(!w.databaseReady());
        // Even driven by hand, the window lets nobody in.
        QSignalSpy finished(&w, &QDialog::finished);
        w.Image2Click();
        w.OpenPanelExecute();
        w.UserEdit->setText(QStringLiteral("modir"));
        w.PassEdit->setText(QStringLiteral("pw-1234"));
        w.AdvGlowButton1Click();
        QCOMPARE(finished.count(), 0);
        QVERIFY(!m_dm->AdminUser);
        QCOMPARE(testing::checksum(dbFile()), before);
    }
};

QTEST_MAIN(TestEnter)
#include "tst_enter.moc"
