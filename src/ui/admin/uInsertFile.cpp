#include "ui/admin/uInsertFile.h"

#include "ui/BackupWork.h"

#include "core/ImportReader.h"
#include "data/ImportStage.h"
#include "data/SubjectHierarchy.h"
#include "data/uDM.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QuestionGrid.h"
#include "ui/widgets/WorkProgress.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TfInsertFile *fInsertFile = nullptr;

namespace {

const QString kQ = QStringLiteral("Q");
const QString kA = QStringLiteral("A");
const QString kFound = QStringLiteral("  پرسش يافت شده");
const QString kAskDelete = QStringLiteral("آیا از حذف سوال اطمینان دارید؟");
const QString kAskDeleteAll = QStringLiteral("آیا از حذف تمامی سوالات اطمینان دارید؟");
const QString kSubjectGone = QStringLiteral("موضوع انتخاب شده دیگر در بانک وجود ندارد؛ هیچ پرسشی ذخیره نشد.");
const QString kReadingTitle = QStringLiteral("خواندن فایل");

// The staged texts join lines with CR LF; the boxes show plain line feeds.
QString forDisplay(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString fromBox(const QPlainTextEdit *box)
{
    // The raw text keeps no-break spaces that the plain text would turn into spaces.
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setLayoutDirection(Qt::RightToLeft);
    return m;
}

} // namespace

TfInsertFile::TfInsertFile(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fInsertFile"));
    setWindowTitle(QStringLiteral("درج از فایل"));
    setLayoutDirection(Qt::RightToLeft);
    setSizeGripEnabled(true);
    buildControls();
    resize(731, 477);
}

TfInsertFile::~TfInsertFile() = default;

void TfInsertFile::buildControls()
{
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setAutoFillBackground(true);
    RzLabel1 = label(RzPanel1, "RzLabel1", QStringLiteral("واژه تفکیک پرسش"));
    QEdit = new QLineEdit(QString::fromUtf8(kImportQuestionMarker), RzPanel1);
    QEdit->setObjectName(QStringLiteral("QEdit"));
    RzLabel2 = label(RzPanel1, "RzLabel2", QStringLiteral("واژه تفکیک پاسخ"));
    AEdit = new QLineEdit(QString::fromUtf8(kImportAnswerMarker), RzPanel1);
    AEdit->setObjectName(QStringLiteral("AEdit"));
    for (QLineEdit *e : {QEdit, AEdit})
        e->setMaximumWidth(110);
    RzLabel1->setBuddy(QEdit);
    RzLabel2->setBuddy(AEdit);
    AdvGlowButton1 = new QPushButton(QStringLiteral("خواندن فایل"), RzPanel1);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    AdvGlowButton1->setAutoDefault(false);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfInsertFile::AdvGlowButton1Click);
    auto *strip = new QHBoxLayout(RzPanel1);
    strip->setContentsMargins(8, 6, 8, 6);
    strip->addWidget(RzLabel1);
    strip->addWidget(QEdit);
    strip->addSpacing(16);
    strip->addWidget(RzLabel2);
    strip->addWidget(AEdit);
    strip->addStretch(1);
    strip->addWidget(AdvGlowButton1);

    DBGrid1 = new QuestionGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setRowColors(QColor(0xEE, 0xEB, 0xDD), QColor(0xD5, 0xCD, 0xAA));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(DBGrid1);
    split->addWidget(buildMemos());
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    TargetLabel = label(this, "TargetLabel", QString());
    TargetLabel->setContentsMargins(8, 2, 8, 4);
    TargetLabel->setTextFormat(Qt::PlainText);
    TargetLabel->setWordWrap(true);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(RzPanel1);
    page->addWidget(TargetLabel);
    page->addWidget(split, 1);
    page->addWidget(buildToolStrip());
}

