#include "data/history/HistorySchema.h"

namespace qakb::history {

namespace {

const char *const kTables = R"SQL(
CREATE TABLE qakb_history (
    change_id   INTEGER PRIMARY KEY AUTOINCREMENT,
    made_at     INTEGER NOT NULL,
    author      TEXT,
    kind        TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    subject     INTEGER,
    undoes      INTEGER,
    undone_by   INTEGER,
    size        INTEGER,
    seq_subject INTEGER NOT NULL DEFAULT 0,
    seq_main    INTEGER NOT NULL DEFAULT 0,
    seq_graphic INTEGER NOT NULL DEFAULT 0,
    seq_pic     INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX qakb_history_made_at ON qakb_history (made_at);
CREATE TABLE qakb_history_state (
    id        INTEGER PRIMARY KEY CHECK (id = 1),
    change_id INTEGER,
    paused    INTEGER NOT NULL DEFAULT 0
);
INSERT INTO qakb_history_state (id, change_id, paused) VALUES (1, NULL, 0);
)SQL";

// The state row when a command is open, or history is paused.
const char *const kNoOpenEntry =
    "NOT EXISTS (SELECT 1 FROM qakb_history_state WHERE id = 1 AND (change_id IS NOT NULL OR paused <> 0))";

QString prefixed(const QStringList &columns, const QString &prefix)
{
    QStringList out;
    for (const QString &c : columns)
        out << prefix + c;
    return out.join(QStringLiteral(", "));
}

// Bytes kept for a row's old values: what pruning by size counts.
QString sizeOf(const QStringList &columns)
{
    QStringList out;
    for (const QString &c : columns)
        out << QStringLiteral("coalesce(length(CAST(OLD.%1 AS BLOB)), 0)").arg(c);
    return QStringLiteral("16 + ") + out.join(QStringLiteral(" + "));
}

// True when an update changed any column (or the key).
QString changed(const WatchedTable &t)
{
    QStringList out{QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(t.key)};
    for (const QString &c : t.columns)
        out << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(c);
    return out.join(QStringLiteral(" OR "));
}

// Opens an entry of kind "outside" before a write that finds none open.
QString outsideTrigger(const WatchedTable &t, const QString &op, const QString &when)
{
    const QString name = QStringLiteral("%1_outside_%2").arg(t.shadow, op.toLower());
    return QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN %4%5 BEGIN\n"
                          "  INSERT INTO qakb_history (made_at, kind, %6) VALUES (CAST(strftime('%s', 'now') AS INTEGER), "
                          "'outside', %7);\n"
                          "  UPDATE qakb_history_state SET change_id = (SELECT max(change_id) FROM qakb_history) "
                          "WHERE id = 1;\n"
                          "  INSERT INTO qakb_history_state (id, change_id, paused) SELECT 1, (SELECT max(change_id) FROM "
                          "qakb_history), 0 WHERE NOT EXISTS (SELECT 1 FROM qakb_history_state WHERE id = 1);\n"
                          "END")
        .arg(name, op, t.table, QString::fromLatin1(kNoOpenEntry), when.isEmpty() ? QString() : " AND (" + when + ')',
             markColumns(), currentMarks());
}

// One row of the shadow table from the open entry (nothing while paused).
QString record(const WatchedTable &t, const QString &op, const QString &keyOf, bool withValues)
{
    if (!withValues)
        return QStringLiteral("  INSERT INTO %1 (change_id, op, row_key) SELECT change_id, '%2', %3.%4 "
                              "FROM qakb_history_state WHERE id = 1 AND paused = 0;\n")
            .arg(t.shadow, op, keyOf, t.key);
    return QStringLiteral("  INSERT INTO %1 (change_id, op, row_key, size, %2) SELECT change_id, '%3', OLD.%4, %5, %6 "
                          "FROM qakb_history_state WHERE id = 1 AND paused = 0;\n")
        .arg(t.shadow, t.columns.join(QStringLiteral(", ")), op, t.key, sizeOf(t.columns),
             prefixed(t.columns, QStringLiteral("OLD.")));
}

QStringList tableStatements(const WatchedTable &t)
{
    const QString base = t.shadow;
    QStringList out;
    out << QStringLiteral("CREATE TABLE %1 (seq INTEGER PRIMARY KEY, change_id INTEGER NOT NULL, op TEXT NOT NULL, "
                          "row_key INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0, %2)")
               .arg(base, t.columns.join(QStringLiteral(", ")));
    const QString keyKept = QStringLiteral("OLD.%1 = NEW.%1").arg(t.key);
    const QString keyMoved = QStringLiteral("OLD.%1 <> NEW.%1").arg(t.key);
    out << outsideTrigger(t, QStringLiteral("INSERT"), {});
    out << outsideTrigger(t, QStringLiteral("UPDATE"), changed(t));
    out << outsideTrigger(t, QStringLiteral("DELETE"), {});
    out << QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON %2 BEGIN\n%3END")
               .arg(base, t.table, record(t, QStringLiteral("I"), QStringLiteral("NEW"), false));
    out << QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE ON %2 WHEN %3 AND (%4) BEGIN\n%5END")
               .arg(base, t.table, keyKept, changed(t), record(t, QStringLiteral("U"), QStringLiteral("OLD"), true));
    // A new key: the old row went, a new one came.
    out << QStringLiteral("CREATE TRIGGER %1_rekey AFTER UPDATE ON %2 WHEN %3 BEGIN\n%4%5END")
               .arg(base, t.table, keyMoved, record(t, QStringLiteral("D"), QStringLiteral("OLD"), true),
                    record(t, QStringLiteral("I"), QStringLiteral("NEW"), false));
    out << QStringLiteral("CREATE TRIGGER %1_delete AFTER DELETE ON %2 BEGIN\n%3END")
               .arg(base, t.table, record(t, QStringLiteral("D"), QStringLiteral("OLD"), true));
    return out;
}

} // namespace

