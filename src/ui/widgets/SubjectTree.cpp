#include "ui/widgets/SubjectTree.h"

#include "data/Dataset.h"
#include "data/SubjectHierarchy.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QScopedValueRollback>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace qakb::ui {

namespace {

const QString kSubId = QStringLiteral("SubID");

QPixmap drawFolder(bool open)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge(0x8A, 0x6A, 0x10);
    p.setPen(QPen(edge, 1));
    // The back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(QColor(0xE8, 0xC0, 0x4A));
    p.drawPath(back);
    if (open) {
        // The front flap tilted open: its upper edge leans out past the back.
        QPainterPath front;
        front.moveTo(4.5, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13.0, 13.5);
        front.lineTo(1.5, 13.5);
        front.closeSubpath();
        p.setBrush(QColor(0xF8, 0xDC, 0x78));
        p.drawPath(front);
    } else {
        p.setBrush(QColor(0xF4, 0xD0, 0x60));
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
    return pm;
}

} // namespace

// ---------------------------------------------------------------------------
// SubjectTreeModel

SubjectTreeModel::SubjectTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void SubjectTreeModel::rebuild(const QVector<QVariantList> &rows)
{
    QVector<SubjectHierarchy::Subject> subjects;
    subjects.reserve(rows.size());
    for (const QVariantList &r : rows)
        subjects.append({r.value(0).toLongLong(), r.value(1).toLongLong(), r.value(3), r.value(2).toString()});
    const SubjectHierarchy tree(std::move(subjects));

    beginResetModel();
    m_nodes.clear();
    m_roots = tree.roots();
    m_byId.clear();
    m_nodes.resize(tree.size());
    m_byId.reserve(tree.size());
    for (int i = 0; i < tree.size(); ++i) {
        Node &node = m_nodes[i];
        node.id = tree.subject(i).id;
        node.title = tree.subject(i).title;
        node.itemOrder = tree.subject(i).itemOrder;
        node.parent = tree.parentOf(i);
        node.children = tree.children(i);
        m_byId.insert(node.id, i);
    }
    for (int r = 0; r < m_roots.size(); ++r)
        m_nodes[m_roots.at(r)].row = r;
    for (const Node &node : std::as_const(m_nodes)) {
        for (int r = 0; r < node.children.size(); ++r)
            m_nodes[node.children.at(r)].row = r;
    }
    endResetModel();
    static QSet<qint64> reported; // once a run is enough
    for (qint64 id : tree.loopCuts()) {
        if (!reported.contains(id)) {
            reported.insert(id);
            qWarning("subject %lld is part of a loop of parents; the tree shows it at the root",
                     static_cast<long long>(id));
        }
    }
}

QModelIndex SubjectTreeModel::indexOfNode(int node) const
{
    if (node < 0 || node >= m_nodes.size() || !m_nodes.at(node).alive)
        return {};
    return createIndex(m_nodes.at(node).row, 0, quintptr(node));
}

QModelIndex SubjectTreeModel::indexOfId(qint64 id) const
{
    return indexOfNode(m_byId.value(id, -1));
}

qint64 SubjectTreeModel::idOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return 0;
    return m_nodes.at(int(index.internalId())).id;
}

void SubjectTreeModel::setSelectedId(qint64 id)
{
    if (id == m_selected)
        return;
    const QModelIndex before = indexOfId(m_selected);
    m_selected = id;
    const QModelIndex after = indexOfId(id);
    if (before.isValid())
        Q_EMIT dataChanged(before, before, {Qt::DecorationRole});
    if (after.isValid())
        Q_EMIT dataChanged(after, after, {Qt::DecorationRole});
}

const QVector<int> &SubjectTreeModel::childrenOf(const QModelIndex &parent) const
{
    return parent.isValid() ? m_nodes.at(int(parent.internalId())).children : m_roots;
}

QModelIndex SubjectTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const QVector<int> &list = childrenOf(parent);
    if (row >= list.size())
        return {};
    return createIndex(row, 0, quintptr(list.at(row)));
}

QModelIndex SubjectTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(m_nodes.at(int(child.internalId())).parent);
}

int SubjectTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(parent).size());
}

int SubjectTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SubjectTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node &n = m_nodes.at(int(index.internalId()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: // the in-place editor starts from the title as it stands
        return n.title;
    case Qt::DecorationRole:
        return SubjectTree::nodeIcon(n.id == m_selected);
    default:
        return {};
    }
}

Qt::ItemFlags SubjectTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return m_editable ? f | Qt::ItemIsEditable : f;
}

bool SubjectTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid())
        return false;
    const qint64 id = idOf(index);
    const QString title = value.toString();
    if (title == m_nodes.at(int(index.internalId())).title)
        return true;
    Q_EMIT titleEdited(id, title);
    return true;
}

