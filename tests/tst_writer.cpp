#include <QBuffer>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <memory>

#include <ornxml.h>

#include "testutil.h"

namespace {

// Builds a tree under \a doc (which frees it) and returns the node to write.
using TreeBuilder = TOrnXmlNode* (*)(TOrnXmlNode& doc);

TOrnXmlNode* workedExample(TOrnXmlNode& doc)
{
    auto* config = new TOrnXmlElement(&doc, QStringLiteral("config"));
    config->setAttribute(QStringLiteral("version"), QStringLiteral("2"));
    config->setAttribute(QStringLiteral("name"), QStringLiteral("a b"));
    new TOrnXmlData(config, QStringLiteral("\n  "));
    auto* item = new TOrnXmlElement(config, QStringLiteral("item"));
    item->setAttribute(QStringLiteral("id"), QStringLiteral("1"));
    new TOrnXmlData(item, QStringLiteral("x & y"));
    new TOrnXmlData(config, QStringLiteral("\n"));
    return &doc;
}

// Writes a marker around the element's own output, to show where it is called.
class MarkedElement : public TOrnXmlElement
{
public:
    using TOrnXmlElement::TOrnXmlElement;
    int calls = 0;
    bool output(QTextStream& stream) override
    {
        ++calls;
        stream << "[";
        TOrnXmlElement::output(stream);
        stream << "]";
        return true;
    }
};

// Replaces its subtree by a fixed text.
class OpaqueNode : public TOrnXmlNode
{
public:
    using TOrnXmlNode::TOrnXmlNode;
    bool output(QTextStream& stream) override
    {
        stream << QStringLiteral("{opaque}");
        return true;
    }
};

// Accepts the first \a limit bytes and refuses every write that would go beyond them.
class LimitedDevice : public QIODevice
{
public:
    explicit LimitedDevice(qint64 limit) : mLimit(limit) {}
    QByteArray accepted;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (accepted.size() + size > mLimit)
            return -1;
        accepted.append(data, int(size));
        return size;
    }

private:
    qint64 mLimit;
};

template <class Work> void runOnSmallStack(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(512 * 1024);
    thread->start();
    QVERIFY(thread->wait(600000));
}

} // namespace

Q_DECLARE_METATYPE(TreeBuilder)

class WriterTest : public QObject
{
    Q_OBJECT

private slots:
    void workedExampleBytes_data();
    void workedExampleBytes();
    void shapes_data();
    void shapes();
    void escapes_data();
    void escapes();
    void roundTrip_data();
    void roundTrip();
    void subclassOutputCalled();
    void deepDocument();
    void deviceRefusingWrites_data();
    void deviceRefusingWrites();
    void deviceRefusingLaterWrites_data();
    void deviceRefusingLaterWrites();
};

void WriterTest::workedExampleBytes_data()
{
    QTest::addColumn<bool>("subclassRoot");

    QTest::newRow("plain document node") << false;
    QTest::newRow("document node of a subclass") << true;
}

