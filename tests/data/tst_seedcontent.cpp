// The content a new data folder is born with: the appearance catalogue and
// its drawn pictures, the sample knowledge base and the synthetic generator.
#include "core/ColorText.h"
#include "data/Database.h"
#include "seed/Catalog.h"
#include "seed/DataFolder.h"
#include "seed/SampleData.h"
#include "seed/Synthetic.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace qakb::seed;

Q_DECLARE_METATYPE(qakb::seed::PicFormat)

namespace {

const QChar kArabicYeh(0x064A), kPersianYeh(0x06CC), kArabicKaf(0x0643), kPersianKaf(0x06A9);

CatalogEntry entryNamed(const QString &name)
{
    const QVector<CatalogEntry> entries = catalogEntries();
    for (const CatalogEntry &e : entries) {
        if (e.name == name)
            return e;
    }
    return {};
}

// Checks a run of children numbered 1..k under each parent.
bool siblingOrdersContiguous(const QHash<int, QVector<int>> &ordersByParent, QString *why)
{
    for (auto it = ordersByParent.cbegin(); it != ordersByParent.cend(); ++it) {
        QVector<int> orders = it.value();
        std::sort(orders.begin(), orders.end());
        for (int i = 0; i < orders.size(); ++i) {
            if (orders[i] != i + 1) {
                *why = QStringLiteral("parent %1 has orders out of 1..k").arg(it.key());
                return false;
            }
        }
    }
    return true;
}

struct GeneratedBase {
    QVector<SyntheticSubject> subjects;
    QVector<SyntheticQuestion> questions;
};

GeneratedBase generate(int subjects, int questions, quint32 seed)
{
    GeneratedBase out;
    generateSynthetic(
        subjects, questions, seed, [&](const SyntheticSubject &s) { out.subjects.append(s); },
        [&](const SyntheticQuestion &q) { out.questions.append(q); });
    return out;
}

// How far apart two colours are, summed over the channels.
int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

QByteArray fingerprint(const GeneratedBase &base)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SyntheticSubject &s : base.subjects)
        hash.addData(QStringLiteral("%1|%2|%3|%4\n").arg(s.id).arg(s.parent).arg(s.order).arg(s.title).toUtf8());
    for (const SyntheticQuestion &q : base.questions)
        hash.addData(QStringLiteral("%1|%2|%3\n").arg(q.subjectId).arg(q.question, q.answer).toUtf8());
    return hash.result();
}

} // namespace

class TestSeedContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogueHasEachEntryOnceWithItsFormat_data();
    void catalogueHasEachEntryOnceWithItsFormat();
    void catalogueNamesAreDistinct();
    void picturesDecodeAtTheEntrySize_data();
    void picturesDecodeAtTheEntrySize();
    void iconsAreOnTransparentGround();
    void aboutPictureLeavesItsCornerForTheOutline();
    void placesFitInsideTheirParents();
    void colourTextsReadBack();
    void defaultLookIsClassic();
    void everyLookHasTheDefaultEntries_data();
    void everyLookHasTheDefaultEntries();
    void looksDifferInColoursAndPictures_data();
    void looksDifferInColoursAndPictures();
    void newFolderTakesTheChosenLook();

    void sampleSubjectsFormAThreeLevelTree();
    void sampleQuestionsAreFiledAndVaried();

    void generatorIsDeterministicPerSeed();
    void generatorEmitsATreeWithParentsFirst();
    void generatorTextsHaveRealisticShape();
    void generatorHandlesDegenerateCounts();
};

void TestSeedContent::catalogueHasEachEntryOnceWithItsFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PicFormat>("format");
    for (const char *icon : {"Arm1", "Arm2", "Search", "Software", "Font", "Exit", "Minimize", "TreeSearch"})
        QTest::newRow(icon) << QString::fromLatin1(icon) << PicFormat::Png;
    for (const char *back : {"MainBack", "NullPage", "Login", "LoginBtn", "About"})
        QTest::newRow(back) << QString::fromLatin1(back) << PicFormat::Jpeg;
    QTest::newRow("Tree") << QStringLiteral("Tree") << PicFormat::None;
    QTest::newRow("List") << QStringLiteral("List") << PicFormat::None;
}

