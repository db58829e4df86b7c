#include "look/LookEditor.h"
#include "data/history/History.h"

#include "core/ColorText.h"
#include "data/uDM.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace qakb {
namespace {

const QString kIncomplete = QStringLiteral("مشخصات را بطور کامل وارد کنید.");
const QString kShowOne = QStringLiteral("حداقل یکی از گزینه های درخت موضوعی یا کلیدواژه باید نمایش داده شود.");
const QString kNoColour = QStringLiteral("رنگ زمینه را انتخاب نمایید");

const QString kH = QStringLiteral("طول");
const QString kW = QStringLiteral("عرض");
const QString kL = QStringLiteral("فاصله از چپ");
const QString kT = QStringLiteral("فاصله از بالا");

LookBox box(const char *control, const QString &entry, const char *field, LookBoxKind kind, const QString &label)
{
    return {QString::fromLatin1(control), entry, QString::fromLatin1(field), kind, label, {}, {}};
}

LookBox picture(const char *control, const QString &entry, LookBoxKind kind, const QString &label,
                const QString &missingFa, const char *missingEn)
{
    return {QString::fromLatin1(control), entry, QString(), kind, label, missingFa, QString::fromLatin1(missingEn)};
}

const QString kBackMissing = QStringLiteral("فایل انتخاب شده برای زمینه موجود نمی باشد");
const char *const kBackMissingEn = "The file chosen for the background does not exist";

QVector<LookBox> iconBoxes()
{
    using K = LookBoxKind;
    return {box("IconChBox", {}, "Visible", K::Check, QStringLiteral("نمایش")),
            box("IconHintEdit", {}, "Hint", K::Text, QStringLiteral("اعلان راهنما")),
            box("IconHEdit", {}, "Height", K::Size, kH),
            box("IconWEdit", {}, "Width", K::Size, kW),
            box("IconTEdit", {}, "Top", K::Position, kT),
            box("IconLEdit", {}, "Left", K::Position, kL),
            picture("IconPicEdit", {}, K::PngPicture, QStringLiteral("عکس"),
                    QStringLiteral("فایل انتخاب شده وجود ندارد."), "The chosen file does not exist")};
}

QVector<LookBox> mainBoxes()
{
    using K = LookBoxKind;
    const QString back = QStringLiteral("MainBack");
    return {box("MainColorEdit", back, "Color1", K::Colour, QStringLiteral("رنگ")),
            picture("BackgroundEdit", back, K::JpegPicture, QStringLiteral("عکس زمینه"), kBackMissing, kBackMissingEn),
            picture("NullEdit", QStringLiteral("NullPage"), K::JpegPicture, QStringLiteral("عکس 404"),
                    QStringLiteral("فایل انتخاب شده برای صفحه404 موجود نمی باشد"),
                    "The file chosen for the empty page does not exist")};
}

QVector<LookBox> subjectBoxes()
{
    using K = LookBoxKind;
    const QString tree = QStringLiteral("Tree");
    return {box("TreeChBox", tree, "Visible", K::Check, QStringLiteral("نمایش درخت موضوعی")),
            box("KeyWordChBox", tree, "Visible2", K::Check, QStringLiteral("نمایش لیست کلیدواژه")),
            box("TreeColorEdit", tree, "Color1", K::Colour, QStringLiteral("رنگ زمینه درخت")),
            box("SubHEdit", tree, "Height", K::Size, kH),
            box("SubWEdit", tree, "Width", K::Size, kW),
            box("SubTEdit", tree, "Top", K::Position, kT),
            box("SubLEdit", tree, "Left", K::Position, kL),
            box("KeyColorEdit", tree, "Color2", K::Colour, QStringLiteral("رنگ لیست کلیدواژه"))};
}

QVector<LookBox> qlistBoxes()
{
    using K = LookBoxKind;
    const QString list = QStringLiteral("List");
    return {box("ListColorEdit1", list, "Color1", K::Colour, QStringLiteral("رنگ زمینه لیست")),
            box("ListHEdit", list, "Height", K::Size, kH),
            box("ListWEdit", list, "Width", K::Size, kW),
            box("ListTEdit", list, "Top", K::Position, kT),
            box("ListLEdit", list, "Left", K::Position, kL),
            box("ListColorEdit2", list, "Color2", K::Colour, QStringLiteral("رنگ انتخاب لیست"))};
}

QVector<LookBox> loginBoxes()
{
    using K = LookBoxKind;
    const QString login = QStringLiteral("Login");
    const QString button = QStringLiteral("LoginBtn");
    return {box("LoginColorEdit", login, "Color1", K::Colour, QStringLiteral("رنگ")),
            box("LoginHEdit", button, "Height", K::Size, kH),
            box("LoginWEdit", button, "Width", K::Size, kW),
            box("LoginTEdit", button, "Top", K::Position, kT),
            box("LoginLEdit", button, "Left", K::Position, kL),
            picture("LoginBackEdit", login, K::JpegPicture, QStringLiteral("عکس زمینه"), kBackMissing, kBackMissingEn),
            picture("LoginPicEdit", button, K::JpegPicture, QStringLiteral("عکس"),
                    QStringLiteral("فایل انتخاب شده برای آیکن ورود موجود نمی باشد"),
                    "The file chosen for the enter picture does not exist")};
}

QVector<LookBox> aboutBoxes()
{
    using K = LookBoxKind;
    const QString about = QStringLiteral("About");
    return {box("AboutHEdit", about, "Height", K::Size, kH),
            box("AboutWEdit", about, "Width", K::Size, kW),
            box("AboutTEdit", about, "Top", K::Position, kT),
            box("AboutLEdit", about, "Left", K::Position, kL),
            picture("AboutPicEdit", about, K::JpegPicture, QStringLiteral("عکس"), kBackMissing, kBackMissingEn)};
}

bool isPicture(LookBoxKind k)
{
    return k == LookBoxKind::JpegPicture || k == LookBoxKind::PngPicture;
}

QString entryOf(const LookBox &b, const LookForm &form)
{
    return b.entry.isEmpty() ? form.actName : b.entry;
}

LookSaveResult refuse(const QString &fa, const QString &en)
{
    LookSaveResult r;
    r.status = LookSaveResult::Status::Refused;
    r.message = fa;
    r.english = en;
    return r;
}

// On the icon page an unchecked show box writes Visible alone.
bool writesBox(const LookForm &form, const LookBox &b)
{
    if (form.page != LookPage::Icon || b.kind == LookBoxKind::Check)
        return true;
    return form.checked(QStringLiteral("IconChBox"));
}

// A picture box's file, read and decoded in the entry's format; a refusal
// when it cannot be stored.
std::optional<LookSaveResult> readPicture(const LookBox &b, const QString &path, QByteArray *bytes)
{
    const QFileInfo info(path);
    const QString where = QStringLiteral("«%1»: ").arg(b.label);
    if (!info.isFile())
        return refuse(where + QStringLiteral("«%1» یک فایل نیست.").arg(path),
                      QStringLiteral("'%1' is not a file").arg(path));
    if (info.size() > kMaxLookPictureBytes)
        return refuse(where + QStringLiteral("فایل «%1» بزرگتر از %2 مگابایت است.")
                                  .arg(path).arg(kMaxLookPictureBytes / (1024 * 1024)),
                      QStringLiteral("'%1' is larger than %2 MB").arg(path).arg(kMaxLookPictureBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(where + QStringLiteral("فایل «%1» خوانده نشد: %2").arg(path, file.errorString()),
                      QStringLiteral("'%1' cannot be read: %2").arg(path, file.errorString()));
    *bytes = file.readAll();
    file.close();
    const bool jpeg = b.kind == LookBoxKind::JpegPicture;
    QBuffer buffer(bytes);
    QImageReader reader(&buffer, jpeg ? QByteArray("jpeg") : QByteArray("png"));
    reader.setAutoDetectImageFormat(false);
    if (bytes->isEmpty() || reader.read().isNull()) {
        const QString format = jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
        return refuse(where + QStringLiteral("فایل «%1» یک تصویر %2 سالم نیست.").arg(path, format),
                      QStringLiteral("'%1' is not a readable %2 picture").arg(path, format));
    }
    return std::nullopt;
}

std::optional<LookSaveResult> checkValue(const LookBox &b, const QString &entry, const QString &text)
{
    const QString field = QStringLiteral("%1 of '%2'").arg(b.field, entry);
    if (b.kind == LookBoxKind::Size || b.kind == LookBoxKind::Position) {
        const int low = b.kind == LookBoxKind::Size ? 1 : -4000;
        const auto n = parseLookNumber(text);
        if (!n || *n < low || *n > 4000)
            return refuse(QStringLiteral("«%1» باید عددی صحیح از %2 تا 4000 باشد؛ «%3» پذیرفته نیست.")
                              .arg(b.label).arg(low).arg(text),
                          QStringLiteral("%1 must be a whole number from %2 to 4000, not '%3'")
                              .arg(field).arg(low).arg(text));
    } else if (b.kind == LookBoxKind::Colour) {
        if (!colorFromText(text.trimmed()))
            return refuse(QStringLiteral("«%1»: رنگ «%2» خوانا نیست؛ نام رنگی مانند clRed یا مقداری مانند "
                                         "$00BBGGRR وارد کنید.")
                              .arg(b.label, text),
                          QStringLiteral("%1: the colour '%2' cannot be read; give a colour name such as clRed "
                                         "or a value such as $00BBGGRR")
                              .arg(field, text));
    }
    return std::nullopt;
}

QVariant storedValue(const LookBox &b, const LookForm &form)
{
    switch (b.kind) {
    case LookBoxKind::Check:
        return form.checked(b.control) ? 1 : 0;
    case LookBoxKind::Size:
    case LookBoxKind::Position:
        return *parseLookNumber(form.text(b.control));
    case LookBoxKind::Colour:
        return form.text(b.control).trimmed();
    default:
        return form.text(b.control);
    }
}

} // namespace

const QVector<LookBox> &lookBoxes(LookPage page)
{
    static const QVector<LookBox> pages[] = {iconBoxes(), mainBoxes(), subjectBoxes(),
                                             qlistBoxes(), loginBoxes(), aboutBoxes()};
    return pages[int(page)];
}

std::optional<LookPage> lookPageOf(const QString &entry)
{
    static const QStringList icons = {QStringLiteral("Arm1"), QStringLiteral("Arm2"), QStringLiteral("Search"),
                                      QStringLiteral("Software"), QStringLiteral("Font"), QStringLiteral("Exit"),
                                      QStringLiteral("Minimize"), QStringLiteral("TreeSearch")};
    if (icons.contains(entry))
        return LookPage::Icon;
    if (entry == QLatin1String("MainBack") || entry == QLatin1String("NullPage"))
        return LookPage::Main;
    if (entry == QLatin1String("Tree"))
        return LookPage::Subject;
    if (entry == QLatin1String("List"))
        return LookPage::Qlist;
    if (entry == QLatin1String("Login") || entry == QLatin1String("LoginBtn"))
        return LookPage::Login;
    if (entry == QLatin1String("About"))
        return LookPage::About;
    return std::nullopt;
}

QStringList lookPageEntries(LookPage page, const QString &actName)
{
    switch (page) {
    case LookPage::Icon: return {actName};
    case LookPage::Main: return {QStringLiteral("MainBack"), QStringLiteral("NullPage")};
    case LookPage::Subject: return {QStringLiteral("Tree")};
    case LookPage::Qlist: return {QStringLiteral("List")};
    case LookPage::Login: return {QStringLiteral("Login"), QStringLiteral("LoginBtn")};
    case LookPage::About: return {QStringLiteral("About")};
    }
    return {};
}

std::optional<int> parseLookNumber(const QString &text)
{
    QString ascii;
    for (QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            ascii += QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            ascii += QChar(u'0' + (u - 0x0660));
        else
            ascii += c;
    }
    const int digitsFrom = ascii.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (ascii.size() == digitsFrom || ascii.size() - digitsFrom > 9)
        return std::nullopt;
    for (int i = digitsFrom; i < ascii.size(); ++i) {
        if (ascii.at(i) < QLatin1Char('0') || ascii.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    return ascii.toInt();
}

QStringList loadLookForm(TDM &dm, LookForm &form)
{
    QStringList missing;
    dm.database().changeStamp(true); // see rows another program changed or deleted
    for (const QString &entry : lookPageEntries(form.page, form.actName)) {
        if (!dm.findGraphic(entry)) {
            missing << entry;
            continue;
        }
        for (const LookBox &b : lookBoxes(form.page)) {
            if (entryOf(b, form) != entry)
                continue;
            if (isPicture(b.kind)) {
                form.boxes.insert(b.control, QString());
            } else if (b.kind == LookBoxKind::Check) {
                form.checks.insert(b.control, dm.tbGraphic->asBoolean(b.field));
            } else {
                const QVariant v = dm.tbGraphic->value(b.field);
                form.boxes.insert(b.control, v.isNull() ? QString() : v.toString());
            }
        }
    }
    return missing;
}

LookSaveResult saveLookForm(TDM &dm, const LookForm &form)
{
    const QVector<LookBox> &boxes = lookBoxes(form.page);

    if (form.page == LookPage::Subject && !form.checked(QStringLiteral("TreeChBox"))
        && !form.checked(QStringLiteral("KeyWordChBox")))
        return refuse(kShowOne, QStringLiteral("At least one of the subject tree and the keyword list must be shown"));

    // Empty boxes, whether or not they will be written.
    for (const LookBox &b : boxes) {
        if (b.kind == LookBoxKind::Check || isPicture(b.kind) || !form.text(b.control).isEmpty())
            continue;
        const QString en = QStringLiteral("%1 of '%2' is empty").arg(b.field, entryOf(b, form));
        return refuse(form.page == LookPage::Main ? kNoColour : kIncomplete,
                      form.page == LookPage::Main ? QStringLiteral("Choose a background colour: ") + en
                                                  : QStringLiteral("Enter every detail: ") + en);
    }
    // Numbers and colours that will be written.
    for (const LookBox &b : boxes) {
        if (!writesBox(form, b))
            continue;
        if (auto refusal = checkValue(b, entryOf(b, form), form.text(b.control)))
            return *refusal;
    }
    // Picture files that do not exist, whether or not they will be written.
    for (const LookBox &b : boxes) {
        const QString path = form.text(b.control);
        if (isPicture(b.kind) && !path.isEmpty() && !QFileInfo::exists(path))
            return refuse(b.missingFa, QStringLiteral("%1: %2").arg(b.missingEn, path));
    }
    // Pictures that will be written must be files of the entry's format.
    QHash<QString, QByteArray> pictures;
    for (const LookBox &b : boxes) {
        const QString path = form.text(b.control);
        if (!isPicture(b.kind) || path.isEmpty() || !writesBox(form, b))
            continue;
        QByteArray bytes;
        if (auto refusal = readPicture(b, path, &bytes))
            return *refusal;
        pictures.insert(entryOf(b, form), bytes);
    }

    // The entries written: every entry a field box belongs to, and those that get a picture.
    QStringList entries;
    for (const LookBox &b : boxes) {
        const QString entry = entryOf(b, form);
        const bool writes = isPicture(b.kind) ? pictures.contains(entry) : writesBox(form, b);
        if (writes && !entries.contains(entry))
            entries << entry;
    }

    LookSaveResult result;
    Database &db = dm.database();
    db.changeStamp(true);
    try {
        Database::Transaction tx(db);
        history::Command cmd(db, history::Kind::LookSave, 0, entries.join(QStringLiteral("، ")));
        for (const QString &entry : std::as_const(entries)) {
            if (!dm.findGraphic(entry))
                return refuse(QStringLiteral("مشخصات «%1» در پایگاه داده یافت نشد؛ چیزی ذخیره نشد.").arg(entry),
                              QStringLiteral("The appearance entry '%1' is missing; nothing was saved").arg(entry));
            dm.tbGraphic->edit();
            try {
                for (const LookBox &b : boxes) {
                    if (!isPicture(b.kind) && entryOf(b, form) == entry && writesBox(form, b))
                        dm.tbGraphic->setValue(b.field, storedValue(b, form));
                }
                dm.tbGraphic->post();
            } catch (...) {
                dm.tbGraphic->cancel();
                throw;
            }
            if (pictures.contains(entry))
                dm.saveGraphicPicture(pictures.value(entry));
        }
        cmd.close();
        tx.commit();
    } catch (const DataError &e) {
        dm.tbGraphic->cancel();
        dm.tbPic->cancel();
        result.status = LookSaveResult::Status::Failed;
        result.message = QStringLiteral("چیزی ذخیره نشد: ") + e.message();
        result.english = QStringLiteral("Nothing was saved: ") + e.message();
        return result;
    }
    result.status = LookSaveResult::Status::Saved;
    result.written = entries;
    return result;
}

} // namespace qakb
