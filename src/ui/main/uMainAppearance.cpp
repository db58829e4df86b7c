// The main window's appearance commands: the about window and the design
// menu, which opens the design dialog and shows what it saved at once.
#include "ui/main/uMain.h"

#include "core/ColorText.h"
#include "ui/appearance/uAbout.h"
#include "ui/appearance/uDesign.h"
#include "data/uDM.h"
#include "render/Colors.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"

#include <QAction>
#include <QMenu>

using namespace qakb;
using namespace qakb::ui;

void TfMain::buildDesignMenu()
{
    connect(AdvGlowButton1, &QAbstractButton::clicked, this, &TfMain::AdvGlowButton1Click);

    QMenu *n3 = N7->addMenu(QStringLiteral("گرافیک"));
    n3->menuAction()->setObjectName(QStringLiteral("N3"));
    QMenu *n30 = n3->addMenu(QStringLiteral("صفحه اصلی"));
    n30->menuAction()->setObjectName(QStringLiteral("N30"));
    QMenu *n22 = n30->addMenu(QStringLiteral("آیکن ها"));
    n22->menuAction()->setObjectName(QStringLiteral("N22"));
    // Each entry's hint names the appearance entry it opens.
    auto entry = [this](QMenu *menu, const char *name, const QString &caption, const char *entryName,
                        void (TfMain::*handler)(QAction *)) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromLatin1(entryName));
        a->setStatusTip(QString::fromLatin1(entryName));
        connect(a, &QAction::triggered, this, [this, a, handler] { (this->*handler)(a); });
    };
    entry(n22, "N23", QStringLiteral("آرم یک"), "Arm1", &TfMain::N23Click);
    entry(n22, "N24", QStringLiteral("آرم دو"), "Arm2", &TfMain::N23Click);
    entry(n22, "N25", QStringLiteral("جستجو"), "Search", &TfMain::N23Click);
    entry(n22, "N26", QStringLiteral("درباره نرم افزار"), "Software", &TfMain::N23Click);
    entry(n22, "N27", QStringLiteral("فونت"), "Font", &TfMain::N23Click);
    entry(n22, "N28", QStringLiteral("خروج"), "Exit", &TfMain::N23Click);
    entry(n22, "N29", QStringLiteral("کوچک نمایی"), "Minimize", &TfMain::N23Click);
    entry(n30, "N31", QStringLiteral("زمینه"), "MainBack", &TfMain::N31Click);
    entry(n30, "N32", QStringLiteral("پنجره موضوعات"), "Tree", &TfMain::N32Click);
    entry(n30, "N33", QStringLiteral("بخش سوالات"), "List", &TfMain::N33Click);
    // The about-the-centre button has no design page: its entry opens nothing
    // and is shown greyed so that nobody waits for it.
    QAction *n34 = n30->addAction(QStringLiteral("درباره مرکز/موسسه"));
    n34->setObjectName(QStringLiteral("N34"));
    n34->setToolTip(QStringLiteral("Markaz"));
    n34->setStatusTip(QStringLiteral("Markaz"));
    n34->setEnabled(false);
    // The subject search button has an entry and the icon page refreshes it.
    entry(n30, "N39", QStringLiteral("جستجو در درخت"), "TreeSearch", &TfMain::N23Click);
    entry(n3, "N35", QStringLiteral("صفحه ورودی"), "Login", &TfMain::N35Click);
    entry(n3, "N36", QStringLiteral("درباره نرم افزار"), "About", &TfMain::N36Click);
}

void TfMain::AdvGlowButton1Click()
{
    if (m_windows.about)
        m_windows.about->exec();
}

void TfMain::setWindowColour(const QString &colourText)
{
    const auto value = colorFromText(colourText.trimmed());
    if (!value)
        return;
    const QColor colour = colorFromValue(*value);
    if (!colour.isValid())
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

namespace {

PictureButton *buttonOf(TfMain *w, const QString &entry)
{
    const QHash<QString, PictureButton *> buttons = {
        {QStringLiteral("Arm1"), w->AdvGlowButton4},    {QStringLiteral("Arm2"), w->AdvGlowButton5},
        {QStringLiteral("Search"), w->AdvGlowButton2},  {QStringLiteral("Software"), w->AdvGlowButton1},
        {QStringLiteral("Font"), w->AdvGlowButton3},    {QStringLiteral("Exit"), w->AdvGlowButton7},
        {QStringLiteral("Minimize"), w->AdvGlowButton8}, {QStringLiteral("TreeSearch"), w->AdvGlowButton6}};
    return buttons.value(entry);
}

} // namespace

void TfMain::N23Click(QAction *entry)
{
    if (!m_windows.design)
        return;
    const QString name = entry->toolTip();
    if (m_windows.design->openPage(LookPage::Icon, name, entry->text())) {
        if (PictureButton *button = buttonOf(this, name))
            SetIcon(button, name);
    }
}

void TfMain::N31Click(QAction *entry)
{
    if (!m_windows.design)
        return;
    const auto saved = m_windows.design->openPage(LookPage::Main, entry->toolTip(), entry->text());
    if (!saved)
        return;
    LoadJpegPic(ImageMain, QStringLiteral("MainBack"));
    LoadJpegPic(ImageNull, QStringLiteral("NullPage"));
    setWindowColour(saved->text(QStringLiteral("MainColorEdit")));
}

void TfMain::N32Click(QAction *entry)
{
    if (m_windows.design && m_windows.design->openPage(LookPage::Subject, entry->toolTip(), entry->text()))
        SetSubject();
}

void TfMain::N33Click(QAction *entry)
{
    if (m_windows.design && m_windows.design->openPage(LookPage::Qlist, entry->toolTip(), entry->text())) {
        SetQlist();
        DBGrid1->viewport()->update();
    }
}

void TfMain::N35Click(QAction *entry)
{
    // The login window shows a saved look the next time it is shown.
    if (m_windows.design)
        m_windows.design->openPage(LookPage::Login, entry->toolTip(), entry->text());
}

void TfMain::N36Click(QAction *entry)
{
    if (m_windows.design && m_windows.design->openPage(LookPage::About, entry->toolTip(), entry->text())
        && m_windows.about)
        m_windows.about->reloadLook();
}
