// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include <ornxml.h>

#include "smallstack.h"
#include "testutil.h"

namespace {

// Builds a tree under \a doc (which frees it) and returns the node to write.
using TreeBuilder = TOrnXmlNode* (*)(TOrnXmlNode& doc);

// Builds the tree with the parent passed to each constructor, which is what links a node into it.
// The document node itself is returned, so writing covers the declaration and everything below,
// 113 bytes in all as workedExampleBytes() checks.
TOrnXmlNode* workedExample(TOrnXmlNode& doc)
{
    auto* config = new TOrnXmlElement(&doc, QStringLiteral("config"));
    // The version is set before the name on purpose: the expected output has name first, so the
    // row also shows that attributes come out in key order and not in the order of the calls.
    config->setAttribute(QStringLiteral("version"), QStringLiteral("2"));
    config->setAttribute(QStringLiteral("name"), QStringLiteral("a b"));
    // The line breaks of the expected bytes are data nodes of the tree itself. Without an indent
    // the writer adds no white space of its own, so leaving these nodes out would shorten the
    // output by four bytes.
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
    // Counts calls of output(), so that a test can tell one call per write from none or several.
    // It is not reset between writes: subclassOutputCalled() sees 1, 2 and then 3.
    int calls = 0;
    bool output(QTextStream& stream) override
    {
        ++calls;
        stream << "[";
        // The qualified call reaches the library's version directly. An unqualified output(stream)
        // would be dispatched to this override again and recurse without end. The start tag, the
        // children and the end tag all come out here, which is why they stand between the
        // brackets.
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
        // Nothing here visits the children, so an element placed below this node must be missing
        // from the output; subclassOutputCalled() puts one named hidden there to show it.
        stream << QStringLiteral("{opaque}");
        return true;
    }
};

// Accepts the first \a limit bytes and refuses every write that would go beyond them.
class LimitedDevice : public QIODevice
{
public:
    // The limit counts bytes over the life of the device, not per write.
    explicit LimitedDevice(qint64 limit) : mLimit(limit) {}
    QByteArray accepted;

protected:
    // A QIODevice has to implement reading too; -1 reports that there is nothing to read, as these
    // tests just write.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A write is taken whole or refused whole. With a limit of 43 and 40 bytes accepted, 3
        // more bytes fit (43 is not greater than 43), while a write of 4 is refused and leaves the
        // accepted bytes as they were. The -1 is how a QIODevice learns of the error.
        if (accepted.size() + size > mLimit)
            return -1;
        accepted.append(data, int(size));
        return size;
    }

private:
    qint64 mLimit;
};

// A data node of a caller's class that keeps the library's output().
class TaggedData : public TOrnXmlData
{
public:
    using TOrnXmlData::TOrnXmlData;
};

// Takes every byte and keeps only their number and the last few, so that writing
// gigabytes does not need gigabytes more to hold them.
class CountingDevice : public QIODevice
{
public:
    // A qint64, because textOverTwoGigabytes() sends more bytes than an int can count.
    qint64 count = 0;
    QByteArray tail;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        count += size;
        // Up to 16 bytes are taken from the end of this write, appended to the old tail, and the
        // result is cut to its last 16. A write of 2 bytes therefore keeps 14 old ones, and one of
        // 20 bytes replaces the tail entirely. The cast to int cannot overflow, as keep is at most
        // 16.
        const qint64 keep = std::min<qint64>(size, 16);
        tail = (tail + QByteArray(data + size - keep, int(keep))).right(16);
        return size;
    }
};

// Available memory in bytes, from /proc/meminfo; 0 when it cannot be told.
qint64 availableMemory()
{
    // On a platform without this file the open fails and the result is 0, which makes the test
    // asking for gigabytes skip itself instead of running out of memory.
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The label is 13 characters long, so mid(13) starts right after its colon. From
    // "MemAvailable:   8000000 kB" the trimmed rest is "8000000 kB", its first word is 8000000,
    // and multiplying by 1024 turns the kB into 8192000000 bytes.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Where a tree holds a text, for the tables that put one text in every place.
enum class Place { ElementName, AttributeName, AttributeValue, Text };

// One element holding \a text at \a place, under \a doc.
TOrnXmlElement* elementWith(TOrnXmlNode& doc, Place place, const QString& text)
{
    // Outside the tested place the element uses plain ASCII names and values, so the text under
    // test is the one thing that can make the output invalid.
    auto* e = new TOrnXmlElement(&doc, place == Place::ElementName ? text : QStringLiteral("e"));
    if (place == Place::AttributeName)
        e->setAttribute(text, QStringLiteral("v"));
    if (place == Place::AttributeValue)
        e->setAttribute(QStringLiteral("a"), text);
    if (place == Place::Text)
        new TOrnXmlData(e, text);
    // The caller gets a pointer into the tree and must not delete it; the element belongs to doc.
    return e;
}

// The text at \a place of the element that elementWith() built, as a tree read back
// holds it.
QString textAt(TOrnXmlNode& doc, Place place)
{
    // The cast relies on the first child being an element, and value(0) yields null for an empty
    // child list. Callers therefore come here after a successful read: checkWritten() tests the
    // read result first, and longTexts() stops when reading fails.
    auto* e = static_cast<TOrnXmlElement*>(doc.childNodes().value(0));
    switch (place) {
    case Place::ElementName:
        return e->name();
    case Place::AttributeName:
        // firstKey() needs a map that is not empty. The element written for this place carries
        // exactly one attribute, so its first key is the name under test.
        return e->attributes().firstKey();
    case Place::AttributeValue:
        return e->attribute(QStringLiteral("a"));
    case Place::Text:
        break;
    }
    return e->data();
}

} // namespace

// The test tables store these types in QVariant-like columns, and addColumn() and QFETCH need them
// known to the meta-type system. The macro specialises a Qt template, so it has to stand at global
// scope, after the unnamed namespace has been closed.
Q_DECLARE_METATYPE(TreeBuilder)
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(TOrnXmlNode::ReadOptions)

class WriterTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data is not run
    // as a test; it fills the table for the slot of the same name, which then runs once per row.
    void workedExampleBytes_data();
    void workedExampleBytes();
    void shapes_data();
    void shapes();
    void escapes_data();
    void escapes();
    void roundTrip_data();
    void roundTrip();
    void subclassOutputCalled();
    void names_data();
    void names();
    void characters_data();
    void characters();
    void unreadableTrees_data();
    void unreadableTrees();
    void longTexts_data();
    void longTexts();
    void manyTextsOfEveryLength();
    void textOverTwoGigabytes();
    void deepDocument();
    void deviceRefusingWrites_data();
    void deviceRefusingWrites();
    void deviceRefusingLaterWrites_data();
    void deviceRefusingLaterWrites();
    void indented_data();
    void indented();
    void indentedReadDocuments_data();
    void indentedReadDocuments();
    void indentedSubclasses();
    void indentedDeepDocument();
};

