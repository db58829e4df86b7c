#include "pg/PgSearch.h"

#include "data/SubjectHierarchy.h"
#include "match/FoldUtf8.h"
#include "pg/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qakb::pg {

namespace {

// The characters the fold may change: ASCII capitals, the Arabic block and
// the joiners and marks U+200C..U+200F (FoldUtf8.cpp).
FoldMap makeFoldMap()
{
    FoldMap map;
    QString deleted;
    auto add = [&](char32_t c) {
        const char32_t to = foldCharacter(c);
        if (to == c)
            return;
        if (to == kFoldDeleted)
            deleted += QString::fromUcs4(&c, 1);
        else {
            map.from += QString::fromUcs4(&c, 1);
            map.to += QString::fromUcs4(&to, 1);
        }
    };
    for (char32_t c = 1; c < 0x80; ++c)
        add(c);
    for (char32_t c = 0x0600; c <= 0x06FF; ++c)
        add(c);
    for (char32_t c = 0x200C; c <= 0x200F; ++c)
        add(c);
    map.from += deleted; // past the end of `to`: translate() deletes them
    return map;
}

// A text as SQLite's numeric affinity reads it: an integer, a real, or
// still a text (sqlite3AtoF: blanks around an optional sign, digits with an
// optional point and exponent; no hexadecimal).
struct Numeric
{
    enum Kind { Text, Integer, Real } kind = Text;
    int64_t integer = 0;
    double real = 0;
};

bool isSqliteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Numeric numericAffinity(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSqliteSpace(text[begin]))
        ++begin;
    while (end > begin && isSqliteSpace(text[end - 1]))
        --end;
    const std::string s = text.substr(begin, end - begin);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    bool integral = true;
    if (i < s.size() && s[i] == '.') {
        integral = false;
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return {};
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return {};
    }
    if (i != s.size())
        return {};
    QByteArray bytes = QByteArray::fromStdString(s);
    if (integral) {
        bool ok = false;
        const qlonglong v = bytes.toLongLong(&ok);
        if (ok)
            return {Numeric::Integer, v, 0};
    }
    Numeric out{Numeric::Real, 0, 0};
    // strtod in the C locale: infinity past the range of a double, as SQLite.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    out.real = strtod_l(bytes.constData(), nullptr, c);
    return out;
}

QByteArray realText(double v)
{
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return QByteArray::number(v, 'g', 17);
}

class Writer
{
public:
    Writer(ServerFold fold, ServerQuery &out) : m_fold(fold), m_out(out) {}

    QByteArray param(std::optional<QByteArray> value, const char *type)
    {
        m_out.params.push_back(std::move(value));
        return QByteArrayLiteral("$") + QByteArray::number(qsizetype(m_out.params.size())) + "::" + type;
    }

    QByteArray cond(const SearchCond &c)
    {
        switch (c.kind) {
        case SearchCond::And:
        case SearchCond::Or: {
            QByteArray out = "(";
            for (size_t i = 0; i < c.children.size(); ++i) {
                if (i > 0)
                    out += c.kind == SearchCond::And ? " AND " : " OR ";
                out += cond(c.children[i]);
            }
            return out + ')';
        }
        case SearchCond::Not:
            if (c.children.size() != 1)
                throw DataError(QStringLiteral("A Not condition needs exactly one operand"));
            return "(NOT " + cond(c.children.front()) + ')';
        case SearchCond::Like:
            return negated(c, like(c));
        case SearchCond::In:
            return negated(c, in(c));
        case SearchCond::Compare:
            return compare(c);
        case SearchCond::IsNull:
            return '(' + column(c.column) + (c.negate ? " IS NOT NULL)" : " IS NULL)");
        }
        throw DataError(QStringLiteral("Unknown search condition"));
    }

private:
    static QByteArray column(SearchCond::Column c)
    {
        return c == SearchCond::P ? "p" : c == SearchCond::Q ? "q" : "a";
    }

    static QByteArray negated(const SearchCond &c, const QByteArray &sql)
    {
        return c.negate ? "(NOT " + sql + ')' : sql;
    }