void WriterTest::workedExampleBytes()
{
    QFETCH(bool, subclassRoot);

    std::unique_ptr<TOrnXmlNode> doc(subclassRoot ? new DocumentNode : new TOrnXmlNode);
    workedExample(*doc);
    const QByteArray expected = xmlDeclaration()
                                + "<config name=\"a b\" version=\"2\">\n  <item id=\"1\">x &amp; "
                                  "y</item>\n</config>";
    QCOMPARE(expected.size(), 113);

    bool streamResult = false;
    const QByteArray viaStream = writeToLatin1Stream(*doc, &streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    const bool deviceResult = doc->write(buffer);
    doc->destroyChildren();

    QCOMPARE(viaStream, expected);
    QVERIFY(streamResult);
    QCOMPARE(buffer.data(), expected);
    QVERIFY(deviceResult);
}

void WriterTest::shapes_data()
{
    QTest::addColumn<TreeBuilder>("build");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("plain node without children")
        << TreeBuilder([](TOrnXmlNode& doc) { return &doc; }) << QByteArray();
    QTest::newRow("element with a null name") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc);
        e->setAttribute(QStringLiteral("a"), QString());
        return &doc;
    }) << QByteArray("< a=\"\"></>");
    QTest::newRow("data node with a null text") << TreeBuilder([](TOrnXmlNode& doc) {
        new TOrnXmlData(&doc, QString());
        return &doc;
    }) << QByteArray();
    QTest::newRow("empty element") << TreeBuilder([](TOrnXmlNode& doc) {
        new TOrnXmlElement(&doc, QStringLiteral("e"));
        return &doc;
    }) << QByteArray("<e></e>");
    QTest::newRow("empty attribute value") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        e->setAttribute(QStringLiteral("a"), QStringLiteral(""));
        return &doc;
    }) << QByteArray("<e a=\"\"></e>");
    QTest::newRow("attributes in name order") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        e->setAttribute(QStringLiteral("b"), QStringLiteral("1"));
        e->setAttribute(QStringLiteral("a"), QStringLiteral("2"));
        e->setAttribute(QStringLiteral("B"), QStringLiteral("3"));
        return &doc;
    }) << QByteArray("<e B=\"3\" a=\"2\" b=\"1\"></e>");
    QTest::newRow("two data nodes back to back") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        new TOrnXmlData(e, QStringLiteral("ab"));
        new TOrnXmlData(e, QStringLiteral("cd"));
        return &doc;
    }) << QByteArray("<e>abcd</e>");
    QTest::newRow("names beyond ASCII") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("\u00e4"));
        e->setAttribute(QStringLiteral("\u00f6"), QStringLiteral("\u20ac"));
        return &doc;
    }) << QByteArray("<\xc3\xa4 \xc3\xb6=\"\xe2\x82\xac\"></\xc3\xa4>");
    QTest::newRow("null entries of a plain node skipped") << TreeBuilder([](TOrnXmlNode& doc) {
        doc.addChild(nullptr);
        auto* inner = new TOrnXmlNode(&doc);
        inner->addChild(nullptr);
        new TOrnXmlElement(inner, QStringLiteral("e"));
        inner->addChild(nullptr);
        return &doc;
    }) << QByteArray("<e></e>");
    QTest::newRow("plain node inside an element") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        auto* plain = new TOrnXmlNode(e);
        new TOrnXmlData(plain, QStringLiteral("in"));
        new TOrnXmlElement(plain, QStringLiteral("f"));
        new TOrnXmlData(e, QStringLiteral("after"));
        return &doc;
    }) << QByteArray("<e>in<f></f>after</e>");
    QTest::newRow("write on an element") << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
        new TOrnXmlData(&doc, QStringLiteral("before"));
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        new TOrnXmlData(e, QStringLiteral("t"));
        new TOrnXmlData(&doc, QStringLiteral("after"));
        return e;
    }) << QByteArray("<e>t</e>");
    QTest::newRow("write on a data node") << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        auto* data = new TOrnXmlData(e, QStringLiteral("a<b"));
        // Children of a data node are not part of its output.
        new TOrnXmlElement(data, QStringLiteral("ignored"));
        return data;
    }) << QByteArray("a&lt;b");
}

void WriterTest::shapes()
{
    QFETCH(TreeBuilder, build);
    QFETCH(QByteArray, body);

    DocumentNode doc;
    TOrnXmlNode* node = build(doc);
    const QByteArray expected = xmlDeclaration() + body;
    QCOMPARE(writeToLatin1Stream(*node), expected);
    QCOMPARE(writeToBytes(*node), expected);
}

