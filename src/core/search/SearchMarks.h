#pragma once
// Where the words of a search stand inside the texts of a hit, so that a view
// can mark them.
//
// Every term of the search text that is not behind "-" is looked for in the
// fields the place searches, the way the search compares it: its "%" matches
// any run of characters and its "_" any one character; every other character
// matches itself, letter case included. An exact search compares the term
// with normalizeLetters() applied against the text as stored; a folded search
// compares the folded term against the folded text (Fold.h) and a match then
// spans the characters of the text that folded into it, with the characters
// the fold drops right after it (a diacritic or a tatweel on its last letter).
//
// Matches of one term do not overlap and are taken from the left, each as
// short as it can be. A term without any character other than "%" and "_"
// points at no word and marks nothing (it would mark every character).
#include "core/search/SearchFilter.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace qakb {

// A run of a text: `length` UTF-16 units from `start`.
struct TextRange
{
    int start = 0;
    int length = 0;
    int end() const { return start + length; }
    bool operator==(const TextRange &o) const { return start == o.start && length == o.length; }
};

// A range inside one line of a text cut into lines by splitLines().
struct LineRange
{
    int line = 0;
    int start = 0;
    int length = 0;
    bool operator==(const LineRange &o) const { return line == o.line && start == o.start && length == o.length; }
};

class SearchMarks
{
public:
    // Marks nothing.
    SearchMarks() = default;
    SearchMarks(const QString &searchText, SearchPlace place, SearchSpelling spelling);

    // The terms that are looked for, as typed (before any letter change).
    const QStringList &terms() const { return m_terms; }
    bool marksQuestion() const { return m_question && !m_patterns.isEmpty(); }
    bool marksAnswer() const { return m_answer && !m_patterns.isEmpty(); }

    // The matches of every term in `text`, in order; where matches of two
    // terms overlap they become one range.
    QVector<TextRange> find(const QString &text) const;

private:
    SearchSpelling m_spelling = SearchSpelling::Exact;
    bool m_question = false;
    bool m_answer = false;
    QStringList m_terms;
    QStringList m_patterns; // the terms in the form they are compared in
};

// The ranges of `text` cut at its line breaks ("\r\n", "\r" or "\n", as
// splitLines() cuts it), each piece given by its line and its place there.
// A range over a line break gives one piece per line it touches; the breaks
// themselves belong to no piece.
QVector<LineRange> rangesByLine(const QString &text, const QVector<TextRange> &ranges);

} // namespace qakb
