#include "data/Database.h"
#include "core/FilterParser.h"
#include "LookMessages.h"
#include "ui/widgets/AppStyle.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QSignalSpy>
#include <QtTest>

using namespace qakb::ui;

namespace {

// A picture whose every pixel differs from its neighbours, so that any
// scaling or shifting shows up in a pixel comparison.
QPixmap patternPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, (x * y) % 256));
    return QPixmap::fromImage(img);
}

QPixmap solid(const QSize &size, const QColor &c)
{
    QPixmap pm(size);
    pm.fill(c);
    return pm;
}

QByteArray encoded(const QPixmap &pm, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pm.save(&buffer, format);
    return bytes;
}

// A shown window with a solid red background that hosts the widget under test.
struct Host
{
    QWidget window;
    Host()
    {
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::red);
        window.setPalette(pal);
        window.resize(200, 160);
    }
    QImage grabArea(const QRect &r) { return window.grab(r).toImage().convertToFormat(QImage::Format_RGB32); }
};

QWidget *namedTestPage(const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// The columns of an image that hold ink: pixels far darker than a light
// button face, away from the frame.
struct InkSpan
{
    int first = -1, last = -1;
};
InkSpan inkColumns(const QImage &image, int frame)
{
    InkSpan span;
    for (int x = frame; x < image.width() - frame; ++x) {
        for (int y = frame; y < image.height() - frame; ++y) {
            if (qGray(image.pixel(x, y)) < 110) {
                if (span.first < 0)
                    span.first = x;
                span.last = x;
                break;
            }
        }
    }
    return span;
}

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Dialogs::setTestMode(true); }

    // --- PictureBox -------------------------------------------------------

    void pictureBoxDrawsAtNaturalSize_data()
    {
        QTest::addColumn<QSize>("boxSize");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("box smaller than picture: top-left part only") << QSize(31, 33) << QSize(90, 80);
        QTest::newRow("box equal to picture") << QSize(40, 30) << QSize(40, 30);
        QTest::newRow("box larger than picture: rest shows the background") << QSize(120, 100) << QSize(50, 40);
        QTest::newRow("box wider, picture taller") << QSize(80, 20) << QSize(30, 60);
    }
    void pictureBoxDrawsAtNaturalSize()
    {
        QFETCH(QSize, boxSize);
        QFETCH(QSize, pictureSize);
        Host host;
        auto *box = new PictureBox(&host.window);
        box->setGeometry(QRect(QPoint(10, 20), boxSize));
        const QPixmap pic = patternPicture(pictureSize.width(), pictureSize.height());
        box->setPicture(pic);
        QCOMPARE(box->picture().size(), pictureSize);

        const QImage shown = host.grabArea(box->geometry());
        const QImage source = pic.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), boxSize);
        for (int y = 0; y < boxSize.height(); ++y) {
            for (int x = 0; x < boxSize.width(); ++x) {
                const QRgb expected = (x < pictureSize.width() && y < pictureSize.height())
                    ? source.pixel(x, y)
                    : QColor(Qt::red).rgb();
                if (shown.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
            }
        }
    }

    void pictureBoxClearedShowsWhatLiesBehind()
    {
        Host host;
        auto *box = new PictureBox(&host.window);
        box->setGeometry(0, 0, 40, 40);
        box->setPicture(solid(QSize(40, 40), Qt::blue));
        QCOMPARE(host.grabArea(box->geometry()).pixel(20, 20), QColor(Qt::blue).rgb());

        box->clearPicture();
        QVERIFY(box->picture().isNull());
        const QImage shown = host.grabArea(box->geometry());
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                QCOMPARE(shown.pixel(x, y), QColor(Qt::red).rgb());
    }

    void pictureBoxClicks()
    {
        Host host;
        auto *box = new PictureBox(&host.window);
        box->setGeometry(0, 0, 40, 40);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy clicked(box, &PictureBox::clicked);

        QTest::mouseClick(box, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Pressed inside, released outside: no click.
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(60, 60));
        QCOMPARE(clicked.count(), 1);

        // Keys click only a box that takes the keyboard focus.
        box->setFocusPolicy(Qt::TabFocus);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(box, Qt::Key_A);
        QCOMPARE(clicked.count(), 4);
    }

    // --- PictureButton ----------------------------------------------------

    void pictureButtonSwapsPictureOnHover()
    {
        Host host;
        auto *button = new PictureButton(&host.window);
        button->setGeometry(20, 20, 40, 40);
        auto *other = new QWidget(&host.window);
        other->setGeometry(100, 100, 40, 40);
        button->setPicture(solid(QSize(30, 30), Qt::green));
        button->setHoverPicture(solid(QSize(30, 30), Qt::blue));
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));

        auto centre = [&] { return host.grabArea(button->geometry()).pixel(20, 20); };
        QCOMPARE(centre(), QColor(Qt::green).rgb());

        QTest::mouseMove(button, QPoint(20, 20));
        QTRY_VERIFY(button->isHovered());
        QCOMPARE(centre(), QColor(Qt::blue).rgb());

        QTest::mouseMove(other, QPoint(20, 20));
        QTRY_VERIFY(!button->isHovered());
        QCOMPARE(centre(), QColor(Qt::green).rgb());

        // Without a normal picture the hover picture still shows on hover,
        // and the built-in placeholder shows otherwise.
        button->clearPicture();
        QVERIFY(button->picture().isNull());
        QVERIFY(!button->hoverPicture().isNull());
        const QRgb placeholder = centre();
        QVERIFY(placeholder != QColor(Qt::green).rgb());
        QVERIFY(placeholder != QColor(Qt::red).rgb()); // the placeholder is drawn, not transparent
        QTest::mouseMove(button, QPoint(20, 20));
        QTRY_VERIFY(button->isHovered());
        QCOMPARE(centre(), QColor(Qt::blue).rgb());
    }

    void pictureButtonCentresPictureOnTransparentBackground()
    {
        Host host;
        auto *button = new PictureButton(&host.window);
        button->setGeometry(0, 0, 40, 30);
        button->setPicture(solid(QSize(10, 10), Qt::blue));
        const QImage shown = host.grabArea(button->geometry());
        QCOMPARE(shown.pixel(20, 15), QColor(Qt::blue).rgb());
        QCOMPARE(shown.pixel(15, 10), QColor(Qt::blue).rgb());
        QCOMPARE(shown.pixel(14, 9), QColor(Qt::red).rgb());
        QCOMPARE(shown.pixel(25, 20), QColor(Qt::red).rgb());
        QCOMPARE(shown.pixel(2, 2), QColor(Qt::red).rgb());
    }

    void pictureButtonKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("space clicks") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
        QTest::newRow("return clicks") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        QTest::newRow("keypad enter clicks") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("a letter does nothing") << int(Qt::Key_B) << int(Qt::NoModifier) << 0;
        QTest::newRow("ctrl+return does nothing") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    }
    void pictureButtonKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        Host host;
        auto *button = new PictureButton(&host.window);
        button->setGeometry(0, 0, 40, 40);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        button->setFocus();
        QVERIFY(button->hasFocus());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.count(), clicks);
    }

    void pictureButtonFocusFrameAfterTab()
    {
        Host host;
        auto *first = new QLineEdit(&host.window);
        first->setGeometry(100, 0, 60, 20);
        auto *button = new PictureButton(&host.window);
        button->setGeometry(0, 0, 40, 40);
        QWidget::setTabOrder(first, button);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        first->setFocus();
        const QImage before = host.grabArea(button->geometry());
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        const QImage after = host.grabArea(button->geometry());
        QVERIFY2(before != after, "the focused button shows a focus frame");
    }

    void pictureButtonPlaceholderShowsTooltipLetter()
    {
        Host host;
        auto *a = new PictureButton(&host.window);
        a->setGeometry(0, 0, 40, 40);
        auto *b = new PictureButton(&host.window);
        b->setGeometry(50, 0, 40, 40);
        a->setToolTip(QStringLiteral("جستجو"));
        b->setToolTip(QStringLiteral("خروج"));
        QCOMPARE(a->toolTip(), QStringLiteral("جستجو"));
        // Same placeholder, different letters.
        QVERIFY(host.grabArea(a->geometry()) != host.grabArea(b->geometry()));
    }

    void pictureButtonDisabledLooksDisabled_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("picture") << true;
        QTest::newRow("placeholder") << false;
    }
    void pictureButtonDisabledLooksDisabled()
    {
        QFETCH(bool, withPicture);
        Host host;
        auto *button = new PictureButton(&host.window);
        button->setGeometry(20, 20, 40, 40);
        button->setToolTip(QStringLiteral("جستجو"));
        if (withPicture)
            button->setPicture(solid(QSize(30, 30), Qt::blue));
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        const QImage enabled = host.grabArea(button->geometry());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

        button->setEnabled(false);
        const QImage disabled = host.grabArea(button->geometry());
        QVERIFY2(disabled != enabled, "a disabled button must not look like a working one");
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        if (withPicture) {
            // Faded: the picture's colour is no longer drawn as it is.
            const QColor centre = disabled.pixelColor(20, 20);
            QVERIFY2(centre != QColor(Qt::blue), qPrintable(centre.name()));
            QVERIFY(centre.blue() < 200);
        }

        button->setEnabled(true);
        QCOMPARE(host.grabArea(button->geometry()), enabled);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }

    // --- PageControl ------------------------------------------------------

    void pageControlHidesItsBarWithNoTabShown()
    {
        QWidget host;
        host.resize(300, 200);
        auto *pages = new PageControl(PageControl::TabPosition::Bottom, &host);
        pages->setGeometry(0, 0, 300, 200);
        QWidget *list = namedTestPage("list"), *view = namedTestPage("view"), *empty = namedTestPage("empty");
        pages->addPage(list, QStringLiteral("لیست"));
        pages->addPage(view, QStringLiteral("نمایش"));
        pages->addPage(empty, QString());
        pages->setTabVisible(empty, false);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(pages->tabBar()->isVisible());
        const QRect pageArea = pages->findChild<QStackedWidget *>()->geometry();

        // The empty page alone: no tab shows, so the bar goes (it would paint a
        // clipped piece of its current tab), and the page keeps its size.
        pages->setTabVisible(list, false);
        pages->setTabVisible(view, false);
        pages->setActivePage(empty);
        QTRY_VERIFY(!pages->tabBar()->isVisible());
        QCOMPARE(pages->findChild<QStackedWidget *>()->geometry(), pageArea);

        pages->setTabVisible(list, true);
        QVERIFY(pages->tabBar()->isVisible());
        pages->setTabVisible(view, true);
        pages->setActivePage(list);
        QCOMPARE(pages->tabBar()->currentIndex(), 0);
    }

    // --- Application style ------------------------------------------------

    // Under the application style a push button's picture and caption stand
    // together in the middle, with room on both sides, in either direction.
    void appStyleCentresButtonCaption_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QString>("caption");
        QTest::newRow("right to left, picture and Persian caption")
            << int(Qt::RightToLeft) << true << QStringLiteral("تأیید");
        QTest::newRow("right to left, picture and longer caption")
            << int(Qt::RightToLeft) << true << QStringLiteral("جستجو");
        QTest::newRow("right to left, caption only") << int(Qt::RightToLeft) << false << QStringLiteral("تأیید");
        QTest::newRow("left to right, picture and caption") << int(Qt::LeftToRight) << true << QStringLiteral("OK");
    }
    void appStyleCentresButtonCaption()
    {
        QFETCH(int, direction);
        QFETCH(bool, withPicture);
        QFETCH(QString, caption);
        // The whole program runs in the button's direction, as it does for real.
        QGuiApplication::setLayoutDirection(Qt::LayoutDirection(direction));
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        AppStyle style;
        QPushButton button(caption);
        button.setStyle(&style);
        button.setLayoutDirection(Qt::LayoutDirection(direction));
        if (withPicture)
            button.setIcon(QIcon(solid(QSize(16, 16), QColor(0, 0, 160))));
        button.resize(120, 32);
        const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_RGB32);

        const InkSpan ink = inkColumns(shown, 3);
        QVERIFY2(ink.first >= 0, "the caption is drawn");
        const int leftRoom = ink.first, rightRoom = shown.width() - 1 - ink.last;
        QVERIFY2(qMin(leftRoom, rightRoom) >= 12,
                 qPrintable(QStringLiteral("room left %1, right %2").arg(leftRoom).arg(rightRoom)));
        QVERIFY2(qAbs(leftRoom - rightRoom) <= 4,
                 qPrintable(QStringLiteral("room left %1, right %2").arg(leftRoom).arg(rightRoom)));
        if (withPicture) {
            // The picture leads: on the right in a right-to-left button.
            const int edge = direction == Qt::RightToLeft ? ink.last : ink.first;
            bool pictureAtEdge = false;
            for (int y = 0; y < shown.height(); ++y)
                pictureAtEdge = pictureAtEdge || shown.pixelColor(edge, y) == QColor(0, 0, 160);
            QVERIFY(pictureAtEdge);
        }
    }

    // --- Stored pictures (applyLookPicture) -------------------------------

    // What a picture control shows after a stored picture is applied.
    void lookPictureOnPictureBox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format"); // empty: the general decoder
        QTest::addColumn<int>("result");
        QTest::addColumn<QColor>("shown");      // red: nothing, what lies behind shows
        const QByteArray jpeg = encoded(solid(QSize(30, 30), Qt::blue), "JPEG");
        const QByteArray png = encoded(solid(QSize(30, 30), Qt::blue), "PNG");
        const int cleared = int(LookPictureResult::Cleared), applied = int(LookPictureResult::Applied),
                  builtIn = int(LookPictureResult::BuiltIn);
        QTest::newRow("NULL clears") << QByteArray() << QByteArray("JPEG") << cleared << QColor(Qt::red);
        QTest::newRow("zero length clears") << QByteArray("", 0) << QByteArray("JPEG") << cleared << QColor(Qt::red);
        QTest::newRow("JPEG is shown") << jpeg << QByteArray("JPEG") << applied << QColor(Qt::blue);
        QTest::newRow("PNG by the general decoder is shown") << png << QByteArray() << applied << QColor(Qt::blue);
        QTest::newRow("bytes of no picture: built-in") << QByteArray("\x01\x02\x03\x04\x05") << QByteArray("JPEG")
                                                       << builtIn << QColor(Qt::green);
        QTest::newRow("JPEG cut after its first bytes: built-in") << jpeg.left(20) << QByteArray("JPEG") << builtIn
                                                                  << QColor(Qt::green);
        QTest::newRow("PNG where a JPEG belongs: built-in") << png << QByteArray("JPEG") << builtIn
                                                            << QColor(Qt::green);
        QTest::newRow("bytes of no picture, general decoder: built-in") << QByteArray("not a picture") << QByteArray()
                                                                        << builtIn << QColor(Qt::green);
    }
    void lookPictureOnPictureBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(int, result);
        QFETCH(QColor, shown);
        forgetReportedLookPictures();
        LookMessages messages;
        Host host;
        auto *box = new PictureBox(&host.window);
        box->setGeometry(10, 10, 40, 40);
        box->setBuiltInPicture(solid(QSize(30, 30), Qt::green));
        box->setPicture(solid(QSize(30, 30), Qt::magenta)); // an earlier look
        const auto r = applyLookPicture(box, bytes, QStringLiteral("Entry"),
                                        format.isEmpty() ? nullptr : format.constData());
        QCOMPARE(int(r), result);
        // JPEG may shift a flat colour by a step or two.
        const QColor got(host.grabArea(box->geometry()).pixel(15, 15));
        QVERIFY2(qAbs(got.red() - shown.red()) + qAbs(got.green() - shown.green()) + qAbs(got.blue() - shown.blue()) < 12,
                 qPrintable(got.name()));
        QCOMPARE(messages.lines.size(), result == int(LookPictureResult::BuiltIn) ? 1 : 0);
    }

    // A button: an empty picture clears only the normal picture; bytes that
    // do not decode bring back both built-in pictures.
    void lookPictureOnPictureButton_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QColor>("normal"); // invalid: none
        QTest::addColumn<QColor>("hover");
        QTest::newRow("NULL clears the normal picture") << QByteArray() << QColor() << QColor(Qt::magenta);
        QTest::newRow("zero length clears the normal picture") << QByteArray("", 0) << QColor() << QColor(Qt::magenta);
        QTest::newRow("PNG becomes both pictures") << encoded(solid(QSize(20, 20), Qt::blue), "PNG")
                                                   << QColor(Qt::blue) << QColor(Qt::blue);
        QTest::newRow("bytes of no picture: built-in pictures") << QByteArray("\x89PNG broken") << QColor(Qt::green)
                                                                << QColor(Qt::yellow);
    }
    void lookPictureOnPictureButton()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QColor, normal);
        QFETCH(QColor, hover);
        forgetReportedLookPictures();
        LookMessages messages;
        Host host;
        auto *button = new PictureButton(&host.window);
        button->setGeometry(0, 0, 40, 40);
        button->setBuiltInPicture(solid(QSize(20, 20), Qt::green), solid(QSize(20, 20), Qt::yellow));
        button->setPicture(solid(QSize(20, 20), Qt::cyan)); // an earlier look
        button->setHoverPicture(solid(QSize(20, 20), Qt::magenta));
        applyLookPicture(button, bytes, QStringLiteral("Search"));
        auto colourOf = [](const QPixmap &pm) { return pm.isNull() ? QColor() : QColor(pm.toImage().pixel(5, 5)); };
        QCOMPARE(colourOf(button->picture()), normal);
        QCOMPARE(colourOf(button->hoverPicture()), hover);
        QCOMPARE(messages.lines.size(), normal == QColor(Qt::green) ? 1 : 0);
    }

    void lookPictureReportedOncePerEntry()
    {
        forgetReportedLookPictures();
        LookMessages messages;
        PictureBox box;
        PictureButton button;
        const QByteArray junk("\x01\x02\x03");
        applyLookPicture(&box, junk, QStringLiteral("LoginBtn"));
        applyLookPicture(&box, junk, QStringLiteral("LoginBtn"));
        applyLookPicture(&button, junk, QStringLiteral("LoginBtn"));
        QCOMPARE(messages.lines.size(), 1);
        QVERIFY(messages.lines.at(0).contains(QStringLiteral("\"LoginBtn\"")));
        QVERIFY(!messages.lines.at(0).contains(QLatin1Char('\n')));
        applyLookPicture(&button, junk, QStringLiteral("Search"));
        QCOMPARE(messages.lines.size(), 2);
        QVERIFY(messages.lines.at(1).contains(QStringLiteral("\"Search\"")));
        // Empty pictures are not faults and say nothing.
        applyLookPicture(&box, QByteArray(), QStringLiteral("NullPage"));
        applyLookPicture(&box, QByteArray("", 0), QStringLiteral("NullPage"));
        QCOMPARE(messages.lines.size(), 2);
        forgetReportedLookPictures();
        applyLookPicture(&box, junk, QStringLiteral("LoginBtn"));
        QCOMPARE(messages.lines.size(), 3);
    }

    // --- Dialogs ------------------------------------------------------------

    void dialogsAnswerFromQueuesAndRecord()
    {
        Dialogs::queueConfirm(true);
        Dialogs::queueConfirm(false);
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("first?")), true);
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("second?")), false);
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("unanswered?")), false);

        Dialogs::information(nullptr, QStringLiteral("كاربر موردنظر يافت نشد"));
        Dialogs::error(nullptr, QStringLiteral("boom"));

        Dialogs::queueFileName(QStringLiteral("/tmp/a.rtf"));
        Dialogs::queueFileName(QStringLiteral("/tmp/b.txt"));
        QCOMPARE(Dialogs::saveFileName(nullptr, {}, {}, {}), QStringLiteral("/tmp/a.rtf"));
        QCOMPARE(Dialogs::openFileName(nullptr, {}, {}, {}), QStringLiteral("/tmp/b.txt"));
        QCOMPARE(Dialogs::openFileName(nullptr, {}, {}, {}), QString());

        Dialogs::queueColor(QColor(1, 2, 3));
        QCOMPARE(Dialogs::color(nullptr, Qt::white), std::optional<QColor>(QColor(1, 2, 3)));
        QVERIFY(!Dialogs::color(nullptr, Qt::white).has_value());

        const QStringList expected{QStringLiteral("first?"), QStringLiteral("second?"), QStringLiteral("unanswered?"),
                                   QStringLiteral("كاربر موردنظر يافت نشد"), QStringLiteral("boom")};
        QCOMPARE(Dialogs::shownTexts(), expected);
        Dialogs::clearShownTexts();
        QVERIFY(Dialogs::shownTexts().isEmpty());

        // Switching the mode on again forgets answers nobody asked for.
        Dialogs::queueConfirm(true);
        Dialogs::setTestMode(true);
        QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("again?")), false);
    }

    void guardedShowsErrorAndStops_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("data error") << 0 << QStringLiteral("Database file not found: x");
        QTest::newRow("filter error") << 1 << QStringLiteral("Unknown field 'Foo'");
        QTest::newRow("standard exception with Persian text") << 2 << QStringLiteral("پرونده یافت نشد");
        QTest::newRow("no exception") << 3 << QString();
    }
    void guardedShowsErrorAndStops()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        bool reachedEnd = false;
        const bool ok = guarded(nullptr, [&] {
            switch (kind) {
            case 0: throw qakb::DataError(message);
            case 1: throw qakb::FilterError(message);
            case 2: throw std::runtime_error(message.toStdString());
            default: break;
            }
            reachedEnd = true;
        });
        QCOMPARE(ok, kind == 3);
        QCOMPARE(reachedEnd, kind == 3);
        QCOMPARE(Dialogs::shownTexts(), kind == 3 ? QStringList() : QStringList{message});
    }

    void guardedSaysWhatToDoWithADamagedDatabase()
    {
        Dialogs::clearShownTexts();
        const QString engine = QStringLiteral("The database file /x/Data.db is damaged (database disk image is malformed)");
        guarded(nullptr, [&] { throw qakb::DataError(engine, 11); });
        QCOMPARE(Dialogs::shownTexts().size(), 1);
        const QString shown = Dialogs::shownTexts().first();
        QVERIFY(shown.startsWith(QStringLiteral("پایگاه داده آسیب دیده است")));
        QVERIFY(shown.contains(engine)); // the file's name stays in view
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
