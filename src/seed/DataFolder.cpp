#include "seed/DataFolder.h"

#include "seed/Catalog.h"
#include "seed/InfoPages.h"
#include "data/KnowledgeBase.h"
#include "core/Password.h"
#include "data/PrivateFolder.h"
#include "seed/SampleData.h"
#include "data/Schema.h"
#include "data/history/History.h"
#include "seed/Synthetic.h"
#include "core/Text.h"
#include "data/search/SearchFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <filesystem>

namespace qakb::seed {

namespace {

const QString kAdminName = QStringLiteral("modir");

void writeFileIfMissing(const QString &path, const QByteArray &bytes)
{
    if (QFileInfo::exists(path))
        return;
    writePrivateFile(path, bytes);
}

QString databaseFileOf(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Database/Data.db"));
}

void insertLook(Database &db, const QString &look)
{
    Statement g = db.prepare(QStringLiteral(
        "INSERT INTO tbGraphic (GName, Visible, Visible2, Hint, Height, Width, \"Left\", \"Top\", Color1, Color2) "
        "VALUES (?,?,?,?,?,?,?,?,?,?)"));
    Statement p = db.prepare(QStringLiteral("INSERT INTO tbPic (PicID, Pic) VALUES (?, ?)"));
    const QVector<CatalogEntry> entries = catalogEntries(look);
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

namespace {

namespace fs = std::filesystem;

fs::path toPath(const QString &p)
{
    return fs::path(QFile::encodeName(QDir::cleanPath(p)).toStdString());
}

bool isEmptyDir(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void renameOrThrow(const QString &from, const QString &to)
{
    std::error_code ec;
    fs::rename(toPath(from), toPath(to), ec);
    if (ec)
        throw DataError(QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, QString::fromStdString(ec.message())));
}

// The database of a new folder, built completely at dbFile: private to its
// owner, and in write-ahead logging as every opening for writing leaves it,
// so that the program's first opening changes nothing.
void buildDatabase(const QString &dbFile, const InitOptions &options, const QString &password, InitResult &result)
{
    createPrivateFile(dbFile);
    Database db;
    db.open(dbFile, Database::Mode::Create);
    createSchema(db);
    Database::Transaction tx(db);
    history::Pause unrecorded(db); // a new folder's content is no change
    if (!options.bare) {
        insertLook(db, options.look);
        Statement u = db.prepare(QStringLiteral("INSERT INTO Users (UserName, Password) VALUES (?, ?)"));
        u.bindAll({kAdminName, hashPassword(password)});
        u.step();
    }
    if (options.sample)
        result.questions = insertSample(db, result.subjects);
    if (options.fill)
        result.questions += options.fill(db);
    unrecorded.resume();
    tx.commit();
    // One self-contained file: closing the last connection empties the log
    // into it and removes the log.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    db.close();
}

// Builds the database and the files of a folder inside the build folder.
void buildInside(const QString &build, const InitOptions &options, const QString &password, InitResult &result)
{
    makePrivateFolder(QDir(build).filePath(QStringLiteral("Database")));
    buildDatabase(databaseFileOf(build), options, password, result);
    writeFolderFiles(build);
}

} // namespace

void writeFolderFiles(const QString &folder)
{
    QDir root(folder);
    makePrivateFolder(root.filePath(QStringLiteral("Files")));
    writeFileIfMissing(root.filePath(QStringLiteral("Files/Font.ini")), initialFontIni());
    for (const QString &name : infoPageNames())
        writeFileIfMissing(root.filePath(QStringLiteral("Files/") + name), infoPageRtf(name));
}

InitResult initDataFolder(const QString &folderIn, const InitOptions &options)
{
    if (!options.look.isEmpty() && !lookNames().contains(options.look))
        throw DataError(QStringLiteral("There is no built-in look named '%1'; the looks are: %2")
                            .arg(options.look, lookNames().join(QStringLiteral(", "))));
    const QString folder = QDir(folderIn).absolutePath();
    InitResult result;
    result.databaseFile = databaseFileOf(folder);
    const bool halfMade = QFileInfo::exists(result.databaseFile) && !missingFolderFiles(folder).isEmpty();
    if (halfMade && !options.force)
        throw RefusedError(RefusedError::IncompleteFolder, folder, missingFolderFiles(folder).join(QStringLiteral(", ")));
    if (QFileInfo::exists(result.databaseFile) && !halfMade)
        throw DataError(QStringLiteral("A database already exists at %1; it is left untouched").arg(result.databaseFile));

    QString password = options.adminPassword;
    if (password.isEmpty() && !options.bare)
        password = generatePassword();

    const QFileInfo target(folder);
    const QString parent = target.path();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
        throw DataError(QStringLiteral("Cannot create the folder %1").arg(parent));
    removeStaleBuildFolders(parent);

    // A new or empty folder is built beside its place and renamed into it.
    // A link the user gave as the folder stays a link: the build then
    // happens inside the folder it points to.
    if (!target.isSymLink() && (!target.exists() || isEmptyDir(folder))) {
        QString build;
        try {
            build = makeBuildFolder(parent, QLatin1Char('.') + target.fileName());
        } catch (const DataError &) {
            // The parent cannot take a build folder: build inside the folder.
        }
        if (!build.isEmpty()) {
            try {
                buildInside(build, options, password, result);
                // The search file, so that the first search reads it, made
                // where nobody else writes yet: the folder's renaming leaves
                // the database's stamp as it is. A folder that cannot take
                // it is no failure: the first search makes it then.
                writeSearchFile(databaseFileOf(build));
                renameOrThrow(build, folder);
            } catch (...) {
                QDir(build).removeRecursively();
                throw;
            }
            if (options.adminPassword.isEmpty() && !options.bare)
                result.generatedPassword = password;
            return result;
        }
    }

    // A folder that holds other things (the program, say) keeps them: the
    // build happens inside it, the files move in first and the database,
    // which marks the folder complete, last.
    QDir root(folder);
    if (!target.exists())
        makePrivateFolder(folder);
    removeStaleBuildFolders(folder);
    const QString build = makeBuildFolder(folder, QString());
    try {
        buildInside(build, options, password, result);
        if (!QFileInfo::exists(root.filePath(QStringLiteral("Files")))) {
            renameOrThrow(build + QStringLiteral("/Files"), root.filePath(QStringLiteral("Files")));
        } else {
            for (const QString &name : dataFolderFiles()) {
                if (!QFileInfo::exists(root.filePath(name)))
                    renameOrThrow(build + QLatin1Char('/') + name, root.filePath(name));
            }
        }
        makePrivateFolder(root.filePath(QStringLiteral("Database")));
        // What an earlier database left beside it belongs to that database.
        for (const char *suffix : {"-wal", "-shm", "-journal", ".partial", ".search", ".search-delta"})
            QFile::remove(result.databaseFile + QLatin1String(suffix));
        renameOrThrow(databaseFileOf(build), result.databaseFile);
    } catch (...) {
        QDir(build).removeRecursively();
        throw;
    }
    // After the move, which gives the database a new change time.
    writeSearchFile(result.databaseFile);
    QDir(build).removeRecursively();
    if (options.adminPassword.isEmpty() && !options.bare)
        result.generatedPassword = password;
    return result;
}

int fillSynthetic(const QString &folder, int subjects, int questions, quint32 seed)
{
    Database db;
    openKnowledgeBase(db, databaseFileOf(folder), Access::ReadWrite);
    Database::Transaction tx(db);
    history::Pause unrecorded(db); // a generated base: its history starts after
    const int written = fillSynthetic(db, subjects, questions, seed);
    unrecorded.resume();
    tx.commit();
    return written;
}

int fillSynthetic(Database &db, int subjects, int questions, quint32 seed)
{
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
    return written;
}

} // namespace qakb::seed