QWidget *TfInsertFile::buildMemos()
{
    auto *area = new QWidget(this);
    RzLabel3 = label(area, "RzLabel3", QStringLiteral("پرسش"));
    RzLabel4 = label(area, "RzLabel4", QStringLiteral("پاسخ"));
    RzDBMemo1 = memo(area, "RzDBMemo1");
    RzDBMemo2 = memo(area, "RzDBMemo2");
    RzLabel3->setBuddy(RzDBMemo1);
    RzLabel4->setBuddy(RzDBMemo2);
    // Right to left: the question box comes first, on the right.
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(4, 4, 4, 4);
    for (auto [caption, box] : {std::pair{RzLabel3, RzDBMemo1}, std::pair{RzLabel4, RzDBMemo2}}) {
        auto *column = new QVBoxLayout;
        column->addWidget(caption);
        column->addWidget(box, 1);
        row->addLayout(column, 1);
    }
    return area;
}

QWidget *TfInsertFile::buildToolStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("ToolStrip"));
    RzToolbarButton1 = toolButton(strip, "RzToolbarButton1", QStringLiteral("ذخیره سوال انتخابی در بانک اصلی"),
                                  QStyle::SP_DialogSaveButton);
    RzToolbarButton2 = toolButton(strip, "RzToolbarButton2", QStringLiteral("ذخیره همه سوالات در بانک اصلی"),
                                  QStyle::SP_DialogApplyButton);
    RzToolbarButton3 = toolButton(strip, "RzToolbarButton3", QStringLiteral("حذف سوال انتخابی"),
                                  QStyle::SP_TrashIcon);
    RzToolbarButton4 = toolButton(strip, "RzToolbarButton4", QStringLiteral("حذف همه سوالات"),
                                  QStyle::SP_DialogDiscardButton);
    connect(RzToolbarButton1, &QToolButton::clicked, this, &TfInsertFile::RzToolbarButton1Click);
    connect(RzToolbarButton2, &QToolButton::clicked, this, &TfInsertFile::RzToolbarButton2Click);
    connect(RzToolbarButton3, &QToolButton::clicked, this, &TfInsertFile::RzToolbarButton3Click);
    connect(RzToolbarButton4, &QToolButton::clicked, this, &TfInsertFile::RzToolbarButton4Click);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    for (QToolButton *b : {RzToolbarButton1, RzToolbarButton2, RzToolbarButton3, RzToolbarButton4})
        row->addWidget(b);
    row->addStretch(1);
    return strip;
}

void TfInsertFile::FormCreate()
{
    Dataset *rec = m_dm->tbRec;
    rec->open();
    DBGrid1->bind(rec, QStringLiteral("Q2"), QStringLiteral("پرسش"));
    connect(rec, &Dataset::afterScroll, this, [this] {
        if (!m_busy)
            loadMemos();
    });
    connect(rec, &Dataset::viewReset, this, [this] {
        if (!m_busy && m_dm->tbRec->rowId() != m_boundRow)
            loadMemos();
    });
    loadMemos();
}

void TfInsertFile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The window is modal: the main tree keeps this subject while it is open.
    // SubID is the row id, which a subject deleted meanwhile still reports,
    // so the save can refuse it instead of filing under "no subject".
    Dataset *subjects = m_dm->tbSubject;
    m_subject = subjects->isOpen() ? subjects->rowId() : 0;
    showTarget();
    // Pairs left staged by an earlier run show at once.
    guarded(this, [this] { refreshStaging(); });
}

void TfInsertFile::showTarget()
{
    QStringList titles;
    guarded(this, [this, &titles] {
        const SubjectHierarchy &tree = m_dm->subjectHierarchy();
        for (int node : tree.pathTo(m_subject))
            titles << tree.subject(node).title;
    });
    // The path is isolated: a title in Latin letters keeps its own order
    // inside the Persian sentence.
    const QString path = titles.isEmpty() ? QStringLiteral("بدون موضوع") : titles.join(QLatin1Char('/'));
    TargetLabel->setText(QStringLiteral("پرسش‌ها در این موضوع ذخیره می‌شوند: \u2068%1\u2069").arg(path));
}

void TfInsertFile::done(int result)
{
    if (m_busy)
        return; // the work under way ends first (its progress box can cancel it)
    FormClose();
    QDialog::done(result);
}

