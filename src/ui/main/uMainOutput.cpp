// The main window's output command for the administrator: a subject's
// questions saved to a plain-text file.
#include "ui/main/uMain.h"

#include "core/OutputFile.h"
#include "data/SubjectExport.h"
#include "data/uDM.h"
#include "ui/output/AnswerViewMenu.h"
#include "ui/output/OutputMessages.h"
#include "ui/widgets/Dialogs.h"

#include <QApplication>
#include <QProgressDialog>
#include <QScopeGuard>

using namespace qakb;
using namespace qakb::ui;

void TfMain::RzToolbarButton18Click()
{
    Dataset *subjects = m_dm->tbSubject;
    if (!subjects->isOpen() || subjects->isEmpty())
        return;
    const QString chosen = RzSaveDialog1->execute(this);
    if (chosen.isEmpty())
        return;
    const OutputName name = outputFileName(chosen, QStringLiteral(".doc"));
    if (!name.ok()) {
        Dialogs::error(this, outputNameMessage(name, chosen));
        return;
    }
    guarded(this, [&] {
        const QString title = subjects->asString(QStringLiteral("Title"));
        // A long walk shows its progress after a moment and can be cancelled.
        QProgressDialog box(QStringLiteral("در حال ذخیره سوالات ..."), QStringLiteral("انصراف"), 0,
                            m_dm->tbMain->recordCount(), this);
        box.setWindowTitle(QStringLiteral("ذخیره در فایل"));
        box.setLayoutDirection(Qt::RightToLeft);
        box.setWindowModality(Qt::WindowModal);
        box.setMinimumDuration(kExportProgressDelayMs);
        box.setAutoClose(false);
        box.setAutoReset(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        const SubjectExportResult result = exportSubject(*m_dm->tbMain, title, name.path, [&box](int done, int) {
            box.setValue(done);
            return !box.wasCanceled();
        });
        restoreCursor.dismiss();
        QApplication::restoreOverrideCursor();
        if (!result.ok && !result.cancelled)
            Dialogs::error(this, writeFailedMessage(name.path, result.error));
    });
}