void WriterTest::workedExampleBytes_data()
{
    // The root's class is the variable: the same tree and the same 113 bytes are expected whether
    // write() is called on the library's own class or on a subclass of it.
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
    // Guards the expectation itself: 40 bytes of declaration, 31 of the config start tag, 3 of
    // line break and spaces, 13 + 9 + 7 for the item, 1 line break and 9 for the end tag make 113.
    QCOMPARE(expected.size(), 113);

    // Starts as the wrong answer, so that a result which is not passed on fails the check below.
    bool streamResult = false;
    const QByteArray viaStream = writeToLatin1Stream(*doc, &streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    const bool deviceResult = doc->write(buffer);
    // The tree is freed before the checks, because a failing QCOMPARE returns from the function at
    // once and would skip this call.
    doc->destroyChildren();

    QCOMPARE(viaStream, expected);
    QVERIFY(streamResult);
    QCOMPARE(buffer.data(), expected);
    QVERIFY(deviceResult);
}

void WriterTest::shapes_data()
{
    // Each row gives a function that builds the tree and returns the node to write, so a row can
    // write a part of its tree. The body is what must follow the declaration.
    QTest::addColumn<TreeBuilder>("build");
    QTest::addColumn<QByteArray>("body");

    // The explicit TreeBuilder() turns the lambda into a function pointer. Without it the table
    // would be handed the lambda's own type, which matches no column. It also means that the
    // lambdas cannot capture anything.
    QTest::newRow("plain node without children")
        << TreeBuilder([](TOrnXmlNode& doc) { return &doc; }) << QByteArray();
    QTest::newRow("data node with a null text") << TreeBuilder([](TOrnXmlNode& doc) {
        // A null string must give no bytes at all, just as a text of length zero does.
        new TOrnXmlData(&doc, QString());
        return &doc;
    }) << QByteArray();
    QTest::newRow("empty element") << TreeBuilder([](TOrnXmlNode& doc) {
        new TOrnXmlElement(&doc, QStringLiteral("e"));
        return &doc;
    }) << QByteArray("<e></e>");
    QTest::newRow("empty attribute value") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        // A value that is empty still writes its quotes; the attribute is not left out.
        e->setAttribute(QStringLiteral("a"), QStringLiteral(""));
        return &doc;
    }) << QByteArray("<e a=\"\"></e>");
    QTest::newRow("attributes in name order") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        e->setAttribute(QStringLiteral("b"), QStringLiteral("1"));
        e->setAttribute(QStringLiteral("a"), QStringLiteral("2"));
        // Keys compare by code unit, so the upper-case B (0x42) comes before a (0x61) and b
        // (0x62), whatever the order of the calls was.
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
        // The names and the value need two and three bytes in UTF-8: U+00E4 is c3 a4, U+00F6 is c3
        // b6 and U+20AC is e2 82 ac. shapes() expects these bytes from the Latin-1 stream as well
        // as from the device.
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("\u00e4"));
        e->setAttribute(QStringLiteral("\u00f6"), QStringLiteral("\u20ac"));
        return &doc;
    }) << QByteArray("<\xc3\xa4 \xc3\xb6=\"\xe2\x82\xac\"></\xc3\xa4>");
    QTest::newRow("null entries of a plain node skipped") << TreeBuilder([](TOrnXmlNode& doc) {
        // Null entries stand before, between and after the real children, at two levels, so the
        // walk has to step over them wherever they occur and still reach the element.
        doc.addChild(nullptr);
        auto* inner = new TOrnXmlNode(&doc);
        inner->addChild(nullptr);
        new TOrnXmlElement(inner, QStringLiteral("e"));
        inner->addChild(nullptr);
        return &doc;
    }) << QByteArray("<e></e>");
    QTest::newRow("plain node inside an element") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        // A plain node has no tags of its own. Its children appear where it stands, so "in" and
        // the f element come out ahead of the text added to e after it.
        auto* plain = new TOrnXmlNode(e);
        new TOrnXmlData(plain, QStringLiteral("in"));
        new TOrnXmlElement(plain, QStringLiteral("f"));
        new TOrnXmlData(e, QStringLiteral("after"));
        return &doc;
    }) << QByteArray("<e>in<f></f>after</e>");
    // The return type is spelled out because a lambda returning TOrnXmlElement* does not convert
    // to a TreeBuilder, whose return type is TOrnXmlNode*.
    QTest::newRow("write on an element") << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
        new TOrnXmlData(&doc, QStringLiteral("before"));
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        new TOrnXmlData(e, QStringLiteral("t"));
        new TOrnXmlData(&doc, QStringLiteral("after"));
        // Returning the element makes it the start of the output: the declaration is still
        // written, but the texts on either side of it under doc must be absent.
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

    // The root has to outlive node, which points into its tree.
    DocumentNode doc;
    TOrnXmlNode* node = build(doc);
    const QByteArray expected = xmlDeclaration() + body;
    bool streamResult = false;
    // The stream is written first and the device second, from the same tree, so a write that
    // changed the tree would show up in the second comparison.
    QCOMPARE(writeToLatin1Stream(*node, &streamResult), expected);
    QVERIFY(streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(node->write(buffer));
    QCOMPARE(buffer.data(), expected);
}

void WriterTest::escapes_data()
{
    // One input with two expected forms, since text and attribute values do not escape the same
    // characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("asText");
    QTest::addColumn<QByteArray>("asAttribute");

    QTest::newRow("null") << QString() << QByteArray() << QByteArray();
    QTest::newRow("empty") << QStringLiteral("") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QStringLiteral("a b") << QByteArray("a b") << QByteArray("a b");
    QTest::newRow("ampersand") << QStringLiteral("&") << QByteArray("&amp;") << QByteArray("&amp;");
    QTest::newRow("less-than") << QStringLiteral("<") << QByteArray("&lt;") << QByteArray("&lt;");
    // This row and the next are opposites: > is escaped in text and left alone in a value, while
    // the double quote is escaped in a value, where it would end the value, and left alone in
    // text.
    QTest::newRow("greater-than") << QStringLiteral(">") << QByteArray("&gt;") << QByteArray(">");
    QTest::newRow("double quote") << QStringLiteral("\"") << QByteArray("\"")
                                  << QByteArray("&quot;");
    QTest::newRow("single quote") << QStringLiteral("'") << QByteArray("'") << QByteArray("'");
    // The writer does not recognise references in its input. The first character is an ampersand
    // and becomes &amp;, the remaining "amp;" is plain text, so reading the output gives the
    // original five characters back.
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
    // The character is a surrogate pair in the QString and must become one sequence of four bytes,
    // f0 9d 84 9e. Encoding the two halves separately could not give that. The ampersand after it
    // checks that escaping resumes at the right place.
    QTest::newRow("beyond the BMP")
        << QStringLiteral("\U0001D11E&") << QByteArray("\xf0\x9d\x84\x9e&amp;")
        << QByteArray("\xf0\x9d\x84\x9e&amp;");
    // These are the last code point of three bytes and one of the first of two. U+FFFF is no XML
    // character, yet its bytes are still written; escapes() compares bytes, and the false result
    // for it is checked through characters_data().
    QTest::newRow("U+FFFF, U+0080")
        << QStringLiteral("\uffff\u0080") << QByteArray("\xef\xbf\xbf\xc2\x80")
        << QByteArray("\xef\xbf\xbf\xc2\x80");
}

void WriterTest::escapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, asText);
    QFETCH(QByteArray, asAttribute);

    // Both forms are checked in one document: for an ampersand the body is <t>&amp;</t><v
    // a="&amp;"></v>. Two top-level elements are fine here, as this output is not read back.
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
    // The first column is arbitrary input and the second the form the writer settles on, without
    // the declaration. Reading that form and writing it again must change nothing.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("written");

    // The writer has no short form for an element without children, so the tag is expanded.
    QTest::newRow("empty element tag") << QByteArray("<a/>") << QByteArray("<a></a>");
    // The prolog, the comments and the instruction leave no trace, and the CDATA section becomes
    // ordinary escaped text joined with its neighbours.
    QTest::newRow("prolog, comments and CDATA")
        << QByteArray("<?xml version='1.0'?>\n<!DOCTYPE r>\n<!-- c --><r><?pi x?>a<![CDATA[<&>]]>b"
                      "<!-- d --></r>")
        << QByteArray("<r>a&lt;&amp;&gt;b</r>");
    // The attributes change order, references that are not needed turn into plain characters (the
    // apostrophe, and > in a value), and numeric references become UTF-8 bytes.
    QTest::newRow("attributes and references")
        << QByteArray("<r z='&quot;&apos;' a=\"&lt;&gt;&amp;\"><x>&#233;&#x1D11E;</x></r>")
        << QByteArray("<r a=\"&lt;>&amp;\" z=\"&quot;'\"><x>\xc3\xa9\xf0\x9d\x84\x9e</x></r>");
    // An XML parser turns each CR LF into a single line feed, so no carriage return is left to
    // write.
    QTest::newRow("whitespace and line ends") << QByteArray("<r>\r\n  <a>\tx </a>\r\n  <b/>\n</r>")
                                              << QByteArray("<r>\n  <a>\tx </a>\n  <b></b>\n</r>");
    // The referenced carriage return is kept as a character by the parser and must go out as a
    // reference again; written raw it would read back as a line feed. The raw CR LF in the same
    // text shows the difference, becoming one line feed.
    QTest::newRow("referenced white space in values and a carriage return in text")
        << QByteArray("<r a='x&#9;&#10;&#13;y'>1&#13;2\r\n3</r>")
        << QByteArray("<r a=\"x&#9;&#10;&#13;y\">1&#13;2\n3</r>");
    // Namespace declarations are handled as ordinary attributes and prefixes as part of the name.
    // In key order xmlns precedes xmlns:p, which it is a prefix of.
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
    // The second pass starts from the writer's own output, so equality here shows a fixed point
    // and not just one correct translation.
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
    // Text beyond ASCII inside the subclass makes the stream carry the marks written by the
    // override and the library's UTF-8 bytes side by side, in the right order and each encoded
    // once.
    new TOrnXmlData(marked, QStringLiteral("\u00e9"));
    auto* opaque = new OpaqueNode(marked);
    new TOrnXmlElement(opaque, QStringLiteral("hidden"));
    new TOrnXmlData(a, QStringLiteral("y"));
    // A second one at the top level covers a subclass that is a direct child of the node being
    // written.
    new OpaqueNode(&doc);

    const QByteArray expected =
        xmlDeclaration() + "<a>x[<m k=\"v\">\xc3\xa9{opaque}</m>]y</a>{opaque}";
    QCOMPARE(writeToLatin1Stream(doc), expected);
    // The counter grows by one with each write, so the library reaches the override exactly once
    // per write, through either overload.
    QCOMPARE(marked->calls, 1);
    QCOMPARE(writeToBytes(doc), expected);
    QCOMPARE(marked->calls, 2);

    // Written on its own, the subclass is still reached through the virtual call.
    QCOMPARE(writeToBytes(*marked), xmlDeclaration() + "[<m k=\"v\">\xc3\xa9{opaque}</m>]");
    QCOMPARE(marked->calls, 3);
}

