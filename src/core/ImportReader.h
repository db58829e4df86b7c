#pragma once
// Reading question/answer text files for the import.
//
// A file is cut into blocks by the two marker words "پرسش:" and "پاسخ:". The
// reader streams: it reads the file in chunks, never holds the file as a whole,
// and hands every block it stores to an ImportSink at once. What stays in
// memory is the block being gathered (a pair's text) and one chunk.
//
// Decoding: a byte-order mark decides (UTF-8, UTF-16 LE, UTF-16 BE). Without
// one the file is read as UTF-8 when all its bytes are valid UTF-8 (a first,
// fast pass checks that), otherwise as Windows-1256.
//
// Reading, per file (the kind state restarts with each file, the sink goes on):
//  - a line holding a marker as a word of its own (words are separated by
//    single spaces; a tab does not separate) switches the current kind; the
//    kind held before the switch is stored with the block gathered so far;
//    every "marker + one space" is removed from that line;
//  - each line is cleaned: "  " -> " " in one left-to-right pass, the letter
//    normalisation, then blanks (every character up to U+0020) cut at both
//    ends; it is appended to the block;
//  - after the last line the block is stored with the current kind.
// A block's text is its lines joined by CR LF with the blanks at both ends
// cut. A question block appends a pair (Q, and Q2 its first 500 UTF-16 units,
// never half of a surrogate pair); an answer block sets the answer of the
// last pair, or starts a pair with only an answer when there is none; a block
// gathered before any marker of the file is stored nowhere.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace qakb {

// The marker words, in UTF-8.
extern const QByteArray kImportQuestionMarker; // "پرسش:"
extern const QByteArray kImportAnswerMarker;   // "پاسخ:"

// The longest title: Q2 is this many UTF-16 units of Q at most.
constexpr int kImportTitleLength = 500;

// A file that cannot be opened or read, or that is refused; the message is in
// English and names the file, persianMessage() says the same for the windows
// (the English text where there is no Persian one).
class ImportError : public std::runtime_error
{
public:
    explicit ImportError(const QString &message, const QString &persian = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_persian(persian)
    {
    }
    QString message() const { return m_message; }
    QString persianMessage() const { return m_persian.isEmpty() ? m_message : m_persian; }

private:
    QString m_message;
    QString m_persian;
};

// The longest block (a question or an answer, in UTF-8) the reading takes: a
// file holding a longer one is refused as soon as the block passes this size,
// so that the reading's memory stays within a few times this.
constexpr qint64 kImportBlockLimit = qint64(64) << 20;

// Where the reading stores its blocks. Texts are UTF-8.
class ImportSink
{
public:
    virtual ~ImportSink() = default;
    // A question block: a new pair becomes the last one.
    virtual void addQuestion(QByteArrayView q, QByteArrayView q2) = 0;
    // An answer block: sets the answer of the last pair, or starts a pair that
    // has only this answer when there is no pair yet.
    virtual void setAnswer(QByteArrayView a) = 0;
};

// One staged pair; a field the reading never set is empty (std::nullopt).
struct ImportPair
{
    std::optional<QString> Q;
    std::optional<QString> Q2;
    std::optional<QString> A;
    bool operator==(const ImportPair &o) const { return Q == o.Q && Q2 == o.Q2 && A == o.A; }
};

// A sink that keeps the pairs in memory, in staging order.
class ImportPairList : public ImportSink
{
public:
    void addQuestion(QByteArrayView q, QByteArrayView q2) override;
    void setAnswer(QByteArrayView a) override;
    QVector<ImportPair> pairs;
};

enum class ImportEncoding { Unknown, Utf8Bom, Utf16Le, Utf16Be, Utf8, Windows1256 };

// A sink's UTF-8 text as a string; unlike QString::fromUtf8 it keeps a U+FEFF
// at the start, and an empty text gives an empty, not a null, string.
QString importText(QByteArrayView utf8);

// The length in bytes of the longest start of a UTF-8 text that holds at most
// `units` UTF-16 units, never splitting a character (a character outside the
// Basic Multilingual Plane counts two units).
qsizetype utf8PrefixLength(QByteArrayView text, int units);

class ImportReader
{
public:
    // Called after each chunk; returning false cancels the reading. `done` and
    // `total` count bytes of work: a file without byte-order mark is passed
    // twice (the UTF-8 check, then the reading), so its total is twice its size.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit ImportReader(ImportSink &sink);
    ~ImportReader();
    ImportReader(const ImportReader &) = delete;
    ImportReader &operator=(const ImportReader &) = delete;

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setChunkSize(qint64 bytes) { m_chunk = qMax<qint64>(bytes, 4); }
    // Text gathered before a file's first marker beyond this many bytes goes
    // to a temporary file, so a file without markers never fills the memory.
    void setSpillLimit(qint64 bytes) { m_spillLimit = bytes; }

    // For tests: a smaller limit than kImportBlockLimit.
    void setBlockLimit(qint64 bytes) { m_blockLimit = qMax<qint64>(bytes, 16); }

    // Reads one file. The sink goes on from the earlier files. Returns false
    // when cancelled (what was stored stays stored). Throws ImportError when
    // the file cannot be opened or read, is no regular file (a pipe or a
    // device, which could be endless) or holds a block longer than the limit;
    // what was stored before stays.
    bool readFile(const QString &path);

    ImportEncoding lastEncoding() const { return m_encoding; }
    // Stores made (question and answer blocks) since the reader was made.
    qint64 questionsStored() const { return m_questions; }
    qint64 answersStored() const { return m_answers; }

private:
    class Spill;
    enum Kind { None = -1, Question = 1, Answer = 2 };

    void feed(const char *data, qint64 size);
    void endOfFile();
    void processLine(const char *p, qint64 n);
    void appendCleaned(const char *p, qint64 n);
    void store(int kind);
    bool report(qint64 done, qint64 total);
    [[noreturn]] void refuseLongBlock(qint64 line) const;

    ImportSink &m_sink;
    Progress m_progress;
    qint64 m_chunk = 4 << 20;
    qint64 m_spillLimit = 64 << 20;
    qint64 m_blockLimit = kImportBlockLimit;
    ImportEncoding m_encoding = ImportEncoding::Unknown;
    qint64 m_questions = 0;
    qint64 m_answers = 0;

    // Per-file state.
    int m_current = None;
    int m_pending = None;
    QByteArray m_block;          // the cleaned lines joined by CR LF
    bool m_blockHasLines = false;
    QByteArray m_carry;          // a line split by a chunk boundary
    bool m_skipLf = false;       // the last chunk ended with CR
    bool m_sawLine = false;
    qint64 m_line = 0;           // lines of the file read so far
    QByteArray m_scratch;
    Spill *m_spill = nullptr;
    QString m_path;
};

} // namespace qakb
