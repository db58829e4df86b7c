#pragma once
// Which data folder the program starts on, and the first start of the user's
// own data folder when the program is installed.
//
// The rule, in order:
//  1. --data-dir DIR: that folder, taken as it is (a missing or incomplete
//     database is reported when it is opened, nothing is created there);
//  2. a program that carries its data (Database/ beside the program file:
//     a build with its demo folder, or a copy moved together with its data):
//     the program's folder;
//  3. an installed program (the bin/ folder of an installation, recognised by
//     the program's menu entry in ../share/applications/): the user's data
//     folder (QStandardPaths::AppDataLocation), created with the sample
//     knowledge base on the first start;
//  4. anything else (a build before its demo folder was made): the program's
//     folder, as before, where the missing database is reported.
#include <QString>

class QWidget;

namespace qakb::ui {

// The reverse-DNS name of the desktop entry, the icon and the AppStream
// description; also the name the windows give the desktop.
QString applicationId();

struct StartFolder
{
    enum class Kind
    {
        Given,   // --data-dir
        Program, // the program's own folder
        User,    // the user's data folder of an installed program
    };
    QString path; // absolute, ending with '/'
    Kind kind = Kind::Program;
};

// True when programDir (the folder of the program file) is the bin/ folder of
// an installation: ../share/applications/<applicationId()>.desktop exists.
bool isInstalledProgram(const QString &programDir);

// The data folder to start on. givenDir is the --data-dir value, empty when
// none was given; a relative one is taken from the working folder. userDataDir
// is QStandardPaths' AppDataLocation; when the system names none, an
// installed program falls back to its own folder.
StartFolder chooseStartFolder(const QString &givenDir, const QString &programDir, const QString &userDataDir);

// The first start in the user's data folder: when folder is Kind::User and
// holds no database yet, builds it with the sample knowledge base (complete or
// not at all) and shows the administrator's generated password once in a
// message box; the password is shown nowhere else and stored only as its
// digest. Any other folder is left as it is. Returns false when the folder
// could not be built; the reason has been shown.
bool prepareStartFolder(const StartFolder &folder, QWidget *parent);

// The server named instead of the folder's own database: serverUrl (the
// --server option; empty when not given), else the folder's
// Files/Server.ini. True when none is named or the address can be used; an
// address that cannot (a password in it, say) is reported in a message box
// and false returned, before anything in the folder is made or changed.
bool checkServerNamed(const QString &serverUrl, const QString &folder, QWidget *parent);

// The text of that message box.
QString firstStartText(const QString &folder, const QString &password);

} // namespace qakb::ui
