#include "data/Dataset.h"

namespace qakb {

namespace {
constexpr int kBlock = 64;        // rows read ahead when walking the view
} // namespace

Dataset::Dataset(Database &db, const QString &table, const QStringList &indexFields, QObject *parent)
    : QObject(parent), m_db(db), m_table(table), m_indexFields(indexFields)
{
}

QString Dataset::quoteName(const QString &name) const
{
    return m_db.dialect().quoteName(name);
}

QString Dataset::orderBy() const
{
    if (m_indexFields.isEmpty())
        return QStringLiteral(" ORDER BY ") + m_key;
    QStringList parts;
    for (const QString &f : m_indexFields)
        parts << quoteName(f) + m_db.dialect().nullsFirst();
    return QStringLiteral(" ORDER BY ") + parts.join(QLatin1Char(','));
}

void Dataset::ensureOpen() const
{
    if (m_state == State::Inactive)
        throw DataError(QStringLiteral("Dataset %1 is not open").arg(m_table));
}

int Dataset::fieldIndex(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i) == field)
            return i;
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw DataError(QStringLiteral("Field '%1' not found in %2").arg(field, m_table));
}

void Dataset::open()
{
    if (isOpen())
        return;
    m_columns = m_db.columns(m_table);
    m_filter = parseFilter(m_filterText, m_columns, m_db.filterSql());
    m_key = m_db.dialect().rowId(m_table);
    QStringList cols;
    for (const QString &c : std::as_const(m_columns))
        cols << quoteName(c);
    m_selectColumns = cols.join(QLatin1Char(','));
    m_selectRow = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(m_selectColumns, quoteName(m_table), m_key);
    m_state = State::Browse;
    m_filterPending = false;
    readView(0, 0);
    m_bof = true;
    Q_EMIT viewReset();
    if (!m_rows.isEmpty())
        scrolled();
}

void Dataset::close()
{
    m_state = State::Inactive;
    m_rows.clear();
    m_rowIndex.clear();
    m_rowIndexValid = false;
    m_cur = -1;
    m_buffer.clear();
    clearValueCache();
}

void Dataset::setFilter(const QString &text)
{
    if (isOpen()) {
        SqlFilter parsed = parseFilter(text, m_columns, m_db.filterSql()); // throws, leaving everything as it was
        m_filter = parsed;
        m_filterPending = true;
    }
    m_filterText = text;
}

void Dataset::setFilterWithView(const QString &text, const QVector<qint64> &rows)
{
    if (!isOpen())
        open();
    m_filter = parseFilter(text, m_columns, m_db.filterSql());
    m_filterText = text;
    m_filterPending = false;
    setView(rows, 0, 0);
    Q_EMIT viewReset();
    if (!m_rows.isEmpty())
        scrolled();
}

void Dataset::setView(QVector<qint64> rows, qint64 keepRowId, int fallbackIndex)
{
    m_rows = std::move(rows);
    m_rowIndex.clear();
    m_rowIndexValid = false;
    clearValueCache();
    m_viewStamp = m_db.changeStamp();
    m_cur = -1;
    if (keepRowId != 0) {
        // Usually the record is still where it was; otherwise one scan finds it.
        if (fallbackIndex >= 0 && fallbackIndex < m_rows.size() && m_rows.at(fallbackIndex) == keepRowId)
            m_cur = fallbackIndex;
        else
            m_cur = int(m_rows.indexOf(keepRowId));
    }
    if (m_cur < 0 && !m_rows.isEmpty())
        m_cur = qBound(0, fallbackIndex, int(m_rows.size()) - 1);
    m_eof = m_rows.isEmpty();
    m_bof = m_rows.isEmpty();
}

