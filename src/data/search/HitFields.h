#pragma once
// The fields a search hit prints beside its rowid, shared by the search
// command and the search file's writer.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace qakb {

// What a hit prints for P and Q2: both as JSON values (as
// QJsonValue::fromVariant() and the indented writer give them), joined as the
// listing joins them (SearchJson.h). The search file keeps it per row.
QByteArray hitFields(const QVariant &p, const QVariant &q2);

// A text in JSON as QJsonDocument writes it: UTF-8, with ", \ and the
// control characters escaped, a lone surrogate as \u with lower-case digits.
void appendJsonString(QByteArray &out, const QString &text);

} // namespace qakb
