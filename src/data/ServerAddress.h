#pragma once
// Where a knowledge base is kept when it is on a PostgreSQL server instead of
// in the data folder's own file: a URL in libpq's form,
//   postgresql://[user@][host][:port][,host[:port]...]/dbname[?setting=value&...]
// given as --server URL or as [Server] Url= in the data folder's
// Files/Server.ini. The URL never holds a password: one is refused with a
// message that says where libpq takes it from (~/.pgpass, the file PGPASSFILE
// names, a service file). The address is checked here without a connection;
// the server is asked only when the knowledge base is opened.
#include "data/DataError.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace qakb {

class ServerAddressError : public DataError
{
public:
    enum Reason
    {
        NotAUrl,         // not a postgresql:// URL, or malformed
        HasPassword,     // a password in the user part or as a setting
        BadHost,         // a host or port that cannot be
        NoDatabase,      // no database named
        UnknownSetting,  // a setting libpq does not know
        BadSetting,      // a known setting with a value it cannot take
        FileUnreadable,  // Files/Server.ini cannot be read
        FileNamesNoUrl,  // Files/Server.ini has no [Server] Url
    };
    // source: where the address came from (--server, the file's path).
    ServerAddressError(Reason reason, const QString &source, const QString &detail);
    Reason reason() const { return m_reason; }
    QString persianMessage() const;

private:
    Reason m_reason;
    QString m_source;
    QString m_detail;
};

struct ServerAddress
{
    struct Host
    {
        QString name; // a name, an address, or a socket folder (starts with /)
        int port = 0; // 0: libpq's default
    };
    QString url; // as given
    QString user;
    QString database;
    QList<Host> hosts;
    QList<QPair<QString, QString>> settings; // the query's settings, decoded, in order

    QString setting(const QString &name) const;
};

// Checks a URL; throws ServerAddressError. source names where it came from
// in the message ("--server", a file).
ServerAddress parseServerUrl(const QString &url, const QString &source = QStringLiteral("--server"));

// The server named by the data folder's Files/Server.ini; nothing when the
// folder has no such file. Throws ServerAddressError when the file cannot be
// read, names no server, or names one badly (a password included).
std::optional<ServerAddress> readServerFile(const QString &folder);

// The server to use: the one given on the command line (when not empty),
// else the folder's Files/Server.ini, else none (the folder's own file).
std::optional<ServerAddress> chooseServer(const QString &commandLineUrl, const QString &folder);

} // namespace qakb
