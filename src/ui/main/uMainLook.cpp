// The main window's look: each routine finds its entry in the graphics store
// afresh and copies it into one control. A value that cannot be read keeps the
// control's present look; nothing here stops the window from opening.
#include "ui/main/uMain.h"

#include "core/ColorText.h"
#include "data/uDM.h"
#include "render/Colors.h"
#include "ui/widgets/LookPicture.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/SubjectTree.h"

#include <optional>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kHeight = QStringLiteral("Height");
const QString kWidth = QStringLiteral("Width");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");

std::optional<QColor> entryColor(TDM *dm, const QString &field)
{
    const auto value = colorFromText(dm->tbGraphic->asString(field));
    if (!value)
        return std::nullopt;
    const QColor c = colorFromValue(*value);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

std::optional<int> entryNumber(TDM *dm, const QString &field)
{
    const QVariant v = dm->tbGraphic->value(field);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (v.isNull() || !ok)
        return std::nullopt;
    return n;
}

// Height, width, left and top of the current entry; nothing changes when one is unreadable.
void applyPlace(TDM *dm, QWidget *w)
{
    const auto h = entryNumber(dm, kHeight), wd = entryNumber(dm, kWidth), l = entryNumber(dm, kLeft),
               t = entryNumber(dm, kTop);
    if (h && wd && l && t)
        w->setGeometry(*l, *t, *wd, *h);
}

bool findEntry(TDM *dm, const QString &name)
{
    try {
        return dm->findGraphic(name);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void TfMain::LoadJpegPic(PictureBox *box, const QString &name)
{
    if (!findEntry(m_dm, name))
        return;
    applyLookPicture(box, m_dm->graphicPicture(), name, "JPEG");
}

void TfMain::LoadIconPic(PictureButton *button)
{
    // The caller has just found the entry; its name only labels a report.
    QString name;
    try {
        name = m_dm->tbGraphic->asString(QStringLiteral("GName"));
    } catch (const std::exception &) {
    }
    applyLookPicture(button, m_dm->graphicPicture(), name, nullptr);
}

void TfMain::SetIcon(PictureButton *button, const QString &name)
{
    if (!findEntry(m_dm, name))
        return;
    try {
        if (!m_dm->tbGraphic->asBoolean(QStringLiteral("Visible"))) {
            button->setVisible(false);
            return;
        }
        button->setVisible(true);
        applyPlace(m_dm, button);
        button->setToolTip(m_dm->tbGraphic->asString(QStringLiteral("Hint")));
        LoadIconPic(button);
    } catch (const std::exception &) {
        // An entry without one of its fields keeps the button's look.
    }
}

void TfMain::SetSubject()
{
    if (!findEntry(m_dm, QStringLiteral("Tree")))
        return;
    try {
        const bool subjects = m_dm->tbGraphic->asBoolean(QStringLiteral("Visible"));
        const bool keywords = m_dm->tbGraphic->asBoolean(QStringLiteral("Visible2"));
        SubjectPageCtrl->setTabVisible(TabSubject, subjects);
        SubjectPageCtrl->setTabVisible(TabKeyword, keywords);
        if (const auto c = entryColor(m_dm, QStringLiteral("Color1")))
            dxDBTreeView1->setBackgroundColor(*c);
        if (const auto c = entryColor(m_dm, QStringLiteral("Color2")))
            KeywordColor = *c;
        applyPlace(m_dm, SubjectPageCtrl);
        if (keywords)
            SubjectPageCtrl->setActivePage(TabKeyword);
        if (subjects)
            SubjectPageCtrl->setActivePage(TabSubject);
    } catch (const std::exception &) {
    }
}

void TfMain::SetQlist()
{
    if (!findEntry(m_dm, QStringLiteral("List")))
        return;
    try {
        if (const auto c = entryColor(m_dm, QStringLiteral("Color1")))
            DBGridColor = *c;
        if (const auto c = entryColor(m_dm, QStringLiteral("Color2")))
            SelectColor = *c;
        DBGrid1->setRowColors(DBGridColor, SelectColor);
        applyPlace(m_dm, QlistPageCtrl);
    } catch (const std::exception &) {
    }
}