void WriterTest::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("asText");
    QTest::addColumn<QByteArray>("asAttribute");

    QTest::newRow("null") << QString() << QByteArray() << QByteArray();
    QTest::newRow("empty") << QStringLiteral("") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QStringLiteral("a b") << QByteArray("a b") << QByteArray("a b");
    QTest::newRow("ampersand") << QStringLiteral("&") << QByteArray("&amp;") << QByteArray("&amp;");
    QTest::newRow("less-than") << QStringLiteral("<") << QByteArray("&lt;") << QByteArray("&lt;");
    QTest::newRow("greater-than") << QStringLiteral(">") << QByteArray("&gt;") << QByteArray(">");
    QTest::newRow("double quote") << QStringLiteral("\"") << QByteArray("\"")
                                  << QByteArray("&quot;");
    QTest::newRow("single quote") << QStringLiteral("'") << QByteArray("'") << QByteArray("'");
    QTest::newRow("reference text escaped again")
        << QStringLiteral("&amp;") << QByteArray("&amp;amp;") << QByteArray("&amp;amp;");
    // A parser normalises these when it reads them raw (a carriage return in text to a
    // line feed, all three in a value to a space), so they go out as references there.
    QTest::newRow("tab, line feed, carriage return")
        << QStringLiteral("\t\n\r") << QByteArray("\t\n&#13;") << QByteArray("&#9;&#10;&#13;");
    QTest::newRow("everything at once")
        << QStringLiteral("a&b<c>d\"e'f") << QByteArray("a&amp;b&lt;c&gt;d\"e'f")
        << QByteArray("a&amp;b&lt;c>d&quot;e'f");
    QTest::newRow("U+00E9") << QStringLiteral("\u00e9") << QByteArray("\xc3\xa9")
                            << QByteArray("\xc3\xa9");
    QTest::newRow("U+20AC") << QStringLiteral("\u20ac") << QByteArray("\xe2\x82\xac")
                            << QByteArray("\xe2\x82\xac");
    QTest::newRow("beyond the BMP")
        << QStringLiteral("\U0001D11E&") << QByteArray("\xf0\x9d\x84\x9e&amp;")
        << QByteArray("\xf0\x9d\x84\x9e&amp;");
    QTest::newRow("U+FFFF, U+0080")
        << QStringLiteral("\uffff\u0080") << QByteArray("\xef\xbf\xbf\xc2\x80")
        << QByteArray("\xef\xbf\xbf\xc2\x80");
}

void WriterTest::escapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, asText);
    QFETCH(QByteArray, asAttribute);

    DocumentNode doc;
    auto* t = new TOrnXmlElement(&doc, QStringLiteral("t"));
    new TOrnXmlData(t, text);
    auto* v = new TOrnXmlElement(&doc, QStringLiteral("v"));
    v->setAttribute(QStringLiteral("a"), text);

    const QByteArray expected =
        xmlDeclaration() + "<t>" + asText + "</t><v a=\"" + asAttribute + "\"></v>";
    QCOMPARE(writeToLatin1Stream(doc), expected);
    QCOMPARE(writeToBytes(doc), expected);
}

void WriterTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("empty element tag") << QByteArray("<a/>") << QByteArray("<a></a>");
    QTest::newRow("prolog, comments and CDATA")
        << QByteArray("<?xml version='1.0'?>\n<!DOCTYPE r>\n<!-- c --><r><?pi x?>a<![CDATA[<&>]]>b"
                      "<!-- d --></r>")
        << QByteArray("<r>a&lt;&amp;&gt;b</r>");
    QTest::newRow("attributes and references")
        << QByteArray("<r z='&quot;&apos;' a=\"&lt;&gt;&amp;\"><x>&#233;&#x1D11E;</x></r>")
        << QByteArray("<r a=\"&lt;>&amp;\" z=\"&quot;'\"><x>\xc3\xa9\xf0\x9d\x84\x9e</x></r>");
    QTest::newRow("whitespace and line ends") << QByteArray("<r>\r\n  <a>\tx </a>\r\n  <b/>\n</r>")
                                              << QByteArray("<r>\n  <a>\tx </a>\n  <b></b>\n</r>");
    QTest::newRow("referenced white space in values and a carriage return in text")
        << QByteArray("<r a='x&#9;&#10;&#13;y'>1&#13;2\r\n3</r>")
        << QByteArray("<r a=\"x&#9;&#10;&#13;y\">1&#13;2\n3</r>");
    QTest::newRow("namespaces")
        << QByteArray("<p:r xmlns:p='u' xmlns='v'><p:a p:k='1'/></p:r>")
        << QByteArray("<p:r xmlns=\"v\" xmlns:p=\"u\"><p:a p:k=\"1\"></p:a></p:r>");
}

void WriterTest::roundTrip()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, written);

    DocumentNode first;
    QVERIFY(readInto(first, xml));
    const QByteArray once = writeToBytes(first);
    QCOMPARE(once, xmlDeclaration() + written);

    DocumentNode second;
    QVERIFY(readInto(second, once));
    QCOMPARE(writeToBytes(second), once);
    QCOMPARE(writeToLatin1Stream(second), once);
}

