#include "core/ImportReader.h"

#include "core/SystemError.h"
#include "match/Utf8.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qakb {

const QByteArray kImportQuestionMarker = QByteArrayLiteral("\xD9\xBE\xD8\xB1\xD8\xB3\xD8\xB4:"); // پرسش:
const QByteArray kImportAnswerMarker = QByteArrayLiteral("\xD9\xBE\xD8\xA7\xD8\xB3\xD8\xAE:");   // پاسخ:

namespace {

const QByteArray kQuestionMarkerSpace = kImportQuestionMarker + ' ';
const QByteArray kAnswerMarkerSpace = kImportAnswerMarker + ' ';

inline bool isBlank(char c)
{
    return uchar(c) <= 0x20;
}

QByteArrayView trimBlanks(QByteArrayView v)
{
    qsizetype a = 0;
    qsizetype b = v.size();
    while (a < b && isBlank(v[a]))
        ++a;
    while (b > a && isBlank(v[b - 1]))
        --b;
    return v.sliced(a, b - a);
}

// Which markers stand in the line as words of their own: at the start or
// after a space, and at the end or before a space. Both markers are nine
// bytes ending in ':', a rare byte in Persian text, so the scan looks for
// colons and compares the eight bytes before each.
void findMarkerWords(const char *p, qsizetype n, bool &question, bool &answer)
{
    question = answer = false;
    constexpr qsizetype m = 9;
    const char *s = p + m - 1;
    const char *e = p + n;
    while (s < e) {
        const char *colon = static_cast<const char *>(memchr(s, ':', size_t(e - s)));
        if (!colon)
            return;
        const char *w = colon - (m - 1);
        if ((w == p || w[-1] == ' ') && (colon + 1 == e || colon[1] == ' ')) {
            if (memcmp(w, kImportQuestionMarker.constData(), m) == 0)
                question = true;
            else if (memcmp(w, kImportAnswerMarker.constData(), m) == 0)
                answer = true;
        }
        s = colon + 1;
    }
}

// Removes every occurrence of a marker and one space from `buf`, left to
// right, in place; what the removal joins is not looked at again. The
// marker's one colon is its last byte, so occurrences never overlap and each
// is found from its colon.
void removeAll(QByteArray &buf, const QByteArray &markerSpace)
{
    char *b = buf.data();
    const char *src = b;
    const char *end = b + buf.size();
    char *dst = b;
    const qsizetype colonAt = markerSpace.size() - 2;
    const char *scan = src + colonAt;
    while (scan < end) {
        const char *colon = static_cast<const char *>(memchr(scan, ':', size_t(end - scan)));
        if (!colon)
            break;
        const char *h = colon - colonAt;
        if (colon + 1 < end && colon[1] == ' ' && memcmp(h, markerSpace.constData(), size_t(colonAt)) == 0) {
            if (dst != src)
                memmove(dst, src, size_t(h - src));
            dst += h - src;
            src = colon + 2;
            scan = src + colonAt;
        } else {
            scan = colon + 1;
        }
    }
    if (dst != src)
        memmove(dst, src, size_t(end - src));
    dst += end - src;
    buf.truncate(dst - b);
}

// The first CR or LF in [s, e), or e.
const char *findLineBreak(const char *s, const char *e)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; e - s >= 16; s += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (m)
            return s + __builtin_ctz(m);
    }
#endif
    while (s < e && *s != '\r' && *s != '\n')
        ++s;
    return s;
}

constexpr quint64 kOnes = 0x0101010101010101ULL;

inline quint64 load8(const uchar *p)
{
    quint64 w;
    memcpy(&w, p, 8);
    return w;
}

// The high bit of every byte of v that is zero, and of no other byte.
inline quint64 zeroBytes(quint64 v)
{
    const quint64 low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((v & low7) + low7) | v | low7);
}

// The number of bytes of a mask from zeroBytes (one bit per byte, at its top).
inline int countBytes(quint64 mask)
{
    return int(((mask >> 7) * kOnes) >> 56);
}