void TfInsertFile::FormClose()
{
    guarded(this, [this] { EmptyRecTable(); });
}


// ---------------------------------------------------------------------------
// The two boxes

void TfInsertFile::loadMemos()
{
    if (m_loading)
        return;
    QScopedValueRollback<bool> guard(m_loading, true);
    postMemos();
    guarded(this, [this] {
        Dataset *rec = m_dm->tbRec;
        const bool has = rec->isOpen() && !rec->isEmpty();
        m_boundRow = has ? rec->rowId() : 0;
        RzDBMemo1->setPlainText(has ? forDisplay(rec->asString(kQ)) : QString());
        RzDBMemo2->setPlainText(has ? forDisplay(rec->asString(kA)) : QString());
    });
    for (QPlainTextEdit *box : {RzDBMemo1, RzDBMemo2}) {
        box->document()->setModified(false);
        box->setReadOnly(m_boundRow == 0);
    }
}

void TfInsertFile::postMemos()
{
    const bool q = RzDBMemo1->document()->isModified();
    const bool a = RzDBMemo2->document()->isModified();
    if (m_boundRow == 0 || (!q && !a))
        return;
    RzDBMemo1->document()->setModified(false);
    RzDBMemo2->document()->setModified(false);
    guarded(this, [&] {
        updateStagedPair(m_dm->database(), m_boundRow, q ? fromBox(RzDBMemo1) : QString(),
                         a ? fromBox(RzDBMemo2) : QString());
    });
}

void TfInsertFile::refreshStaging()
{
    Dataset *rec = m_dm->tbRec;
    if (!rec->isOpen())
        return;
    rec->refresh();
    loadMemos();
}

// ---------------------------------------------------------------------------
// Reading

void TfInsertFile::AdvGlowButton1Click()
{
    if (m_busy || !m_dm->tbRec->isOpen())
        return;
    postMemos();
    const QString file = Dialogs::openFileName(this, kReadingTitle, m_lastDir, QString());
    if (file.isEmpty())
        return;
    m_lastDir = QFileInfo(file).absolutePath();
    readFile(file);
}

void TfInsertFile::readFile(const QString &file)
{
    enum class Outcome { Read, Cancelled, Failed };
    Outcome outcome = Outcome::Read;
    QString detail;
    qint64 staged = 0;
    Database &db = m_dm->database();
    bool ok;
    {
        QScopedValueRollback<bool> busy(m_busy, true);
        ok = guarded(this, [&] {
            // One transaction: a reading that stages nothing (a file that
            // cannot be opened, a cancel before the first pair) leaves the
            // pairs staged before it as they were.
            Database::Transaction tx(db);
            emptyStaging(db);
            m_boundRow = 0;
            m_dm->tbRec->refresh();
            loadMemos();
            ImportStager stager(db);
            ImportReader reader(stager);
            reader.setChunkSize(readChunkBytes);
            {
                WorkProgress progress(this, kReadingTitle, QStringLiteral("در حال خواندن فایل ..."),
                                      progressDelayMs, progressIntervalMs);
                reader.setProgress([&progress](qint64 done, qint64 total) { return progress.step(done, total); });
                try {
                    if (!reader.readFile(file))
                        outcome = Outcome::Cancelled;
                } catch (const ImportError &e) {
                    outcome = Outcome::Failed;
                    detail = e.persianMessage();
                }
            }
            staged = stager.staged();
            if (outcome == Outcome::Read || staged > 0)
                tx.commit();
        });
    }
    db.noteWrite(); // a rolled back reading leaves nothing the cursors may keep
    guarded(this, [this] {
        refreshStaging();
        m_dm->tbRec->first();
    });
    if (!ok)
        return;
    const QString name = QFileInfo(file).fileName();
    const QString kept = QStringLiteral("%1 پرسش خوانده شده در فهرست مانده است.").arg(staged);
    const QString unchanged = QStringLiteral("فهرست پرسش ها تغییری نکرد.");
    switch (outcome) {
    case Outcome::Read:
        Dialogs::information(this, QString::number(m_dm->tbRec->recordCount()) + kFound);
        break;
    case Outcome::Cancelled:
        Dialogs::information(this, QStringLiteral("خواندن فایل لغو شد؛ ") + (staged > 0 ? kept : unchanged));
        break;
    case Outcome::Failed:
        Dialogs::error(this, QStringLiteral("فایل «%1» خوانده نشد؛ ").arg(name) + (staged > 0 ? kept : unchanged)
                                 + QLatin1Char('\n') + detail);
        break;
    }
}

