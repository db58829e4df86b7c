#include "match/SearchLayers.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qakb {

namespace {

// A file that opens as a search file of another version is only out of date;
// one of this version that fails to open is damaged.
bool ofThisVersion(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[12] = {};
    const bool read = ::read(fd, head, sizeof head) == ssize_t(sizeof head);
    ::close(fd);
    uint32_t version = 0;
    std::memcpy(&version, head + 8, sizeof version);
    return read && std::memcmp(head, searchfile::kMagic, sizeof searchfile::kMagic) == 0
        && version == searchfile::kVersion;
}

} // namespace

SearchFileState openSearchLayers(const std::string &dbFile, SearchLayers &out)
{
    out.clear();
    searchfile::Stamp now;
    switch (DatabaseStamp::take(dbFile, now)) {
    case DatabaseStamp::Result::Ok:
        break;
    case DatabaseStamp::Result::Missing:
    case DatabaseStamp::Result::Changing:
        return SearchFileState::Changing;
    }
    return openSearchLayers(dbFile, now, out);
}

bool openSearchDelta(const std::string &path, const SearchFileReader &base, SearchFileReader &delta)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !delta.open(path))
        return false;
    const searchfile::Header &h = delta.header();
    const int64_t *hidden = nullptr;
    size_t count = 0;
    return (h.flags & searchfile::kDelta) != 0 && h.baseChecksum == base.header().checksum
        && std::memcmp(h.codePoints, base.header().codePoints, sizeof h.codePoints) == 0
        && h.codeSize == base.header().codeSize && delta.hidden(hidden, count);
}

SearchFileState openSearchLayers(const std::string &dbFile, const searchfile::Stamp &now, SearchLayers &out)
{
    out.clear();
    const std::string path = dbFile + searchfile::kSuffix;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return SearchFileState::Missing;
    auto base = std::make_unique<SearchFileReader>();
    if (!base->open(path))
        return ofThisVersion(path) ? SearchFileState::Damaged : SearchFileState::Missing;
    if ((base->header().flags & searchfile::kDelta) != 0)
        return SearchFileState::Damaged; // a delta in the base's place
    auto delta = std::make_unique<SearchFileReader>();
    if (openSearchDelta(dbFile + kSearchDeltaSuffix, *base, *delta)) {
        if (delta->header().stamp != now)
            return SearchFileState::Stale;
        delta->hidden(out.hidden, out.hiddenCount);
        out.delta = std::move(delta);
    } else if (base->header().stamp != now) {
        return SearchFileState::Stale;
    }
    out.base = std::move(base);
    return SearchFileState::Current;
}

} // namespace qakb