// Writes a line's bytes to dst cleaned: "  " -> " " in one left-to-right pass,
// and the letter folding U+0649 (D9 89) -> U+064A (D9 8A), U+06A9 (DA A9) ->
// U+0643 (D9 83). The text is valid UTF-8 that starts on a character. Both
// steps are done in one pass: halving a run of spaces never joins or parts
// the two bytes of a letter, so the folding may look at the bytes as they
// come in. Writes up to n + 16 bytes at dst; returns the end of the text.
char *cleanInto(char *dst, const char *s, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i x89 = _mm_set1_epi8(char(0x89));
    const __m128i xA9 = _mm_set1_epi8(char(0xA9));
    const __m128i xD9 = _mm_set1_epi8(char(0xD9));
    const __m128i xDA = _mm_set1_epi8(char(0xDA));
    const __m128i x83 = _mm_set1_epi8(char(0x83));
    const __m128i one = _mm_set1_epi8(1);
    alignas(16) char tail[48];
    while (i < n) {
        // Sixteen bytes with the byte before them and the one after: read
        // from the line while it lasts, from a zero-padded copy at its end.
        __m128i prev, v, next;
        qsizetype count = 16;
        unsigned valid = 0xFFFF;
        if (n - i >= 17) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
            prev = i > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i - 1)) : _mm_slli_si128(v, 1);
        } else {
            count = n - i;
            memset(tail, 0, sizeof tail);
            tail[0] = i > 0 ? s[i - 1] : 0;
            memcpy(tail + 1, s + i, size_t(count));
            prev = _mm_load_si128(reinterpret_cast<const __m128i *>(tail));
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail + 1));
            next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail + 2));
            valid = (1u << count) - 1;
        }
        const unsigned doubled =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(next, space)))) & valid;
        const __m128i yeh = _mm_and_si128(_mm_cmpeq_epi8(v, x89), _mm_cmpeq_epi8(prev, xD9));
        const __m128i kafSecond = _mm_and_si128(_mm_cmpeq_epi8(v, xA9), _mm_cmpeq_epi8(prev, xDA));
        const __m128i kafFirst = _mm_and_si128(_mm_cmpeq_epi8(v, xDA), _mm_cmpeq_epi8(next, xA9));
        v = _mm_sub_epi8(v, yeh); // 89 -> 8A (the mask is -1)
        v = _mm_or_si128(_mm_andnot_si128(kafSecond, v), _mm_and_si128(kafSecond, x83));
        v = _mm_sub_epi8(v, _mm_and_si128(kafFirst, one)); // DA -> D9
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v);
        if (doubled) {
            const int k = __builtin_ctz(doubled);
            dst += k + 1;
            i += k + 2;
        } else {
            dst += count;
            i += count;
        }
    }
#else
    const uchar *b = reinterpret_cast<const uchar *>(s);
    uchar *out = reinterpret_cast<uchar *>(dst);
    while (i < n) {
        const uchar c = b[i];
        if (c == ' ' && i + 1 < n && b[i + 1] == ' ') {
            *out++ = ' ';
            i += 2;
            continue;
        }
        uchar o = c;
        if (i > 0 && c == 0x89 && b[i - 1] == 0xD9)
            o = 0x8A;
        else if (i > 0 && c == 0xA9 && b[i - 1] == 0xDA)
            o = 0x83;
        else if (c == 0xDA && i + 1 < n && b[i + 1] == 0xA9)
            o = 0xD9;
        *out++ = o;
        ++i;
    }
    dst = reinterpret_cast<char *>(out);
#endif
    return dst;
}

} // namespace

QString importText(QByteArrayView utf8)
{
    // QString::fromUtf8 would drop a U+FEFF at the start; it is text here.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString s = decoder.decode(utf8);
    if (s.isNull())
        s = QLatin1String(""); // an empty text is not a missing one
    return s;
}

qsizetype utf8PrefixLength(QByteArrayView text, int units)
{
    // Every UTF-16 unit takes at least one byte.
    if (text.size() <= units)
        return text.size();
    qsizetype i = 0;
    const qsizetype n = text.size();
    int used = 0;
    // Whole blocks of eight bytes while they surely fit: a block holds at
    // most nine units (one per byte that starts a character, one more per
    // four-byte character: seven ASCII bytes and a four-byte lead).
    const uchar *b = reinterpret_cast<const uchar *>(text.data());
    while (n - i >= 8 && used + 9 <= units) {
        const quint64 w = load8(b + i);
        const quint64 cont = zeroBytes((w & (0xC0 * kOnes)) ^ (0x80 * kOnes));
        const quint64 four = zeroBytes((w & (0xF8 * kOnes)) ^ (0xF0 * kOnes));
        used += 8 - countBytes(cont) + countBytes(four);
        i += 8;
        // A character begun in this block may run on; step to the next start.
        while (i < n && (b[i] & 0xC0) == 0x80)
            ++i;
    }
    while (i < n) {
        const uchar c = uchar(text[i]);
        const int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const int need = len == 4 ? 2 : 1;
        if (used + need > units)
            break;
        used += need;
        i = qMin(n, i + len);
    }
    return i;
}