namespace {

// Writes \a text at \a place through both overloads: the same bytes, and the result
// \a valid from both. When valid and \a readsBack, the bytes read back give the text.
void checkWritten(Place place, const QString& text, bool valid, bool readsBack)
{
    DocumentNode doc;
    elementWith(doc, place, text);
    // The opposite of the expected result, so a flag that was left untouched cannot pass for a
    // correct one.
    bool streamResult = !valid;
    const QByteArray viaStream = writeToLatin1Stream(doc, &streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    const bool deviceResult = doc.write(buffer);
    // The bytes are compared for invalid trees too: a name or character that XML cannot carry
    // changes the result to false but does not shorten the output.
    QCOMPARE(buffer.data(), viaStream);
    QCOMPARE(streamResult, valid);
    QCOMPARE(deviceResult, valid);

    // Output that is not valid is refused by the reader, or gives another text (a
    // lone surrogate reaches UTF-8 as U+FFFD).
    DocumentNode back;
    const bool read = readInto(back, viaStream);
    if (valid && readsBack) {
        QVERIFY(read);
        // For a null or empty text it is enough that the output can be read; what the reader makes
        // of it is not compared.
        if (!text.isEmpty())
            QCOMPARE(textAt(back, place), text);
    } else {
        // The order of the two conditions matters: textAt() needs an element in the tree, and that
        // is certain only after a successful read. Valid output that the reader cannot take, such
        // as a name in a supplementary plane, is checked here as well.
        QVERIFY(!read || textAt(back, place) != text);
    }
}

} // namespace

void WriterTest::names_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("readsBack");

    struct Row
    {
        const char* what;
        QString name;
        // What both write() overloads must return for this name.
        bool valid;
        // Has a meaning for valid names alone: checkWritten() combines it with valid, and takes
        // the other branch when either is false.
        bool readsBack;
    };
    const Row rows[] = {
        {"null", QString(), false, false},
        {"empty", QStringLiteral(""), false, false},
        {"letters", QStringLiteral("abc"), true, true},
        // The reader's parser is not namespace-aware: a colon is a name character.
        {"colons anywhere", QStringLiteral(":a:b:"), true, true},
        {"underscore first, digit, hyphen and dot after", QStringLiteral("_a1-.b"), true, true},
        {"beyond ASCII", QStringLiteral("\u00e9t\u00e9\u00b7\u0300"), true, true},
        {"space inside", QStringLiteral("bad name"), false, false},
        {"digit first", QStringLiteral("1a"), false, false},
        {"hyphen first", QStringLiteral("-a"), false, false},
        {"dot first", QStringLiteral(".a"), false, false},
        {"middle dot first", QStringLiteral("\u00b7a"), false, false},
        {"combining mark first", QStringLiteral("\u0300a"), false, false},
        {"less-than inside", QStringLiteral("a<b"), false, false},
        {"equals sign inside", QStringLiteral("a=b"), false, false},
        {"double quote inside", QStringLiteral("a\"b"), false, false},
        {"multiplication sign inside", QStringLiteral("a\u00d7"), false, false},
        {"control character inside", QStringLiteral("a") + QChar(1), false, false},
        {"U+FFFE inside", QStringLiteral("a") + QChar(0xFFFE), false, false},
        {"lone surrogate inside", QStringLiteral("a") + QChar(0xD800), false, false},
        {"plane 15 inside", QStringLiteral("a\U000F0000"), false, false},
        // A name of XML 1.0 (fifth edition) that Expat's older name classes refuse:
        // written as valid, since it is, although the reader cannot take it back.
        {"supplementary plane", QStringLiteral("\U00010000"), true, false},
    };
    // Every name is tried for an element and for an attribute, since a writer could check one and
    // forget the other.
    for (const Row& row : rows) {
        QTest::addRow("element name: %s", row.what)
            << Place::ElementName << row.name << row.valid << row.readsBack;
        QTest::addRow("attribute name: %s", row.what)
            << Place::AttributeName << row.name << row.valid << row.readsBack;
    }
}

void WriterTest::names()
{
    QFETCH(Place, place);
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(bool, readsBack);

    // A failing check inside checkWritten() leaves that helper and not this function, so nothing
    // that depends on its success may follow the call.
    checkWritten(place, name, valid, readsBack);
}

void WriterTest::characters_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // There is no readsBack member as for names: each text that is valid here must also come back
    // unchanged, and characters() passes true for it.
    struct Row
    {
        const char* what;
        QString text;
        bool valid;
    };
    // Tab, line feed and carriage return are the control characters below U+0020 that XML 1.0
    // accepts, while U+007F to U+009F are all allowed. The surrogate rows cover a half at the
    // start, in the middle and at the end, and two halves in the wrong order. The last row checks
    // that the search for bad characters goes on after something was escaped.
    const Row rows[] = {
        {"null", QString(), true},
        {"empty", QStringLiteral(""), true},
        {"plain", QStringLiteral("a b"), true},
        {"tab, line feed, carriage return", QStringLiteral("\t\n\r"), true},
        {"U+007F to U+009F", QStringLiteral("\u007f\u0085\u009f"), true},
        {"private use, U+FFFD", QStringLiteral("\ue000\ufffd"), true},
        {"last of plane 16", QStringLiteral("\U0010FFFF"), true},
        {"U+0000", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {"U+0001", QStringLiteral("a") + QChar(1), false},
        {"U+000B", units({0x0B}), false},
        {"U+001F", units({'x', 0x1F, 'y'}), false},
        {"U+FFFE", units({0xFFFE}), false},
        {"U+FFFF", units({'a', 0xFFFF}), false},
        {"lone high surrogate", units({'a', 0xD800, 'b'}), false},
        {"high surrogate at the end", units({'a', 0xDBFF}), false},
        {"lone low surrogate first", units({0xDC00, 'a'}), false},
        {"pair reversed", units({0xDC00, 0xD800}), false},
        {"bad character after an escape", units({'&', 0x02}), false},
    };
    for (const Row& row : rows) {
        QTest::addRow("text: %s", row.what) << Place::Text << row.text << row.valid;
        QTest::addRow("attribute value: %s", row.what)
            << Place::AttributeValue << row.text << row.valid;
    }
}

void WriterTest::characters()
{
    QFETCH(Place, place);
    QFETCH(QString, text);
    QFETCH(bool, valid);

    // The final true is what makes the carriage return row meaningful: it comes back intact just
    // because it was written as a reference.
    checkWritten(place, text, valid, true);
}

void WriterTest::unreadableTrees_data()
{
    // The body is what has to be written even where valid is false, so callers get complete output
    // together with the verdict on it.
    QTest::addColumn<TreeBuilder>("build");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");

    // A valid tree among the invalid ones shows that the result is not simply false for all of
    // them.
    QTest::newRow("worked example") << TreeBuilder(workedExample)
                                    << QByteArray("<config name=\"a b\" version=\"2\">\n  <item "
                                                  "id=\"1\">x &amp; y</item>\n</config>")
                                    << true;
    QTest::newRow("element with a null name") << TreeBuilder([](TOrnXmlNode& doc) {
        // No name is given, so the tags have nothing between their brackets. The null value beside
        // it is harmless and writes an empty pair of quotes; the false result comes from the name.
        auto* e = new TOrnXmlElement(&doc);
        e->setAttribute(QStringLiteral("a"), QString());
        return &doc;
    }) << QByteArray("< a=\"\"></>") << false;
    QTest::newRow("bad name deep inside, good content after") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* a = new TOrnXmlElement(&doc, QStringLiteral("a"));
        auto* b = new TOrnXmlElement(a, QStringLiteral("b"));
        // The bad name is two levels down and followed by a good text and a good sibling of its
        // parent. Both must still be written, and neither may turn the result back to true.
        new TOrnXmlElement(b, QStringLiteral("c d"));
        new TOrnXmlData(b, QStringLiteral("t"));
        new TOrnXmlElement(a, QStringLiteral("e"));
        return &doc;
    }) << QByteArray("<a><b><c d></c d>t</b><e></e></a>") << false;
    QTest::newRow("bad text in a data node of a subclass") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        // The subclass adds no output() of its own, so its text is checked like that of a library
        // data node. The good text after it must not hide the failure.
        new TaggedData(e, QStringLiteral("x") + QChar(1));
        new TOrnXmlData(e, QStringLiteral("y"));
        return &doc;
    }) << QByteArray("<e>x\x01y</e>") << false;
    QTest::newRow("good text in a data node of a subclass") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
        new TaggedData(e, QStringLiteral("x"));
        return &doc;
    }) << QByteArray("<e>x</e>") << true;
    QTest::newRow("write on a data node with a lone surrogate")
        << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
               auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
               // The data node is returned, so the enclosing element is not part of the output and
               // the expected bytes are just the letter and the surrogate's replacement as Qt's
               // toUtf8() gives it.
               return new TOrnXmlData(e, units({'a', 0xD800}));
           })
        << (QByteArray("a") + units({0xD800}).toUtf8()) << false;
    QTest::newRow("write on an element with a bad attribute name")
        << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
               auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
               // With an empty name the attribute is written as a space, the equals sign and the
               // value, giving <e ="v">.
               e->setAttribute(QStringLiteral(""), QStringLiteral("v"));
               return e;
           })
        << QByteArray("<e =\"v\"></e>") << false;
}

