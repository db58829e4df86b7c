// The search on a PostgreSQL server, against the server's own plain LIKE:
// the 36 searches of bench_search (six texts, three places, with and without
// a branch of about 100 subjects), exact and folded, each run as
//   plain     the statement as the server takes it without help: no index,
//             the server's parallel settings (its own LIKE; for a folded
//             search the fold written out with translate())
//   parallel  no index, a parallel sequential scan of up to W workers
//   trigram   pg_trgm GIN indexes on Q, A and their folds, the planner's choice
//   chosen    the plan searchPlan() picks: the trigram indexes where the
//             condition's Likes have a run of three characters for them, else
//             the parallel scan (searchOnServer() itself leaves the choice to
//             the server's planner and its settings)
// All must give the same rowids. Times are medians of --runs runs, ratio =
// plain / variant (above 1: faster than plain LIKE).
//
//   bench_pgsearch --server URL [--runs N] [--workers W] [--keep-indexes]
//                  [--places 0,1,2] [--spellings exact,folded]
//
// (A folded search without an index folds every text on every run: at
// 100,000 questions one run over the answers takes about a minute, so
// --places 0 --spellings folded is the quick look at it.)
//
// The knowledge base must be on the server (qakb-cli generate, then qakb-cli
// copy FOLDER URL). The trigram indexes are made when missing (their time and
// size are printed) and dropped again at the end unless --keep-indexes.
#include "core/FilterParser.h"
#include "core/search/SearchFilter.h"
#include "data/FilterEval.h"
#include "data/SubjectHierarchy.h"
#include "pg/PgSchema.h"
#include "pg/PgSearch.h"
#include "seed/Synthetic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kBranchSize = 100;

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "bench_pgsearch: %s\n", qPrintable(message));
    std::exit(1);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The branch of about kBranchSize subjects, as bench_search picks it.
