#pragma once
// The appearance entries a new data folder starts with: one row per element
// whose look can be changed (picture buttons, backgrounds, the subject and
// question areas, the login and about windows), and the pictures that go with
// them. Every picture is drawn here, so the program needs no picture files.
#include <QByteArray>
#include <QImage>
#include <QString>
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
};

// The 15 entries in a fixed order: the eight picture buttons, "MainBack",
// "NullPage", "Login", "LoginBtn", "About", then "Tree" and "List".
QVector<CatalogEntry> catalogEntries();

// The bytes of the entry's picture file: a JPEG or a PNG of width x height
// pixels (PNG icons have a transparent background); empty for PicFormat::None.
// Text on the pictures needs a QGuiApplication; without one the pictures are
// drawn without their captions.
QByteArray drawCatalogPicture(const CatalogEntry &entry);

// The program's icon for the desktop, size x size pixels on a transparent
// background: the first logo's shield with the open book and the flame,
// drawn at 48 units and scaled, so every size shows the same picture.
// Needs no QGuiApplication.
QImage drawApplicationIcon(int size);

} // namespace qakb::seed
