#include "data/history/History.h"

#include "data/history/HistorySchema.h"

#include <QHash>
#include <QSettings>

#include <limits>
#include <sqlite3.h>

namespace qakb::history {

namespace {

struct KindName
{
    Kind kind;
    const char *code;
};
const KindName kKinds[] = {
    {Kind::SubjectInsert, "subject.insert"}, {Kind::SubjectRename, "subject.rename"},
    {Kind::SubjectUp, "subject.up"},         {Kind::SubjectDown, "subject.down"},
    {Kind::SubjectUnder, "subject.under"},   {Kind::SubjectToRoot, "subject.root"},
    {Kind::BranchDelete, "branch.delete"},   {Kind::QuestionInsert, "question.insert"},
    {Kind::QuestionEdit, "question.edit"},   {Kind::QuestionDelete, "question.delete"},
    {Kind::QuestionMove, "question.move"},   {Kind::ImportSave, "import.save"},
    {Kind::LookSave, "look.save"},           {Kind::Restore, "restore"},
    {Kind::Undo, "undo"},                    {Kind::Outside, "outside"},
};

QString g_author;

// Commands open on each connection (the program uses its connections from
// one thread).
QHash<const Database *, int> &openDepth()
{
    static QHash<const Database *, int> depth;
    return depth;
}

// The seq range (lo, hi] of one change's rows in each shadow table, in the
// order of watchedTables().
struct Span
{
    qint64 lo = 0;
    qint64 hi = std::numeric_limits<qint64>::max();
};
using Spans = QVector<Span>;

Spans spansOf(Database &db, qint64 change)
{
    Spans out(watchedTables().size());
    Statement own = db.cached(QStringLiteral("SELECT %1 FROM qakb_history WHERE change_id = ?").arg(markColumns()));
    own.bind(1, change);
    if (own.step()) {
        for (int i = 0; i < out.size(); ++i)
            out[i].lo = own.int64(i);
    }
    Statement next = db.cached(
        QStringLiteral("SELECT %1 FROM qakb_history WHERE change_id > ? ORDER BY change_id LIMIT 1").arg(markColumns()));
    next.bind(1, change);
    if (next.step()) {
        for (int i = 0; i < out.size(); ++i)
            out[i].hi = next.int64(i);
    }
    return out;
}

int tableIndex(const QString &table)
{
    for (int i = 0; i < watchedTables().size(); ++i) {
        if (watchedTables().at(i).table == table)
            return i;
    }
    return -1;
}

qint64 scalar(Database &db, const QString &sql, const QVariantList &params = {})
{
    Statement st = db.cached(sql);
    st.bindAll(params);
    return st.step() ? st.int64(0) : 0;
}

QString text(Database &db, const QString &sql, const QVariantList &params)
{
    Statement st = db.cached(sql);
    st.bindAll(params);
    return st.step() ? st.text(0) : QString();
}

QString shortened(QString s, int at = 40)
{
    s = s.simplified();
    return s.size() > at ? s.left(at) + QStringLiteral("…") : s;
}

QString quoted(const QString &s) { return QStringLiteral("«%1»").arg(s); }

// A subject's title as it is now, or as the change's rows kept it.
QString subjectTitle(Database &db, qint64 id, qint64 after = 0)
{
    if (id == 0)
        return QStringLiteral("ریشه");
    Statement now = db.cached(QStringLiteral("SELECT Title FROM Subject WHERE SubID = ?"));
    now.bind(1, id);
    if (now.step())
        return now.text(0);
    return text(db,
                QStringLiteral("SELECT Title FROM qakb_history_subject WHERE seq > ? AND row_key = ? AND op <> 'I' "
                               "ORDER BY seq LIMIT 1"),
                {after, id});
}

// The title (Q2) of the first question a change touched, now or as kept.
QString questionTitle(Database &db, qint64 after)
{
    Statement st = db.cached(QStringLiteral(
        "SELECT coalesce((SELECT Q2 FROM Main WHERE rowid = h.row_key), h.Q2) FROM qakb_history_main h "
        "WHERE h.seq > ? ORDER BY h.seq LIMIT 1"));
    st.bind(1, after);
    return st.step() ? st.text(0) : QString();
}

qint64 currentParent(Database &db, qint64 subject)
{
    return scalar(db, QStringLiteral("SELECT Parent FROM Subject WHERE SubID = ?"), {subject});
}

qint64 questionSubject(Database &db, qint64 after)
{
    return scalar(db,
                  QStringLiteral("SELECT m.P FROM qakb_history_main h JOIN Main m ON m.rowid = h.row_key "
                                 "WHERE h.seq > ? ORDER BY h.seq LIMIT 1"),
                  {after});
}

struct Counts
{
    qint64 subjects = 0;
    qint64 questions = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
};

Counts countRows(Database &db, const Spans &spans)
{
    Counts c;
    for (int i = 0; i < spans.size(); ++i) {
        const WatchedTable &t = watchedTables().at(i);
        Statement st = db.cached(
            QStringLiteral("SELECT count(*), coalesce(sum(size), 0) FROM %1 WHERE seq > ? AND seq <= ?").arg(t.shadow));
        st.bindAll({spans.at(i).lo, spans.at(i).hi});
        st.step();
        c.rows += st.int64(0);
        c.bytes += st.int64(1);
        if (t.table == QLatin1String("Subject"))
            c.subjects = st.int64(0);
        else if (t.table == QLatin1String("Main"))
            c.questions = st.int64(0);
    }
    return c;
}

QString describe(Database &db, Kind kind, const Spans &spans, qint64 subject, const QString &label, const Counts &c)
{
    const qint64 subjects = spans.at(tableIndex(QStringLiteral("Subject"))).lo;
    const qint64 questions = spans.at(tableIndex(QStringLiteral("Main"))).lo;
    const QString title = quoted(subjectTitle(db, subject, subjects));
    const QString question = quoted(shortened(label.isEmpty() ? questionTitle(db, questions) : label));
    switch (kind) {
    case Kind::SubjectInsert:
        return QStringLiteral("افزودن موضوع %1").arg(title);
    case Kind::SubjectRename: {
        const QString before = text(db,
                                    QStringLiteral("SELECT Title FROM qakb_history_subject WHERE seq > ? "
                                                   "AND row_key = ? ORDER BY seq LIMIT 1"),
                                    {subjects, subject});
        return QStringLiteral("تغییر نام موضوع %1 به %2").arg(quoted(before), title);
    }
    case Kind::SubjectUp:
        return QStringLiteral("بالا بردن موضوع %1").arg(title);
    case Kind::SubjectDown:
        return QStringLiteral("پایین آوردن موضوع %1").arg(title);
    case Kind::SubjectUnder:
        return QStringLiteral("انتقال موضوع %1 به زیر %2")
            .arg(title, quoted(subjectTitle(db, currentParent(db, subject), subjects)));
    case Kind::SubjectToRoot:
        return QStringLiteral("انتقال موضوع %1 به ریشه").arg(title);
    case Kind::BranchDelete:
        return QStringLiteral("حذف شاخه %1 (%2 موضوع، %3 پرسش)").arg(title).arg(c.subjects).arg(c.questions);
    case Kind::QuestionInsert:
        return QStringLiteral("افزودن پرسش %1 در %2").arg(question, title);
    case Kind::QuestionEdit:
        return QStringLiteral("ویرایش پرسش %1").arg(question);
    case Kind::QuestionDelete:
        return QStringLiteral("حذف پرسش %1").arg(question);
    case Kind::QuestionMove:
        return QStringLiteral("انتقال پرسش %1 به %2")
            .arg(question, quoted(subjectTitle(db, questionSubject(db, questions))));
    case Kind::ImportSave:
        return QStringLiteral("ذخیره همه: %1 پرسش در %2").arg(c.questions).arg(title);
    case Kind::LookSave:
        return QStringLiteral("ذخیره ظاهر %1").arg(quoted(label));
    case Kind::Restore:
    case Kind::Undo:
    case Kind::Outside:
        break;
    }
    return label;
}

void setOpenEntry(Database &db, const QVariant &change)
{
    Statement st = db.cached(QStringLiteral("UPDATE qakb_history_state SET change_id = ? WHERE id = 1"));
    st.bind(1, change);
    st.step();
    if (db.changes() == 0) {
        Statement ins = db.cached(
            QStringLiteral("INSERT INTO qakb_history_state (id, change_id, paused) VALUES (1, ?, 0)"));
        ins.bind(1, change);
        ins.step();
    }
}

bool paused(Database &db)
{
    Statement st = db.cached(QStringLiteral("SELECT paused FROM qakb_history_state WHERE id = 1"));
    return st.step() && st.int64(0) != 0;
}

} // namespace

QString kindCode(Kind kind)
{
    for (const KindName &k : kKinds) {
        if (k.kind == kind)
            return QString::fromLatin1(k.code);
    }
    return QString();
}

std::optional<Kind> kindFromCode(const QString &code)
{
    for (const KindName &k : kKinds) {
        if (code == QLatin1String(k.code))
            return k.kind;
    }
    return std::nullopt;
}

void setAuthor(const QString &name) { g_author = name; }

QString author()
{
    if (!g_author.isEmpty())
        return g_author;
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    return user.isEmpty() ? QStringLiteral("qakb-cli") : user;
}

Command::Command(Database &db, Kind kind, qint64 subject, const QString &label)
    : m_db(db), m_kind(kind), m_subject(subject), m_label(label)
{
    if (openDepth()[&db]++ > 0)
        return; // joins the command already open
    m_counted = true;
    try {
        if (!hasHistory(db) || paused(db))
            return;
        m_tx = std::make_unique<Database::Transaction>(db);
        Statement st = db.cached(
            QStringLiteral("INSERT INTO qakb_history (made_at, author, kind, subject, %1) VALUES (?, ?, ?, ?, %2)")
                .arg(markColumns(), currentMarks()));
        st.bindAll({QDateTime::currentSecsSinceEpoch(), author(), kindCode(kind), subject});
        st.step();
        m_id = db.lastInsertRowId();
        setOpenEntry(db, m_id);
    } catch (...) {
        m_tx.reset();
        if (--openDepth()[&db] == 0)
            openDepth().remove(&db);
        throw;
    }
}

Command::~Command()
{
    int &depth = openDepth()[&m_db];
    if (--depth <= 0)
        openDepth().remove(&m_db);
    m_tx.reset(); // not closed: the entry and the rows go with the rollback
}

void Command::close()
{
    if (!m_id || m_closed)
        return;
    const qint64 changesBefore = sqlite3_total_changes64(m_db.handle());
    const Spans spans = spansOf(m_db, m_id);
    const Counts c = countRows(m_db, spans);
    if (c.rows == 0 && m_kind != Kind::Restore && m_kind != Kind::Undo) {
        Statement del = m_db.cached(QStringLiteral("DELETE FROM qakb_history WHERE change_id = ?"));
        del.bind(1, m_id);
        del.step();
    } else if (m_kind != Kind::Restore && m_kind != Kind::Undo) {
        Statement st = m_db.cached(QStringLiteral(
            "UPDATE qakb_history SET description = ?, size = ?, subject = ? WHERE change_id = ?"));
        st.bindAll({describe(m_db, m_kind, spans, m_subject, m_label, c), c.bytes, m_subject, m_id});
        st.step();
    } else {
        Statement st = m_db.cached(QStringLiteral(
            "UPDATE qakb_history SET description = ?, size = ? WHERE change_id = ?"));
        st.bindAll({m_label, c.bytes, m_id});
        st.step();
    }
    setOpenEntry(m_db, QVariant());
    m_db.absorbBookkeeping(changesBefore);
    m_tx->commit();
    m_closed = true;
}

Pause::Pause(Database &db) : m_db(db)
{
    if (!hasHistory(db))
        return;
    db.exec(QStringLiteral("UPDATE qakb_history_state SET paused = 1, change_id = NULL WHERE id = 1"));
    m_active = true;
}

void Pause::resume()
{
    if (!m_active)
        return;
    for (const WatchedTable &t : watchedTables())
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(t.shadow));
    m_db.exec(QStringLiteral("DELETE FROM qakb_history"));
    m_db.exec(QStringLiteral("UPDATE qakb_history_state SET paused = 0, change_id = NULL WHERE id = 1"));
    m_active = false;
}

} // namespace qakb::history

