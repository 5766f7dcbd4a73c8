// SPDX-License-Identifier: MIT
#include "io/encoding_p.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
#include <QTextCodec>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kInvalid = -1;
constexpr int kPending = -2;

// No encoding name that ICU or Qt knows is this long.
constexpr int kMaxNameLength = 100;

// The encodings Expat decodes itself, as Qt names them.
enum class Builtin { None, Utf8, Utf16, Utf16LE, Utf16BE, Latin1, Ascii };

// The one character of a decoded sequence, when the decoder gave exactly one and Expat can
// take it (nothing beyond U+FFFF, no lone surrogate); else kInvalid.
int character(QStringView text, const char* bytes, int size)
{
    if (text.size() != 1 || text.at(0).isSurrogate())
        return kInvalid; // none, several, or a pair for a character beyond U+FFFF
    const char16_t c = text.at(0).unicode();
    const bool itself = size == 1 && static_cast<unsigned char>(bytes[0]) == c;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // What the decoder cannot decode comes out as U+0000 (see Probe).
    if (c == 0 && !itself)
        return kInvalid;
#else
    // Qt 5's decoders through ICU put U+FFFD, or ICU's U+001A, in for what they cannot
    // decode, without counting it.
    if (c == 0xFFFD || (c == 0x1A && !itself))
        return kInvalid;
#endif
    return int(c);
}

// One of Qt's decoders, asked about one sequence at a time; or about many sequences of
// one length at once, each followed by a line feed (which no sequence takes in, and
// which ends any that is cut short), for a fraction of the cost. The one place where
// Qt 5 and Qt 6 differ.
class Probe
{
public:
    explicit Probe(const QByteArray& name)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // A byte-order mark inside a document is a character like any other. What cannot
        // be decoded comes out as U+0000, which no sequence of two bytes or more stands
        // for: the default U+FFFD is a character of CESU-8, and Qt 6.4's decoders through
        // ICU keep an error through resetState(), so errors are read from the text alone.
        : mDecoder(name.constData(), QStringConverter::Flag::ConvertInitialBom
                                         | QStringConverter::Flag::ConvertInvalidToNull)
#else
        : mCodec(QTextCodec::codecForName(name))
#endif
    {}

    bool isValid() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return mDecoder.isValid();
#else
        return mCodec != nullptr;
#endif
    }

    Builtin builtin() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        static constexpr struct
        {
            const char* name;
            Builtin builtin;
        } kNames[] = {{"UTF-8", Builtin::Utf8},        {"UTF-16", Builtin::Utf16},
                      {"UTF-16LE", Builtin::Utf16LE},  {"UTF-16BE", Builtin::Utf16BE},
                      {"ISO-8859-1", Builtin::Latin1}, {"US-ASCII", Builtin::Ascii}};
        const char* name = mDecoder.name();
        for (const auto& known : kNames) {
            if (name && qstricmp(name, known.name) == 0)
                return known.builtin;
        }
        return Builtin::None;
#else
        switch (mCodec->mibEnum()) {
        case 106:
            return Builtin::Utf8;
        case 1015:
            return Builtin::Utf16;
        case 1014:
            return Builtin::Utf16LE;
        case 1013:
            return Builtin::Utf16BE;
        case 4:
            return Builtin::Latin1;
        case 3:
            return Builtin::Ascii;
        default:
            return Builtin::None;
        }
#endif
    }

    // The character of the sequence, kInvalid, or kPending when it is the start of a
    // longer one. Each call starts afresh.
    int one(const char* bytes, int size)
    {
        ++asked;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QStringView text = decode(QByteArrayView(bytes, size));
        if (text.isEmpty())
            return kPending;
#else
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = mCodec->toUnicode(bytes, size, &state);
        if (state.invalidChars > 0)
            return kInvalid;
        if (state.remainingChars > 0 || text.isEmpty())
            return kPending;
#endif
        return character(text, bytes, size);
    }

    // The characters of the \a count sequences of \a size bytes in \a bytes, each followed
    // by a line feed; false when the text does not come apart into as many pieces at its
    // line feeds, and the sequences must be asked one by one.
    bool many(const QByteArray& bytes, int size, int count, int* characters)
    {
        askedTogether += count;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QStringView all = decode(bytes);
#else
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = mCodec->toUnicode(bytes.constData(), int(bytes.size()), &state);
        const QStringView all(text);
#endif
        qsizetype start = 0;
        int done = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i) != QLatin1Char('\n'))
                continue;
            if (done == count)
                return false;
            const char* sequence = bytes.constData() + qsizetype(done) * (size + 1);
            characters[done] = character(all.mid(start, i - start), sequence, size);
            ++done;
            start = i + 1;
        }
        return done == count && start == all.size();
    }

    qint64 asked = 0;
    qint64 askedTogether = 0;

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Into a buffer kept from one call to the next: most of the cost of a short sequence
    // would otherwise be the allocation of its string.
    QStringView decode(QByteArrayView bytes)
    {
        mDecoder.resetState();
        mText.resize(std::size_t(mDecoder.requiredSpace(bytes.size())));
        const QChar* end = mDecoder.appendToBuffer(mText.data(), bytes);
        return QStringView(mText.data(), end - mText.data());
    }

    QStringDecoder mDecoder;
    std::vector<QChar> mText;
