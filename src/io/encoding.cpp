// SPDX-License-Identifier: MIT
#include "io/encoding_p.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
#include <QTextCodec>
#endif

#include <memory>

namespace {

// One of Qt's decoders, asked one character at a time.
class Decoder
{
public:
    explicit Decoder(const char* name)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        : mName(name), mDecoder(fresh())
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

    bool isUtf8() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QByteArray(mDecoder.name()).compare("UTF-8", Qt::CaseInsensitive) == 0;
#else
        return mCodec->mibEnum() == 106;
#endif
    }

    // The character of bytes when they are exactly one, else -1; -2 when they are
    // the start of a longer sequence. Each call starts afresh: nothing is held over.
    int decode(const char* bytes, int size)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6.4's decoders through ICU keep their error through resetState(): one that
        // met an error is replaced.
        if (mDecoder.hasError())
            mDecoder = fresh();
        else
            mDecoder.resetState();
        const QString text = mDecoder.decode(QByteArrayView(bytes, size));
        if (mDecoder.hasError())
            return -1;
#else
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = mCodec->toUnicode(bytes, size, &state);
        if (state.invalidChars > 0)
            return -1;
        if (state.remainingChars > 0)
            return -2;
#endif
        if (text.isEmpty())
            return -2;
        int c = -1;
        if (text.size() == 1 && !text.at(0).isSurrogate())
            c = text.at(0).unicode();
        else if (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
            c = int(QChar::surrogateToUcs4(text.at(0), text.at(1)));
        // Some of Qt's decoders (Qt 5's through ICU among them) put U+FFFD, or ICU's
        // U+001A, in for what they cannot decode without counting it; no encoding that
        // gets here encodes U+FFFD, nor U+001A other than as that one byte.
        if (c == 0xFFFD || (c == 0x1A && (size != 1 || bytes[0] != '\x1A')))
            return -1;
        return c;
    }

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringDecoder fresh() const
    {
        // A byte-order mark inside a document is a character like any other.
        return QStringDecoder(mName.constData(), QStringConverter::Flag::ConvertInitialBom);
    }

    QByteArray mName;
    QStringDecoder mDecoder;
#else
    QTextCodec* mCodec; // Qt's, never deleted
#endif
};

// What the converter of a multi-byte encoding needs: the decoder, and the length of
// the sequence that each first byte starts (1 for a byte that stands alone).
struct Sequences
{
    explicit Sequences(const char* name) : decoder(name) {}

    Decoder decoder;
    int length[256] = {};
};

// Expat hands over each multi-byte sequence whole, of the length its first byte gives.
int XMLCALL convertSequence(void* data, const char* bytes)
{
    auto* sequences = static_cast<Sequences*>(data);
    try {
        const int c =
            sequences->decoder.decode(bytes, sequences->length[static_cast<unsigned char>(*bytes)]);
        return c < 0 ? -1 : c;
    } catch (...) {
        return -1;
    }
}

void XMLCALL releaseSequences(void* data)
{
    delete static_cast<Sequences*>(data);
}

// The length of the sequences that \a lead starts, found by asking the decoder for some
// of them: 2 to 4, or 1 when none decodes (the byte is not used), or 0 when sequences of
// two lengths decode.
int sequenceLength(Decoder& decoder, unsigned char lead)
{
    char bytes[4] = {char(lead)};
    for (int t = 0; t < 256; ++t) {
        // The usual trail bytes first: most first bytes are settled at once.
        bytes[1] = char((t + 0x40) & 0xFF);
        if (decoder.decode(bytes, 2) >= 0) {
            // GB18030's four-byte sequences start with the first bytes of its two-byte
            // ones, followed by a digit: Expat cannot be told that.
            const char four[4] = {char(lead), '\x30', '\x81', '\x30'};
            return decoder.decode(four, 4) >= 0 ? 0 : 2;
        }
    }
    // Longer sequences only from a few typical trail bytes each: trying them all would
    // cost millions of calls for every unused byte.
    static constexpr unsigned char kTrails[] = {0xA1, 0x80, 0xB0, 0x81, 0x30,
                                                0x40, 0xE0, 0xBF, 0xFE};
    for (const unsigned char a : kTrails) {
        for (const unsigned char b : kTrails) {
            bytes[1] = char(a);
            bytes[2] = char(b);
            if (decoder.decode(bytes, 3) >= 0)
                return 3;
        }
    }
    for (const unsigned char a : kTrails) {
        for (const unsigned char b : kTrails) {
            for (const unsigned char c : kTrails) {
                bytes[1] = char(a);
                bytes[2] = char(b);
                bytes[3] = char(c);
                if (decoder.decode(bytes, 4) >= 0)
                    return 4;
            }
        }
    }
    return 1;
}

bool describe(const char* name, XML_Encoding* info)
{
    std::unique_ptr<Sequences> sequences(new Sequences(name));
    Decoder& decoder = sequences->decoder;
    if (!decoder.isValid())
        return false;
    bool multiByte = false;
    if (decoder.isUtf8()) {
        // Declared under another name than Expat's own ("utf8"): its lengths are known,
        // and probing them would take a hundred thousand calls.
        multiByte = true;
        for (int b = 0; b < 256; ++b) {
            const int length = b < 0x80   ? 1
                               : b < 0xC2 ? 0
                               : b < 0xE0 ? 2
                               : b < 0xF0 ? 3
                               : b < 0xF5 ? 4
                                          : 0;
            sequences->length[b] = length;
            info->map[b] = length == 1 ? b : length == 0 ? -1 : -length;
        }
    } else {
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const int c = decoder.decode(&byte, 1);
            if (c >= 0) {
                // A single byte for a character beyond U+FFFF is more than Expat takes.
                info->map[b] = c > 0xFFFF ? -1 : c;
                sequences->length[b] = 1;
                continue;
            }
            // Expat reads the markup itself byte by byte: an ASCII byte that starts a
            // longer sequence (UTF-16, UTF-32, UTF-7) leaves it nothing to read.
            if (b < 0x80) {
                if (c == -2)
                    return false;
                info->map[b] = -1;
                sequences->length[b] = 1;
                continue;
            }
            const int length = sequenceLength(decoder, static_cast<unsigned char>(b));
            if (length == 0)
                return false;
            sequences->length[b] = length;
            info->map[b] = length == 1 ? -1 : -length;
            multiByte |= length > 1;
        }
    }
    if (multiByte) {
        info->data = sequences.release();
        info->convert = convertSequence;
        info->release = releaseSequences;
    }
    return true;
}

} // namespace

bool OrnXmlDescribeEncoding(const char* name, XML_Encoding* info) noexcept
{
    try {
        return describe(name, info);
    } catch (...) {
        return false;
    }
}