QString branchOf(qakb::pg::Connection &c)
{
    qakb::pg::Statement st = c.statement(QStringLiteral("SELECT SubID FROM Subject"));
    std::vector<int64_t> best;
    std::vector<int64_t> ids;
    while (st.step())
        ids.push_back(st.int64(0));
    // The hierarchy once; each subject's branch from it.
    QVector<qakb::SubjectHierarchy::Subject> subjects;
    qakb::pg::Statement all = c.statement(QStringLiteral(
        "SELECT SubID, Parent, ItemOrder, Title FROM Subject ORDER BY Parent, ItemOrder NULLS FIRST, SubID"));
    while (all.step())
        subjects.append({all.int64(0), all.int64(1), all.value(2), all.text(3)});
    const qakb::SubjectHierarchy tree(std::move(subjects));
    for (int64_t id : ids) {
        const QVector<qint64> branch = tree.branchIds(id);
        if (best.empty() || std::abs(int(branch.size()) - kBranchSize) < std::abs(int(best.size()) - kBranchSize))
            best.assign(branch.begin(), branch.end());
    }
    QStringList parts;
    for (int64_t id : best)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

struct Settings
{
    bool indexes;
    int workers; // -1: the server's own
};

void apply(qakb::pg::Connection &c, const Settings &s, int serverWorkers)
{
    c.exec(QStringLiteral("SET enable_bitmapscan = %1; SET enable_indexscan = %1")
               .arg(s.indexes ? QStringLiteral("on") : QStringLiteral("off")));
    const int w = s.workers < 0 ? serverWorkers : s.workers;
    c.exec(QStringLiteral("SET max_parallel_workers_per_gather = %1").arg(w));
    // With workers of our own the scan starts them whatever the table's size.
    c.exec(s.workers < 0 ? QStringLiteral("RESET parallel_setup_cost; RESET parallel_tuple_cost")
                         : QStringLiteral("SET parallel_setup_cost = 10; SET parallel_tuple_cost = 0.001"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString url;
    int runs = 5;
    int workers = 6;
    bool keepIndexes = false;
    QList<int> places{0, 1, 2};
    QList<qakb::SearchSpelling> spellings{qakb::SearchSpelling::Exact, qakb::SearchSpelling::Folded};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            url = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--workers") && i + 1 < args.size())
            workers = std::max(0, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep-indexes"))
            keepIndexes = true;
        else if (args[i] == QLatin1String("--places") && i + 1 < args.size()) {
            places.clear();
            for (const QString &p : args[++i].split(QLatin1Char(',')))
                places << std::clamp(p.toInt(), 0, 2);
        } else if (args[i] == QLatin1String("--spellings") && i + 1 < args.size()) {
            spellings.clear();
            for (const QString &p : args[++i].split(QLatin1Char(',')))
                spellings << (p == QLatin1String("folded") ? qakb::SearchSpelling::Folded : qakb::SearchSpelling::Exact);
        }
        else
            die(QStringLiteral("usage: bench_pgsearch --server URL [--runs N] [--workers W] [--keep-indexes] "
                               "[--places 0,1,2] [--spellings exact,folded]"));
    }
    if (url.isEmpty())
        die(QStringLiteral("--server URL is needed"));

    qakb::pg::Connection c;
    try {
        c.open(url);
        qakb::pg::checkKnowledgeBase(c, qakb::Access::ReadWrite);
    } catch (const std::exception &e) {
        die(QString::fromUtf8(e.what()));
    }
    qakb::pg::Statement info = c.statement(QStringLiteral(
        "SELECT count(*), pg_total_relation_size('main'), current_setting('max_parallel_workers_per_gather')::int "
        "FROM main"));
    info.step();
    const qint64 rows = info.int64(0);
    const int serverWorkers = int(info.int64(2));
    std::printf("%lld rows in Main, %.0f MB with its indexes; server: %d parallel workers per scan by default; "
                "load %s\n",
                static_cast<long long>(rows), info.int64(1) / 1e6, serverWorkers, qPrintable(loadAverage()));

    QElapsedTimer timer;
    const bool hadIndexes = qakb::pg::hasSearchIndexes(c);
    if (!hadIndexes) {
        timer.start();
        qakb::pg::createSearchIndexes(c);
        c.exec(QStringLiteral("ANALYZE main"));
        std::printf("trigram indexes made in %.1f s", timer.elapsed() / 1000.0);
    } else {
        std::printf("trigram indexes were there");
    }
    {
        qakb::pg::Statement size = c.statement(QStringLiteral(
            "SELECT sum(pg_relation_size(indexrelid)) FROM pg_index WHERE indexrelid::regclass::text LIKE 'main%trgm'"));
        size.step();
        std::printf(", %.0f MB\n", size.int64(0) / 1e6);
    }

    const QString branch = branchOf(c);
    const QString rare = qakb::seed::syntheticWord(20000);
    const struct
    {
        const char *label;
        QString text;
    } texts[] = {
        {"rare term", rare},
        {"common term", QString::fromUtf8("است")},
        {"a+b", qakb::seed::syntheticWord(100) + QLatin1Char('+') + qakb::seed::syntheticWord(300)},
        {"a\u00D7b-c", qakb::seed::syntheticWord(50) + QChar(0x00D7) + qakb::seed::syntheticWord(400)
                           + QLatin1Char('-') + qakb::seed::syntheticWord(30)},
        {"two letters", QString::fromUtf8("ژو")},
        {"term with _", QString::fromUtf8("م_ر")},
    };
    const QStringList columns = c.columns(QStringLiteral("Main"));
    std::printf("branch of %d subjects; times in ms, median of %d runs; ratio = plain / variant\n\n",
                int(branch.count(QLatin1Char(',')) + 1), runs);

    const Settings plain{false, -1};
    const Settings parallel{false, workers};
    const Settings trigram{true, -1};
    std::printf("%-6s %-5s %-6s %-12s %7s %8s %9s %6s %9s %6s %9s %6s %s\n", "fold", "place", "branch", "search",
                "hits", "plain", "parallel", "ratio", "trigram", "ratio", "chosen", "ratio", "(chosen)");
    std::vector<double> ratios[3];
    bool same = true;
    for (const qakb::SearchSpelling spelling : spellings) {
        for (int place : places) {
            for (int inBranch = 0; inBranch < 2; ++inBranch) {
                for (const auto &t : texts) {
                    const QStringList lines = qakb::searchFilterLines(t.text, qakb::SearchPlace(place),
                                                                      inBranch ? branch : QString(), spelling);
                    const qakb::SqlFilter filter = qakb::parseFilter(qakb::searchFilterText(lines), columns);
                    const std::optional<qakb::SearchCond> cond = qakb::toSearchCond(*filter.tree);
                    if (!cond)
                        die(QStringLiteral("the search has no condition"));
                    // Plain LIKE knows nothing of our fold function: the fold written out.
                    const qakb::pg::ServerQuery plainQuery =
                        qakb::pg::searchQuery(&*cond, nullptr, qakb::pg::ServerFold::Inline);
                    const qakb::pg::ServerQuery ourQuery =
                        qakb::pg::searchQuery(&*cond, nullptr, qakb::pg::ServerFold::Function);
                    const qakb::pg::SearchPlan chosen = qakb::pg::searchPlan(&*cond);
                    std::vector<int64_t> expected;
                    auto measure = [&](const Settings &s, const qakb::pg::ServerQuery &q) {
                        apply(c, s, serverWorkers);
                        std::vector<double> ms;
                        for (int r = 0; r < runs; ++r) {
                            timer.restart();
                            const std::vector<int64_t> hits = *qakb::pg::runSearchQuery(c, q);
                            ms.push_back(timer.nsecsElapsed() / 1e6);
                            if (expected.empty() && r == 0 && &s == &plain)
                                expected = hits;
                            else if (hits != expected)
                                same = false;
                        }
                        return median(ms);
                    };
                    const double plainMs = measure(plain, plainQuery);
                    const double parallelMs = measure(parallel, ourQuery);
                    const double trigramMs = measure(trigram, ourQuery);
                    const Settings chosenSettings{chosen.useIndexes, chosen.useIndexes ? -1 : workers};
                    const double chosenMs = measure(chosenSettings, ourQuery);
                    ratios[0].push_back(plainMs / parallelMs);
                    ratios[1].push_back(plainMs / trigramMs);
                    ratios[2].push_back(plainMs / chosenMs);
                    std::printf("%-6s %-5d %-6s %-12s %7zu %8.1f %9.1f %6.2f %9.1f %6.2f %9.1f %6.2f %s\n",
                                spelling == qakb::SearchSpelling::Folded ? "folded" : "exact", place,
                                inBranch ? "yes" : "no", t.label, expected.size(), plainMs, parallelMs,
                                plainMs / parallelMs, trigramMs, plainMs / trigramMs, chosenMs, plainMs / chosenMs,
                                chosen.useIndexes ? "trigram" : "parallel");
                    std::fflush(stdout);
                }
            }
        }
    }
    const char *names[] = {"parallel", "trigram", "chosen"};
    std::printf("\nratio against plain LIKE (median / worst / best):");
    for (int i = 0; i < 3; ++i) {
        std::vector<double> &r = ratios[i];
        std::printf("  %s %.2f / %.2f / %.2f", names[i], median(r), *std::min_element(r.begin(), r.end()),
                    *std::max_element(r.begin(), r.end()));
    }
    std::printf("\nsame hits everywhere: %s; load %s\n", same ? "yes" : "NO", qPrintable(loadAverage()));
    if (!hadIndexes && !keepIndexes)
        qakb::pg::dropSearchIndexes(c);
    return same ? 0 : 1;
}
