#pragma once
// The fields a search hit prints beside its rowid, shared by the search
// command and the search file's writer.
#include <QByteArray>
#include <QVariant>

namespace qakb::cli {

// What a hit prints for P and Q2: both as JSON values (as
// QJsonValue::fromVariant() and the indented writer give them), joined as the
// listing joins them (SearchJson.h). The search file keeps it per row.
QByteArray hitFields(const QVariant &p, const QVariant &q2);

} // namespace qakb::cli
