#include "ui/search/uSearch.h"

#include "core/AnswerDocument.h"
#include "core/search/SearchFilter.h"
#include "core/search/SearchLimits.h"
#include "data/uDM.h"
#include "ui/admin/MoveUnit.h"
#include "ui/output/AnswerViewMenu.h"
#include "ui/search/SearchRunner.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "ui/widgets/QuestionGrid.h"
#include "render/RichTextRender.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

using namespace qakb;
using namespace qakb::ui;

TfSearch *fSearch = nullptr;

namespace {

const QString kBranchCaption = QStringLiteral("انتخاب شاخه");
const QString kCountText = QStringLiteral("تعداد موارد يافت شده   ");
const QString kNoSubjects = QStringLiteral("هیچ موضوعی وجود ندارد؛ جستجو در یک شاخه ممکن نیست.");
const QString kSearchFailed = QStringLiteral(
    "جستجو با این عبارت انجام نشد؛ پایگاه داده آن را نپذیرفت. عبارت کوتاه‌تر یا ساده‌تری را امتحان کنید.");

// Why a search text is refused, for the reader.
QString refusalText(const SearchTextCheck &check)
{
    if (check.problem == SearchTextCheck::Problem::TermFoldsToNothing)
        return QStringLiteral("واژهٔ %1 عبارت جستجو فقط اعراب، کشیده یا نویسه‌های نامرئی دارد و با یکسان‌سازی حروف "
                              "چیزی از آن نمی‌ماند؛ واژه‌ای با حرف یا رقم بنویسید.")
            .arg(check.found + 1);
    if (check.problem == SearchTextCheck::Problem::TooManyOperators)
        return QStringLiteral("عبارت جستجو %1 عملگر (+ ، - و ×) دارد؛ حداکثر %2 عملگر مجاز است.")
            .arg(check.found)
            .arg(check.limit);
    return QStringLiteral("یکی از واژه‌های عبارت جستجو %1 نویسه دارد؛ هر واژه میان دو عملگر حداکثر %2 نویسه می‌تواند داشته باشد.")
        .arg(check.found)
        .arg(check.limit);
}

// A magnifying glass over a sheet of questions.
QPixmap searchPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    p.setPen(QPen(QColor(0x7A, 0x6A, 0x3A), 1.5));
    p.setBrush(QColor(0xFB, 0xF9, 0xF3));
    p.drawRoundedRect(QRectF(4, 3, 28, 36), 3, 3);
    p.setPen(QPen(QColor(0xB8, 0xAE, 0x8A), 2));
    for (int y = 11; y <= 31; y += 6)
        p.drawLine(QPointF(9, y), QPointF(27, y));
    p.setPen(QPen(QColor(0x5A, 0x3A, 0x10), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(33, 33), QPointF(44, 44));
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 3));
    p.setBrush(QColor(0xCF, 0xE3, 0xF2, 0xC0));
    p.drawEllipse(QPointF(27, 27), 10, 10);
    return pm;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the search box; no button takes it as the default.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

QToolButton *TfSearch::barButton(QWidget *parent, const char *name, const QString &hint, const QString &glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setText(glyph);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumSize(28, 24);
    return b;
}

