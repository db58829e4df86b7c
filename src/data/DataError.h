#pragma once
// The error every database backend throws: a message that says what failed,
// and the backend's own code for it.
#include <QString>
#include <stdexcept>

namespace qakb {

class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
    {
    }
    // An error a database server reported, with its five-character SQLSTATE.
    DataError(const QString &message, const QString &sqlState)
        : std::runtime_error(message.toStdString()), m_message(message), m_sqlState(sqlState)
    {
    }
    QString message() const { return m_message; }
    // SQLite's primary result code when the error came from it, else 0.
    int code() const { return m_code; }
    // The server's SQLSTATE when the error came from a server, else empty.
    QString sqlState() const { return m_sqlState; }
    // The file is damaged or is no database (SQLITE_CORRUPT, SQLITE_NOTADB).
    bool isDamage() const { return m_code == 11 || m_code == 26; }
    // The connection to the server failed or was lost (SQLSTATE class 08).
    bool isConnectionLost() const { return m_sqlState.startsWith(QLatin1String("08")); }

private:
    QString m_message;
    int m_code = 0;
    QString m_sqlState;
};

} // namespace qakb