#else
    QTextCodec* mCodec; // Qt's, never deleted
#endif
};

// Expat refuses U+FFFF in any case: it stands for "no character" in the tables.
constexpr std::uint16_t kNoCharacter = 0xFFFF;

// All that Expat needs of one encoding, built once and never changed after: a read on
// any thread uses it as it is, without a lock.
struct Description
{
    bool usable = false; // false: Expat cannot be told this encoding
    bool utf8 = false;   // UTF-8 under a name Expat does not know: decoded by rule
    bool multiByte = false;
    int map[256] = {};
    unsigned char length[256] = {};
    // The sequences of each first byte that starts longer ones have a page of 256 cells,
    // one for each value of the next byte, holding the page for the byte after it, or,
    // for the last byte, the character. Page 0 stands for none.
    std::uint16_t page[256] = {};
    std::vector<std::uint16_t> cells;

    bool operator==(const Description& other) const
    {
        return usable == other.usable && utf8 == other.utf8 && multiByte == other.multiByte
               && std::equal(std::begin(map), std::end(map), std::begin(other.map))
               && std::equal(std::begin(length), std::end(length), std::begin(other.length))
               && std::equal(std::begin(page), std::end(page), std::begin(other.page))
               && cells == other.cells;
    }
};

int utf8Character(const unsigned char* s, int length)
{
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return -1;
    }
    if (length == 2)
        return ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    const int c = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    // Overlong forms and surrogates are not UTF-8.
    return c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? -1 : c;
}

// Expat hands over each multi-byte sequence whole, of the length its first byte gives.
int XMLCALL convertSequence(void* data, const char* bytes)
{
    const auto* description = static_cast<const Description*>(data);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const int length = description->length[s[0]];
    if (description->utf8)
        return utf8Character(s, length);
    std::size_t page = description->page[s[0]];
    for (int i = 1; i < length - 1; ++i) {
        page = description->cells[page * 256 + s[i]];
        if (page == 0)
            return -1;
    }
    const std::uint16_t c = description->cells[page * 256 + s[length - 1]];
    return c == kNoCharacter ? -1 : c;
}

// Declared under another name than Expat's own ("utf8"): its lengths are known. A
// character beyond U+FFFF is more than Expat takes from a described encoding; such a
// document is read through Expat's own UTF-8 decoder when its declaration is seen in
// time (see OrnXmlReadFirstBytes).
void describeUtf8(Description* description)
{
    description->usable = true;
    description->utf8 = true;
    description->multiByte = true;
    for (int b = 0; b < 256; ++b) {
        const int length = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 0;
        description->length[b] = static_cast<unsigned char>(std::max(length, 1));
        description->map[b] = length == 1 ? b : length == 0 ? -1 : -length;
    }
}

using Prefix = std::array<unsigned char, 3>;

// Finds the sequences of one encoding by asking its decoder. Each first byte that Qt
// takes for the start of a longer sequence is asked about with every second byte; only
// one that starts no sequence of two bytes is asked further, with the second bytes that
// start longer ones, and so on to four bytes, the most Expat takes. The questions are
// bounded: an encoding that would take more is refused.
class Builder
{
public:
    Builder(Probe& probe, Description* description) : mProbe(probe), mDescription(description) {}

