// Colour text on any text: a colour that reads is written back to a text that
// reads as the same colour.
#include "FuzzCheck.h"
#include "core/ColorText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto c = qakb::colorFromText(text)) {
        const QString written = qakb::colorToText(*c);
        FUZZ_CHECK(qakb::colorFromText(written) == c);
    }
    return 0;
}
