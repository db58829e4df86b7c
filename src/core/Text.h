#pragma once
// Small text rules shared by every layer.
#include <QString>

#include <cstddef>

namespace qakb {

// Folds the Arabic letter forms that the knowledge base stores: U+0649 becomes
// U+064A, then U+06A9 becomes U+0643. Nothing else changes (U+06CC stays).
QString normalizeLetters(QString text);

// One spelling of kaf and yeh, for comparisons that must not care which was
// typed or stored: U+06A9 becomes U+0643, U+06CC and U+0649 become U+064A.
// Nothing else changes. Every change keeps the length, in UTF-16 and UTF-8.
QString kafYehForm(QString text);
// The same on UTF-8 bytes, in place. A letter is changed only where it is
// well formed (its two bytes not followed by a stray continuation byte);
// every other byte stays as it is. Returns whether anything changed.
bool kafYehFormUtf8(char *text, std::size_t size);

// The text in single quotes with every inner single quote doubled.
QString quotedStr(const QString &text);

// A question's list title: the text without leading and trailing white space
// (Unicode spaces and line separators) and control characters, cut to its
// first 500 UTF-16 characters; line breaks inside stay. A surrogate pair that
// the cut would split is left out whole, so the title is always valid text.
QString questionTitle(const QString &question);

// The folder of the running program, always ending with '/'.
QString programFolder();

// Splits a text into its lines; CR LF, LF and lone CR all end a line.
// A trailing line break does not make an extra empty line.
QStringList splitLines(const QString &text);

} // namespace qakb
