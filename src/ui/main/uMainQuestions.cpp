// The main window's commands on the questions of the selected subject: new,
// delete, edit, and the answer view's "نمایش", which shows the question in the
// editor's window of its own.
#include "ui/main/uMain.h"

#include "ui/admin/uQAEdit.h"
#include "data/uDM.h"
#include "data/history/History.h"
#include "ui/widgets/Dialogs.h"

using namespace qakb;
using namespace qakb::ui;

void TfMain::RzToolbarButton3Click()
{
    if (!m_windows.editor)
        return;
    m_windows.editor->openNew();
    showChangedQuestions();
}

void TfMain::RzToolbarButton4Click()
{
    Dataset *questions = m_dm->tbMain;
    if (!questions->isOpen() || questions->isEmpty())
        return;
    if (!Dialogs::confirm(this, QStringLiteral("آیا از حذف سوال اطمینان دارید؟")))
        return;
    guarded(this, [this, questions] {
        history::Command cmd(m_dm->database(), history::Kind::QuestionDelete, questions->asInteger(QStringLiteral("P")));
        questions->remove();
        cmd.close();
    });
    showChangedQuestions();
}

void TfMain::RzToolbarButton5Click()
{
    if (!m_windows.editor)
        return;
    m_windows.editor->openEdit();
    showChangedQuestions();
}

void TfMain::RzToolbarButton13Click()
{
    if (m_windows.editor)
        m_windows.editor->openView();
}
