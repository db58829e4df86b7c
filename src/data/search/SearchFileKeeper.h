#pragma once
// Keeps the search file beside a database current across the writes of one
// connection: after each commit that changed Main or Subject (SearchChangeLog
// notes what), when the file described the database just before the write
// and nobody else committed since, the changed rows go into the delta beside
// the file, stamped with the database as it is after the commit. Otherwise
// the file is left as it is: stale, which the next search sees from its
// stamp and makes anew. Never a file that describes a database it was not
// made from.
//
// Nobody else committed: the keeper reads PRAGMA data_version (which only
// moves when another connection commits) each time it runs, and again under
// a write lock (BEGIN IMMEDIATE) after the next commit; an unchanged value
// means the database is what the file and this connection's changes make
// it, and the lock keeps it so while the stamp is taken and the delta written.
#include "data/Database.h"
#include "data/search/SearchChangeLog.h"
#include "match/SearchFile.h"
#include "data/search/SearchFileWriter.h"

#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <string>

namespace qakb {

enum class SearchKeep {
    Nothing,     // no commit since the last run
    Stale,       // the file did not describe the database before the write
    OtherWriter, // another connection committed in between
    Busy,        // the write lock could not be had
    Written,     // the delta (or a new stamp) was written
    Failed,      // it could not be written: the file is stale
};

class SearchFileKeeper : public CommitObserver
{
public:
    // Installs the change log on the open connection (outside a transaction)
    // and makes its closing leave the write-ahead log as it is. Throws
    // DataError.
    explicit SearchFileKeeper(Database &db);
    ~SearchFileKeeper() override;

    void committing() override { m_log.committing(); }
    void rolledBack() override { m_log.rolledBack(); }
    void committed(Database &db) override;

    // Runs a checkpoint of the connection (it changes the database's files,
    // not what they hold) and stamps the search file anew when it was
    // current before and nobody else committed meanwhile.
    void checkpoint(Database &db, const std::function<void()> &run);

    // Whether a merge runs in the background, and waiting for it to end.
    bool merging() const;
    void waitForMerge();
    // A delta larger than this is merged into a new base: the smaller of
    // 4 MB and a twentieth of the base, at least 64 kB.
    static qint64 mergeBound(qint64 baseSize);

    // What the last run did, and how many runs wrote.
    SearchKeep lastResult() const { return m_last; }
    int written() const { return m_written; }

private:
    // Runs keep() and what follows a delta written.
    void finish(Database &db, const SearchChanges &changes);
    SearchKeep keep(Database &db, const SearchChanges &changes);
    // Whether the files beside the database describe it as it is now, read
    // through the connection's own descriptors (safe inside a transaction).
    bool layersCurrent();
    SearchKeep writeDelta(const SearchChanges &changes, const searchfile::Stamp &now);
    qint64 dataVersion(Database &db);

    Database &m_db;
    std::string m_dbFile;
    SearchChangeLog m_log;
    qint64 m_dataVersion = -1;
    SearchKeep m_last = SearchKeep::Nothing;
    SearchKeep m_previous = SearchKeep::Nothing; // of the run before, Nothing left out
    void startMerge();

    int m_written = 0;
    std::thread m_merge;
    std::atomic_bool m_mergeDone{true};
    std::atomic_bool m_cancel{false};
    qint64 m_deltaSize = 0;
    qint64 m_baseSize = 0;
};

// Makes the search file beside dbFile anew from the database (the base and
// its delta merged, as the database has them) and removes the delta, which
// then belongs to no base. Without a delta nothing is done (Current).
SearchFileWrite mergeSearchDelta(const QString &dbFile, const std::atomic_bool *cancel = nullptr);

// Makes the search file beside dbFile anew from the database, and removes a
// delta that then belongs to no base.
SearchFileWrite rewriteSearchFile(const QString &dbFile, const std::atomic_bool *cancel = nullptr);

// Makes the connection keep the search file beside its database current
// (a SearchFileKeeper as its commit observer). Throws DataError.
void keepSearchFileCurrent(Database &db);

} // namespace qakb