    bool build()
    {
        Description& d = *mDescription;
        std::vector<unsigned char> leads;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const int c = mProbe.one(&byte, 1);
            d.length[b] = 1;
            d.map[b] = c >= 0 ? c : -1;
            if (c != kPending)
                continue;
            // Expat reads the markup itself, byte by byte: an ASCII byte that starts a
            // longer sequence (UTF-16, UTF-32, UTF-7) leaves it nothing to read.
            if (b < 0x80)
                return false;
            leads.push_back(static_cast<unsigned char>(b));
        }
        // Nor can it read markup in other characters than ASCII's (EBCDIC): refused before
        // any longer sequence is asked about. Expat checks these and more.
        static const char kMarkup[] = "\t\n\r !\"#%&'()*+,-./0123456789:;<=>?"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz";
        for (const char* m = kMarkup; *m; ++m) {
            if (d.map[static_cast<unsigned char>(*m)] != *m)
                return false;
        }
        // ICU's tables of IBM's PC code pages (437, 850, 866, ..., and 943, 949, 950, the
        // ones ICU gives for Shift_JIS, cp932, cp949, cp950) follow IBM's arrangement of
        // three controls: 0x1A for U+001C, 0x1C for U+007F, 0x7F for U+001A. The code
        // pages as Microsoft, Python and the IANA registry define them, and every other
        // decoder, take each of these bytes for its own character.
        if (d.map[0x1A] == 0x1C && d.map[0x1C] == 0x7F) {
            for (const int b : {0x1A, 0x1C, 0x7F})
                d.map[b] = b;
        }
        mDescription->cells.assign(256, 0); // page 0
        for (const unsigned char lead : leads) {
            if (!describeLead(lead))
                return false;
        }
        return true;
    }

