#include "data/uDM.h"

#include "core/Password.h"
#include "data/PrivateFolder.h"
#include "data/Schema.h"
#include "data/FilterEval.h"
#include "data/SearchEngine.h"
#include "data/ServerAddress.h"
#include "core/Text.h"
#include "match/FastLike.h"

#include <QDir>
#include <QSet>
#include <QThread>
#include <QTimer>

using namespace qakb;

TDM *DM = nullptr;
TDM::ServerConnector TDM::s_serverConnector = nullptr;
TDM::ServerSearcher TDM::s_serverSearcher = nullptr;
QString TDM::s_serverUrl;

namespace {
const QStringList kSubjectOrder = {QStringLiteral("Parent"), QStringLiteral("ItemOrder"), QStringLiteral("SubID")};
}

TDM::TDM(const QString &dataFolder, QObject *parent) : QObject(parent)
{
    m_folder = QDir::fromNativeSeparators(dataFolder);
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');

    tbSubject = new Dataset(m_db, QStringLiteral("Subject"), kSubjectOrder, this);
    SubHTable = new Dataset(m_db, QStringLiteral("Subject"), kSubjectOrder, this);
    tbSubSearch = new Dataset(m_db, QStringLiteral("Subject"), kSubjectOrder, this);
    tbSubSearch->setFilter(QStringLiteral("Parent = 0"));
    tbSubSearch->setViewReader([this](const SqlFilter &filter) { return subjectsLike(filter); });
    tbMain = new Dataset(m_db, QStringLiteral("Main"), {}, this);
    tbMain->setFilter(QStringLiteral("P = -1"));
    tbQASearch = new Dataset(m_db, QStringLiteral("Main"), {}, this);
    tbQASearch->setFilter(QStringLiteral("P = -1"));
    // A refresh of the hits uses the engine too, but never waits for it nor
    // makes the search file: while a search holds the engine the plain
    // statement answers. Inside a
    // transaction of our own connection only the plain statement sees the
    // uncommitted rows.
    tbQASearch->setViewReader([this](const SqlFilter &filter) {
        QVector<qint64> rows;
        // The search engine works from the data folder's file.
        if (!m_db.isServer() && !m_db.inTransaction()
            && searchEngine().tryRun(filter, &rows, SearchEngine::FileUse::IfCurrent))
            return rows;
        const SqlDialect &sql = m_db.dialect();
        const QString key = sql.rowId(QStringLiteral("Main"));
        Statement st = m_db.cached(QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(key, sql.quoteName(QStringLiteral("Main")))
                                   + filter.where + QStringLiteral(" ORDER BY ") + key);
        st.bindAll(filter.params);
        while (st.step())
            rows.append(st.int64(0));
        st.reset();
        return rows;
    });
    tbRec = new Dataset(m_db, QStringLiteral("tbRec"), {}, this);
    tbGraphic = new Dataset(m_db, QStringLiteral("tbGraphic"), {}, this);
    tbPic = new Dataset(m_db, QStringLiteral("tbPic"), {}, this);
    tbPic->setFilter(QStringLiteral("PicID = 0"));
    tbMenu = new Dataset(m_db, QStringLiteral("tbMenu"), {}, this);
    QryDefult = new Query(m_db);
    QryTreeSearch = new Query(m_db);

    connect(tbMain, &Dataset::afterScroll, this, &TDM::tbMainAfterScroll);
    connect(tbGraphic, &Dataset::afterScroll, this, &TDM::tbGraphicAfterScroll);
    tbSubject->setBeforeDelete([this](Dataset &d) { tbSubjectBeforeDelete(d); });
}

std::optional<QVector<qint64>> TDM::subjectsLike(const SqlFilter &filter)
{
    // The title search's KafYeh(Title) Like: a server has no kafyeh(), so
    // the titles are matched here, as SQLite matches them.
    const FilterNode *leaf = filter.tree.get();
    if (!m_db.isServer() || !leaf || (leaf->kind != FilterNode::Like && leaf->kind != FilterNode::NotLike)
        || !leaf->kafYeh || leaf->column.compare(QLatin1String("Title"), Qt::CaseInsensitive) != 0
        || leaf->values.size() != 1 || leaf->values.first().isNull())
        return std::nullopt;
    const QByteArray pattern = leaf->values.first().toString().toUtf8();
    const LikePattern like(pattern.constData(), size_t(pattern.size()));
    Statement st = m_db.prepare(
        QStringLiteral("SELECT SubID, Title FROM Subject ORDER BY Parent, ItemOrder%1, SubID").arg(m_db.dialect().nullsFirst()));
    QVector<qint64> rows;
    while (st.step()) {
        if (st.isNull(1)) // NULL is neither like nor unlike
            continue;
        const QByteArray title = kafYehForm(st.text(1)).toUtf8();
        if (like.matches(title.constData(), size_t(title.size())) == (leaf->kind == FilterNode::Like))
            rows.append(st.int64(0));
    }
    return rows;
}

