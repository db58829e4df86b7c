#include "ui/output/uFont.h"

#include "core/ColorText.h"
#include "data/uDM.h"
#include "ui/output/OutputMessages.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TfFont *fFont = nullptr;

namespace {

// The colours the boxes list, with the names the reader sees (the window is
// Persian; the colour text's own names stay in the file).
struct ListedColour
{
    quint32 value;
    const char16_t *name;
};
const ListedColour kListed[] = {
    {0x000000, u"سیاه"},          {0x000080, u"زرشکی"},        {0x008000, u"سبز"},
    {0x008080, u"زیتونی"},        {0x800000, u"سرمه‌ای"},       {0x800080, u"بنفش"},
    {0x808000, u"سبز کبریتی"},    {0x808080, u"خاکستری"},       {0xC0C0C0, u"نقره‌ای"},
    {0x0000FF, u"قرمز"},          {0x00FF00, u"سبز روشن"},      {0x00FFFF, u"زرد"},
    {0xFF0000, u"آبی"},           {0xFF00FF, u"سرخابی"},        {0xFFFF00, u"فیروزه‌ای"},
    {0xFFFFFF, u"سفید"},          {0xC0DCC0, u"سبز کم‌رنگ"},     {0xF0CAA6, u"آبی آسمانی"},
    {0xF0FBFF, u"کرم"},           {0xA4A0A0, u"خاکستری میانه"}};
constexpr int kOtherColour = -1; // data of the "other colour" item

QIcon swatch(quint32 value)
{
    QPixmap p(16, 12);
    p.fill(colorFromValue(value));
    QPainter painter(&p);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(p);
}

int indexOfColour(const QComboBox *box, quint32 value)
{
    for (int i = 0; i < box->count(); ++i) {
        const QVariant d = box->itemData(i);
        if (d.toLongLong() != kOtherColour && quint32(d.toLongLong()) == value)
            return i;
    }
    return -1;
}

} // namespace

TfFont::TfFont(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fFont"));
    setWindowTitle(QStringLiteral("تنظيمات فونت"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildControls();
    setFixedSize(450, 211);
}

TfFont::~TfFont()
{
    if (fFont == this)
        fFont = nullptr;
}

QComboBox *TfFont::colorBox(const char *name)
{
    auto *box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    for (const ListedColour &c : kListed)
        box->addItem(swatch(c.value), QString::fromUtf16(c.name), qint64(c.value));
    box->addItem(QStringLiteral("سایر رنگها ..."), qint64(kOtherColour));
    box->setProperty("colour", qint64(0));
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        if (box->itemData(index).toLongLong() != kOtherColour) {
            box->setProperty("colour", box->itemData(index).toLongLong());
            return;
        }
        const quint32 current = colorOf(box);
        const std::optional<QColor> chosen = Dialogs::color(this, colorFromValue(current));
        setColorOf(box, chosen ? colorToValue(*chosen) : current);
    });
    return box;
}

quint32 TfFont::colorOf(const QComboBox *box)
{
    return quint32(box->property("colour").toLongLong());
}

void TfFont::setColorOf(QComboBox *box, quint32 value)
{
    box->setProperty("colour", qint64(value));
    int i = indexOfColour(box, value);
    if (i < 0) {
        // A colour outside the list gets an item of its own, before "other".
        i = box->count() - 1;
        box->insertItem(i, swatch(value), colorToText(value), qint64(value));
    }
    box->setCurrentIndex(i);
}

void TfFont::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("RzGroupBox1"));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("نام فونت"), frame), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("سايز"), frame), 0, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("رنگ"), frame), 0, 3, Qt::AlignCenter);
    auto row = [&](int r, const QString &label, const char *font, const char *size, const char *color, Row &out) {
        grid->addWidget(new QLabel(label, frame), r, 0);
        out.font = new QFontComboBox(frame);
        out.font->setObjectName(QString::fromLatin1(font));
        out.font->setEditable(true);
        out.size = new QLineEdit(frame);
        out.size->setObjectName(QString::fromLatin1(size));
        out.size->setMaximumWidth(50);
        out.color = colorBox(color);
        grid->addWidget(out.font, r, 1);
        grid->addWidget(out.size, r, 2);
        grid->addWidget(out.color, r, 3);
    };
    Row list, titr, text, tree;
    row(1, QStringLiteral("ليست:"), "ListFontCmb", "ListSizeEdit", "ListColorCmb", list);
    row(2, QStringLiteral("تيتر:"), "TitrFontCmb", "TitrSizeEdit", "TitrColorCmb", titr);
    row(3, QStringLiteral("متن:"), "TextFontCmb", "TextSizeEdit", "TextColorCmb", text);
    row(4, QStringLiteral("درخت:"), "TreeFontCmb", "TreeSizeEdit", "TreeColorCmb", tree);
    grid->setColumnStretch(1, 1);
    ListFontCmb = list.font, ListSizeEdit = list.size, ListColorCmb = list.color;
    TitrFontCmb = titr.font, TitrSizeEdit = titr.size, TitrColorCmb = titr.color;
    TextFontCmb = text.font, TextSizeEdit = text.size, TextColorCmb = text.color;
    TreeFontCmb = tree.font, TreeSizeEdit = tree.size, TreeColorCmb = tree.color;
    outer->addWidget(frame);

    auto *buttons = new QHBoxLayout;
    RzBitBtn1 = new QPushButton(QStringLiteral("تائيد"), this);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setDefault(true);
    RzBitBtn2 = new QPushButton(QStringLiteral("تنظيمات اوليه"), this);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setAutoDefault(false);
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn2);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TfFont::RzBitBtn1Click);
    connect(RzBitBtn2, &QPushButton::clicked, this, &TfFont::RzBitBtn2Click);
}

