// SPDX-License-Identifier: MIT
// Documents in declared encodings. A body of bytes, in the encoding of the case the input
// chooses, stands between a declaration and an end tag. The document is read whole, and
// through devices that return 1 to 8 bytes a read and a size the input chooses: every
// read gives the same result, message, position and tree. Where Qt decodes the body
// without an error to plain text (no markup, no character that XML refuses, nothing
// beyond U+FFFF but through Expat's own UTF-8 and UTF-16 decoders), the read succeeds
// with exactly Qt's characters; and a read that succeeds on a body without markup has
// Qt's characters. Documents in UTF-32 and EBCDIC are refused under those names.
//
// Input: one byte for the case, one for a read size (1 to 255), then the body. A first
// byte beyond the table makes the rest the whole document, read as it is, with declared
// encodings on or off: the same result from every way of cutting it.

#include <QStringConverter>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzzutil.h"

namespace {

enum class Form { Bytes, Utf16LE, Utf16BE, Utf32LE, Ebcdic };

struct Case
{
    const char* name;   // as declared
    const char* qtName; // what Qt decodes as the name means
    Form form;
};

// Names that Expat knows, names of its own encodings that it does not, Windows' names
// that ICU takes for IBM's tables, and multi-byte encodings of every length.
constexpr Case kCases[] = {
    {"ISO-8859-8", "ISO-8859-8", Form::Bytes},
    {"windows-1252", "windows-1252", Form::Bytes},
    {"KOI8-R", "KOI8-R", Form::Bytes},
    {"IBM437", "IBM437", Form::Bytes},
    {"IBM866", "IBM866", Form::Bytes},
    {"ASCII", "US-ASCII", Form::Bytes},
    {"latin1", "ISO-8859-1", Form::Bytes},
    {"ISO-8859-1", "ISO-8859-1", Form::Bytes},
    {"utf8", "UTF-8", Form::Bytes},
    {"cp65001", "UTF-8", Form::Bytes},
    {"UTF-8", "UTF-8", Form::Bytes},
    {"Shift_JIS", "Shift_JIS", Form::Bytes},
    {"cp932", "cp932", Form::Bytes},
    {"EUC-JP", "EUC-JP", Form::Bytes},
    {"EUC-KR", "EUC-KR", Form::Bytes},
    {"cp949", "windows-949", Form::Bytes},
    {"UHC", "windows-949", Form::Bytes},
    {"GBK", "GBK", Form::Bytes},
    {"GB2312", "GB2312", Form::Bytes},
    {"Big5", "Big5", Form::Bytes},
    {"cp950", "windows-950", Form::Bytes},
    {"Big5-HKSCS", "Big5-HKSCS", Form::Bytes},
    {"EUC-TW", "EUC-TW", Form::Bytes},
    {"CESU-8", "CESU-8", Form::Bytes},
    {"cp874", "windows-874", Form::Bytes},
    {"GB18030", nullptr, Form::Bytes},
    {"UCS-2", "UTF-16LE", Form::Utf16LE},
    {"unicode", "UTF-16BE", Form::Utf16BE},
    {"UTF16", "UTF-16LE", Form::Utf16LE},
    {"UTF-16", "UTF-16BE", Form::Utf16BE},
    {"UTF-32", nullptr, Form::Utf32LE},
    {"IBM037", nullptr, Form::Ebcdic},
};
constexpr std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];

QByteArray encoded(const QString& text, Form form)
{
    QByteArray bytes;
    for (const char32_t c : text.toUcs4()) {
        switch (form) {
        case Form::Bytes:
            bytes += char(c);
            break;
        case Form::Utf16LE:
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
            break;
        case Form::Utf16BE:
            bytes += char(c >> 8);
            bytes += char(c & 0xFF);
            break;
        case Form::Utf32LE:
            for (int i = 0; i < 4; ++i)
                bytes += char((c >> (8 * i)) & 0xFF);
            break;
        case Form::Ebcdic:
            break;
        }
    }
    return bytes;
}

// What a read gives: its result, its report and the tree it built, as written.
struct Result
{
    ReadResult read;
    QByteArray tree;
    QString text; // of the document element
};

Result readThrough(QIODevice& device, TOrnXmlNode::ReadOptions options)
{
    Result result;
    DocumentNode node;
    result.read.ok =
        node.read(device, options, &result.read.message, &result.read.line, &result.read.column);
    if (result.read.ok) {
        result.tree = writeBytes(node);
        result.text = node.childNodes().at(0)->data();
    }
    return result;
}

Result readWhole(const QByteArray& document, TOrnXmlNode::ReadOptions options)
{
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readThrough(buffer, options);
}

Result readInPieces(const QByteArray& document, unsigned char size,
                    TOrnXmlNode::ReadOptions options)
{
    ChunkedDevice device(document, readSizes(QByteArray(1, char(size))), size % 2 != 0);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return readThrough(device, options);
}

