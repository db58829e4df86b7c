// Saving the look: the checks of each page as a table of box texts and what
// they lead to (a message, or the fields stored), all-or-nothing writes, and
// entries that are missing or deleted by another program.
#include "seed/Catalog.h"
#include "seed/DataFolder.h"
#include "look/LookEditor.h"
#include "data/uDM.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>
#include <memory>

using namespace qakb;

Q_DECLARE_METATYPE(qakb::LookPage)

namespace {

const QString kIncomplete = QStringLiteral("مشخصات را بطور کامل وارد کنید.");

QByteArray encodedPicture(const char *format, const QColor &colour, QSize size = {12, 10})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

} // namespace

class TestLookEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;
    QTemporaryDir m_template; // a new data folder, built once and copied for each test
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<TDM> m_dm;

    QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }

    void writeFile(const char *name, const QByteArray &bytes)
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Every stored field of an entry and its picture, to prove nothing moved.
    QString snapshot()
    {
        QString out;
        Statement st = m_dm->database().prepare(QStringLiteral(
            "SELECT g.GName, g.Visible, g.Visible2, g.Hint, g.Height, g.Width, g.\"Left\", g.\"Top\", "
            "g.Color1, g.Color2, hex(p.Pic) FROM tbGraphic g LEFT JOIN tbPic p ON p.PicID = g.GraphID "
            "ORDER BY g.GraphID"));
        while (st.step()) {
            for (int i = 0; i < st.columnCount(); ++i)
                out += st.text(i) + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
        return out;
    }

    QString stored(const QString &entry, const QString &field)
    {
        Statement st = m_dm->database().prepare(
            QStringLiteral("SELECT \"%1\" FROM tbGraphic WHERE GName = ?").arg(field));
        st.bind(1, entry);
        return st.step() ? st.text(0) : QStringLiteral("<missing>");
    }

    QByteArray storedPicture(const QString &entry)
    {
        Statement st = m_dm->database().prepare(QStringLiteral(
            "SELECT p.Pic FROM tbGraphic g JOIN tbPic p ON p.PicID = g.GraphID WHERE g.GName = ?"));
        st.bind(1, entry);
        return st.step() ? st.value(0).toByteArray() : QByteArray();
    }

    LookForm openedForm(LookPage page, const QString &actName)
    {
        LookForm form;
        form.page = page;
        form.actName = actName;
        const QStringList missing = loadLookForm(*m_dm, form);
        if (!missing.isEmpty())
            qWarning() << "missing entries" << missing;
        return form;
    }

    // "IconHEdit=12;IconChBox=0": boxes named by control; %F/ stands for the
    // folder of the picture files.
    void applyEdits(LookForm &form, const QString &edits)
    {
        for (const QString &pair : edits.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int eq = pair.indexOf(QLatin1Char('='));
            const QString control = pair.left(eq);
            QString value = pair.mid(eq + 1);
            value.replace(QStringLiteral("%F/"), m_files.path() + QLatin1Char('/'));
            if (control.endsWith(QLatin1String("ChBox")))
                form.checks[control] = value == QLatin1String("1");
            else
                form.boxes[control] = value;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        writeFile("good.jpg", encodedPicture("JPG", Qt::red));
        writeFile("good.png", encodedPicture("PNG", Qt::blue));
        writeFile("png-named.jpg", encodedPicture("PNG", Qt::green));
        writeFile("jpeg-named.png", encodedPicture("JPG", Qt::green));
        writeFile("text.jpg", "this is not a picture\n");
        writeFile("empty.jpg", QByteArray());
        QByteArray truncated = encodedPicture("JPG", Qt::red, {300, 200});
        truncated.truncate(truncated.size() / 3);
        writeFile("truncated.jpg", truncated);
        QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("folder.jpg")));
        // A sparse file over the size limit: the size is refused before any reading.
        QFile big(file("big.jpg"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(50 * 1024 * 1024));
        seed::InitOptions options;
        options.adminPassword = QStringLiteral("pw");
        seed::initDataFolder(m_template.path(), options);
    }

    void init()
    {
        m_dm.reset();
        m_dataDir = std::make_unique<QTemporaryDir>(); // each test gets a fresh folder
        for (const QString &sub : {QStringLiteral("Database"), QStringLiteral("Files")}) {
            QDir from(m_template.filePath(sub));
            QVERIFY(QDir(m_dataDir->path()).mkdir(sub));
            for (const QString &name : from.entryList(QDir::Files))
                QVERIFY(QFile::copy(from.filePath(name), m_dataDir->filePath(sub + QLatin1Char('/') + name)));
        }
        m_dm = std::make_unique<TDM>(m_dataDir->path());
        m_dm->openDatabase();
        m_dm->tbPic->open();
        m_dm->tbGraphic->open();
    }

    void cleanup() { m_dm.reset(); }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // INT_MIN: refused
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("spaces around") << " 12 " << 12;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("persian digits") << "۱۲" << 12;
        QTest::newRow("arabic-indic digits") << "٤٠" << 40;
        QTest::newRow("mixed digits") << "1۲3" << 123;
        QTest::newRow("empty") << "" << INT_MIN;
        QTest::newRow("only minus") << "-" << INT_MIN;
        QTest::newRow("unit after") << "12px" << INT_MIN;
        QTest::newRow("inner space") << "1 2" << INT_MIN;
        QTest::newRow("decimal") << "1.5" << INT_MIN;
        QTest::newRow("plus sign") << "+5" << INT_MIN;
        QTest::newRow("beyond int") << "99999999999" << INT_MIN;
    }

    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        const auto n = parseLookNumber(text);
        if (value == INT_MIN)
            QVERIFY(!n);
        else
            QCOMPARE(n, std::optional<int>(value));
    }

    void openingFillsTheBoxes()
    {
        LookForm login = openedForm(LookPage::Login, QStringLiteral("Login"));
        QCOMPARE(login.text("LoginColorEdit"), stored("Login", "Color1"));
        QCOMPARE(login.text("LoginHEdit"), stored("LoginBtn", "Height"));
        QCOMPARE(login.text("LoginLEdit"), stored("LoginBtn", "Left"));
        QVERIFY(login.boxes.contains("LoginBackEdit") && login.text("LoginBackEdit").isEmpty());
        LookForm icon = openedForm(LookPage::Icon, QStringLiteral("Arm2"));
        QCOMPARE(icon.text("IconHintEdit"), QStringLiteral("Morvesta"));
        QCOMPARE(icon.text("IconWEdit"), QStringLiteral("69"));
        QVERIFY(icon.checked("IconChBox"));
    }

    // Each row opens a page as the dialog does, changes some boxes and saves.
    // "message" is the Persian reason of a refusal (only its start is compared
    // when it ends with '…'); empty means saved, and "fields" are then checked.
    void saveChecks_data()
    {
        QTest::addColumn<LookPage>("page");
        QTest::addColumn<QString>("actName");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fields"); // "Entry.Field=value;..."

        using P = LookPage;
        // Icon page.
        QTest::newRow("icon: saved") << P::Icon << "Arm1" << "IconHintEdit=نشان;IconHEdit=۵۰;IconWEdit=60;IconTEdit=-5;IconLEdit=7"
                                     << "" << "Arm1.Hint=نشان;Arm1.Height=50;Arm1.Width=60;Arm1.Top=-5;Arm1.Left=7;Arm1.Visible=1";
        QTest::newRow("icon: empty tooltip") << P::Icon << "Arm1" << "IconHintEdit=" << kIncomplete << "";
        QTest::newRow("icon: empty height, unchecked") << P::Icon << "Arm1" << "IconChBox=0;IconHEdit=" << kIncomplete << "";
        QTest::newRow("icon: empty left is checked after top") << P::Icon << "Arm1" << "IconLEdit=;IconTEdit=x" << kIncomplete << "";
        QTest::newRow("icon: height 12px") << P::Icon << "Arm1" << "IconHEdit=12px" << "«طول» باید عددی صحیح از 1 تا 4000…" << "";
        QTest::newRow("icon: width -5") << P::Icon << "Arm1" << "IconWEdit=-5" << "«عرض» باید عددی صحیح از 1 تا 4000…" << "";
        QTest::newRow("icon: width 0") << P::Icon << "Arm1" << "IconWEdit=0" << "«عرض» باید…" << "";
        QTest::newRow("icon: height 4001") << P::Icon << "Arm1" << "IconHEdit=4001" << "«طول» باید…" << "";
        QTest::newRow("icon: top huge") << P::Icon << "Arm1" << "IconTEdit=99999999999" << "«فاصله از بالا» باید عددی صحیح از -4000 تا 4000…" << "";
        QTest::newRow("icon: left -4001") << P::Icon << "Arm1" << "IconLEdit=-4001" << "«فاصله از چپ» باید…" << "";
        QTest::newRow("icon: unchecked writes Visible only") << P::Icon << "Arm1" << "IconChBox=0;IconHEdit=12px;IconHintEdit=new;IconPicEdit=%F/text.jpg"
                                                            << "" << "Arm1.Visible=0;Arm1.Hint=Tavarin;Arm1.Height=63";
        QTest::newRow("icon: missing file even unchecked") << P::Icon << "Arm1" << "IconChBox=0;IconPicEdit=%F/none.png"
                                                          << "فایل انتخاب شده وجود ندارد." << "";
        QTest::newRow("icon: jpeg named .png") << P::Icon << "Arm1" << "IconPicEdit=%F/jpeg-named.png" << "«عکس»: فایل…یک تصویر PNG سالم نیست." << "";
        QTest::newRow("icon: folder") << P::Icon << "Arm1" << "IconPicEdit=%F/folder.jpg" << "«عکس»: …یک فایل نیست." << "";
        QTest::newRow("icon: new picture") << P::Icon << "Search" << "IconPicEdit=%F/good.png" << "" << "Search.Visible=1";
        // Main page.
        QTest::newRow("main: empty colour") << P::Main << "MainBack" << "MainColorEdit=" << "رنگ زمینه را انتخاب نمایید" << "";
        QTest::newRow("main: colour clRed") << P::Main << "MainBack" << "MainColorEdit=clRed" << "" << "MainBack.Color1=clRed";
        QTest::newRow("main: colour $00FF0000") << P::Main << "MainBack" << "MainColorEdit=$00FF0000" << "" << "MainBack.Color1=$00FF0000";
        QTest::newRow("main: colour #FF0000") << P::Main << "MainBack" << "MainColorEdit=#FF0000" << "«رنگ»: رنگ «#FF0000» خوانا نیست…" << "";
        QTest::newRow("main: colour red") << P::Main << "MainBack" << "MainColorEdit=red" << "«رنگ»: رنگ «red» خوانا نیست…" << "";
        QTest::newRow("main: colour $GG") << P::Main << "MainBack" << "MainColorEdit=$GG" << "«رنگ»: رنگ «$GG» خوانا نیست…" << "";
        QTest::newRow("main: background missing first") << P::Main << "MainBack" << "BackgroundEdit=%F/none.jpg;NullEdit=%F/none2.jpg"
                                                       << "فایل انتخاب شده برای زمینه موجود نمی باشد" << "";
        QTest::newRow("main: empty page missing") << P::Main << "MainBack" << "NullEdit=%F/none.jpg"
                                                 << "فایل انتخاب شده برای صفحه404 موجود نمی باشد" << "";
        QTest::newRow("main: missing file before undecodable") << P::Main << "MainBack" << "BackgroundEdit=%F/text.jpg;NullEdit=%F/none.jpg"
                                                              << "فایل انتخاب شده برای صفحه404 موجود نمی باشد" << "";
        QTest::newRow("main: text renamed .jpg") << P::Main << "MainBack" << "BackgroundEdit=%F/text.jpg" << "«عکس زمینه»: فایل…یک تصویر JPEG سالم نیست." << "";
        QTest::newRow("main: png named .jpg") << P::Main << "MainBack" << "NullEdit=%F/png-named.jpg" << "«عکس 404»: فایل…یک تصویر JPEG سالم نیست." << "";
        QTest::newRow("main: empty file") << P::Main << "MainBack" << "NullEdit=%F/empty.jpg" << "«عکس 404»: فایل…سالم نیست." << "";
        QTest::newRow("main: truncated jpeg") << P::Main << "MainBack" << "NullEdit=%F/truncated.jpg" << "«عکس 404»: فایل…سالم نیست." << "";
        QTest::newRow("main: 50 MB picture") << P::Main << "MainBack" << "BackgroundEdit=%F/big.jpg" << "«عکس زمینه»: فایل…بزرگتر از 16 مگابایت است." << "";
        // Subject page.
        QTest::newRow("tree: nothing shown") << P::Subject << "Tree" << "TreeChBox=0;KeyWordChBox=0;SubHEdit="
                                            << "حداقل یکی از گزینه های درخت موضوعی یا کلیدواژه باید نمایش داده شود." << "";
        QTest::newRow("tree: empty keyword colour") << P::Subject << "Tree" << "KeyColorEdit=" << kIncomplete << "";
        QTest::newRow("tree: keywords only") << P::Subject << "Tree" << "TreeChBox=0;KeyWordChBox=1;TreeColorEdit= clYellow ;SubHEdit=300;SubLEdit=۱۰"
                                            << "" << "Tree.Visible=0;Tree.Visible2=1;Tree.Color1=clYellow;Tree.Height=300;Tree.Left=10";
        QTest::newRow("tree: bad keyword colour") << P::Subject << "Tree" << "KeyColorEdit=$123456789" << "«رنگ لیست کلیدواژه»: …" << "";
        // Question list page.
        QTest::newRow("list: saved") << P::Qlist << "List" << "ListColorEdit1=255;ListColorEdit2=clSkyBlue;ListWEdit=400;ListTEdit=0"
                                    << "" << "List.Color1=255;List.Color2=clSkyBlue;List.Width=400;List.Top=0";
        QTest::newRow("list: empty selection colour") << P::Qlist << "List" << "ListColorEdit2=" << kIncomplete << "";
        QTest::newRow("list: height empty beats bad colour") << P::Qlist << "List" << "ListColorEdit1=nope;ListHEdit=" << kIncomplete << "";
        // Login page.
        QTest::newRow("login: saved with both pictures") << P::Login << "Login" << "LoginColorEdit=clNavy;LoginHEdit=40;LoginBackEdit=%F/good.jpg;LoginPicEdit=%F/good.jpg"
                                                        << "" << "Login.Color1=clNavy;LoginBtn.Height=40";
        QTest::newRow("login: back missing") << P::Login << "Login" << "LoginBackEdit=%F/none.jpg" << "فایل انتخاب شده برای زمینه موجود نمی باشد" << "";
        QTest::newRow("login: enter picture missing") << P::Login << "Login" << "LoginPicEdit=%F/none.jpg" << "فایل انتخاب شده برای آیکن ورود موجود نمی باشد" << "";
        QTest::newRow("login: empty top") << P::Login << "Login" << "LoginTEdit=" << kIncomplete << "";
        // About page.
        QTest::newRow("about: saved") << P::About << "About" << "AboutHEdit=300;AboutWEdit=۴۰۰;AboutTEdit=12;AboutLEdit=20"
                                     << "" << "About.Height=300;About.Width=400;About.Top=12;About.Left=20";
        QTest::newRow("about: picture missing") << P::About << "About" << "AboutPicEdit=%F/none.jpg" << "فایل انتخاب شده برای زمینه موجود نمی باشد" << "";
        QTest::newRow("about: empty width") << P::About << "About" << "AboutWEdit=" << kIncomplete << "";
    }

    void saveChecks()
    {
        QFETCH(LookPage, page);
        QFETCH(QString, actName);
        QFETCH(QString, edits);
        QFETCH(QString, message);
        QFETCH(QString, fields);

        LookForm form = openedForm(page, actName);
        applyEdits(form, edits);
        const QString before = snapshot();
        const LookSaveResult r = saveLookForm(*m_dm, form);
        if (!message.isEmpty()) {
            QCOMPARE(r.status, LookSaveResult::Status::Refused);
            QVERIFY(!r.english.isEmpty());
            // '…' stands for any text.
            const QStringList parts = message.split(QChar(0x2026));
            int at = 0;
            for (const QString &part : parts) {
                const int found = r.message.indexOf(part, at);
                QVERIFY2(found >= 0 && (at > 0 || found == 0), qPrintable(r.message));
                at = found + part.size();
            }
            if (!message.endsWith(QChar(0x2026)))
                QCOMPARE(at, r.message.size());
            QCOMPARE(snapshot(), before);
            return;
        }
        QVERIFY2(r.saved(), qPrintable(r.message));
        for (const QString &f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString key = f.section(QLatin1Char('='), 0, 0);
            QCOMPARE(stored(key.section(QLatin1Char('.'), 0, 0), key.section(QLatin1Char('.'), 1)),
                     f.section(QLatin1Char('='), 1));
        }
        // Pictures named in the boxes are stored byte for byte; the others stay.
        for (const LookBox &b : lookBoxes(page)) {
            if (b.kind != LookBoxKind::JpegPicture && b.kind != LookBoxKind::PngPicture)
                continue;
            const QString path = form.text(b.control);
            const QString entry = b.entry.isEmpty() ? actName : b.entry;
            if (path.isEmpty())
                continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            if (page != LookPage::Icon || form.checked("IconChBox"))
                QCOMPARE(storedPicture(entry), f.readAll());
            else
                QVERIFY(storedPicture(entry) != f.readAll());
        }
    }

    // The background is good and written first; the empty-page picture fails
    // in the database (a trigger stands for a full disk): nothing stays.
    void failureHalfWayStoresNothing()
    {
        LookForm form = openedForm(LookPage::Main, QStringLiteral("MainBack"));
        applyEdits(form, QStringLiteral("MainColorEdit=clRed;BackgroundEdit=%F/good.jpg;NullEdit=%F/good.jpg"));
        m_dm->database().exec(QStringLiteral(
            "CREATE TRIGGER fail_null BEFORE UPDATE ON tbPic WHEN NEW.PicID = "
            "(SELECT GraphID FROM tbGraphic WHERE GName = 'NullPage') "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        const QString before = snapshot();
        const LookSaveResult r = saveLookForm(*m_dm, form);
        QCOMPARE(r.status, LookSaveResult::Status::Failed);
        QVERIFY2(r.english.contains("disk full"), qPrintable(r.english));
        QCOMPARE(snapshot(), before);
        // The data module's cursors show the stored values, not the rolled-back ones.
        QVERIFY(m_dm->findGraphic(QStringLiteral("MainBack")));
        QCOMPARE(m_dm->tbGraphic->asString("Color1"), stored("MainBack", "Color1"));
        QVERIFY(m_dm->tbGraphic->state() == Dataset::State::Browse);
        QVERIFY(m_dm->tbPic->state() == Dataset::State::Browse);
    }

    // Another program deletes the entry while the dialog is open: the save
    // says so and writes no other entry's row.
    void entryDeletedByAnotherProgram()
    {
        LookForm form = openedForm(LookPage::Qlist, QStringLiteral("List"));
        applyEdits(form, QStringLiteral("ListHEdit=111"));
        {
            Database other;
            other.open(m_dm->databaseFile());
            other.exec(QStringLiteral("DELETE FROM tbGraphic WHERE GName = 'List'"));
        }
        const QString before = snapshot();
        const LookSaveResult r = saveLookForm(*m_dm, form);
        QCOMPARE(r.status, LookSaveResult::Status::Refused);
        QCOMPARE(r.message, QStringLiteral("مشخصات «List» در پایگاه داده یافت نشد؛ چیزی ذخیره نشد."));
        QCOMPARE(snapshot(), before);
    }

    // With the empty-page entry gone, a save naming its picture stores
    // neither that picture nor the main background's colour.
    void secondEntryMissingStoresNothing()
    {
        m_dm->database().exec(QStringLiteral("DELETE FROM tbGraphic WHERE GName = 'NullPage'"));
        m_dm->database().noteWrite();
        LookForm form;
        form.page = LookPage::Main;
        form.actName = QStringLiteral("MainBack");
        QCOMPARE(loadLookForm(*m_dm, form), QStringList{QStringLiteral("NullPage")});
        applyEdits(form, QStringLiteral("MainColorEdit=clRed;NullEdit=%F/good.jpg"));
        const QString before = snapshot();
        LookSaveResult r = saveLookForm(*m_dm, form);
        QVERIFY(r.message.contains("NullPage"));
        QCOMPARE(snapshot(), before);
        // Without an empty-page picture only "MainBack" is written, and that works.
        form.boxes["NullEdit"].clear();
        r = saveLookForm(*m_dm, form);
        QVERIFY2(r.saved(), qPrintable(r.message));
        QCOMPARE(r.written, QStringList{QStringLiteral("MainBack")});
        QCOMPARE(stored("MainBack", "Color1"), QStringLiteral("clRed"));
    }

    // An entry without a picture row gets one owned by it, never another's.
    void pictureRowMadeForItsEntry()
    {
        m_dm->database().exec(QStringLiteral(
            "DELETE FROM tbPic WHERE PicID = (SELECT GraphID FROM tbGraphic WHERE GName = 'About')"));
        m_dm->database().noteWrite();
        const QByteArray search = storedPicture(QStringLiteral("Search"));
        LookForm form = openedForm(LookPage::About, QStringLiteral("About"));
        applyEdits(form, QStringLiteral("AboutPicEdit=%F/good.jpg"));
        // The dataset cursors stand on another entry, as after other work.
        QVERIFY(m_dm->findGraphic(QStringLiteral("Search")));
        const LookSaveResult r = saveLookForm(*m_dm, form);
        QVERIFY2(r.saved(), qPrintable(r.message));
        QFile good(file("good.jpg"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QCOMPARE(storedPicture(QStringLiteral("About")), good.readAll());
        QCOMPARE(storedPicture(QStringLiteral("Search")), search);
    }
};

QTEST_MAIN(TestLookEditor)
#include "tst_lookeditor.moc"