void TfFont::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xF4, 0xEF, 0xE1));
    g.setColorAt(1, QColor(0xD9, 0xC8, 0x9E));
    p.fillRect(rect(), g);
}

QString TfFont::iniPath() const
{
    return m_dm->filePath(QStringLiteral("Files/Font.ini"));
}

void TfFont::put(const Row &row, const FontSetting &value)
{
    row.font->setCurrentText(value.font);
    row.font->setEditText(value.font);
    row.size->setText(QString::number(value.size));
    setColorOf(row.color, value.color);
}

void TfFont::FormShow()
{
    // A missing file, key or unreadable value shows the initial value of that key.
    const FontSettings s = readFontSettings(iniPath());
    put({ListFontCmb, ListSizeEdit, ListColorCmb}, s.list);
    put({TitrFontCmb, TitrSizeEdit, TitrColorCmb}, s.titr);
    put({TextFontCmb, TextSizeEdit, TextColorCmb}, s.normalText);
    put({TreeFontCmb, TreeSizeEdit, TreeColorCmb}, s.tree);
}

void TfFont::RzBitBtn2Click()
{
    const FontSettings s = initialFontSettings();
    put({ListFontCmb, ListSizeEdit, ListColorCmb}, s.list);
    put({TitrFontCmb, TitrSizeEdit, TitrColorCmb}, s.titr);
    put({TextFontCmb, TextSizeEdit, TextColorCmb}, s.normalText);
    put({TreeFontCmb, TreeSizeEdit, TreeColorCmb}, s.tree);
}

std::optional<FontSettings> TfFont::controlSettings()
{
    std::optional<FontSetting> bad;
    auto take = [this](QFontComboBox *font, QLineEdit *size, QComboBox *color) -> std::optional<FontSetting> {
        bool ok = false;
        const QString text = size->text().trimmed();
        const int n = text.toInt(&ok);
        const bool digits = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!ok || !digits || n < 1 || n > 200) {
            Dialogs::error(this, QStringLiteral("اندازه فونت باید عددی صحیح بین 1 تا 200 باشد."));
            size->setFocus();
            size->selectAll();
            return std::nullopt;
        }
        const QString family = font->currentText().trimmed();
        if (family.isEmpty()) {
            Dialogs::error(this, QStringLiteral("لطفا نام فونت را وارد نمایید."));
            font->setFocus();
            return std::nullopt;
        }
        return FontSetting{family, colorOf(color), n};
    };
    FontSettings s;
    const std::optional<FontSetting> list = take(ListFontCmb, ListSizeEdit, ListColorCmb);
    if (!list)
        return std::nullopt;
    const std::optional<FontSetting> titr = take(TitrFontCmb, TitrSizeEdit, TitrColorCmb);
    if (!titr)
        return std::nullopt;
    const std::optional<FontSetting> text = take(TextFontCmb, TextSizeEdit, TextColorCmb);
    if (!text)
        return std::nullopt;
    const std::optional<FontSetting> tree = take(TreeFontCmb, TreeSizeEdit, TreeColorCmb);
    if (!tree)
        return std::nullopt;
    s.list = *list;
    s.titr = *titr;
    s.normalText = *text;
    s.tree = *tree;
    return s;
}

void TfFont::RzBitBtn1Click()
{
    const std::optional<FontSettings> s = controlSettings();
    if (!s)
        return;
    QString reason;
    if (!writeFontSettings(iniPath(), *s, &reason)) {
        Dialogs::error(this, writeFailedMessage(iniPath(), reason));
        return;
    }
    Q_EMIT fontsConfirmed(*s);
    accept();
}

void TfFont::openFromMain()
{
    FormShow();
    exec();
}