private:
    // At most a quarter of a million sequences one by one and eight million together: a
    // few hundred milliseconds. Of the 232 converters of ICU 72, EUC-TW, whose four-byte
    // sequences are the most to find, asks 24,000 and 440,000 (40 ms); the one-byte ones
    // ask 256 alone.
    static constexpr qint64 kMaxAsked = qint64(1) << 18;
    static constexpr qint64 kMaxAskedTogether = qint64(1) << 23;
    // 8 MiB of tables.
    static constexpr std::size_t kMaxPages = 16384;

    bool overBudget() const
    {
        return mProbe.asked > kMaxAsked || mProbe.askedTogether > kMaxAskedTogether;
    }

    // The characters of each prefix of \a size bytes followed by each of \a lasts, in
    // that order.
    bool charactersAfter(const std::vector<Prefix>& prefixes, int size,
                         const std::vector<unsigned char>& lasts, std::vector<int>* characters)
    {
        characters->assign(prefixes.size() * lasts.size(), kInvalid);
        // A few thousand sequences at a time, so that the text stays small.
        const std::size_t perRound = std::max<std::size_t>(1, 4096 / lasts.size());
        QByteArray bytes;
        for (std::size_t first = 0; first < prefixes.size(); first += perRound) {
            const std::size_t end = std::min(prefixes.size(), first + perRound);
            const int count = int((end - first) * lasts.size());
            bytes.resize(qsizetype(count) * (size + 2));
            char* at = bytes.data();
            for (std::size_t p = first; p < end; ++p) {
                for (const unsigned char last : lasts) {
                    // A line feed as the last byte would end the sequence early: letters
                    // stand in for it, and it is asked alone.
                    if (last == '\n') {
                        at = std::fill_n(at, size + 1, 'a');
                    } else {
                        at = std::copy_n(prefixes[p].data(), size, at);
                        *at++ = char(last);
                    }
                    *at++ = '\n';
                }
            }
            int* out = characters->data() + first * lasts.size();
            const bool together = mProbe.many(bytes, size + 1, count, out);
            for (int i = 0; i < count; ++i) {
                const unsigned char last = lasts[std::size_t(i) % lasts.size()];
                if (together && last != '\n')
                    continue;
                const Prefix& prefix = prefixes[first + std::size_t(i) / lasts.size()];
                char sequence[4];
                std::copy_n(prefix.data(), size, sequence);
                sequence[size] = char(last);
                out[i] = mProbe.one(sequence, size + 1);
            }
            if (overBudget())
                return false;
        }
        return true;
    }

    // The prefixes among \a prefixes followed by each byte that Qt takes for the start of
    // a longer sequence. Cut short and wrong are told apart only alone.
    bool pendingAfter(const std::vector<Prefix>& prefixes, int size, std::vector<Prefix>* pending)
    {
        pending->clear();
        for (const Prefix& prefix : prefixes) {
            Prefix longer = prefix;
            for (int b = 0; b < 256; ++b) {
                longer[std::size_t(size)] = static_cast<unsigned char>(b);
                if (mProbe.one(reinterpret_cast<const char*>(longer.data()), size + 1) == kPending)
                    pending->push_back(longer);
            }
            if (overBudget())
                return false;
        }
        return true;
    }

    bool newPage(std::uint16_t empty, std::uint16_t* page)
    {
        std::vector<std::uint16_t>& cells = mDescription->cells;
        if (cells.size() / 256 >= kMaxPages)
            return false;
        *page = std::uint16_t(cells.size() / 256);
        cells.resize(cells.size() + 256, empty);
        return true;
    }

    // Enters the characters found for \a prefixes (each of \a size bytes, all with the
    // same first byte) followed by every byte, as sequences one byte longer.
    bool enter(const std::vector<Prefix>& prefixes, int size, const std::vector<int>& characters)
    {
        Description& d = *mDescription;
        const unsigned char lead = prefixes.front()[0];
        d.length[lead] = static_cast<unsigned char>(size + 1);
        d.map[lead] = -(size + 1);
        d.multiByte = true;
        if (!newPage(size == 1 ? kNoCharacter : 0, &d.page[lead]))
            return false;
        for (std::size_t p = 0; p < prefixes.size(); ++p) {
            const int* row = characters.data() + p * 256;
            if (std::none_of(row, row + 256, [](int c) { return c >= 0; }))
                continue;
            // Down the pages of the prefix, making those that are missing.
            std::size_t page = d.page[lead];
            for (int i = 1; i < size; ++i) {
                std::uint16_t next = d.cells[page * 256 + prefixes[p][std::size_t(i)]];
                if (next == 0) {
                    if (!newPage(i == size - 1 ? kNoCharacter : 0, &next))
                        return false;
                    d.cells[page * 256 + prefixes[p][std::size_t(i)]] = next;
                }
                page = next;
            }
            for (int b = 0; b < 256; ++b) {
                if (row[b] >= 0)
                    d.cells[page * 256 + std::size_t(b)] = std::uint16_t(row[b]);
            }
        }
        return true;
    }

    bool describeLead(unsigned char lead)
    {
        static const std::vector<unsigned char> kAll = [] {
            std::vector<unsigned char> all(256);
            for (int b = 0; b < 256; ++b)
                all[std::size_t(b)] = static_cast<unsigned char>(b);
            return all;
        }();
        const auto found = [](const std::vector<int>& characters) {
            return std::any_of(characters.cbegin(), characters.cend(),
                               [](int c) { return c >= 0; });
        };
        std::vector<int> characters;
        const std::vector<Prefix> leads{{lead, 0, 0}};
        if (!charactersAfter(leads, 1, kAll, &characters))
            return false;
        if (found(characters)) {
            // A first byte that also starts longer sequences (GB18030's four-byte ones,
            // a digit second) cannot be told to Expat.
            for (int b = 0; b < 256; ++b) {
                const char two[2] = {char(lead), char(b)};
                if (characters[std::size_t(b)] < 0 && mProbe.one(two, 2) == kPending)
                    return false;
            }
            return enter(leads, 1, characters);
        }
        std::vector<Prefix> pending;
        if (!pendingAfter(leads, 1, &pending))
            return false;
        if (pending.empty())
            return true; // a byte that starts nothing, as one alone would
        if (!charactersAfter(pending, 2, kAll, &characters))
            return false;
        if (found(characters))
            return enter(pending, 2, characters);
        std::vector<Prefix> pending3;
        if (!pendingAfter(pending, 2, &pending3))
            return false;
        if (pending3.empty())
            return true;
        // Four bytes: first with a few usual last bytes, so that a first byte from which
        // none decodes (CESU-8's 0xF0, the start of a UTF-8 form that it refuses) costs a
        // sixteenth of asking with all of them.
        static const std::vector<unsigned char> kUsual = {0x30, 0x39, 0x40, 0x41, 0x61, 0x7E,
                                                          0x80, 0x81, 0x90, 0xA0, 0xA1, 0xB0,
                                                          0xBF, 0xC0, 0xE0, 0xFE};
        if (!charactersAfter(pending3, 3, kUsual, &characters))
            return false;
        if (!found(characters))
            return true;
        if (!charactersAfter(pending3, 3, kAll, &characters))
            return false;
        return enter(pending3, 3, characters);
    }

    Probe& mProbe;
    Description* mDescription;
};

