#include "ui/main/uMain.h"

#include "core/AnswerDocument.h"
#include "core/ColorText.h"
#include "core/Text.h"
#include "data/uDM.h"
#include "ui/search/uSearch.h"
#include "ui/main/uView.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureButton.h"
#include "ui/widgets/QuestionGrid.h"
#include "render/RichTextRender.h"
#include "ui/widgets/SubjectTree.h"
#include "ui/widgets/WidgetHelpers.h"
#include "ui/output/AnswerViewMenu.h"
#include "ui/output/uFont.h"

#include <QAction>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBrowser>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TfMain *fMain = nullptr;

namespace {

// The window's colour until the look is applied: 14605531 (RGB #DBDCDE).
constexpr quint32 kDesignColor = 14605531;

#ifndef QAKB_SITE_CENTRE
#define QAKB_SITE_CENTRE "https://www.example.org/"
#endif
#ifndef QAKB_SITE_OFFICE
#define QAKB_SITE_OFFICE "https://www.example.com/"
#endif

PictureButton *pictureButton(QWidget *parent, const char *name, const QString &hint, const QRect &place)
{
    auto *b = new PictureButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setGeometry(place);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

TfMain::TfMain(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("fMain"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromValue(kDesignColor));
    setPalette(pal);
    RVStyle1 = answerStyleSheet();
    buildControls();
    buildMenus();
    resize(987, 754);
}

TfMain::~TfMain()
{
    if (m_dm->onMainAfterScroll)
        m_dm->onMainAfterScroll = nullptr;
    if (fMain == this)
        fMain = nullptr;
}

QToolButton *TfMain::toolButton(QWidget *parent, const QString &name, const QString &hint, int icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

void TfMain::buildControls()
{
    // The layout holds the menu bar only; the panel is placed by placePanel,
    // so that the window never asks for more than the screen gives it.
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFixedSize(950, 742);

    ImageMain = new PictureBox(RzPanel1);
    ImageMain->setObjectName(QStringLiteral("ImageMain"));
    ImageMain->setGeometry(0, 0, 950, 742);

    AdvGlowButton4 = pictureButton(RzPanel1, "AdvGlowButton4", QStringLiteral("Tavarin"), {220, 70, 43, 63});
    AdvGlowButton5 = pictureButton(RzPanel1, "AdvGlowButton5", QStringLiteral("Morvesta"), {680, 72, 69, 62});
    AdvGlowButton3 = pictureButton(RzPanel1, "AdvGlowButton3", QStringLiteral("فونت"), {447, 207, 46, 47});
    AdvGlowButton1 = pictureButton(RzPanel1, "AdvGlowButton1", QStringLiteral("درباره نرم افزار"), {388, 220, 46, 47});
    AdvGlowButton2 = pictureButton(RzPanel1, "AdvGlowButton2", QStringLiteral("جستجو"), {328, 228, 46, 47});
    AdvGlowButton8 = pictureButton(RzPanel1, "AdvGlowButton8", QStringLiteral("کوچک نمایی"), {88, 629, 27, 27});
    AdvGlowButton7 = pictureButton(RzPanel1, "AdvGlowButton7", QStringLiteral("خروج"), {88, 663, 27, 27});
    connect(AdvGlowButton3, &QAbstractButton::clicked, this, [this] {
        if (m_windows.font)
            m_windows.font->openFromMain();
    });
    connect(AdvGlowButton2, &QAbstractButton::clicked, this, [this] {
        if (m_windows.search)
            m_windows.search->openFromMain();
    });

    connect(AdvGlowButton4, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral(QAKB_SITE_CENTRE))); });
    connect(AdvGlowButton5, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral(QAKB_SITE_OFFICE))); });
    connect(AdvGlowButton8, &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(AdvGlowButton7, &QAbstractButton::clicked, this, [this] { close(); });

    RzMenuButton1 = new QToolButton(RzPanel1);
    RzMenuButton1->setObjectName(QStringLiteral("RzMenuButton1"));
    RzMenuButton1->setText(QStringLiteral("درباره        مرکز"));
    RzMenuButton1->setGeometry(155, 207, 121, 26);
    RzMenuButton1->setPopupMode(QToolButton::InstantPopup);
    RzMenuButton1->setCursor(Qt::DragMoveCursor);
    RzMenuButton1->setStyleSheet(QStringLiteral(
        "QToolButton { background: #B16C21; color: palette(highlighted-text); border: 1px solid #804040; }"
        "QToolButton:hover { border-color: #804040; background: #C27C31; }"));

    // Subject search bar.
    TreeSearchPanel = new QWidget(RzPanel1);
    TreeSearchPanel->setObjectName(QStringLiteral("TreeSearchPanel"));
    TreeSearchPanel->setGeometry(606, 243, 196, 56);
    SearchEdit = new QLineEdit(TreeSearchPanel);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(QStringLiteral("جستجو در موضوعات"));
    SearchEdit->setToolTip(QStringLiteral("جستجو در موضوعات"));
    SearchEdit->setFrame(false);
    SearchEdit->setStyleSheet(QStringLiteral("QLineEdit { background: #F4F4F4; }"));
    SearchEdit->setGeometry(32, 6, 160, 22);
    AdvGlowButton6 = pictureButton(TreeSearchPanel, "AdvGlowButton6", QStringLiteral("جستجو در موضوعات"), {4, 4, 24, 24});
    AdvGlowButton6->setAccessibleName(AdvGlowButton6->toolTip());
    AdvGlowButton6->setBuiltInPicture(magnifierPicture(24), magnifierPicture(24, true));
    RzToolbarButton1 = toolButton(TreeSearchPanel, QStringLiteral("RzToolbarButton1"), QString(), QStyle::SP_ArrowDown);
    RzToolbarButton2 = toolButton(TreeSearchPanel, QStringLiteral("RzToolbarButton2"), QString(), QStyle::SP_ArrowUp);
    RzToolbarButton1->setAccessibleName(QStringLiteral("بعدی"));
    RzToolbarButton2->setAccessibleName(QStringLiteral("قبلی"));
    RzToolbarButton1->setGeometry(150, 30, 20, 20);
    RzToolbarButton2->setGeometry(172, 30, 20, 20);
    connect(SearchEdit, &QLineEdit::returnPressed, this, &TfMain::AdvGlowButton6Click);
    connect(AdvGlowButton6, &QAbstractButton::clicked, this, &TfMain::AdvGlowButton6Click);
    connect(RzToolbarButton1, &QToolButton::clicked, this, &TfMain::RzToolbarButton1Click);
    connect(RzToolbarButton2, &QToolButton::clicked, this, &TfMain::RzToolbarButton2Click);

    // Subject area.
    SubjectPageCtrl = new PageControl(PageControl::TabPosition::Right, RzPanel1);
    SubjectPageCtrl->setObjectName(QStringLiteral("SubjectPageCtrl"));
    SubjectPageCtrl->setGeometry(602, 300, 213, 376);
    TabSubject = namedPage("TabSubject");
    TabKeyword = namedPage("TabKeyword");
    dxDBTreeView1 = new SubjectTree(TabSubject);
    dxDBTreeView1->setObjectName(QStringLiteral("dxDBTreeView1"));
    auto *subjectLayout = new QVBoxLayout(TabSubject);
    subjectLayout->setContentsMargins(0, 0, 0, 0);
    subjectLayout->addWidget(dxDBTreeView1);
    dxDBTreeView1->setBackgroundColor(QColor(0x00, 0x96, 0x3D));
    SubjectPageCtrl->addPage(TabSubject, QStringLiteral("درخت موضوعی"));
    SubjectPageCtrl->addPage(TabKeyword, QStringLiteral("کلیدواژه"));
    connect(dxDBTreeView1, &SubjectTree::subjectChanged, this, &TfMain::dxDBTreeView1Change);

    // Question area.
    QlistPageCtrl = new PageControl(PageControl::TabPosition::Bottom, RzPanel1);
    QlistPageCtrl->setObjectName(QStringLiteral("QlistPageCtrl"));
    QlistPageCtrl->setGeometry(143, 313, 445, 390);
    TabList = namedPage("TabList");
    TabView = namedPage("TabView");
    TabNull = namedPage("TabNull");
    DBGrid1 = new QuestionGrid(TabList);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    auto *listLayout = new QVBoxLayout(TabList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(DBGrid1);
    connect(DBGrid1, &QuestionGrid::rowDoubleClicked, this, &TfMain::DBGrid1DblClick);

    RichView1 = new QTextBrowser(TabView);
    RichView1->setObjectName(QStringLiteral("RichView1"));
    RichView1->setFrameShape(QFrame::NoFrame);
    RichView1->setReadOnly(true);
    RichView1->setOpenLinks(false);
    RichView1->setLayoutDirection(Qt::RightToLeft);
    RzSaveDialog1 = new SaveDialog(this);
    PopupMenu2 = new AnswerViewMenu(RichView1, [this]() -> const rich::Document & { return m_answer; },
                                    [this]() -> const rich::StyleSheet & { return RVStyle1; }, RzSaveDialog1, this);
    // The view's buttons stand in their own column at the lower left, beside
    // the text and its scroll bar, never over them.
    auto *viewLayout = new QHBoxLayout(TabView);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(0);
    viewLayout->addWidget(RichView1, 1);
    RzPanel3 = new QWidget(TabView);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setStyleSheet(QStringLiteral("#RzPanel3 { background: #DABB7A; border-radius: 6px; }"));
    RzPanel3->setAttribute(Qt::WA_StyledBackground);
    auto *buttons = new QVBoxLayout(RzPanel3);
    buttons->setContentsMargins(3, 3, 3, 3);
    buttons->setSpacing(2);
    RzToolbarButton13 = toolButton(RzPanel3, QStringLiteral("RzToolbarButton13"), QStringLiteral("نمایش"), QStyle::SP_FileDialogContentsView);
    RzToolbarButton14 = toolButton(RzPanel3, QStringLiteral("RzToolbarButton14"), QStringLiteral("سوال بعدی"), QStyle::SP_ArrowLeft);
    RzToolbarButton15 = toolButton(RzPanel3, QStringLiteral("RzToolbarButton15"), QStringLiteral("سوال قبلی"), QStyle::SP_ArrowRight);
    RzToolbarButton16 = toolButton(RzPanel3, QStringLiteral("RzToolbarButton16"), QStringLiteral("ليست سوالات"), QStyle::SP_FileDialogListView);
    for (QToolButton *b : {RzToolbarButton13, RzToolbarButton14, RzToolbarButton15, RzToolbarButton16})
        buttons->addWidget(b);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(4, 4, 4, 8);
    buttonColumn->addStretch(1);
    buttonColumn->addWidget(RzPanel3);
    viewLayout->addLayout(buttonColumn);
    connect(RzToolbarButton13, &QToolButton::clicked, this, &TfMain::RzToolbarButton13Click);
    connect(RzToolbarButton14, &QToolButton::clicked, this, &TfMain::RzToolbarButton14Click);
    connect(RzToolbarButton15, &QToolButton::clicked, this, &TfMain::RzToolbarButton15Click);
    connect(RzToolbarButton16, &QToolButton::clicked, this, &TfMain::RzToolbarButton16Click);

    ImageNull = new PictureBox(TabNull);
    ImageNull->setObjectName(QStringLiteral("ImageNull"));
    auto *nullLayout = new QVBoxLayout(TabNull);
    nullLayout->setContentsMargins(0, 0, 0, 0);
    nullLayout->addWidget(ImageNull);

    QlistPageCtrl->addPage(TabList, QStringLiteral("لیست سوالات"));
    QlistPageCtrl->addPage(TabView, QStringLiteral("نمایش سوال"));
    QlistPageCtrl->addPage(TabNull, QString());
    CountLabel = new QLabel(QlistPageCtrl);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    CountLabel->setStyleSheet(QStringLiteral("QLabel { color: palette(link); font: 8pt \"Tahoma\"; }"));
    QlistPageCtrl->setCornerWidget(CountLabel);
    connect(QlistPageCtrl, &PageControl::currentChanged, this, &TfMain::QlistPageCtrlChange);

    // Administrator tool bars; their commands join with the editing windows.
    ToolsPanel = new QWidget(RzPanel1);
    ToolsPanel->setObjectName(QStringLiteral("ToolsPanel"));
    ToolsPanel->setGeometry(267, 708, 181, 28);
    TreePanel = new QWidget(RzPanel1);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    TreePanel->setGeometry(692, 715, 209, 28);
    struct Item
    {
        const char *name;
        QString hint;
        QStyle::StandardPixmap icon;
    };
    const QList<Item> toolItems = {
        {"RzToolbarButton3", QStringLiteral("سوال جدید"), QStyle::SP_FileIcon},
        {"RzToolbarButton4", QStringLiteral("حذف سوال"), QStyle::SP_TrashIcon},
        {"RzToolbarButton5", QStringLiteral("ویرایش"), QStyle::SP_FileDialogContentsView},
        {"RzToolbarButton6", QStringLiteral("انتقال به شاخه دیگر"), QStyle::SP_ArrowLeft},
        {"RzToolbarButton17", QStringLiteral("درج سوال از فایلهای خارجی"), QStyle::SP_DialogOpenButton},
        {"RzToolbarButton18", QStringLiteral("ذخیره در فایل"), QStyle::SP_DialogSaveButton}};
    const QList<Item> treeItems = {
        {"RzToolbarButton11", QStringLiteral("انتقال به بالا"), QStyle::SP_ArrowUp},
        {"RzToolbarButton12", QStringLiteral("انتقال به پایین"), QStyle::SP_ArrowDown},
        {"RzToolbarButton10", QStringLiteral("انتقال به شاخه دیگر"), QStyle::SP_ArrowLeft},
        {"RzToolbarButton7", QStringLiteral("انتقال به ریشه"), QStyle::SP_DirHomeIcon},
        {"RzToolbarButton8", QStringLiteral("حذف شاخه"), QStyle::SP_TrashIcon},
        {"RzToolbarButton9", QStringLiteral("ویرایش"), QStyle::SP_FileDialogContentsView},
        {"RzMenuToolbarButton1", QStringLiteral("درج شاخه"), QStyle::SP_FileDialogNewFolder}};
    auto fill = [this](QWidget *panel, const QList<Item> &items) {
        // A plain panel under the buttons: whatever the background picture
        // draws along the window's foot does not show through them.
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(QStringLiteral("#%1 { background: palette(window); border: 1px solid palette(mid); "
                                            "border-radius: 4px; }")
                                 .arg(panel->objectName()));
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(1);
        for (const Item &item : items) {
            QToolButton *b = toolButton(panel, QString::fromLatin1(item.name), item.hint, item.icon);
            b->setEnabled(false);
            row->addWidget(b);
        }
        panel->setVisible(false);
    };
    fill(ToolsPanel, toolItems);
    fill(TreePanel, treeItems);
    connectAdminCommands();

    ImageMain->lower();
}

void TfMain::placePanel()
{
    // Centred below the menu bar. On a screen too short for the whole panel
    // (1366 x 768 or 1280 x 720 with a desktop panel) its foot stays in
    // sight, with the administrator's tool bars, the lists and the exit
    // button; the top of the background picture is cut instead.
    const int top = MainMenu1 && !MainMenu1->isHidden() ? MainMenu1->geometry().bottom() + 1 : 0;
    const int room = height() - top;
    const int x = (width() - RzPanel1->width()) / 2;
    const int spare = room - RzPanel1->height();
    if (spare >= 0) {
        RzPanel1->move(x, top + spare / 2);
        return;
    }
    // What the panel shows reaches a little below it (a tool bar's frame).
    const int foot = qMax(RzPanel1->height(), RzPanel1->childrenRect().bottom() + 1) + 4;
    RzPanel1->move(x, height() - foot);
}

void TfMain::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placePanel();
}

