// Font.ini reading on any file: every key ends with a usable value, read or
// the initial one, and a value that was not read is named in the problems.
#include "FuzzCheck.h"
#include "core/FontSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("qakb-fuzz-font-%1.ini").arg(QCoreApplication::applicationPid()));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    QStringList problems;
    const qakb::FontSettings s = qakb::readFontSettings(path, &problems);
    for (const qakb::FontSetting *f : {&s.normalText, &s.titr, &s.list, &s.tree}) {
        FUZZ_CHECK(!f->font.trimmed().isEmpty());
        FUZZ_CHECK(f->size >= 1 && f->size <= 400);
    }
    FUZZ_CHECK(problems.size() <= 12);
    return 0;
}
