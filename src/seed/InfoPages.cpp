#include "seed/InfoPages.h"

#include "core/ColorText.h"
#include "core/rtf/RtfWriter.h"

namespace qakb::seed {

namespace {

using namespace qakb::rich;

Block paragraph(const QString &text, bool heading = false)
{
    Block b;
    b.align = heading ? Align::Center : Align::Right;
    b.rightToLeft = true;
    Run r;
    r.text = text;
    r.format.family = QStringLiteral("Nazli");
    r.format.pointSize = heading ? 16 : 12;
    r.format.bold = heading;
    r.format.color = heading ? colorFromRgb(0x1F, 0x4E, 0x79) : 0u;
    b.runs << r;
    return b;
}

Document page(const QString &title, const QStringList &paragraphs)
{
    Document d;
    d.blocks << paragraph(title, true);
    Block rule;
    rule.kind = Block::Rule;
    d.blocks << rule;
    for (const QString &p : paragraphs)
        d.blocks << paragraph(p);
    return d;
}

} // namespace

QStringList infoPageNames()
{
    return {QStringLiteral("Markaz.rtf"), QStringLiteral("Site.rtf"), QStringLiteral("Pasokh.rtf")};
}

QByteArray infoPageRtf(const QString &fileName)
{
    if (fileName == QLatin1String("Markaz.rtf")) {
        return rtf::write(page(QStringLiteral("معرفی مرکز"),
            {QStringLiteral("این مرکز با هدف گردآوری و پاسخ دادن به پرسش‌های رایج مخاطبان در زمینه‌های گوناگون "
                            "علمی، فرهنگی و زبانی فعالیت می‌کند."),
             QStringLiteral("پرسش‌ها پس از بررسی کارشناسان، همراه با پاسخی روشن و مستند در این پایگاه قرار "
                            "می‌گیرند تا همه خوانندگان بتوانند از آن‌ها بهره ببرند."),
             QStringLiteral("شما نیز می‌توانید پرسش‌های خود را از راه‌های ارتباطی مرکز برای ما بفرستید.")}));
    }
    if (fileName == QLatin1String("Site.rtf")) {
        return rtf::write(page(QStringLiteral("سایت‌های مرکز"),
            {QStringLiteral("پایگاه اصلی مرکز: www.example.org"),
             QStringLiteral("بخش پرسش و پاسخ برخط: www.example.org/qa"),
             QStringLiteral("نشانی پست الکترونیک برای فرستادن پرسش: info@example.org")}));
    }
    if (fileName == QLatin1String("Pasokh.rtf")) {
        return rtf::write(page(QStringLiteral("عرصه‌های پاسخگویی"),
            {QStringLiteral("پاسخگویی حضوری در ساعت‌های کاری مرکز."),
             QStringLiteral("پاسخگویی تلفنی و پیامکی به پرسش‌های کوتاه."),
             QStringLiteral("پاسخگویی مکتوب از راه نامه و پست الکترونیک برای پرسش‌هایی که به بررسی بیشتر "
                            "نیاز دارند."),
             QStringLiteral("انتشار پرسش‌های پرتکرار همراه با پاسخ در همین نرم‌افزار.")}));
    }
    return QByteArray();
}

} // namespace qakb::seed
