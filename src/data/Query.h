#pragma once
// An SQL statement of several lines with '?' parameters, opened (SELECT, rows
// read into memory) or executed (UPDATE and the like).
#include "data/Database.h"

#include <QVector>

namespace qakb {

class Query
{
public:
    explicit Query(Database &db) : m_db(db) {}

    void setSql(const QString &sql) { close(); m_sql = sql; }
    QString sql() const { return m_sql; }
    void setParams(const QVariantList &params) { m_params = params; }

    void open();
    void close();
    bool isOpen() const { return m_open; }
    int exec(); // returns the number of rows changed

    int recordCount() const { return int(m_rows.size()); }
    bool eof() const { return m_pos >= m_rows.size(); }
    void first() { m_pos = 0; }
    void next() { if (m_pos < m_rows.size()) ++m_pos; }
    QVariant value(const QString &field) const;

private:
    Database &m_db;
    QString m_sql;
    QVariantList m_params;
    QStringList m_names;
    QVector<QVariantList> m_rows;
    int m_pos = 0;
    bool m_open = false;
};

} // namespace qakb
