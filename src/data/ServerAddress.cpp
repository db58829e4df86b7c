#include "data/ServerAddress.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QUrl>

namespace qakb {

namespace {

const QString kPasswordHelp = QStringLiteral(
    "No password is ever kept with the address: put it in ~/.pgpass, in the file PGPASSFILE names, or in a "
    "service file, and remove it here");

// The settings a libpq URL may carry (PostgreSQL 15's connection keywords),
// less the ones that hold a secret.
const QSet<QString> &knownSettings()
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char *n :
             {"host", "hostaddr", "port", "dbname", "user", "passfile", "channel_binding", "connect_timeout",
              "client_encoding", "options", "application_name", "fallback_application_name", "keepalives",
              "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout", "gssencmode",
              "sslmode", "ssl", "requiressl", "sslcompression", "sslcert", "sslkey", "sslrootcert", "sslcrl",
              "sslcrldir", "sslsni", "requirepeer", "ssl_min_protocol_version", "ssl_max_protocol_version",
              "krbsrvname", "gsslib", "service", "target_session_attrs"})
            s.insert(QString::fromLatin1(n));
        return s;
    }();
    return names;
}

// Settings whose value is one of a few words.
const QHash<QString, QStringList> &settingWords()
{
    static const QHash<QString, QStringList> words = {
        {QStringLiteral("sslmode"),
         {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"), QStringLiteral("require"),
          QStringLiteral("verify-ca"), QStringLiteral("verify-full")}},
        {QStringLiteral("gssencmode"), {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require")}},
        {QStringLiteral("channel_binding"),
         {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require")}},
        {QStringLiteral("target_session_attrs"),
         {QStringLiteral("any"), QStringLiteral("read-write"), QStringLiteral("read-only"), QStringLiteral("primary"),
          QStringLiteral("standby"), QStringLiteral("prefer-standby")}},
    };
    return words;
}

class Parser
{
public:
    Parser(const QString &url, const QString &source) : m_url(url), m_source(source) {}

    ServerAddress parse()
    {
        ServerAddress a;
        a.url = m_url;
        QString rest = schemeless();
        const int query = rest.indexOf(QLatin1Char('?'));
        const QString queryText = query < 0 ? QString() : rest.mid(query + 1);
        rest = query < 0 ? rest : rest.left(query);
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString authority = slash < 0 ? rest : rest.left(slash);
        a.database = slash < 0 ? QString() : decode(rest.mid(slash + 1), QStringLiteral("the database name"));
        const int at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userPart = authority.left(at);
            if (userPart.contains(QLatin1Char(':')))
                fail(ServerAddressError::HasPassword, QStringLiteral("a password after the user name"));
            a.user = decode(userPart, QStringLiteral("the user name"));
        }
        a.hosts = hosts(at >= 0 ? authority.mid(at + 1) : authority);
        settings(queryText, a);
        if (a.database.isEmpty())
            fail(ServerAddressError::NoDatabase, QStringLiteral("add /DBNAME after the host"));
        return a;
    }

private:
    [[noreturn]] void fail(ServerAddressError::Reason reason, const QString &detail) const
    {
        throw ServerAddressError(reason, m_source, detail);
    }

    QString schemeless() const
    {
        for (const QLatin1String scheme : {QLatin1String("postgresql://"), QLatin1String("postgres://")}) {
            if (m_url.startsWith(scheme))
                return m_url.mid(scheme.size());
        }
        fail(ServerAddressError::NotAUrl, QStringLiteral("it must start with postgresql://"));
    }

    // Percent-decoding that refuses a broken escape or text that is not UTF-8.
    QString decode(const QString &part, const QString &what) const
    {
        for (int i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            if (c.isSpace() || c == QLatin1Char('#') || c.unicode() < 0x20)
                fail(ServerAddressError::NotAUrl, QStringLiteral("%1 holds a space or control character; write it "
                                                                 "with %-escapes")
                                                      .arg(what));
            if (c == QLatin1Char('%')
                && (i + 2 >= part.size() || !isxdigit(part.at(i + 1).toLatin1()) || !isxdigit(part.at(i + 2).toLatin1())))
                fail(ServerAddressError::NotAUrl, QStringLiteral("a broken %-escape in %1").arg(what));
        }
        const QByteArray bytes = QByteArray::fromPercentEncoding(part.toUtf8());
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes)
            fail(ServerAddressError::NotAUrl, QStringLiteral("%1 is not UTF-8 text").arg(what));
        return text;
    }

    int port(const QString &text) const
    {
        bool ok = false;
        const int p = text.toInt(&ok);
        if (!ok || p < 1 || p > 65535 || text.startsWith(QLatin1Char('+')))
            fail(ServerAddressError::BadHost, QStringLiteral("port '%1' is not a number from 1 to 65535").arg(text));
        return p;
    }

    QList<ServerAddress::Host> hosts(const QString &text) const
    {
        QList<ServerAddress::Host> out;
        if (text.isEmpty())
            return out; // libpq's default: the local socket
        for (const QString &entry : text.split(QLatin1Char(','))) {
            ServerAddress::Host h;
            QString rest = entry;
            if (rest.startsWith(QLatin1Char('['))) {
                const int close = rest.indexOf(QLatin1Char(']'));
                if (close < 0)
                    fail(ServerAddressError::BadHost, QStringLiteral("an IPv6 address without its closing ]"));
                h.name = rest.mid(1, close - 1);
                rest = rest.mid(close + 1);
                if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
                    fail(ServerAddressError::BadHost, QStringLiteral("'%1' after an IPv6 address").arg(rest));
            } else {
                const int colon = rest.indexOf(QLatin1Char(':'));
                h.name = decode(colon < 0 ? rest : rest.left(colon), QStringLiteral("the host"));
                rest = colon < 0 ? QString() : rest.mid(colon);
            }
            if (rest.startsWith(QLatin1Char(':')))
                h.port = port(rest.mid(1));
            out.append(h);
        }
        return out;
    }

    void settings(const QString &text, ServerAddress &a) const
    {
        if (text.isEmpty())
            return;
        for (const QString &pair : text.split(QLatin1Char('&'))) {
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0)
                fail(ServerAddressError::NotAUrl, QStringLiteral("the setting '%1' is not NAME=VALUE").arg(pair));
            const QString name = decode(pair.left(eq), QStringLiteral("a setting's name"));
            const QString value = decode(pair.mid(eq + 1), QStringLiteral("the setting %1").arg(name));
            check(name, value);
            if (name == QLatin1String("dbname"))
                a.database = value;
            else if (name == QLatin1String("user"))
                a.user = value;
            else if (name == QLatin1String("host") && a.hosts.isEmpty())
                a.hosts.append({value, 0});
            a.settings.append({name, value});
        }
    }

    void check(const QString &name, const QString &value) const
    {
        if (name == QLatin1String("password") || name == QLatin1String("sslpassword"))
            fail(ServerAddressError::HasPassword, QStringLiteral("the setting %1").arg(name));
        if (!knownSettings().contains(name))
            fail(ServerAddressError::UnknownSetting, name);
        const QStringList words = settingWords().value(name);
        if (!words.isEmpty() && !words.contains(value))
            fail(ServerAddressError::BadSetting,
                 QStringLiteral("%1=%2; it takes one of %3").arg(name, value, words.join(QStringLiteral(", "))));
        if (name == QLatin1String("port"))
            port(value);
        // A database "name" that is itself a connection string would bring
        // settings of its own past these checks.
        if (name == QLatin1String("dbname") && (value.contains(QLatin1Char('=')) || value.contains(QLatin1String("://"))))
            fail(ServerAddressError::BadSetting, QStringLiteral("dbname must be a plain database name"));
    }

    QString m_url;
    QString m_source;
};

} // namespace

