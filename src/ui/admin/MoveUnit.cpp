#include "ui/admin/MoveUnit.h"

#include "core/ColorText.h"
#include "core/Text.h"
#include "data/uDM.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/SubjectTree.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TMoveForm *MoveForm = nullptr;

namespace {

const QString kSubId = QStringLiteral("SubID");
const QString kNotFound = QStringLiteral("عبارت مورد نظر يافت نشد!");
const QString kWrongBranch = QStringLiteral("شاخه انتخابی صحیح نمی باشد");

QIcon findIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5A, 0x3A, 0x10), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1.5));
    p.setBrush(QColor(0xCF, 0xE3, 0xF2));
    p.drawEllipse(QPointF(7, 7), 4.5, 4.5);
    return QIcon(pm);
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false); // Enter belongs to the find box
    b->setMinimumWidth(80);
    return b;
}

} // namespace

TMoveForm::TMoveForm(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("MoveForm"));
    setWindowTitle(QStringLiteral("انتخاب شاخه"));
    setLayoutDirection(Qt::RightToLeft);
    setFixedSize(322, 456);

    RzLabel1 = new QLabel(QStringLiteral("شاخه موردنظر خود را انتخاب و تأييد نماييد"), this);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));

    dxDBTreeView2 = new SubjectTree(this);
    dxDBTreeView2->setObjectName(QStringLiteral("dxDBTreeView2"));

    TreeSearchEdit = new QLineEdit(this);
    TreeSearchEdit->setObjectName(QStringLiteral("TreeSearchEdit"));
    TreeSearchEdit->installEventFilter(this);
    RzToolbarButton1 = toolButton(this, "RzToolbarButton1", QStringLiteral("جستجو"));
    RzToolbarButton1->setIcon(findIcon());
    RzToolbarButton2 = toolButton(this, "RzToolbarButton2", QStringLiteral("قبلی"));
    RzToolbarButton2->setText(QStringLiteral("▲"));
    RzToolbarButton3 = toolButton(this, "RzToolbarButton3", QStringLiteral("بعدی"));
    RzToolbarButton3->setText(QStringLiteral("▼"));
    connect(RzToolbarButton1, &QToolButton::clicked, this, &TMoveForm::RzToolbarButton1Click);
    connect(RzToolbarButton2, &QToolButton::clicked, this, &TMoveForm::RzToolbarButton2Click);
    connect(RzToolbarButton3, &QToolButton::clicked, this, &TMoveForm::RzToolbarButton3Click);

    RzBitBtn2 = pushButton(this, "RzBitBtn2", QStringLiteral("تأييد"));
    RzBitBtn1 = pushButton(this, "RzBitBtn1", QStringLiteral("صرفنظر"));
    connect(RzBitBtn2, &QPushButton::clicked, this, &TMoveForm::RzBitBtn2Click);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TMoveForm::RzBitBtn1Click);

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(2);
    findRow->addWidget(TreeSearchEdit, 1);
    findRow->addWidget(RzToolbarButton1);
    findRow->addWidget(RzToolbarButton2);
    findRow->addWidget(RzToolbarButton3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RzBitBtn2);
    buttons->addWidget(RzBitBtn1);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(RzLabel1);
    layout->addWidget(dxDBTreeView2, 1);
    layout->addLayout(findRow);
    layout->addLayout(buttons);

    setTabOrder(dxDBTreeView2, TreeSearchEdit);
    setTabOrder(TreeSearchEdit, RzToolbarButton1);
    setTabOrder(RzToolbarButton1, RzToolbarButton2);
    setTabOrder(RzToolbarButton2, RzToolbarButton3);
    setTabOrder(RzToolbarButton3, RzBitBtn2);
    setTabOrder(RzBitBtn2, RzBitBtn1);
}

TMoveForm::~TMoveForm()
{
    if (MoveForm == this)
        MoveForm = nullptr;
}

void TMoveForm::FormCreate()
{
    setTreeRightToLeft(dxDBTreeView2);
    dxDBTreeView2->bind(m_dm->SubHTable);
}

void TMoveForm::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xF7, 0xF3, 0xE6));
    g.setColorAt(1, QColor(0xCF, 0xC1, 0x92));
    p.fillRect(rect(), g);
    QDialog::paintEvent(event);
}

