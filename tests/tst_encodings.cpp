// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QElapsedTimer>
#include <QTextStream>
#include <QtTest>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
#include <QTextCodec>
#endif

#include <atomic>
#include <thread>
#include <vector>

#include <ornxml.h>

#include "testdevices.h"
#include "testutil.h"

// Documents in the encodings their declarations (or byte-order marks) name, read with
// TOrnXmlNode::DecodeDeclaredEncoding; and what a read without it says about them.
class EncodingsTest : public QObject
{
    Q_OBJECT

private slots:
    void declared_data();
    void declared();
    void refused_data();
    void refused();
    void eucTw_data();
    void eucTw();
    void latin1Names_data();
    void latin1Names();
    void unreadable_data();
    void unreadable();
    void agreesWithQt_data();
    void agreesWithQt();
    void repeatedReadsAreFast();
    void sharedAcrossThreads();
    void defaultRead_data();
    void defaultRead();
    void stringStream();
    void overloads();
};

namespace {

QByteArray utf16(const QString& text, bool littleEndian, bool mark = true)
{
    QByteArray bytes;
    if (mark)
        bytes = QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF", 2);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

// A document whose element, attribute value and text are \a encoded, in the encoding
// \a name.
QByteArray document(const char* name, const QByteArray& encoded)
{
    return "<?xml version=\"1.0\" encoding=\"" + QByteArray(name) + "\"?>\n<r v=\"" + encoded
           + "\">" + encoded + "</r>";
}

QByteArray utf32(const QString& text, bool littleEndian, bool mark)
{
    QByteArray bytes;
    const auto append = [&](char32_t c) {
        for (int i = 0; i < 4; ++i)
            bytes += char((c >> (littleEndian ? 8 * i : 24 - 8 * i)) & 0xFF);
    };
    if (mark)
        append(0xFEFF);
    for (const char32_t c : text.toUcs4())
        append(c);
    return bytes;
}

// A document in UTF-16 whose element, attribute value and text are \a text, declaring
// \a name.
QByteArray utf16Document(const char* name, const QString& text, bool littleEndian, bool mark = true)
{
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<r v=\"%2\">%2</r>")
            .arg(QLatin1String(name), text);
    return utf16(xml, littleEndian, mark);
}

struct Read
{
    bool ok;
    QString message;
    int line = 0;
    int column = 0;
};

Read readWith(TOrnXmlNode& node, const QByteArray& xml, TOrnXmlNode::ReadOptions options,
              qint64 chunk = 0)
{
    ChunkedDevice device(xml, chunk);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    Read result;
    result.ok = node.read(device, options, &result.message, &result.line, &result.column);
    return result;
}

// How Qt itself encodes \a c under \a name, when it can and decodes the bytes back to
// \a c alone; else empty.
QByteArray qtEncoded(const QByteArray& name, char32_t c)
{
    const QString text = QString::fromUcs4(&c, 1);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringEncoder encoder(name.constData());
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::ConvertInitialBom);
    const QByteArray bytes = encoder.encode(text);
    const QString back = decoder.decode(bytes);
    const bool ok = !encoder.hasError() && !decoder.hasError() && back == text;
#else
    QTextCodec* codec = QTextCodec::codecForName(name);
    QTextCodec::ConverterState toState(QTextCodec::IgnoreHeader);
    QTextCodec::ConverterState fromState(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), int(text.size()), &toState);
    const QString back = codec->toUnicode(bytes.constData(), int(bytes.size()), &fromState);
    const bool ok = toState.invalidChars == 0 && fromState.invalidChars == 0 && back == text;
#endif
    return ok ? bytes : QByteArray();
}

bool qtKnows(const QByteArray& name)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QStringDecoder(name.constData()).isValid();
#else
    return QTextCodec::codecForName(name) != nullptr;
#endif
}

} // namespace