TfSearch::TfSearch(TDM *dm, TMoveForm *picker, const qakb::rich::StyleSheet *styles, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_picker(picker), m_styles(styles)
{
    setObjectName(QStringLiteral("fSearch"));
    setWindowTitle(QStringLiteral("جستجو"));
    setLayoutDirection(Qt::RightToLeft);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setSizeGripEnabled(true);
    buildTopPanel();
    buildPages();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(RzPanel1);
    layout->addWidget(RzPageControl1, 1);
    resize(642, 457);

    setTabOrder(SearchEdit, RzBitBtn4);
    setTabOrder(RzBitBtn4, RzBitBtn6);
    setTabOrder(RzBitBtn6, RzBitBtn7);
    setTabOrder(RzBitBtn7, ComboBox1);
    setTabOrder(ComboBox1, FoldLettersBox);
    setTabOrder(FoldLettersBox, RzRadioButton1);
    setTabOrder(RzRadioButton1, RzRadioButton2);
    setTabOrder(RzRadioButton2, RzBitBtn5);
    setTabOrder(RzBitBtn5, RzPageControl1->tabBar());
    setTabOrder(RzPageControl1->tabBar(), DBGrid1);
    setTabOrder(DBGrid1, RichViewEdit1);
    setTabOrder(RichViewEdit1, RzToolbarButton4);
    setTabOrder(RzToolbarButton4, RzToolbarButton3);
    setTabOrder(RzToolbarButton3, PrevMarkButton);
    setTabOrder(PrevMarkButton, NextMarkButton);
    setTabOrder(NextMarkButton, RzToolbarButton2);
    setTabOrder(RzToolbarButton2, RzToolbarButton1);
    SearchEdit->setFocus();
}

TfSearch::~TfSearch()
{
    if (fSearch == this)
        fSearch = nullptr;
}

void TfSearch::buildTopPanel()
{
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    // 121 pixels by design; taller where the stand-in fonts need more room.
    RzPanel1->setMinimumHeight(121);
    RzPanel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    RzPanel1->setAttribute(Qt::WA_StyledBackground);
    RzPanel1->setStyleSheet(
        QStringLiteral("#RzPanel1 { background: #CCCDD0; border: 1px solid #A4A5A9; border-radius: 6px; }"));

    Label2 = new QLabel(QStringLiteral("جستجو به دنبال"), RzPanel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    SearchEdit = new QLineEdit(RzPanel1);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    // No length limit: a pasted text is never cut short; one past the search
    // limits is refused with a message instead.
    SearchEdit->setMaxLength(std::numeric_limits<int>::max());
    SearchEdit->setToolTip(QStringLiteral(
        "از عملگرهاي + ، ـ و * به ترتيب براي جستجوي تركيبي (و) ، جستجوي تفضيلي (بجز) و جستجوي اختياري (يا) استفاده كنيد"));
    Label2->setBuddy(SearchEdit);
    SearchEdit->installEventFilter(this);
    RzBitBtn4 = pushButton(RzPanel1, "RzBitBtn4", QStringLiteral("و"));
    RzBitBtn6 = pushButton(RzPanel1, "RzBitBtn6", QStringLiteral("يا"));
    RzBitBtn7 = pushButton(RzPanel1, "RzBitBtn7", QStringLiteral("بجز"));
    for (QPushButton *b : {RzBitBtn4, RzBitBtn6, RzBitBtn7})
        b->setFixedWidth(40);
    connect(RzBitBtn4, &QPushButton::clicked, this, &TfSearch::RzBitBtn4Click);
    connect(RzBitBtn6, &QPushButton::clicked, this, &TfSearch::RzBitBtn6Click);
    connect(RzBitBtn7, &QPushButton::clicked, this, &TfSearch::RzBitBtn7Click);

    const QString scopeHint = QStringLiteral("دامنه جستجو در موضوعات را انتخاب نماييد");
    RzGroupBox2 = new QGroupBox(QStringLiteral("محل جستجو"), RzPanel1);
    RzGroupBox2->setObjectName(QStringLiteral("RzGroupBox2"));
    RzGroupBox2->setToolTip(scopeHint);
    ComboBox1 = new QComboBox(RzGroupBox2);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("فيلد موردنظر براي جستجو را انتخاب نماييد"));
    // The places match SearchPlace; there is no keyword data to offer a fourth.
    ComboBox1->addItems({QStringLiteral("پرسش"), QStringLiteral("پاسخ"), QStringLiteral("پرسش و پاسخ")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setMinimumWidth(120);
    ComboBox1->installEventFilter(this);
    auto *placeLayout = new QVBoxLayout(RzGroupBox2);
    placeLayout->setContentsMargins(6, 2, 6, 4);
    placeLayout->addWidget(ComboBox1);

    RzGroupBox1 = new QGroupBox(QStringLiteral("دامنه جستجو"), RzPanel1);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzGroupBox1->setToolTip(scopeHint);
    RzRadioButton1 = new QRadioButton(QStringLiteral("همه موضوعات"), RzGroupBox1);
    RzRadioButton1->setObjectName(QStringLiteral("RzRadioButton1"));
    RzRadioButton1->setChecked(true);
    RzRadioButton2 = new QRadioButton(kBranchCaption, RzGroupBox1);
    RzRadioButton2->setObjectName(QStringLiteral("RzRadioButton2"));
    RzRadioButton2->setToolTip(QStringLiteral("Double Click"));
    RzRadioButton2->setCursor(Qt::PointingHandCursor);
    auto *scopeLayout = new QHBoxLayout(RzGroupBox1);
    scopeLayout->setContentsMargins(6, 2, 6, 4);
    scopeLayout->addWidget(RzRadioButton1);
    scopeLayout->addWidget(RzRadioButton2);
    scopeLayout->addStretch(1);
    connect(RzRadioButton1, &QRadioButton::clicked, this, &TfSearch::RzRadioButton1Click);
    // Toggling comes before the click: the click opens the picker only when it
    // is the one that checked the option.
    connect(RzRadioButton2, &QRadioButton::toggled, this, [this](bool on) { m_branchJustChecked = on; });
    connect(RzRadioButton2, &QRadioButton::clicked, this, &TfSearch::RzRadioButton2Click);

    RzBitBtn5 = pushButton(RzPanel1, "RzBitBtn5", QStringLiteral("جستجو"));
    RzBitBtn5->setIcon(QIcon(searchPicture(16)));
    connect(RzBitBtn5, &QPushButton::clicked, this, &TfSearch::RzBitBtn5Click);

    Image1 = new QLabel(RzPanel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(searchPicture(48));
    Image1->setAlignment(Qt::AlignCenter);

    CountLabel = new QLabel(QStringLiteral("تعداد"), RzPanel1);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    CountLabel->setStyleSheet(QStringLiteral("QLabel { color: #800000; }"));

    auto *firstRow = new QHBoxLayout;
    firstRow->addWidget(Label2);
    firstRow->addWidget(SearchEdit, 1);
    firstRow->addWidget(RzBitBtn4);
    firstRow->addWidget(RzBitBtn6);
    firstRow->addWidget(RzBitBtn7);
    buildSpellingBox();
    auto *secondRow = new QHBoxLayout;
    secondRow->addWidget(RzGroupBox2);
    secondRow->addWidget(FoldLettersBox, 0, Qt::AlignBottom);
    secondRow->addWidget(RzGroupBox1, 1);
    auto *inputs = new QVBoxLayout;
    inputs->setSpacing(3);
    inputs->addLayout(firstRow);
    inputs->addLayout(secondRow);
    inputs->addWidget(CountLabel, 0, Qt::AlignLeading);
    auto *side = new QVBoxLayout;
    side->addWidget(Image1, 1);
    side->addWidget(RzBitBtn5);
    // Right to left: the inputs on the right, the picture and the button on the left.
    auto *panel = new QHBoxLayout(RzPanel1);
    panel->setContentsMargins(8, 6, 8, 4);
    panel->addLayout(inputs, 1);
    panel->addSpacing(12);
    panel->addLayout(side);
}

void TfSearch::buildPages()
{
    RzPageControl1 = new PageControl(PageControl::TabPosition::Bottom, this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    SearchListTab = namedPage("SearchListTab");
    SearchViewTab = namedPage("SearchViewTab");

    DBGrid1 = new QuestionGrid(SearchListTab);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setFont(QFont(QStringLiteral("Tahoma"), 8));
    DBGrid1->setRowColors(QColor(0xEE, 0xEB, 0xDD), QColor(0xD5, 0xCD, 0xAA));
    auto *listLayout = new QVBoxLayout(SearchListTab);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(DBGrid1);
    connect(DBGrid1, &QuestionGrid::rowDoubleClicked, this, &TfSearch::DBGrid1DblClick);

    RichViewEdit1 = new QTextBrowser(SearchViewTab);
    RichViewEdit1->setObjectName(QStringLiteral("RichViewEdit1"));
    RichViewEdit1->setReadOnly(true);
    RichViewEdit1->setOpenLinks(false);
    RichViewEdit1->setFrameShape(QFrame::NoFrame);
    RichViewEdit1->setLayoutDirection(Qt::RightToLeft);
    // The view's menu (copy, save as RTF, print); "ذخیره rtf" uses the window's own save dialog.
    RzSaveDialog1 = new SaveDialog(this);
    PopupMenu2 = new AnswerViewMenu(
        RichViewEdit1, [this]() -> const rich::Document & { return m_document; },
        [this]() -> const rich::StyleSheet & {
            static const rich::StyleSheet fallback = answerStyleSheet();
            return m_styles ? *m_styles : fallback;
        },
        RzSaveDialog1, this);
    QPalette viewPalette = RichViewEdit1->palette();
    viewPalette.setBrush(QPalette::Base, QBrush(paperTile(QColor(0xFB, 0xF9, 0xF3), QColor(0xF1, 0xEC, 0xE0))));
    RichViewEdit1->setPalette(viewPalette);
    QTextOption option = RichViewEdit1->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    RichViewEdit1->document()->setDefaultTextOption(option);

    RzPanel2 = new QWidget(SearchViewTab);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setAutoFillBackground(true);
    QPalette barPalette = RzPanel2->palette();
    barPalette.setBrush(QPalette::Window, QBrush(paperTile(QColor(0xDA, 0xCF, 0xA8), QColor(0xCF, 0xC3, 0x98))));
    RzPanel2->setPalette(barPalette);
    // Right to left: first and previous on the right, next and last on the left.
    RzToolbarButton4 = barButton(RzPanel2, "RzToolbarButton4", QStringLiteral("اولين پرسش"), QStringLiteral("▶▶"));
    RzToolbarButton3 = barButton(RzPanel2, "RzToolbarButton3", QStringLiteral("پرسش قبلي"), QStringLiteral("▶"));
    RzToolbarButton2 = barButton(RzPanel2, "RzToolbarButton2", QStringLiteral("پرسش بعدي"), QStringLiteral("◀"));
    RzToolbarButton1 = barButton(RzPanel2, "RzToolbarButton1", QStringLiteral("آخرين پرسش"), QStringLiteral("◀◀"));
    auto *bar = new QHBoxLayout(RzPanel2);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(RzToolbarButton4);
    bar->addWidget(RzToolbarButton3);
    bar->addStretch(1);
    buildMarkButtons();
    bar->addWidget(PrevMarkButton);
    bar->addWidget(NextMarkButton);
    bar->addStretch(1);
    bar->addWidget(RzToolbarButton2);
    bar->addWidget(RzToolbarButton1);
    connect(RzToolbarButton1, &QToolButton::clicked, this, &TfSearch::RzToolbarButton1Click);
    connect(RzToolbarButton2, &QToolButton::clicked, this, &TfSearch::RzToolbarButton2Click);
    connect(RzToolbarButton3, &QToolButton::clicked, this, &TfSearch::RzToolbarButton3Click);
    connect(RzToolbarButton4, &QToolButton::clicked, this, &TfSearch::RzToolbarButton4Click);

    auto *viewLayout = new QVBoxLayout(SearchViewTab);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(0);
    viewLayout->addWidget(RichViewEdit1, 1);
    viewLayout->addWidget(RzPanel2);

    RzPageControl1->addPage(SearchListTab, QStringLiteral("ليست نتايج"));
    RzPageControl1->addPage(SearchViewTab, QStringLiteral("نمايش كامل"));
    connect(RzPageControl1, &PageControl::currentChanged, this, &TfSearch::RzPageControl1Change);
}

void TfSearch::FormCreate()
{
    DBGrid1->bind(m_dm->tbQASearch);
    readSpelling();
}

void TfSearch::openFromMain()
{
    RzPageControl1->setActivePage(SearchListTab);
    if (!isVisible()) {
        // Centred on the screen the first time and whenever it opens anew.
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    exec();
}

// ---------------------------------------------------------------------------
// Search inputs

void TfSearch::appendOperator(QChar op)
{
    if (SearchEdit->text().isEmpty())
        return;
    SearchEdit->setText(SearchEdit->text() + op);
    SearchEdit->setFocus();
}

void TfSearch::RzBitBtn4Click()
{
    appendOperator(QLatin1Char('+'));
}

void TfSearch::RzBitBtn6Click()
{
    appendOperator(QChar(0x00D7));
}

void TfSearch::RzBitBtn7Click()
{
    appendOperator(QLatin1Char('-'));
}

bool TfSearch::SearchEditKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (RzBitBtn5->isEnabled())
        RzBitBtn5Click();
    return true;
}

bool TfSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == SearchEdit || watched == ComboBox1))
        return SearchEditKeyPress(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

void TfSearch::RzRadioButton1Click()
{
    RzRadioButton2->setText(kBranchCaption);
    m_branchRoot = 0;
}

void TfSearch::RzRadioButton2Click()
{
    if (!m_branchJustChecked)
        return; // it was checked already
    m_branchJustChecked = false;
    m_branchConfirmed = false;
    if (const std::optional<qint64> chosen = m_picker->pick(TMoveForm::PickAction::Search))
        setBranchRoot(*chosen, m_picker->chosenTitle());
    if (!m_branchConfirmed)
        keepScopeAfterCancel();
}

void TfSearch::keepScopeAfterCancel()
{
    // The subject confirmed before, while it is still there, stays the
    // branch; otherwise the search covers all subjects. Either way the option
    // shows what the next search uses.
    bool kept = false;
    guarded(this, [&] {
        Dataset *subjects = m_dm->SubHTable;
        if (!subjects->isOpen())
            subjects->open();
        if (m_lastBranch != 0 && subjects->locate(QStringLiteral("SubID"), m_lastBranch)) {
            setBranchRoot(m_lastBranch, subjects->asString(QStringLiteral("Title")));
            kept = true;
        }
    });
    if (kept)
        return;
    m_lastBranch = m_branchRoot = 0;
    RzRadioButton1->setChecked(true);
    RzRadioButton2->setText(kBranchCaption);
}

void TfSearch::setBranchRoot(qint64 subId, const QString &title)
{
    m_branchRoot = subId;
    m_lastBranch = subId;
    m_branchConfirmed = true;
    RzRadioButton2->setText(title);
}

qint64 TfSearch::branchRoot()
{
    Dataset *subjects = m_dm->SubHTable;
    if (!subjects->isOpen())
        subjects->open();
    if (subjects->isEmpty())
        return 0;
    // The subject path of a shown hit moves the picker's cursor; the branch
    // stays the one whose title the option shows.
    if (m_branchRoot != 0 && subjects->locate(QStringLiteral("SubID"), m_branchRoot))
        return m_branchRoot;
    return subjects->rowId() != 0 ? subjects->asInteger(QStringLiteral("SubID")) : 0;
}

void TfSearch::TreeChild(qint64 subId)
{
    // The branch in pre-order, siblings by ItemOrder then SubID, by the same
    // walk the trees use, so a loop in the data is cut where the tree cuts it.
    for (qint64 id : m_dm->subjectHierarchy().branchIds(subId)) {
        if (!Par.isEmpty())
            Par += QLatin1Char(',');
        Par += QString::number(id);
    }
    m_dm->SubHTable->locate(QStringLiteral("SubID"), subId);
}

void TfSearch::RzBitBtn5Click()
{
    const QString text = SearchEdit->text();
    if (text.isEmpty() || m_searching)
        return;
    const SearchSpelling spelling = this->spelling();
    const SearchTextCheck check = checkSearchText(text, spelling);
    if (!check.ok()) {
        Dialogs::information(this, refusalText(check));
        return;
    }
    // While the search runs its button is off and Enter is ignored; both come
    // back however the search ends (hits, error or cancel).
    m_searching = true;
    RzBitBtn5->setEnabled(false);
    const auto searchEnded = qScopeGuard([this] {
        m_searching = false;
        RzBitBtn5->setEnabled(true);
    });
    guarded(this, [&] {
        QString branch;
        if (RzRadioButton2->isChecked()) {
            const qint64 root = branchRoot();
            if (root == 0) {
                Dialogs::information(this, kNoSubjects);
                return;
            }
            Par.clear();
            TreeChild(root);
            branch = Par;
        }
        const auto place = static_cast<SearchPlace>(ComboBox1->currentIndex());
        const QStringList lines = searchFilterLines(text, place, branch, spelling);
        bool cancelled = false;
        try {
            runSearch(m_dm, searchFilterText(lines), this, &cancelled);
        } catch (const std::exception &e) {
            // The engine's own words mean nothing to a reader; they go to the log.
            qWarning("search failed: %s", e.what());
            Dialogs::error(this, kSearchFailed);
            return;
        }
        if (cancelled)
            return;
        // The hits are this search's now: its words are the ones to mark.
        m_marks = SearchMarks(text, place, spelling);
        RzPageControl1->setActivePage(SearchListTab);
        const QString count = kCountText + QString::number(m_dm->tbQASearch->recordCount());
        Dialogs::information(this, count);
        CountLabel->setText(count);
    });
}

// ---------------------------------------------------------------------------
// Hits

void TfSearch::AddRV()
{
    guarded(this, [this] {
        Dataset *hits = m_dm->tbQASearch;
        const bool has = hits->isOpen() && hits->rowId() != 0;
        const QString p = has ? hits->asString(QStringLiteral("P")) : QString();
        const QString q = has ? hits->asString(QStringLiteral("Q")) : QString();
        const QString a = has ? hits->asString(QStringLiteral("A")) : QString();
        m_document = composeAnswerDocument(m_dm->ShowTreePath(p), q, a);
        renderRichText(m_document, m_styles ? *m_styles : answerStyleSheet(), RichViewEdit1->document());
        RichViewEdit1->moveCursor(QTextCursor::Start);
        markFields(q, a);
        RichViewEdit1->verticalScrollBar()->setValue(0);
    });
}

void TfSearch::RzPageControl1Change()
{
    if (RzPageControl1->activePage() == SearchViewTab)
        AddRV();
}

void TfSearch::DBGrid1DblClick()
{
    RzPageControl1->setActivePage(SearchViewTab);
}

void TfSearch::moveHit(Move move)
{
    guarded(this, [this, move] {
        Dataset *hits = m_dm->tbQASearch;
        if (!hits->isOpen())
            return;
        switch (move) {
        case Move::First: hits->first(); break;
        case Move::Prior: hits->prior(); break;
        case Move::Next: hits->next(); break;
        case Move::Last: hits->last(); break;
        }
    });
    AddRV();
}

void TfSearch::RzToolbarButton1Click()
{
    moveHit(Move::Last);
}

void TfSearch::RzToolbarButton2Click()
{
    moveHit(Move::Next);
}

void TfSearch::RzToolbarButton3Click()
{
    moveHit(Move::Prior);
}

void TfSearch::RzToolbarButton4Click()
{
    moveHit(Move::First);
}
