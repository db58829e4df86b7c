#include "ui/appearance/uDesign.h"

#include "core/ColorText.h"
#include "data/uDM.h"
#include "render/Colors.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace qakb;
using namespace qakb::ui;

TfDesign *fDesign = nullptr;

namespace {

bool isPicture(LookBoxKind k)
{
    return k == LookBoxKind::JpegPicture || k == LookBoxKind::PngPicture;
}

// The colour a colour box's text names; invalid when the text names none.
QColor colourOfText(const QString &text)
{
    const auto value = colorFromText(text.trimmed());
    return value ? colorFromValue(*value) : QColor();
}

// A small sample of the colour; a crossed-out white square for text that
// names no colour.
QIcon swatchIcon(const QColor &colour)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x50, 0x50, 0x50));
    if (colour.isValid()) {
        p.setBrush(colour);
        p.drawRect(QRect(1, 1, 13, 13));
    } else {
        p.setBrush(Qt::white);
        p.drawRect(QRect(1, 1, 13, 13));
        p.setPen(QPen(QColor(0xB0, 0x30, 0x30), 1.5));
        p.drawLine(3, 12, 12, 3);
    }
    return QIcon(pm);
}

} // namespace

TfDesign::TfDesign(TDM *dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fDesign"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);

    RzPageControl1 = new PageControl(PageControl::TabPosition::Top, this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TabIcon = buildPage(LookPage::Icon, "TabIcon");
    TabMainBack = buildPage(LookPage::Main, "TabMainBack");
    TabTree = buildPage(LookPage::Subject, "TabTree");
    TabQList = buildPage(LookPage::Qlist, "TabQList");
    TabLogin = buildPage(LookPage::Login, "TabLogin");
    TabAbout = buildPage(LookPage::About, "TabAbout");

    RzPanel2 = new QWidget(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    auto *strip = new QHBoxLayout(RzPanel2);
    strip->setContentsMargins(8, 4, 8, 4);
    MissingLabel = new QLabel(RzPanel2);
    MissingLabel->setObjectName(QStringLiteral("MissingLabel"));
    MissingLabel->setStyleSheet(QStringLiteral("QLabel { color: #A4553F; }"));
    MissingLabel->setWordWrap(true);
    AdvGlowButton2 = new QPushButton(QStringLiteral("ذخیره"), RzPanel2);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    AdvGlowButton2->setDefault(true);
    AdvGlowButton1 = new QPushButton(QStringLiteral("صرفنظر"), RzPanel2);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    strip->addWidget(AdvGlowButton2);
    strip->addWidget(AdvGlowButton1);
    strip->addWidget(MissingLabel, 1);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfDesign::AdvGlowButton1Click);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TfDesign::AdvGlowButton2Click);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(RzPageControl1, 1);
    outer->addWidget(RzPanel2);
    setMinimumSize(592, 183);
}

QWidget *TfDesign::buildPage(LookPage page, const char *name)
{
    auto *tab = new QWidget;
    tab->setObjectName(QString::fromLatin1(name));
    auto *tabLayout = new QVBoxLayout(tab);
    QWidget *area = tab;
    if (page == LookPage::Icon) {
        auto *show = new QCheckBox(QStringLiteral("نمایش"), tab);
        show->setObjectName(QStringLiteral("IconChBox"));
        m_checks.insert(show->objectName(), show);
        connect(show, &QCheckBox::toggled, this, &TfDesign::IconChBoxClick);
        tabLayout->addWidget(show);
        IconPanel = new QWidget(tab);
        IconPanel->setObjectName(QStringLiteral("IconPanel"));
        tabLayout->addWidget(IconPanel);
        area = IconPanel;
    }
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    if (area == tab)
        tabLayout->addLayout(grid);
    else
        area->setLayout(grid);
    tabLayout->addStretch(1);

    int cell = 0;
    auto place = [&](QWidget *label, QWidget *field, bool wide) {
        if (wide && cell % 2)
            ++cell;
        const int row = cell / 2, col = (cell % 2) * 2;
        if (label)
            grid->addWidget(label, row, col);
        grid->addWidget(field, row, col + 1, 1, wide ? 3 : 1);
        cell += wide ? 2 : 1;
    };
    for (const LookBox &b : lookBoxes(page)) {
        if (b.kind == LookBoxKind::Check) {
            if (b.control == QLatin1String("IconChBox"))
                continue;
            auto *c = new QCheckBox(b.label, area);
            c->setObjectName(b.control);
            m_checks.insert(b.control, c);
            place(nullptr, c, false);
            continue;
        }
        if (b.control == QLatin1String("LoginHEdit")) {
            auto *heading = new QLabel(QStringLiteral("آیکن ورود"), area);
            heading->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
            place(nullptr, heading, true);
        }
        auto *edit = new QLineEdit(area);
        edit->setObjectName(b.control);
        m_edits.insert(b.control, edit);
        const QString labelText = b.control == QLatin1String("AboutTEdit")
            ? QStringLiteral("آیکن خروج:     فاصله از بالا") : b.label;
        auto *label = new QLabel(labelText, area);
        label->setBuddy(edit);
        const bool chooser = isPicture(b.kind) || b.kind == LookBoxKind::Colour;
        if (chooser) {
            QAction *button = edit->addAction(style()->standardIcon(isPicture(b.kind) ? QStyle::SP_DirOpenIcon
                                                                                     : QStyle::SP_DesktopIcon),
                                              QLineEdit::TrailingPosition);
            button->setObjectName(b.control + QStringLiteral("Button"));
            button->setToolTip(isPicture(b.kind) ? QStringLiteral("انتخاب فایل") : QStringLiteral("انتخاب رنگ"));
            connect(button, &QAction::triggered, this, [this, edit, kind = b.kind] {
                if (kind == LookBoxKind::JpegPicture)
                    BackgroundEditButtonClick(edit);
                else if (kind == LookBoxKind::PngPicture)
                    IconPicEditButtonClick(edit);
                else
                    MainColorEditButtonClick(edit);
            });
        }
        if (b.kind == LookBoxKind::Colour)
            addSwatch(edit);
        place(label, edit, isPicture(b.kind));
    }
    RzPageControl1->addPage(tab, QString::fromLatin1(name));
    return tab;
}