void TestSeedContent::catalogueHasEachEntryOnceWithItsFormat()
{
    QFETCH(QString, name);
    QFETCH(PicFormat, format);
    const QVector<CatalogEntry> entries = catalogEntries();
    const auto count = std::count_if(entries.cbegin(), entries.cend(),
                                     [&](const CatalogEntry &e) { return e.name == name; });
    QCOMPARE(count, 1);
    const CatalogEntry e = entryNamed(name);
    QCOMPARE(e.format, format);
    if (format == PicFormat::None)
        QVERIFY(drawCatalogPicture(e).isEmpty());
}

void TestSeedContent::catalogueNamesAreDistinct()
{
    const QVector<CatalogEntry> entries = catalogEntries();
    QCOMPARE(entries.size(), 15);
    QSet<QString> names;
    for (const CatalogEntry &e : entries)
        names.insert(e.name);
    QCOMPARE(names.size(), 15);
    // The order is fixed: the same call gives the same sequence.
    const QVector<CatalogEntry> again = catalogEntries();
    for (int i = 0; i < entries.size(); ++i)
        QCOMPARE(again[i].name, entries[i].name);
}

void TestSeedContent::picturesDecodeAtTheEntrySize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size"); // invalid: any sensible size
    QTest::newRow("Arm1 logo") << QStringLiteral("Arm1") << QSize(43, 63);
    QTest::newRow("Arm2 logo") << QStringLiteral("Arm2") << QSize(69, 62);
    QTest::newRow("Search") << QStringLiteral("Search") << QSize(46, 47);
    QTest::newRow("Software") << QStringLiteral("Software") << QSize(46, 47);
    QTest::newRow("Font") << QStringLiteral("Font") << QSize(46, 47);
    QTest::newRow("Exit") << QStringLiteral("Exit") << QSize(27, 27);
    QTest::newRow("Minimize") << QStringLiteral("Minimize") << QSize(27, 27);
    QTest::newRow("TreeSearch") << QStringLiteral("TreeSearch") << QSize();
    QTest::newRow("MainBack fills the 950x742 panel") << QStringLiteral("MainBack") << QSize(950, 742);
    QTest::newRow("NullPage fits the question area") << QStringLiteral("NullPage") << QSize();
    QTest::newRow("Login fills the 600x520 panel") << QStringLiteral("Login") << QSize(600, 520);
    QTest::newRow("LoginBtn is 31x33") << QStringLiteral("LoginBtn") << QSize(31, 33);
    QTest::newRow("About is the 870x210 window") << QStringLiteral("About") << QSize(870, 210);
}

void TestSeedContent::picturesDecodeAtTheEntrySize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const CatalogEntry e = entryNamed(name);
    QCOMPARE(e.name, name);
    if (size.isValid())
        QCOMPARE(QSize(e.width, e.height), size);

    const QByteArray bytes = drawCatalogPicture(e);
    QVERIFY(bytes.size() > 100);
    const bool png = e.format == PicFormat::Png;
    if (png)
        QVERIFY(bytes.startsWith(QByteArray("\x89PNG", 4)));
    else
        QVERIFY(bytes.startsWith(QByteArray("\xFF\xD8", 2)));

    const QImage img = QImage::fromData(bytes, png ? "PNG" : "JPG");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(e.width, e.height));
    if (name == QLatin1String("NullPage")) {
        // The empty page stands in the 445 x 390 question area, above its tabs.
        QVERIFY(img.width() <= 445 && img.height() <= 390);
        QVERIFY(img.width() >= 300 && img.height() >= 250);
    }
    // A drawn picture, not a blank: its pixels are not all one colour.
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += qMax(1, img.height() / 12))
        for (int x = 0; x < img.width(); x += qMax(1, img.width() / 12))
            colours.insert(img.pixel(x, y));
    QVERIFY2(colours.size() > 3, qPrintable(name));
}

