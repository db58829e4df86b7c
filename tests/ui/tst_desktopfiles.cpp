// The files that make the installed program a desktop program: the menu
// entry and the AppStream description pass their validators, and the names
// that tie them to each other and to the icon agree.
#include "ui/widgets/Dialogs.h"

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The lines "key=value" of the [Desktop Entry] group, read as UTF-8.
QHash<QString, QString> desktopEntry(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

QString fileText(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestDesktopFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theMenuEntryPassesDesktopFileValidate()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (tool.isEmpty())
            QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils)");
        const ToolRun run = runTool(tool, {QStringLiteral(QAKB_DESKTOP_FILE)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // Warnings count too. The one hint allowed says that an entry in two
        // main categories (Education and Office) is listed in both menus.
        const QStringList lines = run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            QVERIFY2(line.contains(QStringLiteral(": hint: ")) && line.contains(QStringLiteral("more than one main category")),
                     qPrintable(line));
    }

    void theDescriptionPassesAppstreamcliValidate()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (tool.isEmpty())
            QSKIP("appstreamcli is not installed (Debian package appstream)");
        const ToolRun run =
            runTool(tool, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral(QAKB_METAINFO_FILE)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    }

    void theMenuEntryNamesTheProgramAndItsIcon()
    {
        const QHash<QString, QString> entry = desktopEntry(QStringLiteral(QAKB_DESKTOP_FILE));
        QCOMPARE(entry.value(QStringLiteral("Name[fa]")), QStringLiteral("پایگاه پرسش و پاسخ"));
        // Message boxes carry the same name as their title.
        QCOMPARE(entry.value(QStringLiteral("Name[fa]")), qakb::ui::programTitle());
        QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("qakb"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral(QAKB_APP_ID));
        const QStringList categories = entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY(categories.contains(QStringLiteral("Education")));
        QVERIFY(categories.contains(QStringLiteral("Office")));
        // The description launches this entry.
        QVERIFY(fileText(QStringLiteral(QAKB_METAINFO_FILE))
                    .contains(QStringLiteral("<launchable type=\"desktop-id\">%1</launchable>")
                                  .arg(QFileInfo(QStringLiteral(QAKB_DESKTOP_FILE)).fileName())));
    }

    void theIconIsDrawnInEveryThemeSize_data()
    {
        QTest::addColumn<int>("size");
        const QStringList sizes = QStringLiteral(QAKB_ICON_SIZES).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY(sizes.contains(QStringLiteral("48")) && sizes.contains(QStringLiteral("256")));
        for (const QString &s : sizes)
            QTest::newRow(qPrintable(s + QStringLiteral(" px"))) << s.toInt();
    }
    void theIconIsDrawnInEveryThemeSize()
    {
        QFETCH(int, size);
        const QString file = QStringLiteral("%1/%2x%2/apps/%3.png")
                                 .arg(QStringLiteral(QAKB_ICON_THEME_DIR))
                                 .arg(size)
                                 .arg(QStringLiteral(QAKB_APP_ID));
        QImage icon(file);
        QVERIFY2(!icon.isNull(), qPrintable(file));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Transparent corners around an opaque picture.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
};

QTEST_GUILESS_MAIN(TestDesktopFiles)
#include "tst_desktopfiles.moc"