void WriterTest::unreadableTrees()
{
    QFETCH(TreeBuilder, build);
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);

    DocumentNode doc;
    TOrnXmlNode* node = build(doc);
    bool streamResult = !valid;
    QCOMPARE(writeToLatin1Stream(*node, &streamResult), xmlDeclaration() + body);
    QCOMPARE(streamResult, valid);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // The device overload is compared after the stream overload on the same tree, with the bytes
    // checked first for the stream and afterwards for the device.
    QCOMPARE(node->write(buffer), valid);
    QCOMPARE(buffer.data(), xmlDeclaration() + body);
    // output() gives the same answer without the declaration.
    QBuffer bare;
    QVERIFY(bare.open(QIODevice::WriteOnly));
    // Declared after the buffer, so it is destroyed first and can still flush into a living
    // device.
    QTextStream stream(&bare);
    setLatin1(stream);
    // Just the result is compared; the bytes were covered by the two writes above.
    QCOMPARE(node->output(stream), valid);
}

namespace {

// What the writer is expected to make of \a text, one character at a time.
QByteArray escapedForm(const QString& text, Place place)
{
    // A deliberately simple model of the escaping for text and values, used by longTexts(). It
    // looks at one character after the other and knows nothing of runs or buffers, so it can
    // disagree with a writer that goes wrong at a buffer's edge.
    QByteArray out;
    // The index can move inside the body: a high surrogate with a unit after it takes both through
    // mid(i++, 2), which reads at i before stepping. U+1D11E at index 0 is encoded as one piece of
    // four bytes, and the loop goes on at index 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The two places have separate sets of escapes. A > in a value and a line feed in text
        // match neither condition and fall through to the plain conversion.
        const char16_t u = text.at(i).unicode();
        if (place == Place::Text && (u == '&' || u == '<' || u == '>' || u == '\r'))
            out += u == '&' ? "&amp;" : u == '<' ? "&lt;" : u == '>' ? "&gt;" : "&#13;";
        else if (place == Place::AttributeValue
                 && (u == '&' || u == '<' || u == '"' || u == '\n' || u == '\r' || u == '\t'))
            out += u == '&'    ? "&amp;"
                   : u == '<'  ? "&lt;"
                   : u == '"'  ? "&quot;"
                   : u == '\n' ? "&#10;"
                   : u == '\r' ? "&#13;"
                               : "&#9;";
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size())
            out += text.mid(i++, 2).toUtf8();
        else
            out += QString(text.at(i)).toUtf8();
    }
    return out;
}

} // namespace

void WriterTest::longTexts_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("text");

    // Every escape of text and values, and characters of each UTF-8 length, repeated
    // to lengths just below, at and above the sizes where the reader and the writer
    // change buffers or caches: the reader's short-text cache (15 bytes), name slots
    // (30), attribute key (48), indentation rows (64), pending text (256) and device
    // block (8192); the writer's 64 KiB buffer at 6 bytes a character (10922).
    const int lengths[] = {1,    14,   15,   16,    29,    30,    31,    47,    48,
                           49,   63,   64,   65,    66,    255,   256,   257,   1638,
                           8191, 8192, 8193, 10922, 10923, 20000, 65536, 65537, 131073};
    struct Piece
    {
        // Decides where elementWith() puts the text and which escaping longTexts() expects.
        Place place;
        const char* where;
        QString piece;
        const char* what;
    };
    // The escapes have different lengths, so the same count reaches different sizes: 1638
    // ampersands make 8190 bytes, while 10922 double quotes in a value make 65532 and 10923 make
    // 65538, on either side of 65536.
    const Piece pieces[] = {
        {Place::Text, "text", QStringLiteral("&"), "ampersands"},
        {Place::Text, "text", QStringLiteral("<"), "less-than signs"},
        {Place::Text, "text", QStringLiteral(">"), "greater-than signs"},
        {Place::Text, "text", QStringLiteral("\r"), "carriage returns"},
        {Place::Text, "text", QStringLiteral("\""), "double quotes"},
        {Place::Text, "text", QStringLiteral("\u00e9"), "two-byte characters"},
        {Place::Text, "text", QStringLiteral("\u20ac"), "three-byte characters"},
        {Place::Text, "text", QStringLiteral("\U0001D11E"), "four-byte characters"},
        {Place::AttributeValue, "value", QStringLiteral("&"), "ampersands"},
        {Place::AttributeValue, "value", QStringLiteral("<"), "less-than signs"},
        {Place::AttributeValue, "value", QStringLiteral("\""), "double quotes"},
        {Place::AttributeValue, "value", QStringLiteral("\n"), "line feeds"},
        {Place::AttributeValue, "value", QStringLiteral("\r"), "carriage returns"},
        {Place::AttributeValue, "value", QStringLiteral("\t"), "tabs"},
        {Place::AttributeValue, "value", QStringLiteral(">"), "greater-than signs"},
    };
    for (const Piece& p : pieces) {
        // Each length gives two rows: the piece repeated n times, and n - 1 plain letters with one
        // piece at the end. For n = 1 the second has no plain letters at all. A character beyond
        // the BMP counts as one piece but takes two units of the QString.
        for (int n : lengths) {
            QTest::addRow("%s of %d %s", p.where, n, p.what) << p.place << p.piece.repeated(n);
            // The last one where a run of plain characters ends.
            QTest::addRow("%s of %d plain, then %s", p.where, n - 1, p.what)
                << p.place << QString(QStringLiteral("x").repeated(n - 1) + p.piece);
        }
    }
    for (int n : lengths) {
        // The explicit QString() keeps the column's type even where joining strings yields a
        // string builder. A line feed followed by nothing but spaces or tabs has the shape of
        // indentation, and must come back as the text it is.
        QTest::addRow("text of a line feed and %d spaces", n)
            << Place::Text << QString(QStringLiteral("\n") + QStringLiteral(" ").repeated(n));
        QTest::addRow("text of a line feed and %d tabs", n)
            << Place::Text << QString(QStringLiteral("\n") + QStringLiteral("\t").repeated(n));
        // The names use characters of one, two and three bytes, all allowed at the start of an XML
        // name. A limit counted in bytes is thus met at a different n than one counted in
        // characters.
        QTest::addRow("element name of %d letters", n)
            << Place::ElementName << QStringLiteral("a").repeated(n);
        QTest::addRow("element name of %d two-byte letters", n)
            << Place::ElementName << QStringLiteral("\u00e9").repeated(n);
        QTest::addRow("attribute name of %d letters", n)
            << Place::AttributeName << QStringLiteral("a").repeated(n);
        QTest::addRow("attribute name of %d three-byte letters", n)
            << Place::AttributeName << QStringLiteral("\u4e00").repeated(n);
    }
}