    // The value as a text, the way SQLite's LIKE and TEXT affinity read it.
    static std::optional<QByteArray> text(const SearchCond::Value &v)
    {
        switch (v.type) {
        case SearchCond::Value::Null:
            return std::nullopt;
        case SearchCond::Value::Integer:
            return QByteArray::number(qlonglong(v.number));
        case SearchCond::Value::Text:
            return QByteArray::fromStdString(v.text);
        case SearchCond::Value::Other:
            break;
        }
        throw DataError(QStringLiteral("A search value of this kind cannot be sent to the server"));
    }

    QByteArray like(const SearchCond &c)
    {
        if (c.values.size() != 1)
            throw DataError(QStringLiteral("A Like condition needs exactly one pattern"));
        std::optional<QByteArray> pattern = text(c.values.front());
        if (pattern && pattern->size() > kLikePatternLimit)
            throw DataError(QStringLiteral("LIKE or GLOB pattern too complex"));
        if (pattern)
            pattern->replace('\\', QByteArrayLiteral("\\\\"));
        QByteArray subject = c.column == SearchCond::P ? QByteArrayLiteral("p::text") : column(c.column);
        if (c.fold)
            subject = folded(subject);
        return '(' + subject + " LIKE " + param(pattern, "text") + ')';
    }

    QByteArray folded(const QByteArray &subject)
    {
        if (m_fold == ServerFold::Function)
            return QByteArray(kFoldFunction) + '(' + subject + ')';
        const FoldMap &map = foldMap();
        return "translate(" + subject + ", " + param(map.from.toUtf8(), "text") + ", " + param(map.to.toUtf8(), "text")
            + ')';
    }

    static const char *opText(SearchCond::Op op)
    {
        switch (op) {
        case SearchCond::Eq: return " = ";
        case SearchCond::Ne: return " <> ";
        case SearchCond::Lt: return " < ";
        case SearchCond::Gt: return " > ";
        case SearchCond::Le: return " <= ";
        case SearchCond::Ge: return " >= ";
        }
        return " = ";
    }

    // SQLite orders every number below every text.
    static bool numberBeforeText(SearchCond::Op op)
    {
        return op == SearchCond::Ne || op == SearchCond::Lt || op == SearchCond::Le;
    }

    QByteArray compare(const SearchCond &c)
    {
        if (c.values.size() != 1)
            throw DataError(QStringLiteral("A comparison needs exactly one value"));
        const SearchCond::Value &v = c.values.front();
        if (v.type == SearchCond::Value::Null)
            return "NULL::boolean";
        if (c.column != SearchCond::P) // byte order, whatever the database's default collation
            return '(' + column(c.column) + opText(c.op) + param(text(v), "text") + " COLLATE \"C\")";
        if (v.type == SearchCond::Value::Integer)
            return "(p" + QByteArray(opText(c.op)) + param(QByteArray::number(qlonglong(v.number)), "bigint") + ')';
        if (v.type != SearchCond::Value::Text)
            text(v); // throws
        const Numeric n = numericAffinity(v.text);
        switch (n.kind) {
        case Numeric::Integer:
            return "(p" + QByteArray(opText(c.op)) + param(QByteArray::number(qlonglong(n.integer)), "bigint") + ')';
        case Numeric::Real:
            return "(p::numeric" + QByteArray(opText(c.op)) + param(realText(n.real), "numeric") + ')';
        case Numeric::Text:
            break;
        }
        return QByteArray("(CASE WHEN p IS NULL THEN NULL ELSE ") + (numberBeforeText(c.op) ? "true" : "false")
            + " END)";
    }

    QByteArray in(const SearchCond &c)
    {
        if (c.values.empty())
            return "false"; // SQLite: x In () is false, NULL or not
        bool hasNull = false;
        QByteArrayList tests;
        if (c.column == SearchCond::P) {
            QByteArrayList integers, reals;
            for (const SearchCond::Value &v : c.values) {
                if (v.type == SearchCond::Value::Null) {
                    hasNull = true;
                } else if (v.type == SearchCond::Value::Integer) {
                    integers << QByteArray::number(qlonglong(v.number));
                } else {
                    if (v.type != SearchCond::Value::Text)
                        text(v); // throws
                    const Numeric n = numericAffinity(v.text);
                    if (n.kind == Numeric::Integer)
                        integers << QByteArray::number(qlonglong(n.integer));
                    else if (n.kind == Numeric::Real)
                        reals << realText(n.real);
                    // A text that is no number equals no number.
                }
            }
            if (!integers.isEmpty())
                tests << "p = ANY(" + param('{' + integers.join(',') + '}', "bigint[]") + ')';
            if (!reals.isEmpty())
                tests << "p::numeric = ANY(" + param('{' + reals.join(',') + '}', "numeric[]") + ')';
        } else {
            QByteArrayList params;
            for (const SearchCond::Value &v : c.values) {
                if (v.type == SearchCond::Value::Null)
                    hasNull = true;
                else
                    params << param(text(v), "text");
            }
            if (!params.isEmpty())
                tests << column(c.column) + " IN (" + params.join(", ") + ')';
        }
        if (hasNull)
            tests << "NULL::boolean";
        if (tests.isEmpty())
            tests << "false";
        // A NULL column is NULL against a list that is not empty.
        return "(CASE WHEN " + column(c.column) + " IS NULL THEN NULL ELSE (" + tests.join(" OR ") + ") END)";
    }

