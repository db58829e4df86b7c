#pragma once
// The plain-text export of a subject's questions ("ذخیره در فایل"): the lines
// "موضوع:", the subject's title, then for each question of the cursor's view
// "پرسش:", its Q, "پاسخ:" and its A. Every line ends in CR LF (line breaks
// inside a value become CR LF too), the text is Windows-1256 with the best-fit
// rule of Cp1256.h and there is no byte-order mark.
#include <QByteArray>
#include <QString>
#include <functional>

namespace qakb {

class Dataset;

// Appends one value as lines, each followed by CR LF.
void appendDocLines(QStringView value, QByteArray &out);

struct SubjectExportResult
{
    bool ok = false;
    bool cancelled = false;
    int questions = 0;  // questions written
    QString error;      // why the file could not be written
};

// Writes the file for the rows of questions' view (in view order) through a
// temporary file: on failure or cancel nothing is left at path and an existing
// file keeps its content. progress(done, total) is called every few hundred
// rows and at the end; returning false cancels. Afterwards the cursor stands
// on its last question, as a walk through the list would leave it.
SubjectExportResult exportSubject(Dataset &questions, const QString &title, const QString &path,
                                  const std::function<bool(int done, int total)> &progress = {});

} // namespace qakb