void TfMain::buildMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("معرفی مرکز"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("سایتهای مرکز"));
    N2->setObjectName(QStringLiteral("N2"));
    N4 = PopupMenu1->addAction(QStringLiteral("عرصه های پاسخگویی"));
    N4->setObjectName(QStringLiteral("N4"));
    RzMenuButton1->setMenu(PopupMenu1);
    connect(N1, &QAction::triggered, this,
            [this] { openInfoPage(QStringLiteral("Files/Markaz.rtf"), QStringLiteral("معرفی Tavarin")); });
    connect(N2, &QAction::triggered, this,
            [this] { openInfoPage(QStringLiteral("Files/Site.rtf"), QStringLiteral("سایتهای مرکز")); });
    connect(N4, &QAction::triggered, this,
            [this] { openInfoPage(QStringLiteral("Files/Pasokh.rtf"), QStringLiteral("عرصه های پاسخگویی")); });

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N7 = MainMenu1->addMenu(QStringLiteral("تظیمات"));
    N7->setObjectName(QStringLiteral("N7"));
    buildDesignMenu();
    N7->addSeparator();
    QAction *n11 = N7->addAction(QStringLiteral("تغییر کلمه عبور"));
    n11->setObjectName(QStringLiteral("N11"));
    connect(n11, &QAction::triggered, this, &TfMain::N11Click);
    N7->addSeparator();
    QAction *backup = N7->addAction(QStringLiteral("پشتیبان‌گیری"));
    backup->setObjectName(QStringLiteral("BackupItem"));
    connect(backup, &QAction::triggered, this, &TfMain::BackupItemClick);
    QAction *restore = N7->addAction(QStringLiteral("بازیابی از پشتیبان"));
    restore->setObjectName(QStringLiteral("RestoreItem"));
    connect(restore, &QAction::triggered, this, &TfMain::RestoreItemClick);
    N7->addSeparator();
    QAction *undo = N7->addAction(QStringLiteral("واگرد آخرین تغییر"));
    undo->setObjectName(QStringLiteral("UndoItem"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, this, &TfMain::UndoItemClick);
    addAction(undo); // Ctrl+Z wherever the focus is in the window
    QAction *changes = N7->addAction(QStringLiteral("تاریخچه تغییرات"));
    changes->setObjectName(QStringLiteral("HistoryItem"));
    connect(changes, &QAction::triggered, this, &TfMain::HistoryItemClick);
    N7->addSeparator();
    QAction *n13 = N7->addAction(QStringLiteral("خروج"));
    n13->setObjectName(QStringLiteral("N13"));
    connect(n13, &QAction::triggered, this, [this] { close(); });
    layout()->setMenuBar(MainMenu1);
    MainMenu1->setVisible(false);
}

