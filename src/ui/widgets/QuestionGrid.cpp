#include "ui/widgets/QuestionGrid.h"

#include "data/Dataset.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QScopedValueRollback>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QStyledItemDelegate>

namespace qakb::ui {

namespace {

constexpr int kCacheLimit = 2048;

// Paints the row backgrounds the grid asks for, then the text as usual.
class RowColorDelegate : public QStyledItemDelegate
{
public:
    explicit RowColorDelegate(QuestionGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const QColor bg = m_grid->rowBackground(index.row(), selected);
        if (!bg.isValid())
            return;
        option->backgroundBrush = bg;
        if (selected && bg == m_grid->selectedRowColor()) {
            // Our colour replaces the style's highlight (and its focus tint, which
            // would change the colour); the text takes whichever of the text and
            // highlighted-text colours reads better on it.
            option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            const QColor text = option->palette.color(QPalette::Active, QPalette::Text);
            const QColor light = option->palette.color(QPalette::Active, QPalette::HighlightedText);
            auto contrast = [&bg](const QColor &c) { return qAbs(qGray(c.rgb()) - qGray(bg.rgb())); };
            option->palette.setColor(QPalette::Text, contrast(light) > contrast(text) ? light : text);
        }
    }

private:
    QuestionGrid *m_grid;
};

// A header that keeps the font it has now when the grid's font changes.
void keepOwnFont(QWidget *header)
{
    QFont f = header->font();
    f.setResolveMask(QFont::AllPropertiesResolved);
    header->setFont(f);
}

} // namespace

// ---------------------------------------------------------------------------
// QuestionGridModel

QuestionGridModel::QuestionGridModel(QObject *parent) : QAbstractTableModel(parent) {}

QIcon QuestionGridModel::rowIndicator()
{
    static const QIcon icon = [] {
        QPixmap pm(8, 10);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // Points from the indicator column (on the right) at the row's cells.
        p.drawPolygon(QPolygonF({QPointF(7, 1), QPointF(7, 9), QPointF(1, 5)}));
        return QIcon(pm);
    }();
    return icon;
}

void QuestionGridModel::setSource(qakb::Dataset *dataset, const QString &field, const QString &title)
{
    beginResetModel();
    m_ds = dataset;
    m_field = field;
    m_title = title;
    m_count = 0;
    m_current = -1;
    m_cache.clear();
    endResetModel();
    reload();
}

void QuestionGridModel::reload()
{
    const int n = m_ds && m_ds->isOpen() ? m_ds->recordCount() : 0;
    beginResetModel();
    m_count = n;
    m_cache.clear();
    if (m_current >= n)
        m_current = -1;
    endResetModel();
}

void QuestionGridModel::setCurrentRow(int row)
{
    if (row == m_current)
        return;
    const int old = m_current;
    m_current = row;
    if (old >= 0 && old < m_count)
        Q_EMIT headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_count)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

int QuestionGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int QuestionGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant QuestionGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !m_ds || index.row() >= m_count)
        return {};
    const int row = index.row();
    auto it = m_cache.constFind(row);
    if (it != m_cache.constEnd())
        return *it;
    QString text;
    {
        QScopedValueRollback<bool> reading(m_reading, true);
        text = m_ds->valueAt(row, m_field).toString();
    }
    // One line per row: line breaks inside the text read as spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    m_cache.insert(row, text);
    return text;
}

QVariant QuestionGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section != 0)
            return {};
        if (role == Qt::DisplayRole)
            return m_title;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (role == Qt::DecorationRole && section == m_current)
        return rowIndicator();
    return {}; // no row numbers
}

Qt::ItemFlags QuestionGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------
// QuestionGrid

QuestionGrid::QuestionGrid(QWidget *parent) : QTableView(parent), m_model(new QuestionGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new RowColorDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setLayoutDirection(Qt::RightToLeft);

    QHeaderView *top = horizontalHeader();
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setStretchLastSection(true);
    top->setDefaultAlignment(Qt::AlignCenter);
    top->setHighlightSections(false);
    keepOwnFont(top);

    QHeaderView *side = verticalHeader();
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setHighlightSections(false);
    side->setMinimumSectionSize(4);
    side->setFixedWidth(16);
    keepOwnFont(side);

    fitRowHeight();
    matchInactiveHighlight(this);
}

void QuestionGrid::bind(qakb::Dataset *questions, const QString &field, const QString &title)
{
    if (questions && questions->isOpen()
        && !questions->fieldNames().contains(field, Qt::CaseInsensitive))
        throw qakb::DataError(QStringLiteral("Field '%1' not found in %2").arg(field, questions->tableName()));
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = questions;
    m_model->setSource(questions, field, title);
    if (m_ds) {
        connect(m_ds, &qakb::Dataset::viewReset, this, &QuestionGrid::onViewReset);
        connect(m_ds, &qakb::Dataset::afterScroll, this, [this] {
            if (!m_moving)
                followDataset(Reveal::Always);
        });
    }
    followDataset(Reveal::Always);
}

void QuestionGrid::setRowColors(const QColor &odd, const QColor &selected)
{
    m_odd = odd;
    m_selected = selected;
    viewport()->update();
}

QColor QuestionGrid::rowBackground(int row, bool selected) const
{
    if (selected && m_selected.isValid())
        return m_selected;
    if ((row + 1) % 2 == 1 && m_odd.isValid())
        return m_odd;
    return {};
}

void QuestionGrid::onViewReset()
{
    // The cursor may re-read its view while a row text is read for painting;
    // the rows are then reset once the paint is over.
    if (m_model->isReading()) {
        if (!m_resetQueued) {
            m_resetQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_resetQueued = false;
                    resetRows();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    resetRows();
}

void QuestionGrid::resetRows()
{
    m_model->reload();
    if (!m_moving && !m_following)
        followDataset(Reveal::IfMoved);
}

void QuestionGrid::followDataset(Reveal reveal)
{
    int row = -1;
    if (m_ds && m_ds->isOpen()) {
        QScopedValueRollback<bool> following(m_following, true);
        row = m_ds->recNo() - 1;
    }
    if (row >= m_model->rowCount())
        row = -1;
    m_model->setCurrentRow(row);
    QScopedValueRollback<bool> following(m_following, true);
    if (row < 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex idx = m_model->index(row, 0);
    const bool changed = currentIndex() != idx || !selectionModel()->isSelected(idx);
    if (changed)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (reveal == Reveal::Always || (changed && reveal == Reveal::IfMoved))
        scrollTo(idx);
}

void QuestionGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !m_ds || !current.isValid() || current.row() == m_model->currentRow())
        return;
    {
        QScopedValueRollback<bool> moving(m_moving, true);
        m_ds->setRecNo(current.row() + 1);
    }
    // The user's own move: the view scrolls as the mouse or key asks, not here
    // (scrolling under a mouse press would select the row that moved under it).
    followDataset(Reveal::Never);
}

void QuestionGrid::mousePressEvent(QMouseEvent *event)
{
    // A press below the last row keeps the current row and its selection.
    if (!indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void QuestionGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        QTableView::mouseDoubleClickEvent(event); // the first press already made it current
    else
        event->accept();
    if (event->button() == Qt::LeftButton && m_model->rowCount() > 0)
        Q_EMIT rowDoubleClicked();
}

void QuestionGrid::fitRowHeight()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void QuestionGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitRowHeight();
    else if (event->type() == QEvent::PaletteChange)
        matchInactiveHighlight(this);
}

} // namespace qakb::ui