namespace {

// The tree's sibling order: ItemOrder with an empty one first, ties by SubID.
bool before(const QVariant &orderA, qint64 idA, const QVariant &orderB, qint64 idB)
{
    if (orderA.isNull() != orderB.isNull())
        return orderA.isNull();
    if (!orderA.isNull()) {
        const qint64 a = orderA.toLongLong(), b = orderB.toLongLong();
        if (a != b)
            return a < b;
    }
    return idA < idB;
}

} // namespace

int SubjectTreeModel::positionFor(int parentNode, const QVariant &itemOrder, qint64 id, int skipNode) const
{
    const QVector<int> &list = parentNode < 0 ? m_roots : m_nodes.at(parentNode).children;
    int pos = 0;
    for (int child : list) {
        if (child == skipNode)
            continue;
        const Node &n = m_nodes.at(child);
        if (!before(n.itemOrder, n.id, itemOrder, id))
            break;
        ++pos;
    }
    return pos;
}

void SubjectTreeModel::renumberRows(int parentNode)
{
    const QVector<int> &list = childList(parentNode);
    for (int r = 0; r < list.size(); ++r)
        m_nodes[list.at(r)].row = r;
}

void SubjectTreeModel::addNode(qint64 id, qint64 parentId, const QVariant &itemOrder, const QString &title)
{
    const int parentNode = m_byId.value(parentId, -1);
    const int pos = positionFor(parentNode, itemOrder, id);
    beginInsertRows(indexOfNode(parentNode), pos, pos);
    Node node;
    node.id = id;
    node.itemOrder = itemOrder;
    node.title = title;
    node.parent = parentNode;
    const int index = int(m_nodes.size());
    m_nodes.append(node);
    m_byId.insert(id, index);
    childList(parentNode).insert(pos, index);
    renumberRows(parentNode);
    endInsertRows();
}

void SubjectTreeModel::removeBranch(qint64 id)
{
    const int node = m_byId.value(id, -1);
    if (node < 0)
        return;
    const int parentNode = m_nodes.at(node).parent;
    const int row = m_nodes.at(node).row;
    beginRemoveRows(indexOfNode(parentNode), row, row);
    childList(parentNode).removeAt(row);
    renumberRows(parentNode);
    QVector<int> stack{node};
    while (!stack.isEmpty()) {
        const int n = stack.takeLast();
        stack += m_nodes.at(n).children;
        m_byId.remove(m_nodes.at(n).id);
        m_nodes[n].children.clear();
        m_nodes[n].alive = false;
    }
    if (m_byId.value(m_selected, -1) < 0)
        m_selected = 0;
    endRemoveRows();
}

void SubjectTreeModel::setOrders(const QVector<QPair<qint64, QVariant>> &orders)
{
    QVector<int> parents;
    for (const auto &[id, order] : orders) {
        const int node = m_byId.value(id, -1);
        if (node < 0)
            continue;
        m_nodes[node].itemOrder = order;
        if (!parents.contains(m_nodes.at(node).parent))
            parents.append(m_nodes.at(node).parent);
    }
    for (int p : std::as_const(parents))
        resortChildren(p);
}

void SubjectTreeModel::resortChildren(int parentNode)
{
    QVector<int> target = childList(parentNode);
    std::stable_sort(target.begin(), target.end(), [this](int a, int b) {
        return before(m_nodes.at(a).itemOrder, m_nodes.at(a).id, m_nodes.at(b).itemOrder, m_nodes.at(b).id);
    });
    const QModelIndex parentIndex = indexOfNode(parentNode);
    for (int i = 0; i < target.size(); ++i) {
        QVector<int> &list = childList(parentNode);
        if (list.at(i) == target.at(i))
            continue;
        const int j = int(list.indexOf(target.at(i), i));
        beginMoveRows(parentIndex, j, j, parentIndex, i);
        list.move(j, i);
        renumberRows(parentNode);
        endMoveRows();
    }
}

QVariant SubjectTreeModel::itemOrderOf(qint64 id) const
{
    const int node = m_byId.value(id, -1);
    return node < 0 ? QVariant() : m_nodes.at(node).itemOrder;
}

qint64 SubjectTreeModel::parentIdOf(qint64 id) const
{
    const int node = m_byId.value(id, -1);
    if (node < 0 || m_nodes.at(node).parent < 0)
        return 0;
    return m_nodes.at(m_nodes.at(node).parent).id;
}

