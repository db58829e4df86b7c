// The import reader on any file. The bytes go through a temporary file (the
// reader reads files only) twice: once in one chunk, once in small chunks with
// a small spill limit; the pairs must not depend on where chunks are cut.
#include "FuzzCheck.h"
#include "core/ImportReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

namespace {

QVector<qakb::ImportPair> readWith(const QString &path, qint64 chunk, qint64 spill)
{
    qakb::ImportPairList staged;
    qakb::ImportReader reader(staged);
    reader.setChunkSize(chunk);
    reader.setSpillLimit(spill);
    FUZZ_CHECK(reader.readFile(path));
    return staged.pairs;
}

void print(const char *title, const QVector<qakb::ImportPair> &pairs)
{
    std::fprintf(stderr, "%s:\n", title);
    auto show = [](const std::optional<QString> &v) { return v ? QLatin1Char('<') + *v + QLatin1Char('>') : QStringLiteral("null"); };
    for (const qakb::ImportPair &p : pairs)
        std::fprintf(stderr, "  Q=%s Q2=%s A=%s\n", show(p.Q).toUtf8().toPercentEncoding(" <>").constData(), show(p.Q2).toUtf8().toPercentEncoding(" <>").constData(), show(p.A).toUtf8().toPercentEncoding(" <>").constData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("qakb-fuzz-import-%1.txt").arg(QCoreApplication::applicationPid()));
    if (size < 1)
        return 0;
    // The first byte picks the small chunk size and the spill limit.
    const qint64 chunk = 4 + (data[0] & 15);
    const qint64 spill = data[0] >> 4;
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1)) == qint64(size - 1));
    }
    const QVector<qakb::ImportPair> whole = readWith(path, 4 << 20, 64 << 20);
    const QVector<qakb::ImportPair> pieces = readWith(path, chunk, spill);
    if (whole != pieces) {
        print("one chunk", whole);
        print(qPrintable(QStringLiteral("chunks of %1, spill at %2").arg(chunk).arg(spill)), pieces);
    }
    FUZZ_CHECK(whole == pieces);
    for (const qakb::ImportPair &p : whole) {
        FUZZ_CHECK(p.Q.has_value() == p.Q2.has_value());
        if (p.Q) {
            FUZZ_CHECK(p.Q->startsWith(*p.Q2));
            FUZZ_CHECK(p.Q2->size() <= qakb::kImportTitleLength);
            FUZZ_CHECK(p.Q2->size() == p.Q->size() || p.Q2->size() >= qakb::kImportTitleLength - 1);
        }
    }
    return 0;
}