    ServerFold m_fold;
    ServerQuery &m_out;
};

bool answers(const SearchCond &c)
{
    for (const SearchCond::Value &v : c.values) {
        if (v.type == SearchCond::Value::Other)
            return false;
    }
    for (const SearchCond &child : c.children) {
        if (!answers(child))
            return false;
    }
    return true;
}

// The longest run of characters between wildcards, in characters.
size_t longestLiteralRun(const std::string &pattern)
{
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(pattern[i]);
        if (b == '%' || b == '_') {
            run = 0;
        } else if ((b & 0xC0) != 0x80) {
            longest = std::max(longest, ++run);
        }
    }
    return longest;
}

// What trigram indexes do for a condition's rows: narrow them down (a Like
// the rows need with a run of three characters), nothing (a Like without
// one: every row must be read), or leave it to the others (any other test).
enum class Reach { Neutral, Narrow, Wide };

Reach trigramReach(const SearchCond &c, bool negated)
{
    switch (c.kind) {
    case SearchCond::And:
    case SearchCond::Or: {
        // One narrowing operand narrows an And; an Or needs all of them
        // narrowing (under a Not the two trade places).
        const bool conjunction = (c.kind == SearchCond::And) != negated;
        bool anyNarrow = false, anyWide = false, allNarrow = true;
        for (const SearchCond &child : c.children) {
            const Reach r = trigramReach(child, negated);
            anyNarrow |= r == Reach::Narrow;
            anyWide |= r == Reach::Wide;
            allNarrow &= r == Reach::Narrow;
        }
        if (conjunction)
            return anyNarrow ? Reach::Narrow : anyWide ? Reach::Wide : Reach::Neutral;
        return allNarrow ? Reach::Narrow : (anyNarrow || anyWide) ? Reach::Wide : Reach::Neutral;
    }
    case SearchCond::Not:
        return c.children.size() == 1 ? trigramReach(c.children.front(), !negated) : Reach::Wide;
    case SearchCond::Like:
        if (negated != c.negate || c.column == SearchCond::P)
            return Reach::Neutral; // no index serves a Not Like; it only filters
        return c.values.size() == 1 && c.values.front().type == SearchCond::Value::Text
                && longestLiteralRun(c.values.front().text) >= 3
            ? Reach::Narrow
            : Reach::Wide;
    default:
        return Reach::Neutral;
    }
}

bool isQueryCancelled(const DataError &e)
{
    return e.sqlState() == QLatin1String("57014");
}

Connection &serverConnection(BackendConnection &connection)
{
    auto *c = dynamic_cast<Connection *>(&connection);
    if (!c)
        throw DataError(QStringLiteral("A search on a server needs a connection to the server"));
    return *c;
}

// While a statement runs: asks the server to cancel it once *cancel is true.
class CancelWatch
{
public:
    CancelWatch(pg_conn *conn, const std::atomic_bool *cancel)
    {
        if (!cancel)
            return;
        m_cancel = PQgetCancel(conn);
        if (!m_cancel)
            return;
        m_thread = std::thread([this, cancel] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_done) {
                if (cancel->load()) {
                    char error[256];
                    PQcancel(m_cancel, error, int(sizeof error));
                    return;
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(10));
            }
        });
    }
    ~CancelWatch()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }
        if (m_cancel)
            PQfreeCancel(m_cancel);
    }
    CancelWatch(const CancelWatch &) = delete;
    CancelWatch &operator=(const CancelWatch &) = delete;

private:
    PGcancel *m_cancel = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
};

} // namespace

