#include "ui/admin/uHistory.h"

#include "data/history/History.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

namespace {

QString opText(const QString &op)
{
    if (op == QLatin1String("I"))
        return QStringLiteral("افزوده");
    if (op == QLatin1String("D"))
        return QStringLiteral("حذف‌شده");
    return QStringLiteral("ویرایش‌شده");
}

QString tableText(const QString &table)
{
    if (table == QLatin1String("Subject"))
        return QStringLiteral("موضوع");
    if (table == QLatin1String("Main"))
        return QStringLiteral("پرسش");
    return QStringLiteral("ظاهر");
}

} // namespace

TfHistory::TfHistory(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fHistory"));
    setWindowTitle(QStringLiteral("تاریخچه تغییرات"));
    buildControls();
    resize(900, 600);
}

void TfHistory::buildControls()
{
    FilterEdit = new QLineEdit(this);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("جستجو در شرح یا نام کاربر"));
    FilterEdit->setClearButtonEnabled(true);
    SubjectOnlyCheck = new QCheckBox(QStringLiteral("فقط موضوع انتخاب‌شده"), this);
    SubjectOnlyCheck->setObjectName(QStringLiteral("SubjectOnlyCheck"));
    ChangeList = new QTreeWidget(this);
    ChangeList->setObjectName(QStringLiteral("ChangeList"));
    ChangeList->setHeaderLabels({QStringLiteral("شماره"), QStringLiteral("زمان"), QStringLiteral("کاربر"),
                                 QStringLiteral("شرح")});
    ChangeList->setRootIsDecorated(false);
    ChangeList->setAllColumnsShowFocus(true);
    RowList = new QTreeWidget(this);
    RowList->setObjectName(QStringLiteral("RowList"));
    RowList->setHeaderLabels({QStringLiteral("ردیف"), QStringLiteral("کار"), QStringLiteral("پیش از تغییر"),
                              QStringLiteral("اکنون")});
    RowList->setRootIsDecorated(false);
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    RestoreButton = new QPushButton(QStringLiteral("بازگردانی"), this);
    RestoreButton->setObjectName(QStringLiteral("RestoreButton"));
    RestoreButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    RestoreButton->setAutoDefault(false);
    CloseButton = new QPushButton(QStringLiteral("بستن"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setAutoDefault(false);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(FilterEdit, 1);
    filterRow->addWidget(SubjectOnlyCheck);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(ChangeList);
    split->addWidget(RowList);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CountLabel, 1);
    buttons->addWidget(RestoreButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    setTabOrder(ChangeList, RestoreButton);
    setTabOrder(RestoreButton, CloseButton);
    setTabOrder(CloseButton, FilterEdit);
    setTabOrder(FilterEdit, SubjectOnlyCheck);
    setTabOrder(SubjectOnlyCheck, RowList);

    connect(FilterEdit, &QLineEdit::textChanged, this, &TfHistory::reload);
    connect(SubjectOnlyCheck, &QCheckBox::toggled, this, &TfHistory::reload);
    connect(ChangeList, &QTreeWidget::currentItemChanged, this, &TfHistory::showRows);
    connect(RestoreButton, &QPushButton::clicked, this, &TfHistory::RestoreButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        FilterEdit->setFocus();
        FilterEdit->selectAll();
    });
}

void TfHistory::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ChangeList->setFocus();
}

void TfHistory::openFromMain(qint64 subject)
{
    m_subject = subject;
    SubjectOnlyCheck->setEnabled(subject != 0);
    if (subject == 0)
        SubjectOnlyCheck->setChecked(false);
    reload();
    exec();
}

void TfHistory::reload()
{
    const qint64 keep = selectedChange();
    ChangeList->clear();
    guarded(this, [this] {
        history::Filter filter;
        filter.text = FilterEdit->text().trimmed();
        filter.subject = SubjectOnlyCheck->isChecked() ? m_subject : 0;
        filter.limit = 5000;
        const QVector<history::Entry> entries = history::changes(m_dm->database(), filter);
        for (const history::Entry &e : entries) {
            QString description = e.description;
            if (e.undoneBy != 0)
                description += QStringLiteral(" [بازگردانده با %1]").arg(e.undoneBy);
            auto *item = new QTreeWidgetItem(ChangeList, {QString::number(e.id),
                                                          e.madeAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                          e.author.isEmpty() ? QStringLiteral("—") : e.author,
                                                          description});
            item->setData(0, Qt::UserRole, e.id);
        }
        CountLabel->setText(QStringLiteral("%1 تغییر").arg(entries.size()));
    });
    QTreeWidgetItem *current = ChangeList->topLevelItemCount() ? ChangeList->topLevelItem(0) : nullptr;
    for (int i = 0; i < ChangeList->topLevelItemCount(); ++i) {
        if (ChangeList->topLevelItem(i)->data(0, Qt::UserRole).toLongLong() == keep)
            current = ChangeList->topLevelItem(i);
    }
    ChangeList->setCurrentItem(current);
    ChangeList->resizeColumnToContents(0);
    ChangeList->resizeColumnToContents(1);
    showRows();
}

qint64 TfHistory::selectedChange() const
{
    const QTreeWidgetItem *item = ChangeList->currentItem();
    return item ? item->data(0, Qt::UserRole).toLongLong() : 0;
}

void TfHistory::showRows()
{
    RowList->clear();
    const qint64 id = selectedChange();
    RestoreButton->setEnabled(id != 0);
    if (id == 0)
        return;
    guarded(this, [this, id] {
        for (const history::RowChange &r : history::rowsOf(m_dm->database(), id))
            new QTreeWidgetItem(RowList, {QStringLiteral("%1 %2").arg(tableText(r.table)).arg(r.key), opText(r.op),
                                          r.before, r.now.isEmpty() ? QStringLiteral("(نیست)") : r.now});
    });
}

void TfHistory::RestoreButtonClick()
{
    const qint64 id = selectedChange();
    if (id == 0)
        return;
    const QString description = ChangeList->currentItem()->text(3);
    if (!Dialogs::confirm(this, QStringLiteral("تغییر %1 (%2) بازگردانده شود؟").arg(id).arg(description)))
        return;
    history::RestoreResult r;
    if (!guarded(this, [&] { r = history::restore(m_dm->database(), id); }))
        return;
    if (!r.done) {
        QString text = r.message;
        if (!r.conflicts.isEmpty())
            text += QStringLiteral("\n\n") + r.conflicts.join(QLatin1Char('\n'));
        Dialogs::error(this, text);
        return;
    }
    Q_EMIT knowledgeBaseChanged();
    reload();
}

namespace qakb::ui {

void pruneHistoryOnExit(TDM &dm)
{
    try {
        history::prune(dm.database(), history::readLimits(dm.dataFolder()));
    } catch (const std::exception &e) {
        qWarning("The change history was not pruned: %s", e.what());
    }
}

} // namespace qakb::ui
