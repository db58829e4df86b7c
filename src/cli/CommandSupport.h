#pragma once
// What the commands of qakb-cli share: the malformed command line, reading
// options, printing JSON and opening the data folder.
#include "data/uDM.h"

#include <QJsonValue>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace qakb::cli {

// A malformed command line: reported with the usage text, status 2.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const QString &m) : std::runtime_error(m.toStdString()) {}
};

// Prints an object or an array as indented JSON on standard output.
void print(const QJsonValue &value);

// The value after name, removed with it from args; empty when name is absent.
QString takeOption(QStringList &args, const QString &name);
// Whether name was given; every occurrence is removed.
bool takeFlag(QStringList &args, const QString &name);
// The whole number after name (not negative); fallback when absent and not required.
int takeNumber(QStringList &args, const QString &name, int fallback, bool required);
// Refuses what is left over.
void noMoreArgs(const QStringList &args);

// The data module of the folder with its database open; commands that only
// read open the file read-only: they never change it.
std::unique_ptr<TDM> openModule(const QString &folder, Access access = Access::ReadOnly);

} // namespace qakb::cli