void EncodingsTest::declared_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text");

    // Expat's own.
    QTest::newRow("UTF-8") << document("UTF-8", "\xC3\xA9\xE2\x82\xAC")
                           << QStringLiteral("\u00E9\u20AC");
    QTest::newRow("no declaration is UTF-8")
        << QByteArray("<r v=\"\xC3\xA9\">\xC3\xA9</r>") << QStringLiteral("\u00E9");
    QTest::newRow("ISO-8859-1") << document("ISO-8859-1", "\xE9t\xE9")
                                << QStringLiteral("\u00E9t\u00E9");
    QTest::newRow("US-ASCII, references beyond it")
        << document("US-ASCII", "&#233;&#x20AC;") << QStringLiteral("\u00E9\u20AC");
    const QString sample = QStringLiteral("\u00E9\u0416\u20AC");
    const QByteArray utf16Body = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r v=\""
                                 + sample.toUtf8() + "\">" + sample.toUtf8() + "</r>";
    QTest::newRow("UTF-16LE with BOM") << utf16(QString::fromUtf8(utf16Body), true) << sample;
    QTest::newRow("UTF-16BE with BOM") << utf16(QString::fromUtf8(utf16Body), false) << sample;

    // Through Qt, byte by byte.
    QTest::newRow("ISO-8859-2") << document("ISO-8859-2", "\xB1\xE8\xB9")
                                << QStringLiteral("\u0105\u010D\u0161");
    QTest::newRow("iso-8859-2, in small letters")
        << document("iso-8859-2", "\xB1") << QStringLiteral("\u0105");
    QTest::newRow("ISO-8859-5") << document("ISO-8859-5", "\xB0\xEF")
                                << QStringLiteral("\u0410\u044F");
    QTest::newRow("ISO-8859-15") << document("ISO-8859-15", "\xA4\xBD")
                                 << QStringLiteral("\u20AC\u0153");
    QTest::newRow("windows-1250") << document("windows-1250", "\x8A\x9A\xB9")
                                  << QStringLiteral("\u0160\u0161\u0105");
    QTest::newRow("windows-1251") << document("windows-1251", "\xC0\xFF")
                                  << QStringLiteral("\u0410\u044F");
    QTest::newRow("windows-1252") << document("windows-1252", "\x80\x93\xE9\x94")
                                  << QStringLiteral("\u20AC\u201C\u00E9\u201D");
    QTest::newRow("KOI8-R") << document("KOI8-R", "\xC1\xF1") << QStringLiteral("\u0430\u042F");
    QTest::newRow("KOI8-U") << document("KOI8-U", "\xA4\xA6\xA7\xAD")
                            << QStringLiteral("\u0454\u0456\u0457\u0491");
    QTest::newRow("latin1, a name Expat does not know")
        << document("latin1", "\xE9") << QStringLiteral("\u00E9");
    QTest::newRow("utf8, a name Expat does not know")
        << document("utf8", "\xC3\xA9\xE2\x82\xAC") << QStringLiteral("\u00E9\u20AC");

    // Multi-byte, each first byte giving its sequence's length.
    QTest::newRow("Shift_JIS") << document("Shift_JIS", "\x82\xA0\xB1\x93\xFA")
                               << QStringLiteral("\u3042\uFF71\u65E5");
    QTest::newRow("EUC-JP, two and three bytes")
        << document("EUC-JP", "\xA4\xA2\x8F\xB0\xA1\x8E\xB1")
        << QStringLiteral("\u3042\u4E02\uFF71");
    QTest::newRow("EUC-KR") << document("EUC-KR", "\xB0\xA1") << QStringLiteral("\uAC00");
    QTest::newRow("GBK") << document("GBK", "\xC4\xE3\xBA\xC3") << QStringLiteral("\u4F60\u597D");
    QTest::newRow("Big5") << document("Big5", "\xA4\x40") << QStringLiteral("\u4E00");
    QTest::newRow("CESU-8") << document("CESU-8", "\xC3\xA9\xE2\x82\xAC")
                            << QStringLiteral("\u00E9\u20AC");

    // Other names of Expat's own encodings, handed to Expat's own decoders: UTF-8 and
    // UTF-16 beyond U+FFFF too.
    const QByteArray smile = "\xF0\x9F\x98\x80";
    const QString smiling = QStringLiteral("\u00E9\U0001F600");
    for (const char* name : {"utf8", "UTF8", "unicode-1-1-utf-8", "cp65001"})
        QTest::addRow("%s, beyond U+FFFF", name) << document(name, "\xC3\xA9" + smile) << smiling;
    QTest::newRow("utf8 after a byte-order mark")
        << "\xEF\xBB\xBF" + document("utf8", "\xC3\xA9" + smile) << smiling;
    for (const char* name : {"UCS-2", "ISO-10646-UCS-2", "UTF16", "unicode", "csUnicode"}) {
        QTest::addRow("%s, UTF-16LE with BOM", name)
            << utf16Document(name, smiling, true) << smiling;
        QTest::addRow("%s, UTF-16BE with BOM", name)
            << utf16Document(name, smiling, false) << smiling;
    }
    QTest::newRow("UCS-2, UTF-16LE without BOM")
        << utf16Document("UCS-2", smiling, true, false) << smiling;
    QTest::newRow("UTF16LE, UTF-16LE with BOM")
        << utf16Document("UTF16LE", smiling, true) << smiling;
    for (const char* name : {"ASCII", "ANSI_X3.4-1968", "us", "IBM367", "cp367"})
        QTest::newRow(name) << document(name, "a&#233;") << QStringLiteral("a\u00E9");
    for (const char* name : {"l1", "IBM819", "CP819", "iso-ir-100", "ISO_8859-1"})
        QTest::newRow(name) << document(name, "\xE9t\xE9") << QStringLiteral("\u00E9t\u00E9");
    // The declaration is looked for in the first kilobyte; after it, UTF-8 under another
    // name is still decoded, to U+FFFF.
    QTest::newRow("utf8 declared after the first kilobyte")
        << QByteArray("<?xml version=\"1.0\"" + QByteArray(1100, ' ')
                      + "encoding=\"utf8\"?><r v=\""
                        "\xC3\xA9\xE2\x82\xAC\">\xC3\xA9\xE2\x82\xAC</r>")
        << QStringLiteral("\u00E9\u20AC");

    // Windows' names mean Windows' code pages, where ICU's aliases of the same names
    // give IBM's: in IBM's 949, 0x5C is the won sign and 0x81 0x41 nothing.
    for (const char* name : {"cp949", "CP949", "UHC", "windows-949", "ks_c_5601-1987"})
        QTest::newRow(name) << document(name, "\\\x81\x41\xB0\xA1")
                            << QStringLiteral("\\\uAC02\uAC00");
    QTest::newRow("cp950") << document("cp950", "\xA1\x55\xA1\xC2\xF9\xF9")
                           << QStringLiteral("\uFF5C\u00AF\u2550");
    QTest::newRow("cp874") << document("cp874", "\x80\xA1") << QStringLiteral("\u20AC\u0E01");
    // IBM's PC code pages keep DEL where it is: ICU's tables have U+001A there.
    for (const char* name :
         {"IBM437", "cp850", "IBM852", "IBM866", "Shift_JIS", "cp932", "cp949", "cp950"})
        QTest::addRow("%s, DEL", name) << document(name, "a\x7F") << QStringLiteral("a\u007F");
}

