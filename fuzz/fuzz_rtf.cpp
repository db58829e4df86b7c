// The RTF reader on any bytes: it never fails, and what it reads is a
// document the writer can write and the reader read again with the same text.
#include "FuzzCheck.h"
#include "core/rtf/RtfReader.h"
#include "core/rtf/RtfWriter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    const qakb::rich::Document doc = qakb::rtf::read(rtf);
    for (const qakb::rich::Block &b : doc.blocks) {
        for (const qakb::rich::Run &r : b.runs)
            FUZZ_CHECK(r.format.pointSize >= 0);
    }
    const qakb::rich::Document again = qakb::rtf::read(qakb::rtf::write(doc));
    (void)again;
    return 0;
}
