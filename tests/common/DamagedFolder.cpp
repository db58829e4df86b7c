#include "DamagedFolder.h"

#include "seed/DataFolder.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace testing {

using qakb::RefusedError;

QVector<DamageCase> damageCases()
{
    return {
        {"newer schema", Damage::NewerSchema, RefusedError::Newer},
        {"newer schema in WAL mode", Damage::NewerSchemaWal, RefusedError::Newer},
        {"foreign SQLite file", Damage::ForeignSqlite, RefusedError::Foreign},
        {"foreign file with our version", Damage::ForeignVersioned, RefusedError::Foreign},
        {"foreign SQLite file in WAL mode", Damage::ForeignWal, RefusedError::Foreign},
        {"empty file", Damage::EmptyFile, RefusedError::Empty},
        {"random bytes", Damage::RandomBytes, RefusedError::NotSqlite},
        {"truncated file", Damage::TruncatedFile, RefusedError::Truncated},
        {"corrupt table list", Damage::CorruptSchema, RefusedError::Damaged},
        {"Files folder missing", Damage::MissingFiles, RefusedError::IncompleteFolder},
    };
}

namespace {

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    return f.readAll();
}

void foreignDatabase(const QString &file, int version, bool wal = false)
{
    QFile::remove(file);
    qakb::Database db;
    db.open(file, qakb::Database::Mode::Create);
    if (!wal)
        db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    db.exec(QStringLiteral("CREATE TABLE Notes (id INTEGER PRIMARY KEY, body TEXT)"));
    db.exec(QStringLiteral("INSERT INTO Notes (body) VALUES ('not a knowledge base')"));
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

} // namespace

void makeDamagedFolder(const QString &folder, Damage damage)
{
    qakb::seed::InitOptions options;
    options.sample = true;
    options.adminPassword = QStringLiteral("pw-1234");
    qakb::seed::initDataFolder(folder, options);
    const QString file = QDir(folder).filePath(QStringLiteral("Database/Data.db"));
    {
        // A new folder keeps its log beside the file; the damage below is
        // to the file alone: closing as the last connection moves the log
        // into it and removes it.
        qakb::Database db;
        db.open(file, qakb::Database::Mode::ReadWrite);
    }
    switch (damage) {
    case Damage::NewerSchema:
    case Damage::NewerSchemaWal: {
        qakb::Database db;
        db.open(file, qakb::Database::Mode::ReadWrite);
        if (damage == Damage::NewerSchemaWal)
            db.useWriteAheadLog();
        db.exec(QStringLiteral("PRAGMA user_version = 99"));
        break; // closing the last connection empties the log into the file
    }
    case Damage::ForeignSqlite:
        foreignDatabase(file, 0);
        break;
    case Damage::ForeignVersioned:
        foreignDatabase(file, qakb::kSchemaVersion);
        break;
    case Damage::ForeignWal:
        foreignDatabase(file, 0, true);
        break;
    case Damage::EmptyFile:
        writeBytes(file, {});
        break;
    case Damage::RandomBytes: {
        QByteArray junk(8192, '\0');
        QRandomGenerator gen(7);
        for (char &c : junk)
            c = char(gen.bounded(256));
        writeBytes(file, junk);
        break;
    }
    case Damage::TruncatedFile: {
        const QByteArray all = readBytes(file);
        writeBytes(file, all.left(all.size() / 2));
        break;
    }
    case Damage::CorruptSchema: {
        QByteArray all = readBytes(file);
        for (int i = 100; i < 1024 && i < all.size(); ++i)
            all[i] = char(0xA5 ^ i);
        writeBytes(file, all);
        break;
    }
    case Damage::MissingFiles:
        QDir(QDir(folder).filePath(QStringLiteral("Files"))).removeRecursively();
        break;
    }
}

void makeFolderWithDamagedPage(const QString &folder)
{
    qakb::seed::InitOptions options;
    options.sample = true;
    options.adminPassword = QStringLiteral("pw-1234");
    qakb::seed::initDataFolder(folder, options);
    const QString file = QDir(folder).filePath(QStringLiteral("Database/Data.db"));
    qint64 root = 0;
    {
        // Enough rows that Main's root is an inner page over several leaves.
        qakb::Database db;
        db.open(file, qakb::Database::Mode::ReadWrite);
        qakb::Database::Transaction tx(db);
        qakb::Statement add = db.prepare(QStringLiteral("INSERT INTO Main (P, Q, Q2, A) VALUES (1, ?, ?, ?)"));
        for (int i = 0; i < 300; ++i) {
            add.reset();
            add.bindAll({QStringLiteral("پرسش %1").arg(i), QStringLiteral("پرسش %1").arg(i), QString(400, QChar(0x0627))});
            add.step();
        }
        tx.commit();
        qakb::Statement r = db.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'Main'"));
        r.step();
        root = r.int64(0);
    }
    QByteArray all = readBytes(file);
    auto u16 = [&](qint64 at) { return (quint8(all[at]) << 8) | quint8(all[at + 1]); };
    auto u32 = [&](qint64 at) { return (quint32(u16(at)) << 16) | quint32(u16(at + 2)); };
    const qint64 pageSize = u16(16) == 1 ? 65536 : u16(16);
    const qint64 rootAt = (root - 1) * pageSize;
    if (quint8(all[rootAt]) != 0x05)
        qFatal("Main's root page is not an inner page");
    const qint64 firstCell = rootAt + u16(rootAt + 12);
    const qint64 leafAt = (qint64(u32(firstCell)) - 1) * pageSize;
    if (quint8(all[leafAt]) != 0x0D)
        qFatal("Main's first child is not a leaf");
    all[leafAt + 7] = char(quint8(all[leafAt + 7]) + 37);
    writeBytes(file, all);
}

QByteArray checksum(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("missing");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

} // namespace testing
