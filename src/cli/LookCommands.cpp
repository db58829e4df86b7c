#include "cli/LookCommands.h"

#include "look/LookEditor.h"
#include "data/uDM.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace qakb::cli {

namespace {

const char *const kLookUsage =
    "usage: qakb-cli [--data DIR] look NAME --set FIELD=VALUE... [--picture FILE]\n";

int reportUsage(const QString &message)
{
    fprintf(stderr, "qakb-cli: %s\n%s", qPrintable(message), kLookUsage);
    return 2;
}

// The boxes of the page that hold this entry's fields and picture.
QVector<LookBox> boxesOf(LookPage page, const QString &actName, const QString &entry)
{
    QVector<LookBox> out;
    for (const LookBox &b : lookBoxes(page)) {
        if ((b.entry.isEmpty() ? actName : b.entry) == entry)
            out << b;
    }
    return out;
}

std::optional<bool> parseFlag(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

int lookSetCommand(const QString &folder, QStringList args)
{
    if (args.isEmpty())
        return reportUsage(QStringLiteral("look needs a NAME"));
    const QString name = args.takeFirst();
    const std::optional<LookPage> page = lookPageOf(name);
    if (!page)
        return reportUsage(QStringLiteral("no page of the design dialog edits '%1'").arg(name));
    // The page opens for its first entry; the icon page for the icon itself.
    const QString actName = *page == LookPage::Icon ? name : lookPageEntries(*page, name).first();
    const QVector<LookBox> boxes = boxesOf(*page, actName, name);

    QList<QPair<QString, QString>> sets;
    QString picture;
    bool pictureGiven = false;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (args.isEmpty())
            return reportUsage(QStringLiteral("%1 needs a value").arg(opt));
        const QString value = args.takeFirst();
        if (opt == QLatin1String("--set")) {
            const int eq = value.indexOf(QLatin1Char('='));
            if (eq <= 0)
                return reportUsage(QStringLiteral("--set needs FIELD=VALUE, not '%1'").arg(value));
            sets.append({value.left(eq), value.mid(eq + 1)});
        } else if (opt == QLatin1String("--picture")) {
            if (pictureGiven)
                return reportUsage(QStringLiteral("--picture may be given once"));
            picture = value;
            pictureGiven = true;
        } else {
            return reportUsage(QStringLiteral("unexpected argument '%1'").arg(opt));
        }
    }
    if (sets.isEmpty() && !pictureGiven)
        return reportUsage(QStringLiteral("nothing to change: give --set FIELD=VALUE or --picture FILE"));

    auto dm = std::make_unique<TDM>(folder);
    dm->openDatabase(Access::ReadWrite);
    dm->tbPic->open();
    dm->tbGraphic->open();
    LookForm form;
    form.page = *page;
    form.actName = actName;
    if (loadLookForm(*dm, form).contains(name))
        throw DataError(QStringLiteral("No appearance entry named '%1'").arg(name));

    QStringList known;
    const LookBox *pictureBox = nullptr;
    for (const LookBox &b : boxes) {
        if (b.kind == LookBoxKind::JpegPicture || b.kind == LookBoxKind::PngPicture)
            pictureBox = &b;
        else
            known << b.field;
    }
    for (const auto &[field, value] : std::as_const(sets)) {
        auto it = std::find_if(boxes.begin(), boxes.end(), [&](const LookBox &b) { return b.field == field; });
        if (it == boxes.end() || field.isEmpty())
            return reportUsage(QStringLiteral("'%1' has no field %2 to set; its fields are: %3")
                                   .arg(name, field, known.join(QStringLiteral(", "))));
        if (it->kind == LookBoxKind::Check) {
            const auto flag = parseFlag(value);
            if (!flag)
                return reportUsage(QStringLiteral("%1 takes true or false, not '%2'").arg(field, value));
            form.checks[it->control] = *flag;
        } else {
            form.boxes[it->control] = value;
        }
    }
    if (pictureGiven) {
        if (!pictureBox)
            return reportUsage(QStringLiteral("'%1' has no picture").arg(name));
        if (picture.isEmpty())
            return reportUsage(QStringLiteral("--picture needs a file"));
        form.boxes[pictureBox->control] = picture;
    }

    // A hidden icon keeps its other fields, as in the dialog; say so rather
    // than report a change that was not stored.
    if (*page == LookPage::Icon && !form.checked(QStringLiteral("IconChBox"))
        && (pictureGiven || std::any_of(sets.begin(), sets.end(), [](const auto &s) { return s.first != QLatin1String("Visible"); }))) {
        fprintf(stderr, "qakb-cli: refused: '%s' is hidden; set Visible=true to change its other fields or picture\n",
                qPrintable(name));
        return 1;
    }
    dm->prepareForWriting();
    const LookSaveResult r = saveLookForm(*dm, form);
    if (!r.saved()) {
        fprintf(stderr, "qakb-cli: refused: %s\n", qPrintable(r.english));
        return 1;
    }
    if (!dm->findGraphic(name))
        throw DataError(QStringLiteral("No appearance entry named '%1'").arg(name));
    QJsonObject out;
    for (const QString &f : dm->tbGraphic->fieldNames())
        out.insert(f, QJsonValue::fromVariant(dm->tbGraphic->value(f)));
    out.insert(QStringLiteral("pictureBytes"), dm->graphicPicture().size());
    const QByteArray text = QJsonDocument(out).toJson(QJsonDocument::Indented);
    fwrite(text.constData(), 1, size_t(text.size()), stdout);
    fflush(stdout);
    return 0;
}

} // namespace qakb::cli
