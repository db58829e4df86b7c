#pragma once
// The one way the windows talk to the user through message boxes and the
// standard file and colour dialogs. Tests switch on the test mode: nothing
// modal is shown, answers come from queues and every text shown is recorded.
#include "data/Database.h"
#include "core/FilterParser.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

class QPrinter;
class QWidget;

namespace qakb::ui {

// The program's name as the desktop shows it (the Persian name of its menu
// entry): the title of every message box.
QString programTitle();

class Dialogs
{
public:
    // Boxes are titled with programTitle() unless a title is given. A box
    // whose parent is not showing (the entry window before it opens) stands
    // on its own in the middle of the screen.
    // A plain box with an OK button and no icon.
    static void information(QWidget *parent, const QString &text, const QString &title = {});
    // The application's error box (critical icon, OK); the application's
    // name as its title unless one is given.
    static void error(QWidget *parent, const QString &text, const QString &title = {});
    // The same box with text the user can select and copy (a generated password).
    static void informationToCopy(QWidget *parent, const QString &text, const QString &title = {});
    // A warning box with Yes and No; true only when Yes was chosen.
    static bool confirm(QWidget *parent, const QString &text);
    // File names; empty when the user cancelled. An empty dir opens in the
    // folder of the last file chosen in any file dialog, else in the user's
    // documents folder (never the working folder); a bare file name is put
    // in that folder.
    static QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    // A picture file to open, with a preview of the picture under the pointer.
    static QString openPictureFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter);
    // The folder a file dialog given dir opens in (see above).
    static QString startDirectory(const QString &dir);
    // Forgets the last folder used (tests).
    static void forgetLastFolder();
    // A colour; nothing when the user cancelled.
    static std::optional<QColor> color(QWidget *parent, const QColor &initial);

    // The system print dialog for pages minPage..maxPage: the printer, the
    // copies, collation, all pages or a page range (no selection, no printing
    // to a file). The choices go into printer; false when cancelled.
    static bool print(QWidget *parent, QPrinter *printer, int minPage, int maxPage);
    struct PrintChoice
    {
        bool allPages = true;
        int fromPage = 0;
        int toPage = 0;
        int copies = 1;
        bool collate = true;
    };

    // Test mode. Unanswered questions get OK / No / an empty file name / no colour.
    static void setTestMode(bool on);
    static bool testMode();
    static void queueConfirm(bool yes);
    static void queueFileName(const QString &name);
    static void queueColor(const QColor &c);
    // The next print dialog is confirmed with these choices (unanswered: cancelled).
    static void queuePrint(const PrintChoice &choice);
    // Texts of the boxes shown in test mode, oldest first.
    static QStringList shownTexts();
    static void clearShownTexts();
};

// What the windows say when SQLite finds the database damaged: what to do in
// Persian, then the engine's words with the file's name.
QString damagedDatabaseText(const qakb::DataError &e);
// What the windows say when the server of the knowledge base cannot be
// reached or the connection was cut: nothing of the work was kept, and the
// next try connects again.
QString lostServerText(const qakb::DataError &e);
// The Persian text for a data error: one of the two above, or its message.
QString dataErrorText(const qakb::DataError &e);

// Runs f; an exception it throws is shown in the error box and stops the
// operation there. Returns false when something was caught.
template<class F>
bool guarded(QWidget *parent, F &&f)
{
    try {
        f();
        return true;
    } catch (const qakb::DataError &e) {
        Dialogs::error(parent, dataErrorText(e));
    } catch (const qakb::FilterError &e) {
        Dialogs::error(parent, e.message());
    } catch (const std::exception &e) {
        Dialogs::error(parent, QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace qakb::ui
