#include "seed/Synthetic.h"

#include <QRandomGenerator>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qakb::seed {
namespace {

const QChar kPersianYeh(0x06CC), kArabicYeh(0x064A);
const QChar kPersianKaf(0x06A9), kArabicKaf(0x0643);
const QChar kZwnj(0x200C);

// Letters that open a syllable, each repeated by how common it is in Persian.
const char16_t kOnsets[] = u"بببببتتتتتددددددررررررسسسسسشششششککککککگگگگللللللمممممممننننننووووهههههییییییخخخففففپپپججججقققچچعععححصصطغژذثضظ";
// Long vowels; the empty ones stand for unwritten short vowels.
const char16_t *const kVowels[] = {u"ا", u"ا", u"ا", u"و", u"و", u"ی", u"ی", u"", u"", u""};
const char16_t *const kCodas[] = {u"", u"", u"", u"", u"ن", u"ن", u"ر", u"ر", u"د", u"م", u"ش", u"ت", u"ک", u"ز", u"س", u"ل"};
const char16_t *const kSuffixes[] = {u"ها", u"ی", u"ان", u"ه", u"گاه", u"مند", u"ش", u"ین", u"ستان"};

// The commonest words of real Persian prose head the vocabulary.
const char16_t *const kFunctionWords[] = {
    u"و", u"در", u"به", u"از", u"که", u"این", u"را", u"با", u"است", u"برای", u"آن", u"یک", u"تا",
    u"می‌شود", u"هر", u"یا", u"نیز", u"اما", u"بر", u"شده", u"خود", u"چه", u"کند", u"دارد", u"باید",
};

const char *const kLatinWords[] = {
    "SQLite", "Qt", "Unicode", "Linux", "Windows", "Python", "JavaScript", "HTML", "DNA", "GPS",
    "USB", "pH", "iPhone", "eBook", "LaTeX", "MySQL", "GitHub", "Wi-Fi", "NASA", "UNESCO",
    "Bluetooth", "macOS", "XML", "JSON", "OpenGL", "C++", "Android", "PDF", "McIntosh", "kWh",
};

constexpr int kVocabularySize = 30000;

template <typename T, size_t N>
const T &pick(const T (&table)[N], QRandomGenerator &rng)
{
    return table[rng.bounded(int(N))];
}

QString makeWord(QRandomGenerator &rng, int syllables)
{
    QString w;
    w.reserve(syllables * 3 + 4);
    if (rng.bounded(10) == 0)
        w += QChar(rng.bounded(2) ? 0x0622 : 0x0627); // a leading alef
    for (int i = 0; i < syllables; ++i) {
        w += QChar(kOnsets[rng.bounded(int(std::size(kOnsets)) - 1)]);
        w += QString::fromUtf16(pick(kVowels, rng));
        if (i + 1 == syllables || rng.bounded(5) == 0)
            w += QString::fromUtf16(pick(kCodas, rng));
    }
    if (rng.bounded(5) == 0) {
        const char16_t *suffix = pick(kSuffixes, rng);
        if (suffix[0] == u'ه' && suffix[1] == u'ا') // "ها" keeps its own shape
            w += kZwnj;
        w += QString::fromUtf16(suffix);
    }
    return w;
}

QString arabicForm(const QString &word)
{
    QString a = word;
    a.replace(kPersianYeh, kArabicYeh);
    a.replace(kPersianKaf, kArabicKaf);
    return a;
}

struct Vocabulary {
    QVector<QString> persian; // by rank
    QVector<QString> arabic;  // same word with the Arabic yeh and kaf
    QVector<QString> latin;
    double logSize = 0;

    Vocabulary()
    {
        QRandomGenerator rng(0x51A7u); // fixed: every seed shares the words
        QSet<QString> seen;
        persian.reserve(kVocabularySize);
        for (const char16_t *w : kFunctionWords) {
            persian.append(QString::fromUtf16(w));
            seen.insert(persian.last());
        }
        while (persian.size() < kVocabularySize) {
            // Common words are short, rare ones long.
            const int rank = persian.size();
            const int syllables = rank < 200 ? 1 + rng.bounded(2) : rank < 3000 ? 2 + rng.bounded(2)
                                                                                : 2 + rng.bounded(3);
            QString w = makeWord(rng, syllables);
            if (w.size() < 2 || seen.contains(w))
                continue;
            seen.insert(w);
            persian.append(w);
        }
        arabic.reserve(persian.size());
        for (const QString &w : persian)
            arabic.append(arabicForm(w));
        for (const char *w : kLatinWords)
            latin.append(QString::fromLatin1(w));
        logSize = std::log(double(kVocabularySize + 1));
    }
};

const Vocabulary &vocabulary()
{
    static const Vocabulary v;
    return v;
}

class TextMaker
{
public:
    explicit TextMaker(QRandomGenerator &rng) : m_rng(rng), m_vocab(vocabulary()) { }

    // Zipf-like rank: P(rank r) falls off as 1 / (r + 1).
    int rank()
    {
        const int r = int(std::exp(m_rng.generateDouble() * m_vocab.logSize)) - 1;
        return std::clamp(r, 0, kVocabularySize - 1);
    }