const QVector<WatchedTable> &watchedTables()
{
    static const QVector<WatchedTable> tables{
        {QStringLiteral("Subject"), QStringLiteral("qakb_history_subject"), QStringLiteral("SubID"),
         {QStringLiteral("Parent"), QStringLiteral("ItemOrder"), QStringLiteral("Title")}, QStringLiteral("seq_subject")},
        {QStringLiteral("Main"), QStringLiteral("qakb_history_main"), QStringLiteral("rowid"),
         {QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("Q2"), QStringLiteral("A"), QStringLiteral("Lang"),
          QStringLiteral("Mazhab")}, QStringLiteral("seq_main")},
        {QStringLiteral("tbGraphic"), QStringLiteral("qakb_history_graphic"), QStringLiteral("GraphID"),
         {QStringLiteral("GName"), QStringLiteral("Visible"), QStringLiteral("Visible2"), QStringLiteral("Hint"),
          QStringLiteral("Height"), QStringLiteral("Width"), QStringLiteral("\"Left\""), QStringLiteral("\"Top\""),
          QStringLiteral("Color1"), QStringLiteral("Color2")}, QStringLiteral("seq_graphic")},
        {QStringLiteral("tbPic"), QStringLiteral("qakb_history_pic"), QStringLiteral("rowid"),
         {QStringLiteral("PicID"), QStringLiteral("Pic")}, QStringLiteral("seq_pic")},
    };
    return tables;
}

QString currentMarks()
{
    QStringList out;
    for (const WatchedTable &t : watchedTables())
        out << QStringLiteral("(SELECT coalesce(max(seq), 0) FROM %1)").arg(t.shadow);
    return out.join(QStringLiteral(", "));
}

QString markColumns()
{
    QStringList out;
    for (const WatchedTable &t : watchedTables())
        out << t.mark;
    return out.join(QStringLiteral(", "));
}

QStringList historySchemaStatements()
{
    QStringList out{QString::fromUtf8(kTables)};
    for (const WatchedTable &t : watchedTables())
        out << tableStatements(t);
    return out;
}

void createHistorySchema(Database &db)
{
    for (const QString &sql : historySchemaStatements())
        db.exec(sql);
}

bool hasHistory(Database &db)
{
    if (db.isServer())
        return false; // a server keeps no change history yet
    Statement st = db.cached(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'qakb_history_state'"));
    return st.step();
}

} // namespace qakb::history