void TestSeedContent::iconsAreOnTransparentGround()
{
    const QVector<CatalogEntry> entries = catalogEntries();
    for (const CatalogEntry &e : entries) {
        if (e.format != PicFormat::Png)
            continue;
        const QImage img = QImage::fromData(drawCatalogPicture(e), "PNG");
        QVERIFY2(img.hasAlphaChannel(), qPrintable(e.name));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
        QCOMPARE(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
    }
}

void TestSeedContent::aboutPictureLeavesItsCornerForTheOutline()
{
    // The about window cuts its outline away where a pixel has the colour of
    // the bottom-left pixel: the picture must not be that colour throughout.
    const CatalogEntry e = entryNamed(QStringLiteral("About"));
    const QImage img = QImage::fromData(drawCatalogPicture(e), "JPG");
    QVERIFY(!img.isNull());
    const QRgb clear = img.pixel(0, img.height() - 1);
    int kept = 0, total = 0;
    for (int y = 0; y < img.height(); y += 5) {
        for (int x = 0; x < img.width(); x += 5, ++total)
            kept += (img.pixel(x, y) & 0xFFFFFF) != (clear & 0xFFFFFF);
    }
    QVERIFY(kept > total * 9 / 10);
    // The close button at Left, Top lies on the kept part.
    QVERIFY(img.pixel(e.left + 11, e.top + 11) != clear);
}

void TestSeedContent::placesFitInsideTheirParents()
{
    const QRect mainPanel(0, 0, 950, 742);
    const QVector<CatalogEntry> entries = catalogEntries();
    for (const CatalogEntry &e : entries) {
        const QRect r(e.left, e.top, e.width, e.height);
        QVERIFY2(e.width > 0 && e.height > 0, qPrintable(e.name));
        if (e.name == QLatin1String("TreeSearch"))
            QVERIFY(QRect(0, 0, 196, 56).contains(r));
        else if (e.name == QLatin1String("LoginBtn"))
            QVERIFY(QRect(0, 0, 600, 520).contains(r));
        else if (e.name == QLatin1String("About"))
            QVERIFY(QRect(0, 0, e.width, e.height).contains(QRect(e.left, e.top, 23, 22)));
        else if (e.name != QLatin1String("Login") && e.name != QLatin1String("NullPage"))
            QVERIFY2(mainPanel.contains(r), qPrintable(e.name));
        if (e.format == PicFormat::Png)
            QVERIFY2(!e.hint.isEmpty() && e.visible, qPrintable(e.name));
    }
    const CatalogEntry tree = entryNamed(QStringLiteral("Tree"));
    QVERIFY(tree.visible);
    QVERIFY(!tree.visible2);
    QCOMPARE(QRect(tree.left, tree.top, tree.width, tree.height), QRect(602, 300, 213, 376));
    const CatalogEntry list = entryNamed(QStringLiteral("List"));
    QCOMPARE(QRect(list.left, list.top, list.width, list.height), QRect(143, 313, 445, 390));
    QCOMPARE(entryNamed(QStringLiteral("Search")).hint, QStringLiteral("جستجو"));
    QCOMPARE(entryNamed(QStringLiteral("Arm1")).hint, QStringLiteral("Tavarin"));
    QCOMPARE(entryNamed(QStringLiteral("Arm2")).hint, QStringLiteral("Morvesta"));
}

void TestSeedContent::colourTextsReadBack()
{
    const QVector<CatalogEntry> entries = catalogEntries();
    for (const CatalogEntry &e : entries) {
        for (const QString &text : {e.color1, e.color2}) {
            if (text.isEmpty())
                continue;
            const auto value = qakb::colorFromText(text);
            QVERIFY2(value.has_value(), qPrintable(e.name + QLatin1Char(' ') + text));
            // Written the way the colour chooser writes it.
            QCOMPARE(qakb::colorToText(*value), text);
        }
    }
    for (const char *name : {"MainBack", "Login", "Tree", "List"})
        QVERIFY2(!entryNamed(QLatin1String(name)).color1.isEmpty(), name);
    for (const char *name : {"Tree", "List"})
        QVERIFY2(!entryNamed(QLatin1String(name)).color2.isEmpty(), name);
    // Odd rows and the selected row must be told apart.
    const CatalogEntry list = entryNamed(QStringLiteral("List"));
    QVERIFY(*qakb::colorFromText(list.color1) != *qakb::colorFromText(list.color2));
}

void TestSeedContent::defaultLookIsClassic()
{
    QCOMPARE(defaultLookName(), QStringLiteral("classic"));
    QCOMPARE(lookNames().first(), defaultLookName());
    QVERIFY(lookNames().contains(QStringLiteral("lapis")));
    const QStringList names = lookNames();
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());

    // No name and "classic" give the same rows and the same picture bytes.
    const QVector<CatalogEntry> unnamed = catalogEntries();
    const QVector<CatalogEntry> classic = catalogEntries(QStringLiteral("classic"));
    QCOMPARE(unnamed.size(), classic.size());
    for (int i = 0; i < classic.size(); ++i) {
        const CatalogEntry &a = unnamed[i], &b = classic[i];
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.look, QStringLiteral("classic"));
        QCOMPARE(a.color1, b.color1);
        QCOMPARE(a.color2, b.color2);
        QCOMPARE(drawCatalogPicture(a), drawCatalogPicture(b));
    }
    // The classic colours are those every folder made so far was born with.
    QCOMPARE(entryNamed(QStringLiteral("MainBack")).color1, QStringLiteral("$00E4EFF4"));
    QCOMPARE(entryNamed(QStringLiteral("Login")).color1, QStringLiteral("$005C4D1E"));
    QCOMPARE(entryNamed(QStringLiteral("List")).color2, QStringLiteral("$00DCDFC4"));

    for (const char *unknown : {"Lapis", "modern", " classic"})
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, catalogEntries(QLatin1String(unknown)));
}