// Names whose ICU alias gives another table than the one the name means to Microsoft,
// Python and the IANA registry, or that ICU does not know (checked with ICU 72, Debian 12,
// against Python's codecs):
//
//   name      ICU's table   meant         what ICU's table does
//   cp949     ibm-949       windows-949   0x5C is U+20A9 (won), other characters for many
//                                         sequences, the syllables UHC adds refused
//   UHC       (none)        windows-949
//   cp950     ibm-950       windows-950   other punctuation (0xA155 U+FE31, not U+FF5C)
//   cp874     ibm-874       windows-874   0x80 (euro), 0x85, 0x91 to 0x97 refused, 0xA0
//                                         U+0E48 (not a no-break space)
//   cp65001   (none)        UTF-8
//
// Others that differ, left as ICU has them: Shift_JIS and cp932 are both windows-31j
// (Python's shift_jis takes JIS's wave dash and five more for six sequences); TIS-620 is
// windows-874 and Big5 windows-950, supersets of what the names mean, as the WHATWG
// encoding standard has them; EUC-KR is ibm-970 (Qt 5 takes it for windows-949, a superset);
// IBM's PC code pages have IBM's characters in a few places (0xE6 in 437 is U+03BC, where
// Microsoft has U+00B5). Their three controls are mended for every table in build().
struct Rename
{
    const char* key; // as keyFor() makes it
    const char* decoder;
};
constexpr Rename kRenames[] = {{"cp949", "windows-949"},
                               {"uhc", "windows-949"},
                               {"cp950", "windows-950"},
                               {"cp874", "windows-874"},
                               {"cp65001", "UTF-8"}};

// The name as ICU matches names: letters and digits alone, in small letters, without the
// zeros that start a number ("ISO_8859-01" is "iso88591"). Every spelling of a name is one
// key, so that no stream of documents can make the tables below grow beyond the names
// ICU knows. Null when no encoding can have such a name.
QByteArray keyFor(const QByteArray& name)
{
    if (name.size() > kMaxNameLength)
        return QByteArray();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    QByteArray key;
    key.reserve(name.size());
    bool afterDigit = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c == '0') {
            if (!afterDigit && i + 1 < name.size() && isDigit(name.at(i + 1)))
                continue;
        } else if (isDigit(c)) {
            afterDigit = true;
        } else if (c >= 'a' && c <= 'z') {
            afterDigit = false;
        } else if (c >= 'A' && c <= 'Z') {
            afterDigit = false;
            key += char(c - 'A' + 'a');
            continue;
        } else {
            afterDigit = false;
            continue;
        }
        key += c;
    }
    return key;
}

QByteArray decoderName(const QByteArray& key, const QByteArray& name)
{
    for (const Rename& rename : kRenames) {
        if (key == rename.key)
            return QByteArray(rename.decoder);
    }
    return name;
}

std::unique_ptr<Description> describe(const QByteArray& name)
{
    Probe probe(name);
    if (!probe.isValid())
        return nullptr;
    auto description = std::make_unique<Description>();
    if (probe.builtin() == Builtin::Utf8) {
        describeUtf8(description.get());
    } else if (!Builder(probe, description.get()).build()) {
        *description = Description(); // refused: all refused ones compare equal
    } else {
        description->usable = true;
    }
    return description;
}

// What is known of each encoding name, for the whole process: the description of each
// that Expat is told of, and which of Qt's names stand for an encoding of Expat's own.
// Only names that Qt knows are kept, at most kMaxNames of each; names of one encoding
// share one description.
class Encodings
{
public:
    static Encodings& shared()
    {
        // Never destroyed: a read on another thread while the process exits still finds it.
        static Encodings* const encodings = new Encodings;
        return *encodings;
    }