void EncodingsTest::declared()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);

    // A few bytes a read as well: a sequence cut between two reads is Expat's to join, and
    // the declaration is read whole however it arrives.
    for (const qint64 chunk : {qint64(0), qint64(1), qint64(2), qint64(3), qint64(7)}) {
        DocumentNode node;
        const Read read = readWith(node, xml, TOrnXmlNode::DecodeDeclaredEncoding, chunk);
        QVERIFY2(read.ok, qPrintable(read.message));
        QCOMPARE(node.childCount(), 1);
        TOrnXmlNode* root = node.childNodes().at(0);
        QCOMPARE(root->name(), QStringLiteral("r"));
        QCOMPARE(root->data(), text);
        QCOMPARE(root->attribute(QStringLiteral("v")), text);
    }
}

void EncodingsTest::refused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");

    // Refused at the declaration, on its line.
    QTest::newRow("unknown to Qt")
        << document("x-foo", "a") << QStringLiteral("unsupported encoding 'x-foo'") << 1;
    // Qt decodes these, but Expat reads markup byte by byte, and cannot be told of
    // a first byte that starts sequences of two lengths.
    QTest::newRow("UTF-32, ASCII in four bytes")
        << document("UTF-32", "a") << QStringLiteral("unsupported encoding 'UTF-32'") << 1;
    QTest::newRow("GB18030, two and four bytes")
        << document("GB18030", "a") << QStringLiteral("unsupported encoding 'GB18030'") << 1;
    // Describable, but not what the bytes are: refused where they stand.
    QTest::newRow("a byte that Shift_JIS does not use")
        << document("Shift_JIS", "\xA0") << QStringLiteral("not well-formed (invalid token)") << 2;
    // Expat takes no character beyond U+FFFF from an encoding it is told of: not CESU-8's
    // pairs of surrogates, nor UTF-8 under another name when its declaration comes too
    // late to be seen.
    QTest::newRow("beyond U+FFFF, through Qt")
        << document("CESU-8", "\xED\xA0\xBD\xED\xB8\x80")
        << QStringLiteral("not well-formed (invalid token)") << 2;
    QTest::newRow("beyond U+FFFF, utf8 declared after the first kilobyte")
        << QByteArray("<?xml version=\"1.0\"" + QByteArray(1100, ' ')
                      + "encoding=\"utf8\"?>\n<r>\xF0\x9F\x98\x80</r>")
        << QStringLiteral("not well-formed (invalid token)") << 2;
    // A name of UTF-16 is no UTF-16 decoder for a document in bytes.
    QTest::newRow("UCS-2 in bytes")
        << document("UCS-2", "a") << QStringLiteral("unsupported encoding 'UCS-2'") << 1;
    // Where IBM's tables put DEL, U+001C and U+001A stand for themselves, and are no
    // characters of XML.
    for (const char* name : {"IBM437", "cp850", "IBM866", "Shift_JIS", "cp932", "cp949", "cp950"}) {
        QTest::addRow("%s, 0x1C", name)
            << document(name, "\x1C") << QStringLiteral("not well-formed (invalid token)") << 2;
        QTest::addRow("%s, 0x1A", name)
            << document(name, "\x1A") << QStringLiteral("not well-formed (invalid token)") << 2;
    }
    QTest::newRow("beyond US-ASCII")
        << document("US-ASCII", "\xE9") << QStringLiteral("not well-formed (invalid token)") << 2;
}

