#pragma once
// A data folder in a temporary directory with an empty schema, and helpers to
// put rows into it with plain statements.
#include "data/Database.h"

#include <QTemporaryDir>

class TestFolder
{
public:
    TestFolder();
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    qakb::Database &db() { return m_db; }

    qint64 addSubject(qint64 parent, const QVariant &order, const QString &title);
    qint64 addQuestion(const QVariant &p, const QString &q, const QString &a = QString());
    void exec(const QString &sql, const QVariantList &params = {});
    qint64 scalar(const QString &sql, const QVariantList &params = {});

private:
    QTemporaryDir m_dir;
    qakb::Database m_db;
};
