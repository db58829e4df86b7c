#pragma once
// Qt's own texts in Persian: the standard buttons of message boxes and button
// boxes, the file, colour and print dialogs. Qt's Persian translation marks
// keyboard accelerators with '&' as the English texts do; an underlined
// letter breaks the joining of the Persian letters around it, and Alt with a
// Persian letter reaches nothing on most keyboards. These texts come without
// the marks; Enter and Escape still press the default and the cancel button.
#include <QTranslator>

namespace qakb::ui {

// text without the accelerator marks in front of Persian (Arabic script)
// letters; "&&" (a literal ampersand) and marks before Latin letters stay.
QString withoutPersianAccelerators(const QString &text);

class QtPersianTexts : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;
    // Loads Qt's Persian translation (qtbase_fa); false when it is missing.
    bool loadQtTranslation();

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
};

} // namespace qakb::ui