    // Null when Qt knows no such encoding.
    const Description* description(const QByteArray& key, const QByteArray& name)
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            const auto it = mDescriptions.constFind(key);
            if (it != mDescriptions.constEnd())
                return it.value();
        }
        // Built without the lock, so that reads in other encodings go on meanwhile; two
        // threads that build the same one at once keep the first.
        std::unique_ptr<Description> built = describe(decoderName(key, name));
        if (!built)
            return nullptr;
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mDescriptions.constFind(key);
        if (it != mDescriptions.constEnd())
            return it.value();
        const Description* shared = nullptr;
        for (const auto& owned : mOwned) {
            if (*owned == *built)
                shared = owned.get();
        }
        if (!shared) {
            mOwned.push_back(std::move(built));
            shared = mOwned.back().get();
        }
        if (mDescriptions.size() < kMaxNames)
            mDescriptions.insert(key, shared);
        return shared;
    }

    Builtin builtin(const QByteArray& key, const QByteArray& name)
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            const auto it = mBuiltins.constFind(key);
            if (it != mBuiltins.constEnd())
                return it.value();
        }
        const Probe probe(decoderName(key, name));
        if (!probe.isValid())
            return Builtin::None;
        const Builtin builtin = probe.builtin();
        const std::lock_guard<std::mutex> lock(mMutex);
        if (mBuiltins.size() < kMaxNames)
            mBuiltins.insert(key, builtin);
        return builtin;
    }

private:
    static constexpr qsizetype kMaxNames = 4096;

    std::mutex mMutex;
    QHash<QByteArray, const Description*> mDescriptions;
    QHash<QByteArray, Builtin> mBuiltins;
    // One of each, whatever names they were found under. They never change once here.
    std::vector<std::unique_ptr<const Description>> mOwned;
};

// --- The first bytes of a document

// Only the first kilobyte is looked at: a declaration is some tens of bytes.
constexpr int kFirstBytes = 1024;

enum class Form { Bytes, Utf8Bom, Utf16LE, Utf16BE };

constexpr int kEnd = -1;   // no more bytes yet
constexpr int kCut = -2;   // the first kilobyte is read
constexpr int kOther = -3; // not an ASCII character

// The characters of the declaration, from bytes or from UTF-16 units.
class Units
{
public:
    Units(const char* bytes, int size, int at, int width, bool bigEndian)
        : mBytes(reinterpret_cast<const unsigned char*>(bytes)), mSize(std::min(size, kFirstBytes)),
          mCut(size >= kFirstBytes), mAt(at), mWidth(width), mBigEndian(bigEndian)
    {}

    int next()
    {
        if (mAt + mWidth > mSize)
            return mCut ? kCut : kEnd;
        const unsigned char* unit = mBytes + mAt;
        mAt += mWidth;
        if (mWidth == 1)
            return unit[0] < 0x80 ? unit[0] : kOther;
        const unsigned char high = mBigEndian ? unit[0] : unit[1];
        const unsigned char low = mBigEndian ? unit[1] : unit[0];
        return high == 0 && low < 0x80 ? low : kOther;
    }

private:
    const unsigned char* mBytes;
    int mSize;
    bool mCut;
    int mAt;
    int mWidth;
    bool mBigEndian;
};

struct Declared
{
    // Whether more bytes could change what is read here.
    bool complete = false;
    Form form = Form::Bytes;
    const char* unreadable = nullptr;
    QByteArray encoding; // null when the declaration names none
};

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The encoding the XML declaration names, read as Expat reads it, as far as it needs to
// be read: whatever does not follow the declaration's grammar ends the reading, and
// Expat says what is wrong.
void readDeclaration(Units units, Declared* declared)
{
    declared->complete = true;
    for (const char expected : {'<', '?', 'x', 'm', 'l'}) {
        const int c = units.next();
        if (c == kEnd)
            declared->complete = false;
        if (c != expected)
            return;
    }
    int c = units.next();
    if (!isSpace(c)) {
        declared->complete = c != kEnd;
        return;
    }
    for (;;) {
        while (isSpace(c))
            c = units.next();
        char pseudo[16];
        int size = 0;
        for (; isLetter(c) && size < int(sizeof pseudo); c = units.next())
            pseudo[size++] = char(c);
        while (isSpace(c))
            c = units.next();
        if (c == kEnd || size == 0 || c != '=') {
            declared->complete = c != kEnd;
            return;
        }
        do
            c = units.next();
        while (isSpace(c));
        if (c != '"' && c != '\'') {
            declared->complete = c != kEnd;
            return;
        }
        const int quote = c;
        QByteArray value;
        for (c = units.next(); c != quote; c = units.next()) {
            // Expat refuses a value of other characters, whatever its encoding.
            const bool nameCharacter =
                isLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
            if (!nameCharacter || value.size() == kMaxNameLength) {
                declared->complete = c != kEnd;
                return;
            }
            value += char(c);
        }
        if (size == 8 && std::memcmp(pseudo, "encoding", 8) == 0) {
            declared->encoding = value;
            return;
        }
        c = units.next();
    }
}