ServerAddressError::ServerAddressError(Reason reason, const QString &source, const QString &detail)
    : DataError([&] {
          const QString head = QStringLiteral("%1: ").arg(source);
          switch (reason) {
          case NotAUrl:
              return head + QStringLiteral("not a server address of the form postgresql://HOST:PORT/DBNAME (%1)").arg(detail);
          case HasPassword:
              return head + QStringLiteral("the server address holds a password (%1). %2.").arg(detail, kPasswordHelp);
          case BadHost:
              return head + QStringLiteral("the server address names its host badly: %1").arg(detail);
          case NoDatabase:
              return head + QStringLiteral("the server address names no database (%1)").arg(detail);
          case UnknownSetting:
              return head + QStringLiteral("the server address has the unknown setting '%1'").arg(detail);
          case BadSetting:
              return head + QStringLiteral("the server address has a setting it cannot take: %1").arg(detail);
          case FileUnreadable:
              return head + QStringLiteral("cannot be read (%1)").arg(detail);
          case FileNamesNoUrl:
              return head + QStringLiteral("names no server: [Server] Url= is missing or empty");
          }
          return head + detail;
      }()),
      m_reason(reason), m_source(source), m_detail(detail)
{
}

QString ServerAddressError::persianMessage() const
{
    auto isolate = [](const QString &text) { return QStringLiteral("\u2066%1\u2069").arg(text); };
    const QString source = isolate(m_source);
    const QString detail = isolate(m_detail);
    switch (m_reason) {
    case HasPassword:
        return QStringLiteral("نشانی سرور در %1 گذرواژه دارد (%2). گذرواژه هرگز کنار نشانی نگه داشته نمی‌شود: آن را در "
                              "فایل ‎~/.pgpass‎، فایلی که PGPASSFILE نام می‌برد یا فایل سرویس بگذارید و از نشانی پاک کنید.")
            .arg(source, detail);
    case FileUnreadable:
        return QStringLiteral("فایل %1 خوانده نمی‌شود (%2).").arg(source, detail);
    case FileNamesNoUrl:
        return QStringLiteral("فایل %1 نشانی سروری ندارد: کلید Url در بخش [Server] نیست یا خالی است.").arg(source);
    default:
        return QStringLiteral("نشانی سرور در %1 درست نیست (%2). شکل درست آن چنین است: %3")
            .arg(source, isolate(message()), isolate(QStringLiteral("postgresql://HOST:PORT/DBNAME")));
    }
}

