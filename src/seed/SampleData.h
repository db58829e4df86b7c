#pragma once
// The small knowledge base a new data folder starts with: a tree of subjects
// and Persian questions with their answers. The texts are deliberately mixed:
// some carry Latin words, some span several lines, and some are written with
// the Arabic letters yeh (U+064A) and kaf (U+0643) beside the Persian yeh
// (U+06CC) and keheh (U+06A9), as texts pasted from other sources often are.
#include <QString>
#include <QVector>

namespace qakb::seed {

struct SampleSubject {
    int key;       // unique, > 0
    int parentKey; // 0 = root; otherwise the key of an earlier subject
    int order;     // 1..k among its siblings
    QString title;
};

struct SampleQuestion {
    int subjectKey;
    QString question;
    QString answer;
};

// Subjects in an order where every parent comes before its children.
QVector<SampleSubject> sampleSubjects();

// Questions in the order they are filed; each names one of sampleSubjects().
QVector<SampleQuestion> sampleQuestions();

} // namespace qakb::seed
