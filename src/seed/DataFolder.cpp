#include "DataFolder.h"

#include "Catalog.h"
#include "InfoPages.h"
#include "Password.h"
#include "SampleData.h"
#include "Schema.h"
#include "Synthetic.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace qakb::seed {

namespace {

const QString kAdminName = QStringLiteral("modir");

void writeFileIfMissing(const QString &path, const QByteArray &bytes)
{
    if (QFileInfo::exists(path))
        return;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

QString databaseFileOf(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Database/Data.db"));
}

void insertLook(Database &db)
{
    Statement g = db.prepare(QStringLiteral(
        "INSERT INTO tbGraphic (GName, Visible, Visible2, Hint, Height, Width, \"Left\", \"Top\", Color1, Color2) "
        "VALUES (?,?,?,?,?,?,?,?,?,?)"));
    Statement p = db.prepare(QStringLiteral("INSERT INTO tbPic (PicID, Pic) VALUES (?, ?)"));
    const QVector<CatalogEntry> entries = catalogEntries();
    for (const CatalogEntry &e : entries) {
        g.reset();
        g.bindAll({e.name, e.visible, e.visible2, e.hint, e.height, e.width, e.left, e.top, e.color1, e.color2});
        g.step();
        const qint64 id = db.lastInsertRowId();
        if (e.format == PicFormat::None)
            continue;
        p.reset();
        p.bindAll({id, drawCatalogPicture(e)});
        p.step();
    }
}

int insertSample(Database &db, int &subjectCount)
{
    Statement s = db.prepare(QStringLiteral("INSERT INTO Subject (Parent, ItemOrder, Title) VALUES (?,?,?)"));
    QHash<int, qint64> ids;
    const QVector<SampleSubject> subjects = sampleSubjects();
    for (const SampleSubject &sub : subjects) {
        s.reset();
        s.bindAll({sub.parentKey == 0 ? 0 : ids.value(sub.parentKey), sub.order, sub.title});
        s.step();
        ids.insert(sub.key, db.lastInsertRowId());
    }
    subjectCount = int(subjects.size());
    Statement q = db.prepare(
        QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa',?)"));
    const QString mazhab = QStringLiteral("تشیع");
    const QVector<SampleQuestion> questions = sampleQuestions();
    for (const SampleQuestion &item : questions) {
        const QString question = normalizeLetters(item.question);
        q.reset();
        q.bindAll({ids.value(item.subjectKey), question, questionTitle(question), normalizeLetters(item.answer),
                   mazhab});
        q.step();
    }
    return int(questions.size());
}

} // namespace

QByteArray initialFontIni()
{
    return QByteArrayLiteral("[NormalText]\r\nFont=B Koodak\r\nColor=clBlack\r\nSize=13\r\n\r\n"
                             "[Titr]\r\nFont=B Davat\r\nColor=clBlue\r\nSize=14\r\n\r\n"
                             "[List]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n\r\n"
                             "[Tree]\r\nFont=Tahoma\r\nColor=clBlack\r\nSize=8\r\n");
}

InitResult initDataFolder(const QString &folder, const InitOptions &options)
{
    InitResult result;
    result.databaseFile = databaseFileOf(folder);
    if (QFileInfo::exists(result.databaseFile))
        throw DataError(QStringLiteral("A database already exists at %1; it is left untouched").arg(result.databaseFile));
    QDir root(folder);
    if (!root.mkpath(QStringLiteral("Database")) || !root.mkpath(QStringLiteral("Files")))
        throw DataError(QStringLiteral("Cannot create the folders under %1").arg(folder));

    QString password = options.adminPassword;
    if (password.isEmpty()) {
        password = generatePassword();
        result.generatedPassword = password;
    }

    // Build the database under a temporary name and move it into place only
    // when it is complete, so an interrupted init leaves no half database.
    const QString partial = result.databaseFile + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        Database db;
        db.open(partial, true);
        createSchema(db);
        Database::Transaction tx(db);
        insertLook(db);
        Statement u = db.prepare(QStringLiteral("INSERT INTO Users (UserName, Password) VALUES (?, ?)"));
        u.bindAll({kAdminName, hashPassword(password)});
        u.step();
        if (options.sample)
            result.questions = insertSample(db, result.subjects);
        tx.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    if (!QFile::rename(partial, result.databaseFile))
        throw DataError(QStringLiteral("Cannot move the new database into place at %1").arg(result.databaseFile));

    writeFileIfMissing(root.filePath(QStringLiteral("Files/Font.ini")), initialFontIni());
    for (const QString &name : infoPageNames())
        writeFileIfMissing(root.filePath(QStringLiteral("Files/") + name), infoPageRtf(name));
    return result;
}

int fillSynthetic(const QString &folder, int subjects, int questions, quint32 seed)
{
    Database db;
    db.open(databaseFileOf(folder), false);
    upgradeSchema(db);
    Database::Transaction tx(db);
    Statement s = db.prepare(QStringLiteral("INSERT INTO Subject (SubID, Parent, ItemOrder, Title) VALUES (?,?,?,?)"));
    Statement q = db.prepare(
        QStringLiteral("INSERT INTO Main (P, Q, Q2, A, Lang, Mazhab) VALUES (?,?,?,?,'Fa','تشیع')"));
    int written = 0;
    generateSynthetic(
        subjects, questions, seed,
        [&](const SyntheticSubject &sub) {
            s.reset();
            s.bindAll({sub.id, sub.parent, sub.order, sub.title});
            s.step();
        },
        [&](const SyntheticQuestion &item) {
            const QString question = normalizeLetters(item.question);
            q.reset();
            q.bindAll({item.subjectId, question, questionTitle(question), normalizeLetters(item.answer)});
            q.step();
            ++written;
        });
    tx.commit();
    return written;
}

} // namespace qakb::seed