QString ServerAddress::setting(const QString &name) const
{
    for (const auto &s : settings) {
        if (s.first == name)
            return s.second;
    }
    return QString();
}

ServerAddress parseServerUrl(const QString &url, const QString &source)
{
    return Parser(url, source).parse();
}

std::optional<ServerAddress> readServerFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("Files/Server.ini"));
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (!isSmallRegularFile(path, kSideFileLimit))
        throw ServerAddressError(ServerAddressError::FileUnreadable, path,
                                 QStringLiteral("not a regular file of at most %1 MB").arg(kSideFileLimit >> 20));
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw ServerAddressError(ServerAddressError::FileUnreadable, path, QStringLiteral("not an INI file"));
    // Sections and keys in any letter case, as the folder's INI files are
    // written (IniText.h).
    QVariant value;
    for (const QString &group : ini.childGroups()) {
        if (group.compare(QLatin1String("Server"), Qt::CaseInsensitive) != 0)
            continue;
        ini.beginGroup(group);
        for (const QString &key : ini.childKeys()) {
            if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
                throw ServerAddressError(ServerAddressError::HasPassword, path, QStringLiteral("the key Password"));
            if (key.compare(QLatin1String("Url"), Qt::CaseInsensitive) == 0)
                value = ini.value(key);
        }
        ini.endGroup();
    }
    // A value with commas (several hosts) reads as a list: join it again.
    const QString url = (value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                   : value.toString())
                            .trimmed();
    if (url.isEmpty())
        throw ServerAddressError(ServerAddressError::FileNamesNoUrl, path, QString());
    return parseServerUrl(url, path);
}

std::optional<ServerAddress> chooseServer(const QString &commandLineUrl, const QString &folder)
{
    if (!commandLineUrl.isEmpty())
        return parseServerUrl(commandLineUrl);
    return readServerFile(folder);
}

} // namespace qakb
