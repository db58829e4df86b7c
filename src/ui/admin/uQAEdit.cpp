#include "ui/admin/uQAEdit.h"
#include "data/history/History.h"

#include "core/AnswerDocument.h"
#include "core/Text.h"
#include "data/uDM.h"
#include "ui/output/AnswerViewMenu.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"
#include "render/RichTextRender.h"
#include "ui/widgets/WidgetHelpers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TfQAEdit *fQAEdit = nullptr;

namespace {

const QString kLang = QStringLiteral("Fa");
const QString kMazhab = QStringLiteral("\u062A\u0634\u06CC\u0639"); // تشیع
const QString kSubjectGone = QStringLiteral(
    "موضوع انتخاب شده دیگر وجود ندارد (شاید برنامه دیگری آن را حذف کرده است).\n"
    "سوال ذخیره نشد؛ متن آن در پنجره باقی مانده است.");
const QString kQuestionGone = QStringLiteral(
    "این سوال دیگر در پایگاه داده وجود ندارد (شاید برنامه دیگری آن را حذف کرده است).\n"
    "تغییرات ذخیره نشد؛ متن آن در پنجره باقی مانده است.");
const QString kDiscardChanges = QStringLiteral("تغییرات ذخیره نشده‌اند. بدون ذخیره بسته شود؟");
const QString kNoSubjectYet = QStringLiteral(
    "هنوز هیچ موضوعی ساخته نشده است.\n"
    "ابتدا با «درج شاخه» در درخت موضوعی یک موضوع بسازید، سپس سوال را زیر آن درج کنید.");
const QString kSaveFailed = QStringLiteral(
    "ذخیره سوال انجام نشد و چیزی نوشته نشد؛ متن آن در پنجره باقی مانده است.\n"
    "می توانید دوباره ذخیره کنید یا صرفنظر نمایید.");

QWidget *headerStrip(QWidget *parent, const char *name, QLabel **label, const char *labelName, const QString &caption)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QString::fromLatin1(name));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("#%1 { background: #DABB7A; }").arg(QString::fromLatin1(name)));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 2, 6, 2);
    *label = new QLabel(caption, strip);
    (*label)->setObjectName(QString::fromLatin1(labelName));
    QFont bold = (*label)->font();
    bold.setBold(true);
    (*label)->setFont(bold);
    row->addWidget(*label);
    row->addStretch(1);
    return strip;
}

QPlainTextEdit *textBox(QWidget *parent, const char *name)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setTabChangesFocus(true);
    QTextOption option = box->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignRight);
    box->document()->setDefaultTextOption(option);
    return box;
}

// Stored texts end their lines with CR LF, as the import stores them; a box
// holds plain line feeds.
QString boxTextOf(const QString &stored)
{
    QString text = stored;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The box's text as it is stored: every character kept (no-break spaces too),
// paragraph and line separators as CR LF. Never a null string, so an empty
// box stores an empty text rather than nothing.
QString storedTextOf(const QPlainTextEdit *box)
{
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    text.replace(QLatin1String("\r\r\n"), QLatin1String("\r\n"));
    return text.isNull() ? QStringLiteral("") : text;
}

void setBoxText(QPlainTextEdit *box, const QString &text)
{
    if (box->document()->toRawText() != text)
        box->setPlainText(text);
}

bool rowExists(Database &db, const QString &sql, qint64 id)
{
    Statement st = db.prepare(sql);
    st.bind(1, id);
    return st.step();
}

} // namespace

