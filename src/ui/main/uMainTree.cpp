// The main window's subject tree commands: insert, rename, delete, reorder
// and move. Each is one transaction (SubjectEditor); the tree then changes in
// the one place that changed instead of being built again.
#include "ui/main/uMain.h"

#include "ui/BackupWork.h"

#include "data/SubjectEditor.h"
#include "ui/admin/MoveUnit.h"
#include "ui/admin/uInsTree.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/SubjectTree.h"

#include "ui/widgets/WidgetHelpers.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

using namespace qakb;
using namespace qakb::ui;

namespace {

const QString kChooseBranch = QStringLiteral("شاخه موردنظر را انتخاب نمایید");
const QString kConfirmDelete = QStringLiteral("آیا از حذف شاخه اطمینان دارید؟");
const QString kWrongBranch = QStringLiteral("شاخه انتخابی صحیح نمی باشد");
const QString kSubjectGone = QStringLiteral("شاخه انتخاب شده دیگر وجود ندارد؛ چیزی تغییر نکرد.");
const QString kTitleTooLong = QStringLiteral("عنوان شاخه بیش از حد طولانی است؛ چیزی تغییر نکرد.");
const QString kTitleBlank = QStringLiteral("عنوان شاخه نمی تواند خالی باشد؛ عنوان قبلی باقی ماند.");

// True when nothing of the text would show: only blanks, control and format
// characters (a zero-width non-joiner alone, say).
bool isBlankTitle(const QString &title)
{
    return std::all_of(title.cbegin(), title.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// Runs a tree command; the refusals of the editor are said in Persian.
template<class F>
void treeCommand(QWidget *window, F &&f)
{
    guarded(window, [&] {
        try {
            f();
        } catch (const SubjectEditError &e) {
            switch (e.fault()) {
            case SubjectEditError::Fault::NoSuchSubject:
            case SubjectEditError::Fault::NoSuchParent:
                Dialogs::error(window, kSubjectGone);
                break;
            case SubjectEditError::Fault::TitleTooLong:
                Dialogs::error(window, kTitleTooLong);
                break;
            case SubjectEditError::Fault::IntoOwnBranch:
                Dialogs::information(window, kWrongBranch);
                break;
            }
        }
    });
}

} // namespace

qint64 TfMain::selectedSubject() const
{
    if (!m_dm->tbSubject->isOpen() || m_dm->tbSubject->isEmpty())
        return 0;
    return dxDBTreeView1->currentSubjectId();
}

void TfMain::buildTreeInsertMenu(QToolButton *button)
{
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    N20 = PopupMenu3->addAction(QStringLiteral("درج در ریشه"));
    N20->setObjectName(QStringLiteral("N20"));
    N21 = PopupMenu3->addAction(QStringLiteral("درج در زیرشاخه"));
    N21->setObjectName(QStringLiteral("N21"));
    connect(N20, &QAction::triggered, this, &TfMain::N20Click);
    connect(N21, &QAction::triggered, this, &TfMain::N21Click);
    button->setMenu(PopupMenu3);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setEnabled(true);
    connect(dxDBTreeView1, &SubjectTree::titleEdited, this, &TfMain::renameSubject);
}

void TfMain::insertSubject(bool underSelected)
{
    if (!m_windows.inserter)
        return;
    const qint64 parent = underSelected ? selectedSubject() : 0;
    const qint64 id = m_windows.inserter->insertSubject(
        underSelected ? TfInsTree::Place::Child : TfInsTree::Place::Root, parent);
    if (id == 0)
        return;
    const QString title = m_windows.inserter->insertedTitle();
    treeCommand(this, [&] {
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.addNode(id, parent, QVariant(), title); }, id);
    });
}

void TfMain::N20Click()
{
    insertSubject(false);
}

void TfMain::N21Click()
{
    insertSubject(true);
}

void TfMain::RzToolbarButton9Click()
{
    if (selectedSubject() == 0)
        return;
    dxDBTreeView1->editSelectedTitle(SubjectEditor::kTitleMaxLength);
}

void TfMain::renameSubject(qint64 id, const QString &title)
{
    if (isBlankTitle(title)) {
        Dialogs::information(this, kTitleBlank);
        return;
    }
    treeCommand(this, [&] {
        SubjectEditor(m_dm->database()).rename(id, title);
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.setTitle(id, title); });
    });
}

void TfMain::RzToolbarButton8Click()
{
    const qint64 id = selectedSubject();
    if (id == 0)
        return;
    if (!Dialogs::confirm(this, kConfirmDelete))
        return;
    // A server's backups are its own.
    if (!m_dm->usesServer() && !backupBeforeChange(this, m_dm->dataFolder(), progressDelayMs))
        return;
    treeCommand(this, [&] {
        // The neighbour the tree selects afterwards: the next sibling, else
        // the one before, else the parent.
        SubjectTreeModel *model = dxDBTreeView1->subjectModel();
        const qint64 parent = model->parentIdOf(id);
        const QVector<qint64> siblings = model->childIds(parent);
        const int at = int(siblings.indexOf(id));
        qint64 next = parent;
        if (at + 1 < siblings.size())
            next = siblings.at(at + 1);
        else if (at > 0)
            next = siblings.at(at - 1);
        {
            BusyCursor busy;
            SubjectEditor(m_dm->database()).deleteBranch(id);
        }
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.removeBranch(id); }, next);
    });
}

void TfMain::moveAmongSiblings(bool up)
{
    const qint64 id = selectedSubject();
    if (id == 0) {
        Dialogs::information(this, kChooseBranch);
        return;
    }
    treeCommand(this, [&] {
        SubjectEditor editor(m_dm->database());
        const SubjectEditor::Reorder r = up ? editor.moveUp(id) : editor.moveDown(id);
        if (!r.moved)
            return;
        QVector<QPair<qint64, QVariant>> orders;
        for (const SubjectEditor::OrderChange &c : r.written)
            orders.append({c.id, c.itemOrder});
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.setOrders(orders); }, id);
    });
}

void TfMain::RzToolbarButton11Click()
{
    moveAmongSiblings(true);
}

void TfMain::RzToolbarButton12Click()
{
    moveAmongSiblings(false);
}

void TfMain::RzToolbarButton7Click()
{
    const qint64 id = selectedSubject();
    if (id == 0)
        return;
    treeCommand(this, [&] {
        if (!SubjectEditor(m_dm->database()).moveToRoot(id))
            return;
        const QVariant order = dxDBTreeView1->subjectModel()->itemOrderOf(id);
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.moveNode(id, 0, order); }, id);
    });
}

void TfMain::RzToolbarButton10Click()
{
    const qint64 id = selectedSubject();
    if (!m_windows.picker || id == 0)
        return;
    const std::optional<qint64> target = m_windows.picker->pick(TMoveForm::PickAction::MoveTree, id);
    if (!target)
        return;
    treeCommand(this, [&] {
        SubjectEditor(m_dm->database()).moveUnder(id, *target);
        const QVariant order = dxDBTreeView1->subjectModel()->itemOrderOf(id);
        dxDBTreeView1->applyEdit([&](SubjectTreeModel &m) { m.moveNode(id, *target, order); }, id);
    });
}