void TfMain::SetWinControlBiDi(QWidget *control)
{
    qakb::ui::setTreeRightToLeft(control);
}

void TfMain::applyFontSettings(const FontSettings &s)
{
    applyReadingFonts(RVStyle1, s);
    auto fontOf = [](const FontSetting &f) {
        QFont font(f.font);
        font.setPointSize(f.size);
        return font;
    };
    auto colour = [](QWidget *w, const FontSetting &f) {
        const QColor c = colorFromValue(f.color);
        if (!c.isValid())
            return;
        QPalette p = w->palette();
        p.setColor(QPalette::Text, c);
        p.setColor(QPalette::WindowText, c);
        w->setPalette(p);
    };
    DBGrid1->setFont(fontOf(s.list));
    colour(DBGrid1, s.list);
    dxDBTreeView1->setFont(fontOf(s.tree));
    colour(dxDBTreeView1, s.tree);
}

void TfMain::fontsConfirmed(const FontSettings &s)
{
    applyFontSettings(s);
    tbMainAfterScroll();
}

void TfMain::attachWindows(const Windows &windows)
{
    m_windows = windows;
    if (m_windows.font)
        connect(m_windows.font, &TfFont::fontsConfirmed, this, &TfMain::fontsConfirmed, Qt::UniqueConnection);
}