namespace qakb::history {

namespace {

const char *const kEntryColumns =
    "h.change_id, h.made_at, h.author, h.kind, h.description, h.subject, h.undoes, h.undone_by, h.size";

Entry readEntry(const Statement &st)
{
    Entry e;
    e.id = st.int64(0);
    e.madeAt = QDateTime::fromSecsSinceEpoch(st.int64(1), Qt::UTC);
    e.author = st.text(2);
    e.kind = kindFromCode(st.text(3)).value_or(Kind::Outside);
    e.description = st.text(4);
    if (e.kind == Kind::Outside && e.description.isEmpty())
        e.description = QStringLiteral("تغییر بیرونی (برنامه‌ای دیگر)");
    e.subject = st.int64(5);
    e.undoes = st.int64(6);
    e.undoneBy = st.int64(7);
    e.size = st.int64(8);
    return e;
}

QString tableLabel(const QString &table)
{
    if (table == QLatin1String("Subject"))
        return QStringLiteral("موضوع");
    if (table == QLatin1String("Main"))
        return QStringLiteral("پرسش");
    if (table == QLatin1String("tbGraphic"))
        return QStringLiteral("ظاهر");
    return QStringLiteral("تصویر ظاهر");
}

// The seq of the first record of each row a change touched (its rows are
// seq ?1 < seq <= ?2).
QString firstRecords(const WatchedTable &t)
{
    return QStringLiteral("SELECT min(seq) FROM %1 WHERE seq > ?1 AND seq <= ?2 GROUP BY row_key").arg(t.shadow);
}

QString sameValues(const WatchedTable &t, const QString &row, const QString &kept)
{
    QStringList out;
    for (const QString &c : t.columns)
        out << QStringLiteral("%1.%3 IS %2.%3").arg(row, kept, c);
    return out.join(QStringLiteral(" AND "));
}

// The rows of a change (seq ?1 < seq <= ?2) that are no longer as it left
// them: a row a later change touched whose state before that change (its
// first later record) is not the row as it stands, and a row no later change
// touched whose presence is not what the change's last record says.
void findConflicts(Database &db, const WatchedTable &t, const Span &span, QStringList &out)
{
    const QString sql = QStringLiteral(
        "SELECT l.row_key, l.change_id, coalesce(h.description, '') FROM %1 l "
        "LEFT JOIN qakb_history h ON h.change_id = l.change_id "
        "WHERE l.seq IN (SELECT min(seq) FROM %1 WHERE seq > ?2 AND row_key IN "
        "(SELECT row_key FROM %1 WHERE seq > ?1 AND seq <= ?2) GROUP BY row_key) "
        "AND CASE WHEN l.op = 'I' THEN EXISTS (SELECT 1 FROM %2 m WHERE m.%3 = l.row_key) "
        "ELSE NOT EXISTS (SELECT 1 FROM %2 m WHERE m.%3 = l.row_key AND %4) END "
        "UNION ALL "
        "SELECT c.row_key, 0, '' FROM %1 c "
        "WHERE c.seq IN (SELECT max(seq) FROM %1 WHERE seq > ?1 AND seq <= ?2 GROUP BY row_key) "
        "AND c.row_key NOT IN (SELECT row_key FROM %1 WHERE seq > ?2) "
        "AND CASE WHEN c.op = 'D' THEN EXISTS (SELECT 1 FROM %2 m WHERE m.%3 = c.row_key) "
        "ELSE NOT EXISTS (SELECT 1 FROM %2 m WHERE m.%3 = c.row_key) END "
        "LIMIT 20")
                            .arg(t.shadow, t.table, t.key, sameValues(t, QStringLiteral("m"), QStringLiteral("l")));
    Statement st = db.prepare(sql);
    st.bindAll({span.lo, span.hi});
    while (st.step() && out.size() < 20) {
        const QString row = QStringLiteral("%1 %2").arg(tableLabel(t.table)).arg(st.int64(0));
        if (st.int64(1) != 0)
            out << QStringLiteral("%1 پس از این تغییر در تغییر %2 (%3) دوباره تغییر کرده است")
                       .arg(row)
                       .arg(st.int64(1))
                       .arg(st.text(2));
        else
            out << QStringLiteral("%1 پس از این تغییر بیرون از تاریخچه تغییر کرده است").arg(row);
    }
}

// Puts every row change ?1 touched back as it was before it.
void applyBefore(Database &db, const WatchedTable &t, const Span &span)
{
    const QString first = firstRecords(t);
    const QString cols = t.columns.join(QStringLiteral(", "));
    QStringList assign;
    for (const QString &c : t.columns)
        assign << QStringLiteral("%1 = f.%1").arg(c);
    const QStringList statements{
        QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT row_key FROM %3 WHERE seq IN (%4) AND op = 'I')")
            .arg(t.table, t.key, t.shadow, first),
        QStringLiteral("UPDATE %1 SET %2 FROM (SELECT * FROM %3 WHERE seq IN (%4) AND op <> 'I') AS f "
                       "WHERE %1.%5 = f.row_key")
            .arg(t.table, assign.join(QStringLiteral(", ")), t.shadow, first, t.key),
        QStringLiteral("INSERT INTO %1 (%2, %3) SELECT f.row_key, %4 FROM %5 f WHERE f.seq IN (%6) AND f.op <> 'I' "
                       "AND NOT EXISTS (SELECT 1 FROM %1 m WHERE m.%2 = f.row_key) ORDER BY f.row_key")
            .arg(t.table, t.key, cols, [&] {
                QStringList p;
                for (const QString &c : t.columns)
                    p << QStringLiteral("f.") + c;
                return p.join(QStringLiteral(", "));
            }(), t.shadow, first),
    };
    for (const QString &sql : statements) {
        Statement st = db.prepare(sql);
        st.bindAll({span.lo, span.hi});
        st.step();
    }
}

QString rowText(const Statement &st, int from, const QStringList &columns)
{
    QStringList out;
    for (int i = 0; i < columns.size(); ++i) {
        QString v = st.text(from + i);
        if (v.size() > 80)
            v = v.left(80) + QStringLiteral("…");
        out << QStringLiteral("%1=%2").arg(QString(columns.at(i)).remove(QLatin1Char('"')), v);
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

QVector<Entry> changes(Database &db, const Filter &filter)
{
    // Each entry with the end of its rows: the next entry's marks.
    QString sql = QStringLiteral(
                      "WITH r AS (SELECT change_id, seq_subject AS s_lo, coalesce(lead(seq_subject) OVER w, %2) AS s_hi, "
                      "seq_main AS m_lo, coalesce(lead(seq_main) OVER w, %2) AS m_hi FROM qakb_history "
                      "WINDOW w AS (ORDER BY change_id)) "
                      "SELECT %1 FROM qakb_history h JOIN r ON r.change_id = h.change_id WHERE 1 = 1")
                      .arg(QLatin1String(kEntryColumns))
                      .arg(std::numeric_limits<qint64>::max());
    QVariantList params;
    if (filter.subject != 0) {
        sql += QStringLiteral(
            " AND (h.subject = ? OR EXISTS (SELECT 1 FROM qakb_history_subject s WHERE s.seq > r.s_lo "
            "AND s.seq <= r.s_hi AND (s.row_key = ? OR s.Parent = ?)) OR EXISTS (SELECT 1 FROM qakb_history_main m "
            "WHERE m.seq > r.m_lo AND m.seq <= r.m_hi AND m.P = ?))");
        params << filter.subject << filter.subject << filter.subject << filter.subject;
    }
    if (!filter.text.isEmpty()) {
        sql += QStringLiteral(" AND (instr(h.description, ?) > 0 OR instr(coalesce(h.author, ''), ?) > 0)");
        params << filter.text << filter.text;
    }
    sql += QStringLiteral(" ORDER BY h.change_id DESC");
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    QVector<Entry> out;
    if (!hasHistory(db))
        return out;
    Statement st = db.prepare(sql);
    st.bindAll(params);
    while (st.step())
        out << readEntry(st);
    return out;
}

std::optional<Entry> change(Database &db, qint64 id)
{
    if (!hasHistory(db))
        return std::nullopt;
    Statement st = db.prepare(
        QStringLiteral("SELECT %1 FROM qakb_history h WHERE h.change_id = ?").arg(QLatin1String(kEntryColumns)));
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return readEntry(st);
}

QVector<RowChange> rowsOf(Database &db, qint64 id, int limit)
{
    QVector<RowChange> out;
    const Spans spans = spansOf(db, id);
    for (int i = 0; i < spans.size(); ++i) {
        const WatchedTable &t = watchedTables().at(i);
        QStringList kept, now;
        for (const QString &c : t.columns) {
            kept << QStringLiteral("quote(f.%1)").arg(c);
            now << QStringLiteral("quote(m.%1)").arg(c);
        }
        const QString sql = QStringLiteral("SELECT f.row_key, f.op, m.%1 IS NOT NULL, %2, %3 FROM %4 f "
                                           "LEFT JOIN %5 m ON m.%1 = f.row_key WHERE f.seq IN (%6) "
                                           "ORDER BY f.seq LIMIT %7")
                                .arg(t.key, kept.join(QStringLiteral(", ")), now.join(QStringLiteral(", ")),
                                     t.shadow, t.table, firstRecords(t))
                                .arg(limit - out.size());
        if (out.size() >= limit)
            break;
        Statement st = db.prepare(sql);
        st.bindAll({spans.at(i).lo, spans.at(i).hi});
        const int n = int(t.columns.size());
        while (st.step()) {
            RowChange r;
            r.table = t.table;
            r.key = st.int64(0);
            r.op = st.text(1);
            if (r.op != QLatin1String("I"))
                r.before = rowText(st, 3, t.columns);
            if (st.int64(2))
                r.now = rowText(st, 3 + n, t.columns);
            out << r;
        }
    }
    return out;
}

RestoreResult restore(Database &db, qint64 id, Kind as)
{
    RestoreResult r;
    Database::Transaction tx(db);
    const std::optional<Entry> target = change(db, id);
    if (!target) {
        r.message = QStringLiteral("تغییر %1 در تاریخچه نیست (شاید پیراسته شده است)؛ چیزی تغییر نکرد.").arg(id);
        return r;
    }
    if (target->undoneBy != 0) {
        r.message = QStringLiteral("تغییر %1 پیش‌تر با تغییر %2 بازگردانده شده است؛ چیزی تغییر نکرد.")
                        .arg(id)
                        .arg(target->undoneBy);
        return r;
    }
    const Spans spans = spansOf(db, id);
    for (int i = 0; i < spans.size(); ++i)
        findConflicts(db, watchedTables().at(i), spans.at(i), r.conflicts);
    if (!r.conflicts.isEmpty()) {
        r.message = QStringLiteral("تغییر %1 بازگردانده نشد: تغییرهای بعدی به آن وابسته‌اند. چیزی تغییر نکرد.").arg(id);
        return r;
    }
    const QString prefix = as == Kind::Undo ? QStringLiteral("واگرد: ") : QStringLiteral("بازگردانی: ");
    Command cmd(db, as, target->subject, prefix + target->description);
    for (int i = 0; i < spans.size(); ++i)
        applyBefore(db, watchedTables().at(i), spans.at(i));
    Statement link = db.prepare(QStringLiteral("UPDATE qakb_history SET undone_by = ? WHERE change_id = ?"));
    link.bindAll({cmd.id(), id});
    link.step();
    Statement back = db.prepare(QStringLiteral("UPDATE qakb_history SET undoes = ? WHERE change_id = ?"));
    back.bindAll({id, cmd.id()});
    back.step();
    if (target->undoes != 0) {
        // Taking back a restore puts the change it took back in effect again.
        Statement again = db.prepare(QStringLiteral("UPDATE qakb_history SET undone_by = NULL WHERE change_id = ?"));
        again.bind(1, target->undoes);
        again.step();
    }
    cmd.close();
    tx.commit();
    r.done = true;
    r.change = cmd.id();
    r.message = QStringLiteral("تغییر %1 بازگردانده شد.").arg(id);
    return r;
}

std::optional<Entry> lastUndoable(Database &db, const QString &author)
{
    if (!hasHistory(db))
        return std::nullopt;
    Statement st = db.prepare(QStringLiteral("SELECT %1 FROM qakb_history h WHERE h.author = ? AND h.kind <> 'undo' "
                                             "AND h.undone_by IS NULL ORDER BY h.change_id DESC LIMIT 1")
                                  .arg(QLatin1String(kEntryColumns)));
    st.bind(1, author);
    if (!st.step())
        return std::nullopt;
    return readEntry(st);
}

Limits readLimits(const QString &dataFolder)
{
    Limits l;
    QSettings ini(dataFolder + QStringLiteral("/Files/History.ini"), QSettings::IniFormat);
    bool ok = false;
    const int days = ini.value(QStringLiteral("History/Days")).toInt(&ok);
    if (ok && days > 0)
        l.days = days;
    const qint64 mb = ini.value(QStringLiteral("History/MaxMB")).toLongLong(&ok);
    if (ok && mb > 0)
        l.megabytes = mb;
    return l;
}

PruneResult prune(Database &db, const Limits &limits, const QDateTime &now)
{
    PruneResult r;
    if (!hasHistory(db))
        return r;
    Database::Transaction tx(db);
    // An entry another program left open is closed, and every entry gets
    // its size.
    db.exec(QStringLiteral("UPDATE qakb_history_state SET change_id = NULL WHERE id = 1"));
    QVector<qint64> unsized;
    {
        Statement st = db.prepare(QStringLiteral("SELECT change_id FROM qakb_history WHERE size IS NULL"));
        while (st.step())
            unsized << st.int64(0);
    }
    for (qint64 id : std::as_const(unsized)) {
        Statement set = db.prepare(QStringLiteral("UPDATE qakb_history SET size = ? WHERE change_id = ?"));
        set.bindAll({countRows(db, spansOf(db, id)).bytes, id});
        set.step();
    }
    // The oldest entries go first, whole: everything up to the newest entry
    // that is too old or beyond the size.
    const qint64 byAge = scalar(db, QStringLiteral("SELECT coalesce(max(change_id), 0) FROM qakb_history WHERE made_at < ?"),
                                {now.toSecsSinceEpoch() - qint64(limits.days) * 86400});
    const qint64 bySize = scalar(db,
                                 QStringLiteral("SELECT coalesce(max(change_id), 0) FROM (SELECT change_id, "
                                                "sum(size) OVER (ORDER BY change_id DESC) AS total FROM qakb_history) "
                                                "WHERE total > ?"),
                                 {limits.megabytes * 1024 * 1024});
    const qint64 cut = std::max(byAge, bySize);
    if (cut == 0) {
        tx.commit();
        return r;
    }
    Statement st = db.prepare(
        QStringLiteral("SELECT count(*), coalesce(sum(size), 0) FROM qakb_history WHERE change_id <= ?"));
    st.bind(1, cut);
    st.step();
    r.entries = int(st.int64(0));
    r.bytes = st.int64(1);
    // The rows up to the first kept entry's marks go; the newest row of each
    // table stays, so that seq keeps growing past every mark.
    const Spans kept = spansOf(db, cut);
    for (int i = 0; i < kept.size(); ++i) {
        const WatchedTable &t = watchedTables().at(i);
        Statement del = db.prepare(
            QStringLiteral("DELETE FROM %1 WHERE seq <= ? AND seq < (SELECT max(seq) FROM %1)").arg(t.shadow));
        del.bind(1, kept.at(i).hi);
        del.step();
    }
    Statement del = db.prepare(QStringLiteral("DELETE FROM qakb_history WHERE change_id <= ?"));
    del.bind(1, cut);
    del.step();
    tx.commit();
    return r;
}

} // namespace qakb::history
