#pragma once
// The font dialog: font name, size and colour of the answer documents' text
// and headings, the question list and the subject tree, read from Files/Font.ini
// each time it opens and written back (keeping the file's other content) and
// announced (fontsConfirmed) when confirmed, for the main window to apply.
#include "core/FontSettings.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class TDM;

class TfFont : public QDialog
{
    Q_OBJECT
public:
    explicit TfFont(TDM *dm, QWidget *parent = nullptr);
    ~TfFont() override;

    // The main window's font command: reads the file and shows the dialog modally.
    void openFromMain();

    void FormShow();       // the file's values into the twelve controls
    void RzBitBtn1Click(); // "تائيد": check, write, apply, close
    void RzBitBtn2Click(); // "تنظيمات اوليه": the initial settings into the controls

    // The controls' values; nothing (and a message shown) when a size is not
    // a whole number from 1 to 200.
    std::optional<qakb::FontSettings> controlSettings();

    QFontComboBox *ListFontCmb, *TitrFontCmb, *TextFontCmb, *TreeFontCmb;
    QLineEdit *ListSizeEdit, *TitrSizeEdit, *TextSizeEdit, *TreeSizeEdit;
    QComboBox *ListColorCmb, *TitrColorCmb, *TextColorCmb, *TreeColorCmb;
    QPushButton *RzBitBtn1, *RzBitBtn2;

    // The colour a colour box holds.
    static quint32 colorOf(const QComboBox *box);
    static void setColorOf(QComboBox *box, quint32 value);

Q_SIGNALS:
    // The fonts were written to the file; emitted before the dialog closes.
    void fontsConfirmed(const qakb::FontSettings &settings);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row
    {
        QFontComboBox *font;
        QLineEdit *size;
        QComboBox *color;
    };
    void buildControls();
    QComboBox *colorBox(const char *name);
    void put(const Row &row, const qakb::FontSetting &value);
    QString iniPath() const;

    TDM *m_dm;
};

extern TfFont *fFont;