// ---------------------------------------------------------------------------
// Saving and deleting

void TfInsertFile::SaveQA()
{
    Dataset *rec = m_dm->tbRec;
    const qint64 row = rec->rowId();
    if (row == 0)
        return;
    postMemos();
    m_boundRow = 0;
    const bool saved = saveStagedPair(m_dm->database(), row, targetSubject());
    refreshStaging();
    if (saved)
        Q_EMIT questionsSaved();
}

void TfInsertFile::RzToolbarButton1Click()
{
    Dataset *rec = m_dm->tbRec;
    if (m_busy || !rec->isOpen() || rec->isEmpty())
        return;
    try {
        SaveQA();
    } catch (const MissingSubjectError &) {
        Dialogs::error(this, kSubjectGone);
        guarded(this, [this] { refreshStaging(); });
    } catch (const DataError &e) {
        Dialogs::error(this, QStringLiteral("پرسش ذخیره نشد و در فهرست مانده است.\n") + e.message());
        guarded(this, [this] { refreshStaging(); });
    }
}

void TfInsertFile::RzToolbarButton2Click()
{
    Dataset *rec = m_dm->tbRec;
    if (m_busy || !rec->isOpen() || rec->isEmpty())
        return;
    postMemos();
    // A server's backups are its own.
    if (!m_dm->usesServer() && !backupBeforeChange(this, m_dm->dataFolder(), progressDelayMs))
        return;
    Database &db = m_dm->database();
    qint64 saved = -1;
    QString failure;
    {
        QScopedValueRollback<bool> busy(m_busy, true);
        WorkProgress progress(this, QStringLiteral("ذخیره همه سوالات"), QStringLiteral("در حال ذخیره پرسش ها ..."),
                              progressDelayMs, progressIntervalMs);
        try {
            saved = saveAllStaged(db, targetSubject(),
                                  [&progress](qint64 done, qint64 total) { return progress.step(done, total); });
        } catch (const MissingSubjectError &) {
            failure = kSubjectGone;
        } catch (const DataError &e) {
            failure = QStringLiteral("ذخیره انجام نشد؛ هیچ پرسشی ذخیره نشد و همه در فهرست مانده اند.\n") + e.message();
        }
    }
    db.noteWrite();
    guarded(this, [this] { refreshStaging(); });
    if (!failure.isEmpty())
        Dialogs::error(this, failure);
    else if (saved < 0)
        Dialogs::information(this, QStringLiteral("ذخیره لغو شد؛ هیچ پرسشی ذخیره نشد و همه در فهرست مانده اند."));
    else if (saved > 0)
        Q_EMIT questionsSaved();
}

void TfInsertFile::RzToolbarButton3Click()
{
    Dataset *rec = m_dm->tbRec;
    if (m_busy || !rec->isOpen() || rec->isEmpty())
        return;
    if (!Dialogs::confirm(this, kAskDelete))
        return;
    // The pair goes, and with it what was typed into its boxes.
    m_boundRow = 0;
    guarded(this, [&] {
        rec->remove();
        loadMemos();
    });
}

void TfInsertFile::RzToolbarButton4Click()
{
    if (m_busy || !Dialogs::confirm(this, kAskDeleteAll))
        return;
    guarded(this, [this] { EmptyRecTable(); });
}

void TfInsertFile::EmptyRecTable()
{
    Dataset *rec = m_dm->tbRec;
    if (!rec->isOpen())
        return;
    m_boundRow = 0;
    {
        Database::Transaction tx(m_dm->database());
        emptyStaging(m_dm->database());
        tx.commit();
    }
    refreshStaging();
}