QVector<qint64> SubjectTreeModel::childIds(qint64 id) const
{
    QVector<qint64> ids;
    const int node = id == 0 ? -1 : m_byId.value(id, -2);
    if (node == -2)
        return ids;
    for (int c : node < 0 ? m_roots : m_nodes.at(node).children)
        ids.append(m_nodes.at(c).id);
    return ids;
}

void SubjectTreeModel::setTitle(qint64 id, const QString &title)
{
    const QModelIndex idx = indexOfId(id);
    if (!idx.isValid())
        return;
    m_nodes[int(idx.internalId())].title = title;
    Q_EMIT dataChanged(idx, idx, {Qt::DisplayRole});
}

void SubjectTreeModel::moveNode(qint64 id, qint64 parentId, const QVariant &itemOrder)
{
    const int node = m_byId.value(id, -1);
    if (node < 0)
        return;
    const int from = m_nodes.at(node).parent;
    const int to = m_byId.value(parentId, -1);
    const int row = m_nodes.at(node).row;
    int pos = positionFor(to, itemOrder, id, node);
    m_nodes[node].itemOrder = itemOrder;
    if (from == to && pos == row)
        return; // already in its place
    // Qt counts the destination before the row leaves its parent.
    const int destination = (from == to && pos > row) ? pos + 1 : pos;
    if (!beginMoveRows(indexOfNode(from), row, row, indexOfNode(to), destination))
        return;
    childList(from).removeAt(row);
    childList(to).insert(pos, node);
    m_nodes[node].parent = to;
    renumberRows(from);
    if (to != from)
        renumberRows(to);
    endMoveRows();
}

// ---------------------------------------------------------------------------
// SubjectTree

SubjectTree::SubjectTree(QWidget *parent) : QTreeView(parent), m_model(new SubjectTreeModel(this))
{
    setModel(m_model);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIndentation(19);
    setIconSize(QSize(16, 16));
    setLayoutDirection(Qt::RightToLeft);
    setAnimated(false);
    setBackgroundColor(defaultBackgroundColor());
    connect(m_model, &SubjectTreeModel::titleEdited, this, &SubjectTree::titleEdited);
}

void SubjectTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    m_model->setEditable(false);
}

QIcon SubjectTree::nodeIcon(bool selected)
{
    static const QIcon closed(drawFolder(false));
    static const QIcon open(drawFolder(true));
    return selected ? open : closed;
}

void SubjectTree::setBackgroundColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
    keepSelectionColours();
}

QColor SubjectTree::backgroundColor() const
{
    return palette().color(QPalette::Base);
}

void SubjectTree::keepSelectionColours()
{
    matchInactiveHighlight(this);
}

void SubjectTree::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        keepSelectionColours();
}

void SubjectTree::bind(qakb::Dataset *subjects)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = subjects;
    m_selectedId = 0;
    m_announced = false;
    m_model->setSelectedId(0);
    if (!m_ds) {
        m_model->rebuild({});
        return;
    }
    connect(m_ds, &qakb::Dataset::viewReset, this, &SubjectTree::onViewReset);
    connect(m_ds, &qakb::Dataset::afterScroll, this, [this] {
        if (!m_locating)
            followDataset(true);
    });
    if (m_ds->isOpen()) {
        rebuild();
        followDataset(true);
    } else {
        m_model->rebuild({});
    }
}

void SubjectTree::onViewReset()
{
    if (!m_editing)
        rebuild();
    // A move started by the tree, or a read in progress, selects the node itself afterwards.
    if (!m_locating && !m_following)
        followDataset(false);
}

void SubjectTree::applyEdit(const std::function<void(SubjectTreeModel &)> &edit, qint64 current)
{
    {
        QScopedValueRollback<bool> editing(m_editing, true);
        edit(*m_model);
        if (m_ds && m_ds->isOpen()) {
            m_ds->refresh();
            if (current != 0)
                m_ds->locate(kSubId, current);
        }
    }
    followDataset(true);
}

void SubjectTree::editSelectedTitle(int maxLength)
{
    const QModelIndex idx = m_model->indexOfId(m_selectedId);
    if (!idx.isValid())
        return;
    m_titleMaxLength = maxLength;
    m_model->setEditable(true);
    setCurrentIndex(idx);
    if (!edit(idx, QAbstractItemView::AllEditTriggers, nullptr)) {
        m_model->setEditable(false);
        return;
    }
    if (auto *box = viewport()->findChild<QLineEdit *>()) {
        // A title stored longer than the limit (by an older program) is not
        // cut short by merely opening the editor.
        box->setMaxLength(qMax(maxLength, int(box->text().size())));
        box->selectAll();
    }
}