const FoldMap &foldMap()
{
    static const FoldMap map = makeFoldMap();
    return map;
}

SearchPlan searchPlan(const SearchCond *cond)
{
    return {cond && trigramReach(*cond, false) == Reach::Narrow};
}

bool serverAnswers(const SearchCond *cond)
{
    return !cond || answers(*cond);
}

ServerQuery searchQuery(const SearchCond *cond, const std::vector<int64_t> *subjects, ServerFold fold)
{
    ServerQuery out;
    Writer w(fold, out);
    QByteArray where = cond ? w.cond(*cond) : QByteArrayLiteral("true");
    if (subjects) {
        QByteArrayList ids;
        ids.reserve(qsizetype(subjects->size()));
        for (int64_t id : *subjects)
            ids << QByteArray::number(qlonglong(id));
        where = '(' + where + ") AND p = ANY(" + w.param('{' + ids.join(',') + '}', "bigint[]") + ')';
    }
    out.sql = "SELECT rowid FROM main WHERE " + where + " ORDER BY rowid";
    return out;
}

ServerFold serverFold(BackendConnection &connection)
{
    Connection &c = serverConnection(connection);
    {
        Statement st = c.statement(QStringLiteral("SELECT to_regprocedure('qakb_fold(text)') IS NOT NULL"));
        if (!st.step() || st.int64(0) != 1)
            return ServerFold::Inline;
    }
    // Every character the fold changes, and a few it leaves alone.
    const FoldMap &map = foldMap();
    const QString sample = map.from + QStringLiteral("azAZ09 \u06A9\u06CC\u0627\U0001F600");
    const QByteArray utf8 = sample.toUtf8();
    QByteArray expected(utf8.size(), '\0');
    expected.resize(qsizetype(foldUtf8(utf8.constData(), size_t(utf8.size()), expected.data())));
    Statement st = c.statement(QStringLiteral("SELECT qakb_fold($1) = $2"));
    st.bind(1, sample);
    st.bind(2, QString::fromUtf8(expected));
    return st.step() && st.int64(0) == 1 ? ServerFold::Function : ServerFold::Inline;
}

std::vector<int64_t> serverBranchIds(BackendConnection &connection, int64_t subject)
{
    // The order of SubjectHierarchy::read() on a file: NULL before numbers.
    auto st = connection.prepare(QStringLiteral(
        "SELECT SubID, Parent, ItemOrder, Title FROM Subject ORDER BY Parent, ItemOrder NULLS FIRST, SubID"));
    QVector<SubjectHierarchy::Subject> subjects;
    while (st->step())
        subjects.append({st->int64(0), st->int64(1), st->value(2), st->text(3)});
    const SubjectHierarchy tree(std::move(subjects));
    const QVector<qint64> ids = tree.branchIds(subject);
    return std::vector<int64_t>(ids.begin(), ids.end());
}

std::optional<std::vector<int64_t>> runSearchQuery(BackendConnection &connection, const ServerQuery &query,
                                                   const std::atomic_bool *cancel)
{
    Connection &c = serverConnection(connection);
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    for (const std::optional<QByteArray> &p : query.params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
        formats.push_back(0);
    }
    Result r;
    try {
        CancelWatch watch(c.handle(), cancel);
        if (cancel && cancel->load())
            return std::nullopt;
        r = c.run(query.sql, values, lengths, formats);
    } catch (const DataError &e) {
        if (isQueryCancelled(e) && cancel && cancel->load())
            return std::nullopt;
        throw;
    }
    std::vector<int64_t> out;
    const int rows = PQntuples(r.get());
    out.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        out.push_back(std::strtoll(PQgetvalue(r.get(), i, 0), nullptr, 10));
    return out;
}

std::optional<std::vector<int64_t>> searchOnServer(BackendConnection &connection, const SearchCond *cond,
                                                   std::optional<int64_t> branch, const std::atomic_bool *cancel)
{
    if (!serverAnswers(cond))
        throw DataError(QStringLiteral("The search holds a value of a kind the server cannot be given"));
    std::vector<int64_t> subjects;
    if (branch) {
        subjects = serverBranchIds(connection, *branch);
        if (subjects.empty())
            return std::vector<int64_t>();
    }
    const ServerQuery query = searchQuery(cond, branch ? &subjects : nullptr, serverFold(connection));
    return runSearchQuery(connection, query, cancel);
}

} // namespace qakb::pg