Declared readStart(const char* bytes, int size)
{
    Declared declared;
    if (size < 4)
        return declared;
    const auto starts = [bytes](const char* signature, std::size_t length) {
        return std::memcmp(bytes, signature, length) == 0;
    };
    declared.complete = true;
    // Four bytes tell what Expat cannot read: UTF-32 with or without its byte-order mark
    // (a "<" in four bytes), and "<?xm" in EBCDIC.
    if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4)) {
        declared.unreadable = "UTF-32BE";
        return declared;
    }
    if (starts("\xFF\xFE\0\0", 4) || starts("<\0\0\0", 4)) {
        declared.unreadable = "UTF-32LE";
        return declared;
    }
    if (starts("\x4C\x6F\xA7\x94", 4)) {
        declared.unreadable = "EBCDIC";
        return declared;
    }
    if (starts("\xFE\xFF", 2) || starts("\0<\0?", 4)) {
        declared.form = Form::Utf16BE;
        readDeclaration(Units(bytes, size, starts("\xFE\xFF", 2) ? 2 : 0, 2, true), &declared);
    } else if (starts("\xFF\xFE", 2) || starts("<\0?\0", 4)) {
        declared.form = Form::Utf16LE;
        readDeclaration(Units(bytes, size, starts("\xFF\xFE", 2) ? 2 : 0, 2, false), &declared);
    } else if (starts("\xEF\xBB\xBF", 3)) {
        declared.form = Form::Utf8Bom;
        readDeclaration(Units(bytes, size, 3, 1, false), &declared);
    } else {
        readDeclaration(Units(bytes, size, 0, 1, false), &declared);
    }
    return declared;
}

// Expat's own names, which it matches without regard to case.
bool isExpatsOwn(const QByteArray& name)
{
    for (const char* own : {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"}) {
        if (qstricmp(name.constData(), own) == 0)
            return true;
    }
    return false;
}

const char* expatEncoding(Form form, Builtin builtin)
{
    switch (form) {
    case Form::Bytes:
        return builtin == Builtin::Utf8     ? "UTF-8"
               : builtin == Builtin::Ascii  ? "US-ASCII"
               : builtin == Builtin::Latin1 ? "ISO-8859-1"
                                            : nullptr;
    case Form::Utf8Bom:
        // Expat takes the mark for UTF-8 whatever it is told: ASCII or Latin-1 under
        // another name are left to the declaration, as they are under their own.
        return builtin == Builtin::Utf8 ? "UTF-8" : nullptr;
    case Form::Utf16LE:
        return builtin == Builtin::Utf16 || builtin == Builtin::Utf16LE ? "UTF-16" : nullptr;
    case Form::Utf16BE:
        return builtin == Builtin::Utf16 || builtin == Builtin::Utf16BE ? "UTF-16" : nullptr;
    }
    return nullptr;
}

} // namespace

bool OrnXmlDescribeEncoding(const char* name, XML_Encoding* info) noexcept
{
    try {
        const QByteArray declared(name);
        const QByteArray key = keyFor(declared);
        if (key.isEmpty())
            return false;
        const Description* description = Encodings::shared().description(key, declared);
        if (!description || !description->usable)
            return false;
        std::copy(std::begin(description->map), std::end(description->map), info->map);
        if (description->multiByte) {
            // Shared and never changed: nothing of it belongs to the read.
            info->data = const_cast<Description*>(description);
            info->convert = convertSequence;
            info->release = nullptr;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool OrnXmlFirstBytesComplete(const char* bytes, int size) noexcept
{
    try {
        return readStart(bytes, size).complete;
    } catch (...) {
        return true;
    }
}

OrnXmlFirstBytes OrnXmlReadFirstBytes(const char* bytes, int size) noexcept
{
    OrnXmlFirstBytes first;
    try {
        const Declared declared = readStart(bytes, size);
        first.unreadableEncoding = declared.unreadable;
        if (declared.encoding.isNull() || isExpatsOwn(declared.encoding))
            return first;
        const QByteArray key = keyFor(declared.encoding);
        if (!key.isEmpty())
            first.expatEncoding =
                expatEncoding(declared.form, Encodings::shared().builtin(key, declared.encoding));
    } catch (...) {
        // Left to the declaration, as Expat reads it.
    }
    return first;
}
