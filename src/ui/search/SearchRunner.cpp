#include "ui/search/SearchRunner.h"

#include "core/FilterParser.h"
#include "data/SearchEngine.h"
#include "data/uDM.h"

#include "ui/widgets/WidgetHelpers.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <optional>

namespace qakb::ui {

namespace {

// Runs the worker (which fills rows or failure), keeping the window painted
// meanwhile; after kSearchProgressDelayMs a box with a cancel button, its bar
// following permille once the worker reports. Nothing when the user cancelled.
std::optional<QVector<qint64>> awaitSearch(QThread *worker, QWidget *window, std::atomic_bool &cancel,
                                           const std::atomic_int &permille, QVector<qint64> &rows,
                                           std::exception_ptr &failure)
{
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    BusyCursor busy;
    worker->start();

    // A short search finishes before the box would appear; the window paints
    // meanwhile but takes no input.
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    delay.start(kSearchProgressDelayMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    delay.stop();

    if (!worker->isFinished()) {
        QProgressDialog box(window);
        box.setWindowTitle(QStringLiteral("جستجو"));
        box.setLabelText(QStringLiteral("در حال جستجو ..."));
        box.setCancelButtonText(QStringLiteral("انصراف"));
        box.setLayoutDirection(Qt::RightToLeft);
        box.setWindowModality(Qt::ApplicationModal);
        box.setAutoClose(false);
        box.setAutoReset(false);
        box.setMinimumDuration(0);
        box.setRange(0, 0); // a busy bar until the first report
        QObject::connect(&box, &QProgressDialog::canceled, &box, [&] {
            cancel = true;
            box.hide();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            const int p = permille;
            if (p < 0)
                return;
            if (box.maximum() == 0)
                box.setRange(0, 1000);
            box.setValue(p);
        });
        poll.start(50);
        box.show();
        if (!worker->isFinished())
            loop.exec();
    }
    worker->wait();
    delete worker;
    if (failure)
        std::rethrow_exception(failure);
    if (cancel)
        return std::nullopt;
    return rows;
}

// The rows the filter selects in table Main, read by the search engine on a
// worker thread while this thread's event loop keeps running. Nothing when
// the user cancelled.
std::optional<QVector<qint64>> selectRows(TDM *dm, const SqlFilter &filter, QWidget *window)
{
    // Made here, on the window's thread; the search runs on the worker
    // thread below (and, when the search file is missing, the engine starts
    // making it for the next search).
    SearchEngine &engine = dm->searchEngine();
    std::atomic_bool cancel{false};
    std::atomic_int permille{-1}; // -1 until the engine reports progress
    QVector<qint64> rows;
    std::exception_ptr failure;

    QThread *worker = QThread::create([&] {
        try {
            engine.setProgress([&permille](double done) { permille = int(qBound(0.0, done, 1.0) * 1000); });
            rows = engine.run(filter, &cancel, SearchEngine::FileUse::Make);
        } catch (...) {
            failure = std::current_exception();
        }
        engine.setProgress({});
    });
    return awaitSearch(worker, window, cancel, permille, rows, failure);
}

// The same on a server: the server evaluates the filter on a connection of
// the search's own, the window waiting as above (a busy bar: the server
// reports no progress); a cancel cancels the statement on the server.
std::optional<QVector<qint64>> selectRowsOnServer(TDM *dm, const SqlFilter &filter, QWidget *window)
{
    std::atomic_bool cancel{false};
    std::atomic_int permille{-1};
    QVector<qint64> rows;
    std::exception_ptr failure;
    bool cancelled = false;
    QThread *worker = QThread::create([&] {
        try {
            const std::optional<QVector<qint64>> found = dm->searchOnServer(filter, &cancel);
            if (found)
                rows = *found;
            else
                cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    std::optional<QVector<qint64>> result = awaitSearch(worker, window, cancel, permille, rows, failure);
    if (cancelled)
        return std::nullopt;
    return result;
}


} // namespace

QVector<qint64> runSearch(TDM *dm, const QString &filterText, QWidget *window, bool *cancelled)
{
    static bool running = false;
    if (cancelled)
        *cancelled = false;
    if (running) {
        // A search is under way; the search window keeps its button off
        // meanwhile, so only a nested call from code gets here.
        if (cancelled)
            *cancelled = true;
        return {};
    }
    struct Running
    {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } guard(running);

    Dataset *hits = dm->tbQASearch;
    // Checked here, on the window's thread, so a malformed text never starts a search.
    const SqlFilter filter = parseFilter(filterText, dm->database().columns(hits->tableName()));
    const std::optional<QVector<qint64>> rows =
        dm->usesServer() ? selectRowsOnServer(dm, filter, window) : selectRows(dm, filter, window);
    if (!rows) {
        if (cancelled)
            *cancelled = true;
        return {};
    }
    hits->setFilterWithView(filterText, *rows);
    return *rows;
}

} // namespace qakb::ui