TDM::~TDM()
{
    m_searchEngine.reset();
    delete QryDefult;
    delete QryTreeSearch;
    // Datasets are children and go before the connection member.
    const auto kids = findChildren<Dataset *>(QString(), Qt::FindDirectChildrenOnly);
    for (Dataset *d : kids)
        delete d;
    m_db.close();
}

QString TDM::databaseFile() const
{
    return m_folder + QStringLiteral("Database/Data.db");
}

void TDM::openDatabase(Access access)
{
    m_searchEngine.reset(); // its connections belong to the file opened before
    m_db.close();
    m_hierarchyStamp = 0;
    m_server.reset();
    if (const std::optional<ServerAddress> server = chooseServer(s_serverUrl, m_folder)) {
        if (!s_serverConnector)
            throw DataError(QStringLiteral("The knowledge base is on the server %1, which this program cannot "
                                           "reach; nothing was changed.")
                                .arg(server->url));
        m_db.open(s_serverConnector(*server, access), access == Access::ReadOnly);
        m_server = server;
        return;
    }
    checkDataFolder(m_folder);
    openKnowledgeBase(m_db, databaseFile(), access);
}

void TDM::prepareForWriting()
{
    removeStaleBuildsAround(m_folder);
    if (!m_db.isServer()) // a server keeps its own pages sound
        checkIntact(m_db);
}

bool TDM::usesServer() const
{
    return m_db.isServer();
}

std::optional<QVector<qint64>> TDM::searchOnServer(const SqlFilter &filter, const std::atomic_bool *cancel)
{
    if (!m_server || !s_serverConnector || !s_serverSearcher)
        throw DataError(QStringLiteral("The knowledge base is not on a server this program can search."));
    std::optional<SearchCond> cond;
    if (filter.tree) {
        cond = toSearchCond(*filter.tree);
        if (!cond)
            throw DataError(QStringLiteral("این جستجو روی پایگاه داده‌ای که روی سرور است ممکن نیست؛ "
                                           "شرط را بدون KafYeh() بنویسید."));
    }
    const std::unique_ptr<BackendConnection> connection = s_serverConnector(*m_server, Access::ReadOnly);
    const std::optional<std::vector<int64_t>> rows = s_serverSearcher(*connection, cond ? &*cond : nullptr, cancel);
    if (!rows)
        return std::nullopt;
    return QVector<qint64>(rows->begin(), rows->end());
}

SearchEngine &TDM::searchEngine()
{
    if (!m_searchEngine) {
        m_searchEngine = std::make_unique<SearchEngine>(
            databaseFile(), m_searchWorkers > 0 ? m_searchWorkers : QThread::idealThreadCount());
        // The engine's mapping of the search file goes when nobody has
        // searched for a while (a file made anew since is mapped by the
        // next search; the old one is not kept alive meanwhile).
        if (!m_idleTimer) {
            m_idleTimer = new QTimer(this);
            connect(m_idleTimer, &QTimer::timeout, this, [this] {
                if (m_searchEngine)
                    m_searchEngine->dropCacheIfIdle(kSearchCopyIdle);
            });
        }
        m_idleTimer->start(kSearchCopyIdleCheck);
    }
    return *m_searchEngine;
}

QString TDM::MD5(const QString &text)
{
    return qakb::MD5(text);
}

QString TDM::ShowTreePath(const QString &subId)
{
    static const QString kNoSubject = QStringLiteral("بدون موضوع");
    if (subId.isEmpty() || subId == QLatin1String(",") || subId == QLatin1String(",,"))
        return kNoSubject;
    bool ok = false;
    const qint64 id = subId.toLongLong(&ok);
    if (!ok)
        return kNoSubject;
    const SubjectHierarchy &tree = subjectHierarchy();
    const QVector<int> path = tree.pathTo(id);
    if (path.isEmpty())
        return kNoSubject;
    QStringList titles;
    titles.reserve(path.size());
    for (int node : path)
        titles << tree.subject(node).title;
    if (!SubHTable->isOpen())
        SubHTable->open();
    SubHTable->locate(QStringLiteral("SubID"), tree.subject(path.first()).id);
    return titles.join(QLatin1Char('/'));
}