void WriterTest::subclassOutputCalled()
{
    DocumentNode doc;
    auto* a = new TOrnXmlElement(&doc, QStringLiteral("a"));
    new TOrnXmlData(a, QStringLiteral("x"));
    auto* marked = new MarkedElement(a, QStringLiteral("m"));
    marked->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
    new TOrnXmlData(marked, QStringLiteral("\u00e9"));
    auto* opaque = new OpaqueNode(marked);
    new TOrnXmlElement(opaque, QStringLiteral("hidden"));
    new TOrnXmlData(a, QStringLiteral("y"));
    new OpaqueNode(&doc);

    const QByteArray expected =
        xmlDeclaration() + "<a>x[<m k=\"v\">\xc3\xa9{opaque}</m>]y</a>{opaque}";
    QCOMPARE(writeToLatin1Stream(doc), expected);
    QCOMPARE(marked->calls, 1);
    QCOMPARE(writeToBytes(doc), expected);
    QCOMPARE(marked->calls, 2);

    // Written on its own, the subclass is still reached through the virtual call.
    QCOMPARE(writeToBytes(*marked), xmlDeclaration() + "[<m k=\"v\">\xc3\xa9{opaque}</m>]");
    QCOMPARE(marked->calls, 3);
}

void WriterTest::deepDocument()
{
    constexpr int depth = 1000000;
    const QByteArray expected = xmlDeclaration() + QByteArray("<d>").repeated(depth) + "x"
                                + QByteArray("</d>").repeated(depth);
    QByteArray toDevice;
    QByteArray toStream;
    bool deviceResult = false;
    int childrenLeft = -1;
    runOnSmallStack([&] {
        TOrnXmlNode doc;
        TOrnXmlNode* current = &doc;
        for (int i = 0; i < depth; ++i)
            current = new TOrnXmlElement(current, QStringLiteral("d"));
        new TOrnXmlData(current, QStringLiteral("x"));

        QBuffer buffer(&toDevice);
        buffer.open(QIODevice::WriteOnly);
        deviceResult = doc.write(buffer);
        toStream = writeToLatin1Stream(doc);

        doc.destroyChildren();
        childrenLeft = doc.childCount();
    });
    QVERIFY(deviceResult);
    QCOMPARE(toDevice.size(), 40 + 7 * depth + 1);
    QVERIFY(toDevice == expected);
    QVERIFY(toStream == expected);
    QCOMPARE(childrenLeft, 0);
}

void WriterTest::deviceRefusingWrites_data()
{
    QTest::addColumn<int>("openMode");

    QTest::newRow("not open") << int(QIODevice::NotOpen);
    QTest::newRow("read-only") << int(QIODevice::ReadOnly);
}

void WriterTest::deviceRefusingWrites()
{
    QFETCH(int, openMode);

    TOrnXmlNode doc;
    workedExample(doc);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (openMode != QIODevice::NotOpen)
        QVERIFY(buffer.open(QIODevice::OpenMode(openMode)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QIODevice::write")));
    const bool result = doc.write(buffer);
    doc.destroyChildren();
    QVERIFY(!result);
    QVERIFY(bytes.isEmpty());
}

void WriterTest::deviceRefusingLaterWrites_data()
{
    QTest::addColumn<bool>("subclassRoot");
    QTest::addColumn<int>("limit");

    QTest::newRow("nothing accepted") << false << 0;
    QTest::newRow("declaration accepted, subclass as the document") << true << 40;
    QTest::newRow("start tag accepted, subclass inside") << false << 43;
}

void WriterTest::deviceRefusingLaterWrites()
{
    QFETCH(bool, subclassRoot);
    QFETCH(int, limit);

    std::unique_ptr<TOrnXmlNode> doc(subclassRoot ? new DocumentNode : new TOrnXmlNode);
    auto* a = new TOrnXmlElement(doc.get(), QStringLiteral("a"));
    new OpaqueNode(a);
    LimitedDevice device(limit);
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const bool result = doc->write(device);
    doc->destroyChildren();
    QVERIFY(!result);
    QVERIFY(device.accepted.size() <= limit);
    QVERIFY(xmlDeclaration().startsWith(device.accepted.left(40)));
}

QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writer.moc"
