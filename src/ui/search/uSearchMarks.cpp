// The search window's spelling check box and the marks of the searched words
// in its full view.
#include "ui/search/uSearch.h"

#include "core/AnswerDocument.h"
#include "core/IniText.h"
#include "core/Text.h"
#include "data/uDM.h"
#include "ui/widgets/PageControl.h"

#include <QCheckBox>
#include <QScrollBar>
#include "core/SystemError.h"

#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

using namespace qakb;

namespace {

const QString kSpellingSection = QStringLiteral("Search");
const QString kSpellingKey = QStringLiteral("FoldLetters");

// Marks read well on the view's paper: a light yellow, and a deeper amber
// for the mark last moved to. Text keeps its own colour on both.
const QColor kMarkColor(0xFF, 0xE3, 0x7A);
const QColor kCurrentMarkColor(0xF6, 0xB0, 0x3C);

} // namespace

// ---------------------------------------------------------------------------
// Spelling

void TfSearch::buildSpellingBox()
{
    FoldLettersBox = new QCheckBox(QStringLiteral("یکسان‌سازی حروف"), RzPanel1);
    FoldLettersBox->setObjectName(QStringLiteral("FoldLettersBox"));
    FoldLettersBox->setToolTip(
        QStringLiteral("ی و ي، ک و ك، اعراب، نیم‌فاصله و ارقام یکسان شمرده می‌شوند"));
    FoldLettersBox->setChecked(false);
    connect(FoldLettersBox, &QCheckBox::toggled, this, &TfSearch::saveSpelling);
}

SearchSpelling TfSearch::spelling() const
{
    return FoldLettersBox->isChecked() ? SearchSpelling::Folded : SearchSpelling::Exact;
}

QString TfSearch::spellingIniPath() const
{
    return m_dm->filePath(QStringLiteral("Files/Search.ini"));
}

void TfSearch::readSpelling()
{
    // No file, no key, or something that is no settings file: the exact search.
    const QSignalBlocker quiet(FoldLettersBox);
    if (!qakb::isSmallRegularFile(spellingIniPath(), qakb::kSideFileLimit)) {
        FoldLettersBox->setChecked(false);
        return;
    }
    const QSettings ini(spellingIniPath(), QSettings::IniFormat);
    FoldLettersBox->setChecked(ini.value(kSpellingSection + QLatin1Char('/') + kSpellingKey, false).toBool());
}

void TfSearch::saveSpelling(bool folded)
{
    // Kept at once, so the choice outlives the run however it ends. Other
    // lines of the file stay as they are.
    const QString path = spellingIniPath();
    QString error;
    if (!setIniFileValues(path, {{kSpellingSection, kSpellingKey, folded ? QStringLiteral("1") : QStringLiteral("0")}},
                          &error))
        qWarning("cannot keep the spelling choice in %s: %s", qPrintable(path), qPrintable(error));
}

// ---------------------------------------------------------------------------
// Marks

void TfSearch::buildMarkButtons()
{
    // Down the text for the next mark, up for the previous.
    PrevMarkButton = barButton(RzPanel2, "PrevMarkButton", QStringLiteral("واژهٔ یافته‌شدهٔ قبلی (Shift+F3)"),
                               QStringLiteral("▲"));
    NextMarkButton = barButton(RzPanel2, "NextMarkButton", QStringLiteral("واژهٔ یافته‌شدهٔ بعدی (F3)"),
                               QStringLiteral("▼"));
    // Narrower than the hit buttons; nothing to move to until a hit is shown.
    for (QToolButton *b : {PrevMarkButton, NextMarkButton}) {
        b->setMinimumSize(24, 24);
        b->setEnabled(false);
    }
    connect(PrevMarkButton, &QToolButton::clicked, this, &TfSearch::previousMark);
    connect(NextMarkButton, &QToolButton::clicked, this, &TfSearch::nextMark);

    // The keys work wherever the focus is in the window, while the full view shows.
    NextMarkKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    NextMarkKey->setObjectName(QStringLiteral("NextMarkKey"));
    PrevMarkKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    PrevMarkKey->setObjectName(QStringLiteral("PrevMarkKey"));
    connect(NextMarkKey, &QShortcut::activated, this, [this] {
        if (RzPageControl1->activePage() == SearchViewTab)
            nextMark();
    });
    connect(PrevMarkKey, &QShortcut::activated, this, [this] {
        if (RzPageControl1->activePage() == SearchViewTab)
            previousMark();
    });
}

void TfSearch::markFields(const QString &question, const QString &answer)
{
    m_markCursors.clear();
    m_currentMark = -1;
    QTextDocument *doc = RichViewEdit1->document();
    const AnswerFieldBlocks blocks = answerFieldBlocks(question);
    auto mark = [&](const QString &text, int firstBlock) {
        const QVector<TextRange> found = m_marks.find(text);
        if (found.isEmpty())
            return;
        const QStringList lines = splitLines(text);
        for (const LineRange &piece : rangesByLine(text, found)) {
            const QTextBlock block = doc->findBlockByNumber(firstBlock + piece.line);
            // The line must be the block's text, unit for unit, for the
            // positions to hold; a line the view lays out otherwise is left
            // unmarked rather than marked in the wrong place.
            if (!block.isValid() || piece.line >= lines.size() || block.text() != lines.at(piece.line))
                continue;
            QTextCursor c(doc);
            c.setPosition(block.position() + piece.start);
            c.setPosition(block.position() + piece.start + piece.length, QTextCursor::KeepAnchor);
            m_markCursors << c;
        }
    };
    if (m_marks.marksQuestion())
        mark(question, blocks.question);
    if (m_marks.marksAnswer())
        mark(answer, blocks.answer);
    showMarks();
}

void TfSearch::showMarks()
{
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(m_markCursors.size());
    for (int i = 0; i < m_markCursors.size(); ++i) {
        QTextEdit::ExtraSelection s;
        s.cursor = m_markCursors.at(i);
        s.format.setBackground(i == m_currentMark ? kCurrentMarkColor : kMarkColor);
        selections << s;
    }
    RichViewEdit1->setExtraSelections(selections);
    const bool any = !m_markCursors.isEmpty();
    PrevMarkButton->setEnabled(any);
    NextMarkButton->setEnabled(any);
}

void TfSearch::goToMark(int index)
{
    if (m_markCursors.isEmpty())
        return;
    m_currentMark = qBound(0, index, int(m_markCursors.size()) - 1);
    showMarks();
    // Scroll only when the mark is not wholly in sight; then bring it to the
    // middle of the view. The reader's own selection stays.
    const QTextCursor &mark = m_markCursors.at(m_currentMark);
    QTextCursor start(mark), end(mark);
    start.setPosition(mark.selectionStart());
    end.setPosition(mark.selectionEnd());
    const QRect r = RichViewEdit1->cursorRect(start).united(RichViewEdit1->cursorRect(end));
    const int height = RichViewEdit1->viewport()->height();
    if (r.top() < 0 || r.bottom() > height) {
        QScrollBar *bar = RichViewEdit1->verticalScrollBar();
        bar->setValue(bar->value() + r.center().y() - height / 2);
    }
}

void TfSearch::nextMark()
{
    goToMark(m_currentMark + 1);
}

void TfSearch::previousMark()
{
    // Before the first move there is nothing behind: the first mark.
    goToMark(m_currentMark < 0 ? 0 : m_currentMark - 1);
}
