// The main window's administrator commands on questions and subjects.
#include "uMain.h"

#include "admin/MoveUnit.h"
#include "uDM.h"
#include "widgets/Dialogs.h"

#include <QToolButton>

using namespace qakb;
using namespace qakb::ui;

namespace {

// Writes one field of the current record; a failed post leaves no pending edit.
void writeField(Dataset *ds, const QString &field, qint64 value)
{
    ds->edit();
    try {
        ds->setValue(field, value);
        ds->post();
    } catch (...) {
        ds->cancel();
        throw;
    }
}

} // namespace

void TfMain::connectAdminCommands()
{
    const QList<QPair<const char *, void (TfMain::*)()>> commands = {
        {"RzToolbarButton6", &TfMain::RzToolbarButton6Click},
        {"RzToolbarButton10", &TfMain::RzToolbarButton10Click},
        {"RzToolbarButton18", &TfMain::RzToolbarButton18Click},
    };
    for (const auto &[name, handler] : commands) {
        auto *button = findChild<QToolButton *>(QString::fromLatin1(name));
        if (!button)
            continue;
        button->setEnabled(true);
        connect(button, &QToolButton::clicked, this, handler);
    }
}

void TfMain::RzToolbarButton6Click()
{
    Dataset *questions = m_dm->tbMain;
    if (!m_windows.picker || !questions->isOpen() || questions->rowId() == 0)
        return;
    const qint64 question = questions->rowId();
    const std::optional<qint64> target = m_windows.picker->pick(TMoveForm::PickAction::MoveQA);
    if (!target)
        return;
    guarded(this, [&] {
        // The picker ran modally; the question must still be the one it was for.
        if (questions->rowId() != question)
            throw DataError(QStringLiteral("The question changed while the subject was chosen"));
        writeField(questions, QStringLiteral("P"), *target);
    });
}

void TfMain::RzToolbarButton10Click()
{
    Dataset *subjects = m_dm->tbSubject;
    if (!m_windows.picker || !subjects->isOpen() || subjects->rowId() == 0)
        return;
    const qint64 subject = subjects->asInteger(QStringLiteral("SubID"));
    const std::optional<qint64> target = m_windows.picker->pick(TMoveForm::PickAction::MoveTree, subject);
    if (!target)
        return;
    guarded(this, [&] {
        if (!subjects->locate(QStringLiteral("SubID"), subject))
            throw DataError(QStringLiteral("The subject %1 no longer exists").arg(subject));
        writeField(subjects, QStringLiteral("Parent"), *target);
    });
}
