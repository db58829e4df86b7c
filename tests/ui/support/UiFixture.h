#pragma once
// A complete data folder in a temporary directory with the data module open,
// the entry window's share of the start-up done, and dialogs answered by tests.
#include "seed/DataFolder.h"
#include "data/uDM.h"

#include <QTemporaryDir>
#include <memory>

class UiFixture
{
public:
    // look: one of the built-in looks; empty: the default one.
    explicit UiFixture(bool sample = true, const QString &look = {});
    ~UiFixture();
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    TDM &dm() { return *m_dm; }
    TDM *dmp() { return m_dm.get(); }
    // Destroys the data module (its connection closes); the folder stays.
    void closeModule() { m_dm.reset(); }
    // Runs a statement on the data module's connection.
    void exec(const QString &sql, const QVariantList &params = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDM> m_dm;
};