void Dataset::readView(qint64 keepRowId, int fallbackIndex)
{
    if (m_viewReader && !m_filter.isEmpty()) {
        if (std::optional<QVector<qint64>> rows = m_viewReader(m_filter)) {
            setView(std::move(*rows), keepRowId, fallbackIndex);
            return;
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(m_key, quoteName(m_table));
    if (!m_filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + m_filter.where;
    sql += orderBy();
    Statement st = m_db.cached(sql);
    st.bindAll(m_filter.params);
    QVector<qint64> rows;
    while (st.step())
        rows.append(st.int64(0));
    st.reset();
    setView(std::move(rows), keepRowId, fallbackIndex);
}

int Dataset::indexOfRow(qint64 rowid)
{
    if (!m_rowIndexValid) {
        m_rowIndex.clear();
        m_rowIndex.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowIndex.insert(m_rows.at(i), i);
        m_rowIndexValid = true;
    }
    return m_rowIndex.value(rowid, -1);
}

void Dataset::sync()
{
    if (!m_filterPending && m_viewStamp == m_db.changeStamp() && m_state != State::Inactive)
        return; // the usual case: nothing to do
    ensureOpen();
    if (m_filterPending) {
        m_filterPending = false;
        readView(0, 0);
        Q_EMIT viewReset();
        if (!m_rows.isEmpty())
            scrolled();
        return;
    }
    if (m_viewStamp != m_db.changeStamp()) {
        const qint64 keep = m_cur >= 0 ? m_rows.at(m_cur) : 0;
        readView(keep, m_cur);
        Q_EMIT viewReset();
    }
}

void Dataset::refresh()
{
    ensureOpen();
    if (m_filterPending) {
        sync();
        return;
    }
    m_db.changeStamp(true); // notice writes by other connections too
    const qint64 keep = m_cur >= 0 ? m_rows.at(m_cur) : 0;
    const qint64 before = keep;
    readView(keep, m_cur);
    Q_EMIT viewReset();
    if (rowId() != before || !m_rows.isEmpty())
        scrolled();
}

void Dataset::scrolled()
{
    Q_EMIT afterScroll();
}

void Dataset::first()
{
    sync();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    m_cur = m_rows.isEmpty() ? -1 : 0;
    if (m_cur >= 0)
        scrolled();
}

void Dataset::last()
{
    sync();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    m_cur = int(m_rows.size()) - 1;
    if (m_cur >= 0)
        scrolled();
}

void Dataset::next()
{
    sync();
    if (m_cur + 1 < m_rows.size()) {
        ++m_cur;
        m_bof = false;
        m_eof = false;
        scrolled();
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    sync();
    if (m_cur > 0) {
        --m_cur;
        m_bof = false;
        m_eof = false;
        scrolled();
    } else {
        m_bof = true;
    }
}

bool Dataset::eof()
{
    sync();
    return m_eof || m_rows.isEmpty();
}

bool Dataset::bof()
{
    sync();
    return m_bof || m_rows.isEmpty();
}

bool Dataset::findFirst()
{
    first();
    return !m_rows.isEmpty();
}

bool Dataset::findNext()
{
    sync();
    if (m_cur + 1 >= m_rows.size())
        return false;
    next();
    return true;
}

bool Dataset::findPrior()
{
    sync();
    if (m_cur <= 0)
        return false;
    prior();
    return true;
}

int Dataset::recordCount()
{
    sync();
    return int(m_rows.size());
}

int Dataset::recNo()
{
    sync();
    return m_cur + 1;
}

void Dataset::setRecNo(int recNo)
{
    sync();
    if (m_rows.isEmpty())
        return;
    const int target = qBound(0, recNo - 1, int(m_rows.size()) - 1);
    if (target == m_cur)
        return;
    m_cur = target;
    m_bof = m_eof = false;
    scrolled();
}

bool Dataset::locate(const QString &field, const QVariant &value)
{
    sync();
    const QString col = m_columns.at(fieldIndex(field));
    // The found row is read whole in the same statement: a locate is
    // usually followed by reading the record.
    QString sql = QStringLiteral("SELECT %1,%2 FROM %3 WHERE ").arg(m_key, m_selectColumns, quoteName(m_table));
    if (!m_filter.isEmpty())
        sql += QLatin1Char('(') + m_filter.where + QStringLiteral(") AND ");
    sql += quoteName(col) + QStringLiteral(" = ?") + orderBy() + QStringLiteral(" LIMIT 1");
    qint64 found = 0;
    {
        Statement st = m_db.cached(sql);
        st.bindAll(m_filter.params);
        st.bind(m_filter.params.size() + 1, value);
        if (st.step()) {
            found = st.int64(0);
            checkCacheStamp();
            m_rowCacheId = found;
            m_rowCacheValues = QVariantList(m_columns.size());
            for (int i = 0; i < m_columns.size(); ++i)
                m_rowCacheValues[i] = st.value(i + 1);
        }
    }
    if (found == 0)
        return false;
    const int idx = indexOfRow(found);
    if (idx < 0)
        return false;
    m_cur = idx;
    m_bof = m_eof = false;
    scrolled();
    return true;
}

qint64 Dataset::rowId()
{
    if (m_state == State::Inactive)
        return 0;
    sync();
    return m_cur >= 0 ? m_rows.at(m_cur) : 0;
}

void Dataset::clearValueCache()
{
    m_windows.clear();
    m_rowCacheId = 0;
    m_rowCacheValues.clear();
}

void Dataset::checkCacheStamp()
{
    const quint64 stamp = m_db.changeStamp();
    if (stamp != m_cacheStamp) {
        clearValueCache();
        m_cacheStamp = stamp;
    }
}

void Dataset::fetchFullRow(qint64 rowid)
{
    Statement st = m_db.cached(m_selectRow);
    st.bind(1, rowid);
    m_rowCacheId = rowid;
    m_rowCacheValues = QVariantList(m_columns.size());
    if (st.step()) {
        for (int i = 0; i < m_columns.size(); ++i)
            m_rowCacheValues[i] = st.value(i);
    }
}

void Dataset::fetchColumnBlock(int index, int column)
{
    if (m_windows.size() != m_columns.size())
        m_windows.resize(m_columns.size());
    ColumnWindow &w = m_windows[column];
    const int last = qMin(int(m_rows.size()), index + kBlock) - 1;
    w.start = index;
    w.values = QVector<QVariant>(last - index + 1); // rows gone since the view was read stay empty
    const QString col = quoteName(m_columns.at(column));
    bool ascending = true;
    for (int i = index; i < last && ascending; ++i)
        ascending = m_rows.at(i) < m_rows.at(i + 1);
    if (ascending && m_rows.at(last) - m_rows.at(index) <= 4 * kBlock) {
        // Rows close together in storage order: one range scan, matched to
        // the view's positions as both run in rowid order.
        Statement st = m_db.cached(QStringLiteral("SELECT %3, %1 FROM %2 WHERE %3 BETWEEN ? AND ?")
                                       .arg(col, quoteName(m_table), m_key));
        st.bind(1, m_rows.at(index));
        st.bind(2, m_rows.at(last));
        int pos = index;
        while (st.step()) {
            const qint64 rid = st.int64(0);
            while (pos <= last && m_rows.at(pos) < rid)
                ++pos;
            if (pos > last)
                break;
            if (m_rows.at(pos) == rid)
                w.values[pos - index] = st.value(1);
        }
        return;
    }
    // A fixed number of placeholders keeps one prepared statement per column;
    // a short block at the end of the view repeats its last rowid.
    QString marks = QStringLiteral("?");
    for (int i = 1; i < kBlock; ++i)
        marks += QStringLiteral(",?");
    Statement st = m_db.cached(QStringLiteral("SELECT %4, %1 FROM %2 WHERE %4 IN (%3)")
                                   .arg(col, quoteName(m_table), marks, m_key));
    for (int i = 0; i < kBlock; ++i)
        st.bind(i + 1, m_rows.at(qMin(index + i, last)));
    while (st.step()) {
        const qint64 rid = st.int64(0);
        const QVariant v = st.value(1);
        for (int i = index; i <= last; ++i) {
            if (m_rows.at(i) == rid)
                w.values[i - index] = v;
        }
    }
}

QVariant Dataset::cachedValue(int index, int column)
{
    if (index < 0 || index >= m_rows.size())
        return QVariant();
    checkCacheStamp();
    if (column < m_windows.size()) {
        const ColumnWindow &w = m_windows.at(column);
        if (w.start >= 0 && index >= w.start && index < w.start + w.values.size()) {
            m_lastReadIndex = index;
            return w.values.at(index - w.start);
        }
    }
    const qint64 rid = m_rows.at(index);
    if (rid != m_rowCacheId || m_rowCacheValues.size() != m_columns.size()) {
        // Walking the view: read this column ahead; a jump: read the whole row.
        if (index == m_lastReadIndex + 1) {
            fetchColumnBlock(index, column);
            m_lastReadIndex = index;
            return m_windows.at(column).values.at(0);
        }
        fetchFullRow(rid);
    }
    m_lastReadIndex = index;
    return m_rowCacheValues.at(column);
}

QVariant Dataset::value(const QString &field)
{
    ensureOpen();
    const int idx = fieldIndex(field);
    if (m_state == State::Edit || m_state == State::Insert) {
        auto it = m_buffer.constFind(idx);
        if (it != m_buffer.constEnd())
            return *it;
        if (m_state == State::Insert)
            return QVariant();
    } else {
        sync();
    }
    return cachedValue(m_cur, idx);
}

qint64 Dataset::rowIdAt(int index)
{
    sync();
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : 0;
}

QVariant Dataset::valueAt(int index, const QString &field)
{
    sync();
    if (index < 0 || index >= m_rows.size())
        return QVariant();
    if (index == m_cur && m_state != State::Browse)
        return value(field);
    return cachedValue(index, fieldIndex(field));
}

QVector<QVariantList> Dataset::readAll(const QStringList &fields)
{
    sync();
    QStringList cols;
    for (const QString &f : fields)
        cols << quoteName(m_columns.at(fieldIndex(f)));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QLatin1Char(',')), quoteName(m_table));
    if (!m_filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + m_filter.where;
    sql += orderBy();
    Statement st = m_db.prepare(sql);
    st.bindAll(m_filter.params);
    QVector<QVariantList> out;
    out.reserve(m_rows.size());
    while (st.step()) {
        QVariantList row;
        row.reserve(cols.size());
        for (int i = 0; i < cols.size(); ++i)
            row.append(st.value(i));
        out.append(row);
    }
    return out;
}

void Dataset::insert()
{
    ensureOpen();
    if (m_state != State::Browse)
        throw DataError(QStringLiteral("Dataset %1 is already being edited").arg(m_table));
    m_buffer.clear();
    m_state = State::Insert;
}

void Dataset::edit()
{
    ensureOpen();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    sync();
    if (m_cur < 0)
        throw DataError(QStringLiteral("Dataset %1 has no current record to edit").arg(m_table));
    m_buffer.clear();
    m_state = State::Edit;
}

void Dataset::setValue(const QString &field, const QVariant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DataError(QStringLiteral("Dataset %1 is not in edit or insert state").arg(m_table));
    m_buffer.insert(fieldIndex(field), value);
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    qint64 rowid = 0;
    const int oldIndex = m_cur;
    {
        Database::Transaction tx(m_db);
        if (m_state == State::Insert) {
            QStringList names, marks;
            QVariantList values;
            for (auto it = m_buffer.constBegin(); it != m_buffer.constEnd(); ++it) {
                names << quoteName(m_columns.at(it.key()));
                marks << QStringLiteral("?");
                values << it.value();
            }
            QString sql = names.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(m_table))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteName(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            Statement st = m_db.prepare(sql + m_db.dialect().returningKey(m_table));
            st.bindAll(values);
            rowid = st.insert();
        } else {
            rowid = m_rows.at(m_cur);
            if (!m_buffer.isEmpty()) {
                QStringList sets;
                QVariantList values;
                for (auto it = m_buffer.constBegin(); it != m_buffer.constEnd(); ++it) {
                    sets << quoteName(m_columns.at(it.key())) + QStringLiteral(" = ?");
                    values << it.value();
                }
                Statement st = m_db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                                .arg(quoteName(m_table), sets.join(QLatin1Char(',')), m_key));
                st.bindAll(values);
                st.bind(values.size() + 1, rowid);
                st.step();
            }
        }
        tx.commit();
    }
    m_buffer.clear();
    m_state = State::Browse;
    m_filterPending = false;
    readView(rowid, oldIndex < 0 ? 0 : oldIndex);
    Q_EMIT viewReset();
    if (!m_rows.isEmpty())
        scrolled();
}

void Dataset::cancel()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        m_buffer.clear();
        m_state = State::Browse;
    }
}

void Dataset::remove()
{
    ensureOpen();
    cancel();
    sync();
    if (m_cur < 0)
        throw DataError(QStringLiteral("Dataset %1 has no record to delete").arg(m_table));
    const int oldIndex = m_cur;
    const qint64 rowid = m_rows.at(m_cur);
    {
        Database::Transaction tx(m_db);
        if (m_beforeDelete)
            m_beforeDelete(*this);
        Statement st = m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoteName(m_table), m_key));
        st.bind(1, rowid);
        st.step();
        tx.commit();
    }
    readView(0, oldIndex);
    Q_EMIT viewReset();
    if (!m_rows.isEmpty())
        scrolled();
}

} // namespace qakb