void ImportPairList::addQuestion(QByteArrayView q, QByteArrayView q2)
{
    pairs.append(ImportPair{importText(q), importText(q2), std::nullopt});
}

void ImportPairList::setAnswer(QByteArrayView a)
{
    if (pairs.isEmpty())
        pairs.append(ImportPair{});
    pairs.last().A = importText(a);
}

// Text gathered before a file's first marker, kept on disk while it is large.
class ImportReader::Spill
{
public:
    void add(const QByteArray &bytes)
    {
        if (!file.isOpen() && !file.open())
            throw ImportError(QStringLiteral("Cannot create a temporary file: %1").arg(file.errorString()));
        if (file.write(bytes) != bytes.size())
            throw ImportError(QStringLiteral("Cannot write a temporary file: %1").arg(file.errorString()));
    }
    bool used() const { return file.isOpen() && file.size() > 0; }
    QByteArray takeAll()
    {
        file.seek(0);
        QByteArray all = file.readAll();
        file.resize(0);
        return all;
    }
    QTemporaryFile file;
};

ImportReader::ImportReader(ImportSink &sink) : m_sink(sink) {}

ImportReader::~ImportReader()
{
    delete m_spill;
}

bool ImportReader::report(qint64 done, qint64 total)
{
    return !m_progress || m_progress(done, total);
}