    void appendWord(QString &out)
    {
        const quint32 x = m_rng.generate();
        const quint32 kind = x % 1000;
        if (kind < 12) {
            out += m_vocab.latin[int((x >> 10) % quint32(m_vocab.latin.size()))];
        } else if (kind < 30) {
            appendNumber(out, (x >> 10) & 1);
        } else if (kind < 35) {
            out += makeWord(m_rng, 2 + m_rng.bounded(3)); // a word met once
        } else {
            const int r = rank();
            out += ((x >> 10) % 100 < 4) ? m_vocab.arabic[r] : m_vocab.persian[r];
        }
    }

    QString question()
    {
        QString q;
        q.reserve(210);
        const int target = 40 + m_rng.bounded(140);
        const bool twoLines = m_rng.bounded(25) == 0;
        bool broken = false;
        while (q.size() < target) {
            if (!q.isEmpty()) {
                if (twoLines && !broken && q.size() > target / 2) {
                    q += QLatin1Char('\n');
                    broken = true;
                } else {
                    q += QLatin1Char(' ');
                }
            }
            appendWord(q);
        }
        q += QChar(0x061F); // Persian question mark
        return q;
    }

    QString answer()
    {
        // Lengths from 200 to about 3960, averaging about 1500.
        const int target = 200 + int(3760.0 * std::pow(m_rng.generateDouble(), 1.9));
        QString a;
        a.reserve(target + 40);
        int wordsLeft = sentenceLength();
        while (a.size() < target) {
            appendWord(a);
            if (--wordsLeft == 0 || a.size() >= target) {
                endSentence(a);
                if (a.size() >= target)
                    break;
                a += (m_rng.bounded(14) == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
                wordsLeft = sentenceLength();
            } else {
                if (m_rng.bounded(16) == 0)
                    a += QChar(0x060C); // Persian comma
                a += QLatin1Char(' ');
            }
        }
        return a;
    }

    QString title()
    {
        QString t;
        const int words = 1 + m_rng.bounded(3);
        for (int i = 0; i < words; ++i) {
            if (i)
                t += QLatin1Char(' ');
            // Past the function words: titles are made of content words.
            const int r = std::min(kVocabularySize - 1, int(std::size(kFunctionWords)) + rank());
            t += m_rng.bounded(30) == 0 ? m_vocab.arabic[r] : m_vocab.persian[r];
        }
        if (m_rng.bounded(12) == 0) {
            t += QLatin1Char(' ');
            appendNumber(t, true);
        }
        return t;
    }

private:
    int sentenceLength() { return 5 + m_rng.bounded(16); }

    void endSentence(QString &a)
    {
        const int k = m_rng.bounded(100);
        a += k < 88 ? QChar(u'.') : k < 96 ? QChar(0x061F) : QChar(u'!');
    }

    void appendNumber(QString &out, bool persianDigits)
    {
        const int digits = 1 + m_rng.bounded(4);
        int value = m_rng.bounded(9) + 1;
        for (int i = 1; i < digits; ++i)
            value = value * 10 + m_rng.bounded(10);
        const QString n = QString::number(value);
        if (!persianDigits) {
            out += n;
            return;
        }
        for (QChar c : n)
            out += QChar(0x06F0 + (c.unicode() - u'0'));
    }

    QRandomGenerator &m_rng;
    const Vocabulary &m_vocab;
};

} // namespace

void generateSynthetic(int subjects, int questions, quint32 seed,
                       const std::function<void(const SyntheticSubject &)> &onSubject,
                       const std::function<void(const SyntheticQuestion &)> &onQuestion)
{
    QRandomGenerator rng(seed);
    TextMaker text(rng);
    subjects = std::max(0, subjects);
    questions = std::max(0, questions);

    // The tree: a few roots, then each subject hangs under a random earlier
    // subject that is not yet at the deepest level. The first few form a
    // chain so that the tree is deep even when chance keeps it shallow.
    constexpr int kMaxLevels = 8;
    constexpr int kChain = 6;
    const int roots = subjects < 10 ? std::max(1, subjects / 3) : std::clamp(subjects / 150 + 3, 3, 12);
    QVector<int> level(subjects + 1, 0);
    QVector<int> children(subjects + 1, 0); // index 0 counts the roots
    QVector<int> open;                      // subjects that may get children
    open.reserve(subjects);
    for (int id = 1; id <= subjects; ++id) {
        int parent = 0;
        if (id > roots) {
            if (id <= roots + kChain - 1)
                parent = id == roots + 1 ? 1 : id - 1;
            else
                parent = open[rng.bounded(int(open.size()))];
        }
        level[id] = parent ? level[parent] + 1 : 1;
        if (level[id] < kMaxLevels)
            open.append(id);
        if (onSubject)
            onSubject(SyntheticSubject{id, parent, ++children[parent], text.title()});
    }

    // A few subjects stay empty once there are enough of them.
    QVector<int> filled;
    filled.reserve(subjects);
    for (int id = 1; id <= subjects; ++id) {
        if (subjects < 20 || rng.bounded(33) != 0)
            filled.append(id);
    }

    for (int i = 0; i < questions; ++i) {
        const int subjectId = filled.isEmpty() ? 0 : filled[rng.bounded(int(filled.size()))];
        SyntheticQuestion q{subjectId, text.question(), text.answer()};
        if (onQuestion)
            onQuestion(q);
    }
}

QString syntheticWord(int rank)
{
    const Vocabulary &v = vocabulary();
    return rank >= 0 && rank < v.persian.size() ? v.persian[rank] : QString();
}

int syntheticVocabularySize()
{
    return kVocabularySize;
}

} // namespace qakb::seed
