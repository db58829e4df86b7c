#pragma once
// The one rule by which the stored picture of an appearance entry reaches a
// picture control or a picture button, for every window:
//  - no bytes (NULL or zero length): the picture is cleared; for a button only
//    its normal picture, the hover picture stays as it was;
//  - bytes that decode: they become the picture; for a button both the normal
//    and the hover picture;
//  - any other bytes: the control goes back to its built-in picture (the one
//    its window's design gave it), and one line naming the entry goes to
//    standard error (category "qakb.look"), once per entry per run.
// These helpers take the bytes, never the data module.
#include <QByteArray>
#include <QString>

namespace qakb::ui {

class PictureBox;
class PictureButton;

enum class LookPictureResult { Cleared, Applied, BuiltIn };

// `format` names the one file format the entry holds ("JPEG"); bytes of any
// other format count as undecodable. Null lets the general decoder recognise
// the format from the bytes.
LookPictureResult applyLookPicture(PictureBox *box, const QByteArray &bytes, const QString &entry,
                                   const char *format = "JPEG");
LookPictureResult applyLookPicture(PictureButton *button, const QByteArray &bytes, const QString &entry,
                                   const char *format = nullptr);

// Forgets which entries have been reported, so the next failure of each is
// reported again (a fresh data folder, or a test).
void forgetReportedLookPictures();

} // namespace qakb::ui
