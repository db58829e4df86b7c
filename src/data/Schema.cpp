#include "data/Schema.h"

#include "data/history/HistorySchema.h"

namespace qakb {

namespace {

const char *const kVersion1 = R"SQL(
CREATE TABLE Subject (
    SubID     INTEGER PRIMARY KEY AUTOINCREMENT,
    Parent    INTEGER NOT NULL DEFAULT 0,
    ItemOrder INTEGER,
    Title     TEXT
);
CREATE INDEX Subject_Order ON Subject (Parent, ItemOrder, SubID);

CREATE TABLE Main (
    P      INTEGER,
    Q      TEXT,
    Q2     TEXT,
    A      TEXT,
    Lang   TEXT,
    Mazhab TEXT
);
CREATE INDEX Main_P ON Main (P);

CREATE TABLE Users (
    UserID   INTEGER PRIMARY KEY AUTOINCREMENT,
    UserName TEXT NOT NULL,
    Password TEXT NOT NULL
);

CREATE TABLE tbRec (
    Q2 TEXT,
    Q  TEXT,
    A  TEXT
);

CREATE TABLE tbGraphic (
    GraphID  INTEGER PRIMARY KEY AUTOINCREMENT,
    GName    TEXT NOT NULL,
    Visible  INTEGER NOT NULL DEFAULT 1,
    Visible2 INTEGER NOT NULL DEFAULT 0,
    Hint     TEXT,
    Height   INTEGER,
    Width    INTEGER,
    "Left"   INTEGER,
    "Top"    INTEGER,
    Color1   TEXT,
    Color2   TEXT
);
CREATE INDEX tbGraphic_GName ON tbGraphic (GName);

CREATE TABLE tbPic (
    PicID INTEGER NOT NULL,
    Pic   BLOB
);
CREATE INDEX tbPic_PicID ON tbPic (PicID);

CREATE TABLE tbMenu (
    MenuID INTEGER PRIMARY KEY AUTOINCREMENT,
    Title  TEXT
);
)SQL";

void setVersion(Database &db, int v)
{
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(v));
}

} // namespace

int schemaVersion(Database &db)
{
    Statement st = db.prepare(QStringLiteral("PRAGMA user_version"));
    return st.step() ? int(st.int64(0)) : 0;
}

void createSchema(Database &db)
{
    Database::Transaction tx(db);
    if (schemaVersion(db) != 0)
        throw DataError(QStringLiteral("The database already has a schema"));
    db.exec(QString::fromUtf8(kVersion1));
    history::createHistorySchema(db);
    setVersion(db, kSchemaVersion);
    tx.commit();
}

void upgradeSchema(Database &db)
{
    const int v = schemaVersion(db);
    if (v > kSchemaVersion)
        throw DataError(QStringLiteral("The database was made by a newer version of the program (schema %1)").arg(v));
    if (v == kSchemaVersion)
        return;
    if (v == 0)
        throw DataError(QStringLiteral("The file is not a knowledge base database"));
    // Each step in its own transaction, so that an interrupted upgrade never
    // loses data and leaves the version it started from.
    if (v < 2) {
        Database::Transaction tx(db);
        history::createHistorySchema(db);
        setVersion(db, 2);
        tx.commit();
    }
}

} // namespace qakb
