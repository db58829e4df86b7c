#pragma once
// A cursor over one table: a filtered, ordered view of its rows with a current
// record, as the windows use it (filter text and refresh, locate, first/next/
// prior/last and end tests, record count and 1-based record number of the
// view, insert/edit/post/cancel/delete, after-scroll and before-delete).
//
// The view is the ordered list of rowids that pass the filter; field values are
// read from the current row on demand, so a view of 100,000 rows is cheap.
// Every write is one transaction. Cursors on the same table notice each other's
// posted changes the next time they read.
#include "data/Database.h"
#include "core/FilterParser.h"

#include <QHash>
#include <QObject>
#include <QVector>
#include <functional>
#include <optional>

namespace qakb {

class Dataset : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    // indexFields: the order of the view ("Parent;ItemOrder;SubID" as a list);
    // empty for the table's primary order (insertion order).
    Dataset(Database &db, const QString &table, const QStringList &indexFields = {}, QObject *parent = nullptr);

    QString tableName() const { return m_table; }
    QStringList fieldNames() const { return m_columns; }
    State state() const { return m_state; }
    bool isOpen() const { return m_state != State::Inactive; }

    void open();
    void close();

    // Sets the filter text. On an open dataset the text is checked at once and
    // a malformed text throws FilterError, leaving filter and view as they were.
    // The new view is read (and the first record made current) at the next
    // refresh or read.
    void setFilter(const QString &text);
    QString filter() const { return m_filterText; }
    // Sets the filter together with the view it selects, read elsewhere (a
    // search run off the window's thread, say); rows must be exactly the rowids
    // the filter selects, in the view's order. Starts at the first record.
    void setFilterWithView(const QString &text, const QVector<qint64> &rows);
    // Re-reads the view. A changed filter starts at the first record; otherwise
    // the current record stays current while it is still in the view.
    void refresh();

    // Navigation. Each move that changes the current record runs after-scroll.
    void first();
    void last();
    void next();
    void prior();
    bool eof();
    bool bof();
    bool findFirst();
    bool findNext();
    bool findPrior();
    bool isEmpty() { return recordCount() == 0; }
    int recordCount();
    int recNo();              // 1-based position in the view; 0 when empty
    void setRecNo(int recNo); // moves to that position (clamped)
    // Makes current the first record of the view whose field equals value.
    // Returns false, and stays where it was, when none does.
    bool locate(const QString &field, const QVariant &value);

    // Values of the current record (the edit buffer while editing).
    QVariant value(const QString &field);
    QString asString(const QString &field) { return value(field).toString(); }
    qint64 asInteger(const QString &field) { return value(field).toLongLong(); }
    bool asBoolean(const QString &field) { return value(field).toLongLong() != 0; }
    QByteArray asBlob(const QString &field) { return value(field).toByteArray(); }
    bool isNull(const QString &field) { return value(field).isNull(); }
    qint64 rowId();           // rowid of the current record, 0 when none

    // Rows of the view by position (0-based), for grids and trees.
    qint64 rowIdAt(int index);
    QVariant valueAt(int index, const QString &field);
    // The given fields of every row of the view, in view order, in one read.
    QVector<QVariantList> readAll(const QStringList &fields);

    // Editing. post() writes in one transaction; a posted record that the
    // filter excludes leaves the view and the record at its place becomes current.
    void insert();
    void edit();
    void setValue(const QString &field, const QVariant &value);
    void post();
    void cancel();
    void remove();

    // Reads the view's rowids for a filter in place of the plain statement (a
    // faster search, say). It must return exactly what the statement returns,
    // or nothing to leave the filter to the statement.
    using ViewReader = std::function<std::optional<QVector<qint64>>(const SqlFilter &filter)>;
    void setViewReader(ViewReader reader) { m_viewReader = std::move(reader); }

    // Runs before a record is deleted, inside the delete's transaction; an
    // exception from it cancels the delete.
    void setBeforeDelete(std::function<void(Dataset &)> hook) { m_beforeDelete = std::move(hook); }

    Database &database() { return m_db; }

Q_SIGNALS:
    // The current record changed (after open, moves, locate, post, delete, a new filter).
    void afterScroll();
    // The rows of the view were read again (new filter, refresh, post, delete).
    void viewReset();

private:
    int fieldIndex(const QString &field) const;
    void ensureOpen() const;
    void sync();                          // re-read the view if stale or a filter is pending
    void readView(qint64 keepRowId, int fallbackIndex);
    void setView(QVector<qint64> rows, qint64 keepRowId, int fallbackIndex);
    // Value of a column of the row at a view position, read through the row cache.
    QVariant cachedValue(int index, int column);
    void fetchFullRow(qint64 rowid);
    void fetchColumnBlock(int index, int column);
    void clearValueCache();
    void checkCacheStamp();
    void scrolled();
    QString orderBy() const;
    QString quoteName(const QString &name) const;
    int indexOfRow(qint64 rowid);

    Database &m_db;
    QString m_table;
    QStringList m_indexFields;
    QStringList m_columns;
    QString m_key;           // the column of a row's key: rowid, or what stands for it
    QString m_selectColumns; // every column, quoted, for SELECT
    QString m_selectRow;     // SELECT columns FROM table WHERE key = ?
    State m_state = State::Inactive;

    QString m_filterText;
    SqlFilter m_filter;
    bool m_filterPending = false;

    QVector<qint64> m_rows;
    QHash<qint64, int> m_rowIndex; // built on first locate after a read
    bool m_rowIndexValid = false;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    quint64 m_viewStamp = 0;

    // Values read so far, valid while the change stamp stays the same. Walking
    // the view reads a column for a block of rows in one statement.
    // Per column, the values of a block of view positions read together.
    struct ColumnWindow
    {
        int start = -1;
        QVector<QVariant> values;
    };
    QVector<ColumnWindow> m_windows;
    // Every column of one row, read by a jump or a locate.
    qint64 m_rowCacheId = 0;
    QVariantList m_rowCacheValues;
    quint64 m_cacheStamp = 0;
    int m_lastReadIndex = -2;
    QHash<int, QVariant> m_buffer;
    std::function<void(Dataset &)> m_beforeDelete;
    ViewReader m_viewReader;
};

} // namespace qakb