bool ImportReader::readFile(const QString &path)
{
    m_path = path;
    m_current = None;
    m_pending = None;
    m_block.truncate(0);
    m_blockHasLines = false;
    m_carry.truncate(0);
    m_skipLf = false;
    m_sawLine = false;
    delete m_spill;
    m_spill = nullptr;
    m_encoding = ImportEncoding::Unknown;

    m_line = 0;

    // Only a regular file has an end: a pipe or a device (/dev/zero) could
    // be read forever. The kind is taken from the opened file, so that it
    // cannot change between the look and the reading; opening does not wait
    // for a pipe's writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        throw ImportError(QStringLiteral("Cannot open %1: %2").arg(path, systemErrorText(code)),
                          QStringLiteral("فایل «%1» باز نشد: %2").arg(path, persianSystemErrorText(code)));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw ImportError(QStringLiteral("%1 is not a regular file; only text files can be imported").arg(path),
                          QStringLiteral("«%1» فایل متنی معمولی نیست و خوانده نمی‌شود.").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ImportError(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
    }
    const qint64 size = f.size();
    QByteArray buffer(int(qMin<qint64>(m_chunk, qMax<qint64>(size, 4))), Qt::Uninitialized);
    auto readChunk = [&]() -> qint64 {
        const qint64 got = f.read(buffer.data(), buffer.size());
        if (got < 0)
            throw ImportError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        return got;
    };

    const qint64 headSize = readChunk();
    const QByteArrayView head(buffer.constData(), headSize);
    qint64 bodyStart = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_encoding = ImportEncoding::Utf8Bom;
        bodyStart = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        m_encoding = ImportEncoding::Utf16Le;
        bodyStart = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        m_encoding = ImportEncoding::Utf16Be;
        bodyStart = 2;
    }

    // UTF-8 with or without its mark: check the bytes first, so that text is
    // never stored from a file that turns out not to be UTF-8.
    const bool scan = m_encoding == ImportEncoding::Unknown || m_encoding == ImportEncoding::Utf8Bom;
    const qint64 total = scan ? 2 * size : size;
    qint64 done = 0;
    bool validUtf8 = true;
    if (scan) {
        QByteArray carry;
        qint64 got = headSize;
        qint64 skip = bodyStart;
        while (got > 0) {
            done += got;
            const char *p = buffer.constData() + skip;
            qsizetype n = got - skip;
            if (!carry.isEmpty()) {
                // The character cut by the last chunk's end: complete it from
                // the first bytes of this one and check it alone, so the chunk
                // itself is never copied.
                const qsizetype len = utf8::sequenceLength(uchar(carry[0]));
                const qsizetype take = qMin<qsizetype>(n, len - carry.size());
                carry.append(p, take);
                p += take;
                n -= take;
                if (carry.size() == len) {
                    if (!utf8::isValid(carry.constData(), size_t(carry.size()))) {
                        validUtf8 = false;
                        break;
                    }
                    carry.truncate(0);
                }
            }
            const qsizetype cut = qsizetype(utf8::completePrefix(p, size_t(n)));
            if (!utf8::isValid(p, size_t(cut))) {
                validUtf8 = false;
                break;
            }
            if (carry.isEmpty())
                carry.append(p + cut, n - cut);
            skip = 0;
            if (!report(done, total))
                return false;
            got = readChunk();
        }
        if (!carry.isEmpty())
            validUtf8 = false; // cut short inside a character
        done = size;
        if (m_encoding == ImportEncoding::Unknown)
            m_encoding = validUtf8 ? ImportEncoding::Utf8 : ImportEncoding::Windows1256;
        if (!f.seek(bodyStart))
            throw ImportError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    } else if (!f.seek(bodyStart)) {
        throw ImportError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    }

    const bool raw = validUtf8 && (m_encoding == ImportEncoding::Utf8 || m_encoding == ImportEncoding::Utf8Bom);
    std::optional<QStringDecoder> decoder;
    if (!raw) {
        switch (m_encoding) {
        case ImportEncoding::Utf16Le:
            decoder.emplace(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
            break;
        case ImportEncoding::Utf16Be:
            decoder.emplace(QStringConverter::Utf16BE, QStringConverter::Flag::ConvertInitialBom);
            break;
        case ImportEncoding::Utf8Bom: // marked UTF-8 with broken bytes: replacement characters
            decoder.emplace(QStringConverter::Utf8,
                            QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
            break;
        default:
            decoder.emplace("windows-1256");
            break;
        }
        if (!decoder->isValid())
            throw ImportError(QStringLiteral("Cannot decode %1: this system has no Windows-1256 decoder").arg(path));
    }

    qint64 bodyBytes = 0;
    QString heldSurrogate;
    // Marked UTF-8 with broken bytes: a character cut by the chunk boundary
    // waits here for the rest of its bytes, and the decoder keeps nothing from
    // one chunk to the next, so the text does not depend on where chunks are
    // cut. (Qt's decoder, carrying a started character over, also drops the
    // byte that breaks it.)
    const bool utf8Decoder = !raw && m_encoding == ImportEncoding::Utf8Bom;
    QByteArray heldBytes;
    for (;;) {
        const qint64 got = readChunk();
        if (got == 0)
            break;
        bodyBytes += got;
        if (raw) {
            feed(buffer.constData(), got);
        } else {
            QByteArrayView bytes(buffer.constData(), got);
            if (utf8Decoder) {
                heldBytes.append(bytes);
                const qsizetype cut = qsizetype(utf8::completePrefix(heldBytes.constData(), size_t(heldBytes.size())));
                bytes = QByteArrayView(heldBytes).first(cut);
            }
            // A surrogate pair cut by the chunk boundary waits for its second half.
            QString text = decoder->decode(bytes);
            if (utf8Decoder)
                heldBytes.remove(0, bytes.size());
            if (!heldSurrogate.isEmpty()) {
                text.prepend(heldSurrogate);
                heldSurrogate.clear();
            }
            if (!text.isEmpty() && text.back().isHighSurrogate()) {
                heldSurrogate = text.back();
                text.chop(1);
            }
            const QByteArray utf8 = text.toUtf8();
            feed(utf8.constData(), utf8.size());
        }
        done += got;
        if (!report(qMin(done, total), total))
            return false;
    }
    if (!heldSurrogate.isEmpty())
        feed("\xEF\xBF\xBD", 3); // a lone first half at the end
    if (!heldBytes.isEmpty())
        feed("\xEF\xBF\xBD", 3); // a character cut short by the end of the file
    if ((m_encoding == ImportEncoding::Utf16Le || m_encoding == ImportEncoding::Utf16Be) && bodyBytes % 2 == 1)
        feed("\xEF\xBF\xBD", 3); // the odd last byte
    endOfFile();
    report(total, total);
    return true;
}

void ImportReader::refuseLongBlock(qint64 line) const
{
    const qint64 mb = m_blockLimit >> 20;
    const QString limit = mb > 0 ? QStringLiteral("%1 MB").arg(mb) : QStringLiteral("%1 bytes").arg(m_blockLimit);
    throw ImportError(QStringLiteral("%1, line %2: a question or answer longer than %3; no real text is that long, "
                                     "so the file is refused")
                          .arg(m_path)
                          .arg(line)
                          .arg(limit),
                      QStringLiteral("فایل «%1»، سطر %2: پرسش یا پاسخی بلندتر از %3 دارد؛ هیچ متن واقعی چنین بلند "
                                     "نیست و فایل پذیرفته نشد.")
                          .arg(m_path)
                          .arg(line)
                          .arg(limit));
}

void ImportReader::feed(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    qint64 pos = 0;
    if (m_skipLf) {
        m_skipLf = false;
        if (data[0] == '\n')
            pos = 1;
    }
    while (pos < size) {
        qint64 end = findLineBreak(data + pos, data + size) - data;
        if (m_carry.size() + (end - pos) > m_blockLimit)
            refuseLongBlock(m_line + 1);
        if (end == size) {
            m_carry.append(data + pos, size - pos);
            break;
        }
        if (m_carry.isEmpty()) {
            processLine(data + pos, end - pos);
        } else {
            m_carry.append(data + pos, end - pos);
            processLine(m_carry.constData(), m_carry.size());
            m_carry.truncate(0);
        }
        if (data[end] == '\r') {
            if (end + 1 < size) {
                if (data[end + 1] == '\n')
                    ++end;
            } else {
                m_skipLf = true;
            }
        }
        pos = end + 1;
    }
}

void ImportReader::endOfFile()
{
    if (!m_carry.isEmpty()) {
        processLine(m_carry.constData(), m_carry.size());
        m_carry.truncate(0);
    }
    if (m_sawLine)
        store(m_current);
    m_block.truncate(0);
    m_blockHasLines = false;
    m_pending = None;
    delete m_spill;
    m_spill = nullptr;
}

void ImportReader::processLine(const char *p, qint64 n)
{
    m_sawLine = true;
    ++m_line;
    bool question = false;
    bool answer = false;
    findMarkerWords(p, n, question, answer);
    if (!question && !answer) {
        appendCleaned(p, n);
    } else {
        m_scratch.resize(n);
        memcpy(m_scratch.data(), p, size_t(n));
        if (question) {
            m_pending = m_current;
            m_current = Question;
            removeAll(m_scratch, kQuestionMarkerSpace);
        }
        if (answer) {
            m_pending = m_current;
            m_current = Answer;
            removeAll(m_scratch, kAnswerMarkerSpace);
        }
        if (m_pending != None) {
            store(m_pending);
            m_block.truncate(0);
            m_blockHasLines = false;
            m_pending = None;
        }
        appendCleaned(m_scratch.constData(), m_scratch.size());
    }
    if (m_current == None && m_block.size() > m_spillLimit) {
        if (!m_spill)
            m_spill = new Spill;
        m_spill->add(m_block);
        m_block.truncate(0);
    }
}

void ImportReader::appendCleaned(const char *p, qint64 n)
{
    // Cutting the blanks first gives the same text as cutting them last: the
    // halving of space runs and the letter folding never make or take a
    // blank at either end.
    const QByteArrayView line = trimBlanks(QByteArrayView(p, n));
    // Text before a file's first marker is kept on disk and only counts
    // when it is stored (store()); a marked block is refused here.
    if (m_current != None && m_block.size() + line.size() + 2 > m_blockLimit)
        refuseLongBlock(m_line);
    if (m_blockHasLines)
        m_block.append("\r\n", 2);
    m_blockHasLines = true;
    const qsizetype start = m_block.size();

    m_block.resize(start + line.size() + 16);
    char *end = cleanInto(m_block.data() + start, line.data(), line.size());
    m_block.truncate(end - m_block.constData());
}

void ImportReader::store(int kind)
{
    if (kind != Question && kind != Answer) {
        if (m_spill)
            m_spill->file.resize(0);
        return;
    }
    QByteArray joined;
    QByteArrayView text(m_block);
    if (m_spill && m_spill->used()) {
        if (m_spill->file.size() + m_block.size() > m_blockLimit)
            refuseLongBlock(m_line);
        joined = m_spill->takeAll();
        joined += m_block;
        text = joined;
    }
    text = trimBlanks(text);
    if (kind == Question) {
        m_sink.addQuestion(text, text.first(utf8PrefixLength(text, kImportTitleLength)));
        ++m_questions;
    } else {
        m_sink.setAnswer(text);
        ++m_answers;
    }
}

} // namespace qakb
