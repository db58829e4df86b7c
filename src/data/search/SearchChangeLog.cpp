#include "data/search/SearchChangeLog.h"

#include "data/Database.h"

#include <sqlite3.h>

#include <algorithm>

namespace qakb {

namespace {

constexpr const char *kNote = "qakb_search_note";

// One trigger per kind of change; the function gets the rowid, or NULL for
// a change of Subject. Temporary, so that only this connection has them.
const char *const kTriggers[] = {
    "CREATE TEMP TRIGGER qakb_search_main_insert AFTER INSERT ON main.Main "
    "BEGIN SELECT qakb_search_note(NEW.rowid); END",
    "CREATE TEMP TRIGGER qakb_search_main_update AFTER UPDATE ON main.Main "
    "BEGIN SELECT qakb_search_note(OLD.rowid), qakb_search_note(NEW.rowid); END",
    "CREATE TEMP TRIGGER qakb_search_main_delete AFTER DELETE ON main.Main "
    "BEGIN SELECT qakb_search_note(OLD.rowid); END",
    "CREATE TEMP TRIGGER qakb_search_subject_insert AFTER INSERT ON main.Subject "
    "BEGIN SELECT qakb_search_note(NULL); END",
    "CREATE TEMP TRIGGER qakb_search_subject_update AFTER UPDATE ON main.Subject "
    "BEGIN SELECT qakb_search_note(NULL); END",
    "CREATE TEMP TRIGGER qakb_search_subject_delete AFTER DELETE ON main.Subject "
    "BEGIN SELECT qakb_search_note(NULL); END",
};

const char *const kTriggerNames[] = {
    "qakb_search_main_insert",    "qakb_search_main_update",    "qakb_search_main_delete",
    "qakb_search_subject_insert", "qakb_search_subject_update", "qakb_search_subject_delete",
};

void sortUnique(std::vector<int64_t> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

SearchChangeLog::SearchChangeLog(Database &db) : m_db(db)
{
    // One log per connection: a second one would take the first one's
    // triggers, and lose them when the first goes.
    {
        Statement there = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE name = ?"));
        there.bind(1, QString::fromLatin1(kTriggerNames[0]));
        if (there.step() && there.int64(0) != 0)
            throw DataError(QStringLiteral("The connection already has a search change log"));
    }
    // Direct only: no trigger or view of the database's own schema can call it.
    if (sqlite3_create_function_v2(db.handle(), kNote, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, note, nullptr,
                                   nullptr, nullptr)
        != SQLITE_OK)
        db.fail(QStringLiteral("search change log"));
    // A row that an INSERT OR REPLACE removes to make room fires no delete
    // trigger, but Main has no key besides its rowid: the row removed is
    // the one inserted in its place, which the insert trigger notes.
    for (const char *sql : kTriggers)
        db.exec(QString::fromUtf8(sql));
}

SearchChangeLog::~SearchChangeLog()
{
    sqlite3 *h = m_db.handle();
    if (!h)
        return;
    for (const char *name : kTriggerNames)
        sqlite3_exec(h, (QByteArrayLiteral("DROP TRIGGER IF EXISTS temp.") + name).constData(), nullptr, nullptr,
                     nullptr);
    sqlite3_create_function_v2(h, kNote, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
}

void SearchChangeLog::note(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *log = static_cast<SearchChangeLog *>(sqlite3_user_data(context));
    try {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            log->m_subjects = true;
        else
            log->m_rows.push_back(sqlite3_value_int64(argv[0]));
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_null(context);
}

void SearchChangeLog::committing()
{
    if (m_done.transactions++ == 0) {
        try {
            m_done.wasCurrent = m_wasCurrent && m_wasCurrent();
        } catch (...) {
            m_done.wasCurrent = false;
        }
    }
    m_done.subjects = m_done.subjects || m_subjects;
    if (m_done.rows.empty())
        m_done.rows.swap(m_rows);
    else
        m_done.rows.insert(m_done.rows.end(), m_rows.begin(), m_rows.end());
    m_rows.clear();
    m_subjects = false;
}

void SearchChangeLog::rolledBack()
{
    m_rows.clear();
    m_subjects = false;
}

SearchChanges SearchChangeLog::take()
{
    SearchChanges out;
    std::swap(out, m_done);
    sortUnique(out.rows);
    return out;
}

} // namespace qakb