const SubjectHierarchy &TDM::subjectHierarchy()
{
    const quint64 stamp = m_db.changeStamp(true);
    if (stamp != m_hierarchyStamp) {
        m_hierarchy = SubjectHierarchy::read(m_db);
        m_hierarchyStamp = stamp;
    }
    return m_hierarchy;
}

std::optional<int> TDM::verifyPassword(const QString &userName, const QString &password)
{
    QryDefult->setSql(QStringLiteral("Select UserID, Password From Users\r\nWhere (UserName = ?)\r\nOrder by UserID"));
    QryDefult->setParams({userName});
    QryDefult->open();
    std::optional<int> found;
    QString stored;
    bool slowCheckDone = false;
    for (QryDefult->first(); !QryDefult->eof(); QryDefult->next()) {
        stored = QryDefult->value(QStringLiteral("Password")).toString();
        slowCheckDone = slowCheckDone || !isLegacyDigest(stored);
        if (checkPassword(password, stored)) {
            found = QryDefult->value(QStringLiteral("UserID")).toInt();
            break;
        }
    }
    QryDefult->close();
    // An unknown user (or one with only a fast legacy digest) costs what a
    // wrong password costs, so the time never tells whether a name exists.
    if (!slowCheckDone)
        checkPassword(password, unmatchableHash());
    if (found && isLegacyDigest(stored))
        setPassword(*found, password);
    return found;
}

bool TDM::setPassword(int userId, const QString &password)
{
    QryDefult->setSql(QStringLiteral("Update Users\r\nSet Password = ?\r\nWhere (UserID = ?)"));
    QryDefult->setParams({hashPassword(password), userId});
    return QryDefult->exec() > 0;
}

bool TDM::checkUserPassword(int userId, const QString &password)
{
    QryDefult->setSql(QStringLiteral("Select Password From Users\r\nWhere (UserID = ?)"));
    QryDefult->setParams({userId});
    QryDefult->open();
    const bool found = !QryDefult->eof();
    const QString stored = found ? QryDefult->value(QStringLiteral("Password")).toString() : QString();
    QryDefult->close();
    return found && checkPassword(password, stored);
}

bool TDM::findGraphic(const QString &name)
{
    if (!tbGraphic->isOpen())
        tbGraphic->open();
    return tbGraphic->locate(QStringLiteral("GName"), name);
}

QByteArray TDM::graphicPicture()
{
    if (!tbPic->isOpen() || tbPic->isEmpty())
        return QByteArray();
    const QVariant v = tbPic->value(QStringLiteral("Pic"));
    if (v.isNull())
        return QByteArray();
    QByteArray bytes = v.toByteArray();
    if (bytes.isNull())
        bytes = QByteArray("", 0); // an empty but present value
    return bytes;
}

void TDM::saveGraphicPicture(const QByteArray &bytes)
{
    if (!tbGraphic->isOpen() || tbGraphic->isEmpty())
        throw DataError(QStringLiteral("No appearance entry is current"));
    if (!tbPic->isOpen())
        tbPic->open();
    tbGraphicAfterScroll(); // the picture row of the current entry, whatever moved tbPic since
    if (tbPic->isEmpty()) {
        tbPic->insert();
        tbPic->setValue(QStringLiteral("PicID"), tbGraphic->asInteger(QStringLiteral("GraphID")));
    } else {
        tbPic->edit();
    }
    tbPic->setValue(QStringLiteral("Pic"), bytes.isNull() ? QVariant() : QVariant(bytes));
    tbPic->post();
}

void TDM::tbMainAfterScroll()
{
    if (onMainAfterScroll)
        onMainAfterScroll();
}

void TDM::tbGraphicAfterScroll()
{
    if (!tbPic->isOpen() || !tbGraphic->isOpen())
        return;
    tbPic->setFilter(QStringLiteral("PicID = ") + QString::number(tbGraphic->asInteger(QStringLiteral("GraphID"))));
    tbPic->refresh();
}

void TDM::tbSubjectBeforeDelete(Dataset &subject)
{
    Statement st = m_db.prepare(QStringLiteral("DELETE FROM Main WHERE P = ?"));
    st.bind(1, subject.asInteger(QStringLiteral("SubID")));
    st.step();
    m_db.noteWrite();
}
