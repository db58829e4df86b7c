#pragma once
// The text a reader gets out of a PDF file, read by poppler's pdftotext (as
// a PDF viewer's copy or search reads it).
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace testing {

// Whether pdftotext (Debian's poppler-utils) can be run.
bool havePdfToText();

// The text of the file: the direction marks pdftotext puts around right-to-
// left lines (U+202A..U+202E) and the page breaks are left out. Lines as
// pdftotext makes them, empty ones left out.
QStringList pdfTextLines(const QString &path);

// A word as pdftotext places it: text and box in points from the top left
// corner of its page (0-based).
struct PdfWord
{
    int page = 0;
    QRectF box;
    QString text;
};
QList<PdfWord> pdfWords(const QString &path);

// The rows of pdffonts: name, type and whether the font is embedded.
struct PdfFont
{
    QString name;
    QString type;
    bool embedded = false;
};
QList<PdfFont> pdfFonts(const QString &path);

} // namespace testing