void EncodingsTest::refused()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    QFETCH(int, line);

    DocumentNode node;
    const Read read = readWith(node, xml, TOrnXmlNode::DecodeDeclaredEncoding);
    QVERIFY(!read.ok);
    QCOMPARE(read.message, message);
    QCOMPARE(read.line, line);
}

void EncodingsTest::eucTw_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("plane 1, two bytes") << QByteArray("\xC4\xA1") << QStringLiteral("\u4E00");
    // 0x8E, the plane, and two bytes: the second byte of a sequence is every byte that
    // starts one, not only the usual trail bytes.
    QTest::newRow("plane 2, first") << QByteArray("\x8E\xA2\xA1\xA1") << QStringLiteral("\u4E42");
    QTest::newRow("plane 2, last") << QByteArray("\x8E\xA2\xF2\xC4") << QStringLiteral("\u9F98");
    QTest::newRow("plane 3") << QByteArray("\x8E\xA3\xA1\xA1") << QStringLiteral("\u4E28");
}

void EncodingsTest::eucTw()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    if (!qtKnows("EUC-TW")) {
        // QSKIP with one argument is not pedantic-clean with clang.
        QTest::qSkip("this Qt does not decode EUC-TW", __FILE__, __LINE__);
        return;
    }

    DocumentNode node;
    const Read read =
        readWith(node, document("EUC-TW", bytes), TOrnXmlNode::DecodeDeclaredEncoding);
    QVERIFY2(read.ok, qPrintable(read.message));
    QCOMPARE(node.childNodes().at(0)->data(), text);
}