void TfMain::FormCreate()
{
    // 1. Reading fonts; a missing file or key falls back to the initial settings.
    applyFontSettings(readFontSettings(m_dm->filePath(QStringLiteral("Files/Font.ini"))));
    // 2. The content datasets.
    m_dm->onMainAfterScroll = [this] { tbMainAfterScroll(); };
    m_dm->tbMain->open();
    m_dm->tbSubject->open();
    m_dm->tbSubSearch->open();
    m_dm->SubHTable->open();
    // 3. The look.
    LoadJpegPic(ImageMain, QStringLiteral("MainBack"));
    if (m_dm->tbGraphic->isOpen() && m_dm->tbGraphic->asString(QStringLiteral("GName")) == QLatin1String("MainBack")) {
        if (const auto c = colorFromText(m_dm->tbGraphic->asString(QStringLiteral("Color1")))) {
            const QColor colour = colorFromValue(*c);
            if (colour.isValid()) {
                QPalette pal = palette();
                pal.setColor(QPalette::Window, colour);
                setPalette(pal);
            }
        }
    }
    LoadJpegPic(ImageNull, QStringLiteral("NullPage"));
    SetSubject();
    SetQlist();
    SetIcon(AdvGlowButton4, QStringLiteral("Arm1"));
    SetIcon(AdvGlowButton5, QStringLiteral("Arm2"));
    SetIcon(AdvGlowButton2, QStringLiteral("Search"));
    SetIcon(AdvGlowButton1, QStringLiteral("Software"));
    SetIcon(AdvGlowButton3, QStringLiteral("Font"));
    SetIcon(AdvGlowButton7, QStringLiteral("Exit"));
    SetIcon(AdvGlowButton8, QStringLiteral("Minimize"));
    // 4. The administrator's controls.
    if (m_dm->AdminUser) {
        MainMenu1->setVisible(true);
        ToolsPanel->setVisible(true);
        TreePanel->setVisible(true);
        layout()->activate(); // the menu bar takes its place above the panel
        placePanel();
    }
    // 5. The empty page never shows a tab.
    QlistPageCtrl->setTabVisible(TabNull, false);
    // 6. The tree reads right to left.
    SetWinControlBiDi(dxDBTreeView1);
    // Bind the tree last: filling it selects the first subject and fills the list.
    DBGrid1->bind(m_dm->tbMain);
    dxDBTreeView1->bind(m_dm->tbSubject);
}