// Text that Expat reads as it is, into the element's text: no markup, no line end to
// normalize, nothing XML refuses, and beyond U+FFFF only through Expat's own decoders.
bool isPlain(const QString& text, bool beyondBmp)
{
    if (text.contains(QStringLiteral("]]>")))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == '<' || c == '&' || c == '\r' || (c < 0x20 && c != '\t' && c != '\n'))
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isSurrogate(c)) {
            // Only whole pairs, and only where Expat decodes them itself.
            if (!beyondBmp || !QChar::isHighSurrogate(c) || i + 1 == text.size()
                || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t which = data[0];
    const unsigned char chosenSize = data[1] == 0 ? 1 : data[1];
    QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    if (which >= kCaseCount) {
        // The whole document from the input: its declaration too.
        const TOrnXmlNode::ReadOptions options =
            which % 2 ? TOrnXmlNode::DecodeDeclaredEncoding : TOrnXmlNode::DefaultRead;
        const Result whole = readWhole(body, options);
        for (const int piece : {1, 2, 3, 5, int(chosenSize)}) {
            const Result cut = readInPieces(body, static_cast<unsigned char>(piece), options);
            FUZZ_CHECK(cut.read.ok == whole.read.ok);
            FUZZ_CHECK(cut.tree == whole.tree);
            if (whole.read.message.startsWith(QStringLiteral("unsupported encoding")))
                FUZZ_CHECK(cut.read.message == whole.read.message);
        }
        return 0;
    }

    const Case& c = kCases[which];
    // ICU's tables of IBM's PC code pages have other characters for these three bytes than
    // the library reads there, on purpose (tests/tst_encodings.cpp covers them).
    body.replace('\x1A', QByteArray()).replace('\x1C', QByteArray()).replace('\x7F', QByteArray());
    const bool units = c.form == Form::Utf16LE || c.form == Form::Utf16BE;
    if (units && body.size() % 2 != 0)
        body.chop(1);
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<r>").arg(QLatin1String(c.name));
    const QString tail = QStringLiteral("</r>");
    QByteArray document;
    if (c.form == Form::Ebcdic)
        // <?xml version="1.0" encoding="IBM037"?><r>
        document = QByteArray::fromHex("4c6fa7949340a58599a28996957e7ff14bf07f408595839684899587"
                                       "7e7fc9c2d4f0f3f77f6f6e4c996e");
    else if (c.form == Form::Utf32LE)
        document = encoded(QChar(0xFEFF) + head, c.form);
    else if (units)
        document = encoded(QChar(0xFEFF) + head, c.form);
    else
        document = encoded(head, c.form);
    const QByteArray closing =
        c.form == Form::Ebcdic ? QByteArray::fromHex("4c61996e") : encoded(tail, c.form);
    document += body + closing;

    const Result whole = readWhole(document, TOrnXmlNode::DecodeDeclaredEncoding);
    for (const int piece : {1, 2, 3, 4, 5, 6, 7, 8, int(chosenSize)}) {
        const Result cut = readInPieces(document, static_cast<unsigned char>(piece),
                                        TOrnXmlNode::DecodeDeclaredEncoding);
        FUZZ_CHECK(cut.read.ok == whole.read.ok);
        if (cut.read.message == QLatin1String("junk after document element")) {
            // A body that ends the document element early: after it, Expat calls junk a
            // token that a short read showed only in part, where the token seen whole
            // may be an invalid one further on.
            FUZZ_CHECK(!whole.read.ok);
            FUZZ_CHECK(
                whole.read.line > cut.read.line
                || (whole.read.line == cut.read.line && whole.read.column >= cut.read.column));
        } else {
            FUZZ_CHECK(cut.read.message == whole.read.message);
            FUZZ_CHECK(cut.read.line == whole.read.line);
            FUZZ_CHECK(cut.read.column == whole.read.column);
        }
        FUZZ_CHECK(cut.tree == whole.tree);
    }

    if (c.form == Form::Utf32LE || c.form == Form::Ebcdic) {
        FUZZ_CHECK(!whole.read.ok);
        FUZZ_CHECK(whole.read.message
                   == (c.form == Form::Ebcdic ? QStringLiteral("unsupported encoding 'EBCDIC'")
                                              : QStringLiteral("unsupported encoding 'UTF-32LE'")));
        return 0;
    }
    if (!c.qtName) {
        FUZZ_CHECK(!whole.read.ok);
        FUZZ_CHECK(whole.read.message
                   == QStringLiteral("unsupported encoding '%1'").arg(QLatin1String(c.name)));
        return 0;
    }

    // Qt's decoding of the body as Expat meets it, before the end tag, so that a sequence
    // cut short by the end tag is an error as it is for the reader.
    QStringDecoder decoder(c.qtName, QStringConverter::Flag::ConvertInitialBom);
    FUZZ_CHECK(decoder.isValid());
    QString text = decoder.decode(body + closing);
    const bool decoded = !decoder.hasError() && text.endsWith(tail);
    text.chop(tail.size());
    const bool beyondBmp = units || qstrcmp(c.qtName, "UTF-8") == 0;
    if (decoded && isPlain(text, beyondBmp)) {
        FUZZ_CHECK(whole.read.ok);
        FUZZ_CHECK(whole.text == text);
    }
    if (whole.read.ok && !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&'))
        && !text.contains(QLatin1Char('\r'))) {
        FUZZ_CHECK(decoded);
        FUZZ_CHECK(whole.text == text);
    }
    return 0;
}
