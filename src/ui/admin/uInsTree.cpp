#include "ui/admin/uInsTree.h"

#include "data/SubjectEditor.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace qakb;
using namespace qakb::ui;

TfInsTree *fInsTree = nullptr;

TfInsTree::TfInsTree(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fInsTree"));
    setWindowTitle(QStringLiteral("درج در درخت"));
    setLayoutDirection(Qt::RightToLeft);
    setFixedSize(336, 93);

    RzLabel1 = new QLabel(QStringLiteral("عنوان شاخه"), this);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    InsertEdit = new QLineEdit(this);
    InsertEdit->setObjectName(QStringLiteral("InsertEdit"));
    InsertEdit->setMaxLength(SubjectEditor::kTitleMaxLength);
    RzLabel1->setBuddy(InsertEdit);
    AdvGlowButton1 = new QPushButton(QStringLiteral("درج"), this);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setDefault(true); // Enter in the title box inserts
    AdvGlowButton2 = new QPushButton(QStringLiteral("صرفنظر"), this);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    AdvGlowButton2->setAutoDefault(false);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfInsTree::AdvGlowButton1Click);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TfInsTree::AdvGlowButton2Click);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 8);
    grid->addWidget(RzLabel1, 0, 0);
    grid->addWidget(InsertEdit, 0, 1, 1, 3);
    grid->addWidget(AdvGlowButton1, 1, 2);
    grid->addWidget(AdvGlowButton2, 1, 3);
    grid->setColumnStretch(1, 1);
}

qint64 TfInsTree::insertSubject(Place place, qint64 parentId)
{
    InsType = place;
    m_parent = parentId;
    m_inserted = 0;
    m_insertedTitle.clear();
    InsertEdit->setFocus();
    InsertEdit->selectAll();
    exec();
    return m_inserted;
}

void TfInsTree::AdvGlowButton1Click()
{
    guarded(this, [this] {
        SubjectEditor editor(m_dm->database());
        const qint64 parent = InsType == Place::Child ? m_parent : 0;
        try {
            const QString title = InsertEdit->text();
            m_inserted = editor.insert(parent, title);
            m_insertedTitle = title;
        } catch (const SubjectEditError &e) {
            if (e.fault() != SubjectEditError::Fault::NoSuchParent)
                throw;
            Dialogs::error(this, QStringLiteral("شاخه انتخاب شده دیگر وجود ندارد؛ چیزی درج نشد."));
            return;
        }
        accept();
    });
}

void TfInsTree::AdvGlowButton2Click()
{
    reject();
}
