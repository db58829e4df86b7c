#include "ImportReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cstring>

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

// True when `marker` stands in the line as a word: at the start or after a
// space, and at the end or before a space.
bool hasWord(const char *p, qsizetype n, const QByteArray &marker)
{
    const qsizetype m = marker.size();
    const char *s = p;
    const char *e = p + n;
    while (e - s >= m) {
        const char *f = static_cast<const char *>(memmem(s, size_t(e - s), marker.constData(), size_t(m)));
        if (!f)
            return false;
        if ((f == p || f[-1] == ' ') && (f + m == e || f[m] == ' '))
            return true;
        s = f + 1;
    }
    return false;
}


// Where a chunk may be cut without splitting a UTF-8 sequence.
qsizetype completeUtf8Prefix(const char *p, qsizetype n)
{
    qsizetype i = n;
    int back = 0;
    while (i > 0 && back < 3 && (uchar(p[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0)
        return n;
    const uchar lead = uchar(p[i - 1]);
    if (lead < 0xC0)
        return n; // ASCII or a stray continuation: the check decides
    const int len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return back + 1 < len ? i - 1 : n;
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
    qsizetype i = 0;
    const qsizetype n = text.size();
    int used = 0;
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

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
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
            QByteArray joined;
            const char *p = buffer.constData() + skip;
            qsizetype n = got - skip;
            if (!carry.isEmpty()) {
                joined = carry;
                joined.append(p, n);
                p = joined.constData();
                n = joined.size();
            }
            const qsizetype cut = completeUtf8Prefix(p, n);
            if (!QByteArrayView(p, cut).isValidUtf8()) {
                validUtf8 = false;
                break;
            }
            carry = QByteArray(p + cut, n - cut);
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
            decoder.emplace(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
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
    for (;;) {
        const qint64 got = readChunk();
        if (got == 0)
            break;
        bodyBytes += got;
        if (raw) {
            feed(buffer.constData(), got);
        } else {
            // A surrogate pair cut by the chunk boundary waits for its second half.
            QString text = decoder->decode(QByteArrayView(buffer.constData(), got));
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
    if ((m_encoding == ImportEncoding::Utf16Le || m_encoding == ImportEncoding::Utf16Be) && bodyBytes % 2 == 1)
        feed("\xEF\xBF\xBD", 3); // the odd last byte
    endOfFile();
    report(total, total);
    return true;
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
    qint64 lf = -1;
    qint64 cr = -1;
    while (pos < size) {
        if (lf < pos) {
            const void *h = memchr(data + pos, '\n', size_t(size - pos));
            lf = h ? static_cast<const char *>(h) - data : size;
        }
        if (cr < pos) {
            const void *h = memchr(data + pos, '\r', size_t(size - pos));
            cr = h ? static_cast<const char *>(h) - data : size;
        }
        qint64 end = qMin(lf, cr);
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
    const bool question = hasWord(p, n, kImportQuestionMarker);
    const bool answer = hasWord(p, n, kImportAnswerMarker);
    if (!question && !answer) {
        appendCleaned(p, n);
    } else {
        m_scratch.resize(n);
        memcpy(m_scratch.data(), p, size_t(n));
        if (question) {
            m_pending = m_current;
            m_current = Question;
            m_scratch.replace(kQuestionMarkerSpace, QByteArray());
        }
        if (answer) {
            m_pending = m_current;
            m_current = Answer;
            m_scratch.replace(kAnswerMarkerSpace, QByteArray());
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
    if (m_blockHasLines)
        m_block.append("\r\n", 2);
    m_blockHasLines = true;
    const qsizetype start = m_block.size();

    // "  " -> " " in one left-to-right pass.
    const char *s = line.data();
    const char *e = s + line.size();
    while (s < e) {
        const char *dd = static_cast<const char *>(memmem(s, size_t(e - s), "  ", 2));
        if (!dd) {
            m_block.append(s, e - s);
            break;
        }
        m_block.append(s, dd - s + 1);
        s = dd + 2;
    }

    // U+0649 (D9 89) -> U+064A (D9 8A); U+06A9 (DA A9) -> U+0643 (D9 83).
    char *b = m_block.data();
    const qsizetype end = m_block.size();
    for (qsizetype i = start + 1; i < end;) {
        const void *h = memchr(b + i, 0x89, size_t(end - i));
        if (!h)
            break;
        i = static_cast<const char *>(h) - b;
        if (uchar(b[i - 1]) == 0xD9)
            b[i] = char(0x8A);
        ++i;
    }
    for (qsizetype i = start + 1; i < end;) {
        const void *h = memchr(b + i, 0xA9, size_t(end - i));
        if (!h)
            break;
        i = static_cast<const char *>(h) - b;
        if (uchar(b[i - 1]) == 0xDA) {
            b[i - 1] = char(0xD9);
            b[i] = char(0x83);
        }
        ++i;
    }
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
