#pragma once
// The data module: the connection to the knowledge base and every dataset and
// query the windows use, the administrator flag of the running program, the
// subject path and password routines, and the graphics store.
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/KnowledgeBase.h"
#include "data/SubjectHierarchy.h"
#include "data/Query.h"
#include "data/ServerAddress.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qakb {
class SearchEngine;
struct SearchCond;
struct SqlFilter;
}
class QTimer;

class TDM : public QObject
{
    Q_OBJECT
public:
    // dataFolder holds Database/Data.db and Files/; it is where the program lives
    // unless the user chose another folder.
    explicit TDM(const QString &dataFolder, QObject *parent = nullptr);
    ~TDM() override;

    QString dataFolder() const { return m_folder; }      // always ends with '/'
    QString databaseFile() const;                       // <folder>Database/Data.db
    QString filePath(const QString &relative) const { return m_folder + relative; }

    // Checks the data folder and its database file and opens it: throws
    // RefusedError, leaving the file as it was, when either is not sound.
    // Only ReadWrite brings an older schema up to date and may write.
    // When a server is named (setServerUrl(), or the folder's
    // Files/Server.ini) the knowledge base there is opened instead, through
    // the connector the program set.
    void openDatabase(qakb::Access access = qakb::Access::ReadWrite);
    // The server the program's command line names, for every module of the
    // process (empty: each folder's own choice).
    static void setServerUrl(const QString &url) { s_serverUrl = url; }
    // True when the open knowledge base is on a server.
    bool usesServer() const;
    // Connects to a knowledge base on a server and checks it as a file is
    // checked (throws RefusedError or DataError). Programs that link the
    // server's backend set it (pg/ServerOpen.h); without one a named server
    // is refused with a message.
    using ServerConnector = std::unique_ptr<qakb::BackendConnection> (*)(const qakb::ServerAddress &server,
                                                                        qakb::Access access);
    static void setServerConnector(ServerConnector connector) { s_serverConnector = connector; }
    // Evaluates a search condition on a server's connection: the rows in
    // rowid order, nothing when *cancel became true (pg/ServerOpen.h sets it).
    using ServerSearcher = std::optional<std::vector<int64_t>> (*)(qakb::BackendConnection &connection,
                                                                  const qakb::SearchCond *cond,
                                                                  const std::atomic_bool *cancel);
    static void setServerSearcher(ServerSearcher searcher) { s_serverSearcher = searcher; }
    // The rows of Main the filter selects, asked of the server on a read-only
    // connection of the search's own (so it may run on another thread while
    // the module's connection serves the windows). Nothing when cancelled.
    // Throws DataError when the server cannot answer.
    std::optional<QVector<qint64>> searchOnServer(const qakb::SqlFilter &filter, const std::atomic_bool *cancel);
    // What a command does before its first write: the database opened for
    // writing is checked page by page once per process (a damaged file is
    // refused with RefusedError and never written), and build folders that
    // stopped runs left in and beside the data folder are removed.
    void prepareForWriting();
    qakb::Database &database() { return m_db; }

    // The search engine over the open database, made on first use with one
    // worker per processor (or the number set below) and kept until the
    // module goes. tbQASearch reads its views through it. It lets go of the
    // search file it maps after kSearchCopyIdle without a search. Throws DataError
    // when the file cannot be opened.
    qakb::SearchEngine &searchEngine();
    static constexpr std::chrono::minutes kSearchCopyIdle{10};
    static constexpr std::chrono::minutes kSearchCopyIdleCheck{1};
    // The workers of an engine not yet made; 0 for one per processor.
    void setSearchWorkers(int workers) { m_searchWorkers = workers; }

    // Datasets: table, index order and filter at open as the windows expect them.
    qakb::Dataset *tbSubject;    // Subject, Parent;ItemOrder;SubID  (main tree)
    qakb::Dataset *SubHTable;    // Subject, Parent;ItemOrder;SubID  (branch picker, subject paths)
    qakb::Dataset *tbSubSearch;  // Subject, Parent;ItemOrder;SubID, "Parent = 0"
    qakb::Dataset *tbMain;       // Main, primary, "P = -1"
    qakb::Dataset *tbQASearch;   // Main, primary, "P = -1"
    qakb::Dataset *tbRec;        // tbRec, primary
    qakb::Dataset *tbGraphic;    // tbGraphic, primary
    qakb::Dataset *tbPic;        // tbPic, primary, "PicID = 0"
    qakb::Dataset *tbMenu;       // tbMenu, primary (never opened)
    qakb::Query *QryDefult;
    qakb::Query *QryTreeSearch;

    bool AdminUser = false;
    int UserID = 0;

    // Password digest of the text's 7-bit ASCII bytes (legacy accounts).
    static QString MD5(const QString &text);
    // Titles from the root down to the subject, joined by '/'; "بدون موضوع"
    // for an empty id, "," or ",,". Leaves SubHTable on the path's root.
    // Follows the subject hierarchy, so a loop in the data is cut where the
    // trees cut it.
    QString ShowTreePath(const QString &subId);

    // The subject hierarchy as stored now; read again after any write made
    // through this connection or another one.
    const qakb::SubjectHierarchy &subjectHierarchy();

    // The account's UserID when the password is right. A legacy digest is
    // replaced by the salted form after the first successful check.
    std::optional<int> verifyPassword(const QString &userName, const QString &password);
    // Stores a new password (salted hash) for the account; false if no such account.
    bool setPassword(int userId, const QString &password);
    // True when the password is the account's own, stored in either form
    // (salted hash or legacy digest); false when there is no such account.
    // Changes nothing.
    bool checkUserPassword(int userId, const QString &password);

    // Graphics store. findGraphic makes the entry current (exact, case-sensitive
    // name) and its picture row current in tbPic; on failure nothing moves.
    bool findGraphic(const QString &name);
    // The current entry's picture bytes; a null array when it has none.
    QByteArray graphicPicture();
    // Stores bytes as the current entry's picture, creating its picture row
    // when the entry has none yet.
    void saveGraphicPicture(const QByteArray &bytes);

    // Event handlers of the datasets. The windows fill the after-scroll of
    // tbMain through onMainAfterScroll.
    void tbMainAfterScroll();
    void tbGraphicAfterScroll();
    void tbSubjectBeforeDelete(qakb::Dataset &subject);
    std::function<void()> onMainAfterScroll;

private:
    // tbSubSearch's view where the server cannot read it itself.
    std::optional<QVector<qint64>> subjectsLike(const qakb::SqlFilter &filter);

    static ServerConnector s_serverConnector;
    static ServerSearcher s_serverSearcher;
    std::optional<qakb::ServerAddress> m_server; // the server the module's connection is to
    static QString s_serverUrl;
    QString m_folder;
    qakb::Database m_db;
    std::unique_ptr<qakb::SearchEngine> m_searchEngine;
    QTimer *m_idleTimer = nullptr;
    int m_searchWorkers = 0;
    qakb::SubjectHierarchy m_hierarchy;
    quint64 m_hierarchyStamp = 0;
};

// The program's one data module.
extern TDM *DM;