void EncodingsTest::latin1Names_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const char* name : {"latin1", "l1", "IBM819", "CP819", "iso-ir-100", "ISO_8859-1"})
        QTest::newRow(name) << QByteArray(name);
}

// Under every name, Expat's own ISO-8859-1 decoder is checked as it is under its own name,
// for the name characters it alone takes.
void EncodingsTest::latin1Names()
{
    QFETCH(QByteArray, name);
    const QByteArray body = "\n<a\xAA k='1'/>";
    DocumentNode own;
    const Read expected = readWith(own, "<?xml version='1.0' encoding='ISO-8859-1'?>" + body,
                                   TOrnXmlNode::DecodeDeclaredEncoding);
    QVERIFY(!expected.ok);
    DocumentNode other;
    const Read read = readWith(other, "<?xml version='1.0' encoding='" + name + "'?>" + body,
                               TOrnXmlNode::DecodeDeclaredEncoding);
    QCOMPARE(read.ok, expected.ok);
    QCOMPARE(read.message, expected.message);
    QCOMPARE(read.line, expected.line);
    QCOMPARE(read.column, expected.column);
}

void EncodingsTest::unreadable_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("encoding");

    const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-32\"?><r/>");
    QTest::newRow("UTF-32BE with BOM") << utf32(body, false, true) << QStringLiteral("UTF-32BE");
    QTest::newRow("UTF-32LE with BOM") << utf32(body, true, true) << QStringLiteral("UTF-32LE");
    QTest::newRow("UTF-32BE without BOM")
        << utf32(QStringLiteral("<r/>"), false, false) << QStringLiteral("UTF-32BE");
    QTest::newRow("UTF-32LE without BOM")
        << utf32(QStringLiteral("<r/>"), true, false) << QStringLiteral("UTF-32LE");
    // <?xml version="1.0" encoding="IBM037"?><r/>
    QTest::newRow("EBCDIC") << QByteArray::fromHex(
        "4c6fa7949340a58599a28996957e7ff14bf07f4085958396"
        "848995877e7fc9c2d4f0f3f77f6f6e4c99616e")
                            << QStringLiteral("EBCDIC");
}

// Expat reads neither UTF-32 nor EBCDIC: the message says what the document is, rather
// than that its first byte is not a token.
void EncodingsTest::unreadable()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, encoding);

    for (const qint64 chunk : {qint64(0), qint64(1)}) {
        DocumentNode node;
        Read read = readWith(node, xml, TOrnXmlNode::DecodeDeclaredEncoding, chunk);
        QVERIFY(!read.ok);
        QCOMPARE(read.message, QStringLiteral("unsupported encoding '%1'").arg(encoding));
        QCOMPARE(read.line, 1);
        QCOMPARE(read.column, 1);
        QCOMPARE(node.childCount(), 0);

        // Read as UTF-8, it fails as it always did, and the message says why.
        read = readWith(node, xml, TOrnXmlNode::DefaultRead, chunk);
        QVERIFY(!read.ok);
        QVERIFY2(
            read.message.endsWith(
                QStringLiteral(" (the document is in %1, an unsupported encoding)").arg(encoding)),
            qPrintable(read.message));
        QCOMPARE(read.line, 1);
    }
}

void EncodingsTest::agreesWithQt_data()
{
    QTest::addColumn<QByteArray>("name");
    // The name under which Qt decodes as the document's name means.
    QTest::addColumn<QByteArray>("qtName");

    for (const char* name :
         {"ISO-8859-2",   "ISO-8859-5",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",
          "ISO-8859-15",  "windows-1250", "windows-1251", "windows-1253", "windows-1255",
          "windows-1256", "KOI8-R",       "KOI8-U",       "IBM437",       "IBM850",
          "IBM866",       "macintosh",    "TIS-620",      "windows-874",  "Shift_JIS",
          "cp932",        "EUC-JP",       "EUC-KR",       "windows-949",  "GBK",
          "GB2312",       "Big5",         "Big5-HKSCS",   "EUC-TW",       "CESU-8",
          "utf8",         "ASCII",        "latin1"})
        QTest::newRow(name) << QByteArray(name) << QByteArray(name);
    QTest::newRow("cp949") << QByteArrayLiteral("cp949") << QByteArrayLiteral("windows-949");
    QTest::newRow("cp950") << QByteArrayLiteral("cp950") << QByteArrayLiteral("windows-950");
    QTest::newRow("cp874") << QByteArrayLiteral("cp874") << QByteArrayLiteral("windows-874");
}

