// The about window (outline, size, close button, keys, dragging) and the
// design dialog opened from the main window's design menu: filling, choosers,
// refusals, and what a save shows at once.
#include "core/ColorText.h"
#include "UiFixture.h"
#include "ui/appearance/uAbout.h"
#include "ui/appearance/uDesign.h"
#include "ui/main/uMain.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace qakb;
using namespace qakb::ui;

namespace {

QByteArray jpeg(const QImage &img)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", 95);
    return bytes;
}

// A black circle on white, the size given.
QImage circle(int size)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(0, 0, size, size).adjusted(4, 4, -4, -4));
    return img;
}

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> fx;
    QTemporaryDir files;
    TfMain *mainWin = nullptr;
    TfAbout *about = nullptr;
    TfDesign *design = nullptr;

    void setAbout(const QByteArray &picture, int w, int h, int left, int top)
    {
        fx->exec(QStringLiteral("UPDATE tbGraphic SET Width = ?, Height = ?, \"Left\" = ?, \"Top\" = ? WHERE GName = 'About'"),
                 {w, h, left, top});
        fx->exec(QStringLiteral("UPDATE tbPic SET Pic = ? WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'About')"),
                 {picture.isNull() ? QVariant() : QVariant(picture)});
    }

    QString stored(const QString &entry, const QString &field)
    {
        Statement st = fx->dm().database().prepare(QStringLiteral("SELECT \"%1\" FROM tbGraphic WHERE GName = ?").arg(field));
        st.bind(1, entry);
        return st.step() ? st.text(0) : QString();
    }

    QAction *menuEntry(const char *name) { return mainWin->findChild<QAction *>(QString::fromLatin1(name)); }

    // Runs a design menu entry; `inDialog` runs while the dialog is open.
    bool inDesign(const char *entry, const std::function<void()> &inDialog)
    {
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            if (!design->isVisible())
                return;
            opened = true;
            inDialog(); // a failed check inside returns early: close the dialog anyway
            if (design->isVisible())
                design->reject();
        });
        menuEntry(entry)->trigger();
        return opened;
    }

    void type(const char *box, const QString &text) { design->box(QString::fromLatin1(box))->setText(text); }

    QString writeJpeg(const char *name, const QImage &img)
    {
        const QString path = files.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(jpeg(img));
        return path;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<UiFixture>(false);
        mainWin = new TfMain(fx->dmp());
        fx->dm().AdminUser = true;
        mainWin->FormCreate();
        about = new TfAbout(fx->dmp(), mainWin);
        about->FormCreate();
        design = new TfDesign(fx->dmp(), mainWin);
        design->FormCreate();
        TfMain::Windows windows;
        windows.about = about;
        windows.design = design;
        mainWin->attachWindows(windows);
        Dialogs::clearShownTexts();
    }
    void cleanup()
    {
        delete design;
        delete about;
        delete mainWin;
        fx.reset();
    }

    // ----------------------------------------------------------- about window

    void aboutOutlineFollowsThePicture()
    {
        setAbout(jpeg(circle(80)), 100, 90, 30, 34);
        about->FormCreate();
        QCOMPARE(about->size(), QSize(100, 90));
        QCOMPARE(about->RzToolbarButton1->geometry(), QRect(30, 34, 23, 22));
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QRegion mask = about->mask();
        QVERIFY(!mask.contains(QPoint(1, 1)));   // a corner of the picture
        QVERIFY(!mask.contains(QPoint(78, 2)));
        QVERIFY(mask.contains(QPoint(40, 40)));  // the centre of the circle
        QVERIFY(!mask.contains(QPoint(90, 40))); // beyond the picture's width
        QVERIFY(!mask.contains(QPoint(40, 85))); // beyond its height
        // The outline stays that of the first showing.
        setAbout(jpeg(QImage(100, 90, QImage::Format_RGB32)), 100, 90, 30, 34);
        about->FormCreate();
        about->hide();
        about->show();
        QCOMPARE(about->mask(), mask);
    }

    void aboutOfOneColourStaysUsable()
    {
        QImage plain(120, 60, QImage::Format_RGB32);
        plain.fill(QColor(0x33, 0x66, 0x99));
        QVERIFY(TfAbout::pictureOutline(plain).isEmpty());
        setAbout(jpeg(plain), 120, 60, 8, 8);
        about->FormCreate();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QVERIFY(about->mask().isEmpty()); // a plain rectangle, not nothing
        QTest::mouseClick(about->RzToolbarButton1, Qt::LeftButton);
        QVERIFY(!about->isVisible());
    }

    void aboutMissingEntryOrPicture()
    {
        fx->exec(QStringLiteral("DELETE FROM tbGraphic WHERE GName = 'About'"));
        TfAbout builtIn(fx->dmp());
        builtIn.FormCreate();
        QCOMPARE(builtIn.size(), QSize(870, 210));
        QCOMPARE(builtIn.RzToolbarButton1->pos(), QPoint(8, 8));
        QVERIFY(builtIn.RzFormShape1->hasPicture());
        QCOMPARE(builtIn.RzToolbarButton1->toolTip(), QStringLiteral("بستن"));

        UiFixture other(false);
        other.exec(QStringLiteral("UPDATE tbPic SET Pic = NULL WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'About')"));
        TfAbout empty(other.dmp());
        empty.FormCreate();
        QVERIFY(!empty.RzFormShape1->hasPicture());
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QVERIFY(empty.mask().isEmpty());
    }

    void aboutKeysAndDragging()
    {
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTest::keyClick(about, Qt::Key_A);
        QTest::keyClick(about, Qt::Key_Return);
        QVERIFY(about->isVisible());
        // Dragging on the picture moves the window with the pointer.
        const QPoint start = about->pos();
        const QPoint at(200, 100);
        const QPoint global = about->RzFormShape1->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(about->RzFormShape1, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 25)), QPointF(global + QPoint(40, 25)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(about->RzFormShape1, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(global + QPoint(40, 25)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(about->RzFormShape1, &release);
        QCOMPARE(about->pos(), start + QPoint(40, 25));
        QTest::keyClick(about, Qt::Key_Escape);
        QVERIFY(!about->isVisible());
    }

    // The close button is drawn across its whole 23 x 22 place, not as a
    // small mark in its corner.
    void aboutCloseButtonIsEasyToSee()
    {
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QRect place = about->RzToolbarButton1->geometry();
        QCOMPARE(place.size(), QSize(23, 22));
        const QImage with = about->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        about->RzToolbarButton1->hide();
        const QImage without = about->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        about->RzToolbarButton1->show();
        int first = place.width(), last = -1;
        for (int x = 0; x < with.width(); ++x) {
            for (int y = 0; y < with.height(); ++y) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
            }
        }
        QVERIFY2(last - first + 1 >= 16, qPrintable(QStringLiteral("drawn %1 px wide").arg(last - first + 1)));
    }

    void aboutButtonOpensTheWindow()
    {
        QVERIFY(mainWin->AdvGlowButton1->isEnabled());
        bool shown = false;
        QTimer::singleShot(0, this, [&] {
            shown = about->isVisible() && about->isModal();
            about->reject();
        });
        QTest::mouseClick(mainWin->AdvGlowButton1, Qt::LeftButton);
        QVERIFY(shown);
    }

    // ----------------------------------------------------------- design dialog

    void menuHasEveryEntry()
    {
        const QList<QPair<const char *, const char *>> entries = {
            {"N23", "Arm1"}, {"N24", "Arm2"}, {"N25", "Search"}, {"N26", "Software"}, {"N27", "Font"},
            {"N28", "Exit"}, {"N29", "Minimize"}, {"N31", "MainBack"}, {"N32", "Tree"}, {"N33", "List"},
            {"N34", "Markaz"}, {"N39", "TreeSearch"}, {"N35", "Login"}, {"N36", "About"}};
        for (const auto &[name, entry] : entries) {
            QAction *a = menuEntry(name);
            QVERIFY2(a, name);
            QCOMPARE(a->toolTip(), QString::fromLatin1(entry));
        }
        QCOMPARE(menuEntry("N3")->text(), QStringLiteral("گرافیک"));
        QCOMPARE(menuEntry("N22")->menu()->actions().size(), 7);
        // The main page's submenu in its order; the about-the-centre entry
        // has no design page: it is there, greyed, and opens nothing.
        QStringList order;
        for (QAction *a : menuEntry("N30")->menu()->actions())
            order << a->objectName();
        QCOMPARE(order, QStringList({"N22", "N31", "N32", "N33", "N34", "N39"}));
        QAction *n34 = menuEntry("N34");
        QCOMPARE(n34->text(), QStringLiteral("درباره مرکز/موسسه"));
        QVERIFY(!n34->isEnabled());
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            opened = design->isVisible();
            design->reject();
        });
        n34->trigger();
        QVERIFY(!opened);
        QTest::qWait(1);
    }

    // Each colour box shows the colour its text names beside the text.
    void colourBoxesShowASwatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("hexadecimal value") << QStringLiteral("$00F4F8F0") << QColor(0xF0, 0xF8, 0xF4);
        QTest::newRow("colour name") << QStringLiteral("clRed") << QColor(Qt::red);
        QTest::newRow("names no colour") << QStringLiteral("clNoSuchColour") << QColor();
    }
    void colourBoxesShowASwatch()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const QStringList boxes = {"MainColorEdit", "TreeColorEdit", "KeyColorEdit", "ListColorEdit1", "ListColorEdit2",
                                   "LoginColorEdit"};
        for (const QString &name : boxes) {
            QLineEdit *box = design->box(name);
            auto *swatch = design->findChild<QAction *>(name + QStringLiteral("Swatch"));
            QVERIFY2(swatch, qPrintable(name));
            QVERIFY(box->actions().contains(swatch));
            box->setText(text);
            QCOMPARE(swatch->data().value<QColor>(), colour);
            const QImage sample = swatch->icon().pixmap(16, 16).toImage();
            const QColor centre = sample.pixelColor(7, 7);
            if (colour.isValid())
                QCOMPARE(centre.rgb(), colour.rgb());
            else
                QCOMPARE(swatch->toolTip(), QStringLiteral("رنگ نامعتبر"));
        }
        // Opening a page fills the boxes and their swatches from the store.
        QVERIFY(inDesign("N32", [&] {
            const auto *swatch = design->findChild<QAction *>("TreeColorEditSwatch");
            QCOMPARE(swatch->data().value<QColor>().rgb(),
                     colorFromValue(*colorFromText(stored("Tree", "Color1"))).rgb());
        }));
    }

    void openingFillsThePage()
    {
        QVERIFY(inDesign("N24", [&] {
            QCOMPARE(design->windowTitle(), QStringLiteral("آرم دو"));
            QCOMPARE(design->RzPageControl1->activePage(), design->TabIcon);
            QVERIFY(!design->RzPageControl1->isTabVisible(design->TabIcon));
            QCOMPARE(design->ActName, QStringLiteral("Arm2"));
            QCOMPARE(design->box("IconHintEdit")->text(), QStringLiteral("Morvesta"));
            QCOMPARE(design->box("IconWEdit")->text(), QStringLiteral("69"));
            QVERIFY(design->box("IconPicEdit")->text().isEmpty());
            QVERIFY(design->IconPanel->isEnabled());
            design->check("IconChBox")->setChecked(false);
            QVERIFY(!design->IconPanel->isEnabled());
        }));
        QVERIFY(inDesign("N35", [&] {
            QCOMPARE(design->RzPageControl1->activePage(), design->TabLogin);
            QCOMPARE(design->box("LoginColorEdit")->text(), stored("Login", "Color1"));
            QCOMPARE(design->box("LoginHEdit")->text(), stored("LoginBtn", "Height"));
            QCOMPARE(design->box("LoginTEdit")->text(), stored("LoginBtn", "Top"));
        }));
    }

    void choosersFillTheirBox()
    {
        QVERIFY(inDesign("N31", [&] {
            Dialogs::queueColor(QColor(Qt::red));
            design->findChild<QAction *>("MainColorEditButton")->trigger();
            QCOMPARE(design->box("MainColorEdit")->text(), QStringLiteral("clRed"));
            Dialogs::queueColor(QColor(0x20, 0x40, 0x80));
            design->findChild<QAction *>("MainColorEditButton")->trigger();
            QCOMPARE(design->box("MainColorEdit")->text(), QStringLiteral("$00804020"));
            Dialogs::queueFileName(QStringLiteral("/pictures/back.jpg"));
            design->findChild<QAction *>("NullEditButton")->trigger();
            QCOMPARE(design->box("NullEdit")->text(), QStringLiteral("/pictures/back.jpg"));
            design->findChild<QAction *>("NullEditButton")->trigger(); // cancelled: no change
            QCOMPARE(design->box("NullEdit")->text(), QStringLiteral("/pictures/back.jpg"));
        }));
    }

    void cancelAndCloseWriteNothing()
    {
        const QString before = stored("List", "Height");
        QVERIFY(inDesign("N33", [&] {
            type("ListHEdit", QStringLiteral("123"));
            QTest::mouseClick(design->AdvGlowButton1, Qt::LeftButton);
        }));
        QVERIFY(inDesign("N33", [&] {
            QCOMPARE(design->box("ListHEdit")->text(), before);
            type("ListHEdit", QStringLiteral("123"));
            design->close();
        }));
        QCOMPARE(stored("List", "Height"), before);
    }

    void refusalShowsItsMessageAndCloses()
    {
        const QString before = stored("Arm1", "Height");
        QVERIFY(inDesign("N23", [&] {
            type("IconHEdit", QStringLiteral("12px"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QVERIFY(!design->isVisible());
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        QVERIFY(Dialogs::shownTexts().first().startsWith(QStringLiteral("«طول» باید عددی صحیح")));
        QCOMPARE(stored("Arm1", "Height"), before);
        QCOMPARE(mainWin->AdvGlowButton4->height(), before.toInt());
    }

    void missingEntryOffersNoSave()
    {
        fx->exec(QStringLiteral("DELETE FROM tbGraphic WHERE GName = 'List'"));
        QVERIFY(inDesign("N33", [&] {
            QVERIFY(!design->AdvGlowButton2->isEnabled());
            QVERIFY(design->MissingLabel->text().contains(QStringLiteral("«List»")));
        }));
        QVERIFY(inDesign("N32", [&] { QVERIFY(design->AdvGlowButton2->isEnabled()); }));
    }

    // ------------------------------------------- saving shows at once

    void savedIconShowsAtOnce()
    {
        QImage red(20, 20, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QString png = files.filePath("icon.png");
        QVERIFY(red.save(png, "PNG"));
        QVERIFY(inDesign("N24", [&] {
            type("IconHintEdit", QStringLiteral("نشان"));
            type("IconWEdit", QStringLiteral("۵۰"));
            type("IconLEdit", QStringLiteral("300"));
            type("IconPicEdit", png);
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QVERIFY(Dialogs::shownTexts().isEmpty());
        PictureButton *b = mainWin->AdvGlowButton5;
        QCOMPARE(b->width(), 50);
        QCOMPARE(b->x(), 300);
        QCOMPARE(b->toolTip(), QStringLiteral("نشان"));
        QCOMPARE(b->picture().toImage().pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(b->hoverPicture().toImage().pixelColor(5, 5), QColor(Qt::red));
        // Hiding it.
        QVERIFY(inDesign("N24", [&] {
            design->check("IconChBox")->setChecked(false);
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QVERIFY(b->isHidden());
        QCOMPARE(stored("Arm2", "Width"), QStringLiteral("50"));
        // The subject search button follows its entry after a save.
        QVERIFY(inDesign("N39", [&] {
            type("IconWEdit", QStringLiteral("30"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QCOMPARE(mainWin->AdvGlowButton6->width(), 30);
    }

    void savedBackgroundAndColourShowAtOnce()
    {
        QImage back(64, 48, QImage::Format_RGB32);
        back.fill(QColor(0, 0, 255));
        const QString path = writeJpeg("back.jpg", back);
        QVERIFY(inDesign("N31", [&] {
            type("MainColorEdit", QStringLiteral("clRed"));
            type("BackgroundEdit", path);
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QCOMPARE(mainWin->palette().color(QPalette::Window), QColor(Qt::red));
        QCOMPARE(mainWin->ImageMain->picture().size(), QSize(64, 48));
        QCOMPARE(stored("MainBack", "Color1"), QStringLiteral("clRed"));
    }

    void savedAreasShowAtOnce()
    {
        QVERIFY(inDesign("N32", [&] {
            design->check("TreeChBox")->setChecked(false);
            design->check("KeyWordChBox")->setChecked(true);
            type("SubHEdit", QStringLiteral("200"));
            type("SubLEdit", QStringLiteral("10"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QVERIFY(!mainWin->SubjectPageCtrl->isTabVisible(mainWin->TabSubject));
        QCOMPARE(mainWin->SubjectPageCtrl->activePage(), mainWin->TabKeyword);
        QCOMPARE(mainWin->SubjectPageCtrl->geometry().height(), 200);
        QCOMPARE(mainWin->SubjectPageCtrl->x(), 10);

        QVERIFY(inDesign("N33", [&] {
            type("ListColorEdit1", QStringLiteral("clYellow"));
            type("ListColorEdit2", QStringLiteral("$00804020"));
            type("ListTEdit", QStringLiteral("-20"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QCOMPARE(mainWin->DBGridColor, QColor(Qt::yellow));
        QCOMPARE(mainWin->SelectColor, QColor(0x20, 0x40, 0x80));
        QCOMPARE(mainWin->QlistPageCtrl->y(), -20);
    }

    void savedAboutResizesAtOnce()
    {
        QVERIFY(inDesign("N36", [&] {
            type("AboutWEdit", QStringLiteral("400"));
            type("AboutHEdit", QStringLiteral("150"));
            type("AboutLEdit", QStringLiteral("12"));
            type("AboutTEdit", QStringLiteral("۹"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QCOMPARE(about->size(), QSize(400, 150));
        QCOMPARE(about->RzToolbarButton1->pos(), QPoint(12, 9));
    }

    void savedLoginWaitsForTheNextStart()
    {
        const QSize before = mainWin->size();
        QVERIFY(inDesign("N35", [&] {
            type("LoginColorEdit", QStringLiteral("clNavy"));
            type("LoginWEdit", QStringLiteral("40"));
            QTest::mouseClick(design->AdvGlowButton2, Qt::LeftButton);
        }));
        QVERIFY(Dialogs::shownTexts().isEmpty());
        QCOMPARE(stored("Login", "Color1"), QStringLiteral("clNavy"));
        QCOMPARE(stored("LoginBtn", "Width"), QStringLiteral("40"));
        QCOMPARE(mainWin->size(), before);
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