void TfMain::dxDBTreeView1Change()
{
    guarded(this, [this] {
        if (m_dm->tbSubject->isEmpty())
            return;
        const QString id = QString::number(m_dm->tbSubject->asInteger(QStringLiteral("SubID")));
        m_dm->tbMain->setFilter(QStringLiteral("P = ") + id);
        m_dm->tbMain->refresh();
        const int n = showQuestionCount();
        QlistPageCtrl->setActivePage(n > 0 ? TabList : TabNull);
    });
}

int TfMain::showQuestionCount()
{
    const int n = m_dm->tbMain->recordCount();
    QlistPageCtrl->setTabVisible(TabList, n > 0);
    QlistPageCtrl->setTabVisible(TabView, n > 0);
    CountLabel->setText(QStringLiteral("تعداد سوالات : ") + QString::number(n));
    return n;
}

void TfMain::showChangedQuestions()
{
    guarded(this, [this] {
        if (!m_dm->tbMain->isOpen())
            return;
        const int n = showQuestionCount();
        if (n == 0)
            QlistPageCtrl->setActivePage(TabNull);
        else if (QlistPageCtrl->activePage() == TabNull)
            QlistPageCtrl->setActivePage(TabList);
    });
}

void TfMain::tbMainAfterScroll()
{
    if (QlistPageCtrl->activePage() != TabView)
        return;
    guarded(this, [this] {
        Dataset *q = m_dm->tbMain;
        const bool has = q->isOpen() && !q->isEmpty();
        m_answer = composeAnswerDocument(m_dm->ShowTreePath(has ? q->asString(QStringLiteral("P")) : QString()),
                                         has ? q->asString(QStringLiteral("Q")) : QString(),
                                         has ? q->asString(QStringLiteral("A")) : QString());
        renderRichText(m_answer, RVStyle1, RichView1->document());
        RichView1->verticalScrollBar()->setValue(0);
        RichView1->moveCursor(QTextCursor::Start);
    });
}