void WriterTest::longTexts()
{
    QFETCH(Place, place);
    QFETCH(QString, text);

    DocumentNode doc;
    elementWith(doc, place, text);
    QByteArray body;
    // Names are expected as their plain UTF-8 bytes, since they are not escaped. Values and texts
    // go through escapedForm().
    switch (place) {
    case Place::ElementName:
        body = "<" + text.toUtf8() + "></" + text.toUtf8() + ">";
        break;
    case Place::AttributeName:
        body = "<e " + text.toUtf8() + "=\"v\"></e>";
        break;
    case Place::AttributeValue:
        body = "<e a=\"" + escapedForm(text, place) + "\"></e>";
        break;
    case Place::Text:
        body = "<e>" + escapedForm(text, place) + "</e>";
        break;
    }
    bool streamResult = false;
    const QByteArray viaStream = writeToLatin1Stream(doc, &streamResult);
    QVERIFY(streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(doc.write(buffer));
    // Comparing inside QVERIFY reports a failure without printing the operands, which can be long
    // here: 131073 double quotes in a value already take 786438 bytes.
    QVERIFY(viaStream == buffer.data());
    QVERIFY(viaStream == xmlDeclaration() + body);

    DocumentNode back;
    // Reading must succeed before textAt() looks at the tree. The last check then writes the tree
    // read back, so lost or altered characters show up twice.
    QVERIFY(readInto(back, viaStream));
    QVERIFY(textAt(back, place) == text);
    QVERIFY(writeToBytes(back) == viaStream);
}

void WriterTest::manyTextsOfEveryLength()
{
    // The reader's caches keep texts, values, names and attribute sets up to a few
    // dozen bytes in slots of a fixed size; a text one byte longer than a slot must go
    // elsewhere. A single text of each length does not show a slot overrun into its
    // neighbour: many distinct ones of every length around the bounds, each met again
    // later, fill every slot and look their neighbours up.
    DocumentNode doc;
    auto* root = new TOrnXmlElement(&doc, QStringLiteral("r"));
    // The second round repeats every name, value and text of the first, after all the others have
    // passed through. The two rounds hold 2 * 67 * 80 = 10720 elements.
    for (int round = 0; round < 2; ++round) {
        // Starts at 4 because the longest head, "n79_", has 4 characters. Cutting to a shorter
        // length would drop digits, and names meant to be distinct would coincide.
        for (int length = 4; length <= 70; ++length) {
            for (int k = 0; k < 80; ++k) {
                const QString key = QString::number(k) + QLatin1Char('_');
                // Appends more filler than needed and cuts to exactly length characters. At length
                // 6, "n7_" with filler a becomes "n7_aaa". All characters are ASCII, so this is
                // the length in bytes as well.
                const auto padded = [&](const QString& head, QChar fill) {
                    return (head + QString(length, fill)).left(length);
                };
                auto* e = new TOrnXmlElement(root, padded(QStringLiteral("n") + key, u'a'));
                // The filler alternates between two characters that are escaped in values, so the
                // bytes in the file are far longer than the value the reader ends up with.
                e->setAttribute(padded(QStringLiteral("k") + key, u'b'),
                                padded(key, k % 2 ? u'"' : u'&'));
                // Two texts in three are filled with less-than signs and the rest with a plain
                // letter, mixing escaped and unescaped texts of the same length.
                new TOrnXmlData(e, padded(key, k % 3 ? u'<' : u'x'));
                // A line feed and length spaces after each element add the shape of indentation,
                // so these texts are length + 1 characters long, from 5 to 71.
                new TOrnXmlData(root, QStringLiteral("\n") + QString(length, u' '));
            }
        }
    }
    bool streamResult = false;
    const QByteArray viaStream = writeToLatin1Stream(doc, &streamResult);
    QVERIFY(streamResult);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(doc.write(buffer));
    QVERIFY(buffer.data() == viaStream);

    DocumentNode back;
    QVERIFY(readInto(back, viaStream));
    // The tree is compared by writing it again: any text replaced by a neighbour's would change
    // the bytes.
    QVERIFY(writeToBytes(back) == viaStream);
}

void WriterTest::textOverTwoGigabytes()
{
    // 2^31 + 5 bytes once escaped, more than an int can count: Qt 5's QLatin1String
    // and its stream's buffer, through which write(QTextStream&) goes, take an int.
    // (write(QIODevice&) hands the device a qint64.)
    constexpr qsizetype kAmpersands = (qsizetype(1) << 31) / 5 + 1;
    // The text, the writer's buffer of 6 bytes a character, and room to spare.
    if (availableMemory() < (qint64(6) << 30)) {
        // QSKIP without a second argument is not pedantic-clean with clang.
        QTest::qSkip("needs 6 GiB of available memory", __FILE__, __LINE__);
        // The function qSkip() records the skip and comes back, unlike the QSKIP macro, which also
        // returns from the test. Without this line the test would go on and allocate the text.
        return;
    }
    // The parts are the declaration (40), <e> (3), five bytes for each of the 429496730
    // ampersands, and </e> (4), together 2147483697. The conversion to qint64 comes before the
    // multiplication, whose result does not fit an int.
    const qint64 expected = 40 + 3 + qint64(kAmpersands) * 5 + 4;

    DocumentNode doc;
    new TOrnXmlData(new TOrnXmlElement(&doc, QStringLiteral("e")),
                    QString(kAmpersands, QLatin1Char('&')));

    CountingDevice device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    QTextStream stream(&device);
    setLatin1(stream);
    QVERIFY(doc.write(stream));
    // The stream may still hold bytes in its own buffer, and they reach the device, and so its
    // count, with this call.
    stream.flush();
    QCOMPARE(device.count, expected);
    // The last 16 bytes show that the end is in place and not just the number right: the end of
    // one reference, two whole ones and the end tag.
    QCOMPARE(device.tail, QByteArray("p;&amp;&amp;</e>"));
}

void WriterTest::deepDocument()
{
    // A walk that calls itself once per level would need a million frames, far more than the small
    // stack that the lambda runs on.
    constexpr int depth = 1000000;
    const QByteArray expected = xmlDeclaration() + QByteArray("<d>").repeated(depth) + "x"
                                + QByteArray("</d>").repeated(depth);
    QByteArray toDevice;
    QByteArray toStream;
    bool deviceResult = false;
    // Starts at a value that childCount() cannot give, so a lambda that did not get to its end
    // fails the check for 0.
    int childrenLeft = -1;
    // Results go into variables outside the lambda and are checked after it, since a failing
    // QVERIFY inside would leave just the lambda. This relies on the call returning after the
    // lambda has finished.
    runOnSmallStack([&] {
        TOrnXmlNode doc;
        TOrnXmlNode* current = &doc;
        for (int i = 0; i < depth; ++i)
            current = new TOrnXmlElement(current, QStringLiteral("d"));
        new TOrnXmlData(current, QStringLiteral("x"));

        // The buffer writes into the array outside, so the bytes outlive both the buffer and the
        // tree.
        QBuffer buffer(&toDevice);
        buffer.open(QIODevice::WriteOnly);
        deviceResult = doc.write(buffer);
        toStream = writeToLatin1Stream(doc);

        // Freeing the tree belongs to the test: it runs on the same small stack, so a recursive
        // deletion would fail here just like a recursive write.
        doc.destroyChildren();
        childrenLeft = doc.childCount();
    });
    QVERIFY(deviceResult);
    // Seven bytes of tags per level, one for the x and 40 for the declaration make 7000041.
    QCOMPARE(toDevice.size(), 40 + 7 * depth + 1);
    QVERIFY(toDevice == expected);
    QVERIFY(toStream == expected);
    QCOMPARE(childrenLeft, 0);
}

void WriterTest::deviceRefusingWrites_data()
{
    // Held as an int, which needs no meta-type declaration; deviceRefusingWrites() turns it back
    // into an open mode.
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
    // The first row leaves the buffer closed, so write() meets a device that was not opened at
    // all.
    if (openMode != QIODevice::NotOpen)
        QVERIFY(buffer.open(QIODevice::OpenMode(openMode)));
    // Qt warns when a closed or read-only device is written to. The message has to be announced
    // before the write, and the test fails if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QIODevice::write")));
    const bool result = doc.write(buffer);
    // Done before the checks, which return on failure and would leave the tree behind.
    doc.destroyChildren();
    QVERIFY(!result);
    QVERIFY(bytes.isEmpty());
}

void WriterTest::deviceRefusingLaterWrites_data()
{
    QTest::addColumn<bool>("subclassRoot");
    // Bytes the device takes before it refuses. 40 is exactly the declaration, 43 adds <a>, and 46
    // adds <a>, a line break and the two spaces that an indent of 2 puts before the child.
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("indent");

    QTest::newRow("nothing accepted") << false << 0 << 0;
    QTest::newRow("declaration accepted, subclass as the document") << true << 40 << 0;
    QTest::newRow("start tag accepted, subclass inside") << false << 43 << 0;
    QTest::newRow("indented: nothing accepted") << false << 0 << 2;
    QTest::newRow("indented: declaration accepted, subclass as the document") << true << 40 << 2;
    QTest::newRow("indented: start tag and line break accepted, subclass inside")
        << false << 46 << 2;
}

void WriterTest::deviceRefusingLaterWrites()
{
    QFETCH(bool, subclassRoot);
    QFETCH(int, limit);
    QFETCH(int, indent);

    std::unique_ptr<TOrnXmlNode> doc(subclassRoot ? new DocumentNode : new TOrnXmlNode);
    auto* a = new TOrnXmlElement(doc.get(), QStringLiteral("a"));
    // A caller's node writes through the stream by its own output(), so the failure has to be
    // noticed around that call too.
    new OpaqueNode(a);
    LimitedDevice device(limit);
    // Unbuffered, so that nothing in QIODevice stands between a write and the refusal in
    // writeData().
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const bool result = doc->write(device, indent);
    doc->destroyChildren();
    QVERIFY(!result);
    // Holds through the device's own rule; it would fail if a refused write left bytes behind.
    QVERIFY(device.accepted.size() <= limit);
    // What was accepted must be the beginning of the declaration. An empty array passes, as in the
    // rows with a limit of 0, but content written after a refused declaration does not.
    QVERIFY(xmlDeclaration().startsWith(device.accepted.left(40)));
}

namespace {

// Returns the new element so that calls can be nested: element(element(r, "a"), "b") puts b inside
// a, which is inside r. The tree owns the result.
TOrnXmlElement* element(TOrnXmlNode* parent, const char* name)
{
    return new TOrnXmlElement(parent, QString::fromLatin1(name));
}

// Adds a data node even for a null or empty content; such nodes are wanted in the rows about white
// space.
void text(TOrnXmlNode* parent, const QString& content)
{
    new TOrnXmlData(parent, content);
}

// The document nodes that indented writing is tried on: the library's plain node and
// document class, and a caller's subclass that keeps the library's output().
enum class Root { Plain, Document, Subclass };

// Returned through the base class, so the indented tests use the three kinds of root in the same
// way. Subclass leaves the switch and is made by the last line, which gives every path a return.
std::unique_ptr<TOrnXmlNode> makeRoot(Root root)
{
    switch (root) {
    case Root::Plain:
        return std::make_unique<TOrnXmlNode>();
    case Root::Document:
        return std::make_unique<TOrnXmlDocument>();
    case Root::Subclass:
        break;
    }
    return std::make_unique<DocumentNode>();
}

// Gives the bytes back whether or not the write succeeded, because rows with invalid names are
// expected to be laid out in full. The result is stored when the caller asks for it.
QByteArray writeIndented(TOrnXmlNode& node, int indent, bool* result = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool ok = node.write(buffer, indent);
    if (result)
        *result = ok;
    return buffer.data();
}

// Elements named d nested \a depth deep under \a parent.
void nested(TOrnXmlNode* parent, int depth)
{
    // The parameter itself moves down the tree, so a depth of 0 adds nothing and a depth of 2
    // gives one d inside another.
    for (int i = 0; i < depth; ++i)
        parent = element(parent, "d");
}

// What nested() lays out at \a indent, from \a level on: past level 40 each line
// stands where the one above it does.
QByteArray nestedLayout(int depth, int indent, int level = 0)
{
    // The level is capped before it is multiplied: with an indent of 2, levels 40 and 42 both get
    // 80 spaces.
    const auto margin = [indent](int at) { return QByteArray(std::min(at, 40) * indent, ' '); };
    QByteArray opened;
    QByteArray closed;
    // Handles all levels but the innermost. Start tags are appended and end tags put in front, so
    // the last level opened is the first one closed.
    for (int i = 0; i < depth - 1; ++i) {
        opened += margin(level + i) + "<d>\n";
        closed.prepend(margin(level + i) + "</d>\n");
    }
    // The innermost element has no children and takes one line. A depth of 2 at indent 2 gives
    // <d>, then two spaces and <d></d>, then </d>, each ending in a line feed. The depth must be
    // at least 1, since this line is added in any case.
    return opened + margin(level + depth - 1) + "<d></d>\n" + closed;
}

QByteArray writeIndentedToStream(TOrnXmlNode& node, int indent, bool* result = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextStream stream(&buffer);
    setLatin1(stream);
    const bool ok = node.write(stream, indent);
    // Without the flush the buffer could be read while the end of the output is still in the
    // stream.
    stream.flush();
    if (result)
        *result = ok;
    return buffer.data();
}

} // namespace

void WriterTest::indented_data()
{
    QTest::addColumn<TreeBuilder>("build");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QByteArray>("body");
    // False where the output is no document (several top-level elements, top-level
    // text), so that reading it back cannot give the same tree.
    QTest::addColumn<bool>("document");
    QTest::addColumn<bool>("valid");

    // Nothing to lay out
    QTest::newRow("plain node without children")
        << TreeBuilder([](TOrnXmlNode& doc) { return &doc; }) << 2 << QByteArray() << false << true;
    // A laid out top-level element ends with a line feed, which writing without an indent does not
    // add.
    QTest::newRow("document element without children") << TreeBuilder([](TOrnXmlNode& doc) {
        element(&doc, "r");
        return &doc;
    }) << 2 << QByteArray("<r></r>\n") << true << true;
    QTest::newRow("element of white space only keeps it") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* r = element(&doc, "r");
        // The sep element has no child elements, so its white space is content and is kept. The
        // same characters between elements would be dropped.
        text(element(r, "sep"), QStringLiteral(" \t"));
        return &doc;
    }) << 2 << QByteArray("<r>\n  <sep> \t</sep>\n</r>\n") << true
                                                          << true;

    // Element-only content
    QTest::newRow("built tree")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               auto* a = element(r, "a");
               a->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
               element(a, "b");
               element(element(a, "c"), "d");
               text(element(r, "e"), QStringLiteral("x & y"));
               return &doc;
           })
        << 2
        << QByteArray("<r>\n  <a k=\"v\">\n    <b></b>\n    <c>\n      <d></d>\n    </c>\n  </a>\n"
                      "  <e>x &amp; y</e>\n</r>\n")
        << true << true;
    // Differs from the next row in the indent alone; the margin is level times indent, here 4 and
    // 8 spaces for a and b.
    QTest::newRow("indent 4") << TreeBuilder([](TOrnXmlNode& doc) {
        element(element(element(&doc, "r"), "a"), "b");
        return &doc;
    }) << 4 << QByteArray("<r>\n    <a>\n        <b></b>\n    </a>\n</r>\n")
                              << true << true;
    QTest::newRow("indent 1") << TreeBuilder([](TOrnXmlNode& doc) {
        element(element(element(&doc, "r"), "a"), "b");
        return &doc;
    }) << 1 << QByteArray("<r>\n <a>\n  <b></b>\n </a>\n</r>\n")
                              << true << true;
    QTest::newRow("white-space text between children not written")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               // Old white space is dropped and replaced by the writer's own. The nodes include
               // two in a row, a null and an empty one, so the decision has to look at all of them
               // and no blank lines may result.
               text(r, QStringLiteral("\n\t "));
               element(r, "a");
               text(r, QStringLiteral(" \r\n"));
               text(r, QString());
               text(r, QStringLiteral(""));
               element(r, "b");
               text(r, QStringLiteral("\n"));
               return &doc;
           })
        << 2 << QByteArray("<r>\n  <a></a>\n  <b></b>\n</r>\n") << true << true;
    QTest::newRow("plain nodes and null entries looked through")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               // Children of plain nodes count as children of the element around them. The a and b
               // elements sit at different depths of plain nodes and still get the same margin as
               // c, and white space in a plain node is dropped as usual.
               auto* plain = new TOrnXmlNode(r);
               plain->addChild(nullptr);
               element(plain, "a");
               element(new TOrnXmlNode(plain), "b");
               text(new TOrnXmlNode(r), QStringLiteral(" "));
               element(r, "c");
               return &doc;
           })
        << 2 << QByteArray("<r>\n  <a></a>\n  <b></b>\n  <c></c>\n</r>\n") << true << true;

    // Mixed content: written as it is, the whole subtree with it
    QTest::newRow("mixed content") << TreeBuilder([](TOrnXmlNode& doc) {
        // A single text that is not white space makes the content mixed. A line break inside the
        // paragraph would change what it says, so one is added just after its end tag.
        auto* p = element(&doc, "p");
        text(p, QStringLiteral("a "));
        text(element(p, "b"), QStringLiteral("bold"));
        text(p, QStringLiteral(" c"));
        return &doc;
    }) << 2 << QByteArray("<p>a <b>bold</b> c</p>\n")
                                   << true << true;
    QTest::newRow("element-only content inside mixed stays as it is")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* p = element(&doc, "p");
               text(p, QStringLiteral("x"));
               auto* list = element(p, "list");
               // This line feed would be dropped if list were laid out on its own. Inside mixed
               // content it is kept, and the two items get no lines of their own.
               text(list, QStringLiteral("\n"));
               element(list, "item");
               element(list, "item");
               return &doc;
           })
        << 2 << QByteArray("<p>x<list>\n<item></item><item></item></list></p>\n") << true << true;
    QTest::newRow("mixed inside element-only")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               auto* p = element(r, "p");
               text(p, QStringLiteral("\n one "));
               element(element(p, "em"), "x");
               text(p, QStringLiteral(" two\n"));
               // Layout is decided per element: p is copied as it is, line feeds included, while
               // its sibling list is laid out at its normal level.
               auto* list = element(r, "list");
               element(list, "item");
               return &doc;
           })
        << 2
        << QByteArray("<r>\n  <p>\n one <em><x></x></em> two\n</p>\n  <list>\n    <item></item>\n"
                      "  </list>\n</r>\n")
        << true << true;
    QTest::newRow("no-break space is text") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* r = element(&doc, "r");
        // White space in XML is space, tab, line feed and carriage return. U+00A0 is none of
        // these, although QChar::isSpace() accepts it, so a check with that function would lose
        // the character here.
        text(r, QStringLiteral("\u00a0"));
        element(r, "a");
        return &doc;
    }) << 2 << QByteArray("<r>\xc2\xa0<a></a></r>\n")
                                            << true << true;
    QTest::newRow("text in a plain node is the element's text")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               element(r, "a");
               // The text is two nodes below r with a plain node between, and still counts as r's
               // own, so the a element ahead of it gets no line of its own either.
               text(new TOrnXmlNode(r), QStringLiteral("t"));
               return &doc;
           })
        << 2 << QByteArray("<r><a></a>t</r>\n") << true << true;

    // The top level and what write is called on
    QTest::newRow("several top-level elements, white space between")
        << TreeBuilder([](TOrnXmlNode& doc) {
               // The rule for an element's children holds for the top level: white space goes, and
               // each element starts at the margin on a new line.
               text(&doc, QStringLiteral("\n"));
               element(&doc, "a");
               element(element(&doc, "b"), "c");
               return &doc;
           })
        << 2 << QByteArray("<a></a>\n<b>\n  <c></c>\n</b>\n") << false << true;
    QTest::newRow("top-level text keeps the top level as it is")
        << TreeBuilder([](TOrnXmlNode& doc) {
               // Text at the top level switches off the layout there, including the line feed at
               // the end.
               text(&doc, QStringLiteral("t"));
               element(element(&doc, "a"), "b");
               return &doc;
           })
        << 2 << QByteArray("t<a><b></b></a>") << false << true;
    // Levels are counted from the node that write() is called on, so e stands at the margin
    // although it has a parent, and the text before it is left out.
    QTest::newRow("write on an element") << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
        text(&doc, QStringLiteral("before"));
        auto* e = element(&doc, "e");
        element(e, "f");
        return e;
    }) << 3 << QByteArray("<e>\n   <f></f>\n</e>\n")
                                         << true << true;
    QTest::newRow("write on a data node") << TreeBuilder([](TOrnXmlNode& doc) -> TOrnXmlNode* {
        // A data node has nothing to lay out; its text is escaped as usual and no line feed is
        // added.
        auto* data = new TOrnXmlData(element(&doc, "e"), QStringLiteral("a<b"));
        return data;
    }) << 2 << QByteArray("a&lt;b") << false
                                          << true;

    // Indents that lay nothing out
    QTest::newRow("indent 0")
        << TreeBuilder([](TOrnXmlNode& doc) {
               // With an indent of 0 the tree's own white space is kept, and the output equals
               // that of workedExampleBytes().
               workedExample(doc);
               return &doc;
           })
        << 0
        << QByteArray("<config name=\"a b\" version=\"2\">\n  <item id=\"1\">x &amp; y</item>\n"
                      "</config>")
        << true << true;
    // An indent below 0 behaves like 0; it must not reach the computation of a margin.
    QTest::newRow("negative indent") << TreeBuilder([](TOrnXmlNode& doc) {
        element(element(&doc, "r"), "a");
        return &doc;
    }) << -2 << QByteArray("<r><a></a></r>")
                                     << true << true;

    // Past level 40 the indent stops growing, so that the output stays linear in the
    // tree's size; read back and written again, it is still the same.
    QTest::newRow("indent stops growing at level 40") << TreeBuilder([](TOrnXmlNode& doc) {
        // The levels run from 0 to 42, so the last two lie past the cap and share the 80 spaces of
        // level 40.
        nested(&doc, 43);
        return &doc;
    }) << 2 << nestedLayout(43, 2) << true << true;
    QTest::newRow("indent 3 past level 40, inside an element") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* r = element(&doc, "r");
        element(r, "a");
        // The chain starts at level 1 inside r, which nestedLayout() is told through its last
        // argument. The widest margin is 40 * 3 = 120 spaces, reached by levels 40 to 45.
        nested(r, 45);
        return &doc;
    }) << 3 << "<r>\n   <a></a>\n" + nestedLayout(45, 3, 1) + "</r>\n"
                                                               << true << true;

    // xml:space="preserve": the element stands in its place, and what it holds is
    // written as it is, the white space between its elements included
    QTest::newRow("xml:space preserve keeps element-only content")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               auto* pre = element(r, "pre");
               // The start tag gets its margin like any sibling's, but from there to the end tag
               // nothing is added or dropped, and the elements further down are covered too.
               pre->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
               text(pre, QStringLiteral("\n "));
               element(element(pre, "a"), "b");
               text(pre, QStringLiteral("\n"));
               element(r, "c");
               return &doc;
           })
        << 2
        << QByteArray(
               "<r>\n  <pre xml:space=\"preserve\">\n <a><b></b></a>\n</pre>\n  <c></c>\n</r>\n")
        << true << true;
    QTest::newRow("xml:space preserve on the document element")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* r = element(&doc, "r");
               // On the document element this leaves one added character, the line feed after the
               // end tag.
               r->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
               element(element(r, "a"), "b");
               element(r, "c");
               return &doc;
           })
        << 2 << QByteArray("<r xml:space=\"preserve\"><a><b></b></a><c></c></r>\n") << true << true;
    QTest::newRow("xml:space default inside preserve lays out nothing")
        << TreeBuilder([](TOrnXmlNode& doc) {
               auto* pre = element(element(&doc, "r"), "pre");
               pre->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
               auto* inner = element(pre, "inner");
               // An inner default does not bring the layout back: adding white space there would
               // alter content that the outer element asked to keep.
               inner->setAttribute(QStringLiteral("xml:space"), QStringLiteral("default"));
               element(inner, "a");
               return &doc;
           })
        << 2
        << QByteArray(
               "<r>\n  <pre xml:space=\"preserve\"><inner xml:space=\"default\"><a></a></inner>"
               "</pre>\n</r>\n")
        << true << true;
    // By itself the value default is the same as having no attribute.
    QTest::newRow("xml:space default lays out") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* r = element(&doc, "r");
        r->setAttribute(QStringLiteral("xml:space"), QStringLiteral("default"));
        element(r, "a");
        return &doc;
    }) << 2 << QByteArray("<r xml:space=\"default\">\n  <a></a>\n</r>\n")
                                                << true << true;
    // The attribute is honoured inside an overridden output() as well. The document column is
    // false because the brackets read back as text of r, which makes its content mixed and its
    // layout different.
    QTest::newRow("xml:space preserve on a caller's element") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* r = element(&doc, "r");
        auto* m = new MarkedElement(r, QStringLiteral("m"));
        m->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        element(element(m, "f"), "g");
        return &doc;
    }) << 2 << QByteArray("<r>\n  [<m xml:space=\"preserve\"><f><g></g></f></m>]\n</r>\n")
                                                              << false << true;

    // Names and characters XML cannot carry: false, and laid out all the same
    QTest::newRow("name that is not an XML name") << TreeBuilder([](TOrnXmlNode& doc) {
        // A name that is no XML name lowers the result to false and leaves the layout untouched.
        // Such output cannot be read back, so the document column is false as well.
        element(element(&doc, "r"), "1a");
        return &doc;
    }) << 2 << QByteArray("<r>\n  <1a></1a>\n</r>\n")
                                                  << false << false;
    QTest::newRow("control character in a value") << TreeBuilder([](TOrnXmlNode& doc) {
        auto* a = element(element(&doc, "r"), "a");
        a->setAttribute(QStringLiteral("k"), QStringLiteral("\x01"));
        return &doc;
    }) << 2 << QByteArray("<r>\n  <a k=\"\x01\"></a>\n</r>\n")
                                                  << false << false;
}