// The characters of each encoding that Qt encodes and decodes back, from a spread of
// scripts and symbols, read as Qt decodes them.
void EncodingsTest::agreesWithQt()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, qtName);
    if (!qtKnows(qtName)) {
        // QSKIP with one argument is not pedantic-clean with clang.
        QTest::qSkip("this Qt does not decode the encoding", __FILE__, __LINE__);
        return;
    }

    struct Range
    {
        char32_t first;
        char32_t last;
        char32_t step;
    };
    static constexpr Range kRanges[] = {
        {0x20, 0x7E, 1},     {0xA0, 0x7FF, 1},    {0x900, 0xE7F, 3},    {0x1E00, 0x1FFF, 5},
        {0x2000, 0x2BFF, 3}, {0x3000, 0x33FF, 1}, {0x4E00, 0x9FFF, 37}, {0xAC00, 0xD7A3, 53},
        {0xF900, 0xFAFF, 7}, {0xFF00, 0xFFEF, 1}};
    QString text;
    QByteArray encoded;
    for (const Range& range : kRanges) {
        for (char32_t c = range.first; c <= range.last; c += range.step) {
            if (c == '<' || c == '&' || c == '>')
                continue;
            const QByteArray bytes = qtEncoded(qtName, c);
            if (bytes.isEmpty())
                continue;
            text += QString::fromUcs4(&c, 1);
            encoded += bytes;
        }
    }
    QVERIFY(text.size() >= 92); // ASCII's printable characters but the markup

    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n<r>" + encoded + "</r>";
    for (const qint64 chunk : {qint64(0), qint64(1), qint64(3)}) {
        DocumentNode node;
        const Read read = readWith(node, xml, TOrnXmlNode::DecodeDeclaredEncoding, chunk);
        QVERIFY2(read.ok, qPrintable(read.message));
        QCOMPARE(node.childNodes().at(0)->data(), text);
    }
}

