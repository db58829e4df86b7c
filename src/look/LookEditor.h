#pragma once
// Editing the look: the boxes of one page of the design dialog, filled from
// the graphics store and written back to it. The dialog and qakb-cli both save
// through saveLookForm, so both refuse the same input with the same reasons.
//
// A save checks everything before it writes anything:
//  1. the page's own checks, in this order: a show box on the subject page,
//     empty boxes, then (added here) whole numbers in range and colour texts
//     the store can read, then picture files that do not exist, then (added
//     here) picture files that are no file, too large, or do not decode as
//     the entry's format (JPEG or PNG);
//  2. every entry the page writes must exist; a missing one is reported and
//     nothing is written, never another entry's row.
// Then all of a page's writes (fields and pictures of one or two entries) are
// one transaction: a failure part way stores nothing.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class TDM;

namespace qakb {

enum class LookPage { Icon, Main, Subject, Qlist, Login, About };

// What a box holds and how it is checked.
enum class LookBoxKind {
    Check,       // a show box: "1"/"0" in the form's checks
    Text,        // any text, must not be empty (the tooltip)
    Size,        // a whole number 1..4000
    Position,    // a whole number -4000..4000
    Colour,      // a colour text: a colour name or a whole number
    JpegPicture, // a path to a JPEG file, or empty to keep the stored picture
    PngPicture,  // a path to a PNG file, or empty to keep the stored picture
};

// One box of a page: its control name, the entry and field it edits, its
// label and, for a picture box, the message for a file that does not exist.
struct LookBox {
    QString control;   // "IconHEdit"
    QString entry;     // "LoginBtn"; empty: the entry the page was opened for
    QString field;     // "Height"; empty for a picture box
    LookBoxKind kind;
    QString label;     // the dialog's label ("طول")
    QString missingFa; // picture boxes: message for a missing file
    QString missingEn;
};

// The boxes of a page in the order its save checks them.
const QVector<LookBox> &lookBoxes(LookPage page);
// The page that edits an entry; nothing for names no page edits.
std::optional<LookPage> lookPageOf(const QString &entry);
// The entries a page shows, the opened entry first ("Login", "LoginBtn").
QStringList lookPageEntries(LookPage page, const QString &actName);

// The texts of one page's boxes, keyed by control name.
struct LookForm {
    LookPage page = LookPage::Icon;
    QString actName;               // the entry the page was opened for
    QHash<QString, QString> boxes; // "IconHEdit" -> "47"
    QHash<QString, bool> checks;   // "IconChBox" -> true

    QString text(const QString &control) const { return boxes.value(control); }
    bool checked(const QString &control) const { return checks.value(control); }
};

// Fills the page's boxes from the store as opening the page does (picture
// boxes empty). Returns the names of the page's entries that are missing;
// their boxes are left as they were.
QStringList loadLookForm(TDM &dm, LookForm &form);

struct LookSaveResult {
    enum class Status {
        Saved,   // written and committed
        Refused, // a check failed; nothing was written
        Failed,  // the database refused a write; nothing was written
    };
    Status status = Status::Refused;
    QString message; // Persian, for the message box
    QString english; // the same reason in English, for qakb-cli
    QStringList written; // entries written, in order (for re-applying)
    bool saved() const { return status == Status::Saved; }
};

LookSaveResult saveLookForm(TDM &dm, const LookForm &form);

// A whole number as typed: surrounding spaces allowed, Persian and
// Arabic-Indic digits read as the digits they write, an optional '-'.
std::optional<int> parseLookNumber(const QString &text);

// Largest picture file a save accepts.
constexpr qint64 kMaxLookPictureBytes = 16 * 1024 * 1024;

} // namespace qakb
