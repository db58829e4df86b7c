#pragma once
// The question grid: a read-only, one-column grid over a question cursor. The
// grid's current row and the cursor's current record follow each other; row
// texts are read lazily, so a view of 100,000 questions stays cheap.
#include "data/Dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTableView>

namespace qakb::ui {

class QuestionGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QuestionGridModel(QObject *parent = nullptr);

    void setSource(qakb::Dataset *dataset, const QString &field, const QString &title);
    // Takes the row count of the cursor's view again and forgets cached texts.
    void reload();
    // The row that carries the row indicator; -1 for none.
    void setCurrentRow(int row);
    int currentRow() const { return m_current; }
    // True while a text is being read from the cursor.
    bool isReading() const { return m_reading; }
    int cachedRowCount() const { return int(m_cache.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static QIcon rowIndicator();

private:
    QPointer<qakb::Dataset> m_ds;
    QString m_field;
    QString m_title;
    int m_count = 0;
    int m_current = -1;
    mutable QHash<int, QString> m_cache;
    mutable bool m_reading = false;
};

class QuestionGrid : public QTableView
{
    Q_OBJECT
public:
    explicit QuestionGrid(QWidget *parent = nullptr);

    void bind(qakb::Dataset *questions, const QString &field = QStringLiteral("Q2"),
              const QString &title = QStringLiteral("پرسش"));
    qakb::Dataset *dataset() const { return m_ds; }
    QuestionGridModel *gridModel() const { return m_model; }

    // A row whose record number (row + 1) is odd is painted with odd; the
    // selected row with selected. An invalid colour keeps the normal look.
    void setRowColors(const QColor &odd, const QColor &selected);
    QColor oddRowColor() const { return m_odd; }
    QColor selectedRowColor() const { return m_selected; }
    // The colour the row's background is painted with; invalid for the normal background.
    QColor rowBackground(int row, bool selected) const;

Q_SIGNALS:
    // A double click on a row, or below the last row of a list that has rows:
    // the current row is the one to open. An empty list sends nothing.
    void rowDoubleClicked();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onViewReset();
    void resetRows();
    // When the grid scrolls to the cursor's row.
    enum class Reveal { Never, IfMoved, Always };
    void followDataset(Reveal reveal);
    void fitRowHeight();

    QuestionGridModel *m_model;
    QPointer<qakb::Dataset> m_ds;
    QColor m_odd;
    QColor m_selected;
    bool m_moving = false;     // the grid moves the cursor itself
    bool m_following = false;  // the grid reads the cursor's position
    bool m_resetQueued = false;
};

} // namespace qakb::ui
