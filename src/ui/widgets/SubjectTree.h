#pragma once
// The subject tree: a read-only tree view over a subject cursor (SubID, Parent,
// Title). The selected node and the cursor's current record follow each other;
// selecting a node expands it and collapses the branch of the node selected
// before it.
#include "data/Dataset.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTreeView>
#include <QVector>

#include <functional>

namespace qakb::ui {

// The nodes of the tree, built in one pass from the rows of the cursor's view
// by the subject hierarchy's rules (roots, loops cut and reported).
class SubjectTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit SubjectTreeModel(QObject *parent = nullptr);

    // rows: SubID, Parent, Title and optionally ItemOrder, in the cursor's
    // order (siblings keep it).
    void rebuild(const QVector<QVariantList> &rows);

    // Edits of one place that leave the rest of the tree as it is (rows
    // inserted, removed or moved, never a reset). Siblings stay in the tree's
    // order: ItemOrder, an empty one first, ties by SubID.
    void addNode(qint64 id, qint64 parentId, const QVariant &itemOrder, const QString &title);
    void removeBranch(qint64 id);
    void setTitle(qint64 id, const QString &title);
    void moveNode(qint64 id, qint64 parentId, const QVariant &itemOrder);
    // New ItemOrder values for some subjects; their siblings are put in order.
    void setOrders(const QVector<QPair<qint64, QVariant>> &orders);
    QVariant itemOrderOf(qint64 id) const;
    // SubID of the parent node; 0 for a root or an unknown id.
    qint64 parentIdOf(qint64 id) const;
    // The ids of a node's children in tree order (0: the roots).
    QVector<qint64> childIds(qint64 id) const;

    QModelIndex indexOfId(qint64 id) const;
    qint64 idOf(const QModelIndex &index) const;
    int nodeCount() const { return int(m_nodes.size()); }
    QModelIndex indexOfNode(int node) const;

    // The node drawn with the "selected" picture.
    void setSelectedId(qint64 id);
    qint64 selectedId() const { return m_selected; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Titles can be edited while this is on (the rename command turns it on
    // for one edit).
    void setEditable(bool on) { m_editable = on; }

Q_SIGNALS:
    // The user accepted a new title in the tree's editor.
    void titleEdited(qint64 id, const QString &title);

private:
    struct Node
    {
        qint64 id = 0;
        bool alive = true;
        QVariant itemOrder;
        QString title;
        int parent = -1; // node index, -1 for a root
        int row = 0;     // position among its siblings
        QVector<int> children;
    };
    const QVector<int> &childrenOf(const QModelIndex &parent) const;
    QVector<int> &childList(int node) { return node < 0 ? m_roots : m_nodes[node].children; }
    // Where a node with this order and id goes among a parent's children.
    int positionFor(int parentNode, const QVariant &itemOrder, qint64 id, int skipNode = -1) const;
    void renumberRows(int parentNode);
    void resortChildren(int parentNode);

    QVector<Node> m_nodes;
    QVector<int> m_roots;
    QHash<qint64, int> m_byId;
    qint64 m_selected = 0;
    bool m_editable = false;
};

class SubjectTree : public QTreeView
{
    Q_OBJECT
public:
    explicit SubjectTree(QWidget *parent = nullptr);

    // Shows the cursor's subjects. An open cursor is read at once, its current
    // record's node selected and subjectChanged() emitted; a closed one fills
    // the tree when it opens.
    void bind(qakb::Dataset *subjects);
    qakb::Dataset *dataset() const { return m_ds; }
    SubjectTreeModel *subjectModel() const { return m_model; }

    // SubID of the selected node; 0 when none is selected.
    qint64 currentSubjectId() const { return m_selectedId; }

    // Runs an edit that writes the cursor's table and updates the model in
    // place (SubjectTreeModel's edit calls), then lets the cursor read its
    // rows again without rebuilding the tree. The cursor is moved to
    // `current` afterwards (0: left where it is).
    void applyEdit(const std::function<void(SubjectTreeModel &)> &edit, qint64 current = 0);

    // Starts editing the selected node's title in place, limited to
    // maxLength characters. Accepting emits titleEdited() (after the model
    // shows the new title); cancelling changes nothing.
    void editSelectedTitle(int maxLength);

Q_SIGNALS:
    void titleEdited(qint64 id, const QString &title);

public:

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const;
    static QColor defaultBackgroundColor() { return QColor(0x00, 0x96, 0x3D); }

    // The node's title when the visible part of the view is too narrow for
    // it (shown as the node's hint), otherwise an empty text.
    QString hintFor(const QModelIndex &index) const;

    // The node pictures: a closed folder, and an open folder for the selected node.
    static QIcon nodeIcon(bool selected);

Q_SIGNALS:
    // The selected node changed, whether the user chose it or the tree followed
    // the cursor; emitted once per change (and once when the tree is first filled).
    void subjectChanged();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void onViewReset();
    // Moves the cursor to the node the user chose, then shows the cursor's record.
    void pick(const QModelIndex &index);
    void rebuild();
    // Selects the node of the cursor's current record; reveal also expands its
    // ancestors and scrolls to it when the node did not change.
    void followDataset(bool reveal);
    void autoExpand(qint64 previousId, qint64 currentId);
    void collapseExpandedBelow(const QModelIndex &index, const QVector<qint64> &keep);
    void keepSelectionColours();

    SubjectTreeModel *m_model;
    QPointer<qakb::Dataset> m_ds;
    qint64 m_selectedId = 0;
    bool m_announced = false; // subjectChanged() sent since bind()
    bool m_locating = false;  // the tree moves the cursor itself
    bool m_following = false; // the tree reads the cursor's current record
    bool m_selecting = false; // the tree sets its own current index
    bool m_pressing = false;  // inside a mouse press: the pick waits for its end
    bool m_pickPending = false;
    bool m_editing = false;   // the tree applies an edit of its own: no rebuild
    int m_titleMaxLength = 0;
};

} // namespace qakb::ui