void TestSeedContent::everyLookHasTheDefaultEntries_data()
{
    QTest::addColumn<QString>("look");
    for (const QString &look : lookNames())
        QTest::newRow(qPrintable(look)) << look;
}

void TestSeedContent::everyLookHasTheDefaultEntries()
{
    QFETCH(QString, look);
    const QVector<CatalogEntry> classic = catalogEntries();
    const QVector<CatalogEntry> entries = catalogEntries(look);
    QCOMPARE(entries.size(), classic.size());
    for (int i = 0; i < entries.size(); ++i) {
        const CatalogEntry &e = entries[i], &c = classic[i];
        const QByteArray what = (look + QLatin1Char(' ') + e.name).toUtf8();
        // Same entry at the same place: only colours and pictures change.
        QCOMPARE(e.name, c.name);
        QCOMPARE(e.look, look);
        QCOMPARE(e.format, c.format);
        QCOMPARE(QRect(e.left, e.top, e.width, e.height), QRect(c.left, c.top, c.width, c.height));
        QCOMPARE(e.hint, c.hint);
        QCOMPARE(e.visible, c.visible);
        QCOMPARE(e.visible2, c.visible2);
        QCOMPARE(e.color1.isEmpty(), c.color1.isEmpty());
        QCOMPARE(e.color2.isEmpty(), c.color2.isEmpty());
        for (const QString &text : {e.color1, e.color2}) {
            if (text.isEmpty())
                continue;
            const auto value = qakb::colorFromText(text);
            QVERIFY2(value.has_value(), what.constData());
            QCOMPARE(qakb::colorToText(*value), text);
        }

        const QByteArray bytes = drawCatalogPicture(e);
        if (e.format == PicFormat::None) {
            QVERIFY2(bytes.isEmpty(), what.constData());
            continue;
        }
        // Decodes as its entry's format, and only so.
        const bool png = e.format == PicFormat::Png;
        const QImage img = QImage::fromData(bytes, png ? "PNG" : "JPG");
        QVERIFY2(!img.isNull(), what.constData());
        QVERIFY2(QImage::fromData(bytes, png ? "JPG" : "PNG").isNull(), what.constData());
        QCOMPARE(img.size(), QSize(e.width, e.height));
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); y += qMax(1, img.height() / 12))
            for (int x = 0; x < img.width(); x += qMax(1, img.width() / 12))
                colours.insert(img.pixel(x, y));
        QVERIFY2(colours.size() > 3, what.constData());
        if (png) {
            QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
        }
        if (e.name == QLatin1String("About")) {
            // The window's outline comes from the bottom-left colour; the
            // close button's corner must not be cut away.
            const QRgb clear = img.pixel(0, img.height() - 1);
            QVERIFY(colourDistance(img.pixel(e.left + 11, e.top + 11), clear) > 60);
            QVERIFY(colourDistance(img.pixel(img.width() / 2, img.height() / 2), clear) > 60);
        }
    }
}