void SubjectTree::rebuild()
{
    QVector<qint64> expanded;
    for (int n = 0; n < m_model->nodeCount(); ++n) {
        const QModelIndex idx = m_model->indexOfNode(n);
        if (isExpanded(idx))
            expanded.append(m_model->idOf(idx));
    }
    const QVector<QVariantList> rows =
        m_ds->readAll({kSubId, QStringLiteral("Parent"), QStringLiteral("Title"), QStringLiteral("ItemOrder")});
    QScopedValueRollback<bool> selecting(m_selecting, true);
    m_model->rebuild(rows);
    for (qint64 id : std::as_const(expanded)) {
        const QModelIndex idx = m_model->indexOfId(id);
        if (idx.isValid())
            expand(idx);
    }
}

void SubjectTree::followDataset(bool reveal)
{
    if (!m_ds || !m_ds->isOpen())
        return;
    qint64 id = 0;
    {
        QScopedValueRollback<bool> following(m_following, true);
        if (m_ds->rowId() != 0)
            id = m_ds->asInteger(kSubId);
    }
    const QModelIndex idx = m_model->indexOfId(id);
    const bool changed = !m_announced || id != m_selectedId;
    if (changed) {
        autoExpand(m_selectedId, id);
    } else if (reveal) {
        for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
            expand(p);
    }
    {
        QScopedValueRollback<bool> selecting(m_selecting, true);
        if (idx.isValid()) {
            if (currentIndex() != idx || !selectionModel()->isSelected(idx))
                selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            if (changed || reveal)
                scrollTo(idx);
        } else {
            selectionModel()->clear();
        }
    }
    if (changed) {
        m_selectedId = id;
        m_announced = true;
        m_model->setSelectedId(id);
        Q_EMIT subjectChanged();
    }
}

void SubjectTree::autoExpand(qint64 previousId, qint64 currentId)
{
    const QModelIndex now = m_model->indexOfId(currentId);
    QVector<qint64> keep; // the new node and its ancestors stay open
    for (QModelIndex i = now; i.isValid(); i = i.parent())
        keep.append(m_model->idOf(i));
    const QModelIndex before = m_model->indexOfId(previousId);
    if (before.isValid()) {
        collapseExpandedBelow(before, keep);
        for (QModelIndex i = before; i.isValid(); i = i.parent()) {
            if (keep.contains(m_model->idOf(i)))
                break;
            collapse(i);
        }
    }
    for (int k = int(keep.size()) - 1; k >= 0; --k)
        expand(m_model->indexOfId(keep.at(k)));
}

void SubjectTree::collapseExpandedBelow(const QModelIndex &index, const QVector<qint64> &keep)
{
    const int n = m_model->rowCount(index);
    for (int r = 0; r < n; ++r) {
        const QModelIndex child = m_model->index(r, 0, index);
        if (!isExpanded(child))
            continue;
        collapseExpandedBelow(child, keep);
        if (!keep.contains(m_model->idOf(child)))
            collapse(child);
    }
}

void SubjectTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_selecting || !m_ds || !current.isValid())
        return;
    if (m_pressing) {
        // Expanding and collapsing now would move the rows under the mouse
        // while the press still selects by position.
        m_pickPending = true;
        return;
    }
    pick(current);
}

void SubjectTree::mousePressEvent(QMouseEvent *event)
{
    {
        QScopedValueRollback<bool> pressing(m_pressing, true);
        QTreeView::mousePressEvent(event);
    }
    if (m_pickPending) {
        m_pickPending = false;
        pick(currentIndex());
    }
}

void SubjectTree::pick(const QModelIndex &index)
{
    if (!m_ds || !index.isValid())
        return;
    const qint64 id = m_model->idOf(index);
    if (m_announced && id == m_selectedId)
        return;
    {
        QScopedValueRollback<bool> locating(m_locating, true);
        m_ds->locate(kSubId, id);
    }
    // Whether or not the record was found, show the cursor's current record.
    followDataset(true);
}

QItemSelectionModel::SelectionFlags SubjectTree::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // One node is always selected: a click never clears or toggles the selection.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event) == QItemSelectionModel::NoUpdate
        ? QItemSelectionModel::NoUpdate
        : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void SubjectTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        event->accept(); // read-only: nodes are deleted only by the subject commands
        return;
    }
    QTreeView::keyPressEvent(event);
}

QString SubjectTree::hintFor(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    const QRect rect = visualRect(index);
    opt.rect = rect;
    const int needed = itemDelegate()->sizeHint(opt, index).width();
    const int visible = rect.intersected(viewport()->rect()).width();
    return needed > visible ? index.data(Qt::DisplayRole).toString() : QString();
}

bool SubjectTree::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex idx = indexAt(help->pos());
        const QString hint = hintFor(idx);
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(idx));
        return true;
    }
    return QTreeView::viewportEvent(event);
}

} // namespace qakb::ui
