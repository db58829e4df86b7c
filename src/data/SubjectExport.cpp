#include "data/SubjectExport.h"

#include "core/Cp1256.h"
#include "data/Dataset.h"

#include "core/OutputFile.h"

namespace qakb {

namespace {

constexpr int kProgressEvery = 200;
constexpr qsizetype kFlushAt = 1 << 20;

void appendLabel(const char *utf8, QByteArray &out)
{
    appendDocLines(QString::fromUtf8(utf8), out);
}

} // namespace

void appendDocLines(QStringView value, QByteArray &out)
{
    const qsizetype n = value.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        appendWindows1256(value.mid(start, i - start), out);
        out += "\r\n";
        if (c == QLatin1Char('\r') && i + 1 < n && value.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    appendWindows1256(value.mid(start), out);
    out += "\r\n";
}

SubjectExportResult exportSubject(Dataset &questions, const QString &title, const QString &path,
                                  const std::function<bool(int, int)> &progress)
{
    SubjectExportResult result;
    AtomicOutputFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorText();
        return result;
    }
    QByteArray buffer;
    buffer.reserve(kFlushAt + (1 << 16));
    appendLabel("موضوع:", buffer);
    appendDocLines(title, buffer);

    const QString q = QStringLiteral("Q");
    const QString a = QStringLiteral("A");
    const int total = questions.recordCount();
    auto flush = [&]() {
        if (buffer.isEmpty())
            return true;
        if (file.write(buffer) != buffer.size())
            return false;
        buffer.clear();
        return true;
    };
    for (int i = 0; i < total; ++i) {
        appendLabel("پرسش:", buffer);
        appendDocLines(questions.valueAt(i, q).toString(), buffer);
        appendLabel("پاسخ:", buffer);
        appendDocLines(questions.valueAt(i, a).toString(), buffer);
        if (buffer.size() >= kFlushAt && !flush()) {
            result.error = file.errorText();
            file.discard();
            return result;
        }
        if (progress && (i + 1) % kProgressEvery == 0 && !progress(i + 1, total)) {
            result.cancelled = true;
            file.discard();
            return result;
        }
    }
    if (!flush() || !file.commit()) {
        result.error = file.errorText();
        file.discard();
        return result;
    }
    if (progress)
        progress(total, total);
    if (total > 0)
        questions.last();
    result.ok = true;
    result.questions = total;
    return result;
}

} // namespace qakb
