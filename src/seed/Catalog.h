#pragma once
// The appearance entries a new data folder starts with: one row per element
// whose look can be changed (picture buttons, backgrounds, the subject and
// question areas, the login and about windows), and the pictures that go with
// them. Every picture is drawn here, so the program needs no picture files.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace qakb::seed {

// File format of an entry's picture.
enum class PicFormat { None, Jpeg, Png };

struct CatalogEntry {
    QString name;          // GName
    bool visible = true;   // Visible
    bool visible2 = false; // Visible2 ("Tree" only)
    QString hint;          // tooltip of a picture button
    int height = 0, width = 0, left = 0, top = 0;
    QString color1, color2; // colour texts ("clWhite", "$00BBGGRR")
    PicFormat format = PicFormat::None;
    QString look;           // the built-in look whose colours the picture is drawn in
};

// The built-in looks a new data folder can start with, the default first:
// "classic" (teal, sand and gold) and "lapis" (lapis blue and saffron).
QStringList lookNames();
QString defaultLookName();

// The 15 entries of a look (empty: the default look) in a fixed order: the
// eight picture buttons, "MainBack", "NullPage", "Login", "LoginBtn",
// "About", then "Tree" and "List". Every look has the same entries at the
// same places; colours and pictures differ. Throws std::invalid_argument
// for a name lookNames() does not hold.
QVector<CatalogEntry> catalogEntries(const QString &look = QString());

// The bytes of the entry's picture file, in the colours of its look: a JPEG
// or a PNG of width x height pixels (PNG icons have a transparent
// background); empty for PicFormat::None.
// Text on the pictures needs a QGuiApplication; without one the pictures are
// drawn without their captions.
QByteArray drawCatalogPicture(const CatalogEntry &entry);

// The program's icon for the desktop, size x size pixels on a transparent
// background: the first logo's shield with the open book and the flame,
// drawn at 48 units and scaled, so every size shows the same picture.
// Needs no QGuiApplication.
QImage drawApplicationIcon(int size);

} // namespace qakb::seed