void TestSeedContent::looksDifferInColoursAndPictures_data()
{
    QTest::addColumn<QString>("look");
    for (const QString &look : lookNames()) {
        if (look != defaultLookName())
            QTest::newRow(qPrintable(look)) << look;
    }
}

void TestSeedContent::looksDifferInColoursAndPictures()
{
    QFETCH(QString, look);
    const QVector<CatalogEntry> classic = catalogEntries();
    const QVector<CatalogEntry> other = catalogEntries(look);
    for (int i = 0; i < other.size(); ++i) {
        const CatalogEntry &a = classic[i], &b = other[i];
        if (!a.color1.isEmpty())
            QVERIFY2(a.color1 != b.color1, qPrintable(a.name));
        if (!a.color2.isEmpty())
            QVERIFY2(a.color2 != b.color2, qPrintable(a.name));
        if (a.format != PicFormat::None)
            QVERIFY2(drawCatalogPicture(a) != drawCatalogPicture(b), qPrintable(a.name));
    }

    // Visibly different, not a shade apart: the background's header, its
    // ground and its foot, and the login panel's middle.
    auto picture = [](const QVector<CatalogEntry> &entries, const char *name) {
        for (const CatalogEntry &e : entries) {
            if (e.name == QLatin1String(name))
                return QImage::fromData(drawCatalogPicture(e), "JPG");
        }
        return QImage();
    };
    const QImage backA = picture(classic, "MainBack"), backB = picture(other, "MainBack");
    for (const QPoint &at : {QPoint(40, 20), QPoint(60, 240), QPoint(475, 735)})
        QVERIFY2(colourDistance(backA.pixel(at), backB.pixel(at)) > 40,
                 qPrintable(QStringLiteral("MainBack at %1,%2").arg(at.x()).arg(at.y())));
    // The header's lower edge has another shape, not just other colours.
    int shapeChanges = 0;
    for (int x = 0; x < backA.width(); x += 10) {
        int edgeA = 0, edgeB = 0;
        while (edgeA < 260 && qGray(backA.pixel(x, edgeA)) < 160)
            ++edgeA;
        while (edgeB < 260 && qGray(backB.pixel(x, edgeB)) < 160)
            ++edgeB;
        shapeChanges += qAbs(edgeA - edgeB) > 8;
    }
    QVERIFY2(shapeChanges > 10, qPrintable(QString::number(shapeChanges)));
    const QImage loginA = picture(classic, "Login"), loginB = picture(other, "Login");
    QVERIFY(colourDistance(loginA.pixel(150, 100), loginB.pixel(150, 100)) > 40);
}

void TestSeedContent::newFolderTakesTheChosenLook()
{
    QTemporaryDir dir;
    InitOptions options;
    options.adminPassword = QStringLiteral("pw");
    options.look = QStringLiteral("modern");
    const QString refused = dir.filePath(QStringLiteral("refused"));
    QVERIFY_THROWS_EXCEPTION(qakb::DataError, initDataFolder(refused, options));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    options.look = QStringLiteral("lapis");
    const QString folder = dir.filePath(QStringLiteral("kb"));
    initDataFolder(folder, options);
    qakb::Database db;
    db.open(folder + QStringLiteral("/Database/Data.db"));
    qakb::Statement st = db.prepare(QStringLiteral(
        "SELECT g.GName, g.Color1, g.Color2, p.Pic FROM tbGraphic g LEFT JOIN tbPic p ON p.PicID = g.GraphID"));
    QHash<QString, CatalogEntry> expected;
    for (const CatalogEntry &e : catalogEntries(QStringLiteral("lapis")))
        expected.insert(e.name, e);
    int rows = 0;
    while (st.step()) {
        ++rows;
        const CatalogEntry e = expected.value(st.text(0));
        QCOMPARE(e.name, st.text(0));
        QCOMPARE(st.text(1), e.color1);
        QCOMPARE(st.text(2), e.color2);
        QCOMPARE(st.value(3).toByteArray(), drawCatalogPicture(e));
    }
    QCOMPARE(rows, expected.size());
}

