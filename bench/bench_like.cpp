// Compares SQLite's built-in case-sensitive LIKE with registerFastLike() on a
// generated table of Persian-like answers. Prints the median time of five runs
// of each search and exits with 1 when the two ever return different rows.
#include "data/Database.h"
#include "match/FastLike.h"
#include "data/FastLikeSql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 20000;
constexpr int kTextChars = 1500;
constexpr int kRuns = 5;
const QString kRareWord = QString::fromUtf8("ژاژخایی");

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::exit(2);
    }
}

sqlite3 *open(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        std::exit(2);
    }
    exec(db, "PRAGMA cache_size = -200000");
    exec(db, "PRAGMA case_sensitive_like = ON");
    return db;
}

// A vocabulary of random words whose use follows a Zipf-like law, with a few
// very common short words in front, as in real answers.
QStringList makeVocabulary(QRandomGenerator &rng)
{
    const QString letters = QString::fromUtf8("ابپتثجچحخدذرزژسشصضطظعغفقكگلمنويهآئء");
    QStringList words = QString::fromUtf8("و در به از است كه را اين با براي نماز روزه مي‌شود آن").split(' ');
    while (words.size() < 3000) {
        QString w;
        const int n = 2 + int(rng.bounded(7));
        for (int i = 0; i < n; ++i)
            w += letters.at(int(rng.bounded(int(letters.size()))));
        if (rng.bounded(10) == 0)
            w.insert(1 + int(rng.bounded(n - 1)), QChar(0x200C));
        words << w;
    }
    return words;
}

QString makeText(QRandomGenerator &rng, const QStringList &words, const std::vector<double> &cumulative)
{
    QString text;
    while (text.size() < kTextChars) {
        const double r = rng.generateDouble() * cumulative.back();
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), r);
        text += words.at(int(it - cumulative.begin()));
        const quint32 sep = rng.bounded(20);
        text += sep == 0 ? QString::fromUtf8("، ") : sep == 1 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return text;
}

void fill(sqlite3 *db)
{
    QRandomGenerator rng(4242);
    const QStringList words = makeVocabulary(rng);
    std::vector<double> cumulative;
    double sum = 0;
    for (int i = 0; i < words.size(); ++i)
        cumulative.push_back(sum += 1.0 / (i + 1));

    exec(db, "CREATE TABLE Main(id INTEGER PRIMARY KEY, A TEXT)");
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Main(id, A) VALUES (?1, ?2)", -1, &insert, nullptr);
    for (int id = 1; id <= kRows; ++id) {
        QString text = makeText(rng, words, cumulative);
        if (rng.bounded(200) == 0)
            text.insert(int(rng.bounded(int(text.size()))), QLatin1Char(' ') + kRareWord + QLatin1Char(' '));
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_text(insert, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

struct Run
{
    double medianMs = 0;
    std::vector<qint64> ids;
};

Run search(sqlite3 *db, const QByteArray &pattern)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM Main WHERE A LIKE ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    Run run;
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        std::vector<qint64> ids;
        QElapsedTimer timer;
        timer.start();
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(stmt, 0));
        times.push_back(timer.nsecsElapsed() / 1e6);
        sqlite3_reset(stmt);
        run.ids = ids;
    }
    sqlite3_finalize(stmt);
    std::sort(times.begin(), times.end());
    run.medianMs = times[times.size() / 2];
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qakb::configureSqlite();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString file = dir.filePath(QStringLiteral("bench.db"));

    sqlite3 *builtin = open(file);
    fill(builtin);
    sqlite3 *fast = open(file);
    qakb::registerFastLike(fast); // after the pragma, which would replace it
    // Read every page once so both sides search a warm cache.
    exec(builtin, "SELECT count(*) FROM Main WHERE length(A) > 0");
    exec(fast, "SELECT count(*) FROM Main WHERE length(A) > 0");

    const struct
    {
        const char *label;
        QString pattern;
    } cases[] = {
        {"rare term", QLatin1Char('%') + kRareWord + QLatin1Char('%')},
        {"common term", QString::fromUtf8("%است%")},
        {"term with _", QString::fromUtf8("%نم_ز%")},
        {"two letters", QString::fromUtf8("%نم%")},
        {"two terms", QString::fromUtf8("%نماز%روزه%")},
        {"everything", QStringLiteral("%%")},
    };

    bool same = true;
    std::printf("%d rows of %d characters, median of %d runs\n", kRows, kTextChars, kRuns);
    std::printf("%-12s %7s %12s %12s %7s\n", "search", "hits", "built-in ms", "fast ms", "ratio");
    for (const auto &c : cases) {
        const QByteArray pattern = c.pattern.toUtf8();
        const Run a = search(builtin, pattern);
        const Run b = search(fast, pattern);
        const bool equal = a.ids == b.ids;
        same = same && equal;
        std::printf("%-12s %7zu %12.2f %12.2f %6.1fx%s\n", c.label, a.ids.size(), a.medianMs, b.medianMs,
                    a.medianMs / b.medianMs, equal ? "" : "  DIFFERENT HITS");
    }
    sqlite3_close(fast);
    sqlite3_close(builtin);
    return same ? 0 : 1;
}
