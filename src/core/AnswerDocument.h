#pragma once
// The answer document: the subject path, the question and the answer in the
// numbered text styles of the answer style sheet. Composed once and rendered
// on screen, written as RTF, copied and printed from the same model.
#include "core/FontSettings.h"
#include "core/rich/RichText.h"

namespace qakb {

// Text styles of the answer style sheet.
enum AnswerStyle { NormalTextStyle = 0, HeadingStyle = 1, SubheadingStyle = 2, KeywordsStyle = 3, JumpStyle = 4 };

// The built-in style sheet: 0 "Normal text", 1 "Heading", 2 "Subheading",
// 3 "Keywords", 4 "Jump Style".
rich::StyleSheet answerStyleSheet();

// Puts the reading fonts of Files/Font.ini into the style sheet: the normal
// text into style 0 and the labels ("Titr") into style 1 (family, colour and
// size; the other properties stay).
void applyReadingFonts(rich::StyleSheet &styles, const FontSettings &settings);

// "موضوع: " and the path, a rule, "پرسش:" and one paragraph per line of the
// question, a rule, "پاسخ:" and one paragraph per line of the answer.
rich::Document composeAnswerDocument(const QString &subjectPath, const QString &question, const QString &answer);

// Where the question's and the answer's first lines stand among the blocks of
// the document composeAnswerDocument() makes for that question; line n of a
// field (as splitLines() cuts it) is the block n after its first.
struct AnswerFieldBlocks
{
    int question = 0;
    int answer = 0;
};
AnswerFieldBlocks answerFieldBlocks(const QString &question);

} // namespace qakb
