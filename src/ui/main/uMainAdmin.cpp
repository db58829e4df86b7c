// The main window's administrator commands on questions and subjects.
#include "ui/main/uMain.h"

#include "ui/admin/MoveUnit.h"
#include "ui/admin/uPassword.h"
#include "data/uDM.h"
#include "data/history/History.h"
#include "ui/widgets/Dialogs.h"

#include <QAction>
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
        {"RzToolbarButton3", &TfMain::RzToolbarButton3Click},
        {"RzToolbarButton4", &TfMain::RzToolbarButton4Click},
        {"RzToolbarButton5", &TfMain::RzToolbarButton5Click},
        {"RzToolbarButton6", &TfMain::RzToolbarButton6Click},
        {"RzToolbarButton7", &TfMain::RzToolbarButton7Click},
        {"RzToolbarButton8", &TfMain::RzToolbarButton8Click},
        {"RzToolbarButton9", &TfMain::RzToolbarButton9Click},
        {"RzToolbarButton10", &TfMain::RzToolbarButton10Click},
        {"RzToolbarButton11", &TfMain::RzToolbarButton11Click},
        {"RzToolbarButton12", &TfMain::RzToolbarButton12Click},
        {"RzToolbarButton17", &TfMain::RzToolbarButton17Click},
        {"RzToolbarButton18", &TfMain::RzToolbarButton18Click},
    };
    for (const auto &[name, handler] : commands) {
        auto *button = findChild<QToolButton *>(QString::fromLatin1(name));
        if (!button)
            continue;
        button->setEnabled(true);
        connect(button, &QToolButton::clicked, this, handler);
    }
    if (auto *insert = findChild<QToolButton *>(QStringLiteral("RzMenuToolbarButton1")))
        buildTreeInsertMenu(insert);
}

void TfMain::N11Click()
{
    if (m_windows.password)
        m_windows.password->exec();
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
        history::Command cmd(m_dm->database(), history::Kind::QuestionMove, *target);
        writeField(questions, QStringLiteral("P"), *target);
        cmd.close();
    });
    showChangedQuestions();
}
