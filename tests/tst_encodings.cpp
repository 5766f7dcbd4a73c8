// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QTextStream>
#include <QtTest>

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
    void defaultRead_data();
    void defaultRead();
    void stringStream();
    void overloads();
};

namespace {

QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes(littleEndian ? "\xFF\xFE" : "\xFE\xFF", 2);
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

struct Read
{
    bool ok;
    QString message;
    int line = 0;
};

Read readWith(TOrnXmlNode& node, const QByteArray& xml, TOrnXmlNode::ReadOptions options,
              qint64 chunk = 0)
{
    ChunkedDevice device(xml, chunk);
    device.open(QIODevice::ReadOnly);
    Read result;
    result.ok = node.read(device, options, &result.message, &result.line);
    return result;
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
}

void EncodingsTest::declared()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);

    // One byte a read as well: a sequence cut between two reads is Expat's to join.
    for (const qint64 chunk : {qint64(0), qint64(1)}) {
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
    // Expat takes no character beyond U+FFFF from an encoding it is told of.
    QTest::newRow("beyond U+FFFF, through Qt")
        << document("utf8", "\xF0\x9F\x98\x80") << QStringLiteral("not well-formed (invalid token)")
        << 2;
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