void WriterTest::indented()
{
    QFETCH(TreeBuilder, build);
    QFETCH(int, indent);
    QFETCH(QByteArray, body);
    QFETCH(bool, document);
    QFETCH(bool, valid);

    const QByteArray expected = xmlDeclaration() + body;
    // Each tree is built and written three times, once per kind of root, and the bytes may not
    // depend on which one it is.
    for (Root kind : {Root::Plain, Root::Document, Root::Subclass}) {
        std::unique_ptr<TOrnXmlNode> root = makeRoot(kind);
        TOrnXmlNode* node = build(*root);
        bool deviceResult = !valid;
        bool streamResult = !valid;
        QCOMPARE(writeIndented(*node, indent, &deviceResult), expected);
        QCOMPARE(deviceResult, valid);
        QCOMPARE(writeIndentedToStream(*node, indent, &streamResult), expected);
        QCOMPARE(streamResult, valid);
        // An explicit indent of 0 has to give the same bytes as the write without an indent, for
        // every tree of the table.
        QCOMPARE(writeIndented(*node, 0), writeToBytes(*node));
        // Releases the children before the root goes out of scope at the end of each round.
        root->destroyChildren();
    }
    // From here on the output is read again, which makes sense just for rows holding one readable
    // document.
    if (!document)
        return;

    // The fixed point: what the reader makes of the output is written the same again.
    TOrnXmlNode second;
    QVERIFY(readInto(second, expected));
    // The line breaks and margins were read into this tree as text nodes. They must be dropped and
    // made anew; keeping them would double the white space with every pass.
    QCOMPARE(writeIndented(second, indent), expected);
    QCOMPARE(writeIndentedToStream(second, indent), expected);
    second.destroyChildren();
}

