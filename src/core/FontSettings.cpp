#include "core/FontSettings.h"

#include "core/ColorText.h"
#include "core/IniText.h"


#include <QFileInfo>
#include "core/SystemError.h"

#include <QSettings>

namespace qakb {

FontSettings initialFontSettings()
{
    FontSettings s;
    s.normalText = {QStringLiteral("B Koodak"), 0x000000, 13};
    s.titr = {QStringLiteral("B Davat"), 0xFF0000, 14};
    s.list = {QStringLiteral("Tahoma"), 0x000000, 8};
    s.tree = {QStringLiteral("Tahoma"), 0x000000, 8};
    return s;
}

namespace {

void readSection(QSettings &ini, const QString &section, FontSetting &out, QStringList *problems)
{
    auto note = [&](const QString &key, const QString &what) {
        if (problems)
            problems->append(QStringLiteral("[%1] %2: %3").arg(section, key, what));
    };
    const QString font = ini.value(section + QStringLiteral("/Font")).toString();
    if (font.trimmed().isEmpty())
        note(QStringLiteral("Font"), QStringLiteral("missing"));
    else
        out.font = font;

    const QString colorText = ini.value(section + QStringLiteral("/Color")).toString();
    if (const auto c = colorFromText(colorText))
        out.color = *c;
    else
        note(QStringLiteral("Color"), colorText.isEmpty() ? QStringLiteral("missing") : QStringLiteral("unreadable"));

    bool ok = false;
    const QString sizeText = ini.value(section + QStringLiteral("/Size")).toString();
    const int size = sizeText.trimmed().toInt(&ok);
    if (ok && size >= 1 && size <= 400)
        out.size = size;
    else
        note(QStringLiteral("Size"), sizeText.isEmpty() ? QStringLiteral("missing") : QStringLiteral("unreadable"));
}

} // namespace

FontSettings readFontSettings(const QString &iniPath, QStringList *problems)
{
    FontSettings s = initialFontSettings();
    if (!QFileInfo::exists(iniPath)) {
        if (problems)
            problems->append(QStringLiteral("%1 is missing").arg(iniPath));
        return s;
    }
    if (!isSmallRegularFile(iniPath, kSideFileLimit)) {
        if (problems)
            problems->append(QStringLiteral("%1 is not a regular file of at most %2 MB").arg(iniPath).arg(kSideFileLimit >> 20));
        return s;
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    readSection(ini, QStringLiteral("NormalText"), s.normalText, problems);
    readSection(ini, QStringLiteral("Titr"), s.titr, problems);
    readSection(ini, QStringLiteral("List"), s.list, problems);
    readSection(ini, QStringLiteral("Tree"), s.tree, problems);
    return s;
}

bool writeFontSettings(const QString &iniPath, const FontSettings &settings, QString *error)
{
    const QPair<QString, const FontSetting *> sections[] = {
        {QStringLiteral("NormalText"), &settings.normalText},
        {QStringLiteral("Titr"), &settings.titr},
        {QStringLiteral("List"), &settings.list},
        {QStringLiteral("Tree"), &settings.tree},
    };
    QList<IniValue> values;
    for (const auto &[section, value] : sections) {
        values.append({section, QStringLiteral("Font"), value->font});
        values.append({section, QStringLiteral("Color"), colorToText(value->color)});
        values.append({section, QStringLiteral("Size"), QString::number(value->size)});
    }
    return setIniFileValues(iniPath, values, error);
}

} // namespace qakb
