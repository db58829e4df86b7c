#pragma once
// A deterministic generator of a large Persian-like knowledge base for
// benchmarks. The same arguments always give the same subjects and questions.
//
// Subjects form a tree (ids 1..n, parents always before their children,
// sibling orders 1..k, at least six levels deep from 1000 subjects on).
// Questions are 40 to 200 characters long, answers 200 to 4000 characters,
// about 1500 on average. Texts are made of words built from Persian
// syllables, chosen with a Zipf-like frequency (a few words very common, most
// rare), with sentence punctuation, occasional line breaks, Latin words in
// mixed case, digits, and words written with the Arabic yeh and kaf as well as
// the Persian ones.
#include <QString>
#include <functional>

namespace qakb::seed {

struct SyntheticSubject {
    int id;     // 1..n in emission order
    int parent; // 0 for a root
    int order;  // 1..k among its siblings
    QString title;
};

struct SyntheticQuestion {
    int subjectId; // 0 only when no subjects were asked for
    QString question;
    QString answer;
};

// Emits `subjects` subjects, then `questions` questions. A few subjects are
// left without questions when there are at least 20 of them.
void generateSynthetic(int subjects, int questions, quint32 seed,
                       const std::function<void(const SyntheticSubject &)> &onSubject,
                       const std::function<void(const SyntheticQuestion &)> &onQuestion);

// The generator's vocabulary by frequency rank (0 = most common), in Persian
// letters; the same for every seed. Lets a benchmark pick common and rare
// search words. Empty for a rank outside 0..syntheticVocabularySize()-1.
QString syntheticWord(int rank);
int syntheticVocabularySize();

} // namespace qakb::seed
