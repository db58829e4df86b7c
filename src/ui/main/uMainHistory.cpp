// The main window's commands on the change history: Ctrl+Z takes back the
// administrator's last command, and the history window lists every change.
#include "ui/main/uMain.h"

#include "data/history/History.h"
#include "data/uDM.h"
#include "ui/admin/uHistory.h"
#include "ui/widgets/Dialogs.h"

using namespace qakb;
using namespace qakb::ui;

void TfMain::UndoItemClick()
{
    if (!m_dm->AdminUser)
        return;
    history::RestoreResult r;
    bool nothing = false;
    if (!guarded(this, [&] {
            const std::optional<history::Entry> last = history::lastUndoable(m_dm->database(), history::author());
            if (!last) {
                nothing = true;
                return;
            }
            r = history::restore(m_dm->database(), last->id, history::Kind::Undo);
        }))
        return;
    if (nothing) {
        Dialogs::information(this, QStringLiteral("تغییری از شما برای برگرداندن نمانده است."));
        return;
    }
    if (!r.done) {
        QString text = r.message;
        if (!r.conflicts.isEmpty())
            text += QStringLiteral("\n\n") + r.conflicts.join(QLatin1Char('\n'));
        Dialogs::error(this, text);
        return;
    }
    showRestoredChange();
}

void TfMain::HistoryItemClick()
{
    if (!m_dm->AdminUser)
        return;
    if (!m_historyWindow) {
        m_historyWindow = new TfHistory(m_dm, this);
        connect(m_historyWindow, &TfHistory::knowledgeBaseChanged, this, &TfMain::showRestoredChange);
    }
    m_historyWindow->openFromMain(selectedSubject());
}

void TfMain::showRestoredChange()
{
    guarded(this, [this] {
        m_dm->tbSubject->refresh();
        m_dm->tbMain->refresh();
    });
    showChangedQuestions();
}