void EncodingsTest::repeatedReadsAreFast()
{
    // Each of these once cost a millisecond or more a read, ASCII under that name 11 ms,
    // while the decoder was asked about every byte on every read: after its first use,
    // a small document costs about what one in UTF-8 does, a few microseconds.
    const char* const names[] = {"ASCII", "ISO-8859-8", "EUC-KR", "EUC-JP", "CESU-8"};
    std::vector<QByteArray> documents;
    for (const char* name : names) {
        documents.push_back(document(name, "a"));
        DocumentNode node;
        const Read read = readWith(node, documents.back(), TOrnXmlNode::DecodeDeclaredEncoding);
        QVERIFY2(read.ok, qPrintable(read.message));
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 200; ++i) {
        for (const QByteArray& xml : documents) {
            DocumentNode node;
            QVERIFY(readWith(node, xml, TOrnXmlNode::DecodeDeclaredEncoding).ok);
        }
    }
    QVERIFY2(timer.elapsed() < 500, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
}

// The description of an encoding is built once for the process and shared: threads
// that all use an encoding for the first time at once each read it right.
void EncodingsTest::sharedAcrossThreads()
{
    struct Case
    {
        const char* name; // used by no other test here, so that the threads use it first
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases = {
        {"x-euc-jp", "\xA4\xA2\x8F\xB0\xA1\x8E\xB1", QStringLiteral("\u3042\u4E02\uFF71")},
        {"windows-1257", "\xE0\xFE", QStringLiteral("\u0105\u017E")},
        {"csShiftJIS", "\x82\xA0\xB1\x93\xFA", QStringLiteral("\u3042\uFF71\u65E5")},
        {"IBM852", "\xA5\x7F", QStringLiteral("\u0105\u007F")}};
    std::vector<QByteArray> documents;
    for (const Case& c : cases)
        documents.push_back(document(c.name, c.bytes));

    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 25; ++i) {
                const std::size_t which = std::size_t(t + i) % cases.size();
                DocumentNode node;
                if (!readWith(node, documents[which], TOrnXmlNode::DecodeDeclaredEncoding).ok
                    || node.childNodes().at(0)->data() != cases[which].text)
                    ++wrong;
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void EncodingsTest::defaultRead_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin-1, not UTF-8")
        << document("ISO-8859-1", "\xE9") << false
        << QStringLiteral("not well-formed (invalid token) (the document declares encoding "
                          "'ISO-8859-1'; it was read as UTF-8)")
        << QString();
    QTest::newRow("declared UTF-8, not UTF-8")
        << document("utf-8", "\xE9") << false << QStringLiteral("not well-formed (invalid token)")
        << QString();
    QTest::newRow("no declaration, not UTF-8")
        << QByteArray("<r>\xE9</r>") << false << QStringLiteral("not well-formed (invalid token)")
        << QString();
    // The declaration is no error: a document that is also UTF-8 reads as such.
    QTest::newRow("windows-1252 in ASCII alone")
        << document("windows-1252", "a") << true << QString() << QStringLiteral("a");
    QTest::newRow("Latin-1 that happens to be UTF-8")
        << document("ISO-8859-1", "\xC3\xA9") << true << QString() << QStringLiteral("\u00E9");
}

void EncodingsTest::defaultRead()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(QString, text);

    DocumentNode node;
    const Read read = readWith(node, xml, TOrnXmlNode::DefaultRead);
    QCOMPARE(read.ok, ok);
    QCOMPARE(read.message, message);
    if (ok)
        QCOMPARE(node.childNodes().at(0)->data(), text);

    // The form without options reads the same.
    DocumentNode plain;
    QCOMPARE(readInto(plain, xml), ok);
    QCOMPARE(writeToBytes(plain), writeToBytes(node));
}

void EncodingsTest::stringStream()
{
    // The string holds characters, decoded already: the declaration no longer applies.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00E9</r>");
    QTextStream stream(&xml);
    DocumentNode node;
    QVERIFY(node.read(stream, TOrnXmlNode::DecodeDeclaredEncoding));
    QCOMPARE(node.childNodes().at(0)->data(), QStringLiteral("\u00E9"));

    // A stream on a device decodes the device's bytes as declared.
    QByteArray bytes = document("ISO-8859-1", "\xE9");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTextStream deviceStream(&buffer);
    DocumentNode fromDevice;
    QVERIFY(fromDevice.read(deviceStream, TOrnXmlNode::DecodeDeclaredEncoding));
    QCOMPARE(fromDevice.childNodes().at(0)->data(), QStringLiteral("\u00E9"));
}

void EncodingsTest::overloads()
{
    // Calls written before the options existed still mean what they meant: 0 and
    // nullptr go to the message pointer, not to the options.
    QByteArray bytes = document("ISO-8859-1", "\xE9");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString message;
    int line = -1;
    DocumentNode node;
    QVERIFY(!node.read(buffer, nullptr));
    buffer.seek(0);
    QVERIFY(!node.read(buffer, 0));
    buffer.seek(0);
    QVERIFY(!node.read(buffer, nullptr, &line));
    QCOMPARE(line, 2);
    buffer.seek(0);
    QVERIFY(!node.read(buffer, &message));
    QVERIFY(message.startsWith(QStringLiteral("not well-formed")));
    node.destroyChildren();
    buffer.seek(0);
    QVERIFY(node.read(buffer, TOrnXmlNode::DecodeDeclaredEncoding));
    buffer.seek(0);
    QVERIFY(node.read(buffer, TOrnXmlNode::DecodeDeclaredEncoding | TOrnXmlNode::KeepComments,
                      &message));
    QCOMPARE(node.childCount(), 2);
}

QTEST_GUILESS_MAIN(EncodingsTest)
#include "tst_encodings.moc"
