#include "data/Query.h"

namespace qakb {

void Query::open()
{
    close();
    Statement st = m_db.prepare(m_sql);
    st.bindAll(m_params);
    // A server tells the columns with the first answer.
    bool row = st.step();
    m_names.clear();
    for (int i = 0; i < st.columnCount(); ++i)
        m_names << st.columnName(i);
    for (; row; row = st.step()) {
        QVariantList values;
        for (int i = 0; i < m_names.size(); ++i)
            values << st.value(i);
        m_rows.append(values);
    }
    m_open = true;
    m_pos = 0;
}

void Query::close()
{
    m_rows.clear();
    m_names.clear();
    m_pos = 0;
    m_open = false;
}

int Query::exec()
{
    close();
    Database::Transaction tx(m_db);
    Statement st = m_db.prepare(m_sql);
    st.bindAll(m_params);
    while (st.step()) {
    }
    const int n = m_db.changes();
    tx.commit();
    return n;
}

QVariant Query::value(const QString &field) const
{
    if (eof())
        throw DataError(QStringLiteral("Query has no current record"));
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return m_rows.at(m_pos).at(i);
    }
    throw DataError(QStringLiteral("Field '%1' not found").arg(field));
}

} // namespace qakb