TfQAEdit::TfQAEdit(TDM *dm, const rich::StyleSheet *styles, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_styles(styles)
{
    setObjectName(QStringLiteral("fQAEdit"));
    setWindowTitle(QStringLiteral("ویرایش"));
    setLayoutDirection(Qt::RightToLeft);
    setSizeGripEnabled(true);
    resize(641, 431);

    RzPageControl1 = new PageControl(PageControl::TabPosition::Top, this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabEdit = namedPage("TabEdit");
    TabQView = namedPage("TabQView");
    RzPageControl1->addPage(TabEdit, QStringLiteral("ویرایش"));
    RzPageControl1->addPage(TabQView, QStringLiteral("نمایش"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(RzPageControl1);

    buildEditPage();
    buildViewPage();
}

TfQAEdit::~TfQAEdit()
{
    if (fQAEdit == this)
        fQAEdit = nullptr;
}

void TfQAEdit::buildEditPage()
{
    RzSplitter1 = new QSplitter(Qt::Vertical, TabEdit);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    RzSplitter1->setChildrenCollapsible(false);

    auto *upper = new QWidget(RzSplitter1);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    RzPanel2 = headerStrip(upper, "RzPanel2", &RzLabel1, "RzLabel1", QStringLiteral("پرسش:"));
    RzDBMemo1 = textBox(upper, "RzDBMemo1");
    RzLabel1->setBuddy(RzDBMemo1);
    upperLayout->addWidget(RzPanel2);
    upperLayout->addWidget(RzDBMemo1, 1);

    auto *lower = new QWidget(RzSplitter1);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    RzPanel3 = headerStrip(lower, "RzPanel3", &RzLabel2, "RzLabel2", QStringLiteral("پاسخ:"));
    RzDBMemo2 = textBox(lower, "RzDBMemo2");
    RzLabel2->setBuddy(RzDBMemo2);
    lowerLayout->addWidget(RzPanel3);
    lowerLayout->addWidget(RzDBMemo2, 1);

    RzSplitter1->addWidget(upper);
    RzSplitter1->addWidget(lower);
    // The question takes about 37 % of the height.
    RzSplitter1->setStretchFactor(0, 37);
    RzSplitter1->setStretchFactor(1, 63);
    RzSplitter1->setSizes({37, 63});

    RzPanel1 = new QWidget(TabEdit);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setAttribute(Qt::WA_StyledBackground);
    RzPanel1->setStyleSheet(QStringLiteral("#RzPanel1 { background: #E8DDBE; }"));
    auto *buttons = new QHBoxLayout(RzPanel1);
    buttons->setContentsMargins(6, 4, 6, 4);
    AdvGlowButton2 = new QPushButton(QStringLiteral("ذخیره"), RzPanel1);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    AdvGlowButton2->setToolTip(QStringLiteral("ذخیره (Ctrl+S)"));
    AdvGlowButton1 = new QPushButton(QStringLiteral("صرفنظر"), RzPanel1);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    for (QPushButton *b : {AdvGlowButton2, AdvGlowButton1}) {
        b->setAutoDefault(false); // Enter belongs to the boxes
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TfQAEdit::AdvGlowButton2Click);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfQAEdit::AdvGlowButton1Click);
    auto *saveKey = new QShortcut(QKeySequence::Save, TabEdit);
    connect(saveKey, &QShortcut::activated, this, &TfQAEdit::AdvGlowButton2Click);

    auto *page = new QVBoxLayout(TabEdit);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(RzSplitter1, 1);
    page->addWidget(RzPanel1);
}

void TfQAEdit::buildViewPage()
{
    RichView1 = new QTextBrowser(TabQView);
    RichView1->setObjectName(QStringLiteral("RichView1"));
    RichView1->setFrameShape(QFrame::NoFrame);
    RichView1->setReadOnly(true);
    RichView1->setOpenLinks(false);
    RichView1->setLayoutDirection(Qt::RightToLeft);
    RichView1->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette pal = RichView1->palette();
    pal.setBrush(QPalette::Base, QBrush(qakb::ui::paperTile()));
    RichView1->setPalette(pal);
    auto *page = new QVBoxLayout(TabQView);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(RichView1);
}

void TfQAEdit::attachSaveDialog(SaveDialog *dialog)
{
    new AnswerViewMenu(
        RichView1, [this]() -> const rich::Document & { return m_answer; },
        [this]() -> const rich::StyleSheet & { return *m_styles; }, dialog, this);
}

void TfQAEdit::FormCreate()
{
    for (QWidget *page : RzPageControl1->pages())
        RzPageControl1->setTabVisible(page, false);
    // With no tab left the strip would only take room.
    RzPageControl1->tabBar()->setVisible(false);
}

void TfQAEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        // From now on the split is the user's.
        const int height = RzSplitter1->height();
        RzSplitter1->setSizes({height * 37 / 100, height - height * 37 / 100});
    }
    FormShow();
}

void TfQAEdit::FormShow()
{
    if (RzPageControl1->activePage() == TabQView)
        AddRV();
    else
        RzDBMemo1->setFocus();
}

void TfQAEdit::AddRV()
{
    guarded(this, [this] {
        Dataset *q = m_dm->tbMain;
        const bool has = q->isOpen() && !q->isEmpty();
        m_answer = composeAnswerDocument(m_dm->ShowTreePath(has ? q->asString(QStringLiteral("P")) : QString()),
                                         has ? q->asString(QStringLiteral("Q")) : QString(),
                                         has ? q->asString(QStringLiteral("A")) : QString());
        renderRichText(m_answer, m_styles ? *m_styles : answerStyleSheet(), RichView1->document());
        RichView1->moveCursor(QTextCursor::Start);
        RichView1->verticalScrollBar()->setValue(0);
    });
}

void TfQAEdit::loadBoxes()
{
    Dataset *q = m_dm->tbMain;
    const bool inserting = q->state() == Dataset::State::Insert;
    RzDBMemo1->setPlainText(inserting ? QString() : boxTextOf(q->asString(QStringLiteral("Q"))));
    RzDBMemo2->setPlainText(inserting ? QString() : boxTextOf(q->asString(QStringLiteral("A"))));
    m_openedQuestion = RzDBMemo1->document()->toRawText();
    m_openedAnswer = RzDBMemo2->document()->toRawText();
}

bool TfQAEdit::textChanged() const
{
    return RzDBMemo1->document()->toRawText() != m_openedQuestion
        || RzDBMemo2->document()->toRawText() != m_openedAnswer;
}

void TfQAEdit::openNew()
{
    bool noSubject = false;
    const bool ready = guarded(parentWidget(), [this, &noSubject] {
        Dataset *subjects = m_dm->tbSubject;
        m_subject = subjects->isOpen() && !subjects->isEmpty() ? subjects->asInteger(QStringLiteral("SubID")) : 0;
        m_editRow = 0;
        // Nothing could be saved: say so before anything is typed.
        noSubject = m_subject == 0;
        if (noSubject)
            return;
        m_dm->tbMain->insert();
        loadBoxes();
    });
    if (ready && noSubject)
        Dialogs::information(parentWidget(), kNoSubjectYet);
    if (!ready || noSubject)
        return;
    RzPageControl1->setActivePage(TabEdit);
    exec();
}

void TfQAEdit::openEdit()
{
    Dataset *q = m_dm->tbMain;
    if (!q->isOpen() || q->isEmpty())
        return;
    const bool ready = guarded(parentWidget(), [this, q] {
        Dataset *subjects = m_dm->tbSubject;
        m_subject = subjects->isOpen() && !subjects->isEmpty() ? subjects->asInteger(QStringLiteral("SubID")) : 0;
        m_editRow = q->rowId();
        q->edit();
        loadBoxes();
    });
    if (!ready)
        return;
    RzPageControl1->setActivePage(TabEdit);
    exec();
}

void TfQAEdit::openView()
{
    RzPageControl1->setActivePage(TabQView);
    exec();
}

bool TfQAEdit::saveRecord()
{
    Dataset *q = m_dm->tbMain;
    const Dataset::State mode = q->state();
    if (mode != Dataset::State::Insert && mode != Dataset::State::Edit)
        return false;
    const QString question = storedTextOf(RzDBMemo1);
    const QString answer = storedTextOf(RzDBMemo2);
    QString title = questionTitle(question);
    if (title.isNull())
        title = QStringLiteral("");

    enum class Outcome { Saved, SubjectGone, QuestionGone };
    Outcome outcome = Outcome::Saved;
    try {
        Database &db = m_dm->database();
        // The checks and the write see the same state of the file: a subject
        // or question deleted by another program in between makes the write fail.
        Database::Transaction tx(db);
        if (m_subject == 0 || !rowExists(db, QStringLiteral("SELECT 1 FROM Subject WHERE SubID = ?"), m_subject))
            outcome = Outcome::SubjectGone;
        else if (mode == Dataset::State::Edit
                 && (q->rowId() != m_editRow
                     || !rowExists(db, QStringLiteral("SELECT 1 FROM Main WHERE rowid = ?"), m_editRow)))
            outcome = Outcome::QuestionGone;
        if (outcome == Outcome::Saved) {
            q->setValue(QStringLiteral("Q"), question);
            q->setValue(QStringLiteral("A"), answer);
            q->setValue(QStringLiteral("Q2"), title);
            q->setValue(QStringLiteral("Lang"), kLang);
            q->setValue(QStringLiteral("Mazhab"), kMazhab);
            q->setValue(QStringLiteral("P"), m_subject);
            history::Command cmd(db, mode == Dataset::State::Insert ? history::Kind::QuestionInsert
                                                                    : history::Kind::QuestionEdit,
                                 m_subject, title);
            q->post();
            cmd.close();
            tx.commit();
        }
    } catch (const DataError &e) {
        // Keep the record pending so that the text can be saved again.
        if (q->state() == Dataset::State::Browse) {
            guarded(this, [&] {
                if (mode == Dataset::State::Insert)
                    q->insert();
                else if (q->rowId() == m_editRow)
                    q->edit();
            });
        }
        Dialogs::error(this, kSaveFailed + QStringLiteral("\n\n") + e.message());
        return false;
    }
    if (outcome == Outcome::SubjectGone) {
        Dialogs::information(this, kSubjectGone);
        return false;
    }
    if (outcome == Outcome::QuestionGone) {
        Dialogs::information(this, kQuestionGone);
        return false;
    }
    return true;
}

void TfQAEdit::AdvGlowButton2Click()
{
    if (RzPageControl1->activePage() != TabEdit)
        return;
    // 1. The letters as they are stored, shown in the boxes too.
    setBoxText(RzDBMemo1, normalizeLetters(RzDBMemo1->document()->toRawText()));
    setBoxText(RzDBMemo2, normalizeLetters(RzDBMemo2->document()->toRawText()));
    // 2.-6. The fields and the post.
    if (!saveRecord())
        return;
    // 7. The main window's list and view show the saved question.
    m_dm->tbMainAfterScroll();
    // 8.
    accept();
}

void TfQAEdit::AdvGlowButton1Click()
{
    reject();
}

void TfQAEdit::reject()
{
    if (RzPageControl1->activePage() == TabEdit && textChanged() && !Dialogs::confirm(this, kDiscardChanges))
        return;
    QDialog::reject();
}

void TfQAEdit::FormClose()
{
    Dataset *q = m_dm->tbMain;
    if (q->state() == Dataset::State::Insert || q->state() == Dataset::State::Edit)
        q->cancel();
    m_subject = 0;
    m_editRow = 0;
}

void TfQAEdit::done(int result)
{
    // Every way of closing passes here: the buttons, Escape and the title bar.
    FormClose();
    QDialog::done(result);
}