void WriterTest::indentedReadDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("indent");
    // Decides whether comments and instructions become nodes of the tree. The writer can lay out
    // just what the reader has kept.
    QTest::addColumn<TOrnXmlNode::ReadOptions>("options");
    QTest::addColumn<QByteArray>("written");

    const TOrnXmlNode::ReadOptions none;
    const TOrnXmlNode::ReadOptions kept =
        TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

    QTest::newRow("one line") << QByteArray("<a><b x='1'/><c><d/></c></a>") << 2 << none
                              << QByteArray("<a>\n  <b x=\"1\"></b>\n  <c>\n    <d></d>\n  </c>\n"
                                            "</a>\n");
    // Shows that the old layout has no influence: two tabs and CR LF in the input become two
    // spaces and a line feed at an indent of 1.
    QTest::newRow("indented otherwise, CR LF line ends")
        << QByteArray("<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n</a>\r\n") << 1 << none
        << QByteArray("<a>\n <b>\n  <c></c>\n </b>\n</a>\n");
    // Brings the rules together: comments vanish without leaving blank lines, family and prefer on
    // an unevenly broken line are laid out, the description is mixed and keeps its line break, and
    // the single space in sep is content.
    QTest::newRow("configuration with comments, text and a paragraph")
        << QByteArray("<?xml version='1.0'?>\n<!-- settings -->\n<fontconfig>\n"
                      "    <dir>/usr/share/fonts</dir>\n    <!-- aliases -->\n"
                      "    <alias binding=\"same\"><family>Sans</family>\n"
                      "      <prefer><family>DejaVu Sans</family></prefer></alias>\n"
                      "    <description>Fonts <b>here</b>,\n  and there</description>\n"
                      "    <sep> </sep>\n</fontconfig>\n")
        << 2 << none
        << QByteArray(
               "<fontconfig>\n  <dir>/usr/share/fonts</dir>\n  <alias binding=\"same\">\n"
               "    <family>Sans</family>\n    <prefer>\n      <family>DejaVu Sans</family>\n"
               "    </prefer>\n  </alias>\n  <description>Fonts <b>here</b>,\n  and "
               "there</description>\n  <sep> </sep>\n</fontconfig>\n");
    // The parser resolves the references before the tree is built, so these characters cannot be
    // told from raw white space.
    QTest::newRow("character references of white space are white space")
        << QByteArray("<a>&#10;&#32;<b/>&#9;</a>") << 2 << none
        << QByteArray("<a>\n  <b></b>\n</a>\n");
    // The x makes the content mixed, and the spaces around it in the section are kept along with
    // it.
    QTest::newRow("CDATA text is text") << QByteArray("<a><![CDATA[ x ]]><b/></a>") << 2 << none
                                        << QByteArray("<a> x <b></b></a>\n");
    QTest::newRow("xml:space preserve keeps the white space read")
        << QByteArray("<a>\n<pre xml:space='preserve'>\n\t<b/>\n  <c> <d/></c>\n</pre>\n<e/></a>")
        << 2 << none
        << QByteArray("<a>\n  <pre xml:space=\"preserve\">\n\t<b></b>\n  <c> <d></d></c>\n</pre>\n"
                      "  <e></e>\n</a>\n");

    // Comments and processing instructions, kept, stand on lines of their own as
    // elements do, and are text to no element.
    QTest::newRow("comments and instructions kept")
        << QByteArray("<?xml version='1.0'?>\n<!-- top -->\n<a>\n <!-- one --><b/><?pi x?>\n</a>\n"
                      "<!-- end -->")
        << 2 << kept
        << QByteArray("<!-- top -->\n<a>\n  <!-- one -->\n  <b></b>\n  <?pi x?>\n</a>\n"
                      "<!-- end -->\n");
    // A kept comment counts as a child to lay out, so the element is opened over three lines;
    // without the option it would be written as <a></a>.
    QTest::newRow("element holding only a comment")
        << QByteArray("<a><!--c--></a>") << 2 << kept << QByteArray("<a>\n  <!--c-->\n</a>\n");
    // Inside mixed content a comment gets no line of its own, since the break would add white
    // space to the text around it.
    QTest::newRow("comment in mixed content")
        << QByteArray("<a><p>x<!--c-->y<?pi?></p></a>") << 2 << kept
        << QByteArray("<a>\n  <p>x<!--c-->y<?pi?></p>\n</a>\n");
    QTest::newRow("comments left out") << QByteArray("<a>\n <!-- one --><b/><?pi x?>\n</a>") << 2
                                       << none << QByteArray("<a>\n  <b></b>\n</a>\n");
}

