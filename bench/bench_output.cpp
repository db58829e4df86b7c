// Cost of the output commands against plain work on the same data, in the
// same run.
//   bench_output [--questions N] [--answer-kb K] [--pdf-kb P] [--runs R] [--data DIR --subject SUBID]
// (a) the .doc export of one subject of N questions (20,000 by default, in a
//     generated folder; or SUBID of DIR, opened read-only) through the main
//     window's export, against a plain loop over the same SQLite rows
//     (sqlite3_step, the same encoder, one buffered write); the two files are
//     checked to be the same bytes;
// (b) the RTF of an answer of K KB (100 by default) against composing the
//     QTextDocument the answer view shows for it;
// (c) the PDF of an answer of P KB (20 by default) written with cairo (text
//     kept as the answer's characters) against Qt's PDF engine painting the
//     same laid-out pages (text kept as the glyphs' presentation forms),
//     with the sizes of the two files.
// Prints the median of R runs of each task and the ratio ours / plain.
#include "core/AnswerDocument.h"
#include "seed/DataFolder.h"
#include "data/SubjectExport.h"
#include "core/rtf/RtfWriter.h"
#include "data/uDM.h"
#include "render/AnswerPages.h"
#include "render/PageLayout.h"
#include "render/RichTextRender.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *task, double ours, double plain)
{
    printf("%-44s %10.1f ms %10.1f ms %8.2fx\n", task, ours, plain, plain > 0 ? ours / plain : 0.0);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same file written by a plain loop over the rows of the subject.
qint64 plainExport(const QString &dbFile, qint64 subId, const QString &title, const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(dbFile));
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT Q, A FROM Main WHERE P = ? ORDER BY rowid", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, subId);
    QByteArray out;
    qakb::appendDocLines(QString::fromUtf8("موضوع:"), out);
    qakb::appendDocLines(title, out);
    const QString q = QString::fromUtf8("پرسش:");
    const QString a = QString::fromUtf8("پاسخ:");
    auto text = [st](int col) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                                 sqlite3_column_bytes(st, col));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        qakb::appendDocLines(q, out);
        qakb::appendDocLines(text(0), out);
        qakb::appendDocLines(a, out);
        qakb::appendDocLines(text(1), out);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        qFatal("cannot write %s", qPrintable(path));
    return out.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"questions", "questions of the generated subject", "N", "20000"});
    parser.addOption({"answer-kb", "size of the answer written as RTF", "K", "100"});
    parser.addOption({"pdf-kb", "size of the answer written as PDF", "P", "20"});
    parser.addOption({"runs", "runs of each task", "R", "5"});
    parser.addOption({"data", "an existing data folder (read-only)", "DIR"});
    parser.addOption({"subject", "the subject of --data to export", "SUBID"});
    parser.process(app);
    const int runs = qMax(1, parser.value("runs").toInt());

    QTemporaryDir tmp;
    QString folder = parser.value("data");
    qint64 subId = parser.value("subject").toLongLong();
    if (folder.isEmpty()) {
        folder = tmp.filePath("data");
        const int n = parser.value("questions").toInt();
        qakb::seed::InitOptions options;
        options.fill = [n](qakb::Database &db) { return qakb::seed::fillSynthetic(db, 1, n, 7); };
        QElapsedTimer t;
        t.start();
        qakb::seed::initDataFolder(folder, options);
        printf("generated %d questions in one subject: %.1f s\n", n, t.elapsed() / 1000.0);
    }

    TDM dm(folder);
    dm.openDatabase(qakb::Access::ReadOnly);
    dm.tbSubject->open();
    if (subId == 0) {
        // The subject with the most questions.
        dm.QryDefult->setSql("Select P From Main Group By P Order By Count(*) Desc Limit 1");
        dm.QryDefult->open();
        subId = dm.QryDefult->value("P").toLongLong();
        dm.QryDefult->close();
    }
    if (!dm.tbSubject->locate("SubID", subId))
        qFatal("no subject %lld", static_cast<long long>(subId));
    const QString title = dm.tbSubject->asString("Title");
    dm.tbMain->open();
    dm.tbMain->setFilter("P = " + QString::number(subId));
    dm.tbMain->refresh();
    const int count = dm.tbMain->recordCount();

    const QString oursPath = tmp.filePath("ours.doc");
    const QString plainPath = tmp.filePath("plain.doc");
    const double ours = medianMs(runs, [&] {
        const qakb::SubjectExportResult r = qakb::exportSubject(*dm.tbMain, title, oursPath, [](int, int) { return true; });
        if (!r.ok)
            qFatal("export failed: %s", qPrintable(r.error));
    });
    qint64 bytes = 0;
    const double plain = medianMs(runs, [&] { bytes = plainExport(dm.databaseFile(), subId, title, plainPath); });
    if (readAll(oursPath) != readAll(plainPath))
        qFatal("the export and the plain loop wrote different bytes");
    printf("subject %lld: %d questions, %.1f MB\n", static_cast<long long>(subId), count, bytes / 1e6);
    printf("%-44s %13s %13s %9s\n", "task (median)", "ours", "plain", "ratio");
    report(".doc export vs plain SQLite loop", ours, plain);

    // (b) a 100 KB answer: RTF against the view's QTextDocument.
    const int answerBytes = parser.value("answer-kb").toInt() * 1024;
    QString answer;
    const QString line = QString::fromUtf8("پاسخ این پرسش در چند سطر نوشته شده است، با Latin words و ارقام ۱۲۳.\r\n");
    while (answer.toUtf8().size() < answerBytes)
        answer += line;
    const qakb::rich::Document doc =
        qakb::composeAnswerDocument(QString::fromUtf8("احکام/نماز"), QString::fromUtf8("پرسش بلند"), answer);
    const qakb::rich::StyleSheet styles = qakb::answerStyleSheet();
    QByteArray rtf;
    const double rtfMs = medianMs(runs, [&] { rtf = qakb::rtf::write(doc, styles); });
    const double composeMs = medianMs(runs, [&] {
        QTextDocument view;
        qakb::ui::renderRichText(doc, styles, &view);
    });
    printf("answer %.0f KB (UTF-8), %lld paragraphs, RTF %.0f KB\n", answer.toUtf8().size() / 1024.0,
           static_cast<long long>(doc.blocks.size()), rtf.size() / 1024.0);
    report("RTF write vs composing its QTextDocument", rtfMs, composeMs);

    // (c) the same answer, cut to P KB, as PDF pages: cairo against Qt's engine.
    QString pdfAnswer;
    while (pdfAnswer.toUtf8().size() < parser.value("pdf-kb").toInt() * 1024)
        pdfAnswer += line;
    QTextDocument pdfView;
    qakb::ui::renderRichText(
        qakb::composeAnswerDocument(QString::fromUtf8("احکام/نماز"), QString::fromUtf8("پرسش بلند"), pdfAnswer), styles,
        &pdfView);
    const QString cairoPath = tmp.filePath("cairo.pdf");
    const QString qtPath = tmp.filePath("qt.pdf");
    int pages = 0;
    const double cairoMs = medianMs(runs, [&] {
        const qakb::ui::AnswerPages laid(&pdfView, qakb::ui::answerPageLayout());
        pages = laid.pageCount();
        if (!qakb::ui::writePdf(laid, cairoPath))
            qFatal("cannot write %s", qPrintable(cairoPath));
    });
    const double qtMs = medianMs(runs, [&] {
        const qakb::ui::AnswerPages laid(&pdfView, qakb::ui::answerPageLayout());
        QPdfWriter pdf(qtPath);
        pdf.setPageLayout(qakb::ui::answerPageLayout());
        pdf.setResolution(600);
        qakb::ui::paintPages(laid, &pdf);
    });
    printf("answer %.0f KB as %d pages: PDF with cairo %.0f KB, with Qt's engine %.0f KB\n",
           pdfAnswer.toUtf8().size() / 1024.0, pages, QFileInfo(cairoPath).size() / 1024.0,
           QFileInfo(qtPath).size() / 1024.0);
    report("PDF with cairo vs Qt's PDF engine", cairoMs, qtMs);
    return 0;
}