void TfMain::QlistPageCtrlChange()
{
    if (QlistPageCtrl->activePage() == TabView)
        tbMainAfterScroll();
}

void TfMain::DBGrid1DblClick()
{
    QlistPageCtrl->setActivePage(TabView);
}

void TfMain::RzToolbarButton14Click()
{
    guarded(this, [this] { m_dm->tbMain->next(); });
}

void TfMain::RzToolbarButton15Click()
{
    guarded(this, [this] { m_dm->tbMain->prior(); });
}

void TfMain::RzToolbarButton16Click()
{
    QlistPageCtrl->setActivePage(TabList);
}

void TfMain::showMatch(bool found)
{
    if (!found) {
        Dialogs::information(this, QStringLiteral("عبارت مورد نظر يافت نشد!"));
        return;
    }
    m_dm->tbSubject->locate(QStringLiteral("SubID"), m_dm->tbSubSearch->asInteger(QStringLiteral("SubID")));
}

void TfMain::AdvGlowButton6Click()
{
    guarded(this, [this] {
        // Either spelling of kaf and yeh, typed or stored, matches either.
        const QString text = kafYehForm(SearchEdit->text());
        m_dm->tbSubSearch->setFilter(QStringLiteral("KafYeh(Title) Like ")
                                     + quotedStr(QLatin1Char('%') + text + QLatin1Char('%')));
        m_dm->tbSubSearch->refresh();
        showMatch(m_dm->tbSubSearch->findFirst());
    });
}

void TfMain::RzToolbarButton1Click()
{
    guarded(this, [this] {
        if (m_dm->tbSubSearch->isOpen())
            showMatch(m_dm->tbSubSearch->findNext());
    });
}

void TfMain::RzToolbarButton2Click()
{
    guarded(this, [this] {
        if (m_dm->tbSubSearch->isOpen())
            showMatch(m_dm->tbSubSearch->findPrior());
    });
}

void TfMain::openInfoPage(const QString &file, const QString &caption)
{
    if (m_windows.view)
        m_windows.view->showPage(m_dm->filePath(file), caption);
}

void TfMain::keyPressEvent(QKeyEvent *event)
{
    // Escape must not end the program's main loop by accident.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