void TestSeedContent::sampleSubjectsFormAThreeLevelTree()
{
    const QVector<SampleSubject> subjects = sampleSubjects();
    QVERIFY(subjects.size() >= 8);
    QHash<int, int> level; // key -> 1 for roots
    QHash<int, QVector<int>> orders;
    bool titleWithBothYehs = false, titleWithBothKafs = false;
    for (const SampleSubject &s : subjects) {
        QVERIFY(s.key > 0);
        QVERIFY2(!level.contains(s.key), "duplicate key");
        QVERIFY2(s.parentKey == 0 || level.contains(s.parentKey), "parent after child or missing");
        QVERIFY(!s.title.trimmed().isEmpty());
        level.insert(s.key, s.parentKey == 0 ? 1 : level.value(s.parentKey) + 1);
        orders[s.parentKey].append(s.order);
        titleWithBothYehs |= s.title.contains(kArabicYeh) && s.title.contains(kPersianYeh);
        titleWithBothKafs |= s.title.contains(kArabicKaf) && s.title.contains(kPersianKaf);
    }
    QString why;
    QVERIFY2(siblingOrdersContiguous(orders, &why), qPrintable(why));
    QVERIFY(*std::max_element(level.cbegin(), level.cend()) >= 3);
    QVERIFY(orders.value(0).size() >= 2);
    QVERIFY(titleWithBothYehs);
    QVERIFY(titleWithBothKafs);
}

void TestSeedContent::sampleQuestionsAreFiledAndVaried()
{
    QSet<int> keys;
    for (const SampleSubject &s : sampleSubjects())
        keys.insert(s.key);
    const QVector<SampleQuestion> questions = sampleQuestions();
    QVERIFY(questions.size() >= 40);

    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    const QRegularExpression mixedCaseWord(QStringLiteral("(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])\\b[A-Za-z]+\\b"));
    QSet<int> used;
    QSet<QString> distinct;
    bool multiLine = false, latin = false, mixedCase = false;
    QString all;
    for (const SampleQuestion &q : questions) {
        QVERIFY2(keys.contains(q.subjectKey), qPrintable(q.question));
        QVERIFY(!q.question.trimmed().isEmpty());
        QVERIFY2(q.answer.size() > q.question.size(), qPrintable(q.question));
        used.insert(q.subjectKey);
        distinct.insert(q.question);
        multiLine |= q.question.contains(QLatin1Char('\n')) || q.answer.contains(QLatin1Char('\n'));
        const QString text = q.question + QLatin1Char(' ') + q.answer;
        latin |= latinWord.match(text).hasMatch();
        mixedCase |= mixedCaseWord.match(text).hasMatch();
        all += text;
    }
    QCOMPARE(distinct.size(), questions.size());
    QVERIFY2(used.size() < keys.size(), "every subject has questions; one should be empty");
    QVERIFY(multiLine);
    QVERIFY(latin);
    QVERIFY(mixedCase);
    QVERIFY(all.contains(kArabicYeh));
    QVERIFY(all.contains(kPersianYeh));
    QVERIFY(all.contains(kArabicKaf));
    QVERIFY(all.contains(kPersianKaf));
}

void TestSeedContent::generatorIsDeterministicPerSeed()
{
    const QByteArray first = fingerprint(generate(60, 150, 7));
    QCOMPARE(fingerprint(generate(60, 150, 7)), first);
    QVERIFY(fingerprint(generate(60, 150, 8)) != first);
}

void TestSeedContent::generatorEmitsATreeWithParentsFirst()
{
    const GeneratedBase base = generate(2000, 3000, 42);
    QCOMPARE(base.subjects.size(), 2000);
    QCOMPARE(base.questions.size(), 3000);

    QHash<int, int> level;
    QHash<int, QVector<int>> orders;
    for (int i = 0; i < base.subjects.size(); ++i) {
        const SyntheticSubject &s = base.subjects[i];
        QCOMPARE(s.id, i + 1);
        QVERIFY2(s.parent == 0 || level.contains(s.parent), "child emitted before its parent");
        QVERIFY(!s.title.trimmed().isEmpty());
        level.insert(s.id, s.parent == 0 ? 1 : level.value(s.parent) + 1);
        orders[s.parent].append(s.order);
    }
    QString why;
    QVERIFY2(siblingOrdersContiguous(orders, &why), qPrintable(why));
    QVERIFY(*std::max_element(level.cbegin(), level.cend()) >= 6);

    QSet<int> used;
    for (const SyntheticQuestion &q : base.questions) {
        QVERIFY(q.subjectId >= 1 && q.subjectId <= 2000);
        used.insert(q.subjectId);
    }
    // Spread widely, but a few subjects stay empty.
    QVERIFY(used.size() > 1000);
    QVERIFY(used.size() < 2000);
}

