#include "core/search/SearchMarks.h"

#include "core/search/Fold.h"
#include "core/Text.h"

#include <QStringView>
#include <algorithm>
#include <optional>

namespace qakb {
namespace {

// The terms of a search text with the operator in front of each ('\0' for
// the first).
struct Term
{
    QChar op;
    QString text;
};

QVector<Term> splitTerms(const QString &text)
{
    QVector<Term> terms;
    Term current;
    for (const QChar c : text) {
        if (isSearchOperator(c)) {
            terms << current;
            current = Term{c, QString()};
        } else {
            current.text += c;
        }
    }
    terms << current;
    return terms;
}

// A Like pattern without the '%' at either end and with no two '%' in a row,
// cut at its '%': the pieces that must follow each other in this order.
QStringList likeSegments(const QString &pattern)
{
    QStringList segments;
    for (const QString &s : pattern.split(QLatin1Char('%'), Qt::SkipEmptyParts))
        segments << s;
    return segments;
}

bool hasLiteral(const QString &pattern)
{
    return std::any_of(pattern.begin(), pattern.end(),
                       [](QChar c) { return c != QLatin1Char('%') && c != QLatin1Char('_'); });
}

// Where `segment` ('_' being any one character) ends when it matches `text`
// at `at`; nothing when it does not.
std::optional<int> matchAt(QStringView text, int at, QStringView segment)
{
    const int n = int(text.size());
    int i = at;
    for (const QChar s : segment) {
        if (i >= n)
            return std::nullopt;
        if (s == QLatin1Char('_')) {
            // One character: a pair of surrogates counts as one.
            i += (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) ? 2 : 1;
        } else if (text[i] == s) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return i;
}

bool insidePair(QStringView text, int at)
{
    return at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate();
}

// The first place from `from` on where `segment` matches: its start and end.
std::optional<TextRange> findSegment(QStringView text, int from, const QString &segment)
{
    if (!segment.contains(QLatin1Char('_'))) {
        const qsizetype at = text.indexOf(segment, from);
        if (at < 0)
            return std::nullopt;
        return TextRange{int(at), int(segment.size())};
    }
    for (int at = from; at < text.size(); ++at) {
        if (insidePair(text, at))
            continue;
        if (const std::optional<int> end = matchAt(text, at, segment))
            return TextRange{at, *end - at};
    }
    return std::nullopt;
}

// Every match of the pattern in `text`, from the left, none overlapping: each
// piece is placed at its first place after the one before, which gives the
// match that starts first and, from there, ends first.
void findPattern(QStringView text, const QString &pattern, QVector<TextRange> &out)
{
    const QStringList segments = likeSegments(pattern);
    if (segments.isEmpty())
        return;
    int from = 0;
    while (from < text.size()) {
        int start = -1;
        int end = from;
        for (const QString &segment : segments) {
            const std::optional<TextRange> r = findSegment(text, end, segment);
            if (!r)
                return; // no later start can succeed where this one failed
            if (start < 0)
                start = r->start;
            end = r->end();
        }
        if (end == start) // cannot happen with a literal in the pattern; never loop
            return;
        out << TextRange{start, end - start};
        from = end;
    }
}

} // namespace

SearchMarks::SearchMarks(const QString &searchText, SearchPlace place, SearchSpelling spelling)
    : m_spelling(spelling),
      m_question(place == SearchPlace::Question || place == SearchPlace::Both),
      m_answer(place == SearchPlace::Answer || place == SearchPlace::Both)
{
    for (const Term &term : splitTerms(searchText)) {
        if (term.op == QLatin1Char('-') || term.text.isEmpty())
            continue;
        const QString pattern =
            spelling == SearchSpelling::Folded ? foldText(term.text) : normalizeLetters(term.text);
        if (!hasLiteral(pattern) || m_patterns.contains(pattern))
            continue;
        m_terms << term.text;
        m_patterns << pattern;
    }
}

QVector<TextRange> SearchMarks::find(const QString &text) const
{
    if (m_patterns.isEmpty() || text.isEmpty())
        return {};
    QVector<TextRange> found;
    if (m_spelling == SearchSpelling::Folded) {
        std::vector<int> origin;
        const QString folded = foldText(text, origin);
        QVector<TextRange> inFolded;
        for (const QString &pattern : m_patterns)
            findPattern(folded, pattern, inFolded);
        for (const TextRange &r : std::as_const(inFolded)) {
            // From the first character that folded into the match up to the
            // next character that survives the fold: what the fold dropped
            // after the match belongs to its last letter.
            const int start = origin[size_t(r.start)];
            const int end = origin[size_t(r.end())];
            found << TextRange{start, end - start};
        }
    } else {
        for (const QString &pattern : m_patterns)
            findPattern(text, pattern, found);
    }
    std::sort(found.begin(), found.end(), [](const TextRange &a, const TextRange &b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    QVector<TextRange> merged;
    for (const TextRange &r : std::as_const(found)) {
        if (!merged.isEmpty() && r.start < merged.last().end()) {
            TextRange &last = merged.last();
            last.length = std::max(last.end(), r.end()) - last.start;
        } else {
            merged << r;
        }
    }
    return merged;
}

QVector<LineRange> rangesByLine(const QString &text, const QVector<TextRange> &ranges)
{
    // The lines as splitLines() cuts them: [start, end) without the break.
    QVector<TextRange> lines;
    int start = 0;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << TextRange{start, i - start};
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines << TextRange{start, n - start};

    QVector<LineRange> out;
    for (const TextRange &r : ranges) {
        // The first line that ends after the range starts.
        auto line = std::lower_bound(lines.cbegin(), lines.cend(), r.start,
                                     [](const TextRange &l, int at) { return l.end() <= at; });
        for (; line != lines.cend() && line->start < r.end(); ++line) {
            const int from = std::max(line->start, r.start);
            const int to = std::min(line->end(), r.end());
            if (to > from)
                out << LineRange{int(line - lines.cbegin()), from - line->start, to - from};
        }
    }
    return out;
}

} // namespace qakb
