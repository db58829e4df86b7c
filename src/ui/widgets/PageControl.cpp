#include "ui/widgets/PageControl.h"

#include <QBoxLayout>
#include <QStackedWidget>
#include <QTabBar>

namespace qakb::ui {

namespace {

// A tab bar that keeps the room it had while none of its tabs shows, so the
// pages keep their size whichever tabs show; it takes none before it has
// ever shown a tab.
class StripTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

    QSize sizeHint() const override { return keptRoom(QTabBar::sizeHint()); }
    QSize minimumSizeHint() const override { return keptRoom(QTabBar::minimumSizeHint()); }

private:
    bool anyTabVisible() const
    {
        for (int i = 0; i < count(); ++i) {
            if (isTabVisible(i))
                return true;
        }
        return false;
    }
    QSize keptRoom(const QSize &hint) const
    {
        const bool vertical = shape() == QTabBar::RoundedEast || shape() == QTabBar::RoundedWest;
        if (anyTabVisible()) {
            m_thickness = qMax(m_thickness, vertical ? hint.width() : hint.height());
            return hint;
        }
        return vertical ? QSize(m_thickness, 0) : QSize(0, m_thickness);
    }

    mutable int m_thickness = 0;
};

} // namespace

PageControl::PageControl(TabPosition position, QWidget *parent) : QWidget(parent)
{
    m_tabs = new StripTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // Every visible tab stays in sight: where the strip is too short the
    // captions are shortened rather than some tabs scrolled away.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->setFocusPolicy(Qt::TabFocus);
    // With every tab hidden the bar goes, but its room stays: the pages keep
    // their size whichever tabs show.
    QSizePolicy barPolicy = m_tabs->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    m_tabs->setSizePolicy(barPolicy);
    m_stack = new QStackedWidget(this);
    m_stack->setFrameShape(QFrame::StyledPanel);

    const bool vertical = position == TabPosition::Right;
    if (position == TabPosition::Bottom)
        m_tabs->setShape(QTabBar::RoundedSouth);
    else if (vertical)
        m_tabs->setShape(QTabBar::RoundedEast);

    m_strip = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_strip->setContentsMargins(0, 0, 0, 0);
    m_strip->addWidget(m_tabs);
    m_strip->addStretch(1);

    auto *outer = new QBoxLayout(vertical ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom, this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (position == TabPosition::Bottom) {
        outer->addWidget(m_stack, 1);
        outer->addLayout(m_strip);
    } else if (vertical) {
        // In a right-to-left window the first item of a LeftToRight box is on
        // the right; use the layout direction so the tabs stay on the right.
        outer->setDirection(layoutDirection() == Qt::RightToLeft ? QBoxLayout::LeftToRight : QBoxLayout::RightToLeft);
        outer->addLayout(m_strip);
        outer->addWidget(m_stack, 1);
    } else {
        outer->addLayout(m_strip);
        outer->addWidget(m_stack, 1);
    }

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_syncing || index < 0)
            return;
        QWidget *page = m_tabs->tabData(index).value<QWidget *>();
        if (page && m_stack->currentWidget() != page) {
            m_stack->setCurrentWidget(page);
            Q_EMIT currentChanged(page);
        }
    });
}

void PageControl::addPage(QWidget *page, const QString &caption)
{
    m_pages.append(page);
    m_stack->addWidget(page);
    m_syncing = true;
    const int i = m_tabs->addTab(caption);
    m_tabs->setTabData(i, QVariant::fromValue(page));
    m_tabs->setTabToolTip(i, caption); // the whole caption where it is shortened
    m_syncing = false;
}

int PageControl::tabIndexOf(QWidget *page) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabData(i).value<QWidget *>() == page)
            return i;
    }
    return -1;
}

void PageControl::setTabVisible(QWidget *page, bool visible)
{
    const int i = tabIndexOf(page);
    if (i < 0)
        return;
    m_syncing = true;
    m_tabs->setTabVisible(i, visible);
    // Keep the tab bar on the shown page where it has a tab.
    const int cur = tabIndexOf(m_stack->currentWidget());
    if (cur >= 0 && m_tabs->isTabVisible(cur))
        m_tabs->setCurrentIndex(cur);
    m_syncing = false;
    // A bar whose tabs are all hidden would still paint a clipped piece of
    // its current tab.
    bool anyVisible = false;
    for (int t = 0; t < m_tabs->count() && !anyVisible; ++t)
        anyVisible = m_tabs->isTabVisible(t);
    m_tabs->setHidden(!anyVisible);
    // The bar does not tell its layout that its size changed with its tabs:
    // without this the strip keeps the width it had with fewer tabs.
    m_tabs->updateGeometry();
}

bool PageControl::isTabVisible(QWidget *page) const
{
    const int i = tabIndexOf(page);
    return i >= 0 && m_tabs->isTabVisible(i);
}

void PageControl::setActivePage(QWidget *page)
{
    if (!page || !m_pages.contains(page))
        return;
    const bool changed = m_stack->currentWidget() != page;
    m_stack->setCurrentWidget(page);
    const int i = tabIndexOf(page);
    if (i >= 0 && m_tabs->isTabVisible(i)) {
        m_syncing = true;
        m_tabs->setCurrentIndex(i);
        m_syncing = false;
    }
    if (changed)
        Q_EMIT currentChanged(page);
}

QWidget *PageControl::activePage() const
{
    return m_stack->currentWidget();
}

void PageControl::setCornerWidget(QWidget *widget)
{
    m_strip->addWidget(widget);
}

} // namespace qakb::ui