void WriterTest::indentedReadDocuments()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, indent);
    QFETCH(TOrnXmlNode::ReadOptions, options);
    QFETCH(QByteArray, written);

    // Stands in for the helper of the same name because the options have to be passed on. The
    // bytes are taken by value, as QBuffer needs an array that it may write to.
    const auto readInto = [options](TOrnXmlNode& node, QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return node.read(buffer, options);
    };
    TOrnXmlNode first;
    QVERIFY(readInto(first, xml));
    const QByteArray once = writeIndented(first, indent);
    first.destroyChildren();
    QCOMPARE(once, xmlDeclaration() + written);

    TOrnXmlNode second;
    // Read with the same options as the first time; otherwise kept comments would be lost here and
    // the output would differ.
    QVERIFY(readInto(second, once));
    QCOMPARE(writeIndented(second, indent), once);
    // The tree read from indented output holds the same elements and texts, apart from
    // the white space the line breaks stand for: written without an indent again, it
    // reads back to a tree that lays out the same.
    const QByteArray flat = writeToBytes(second);
    second.destroyChildren();
    TOrnXmlNode third;
    QVERIFY(readInto(third, flat));
    QCOMPARE(writeIndented(third, indent), once);
    third.destroyChildren();
}

void WriterTest::indentedSubclasses()
{
    TOrnXmlNode doc;
    auto* r = element(&doc, "r");
    auto* marked = new MarkedElement(r, QStringLiteral("m"));
    element(element(marked, "f"), "g");
    new OpaqueNode(r);
    auto* tagged = element(r, "t");
    element(tagged, "u");
    // A single space would be dropped if it were a library data node. In a caller's class the
    // writer cannot know what will be written, so the node counts as text and t stays on one line.
    new TaggedData(tagged, QStringLiteral(" "));

    // A subclass's output() writes in its place; the library's output() that it calls
    // lays its element out there. A caller's data class counts as text, which keeps
    // the element holding it as it is.
    const QByteArray expected = xmlDeclaration()
                                + "<r>\n  [<m>\n    <f>\n      <g></g>\n    </f>\n  </m>]\n"
                                  "  {opaque}\n  <t><u></u> </t>\n</r>\n";
    // The margin goes in front of the opening bracket and the line feed after the closing one,
    // because the override as a whole takes the element's place. The lines between them are laid
    // out at the levels of the surrounding tree.
    QCOMPARE(writeIndented(doc, 2), expected);
    // One call per write, so deciding on the layout does not involve calling output() on the side.
    QCOMPARE(marked->calls, 1);
    QCOMPARE(writeIndentedToStream(doc, 2), expected);
    QCOMPARE(marked->calls, 2);

    // Inside content written as it is, the library's output() it calls writes as it is.
    auto* p = element(&doc, "p");
    text(p, QStringLiteral("x"));
    auto* inner = new MarkedElement(p, QStringLiteral("m"));
    element(inner, "f");
    QCOMPARE(writeIndented(*p, 2), xmlDeclaration() + "<p>x[<m><f></f></m>]</p>\n");

    // Written on its own, the subclass stands at the top level.
    QCOMPARE(writeIndented(*marked, 2),
             xmlDeclaration() + "[<m>\n  <f>\n    <g></g>\n  </f>\n</m>]\n");
    // Also frees the p subtree, which was added to the same document.
    doc.destroyChildren();
}

void WriterTest::indentedDeepDocument()
{
    // Every level is laid out, but the indent stops growing at level 40, so the output
    // is linear in the depth, under 90 bytes a level here (with spaces for every level,
    // it would be 10 GB): deep enough for a recursive walk to overflow the small stack.
    constexpr int depth = 100000;
    // Tags take 7 bytes a level. There are 2 * depth - 1 line feeds: one for each start and end
    // tag line, with the innermost element needing a single line.
    qint64 expected = 40 + 7 * depth + 2 * depth - 1;
    // Adds the margins, once for the start tag and once for the end tag, except at the innermost
    // level, which has one line. The sum is 7998320 spaces, and with the 900039 bytes above
    // 8898359 in all.
    for (int level = 0; level < depth; ++level)
        expected += std::min(level, 40) + (level < depth - 1 ? std::min(level, 40) : 0);
    // Outside the lambda, so that its count and tail can be checked after the tree is gone.
    CountingDevice device;
    bool result = false;
    runOnSmallStack([&] {
        TOrnXmlNode doc;
        TOrnXmlNode* current = &doc;
        for (int i = 0; i < depth; ++i)
            current = new TOrnXmlElement(current, QStringLiteral("d"));
        device.open(QIODevice::WriteOnly);
        result = doc.write(device, 1);
        doc.destroyChildren();
    });
    QVERIFY(result);
    QCOMPARE(device.count, expected);
    // The last 16 bytes are the end tags of levels 2, 1 and 0 with their margins, the first of
    // them cut off: 5 + 6 + 5.
    QCOMPARE(device.tail, QByteArray("   </d>\n  </d>\n </d>\n</d>\n").right(16));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// after the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writer.moc"
