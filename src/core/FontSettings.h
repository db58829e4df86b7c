#pragma once
// The reading fonts kept in Files/Font.ini: four sections (NormalText, Titr,
// List, Tree), each with Font, Color (colour text) and Size.
#include <QString>
#include <QStringList>

namespace qakb {

struct FontSetting
{
    QString font;
    quint32 color = 0; // colour value 0x00BBGGRR or a system colour
    int size = 0;
    bool operator==(const FontSetting &o) const { return font == o.font && color == o.color && size == o.size; }
};

struct FontSettings
{
    FontSetting normalText; // text style 0 of the answer document
    FontSetting titr;       // text style 1 (the labels)
    FontSetting list;       // the question list
    FontSetting tree;       // the subject tree
};

// The settings a new folder starts with.
FontSettings initialFontSettings();

// Reads the file. A missing file, a missing key or a value that does not read
// (an empty font name, a colour text that is no colour, a size that is not a
// whole number from 1 to 400) takes the initial value of that key; each such
// case is described in problems when it is given.
FontSettings readFontSettings(const QString &iniPath, QStringList *problems = nullptr);

// Writes all twelve keys, section by section (NormalText, Titr, List, Tree)
// and within each Font, Color (a colour name where one exists, otherwise
// $00BBGGRR) and Size, keeping every other line of the file as it is. The file
// is replaced only once the new text is complete. False, with *error, when it
// cannot be written.
bool writeFontSettings(const QString &iniPath, const FontSettings &settings, QString *error = nullptr);

} // namespace qakb