void TestSeedContent::generatorTextsHaveRealisticShape()
{
    const GeneratedBase base = generate(100, 2000, 2024);
    qint64 answerChars = 0;
    int shortAnswers = 0, longAnswers = 0;
    bool lineBreak = false, latin = false, digits = false;
    bool arabicYeh = false, persianYeh = false, arabicKaf = false, persianKaf = false;
    QHash<QString, int> wordCount;
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    for (const SyntheticQuestion &q : base.questions) {
        QVERIFY2(q.question.size() >= 40 && q.question.size() <= 200, qPrintable(q.question));
        QVERIFY2(q.answer.size() >= 200 && q.answer.size() <= 4000, qPrintable(QString::number(q.answer.size())));
        answerChars += q.answer.size();
        shortAnswers += q.answer.size() < 600;
        longAnswers += q.answer.size() > 3000;
        const QString text = q.question + QLatin1Char(' ') + q.answer;
        lineBreak |= text.contains(QLatin1Char('\n'));
        latin |= latinWord.match(text).hasMatch();
        digits |= text.contains(QRegularExpression(QStringLiteral("[0-9\u06F0-\u06F9]")));
        arabicYeh |= text.contains(kArabicYeh);
        persianYeh |= text.contains(kPersianYeh);
        arabicKaf |= text.contains(kArabicKaf);
        persianKaf |= text.contains(kPersianKaf);
        if (wordCount.size() < 200000) {
            for (const QString &w : q.answer.split(QRegularExpression(QStringLiteral("[\\s.،؟!]+")),
                                                  Qt::SkipEmptyParts))
                ++wordCount[w];
        }
    }
    const double average = double(answerChars) / base.questions.size();
    QVERIFY2(average >= 1200 && average <= 1800, qPrintable(QString::number(average)));
    QVERIFY(shortAnswers > 0);
    QVERIFY(longAnswers > 0);
    QVERIFY(lineBreak && latin && digits);
    QVERIFY(arabicYeh && persianYeh && arabicKaf && persianKaf);

    // Zipf-like: the commonest word is far commoner than a mid-ranked one,
    // and many words are rare.
    const int top = wordCount.value(syntheticWord(0));
    const int mid = wordCount.value(syntheticWord(500));
    QVERIFY2(top > 20 * qMax(1, mid), qPrintable(QStringLiteral("%1 vs %2").arg(top).arg(mid)));
    const auto rare = std::count_if(wordCount.cbegin(), wordCount.cend(), [](int n) { return n <= 2; });
    QVERIFY(rare > wordCount.size() / 4);
}

void TestSeedContent::generatorHandlesDegenerateCounts()
{
    GeneratedBase none = generate(0, 5, 1);
    QVERIFY(none.subjects.isEmpty());
    QCOMPARE(none.questions.size(), 5);
    for (const SyntheticQuestion &q : none.questions)
        QCOMPARE(q.subjectId, 0);

    GeneratedBase one = generate(1, 3, 1);
    QCOMPARE(one.subjects.size(), 1);
    QCOMPARE(one.subjects[0].parent, 0);
    QCOMPARE(one.subjects[0].order, 1);
    for (const SyntheticQuestion &q : one.questions)
        QCOMPARE(q.subjectId, 1);

    QVERIFY(generate(5, 0, 1).questions.isEmpty());
    // No callbacks at all is allowed (a dry run).
    generateSynthetic(10, 10, 3, nullptr, nullptr);
}

QTEST_MAIN(TestSeedContent)
#include "tst_seedcontent.moc"
