#pragma once
// Runs one of the built programs as a user would, to the end.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

struct ProgramRun
{
    int status = -1; // -1: it did not exit normally
    QByteArray out;
    QByteArray err;
};

// Standard input is closed at once.
ProgramRun runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
