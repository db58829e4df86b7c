#include "ui/widgets/QtTexts.h"

#include <QLibraryInfo>
#include <QLocale>

namespace qakb::ui {

namespace {

bool isArabicScript(QChar c)
{
    return c.script() == QChar::Script_Arabic;
}

} // namespace

QString withoutPersianAccelerators(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('&')) {
                out += QLatin1String("&&");
                ++i;
                continue;
            }
            if (isArabicScript(next))
                continue;
        }
        out += c;
    }
    return out;
}

bool QtPersianTexts::loadQtTranslation()
{
    return load(QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString QtPersianTexts::translate(const char *context, const char *sourceText, const char *disambiguation,
                                  int n) const
{
    return withoutPersianAccelerators(QTranslator::translate(context, sourceText, disambiguation, n));
}

} // namespace qakb::ui
