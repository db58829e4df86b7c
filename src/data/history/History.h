#pragma once
// The change history of the knowledge base: commands that mark what belongs
// together, the list of changes, taking one back, and pruning.
//
// Contract:
//  - A Command marks one command of the program: every row the triggers
//    record between its start and close() belongs to one entry of
//    qakb_history, written in the command's transaction (an entry whose
//    command changed no row is removed at close()). Commands nest: an inner
//    one joins the outer one. Without the history tables (a database not yet
//    upgraded) a Command does nothing.
//  - restore() takes one change back in one transaction, as a change of its
//    own (kind Restore or Undo, which can be taken back in turn). It is
//    refused, with nothing written, when a row the change touched is no
//    longer as the change left it (a later change, of this program or
//    another, depends on it), or the change was taken back already.
//  - prune() drops the oldest entries, whole, beyond an age and a size.
#include "data/Database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace qakb::history {

enum class Kind
{
    SubjectInsert,
    SubjectRename,
    SubjectUp,
    SubjectDown,
    SubjectUnder,
    SubjectToRoot,
    BranchDelete,
    QuestionInsert,
    QuestionEdit,
    QuestionDelete,
    QuestionMove,
    ImportSave,
    LookSave,
    Restore, // a change taken back from the history window or the command line
    Undo,    // the last command taken back with Ctrl+Z
    Outside, // written by another program
};
QString kindCode(Kind kind);
std::optional<Kind> kindFromCode(const QString &code);

// Who the commands of this process are recorded for: the administrator's
// name in the program, the system user on the command line.
void setAuthor(const QString &name);
QString author();

class Command
{
public:
    // subject: the subject the command is about (0: none); label: a text the
    // description quotes (a question's title, a look entry's name) when the
    // rows do not tell it.
    Command(Database &db, Kind kind, qint64 subject = 0, const QString &label = QString());
    ~Command();
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // The entry's id (0 when the command joined another or records nothing).
    qint64 id() const { return m_id; }
    bool isOuter() const { return m_id != 0; }
    void setSubject(qint64 subject) { m_subject = subject; }
    void setLabel(const QString &label) { m_label = label; }
    // Writes the description and size and closes the entry; call before the
    // transaction's commit. Nothing for an inner command.
    void close();

private:
    Database &m_db;
    Kind m_kind;
    qint64 m_subject;
    QString m_label;
    qint64 m_id = 0;
    bool m_counted = false;
    bool m_closed = false;
    std::unique_ptr<Database::Transaction> m_tx;
};

// Bulk writes that are not recorded (a new folder's content, a copy that
// replaces every row). resume() forgets the history, which no longer tells
// how the rows came to be, and records again; call it before the
// transaction's commit.
class Pause
{
public:
    explicit Pause(Database &db);
    void resume();

private:
    Database &m_db;
    bool m_active = false;
};

struct Entry
{
    qint64 id = 0;
    QDateTime madeAt;
    QString author;
    Kind kind = Kind::Outside;
    QString description;
    qint64 subject = 0;
    qint64 undoes = 0;
    qint64 undoneBy = 0;
    qint64 size = 0;
};

struct Filter
{
    int limit = 0;         // 0: all
    qint64 subject = 0;    // 0: any; else changes about it or touching it or its questions
    QString text;          // part of the description or the author
};
QVector<Entry> changes(Database &db, const Filter &filter = {});
std::optional<Entry> change(Database &db, qint64 id);

// One row a change touched, as it was before and as it is now.
struct RowChange
{
    QString table;
    qint64 key = 0;
    QString op;      // I, U, D: the first thing the change did to the row
    QString before;  // the row's values before the change, as text ("" for I)
    QString now;     // the row as it stands now ("" when it is gone)
};
QVector<RowChange> rowsOf(Database &db, qint64 id, int limit = 200);

struct RestoreResult
{
    bool done = false;
    qint64 change = 0;        // the new change that took it back
    QStringList conflicts;    // why not, one line per row (at most 20)
    QString message;          // a sentence for the user
};
// Takes change id back (Kind Restore; Undo for Ctrl+Z).
RestoreResult restore(Database &db, qint64 id, Kind as = Kind::Restore);
// The newest change of this author that Ctrl+Z takes back: not an undo, not
// taken back already.
std::optional<Entry> lastUndoable(Database &db, const QString &author);

struct Limits
{
    int days = 90;
    qint64 megabytes = 500;
};
// Files/History.ini of a data folder: [History] Days=, MaxMB=.
Limits readLimits(const QString &dataFolder);
struct PruneResult
{
    int entries = 0;
    qint64 bytes = 0;
};
PruneResult prune(Database &db, const Limits &limits, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace qakb::history
