// The search file beside a database, as qakb-cli's quick search reads it: a
// file anyone who can write the folder may have changed. Whatever its bytes,
// reading it must stay inside it; a file whose references all check out must
// answer every question about it. The header's fixed fields, the block
// checksums (the file's last bytes) and the checksums are put right first, so
// that the fuzzer reaches the areas behind them.
#include "FuzzCheck.h"
#include "match/FastLike.h"
#include "match/CharCode.h"
#include "match/SearchFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qakb;
    using namespace qakb::searchfile;
    size -= size % 8;
    if (size < sizeof(Header))
        return 0;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.headerSize = sizeof(Header);
    h.fileSize = size;
    h.rows %= 4096;
    h.subjects %= 4096;
    // As many block checksums at the end as the body before them needs.
    uint64_t blocks = 0;
    while (sizeof(Header) + (blocks + 1) * 8 <= size && blockCount(size - sizeof(Header) - blocks * 8) > blocks)
        ++blocks;
    const uint64_t bodyEnd = size - blocks * 8;
    if (blockCount(bodyEnd - sizeof(Header)) != blocks)
        return 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t from = sizeof(Header) + b * kBlockSize;
        const uint64_t sum = checksum(bytes.data() + from, size_t(std::min(kBlockSize, bodyEnd - from)), b);
        std::memcpy(bytes.data() + bodyEnd + b * 8, &sum, sizeof sum);
    }
    h.blockSums = Area{bodyEnd, blocks * 8};
    h.blockSumsChecksum = checksum(bytes.data() + bodyEnd, size_t(blocks * 8));
    h.checksum = 0;
    h.checksum = checksum(&h, sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);

    const int fd = memfd_create("searchfile", 0);
    if (fd < 0)
        return 0;
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        close(fd);
        return 0;
    }
    SearchFileReader reader;
    const bool opened = reader.open("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    if (!opened)
        return 0;

    const bool whole = reader.checkAll();
    const LikePattern like("%a_%", 4);
    const CodedPattern coded("%a_%", 4, reader.code());
    for (size_t r = 0; r < reader.rows(); ++r) {
        for (int column = 0; column < 4; ++column) {
            const TextRef *at = reader.text(column, r);
            FUZZ_CHECK(at || !whole);
            if (!at)
                continue;
            const TextRef &ref = *at;
            const char *text = nullptr;
            const bool inside = reader.bytes(ref, text);
            FUZZ_CHECK(inside || !whole);
            if (!inside || ref.isNull)
                continue;
            if (ref.coded)
                coded.matches(text, ref.size);
            else
                like.matchesWhole(text, ref.likeSize, ref.plain != 0);
        }
        uint32_t place = 0;
        FUZZ_CHECK(reader.hitAt(r, place) || !whole);
    }
    const int64_t *hidden = nullptr;
    size_t hiddenCount = 0;
    FUZZ_CHECK(reader.hidden(hidden, hiddenCount) || !whole);
    const int64_t *parents = nullptr;
    const uint8_t *kinds = nullptr;
    const bool parentsSound = reader.parents(parents, kinds);
    FUZZ_CHECK(parentsSound || !whole);
    if (parentsSound) {
        uint64_t sum = 0;
        for (size_t r = 0; r < reader.rows(); ++r)
            sum += uint64_t(parents[r]) + kinds[r];
        static volatile uint64_t parentsSink;
        parentsSink = sum;
    }
    for (size_t s = 0; s < size_t(reader.header().subjects); ++s) {
        const int64_t *ids = nullptr;
        size_t count = 0;
        uint64_t first = 0;
        uint64_t rows = 0;
        const int64_t subject = reinterpret_cast<const int64_t *>(bytes.data() + reader.header().subjectIds.offset)[s];
        if (reader.branch(subject, ids, count, first, rows)) {
            // Every SubID of the branch is read: they lie inside the file.
            uint64_t sum = 0;
            for (size_t i = 0; i < count; ++i)
                sum += uint64_t(ids[i]);
            static volatile uint64_t sink;
            sink = sum;
            FUZZ_CHECK(count > 0 && (rows == kNoRun || first + rows <= reader.rows()));
        }
    }
    return 0;
}
