#pragma once
// A page control whose tabs can be hidden one by one while their pages stay
// usable: a page without a visible tab can still be the shown page. With no
// tab visible the tab bar hides and its room stays empty.
#include <QWidget>

class QTabBar;
class QStackedWidget;
class QBoxLayout;

namespace qakb::ui {

class PageControl : public QWidget
{
    Q_OBJECT
public:
    enum class TabPosition { Top, Bottom, Right };
    explicit PageControl(TabPosition position, QWidget *parent = nullptr);

    // Adds a page with its tab caption; the page's objectName names it.
    void addPage(QWidget *page, const QString &caption);
    void setTabVisible(QWidget *page, bool visible);
    bool isTabVisible(QWidget *page) const;
    void setActivePage(QWidget *page); // nullptr: no page change
    QWidget *activePage() const;
    // The pages in the order they were added.
    QList<QWidget *> pages() const { return m_pages; }
    QTabBar *tabBar() const { return m_tabs; }
    // A widget shown at the end of the tab strip (a count label, say).
    void setCornerWidget(QWidget *widget);

Q_SIGNALS:
    // The shown page changed, by a tab click or by code.
    void currentChanged(QWidget *page);

private:
    int tabIndexOf(QWidget *page) const;
    QTabBar *m_tabs;
    QStackedWidget *m_stack;
    QBoxLayout *m_strip;
    QList<QWidget *> m_pages;
    bool m_syncing = false;
};

} // namespace qakb::ui
