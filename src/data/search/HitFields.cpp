#include "data/search/HitFields.h"

#include "match/SearchJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <string>

namespace qakb {

// A text in JSON as QJsonDocument writes it: UTF-8, with ", \ and the
// control characters escaped, a lone surrogate as \u with lower-case digits.
void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string json = "\"";
    const QStringView view(text);
    qsizetype start = 0;
    const auto well = [&](qsizetype end) {
        const QByteArray utf8 = view.mid(start, end - start).toUtf8();
        searchjson::appendEscaped(json, std::string_view(utf8.constData(), size_t(utf8.size())));
    };
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t u = view[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            ++i;
        } else if (QChar::isSurrogate(u)) {
            well(i);
            json += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                json += hex[(u >> shift) & 0xf];
            start = i + 1;
        }
    }
    well(view.size());
    json += '"';
    out.append(json.data(), qsizetype(json.size()));
}

// A value as QJsonValue::fromVariant() and the indented writer give it.
void appendJsonValue(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out += "null";
        return;
    case QMetaType::LongLong:
    case QMetaType::Int:
        out += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        return;
    default: {
        // Anything else, seldom: as Qt writes it.
        const QByteArray one = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
        out += one.mid(1, one.size() - 2);
    }
    }
}

QByteArray hitFields(const QVariant &p, const QVariant &q2)
{
    QByteArray out;
    appendJsonValue(out, p);
    out.append(searchjson::kBetweenPAndQ2.data(), qsizetype(searchjson::kBetweenPAndQ2.size()));
    appendJsonValue(out, q2);
    return out;
}

} // namespace qakb
