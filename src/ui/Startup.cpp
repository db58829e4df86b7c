#include "Startup.h"

#include "main/uMain.h"
#include "admin/MoveUnit.h"
#include "main/uView.h"
#include "search/uSearch.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QToolTip>

namespace qakb::ui {

namespace {

class HintStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 200;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void setupApplicationLook(QApplication &app)
{
    app.setLayoutDirection(Qt::RightToLeft);
    // The design's fonts are rarely installed; Persian fonts from Debian stand in.
    QFont::insertSubstitutions(QStringLiteral("B Koodak"), {QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")});
    QFont::insertSubstitutions(QStringLiteral("B Davat"), {QStringLiteral("Titr"), QStringLiteral("Nazli")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans"),
                                                          QStringLiteral("Nazli")});
    app.setStyle(new HintStyle);
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, QColor(0xEE, 0xEB, 0xDD));
    tip.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tip);
    app.setStyleSheet(QStringLiteral("QToolTip { background-color: #EEEBDD; color: black; border: 1px solid #C0B681;"
                                     " border-radius: 6px; padding: 3px; font: 8pt \"Tahoma\"; qproperty-alignment: AlignCenter; }"));
}

void createWorkingWindows()
{
    fMain = new TfMain;
    guarded(fMain, [] { fMain->FormCreate(); });
    fSearch = new TfSearch(fMain);
    guarded(fMain, [] { fSearch->FormCreate(); });
    MoveForm = new TMoveForm(fMain);
    guarded(fMain, [] { MoveForm->FormCreate(); });
    fView = new TfView(fMain);
}

void destroyWorkingWindows()
{
    delete fView;
    fView = nullptr;
    delete MoveForm;
    MoveForm = nullptr;
    delete fSearch;
    fSearch = nullptr;
    delete fMain;
    fMain = nullptr;
}

} // namespace qakb::ui