void TfDesign::addSwatch(QLineEdit *edit)
{
    // The box's colour beside its text, kept in step with what is typed.
    QAction *swatch = edit->addAction(swatchIcon(QColor()), QLineEdit::LeadingPosition);
    swatch->setObjectName(edit->objectName() + QStringLiteral("Swatch"));
    auto update = [swatch](const QString &text) {
        const QColor c = colourOfText(text);
        swatch->setIcon(swatchIcon(c));
        swatch->setToolTip(c.isValid() ? c.name().toUpper() : QStringLiteral("رنگ نامعتبر"));
        swatch->setData(c);
    };
    connect(edit, &QLineEdit::textChanged, swatch, update);
    update(edit->text());
}

void TfDesign::FormCreate()
{
    for (QWidget *page : {TabIcon, TabMainBack, TabTree, TabQList, TabLogin, TabAbout})
        RzPageControl1->setTabVisible(page, false);
    IconChBoxClick();
}

QWidget *TfDesign::pageOf(LookPage page) const
{
    switch (page) {
    case LookPage::Icon: return TabIcon;
    case LookPage::Main: return TabMainBack;
    case LookPage::Subject: return TabTree;
    case LookPage::Qlist: return TabQList;
    case LookPage::Login: return TabLogin;
    case LookPage::About: return TabAbout;
    }
    return TabIcon;
}

void TfDesign::fill(const LookForm &form)
{
    for (auto it = form.boxes.constBegin(); it != form.boxes.constEnd(); ++it) {
        if (QLineEdit *e = m_edits.value(it.key()))
            e->setText(it.value());
    }
    for (auto it = form.checks.constBegin(); it != form.checks.constEnd(); ++it) {
        if (QCheckBox *c = m_checks.value(it.key()))
            c->setChecked(it.value());
    }
    IconChBoxClick();
}

std::optional<LookForm> TfDesign::openPage(LookPage page, const QString &actName, const QString &caption)
{
    ActName = actName;
    m_page = page;
    m_saved.reset();
    RzPageControl1->setActivePage(pageOf(page));
    setWindowTitle(caption);
    LookForm form;
    form.page = page;
    form.actName = actName;
    QStringList missing;
    const bool read = guarded(this, [&] { missing = loadLookForm(*m_dm, form); });
    fill(form);
    // A page whose entry is missing is shown but cannot be saved: its boxes
    // would otherwise be written into whatever entry happens to be current.
    if (!read || !missing.isEmpty()) {
        MissingLabel->setText(missing.isEmpty()
                                  ? QStringLiteral("مشخصات این صفحه خوانده نشد؛ ذخیره ممکن نیست.")
                                  : QStringLiteral("مشخصات «%1» در پایگاه داده یافت نشد؛ این صفحه ذخیره نمی شود.")
                                        .arg(missing.join(QStringLiteral("، "))));
        AdvGlowButton2->setEnabled(false);
    } else {
        MissingLabel->clear();
        AdvGlowButton2->setEnabled(true);
    }
    adjustSize();
    setFixedSize(sizeHint().expandedTo(QSize(592, 183)));
    exec();
    return m_saved;
}

void TfDesign::IconChBoxClick()
{
    IconPanel->setEnabled(m_checks.value(QStringLiteral("IconChBox"))->isChecked());
}

void TfDesign::BackgroundEditButtonClick(QLineEdit *edit)
{
    const QString file = Dialogs::openPictureFileName(this, QString(), QString(),
                                                      QStringLiteral("JPEG Image File (*.jpg *.jpeg)"));
    if (!file.isEmpty())
        edit->setText(file);
}

void TfDesign::IconPicEditButtonClick(QLineEdit *edit)
{
    const QString file = Dialogs::openPictureFileName(this, QString(), QString(),
                                                      QStringLiteral("Png Image File (*.png)"));
    if (!file.isEmpty())
        edit->setText(file);
}

void TfDesign::MainColorEditButtonClick(QLineEdit *edit)
{
    // Opens at the colour last chosen here, not at the box's colour.
    const std::optional<QColor> c = Dialogs::color(this, m_lastColour);
    if (!c)
        return;
    m_lastColour = *c;
    edit->setText(colorToText(colorToValue(*c)));
}

LookForm TfDesign::formOfPage() const
{
    LookForm form;
    form.page = m_page;
    form.actName = ActName;
    for (const LookBox &b : lookBoxes(m_page)) {
        if (b.kind == LookBoxKind::Check)
            form.checks.insert(b.control, m_checks.value(b.control)->isChecked());
        else
            form.boxes.insert(b.control, m_edits.value(b.control)->text());
    }
    return form;
}

void TfDesign::AdvGlowButton1Click()
{
    reject();
}

void TfDesign::AdvGlowButton2Click()
{
    if (!AdvGlowButton2->isEnabled())
        return;
    const LookForm form = formOfPage();
    LookSaveResult result;
    if (guarded(this, [&] { result = saveLookForm(*m_dm, form); })) {
        if (result.saved())
            m_saved = form;
        else
            Dialogs::information(this, result.message);
    }
    // The dialog closes whatever the outcome; reopening refills from the store.
    if (m_saved)
        accept();
    else
        reject();
}
