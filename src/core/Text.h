#pragma once
// Small text rules shared by every layer.
#include <QString>

namespace qakb {

// Folds the Arabic letter forms that the knowledge base stores: U+0649 becomes
// U+064A, then U+06A9 becomes U+0643. Nothing else changes (U+06CC stays).
QString normalizeLetters(QString text);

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
