#include "cli/PasswordPrompt.h"

#include "data/Database.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace qakb::cli {

namespace {

termios g_saved;
bool g_echoOff = false;

void restoreEcho()
{
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_echoOff = false;
    }
}

// Ctrl+C while the echo is off must not leave the terminal silent.
extern "C" void onInterrupt(int sig)
{
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// One line of standard input without its line end; a null text at the end
// of the input.
QString readLine()
{
    QByteArray line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.append(char(c));
    if (c == EOF && line.isEmpty())
        return QString();
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line.isNull() ? QByteArray("") : line);
}

QString promptHidden(const char *prompt)
{
    // The echo goes off before the prompt shows, so nothing typed after
    // the prompt can appear.
    termios quiet = g_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    g_echoOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const QString line = readLine();
    restoreEcho();
    return line;
}

void refuseBlank(const QString &password)
{
    if (password.trimmed().isEmpty())
        throw DataError(QStringLiteral("The new password is empty or only white space; nothing was changed"));
}

} // namespace

QString readNewPassword(const QString &user)
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        const QString password = readLine();
        refuseBlank(password);
        return password;
    }
    auto previous = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    const QByteArray first = QStringLiteral("New password for %1: ").arg(user).toUtf8();
    const QString password = promptHidden(first.constData());
    QString again;
    if (!password.trimmed().isEmpty())
        again = promptHidden("Repeat the new password: ");
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    refuseBlank(password);
    if (password != again)
        throw DataError(QStringLiteral("The two passwords differ; nothing was changed"));
    return password;
}

} // namespace qakb::cli