void TMoveForm::applyTreeColours()
{
    QColor back(Qt::white);
    try {
        if (m_dm->tbGraphic->isOpen() && m_dm->findGraphic(QStringLiteral("Tree"))) {
            if (const auto value = colorFromText(m_dm->tbGraphic->asString(QStringLiteral("Color1")))) {
                const QColor c = colorFromValue(*value);
                if (c.isValid() && c.alpha() == 255)
                    back = c;
            }
        }
    } catch (const std::exception &) {
        // An unreadable look leaves the plain colours.
    }
    dxDBTreeView2->setBackgroundColor(back);
    QPalette pal = dxDBTreeView2->palette();
    pal.setColor(QPalette::Text, readableTextColour(back));
    dxDBTreeView2->setPalette(pal);
}

void TMoveForm::showEvent(QShowEvent *event)
{
    applyTreeColours(); // the design dialog may have changed the look since
    // Changes posted through the other subject cursor reach the tree now.
    guarded(this, [this] {
        if (m_dm->SubHTable->isOpen())
            m_dm->SubHTable->recordCount();
    });
    QDialog::showEvent(event);
    dxDBTreeView2->setFocus();
}

bool TMoveForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeSearchEdit && event->type() == QEvent::KeyPress)
        return TreeSearchEditKeyPress(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

bool TMoveForm::TreeSearchEditKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    RzToolbarButton1Click();
    return true;
}

// ---------------------------------------------------------------------------
// Find

void TMoveForm::notFound()
{
    Dialogs::information(this, kNotFound);
}

void TMoveForm::showMatch()
{
    m_dm->SubHTable->locate(kSubId, m_dm->QryTreeSearch->value(kSubId));
}

void TMoveForm::RzToolbarButton1Click()
{
    guarded(this, [this] {
        Query *q = m_dm->QryTreeSearch;
        q->close();
        // Either spelling of kaf and yeh, typed or stored, matches either.
        q->setSql(QStringLiteral("Select SubID From Subject\r\nWhere kafyeh(Title) Like ?"));
        q->setParams({QLatin1Char('%') + kafYehForm(TreeSearchEdit->text()) + QLatin1Char('%')});
        q->open();
        q->first();
        m_match = 0;
        if (q->eof()) {
            notFound();
            return;
        }
        showMatch();
    });
}

void TMoveForm::RzToolbarButton2Click()
{
    guarded(this, [this] {
        Query *q = m_dm->QryTreeSearch;
        if (m_match < 0 || !q->isOpen())
            return; // no find yet
        if (m_match == 0) {
            notFound();
            return;
        }
        --m_match;
        q->first();
        for (int i = 0; i < m_match; ++i)
            q->next();
        showMatch();
    });
}

void TMoveForm::RzToolbarButton3Click()
{
    guarded(this, [this] {
        Query *q = m_dm->QryTreeSearch;
        if (m_match < 0 || !q->isOpen())
            return; // no find yet
        if (m_match + 1 >= q->recordCount()) {
            notFound();
            return;
        }
        ++m_match;
        q->next();
        showMatch();
    });
}

// ---------------------------------------------------------------------------
// Confirm and cancel

bool TMoveForm::isSameOrBelow(qint64 chosen, qint64 subject)
{
    const SubjectHierarchy &tree = m_dm->subjectHierarchy();
    for (int node : tree.pathTo(chosen)) {
        if (tree.subject(node).id == subject)
            return true;
    }
    return false;
}

std::optional<qint64> TMoveForm::pick(PickAction action, qint64 movingSubject)
{
    ActType = action;
    MovingSubject = movingSubject;
    m_chosen = 0;
    m_chosenTitle.clear();
    if (exec() != QDialog::Accepted || m_chosen == 0)
        return std::nullopt;
    return m_chosen;
}

void TMoveForm::RzBitBtn2Click()
{
    guarded(this, [this] {
        Dataset *picked = m_dm->SubHTable;
        if (!picked->isOpen() || picked->rowId() == 0) {
            reject(); // nothing to choose from: as good as a cancel
            return;
        }
        const qint64 chosen = picked->asInteger(kSubId);
        if (ActType == PickAction::MoveTree && MovingSubject != 0 && isSameOrBelow(chosen, MovingSubject)) {
            Dialogs::information(this, kWrongBranch);
            return; // stays open for another choice
        }
        m_chosen = chosen;
        m_chosenTitle = picked->asString(QStringLiteral("Title"));
        accept();
        Q_EMIT subjectChosen(m_chosen);
    });
}

void TMoveForm::RzBitBtn1Click()
{
    reject();
}
