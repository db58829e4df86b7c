#include "cli/CommandSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace qakb::cli {

void print(const QJsonValue &value)
{
    QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    const QByteArray out = doc.toJson(QJsonDocument::Indented);
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);
}

QString takeOption(QStringList &args, const QString &name)
{
    const int i = args.indexOf(name);
    if (i < 0)
        return QString();
    if (i + 1 >= args.size())
        throw UsageError(QStringLiteral("%1 needs a value").arg(name));
    const QString v = args.at(i + 1);
    args.remove(i, 2);
    return v;
}

bool takeFlag(QStringList &args, const QString &name)
{
    return args.removeAll(name) > 0;
}

int takeNumber(QStringList &args, const QString &name, int fallback, bool required)
{
    const QString v = takeOption(args, name);
    if (v.isEmpty()) {
        if (required)
            throw UsageError(QStringLiteral("%1 is required").arg(name));
        return fallback;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < 0)
        throw UsageError(QStringLiteral("%1 needs a whole number, not '%2'").arg(name, v));
    return n;
}

void noMoreArgs(const QStringList &args)
{
    if (!args.isEmpty())
        throw UsageError(QStringLiteral("unexpected argument '%1'").arg(args.first()));
}

std::unique_ptr<TDM> openModule(const QString &folder, Access access)
{
    auto dm = std::make_unique<TDM>(folder);
    dm->openDatabase(access);
    return dm;
}

} // namespace qakb::cli
