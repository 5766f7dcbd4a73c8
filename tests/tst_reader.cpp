// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <new>

#include <ornxml.h>

#include "../src/io/utf8_p.h"
#include "skip.h"
#include "testdevices.h"
#include "testutil.h"

// Allocation failure on demand: once armed with n, the n next operator new calls on
// this thread succeed and the gFailuresLeft after them throw std::bad_alloc. Every form
// is replaced, so that no allocator of the runtime's (or a sanitizer's) is mixed with
// this one.
namespace {
thread_local long gAllocationsBeforeFailure = -1; // -1: never fail
thread_local int gFailuresLeft = 0;
thread_local int gFailures = 0; // how many were thrown

void failIfDue()
{
    if (gAllocationsBeforeFailure < 0)
        return;
    if (gAllocationsBeforeFailure > 0) {
        --gAllocationsBeforeFailure;
        return;
    }
    if (--gFailuresLeft <= 0)
        gAllocationsBeforeFailure = -1;
    ++gFailures;
    throw std::bad_alloc();
}

void* allocate(std::size_t size)
{
    failIfDue();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    const auto alignment = static_cast<std::size_t>(align);
    failIfDue();
    if (void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return allocateAligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

struct Peek : TOrnXmlElement
{
    static QList<TOrnXmlNode*> children(TOrnXmlNode* node) { return node->*(&Peek::mChildren); }
    static QMap<QString, QList<long>> index(TOrnXmlElement* element)
    {
        return element->*(&Peek::mChildIndex);
    }
    static QMap<QString, QString> attributes(TOrnXmlElement* element)
    {
        return element->*(&Peek::mAttributes);
    }
};

QString quoted(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString outlineOf(TOrnXmlNode* node, TOrnXmlNode* parent);

QString childrenOutline(TOrnXmlNode* node)
{
    QStringList parts;
    for (TOrnXmlNode* child : Peek::children(node))
        parts << outlineOf(child, node);
    return parts.join(QLatin1Char(' '));
}

// A compact rendering of a node: an element as name[key=value,...](children), a data
// node as its quoted text, a plain node as #(children). A child whose parent() is not
// the node that lists it is marked "^", an element whose index is out of step with its
// child list "!index".
QString outlineOf(TOrnXmlNode* node, TOrnXmlNode* parent)
{
    if (!node)
        return QStringLiteral("0");
    QString out = node->parent() == parent ? QString() : QStringLiteral("^");
    switch (node->type()) {
    case 2: {
        auto* element = static_cast<TOrnXmlElement*>(node);
        out += element->name();
        const auto attributes = Peek::attributes(element);
        if (!attributes.isEmpty()) {
            QStringList pairs;
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                pairs << it.key() + QLatin1Char('=')
                             + (it.value().isNull() ? QStringLiteral("<null>") : it.value());
            out += QLatin1Char('[') + pairs.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        QMap<QString, QList<long>> expected;
        const auto children = Peek::children(element);
        for (int i = 0; i < children.size(); ++i)
            expected[children.at(i)->name()].append(i);
        if (expected != Peek::index(element))
            out += QStringLiteral("!index");
        break;
    }
    case 3:
        return out + quoted(node->data());
    default:
        out += QLatin1Char('#');
        break;
    }
    if (node->childCount() > 0)
        out += QLatin1Char('(') + childrenOutline(node) + QLatin1Char(')');
    return out;
}

struct ReaderCase
{
    const char* name;
    QByteArray xml;
    QString outline;
    bool wellFormed;
};

// The inputs that every way of feeding the reader must turn into the same tree.
QList<ReaderCase> readerCases()
{
    const QByteArray longText(10000, 'x');
    const QByteArray manyLines = QByteArray("line\r\n").repeated(3000);
    const QByteArray manyRefs = QByteArray("&amp;&#x263A;").repeated(3000);
    const QString manyRefsText = QStringLiteral("&\u263a").repeated(3000);
    // Many values of one length, each twice in a row, so that some meet in one slot of
    // whatever the reader keeps of what it has just read.
    QByteArray manyShapes = "<r>";
    QStringList manyShapesOutline;
    for (int i = 0; i < 200; ++i) {
        const QByteArray n = QByteArray::number(100 + i);
        const QByteArray element = "<e" + n + " v='" + n + "'><c" + n + "/>" + n + "</e" + n + ">";
        manyShapes += element + element;
        const QString outline = QStringLiteral("e%1[v=%1](c%1 \"%1\")").arg(100 + i);
        manyShapesOutline << outline << outline;
    }
    manyShapes += "</r>";

    return {
        // Nothing to read
        {"empty input", "", QString(), false},
        {"declaration only", "<?xml version='1.0'?>", QString(), false},
        {"declaration and comments", "<?xml version='1.0'?>\n<!-- c -->\n<!-- d -->", QString(),
         false},
        {"whitespace only", " \n\t ", QString(), false},
        // Elements and attributes
        {"attributes and text", "<a x='1' y='2'>hi</a>", QStringLiteral("a[x=1,y=2](\"hi\")"),
         true},
        {"attributes sorted by name", "<a z='1' b='2' B='3'/>", QStringLiteral("a[B=3,b=2,z=1]"),
         true},
        {"empty attribute value", "<a x=''/>", QStringLiteral("a[x=]"), true},
        {"empty element tag", "<a/>", QStringLiteral("a"), true},
        {"start and end tag", "<a></a>", QStringLiteral("a"), true},
        {"nested elements", "<a><b><c/></b><b/></a>", QStringLiteral("a(b(c) b)"), true},
        {"default attribute from the DTD", "<!DOCTYPE a [<!ATTLIST a d CDATA 'def'>]><a x='1'/>",
         QStringLiteral("a[d=def,x=1]"), true},
        {"namespace prefix kept in the name", "<p:a xmlns:p='u'/>",
         QStringLiteral("p:a[xmlns:p=u]"), true},
        {"default namespace as an attribute", "<a xmlns='u'><b/></a>",
         QStringLiteral("a[xmlns=u](b)"), true},
        // Elements of one shape, met once, twice and more, between others
        {"repeated attributes and child names",
         "<r><a x='1'><b/>t</a><a x='1'><b/>t</a><c x='1' y=''/><a x='1'><b/>t</a>"
         "<a x='1'><b/>t<b/></a><a x='2'>t<b/></a><a x='1'><b/>t</a></r>",
         QStringLiteral("r(a[x=1](b \"t\") a[x=1](b \"t\") c[x=1,y=] a[x=1](b \"t\") "
                        "a[x=1](b \"t\" b) a[x=2](\"t\" b) a[x=1](b \"t\"))"),
         true},
        {"many shapes of one size", manyShapes,
         QStringLiteral("r(%1)").arg(manyShapesOutline.join(QLatin1Char(' '))), true},
        {"repeated short texts and values",
         "<r v='ab'>ab<a v='ab'>ab</a>ab<a v='abc'>ab</a>ab<a v='ab'>abc</a>ab</r>",
         QStringLiteral("r[v=ab](\"ab\" a[v=ab](\"ab\") \"ab\" a[v=abc](\"ab\") \"ab\" "
                        "a[v=ab](\"abc\") \"ab\")"),
         true},
        // Text runs
        {"text around a child", "<a>x<b>y</b>z</a>", QStringLiteral("a(\"x\" b(\"y\") \"z\")"),
         true},
        {"text after empty elements", "<r>x<a/>y<b></b>z</r>",
         QStringLiteral("r(\"x\" a \"y\" b \"z\")"), true},
        {"comment inside a run", "<a>x<!-- note -->y</a>", QStringLiteral("a(\"xy\")"), true},
        {"processing instruction inside a run", "<a>x<?pi data?>y</a>", QStringLiteral("a(\"xy\")"),
         true},
        {"CDATA inside a run", "<a>x<![CDATA[<b>]]>z</a>", QStringLiteral("a(\"x<b>z\")"), true},
        {"references", "<a>&lt;&#65;</a>", QStringLiteral("a(\"<A\")"), true},
        {"all predefined entities", "<a>&amp;&gt;&quot;&apos;&#x263A;</a>",
         QStringLiteral("a(\"&>\\\"'\u263a\")"), true},
        {"internal entity", "<!DOCTYPE a [<!ENTITY e 'ent'>]><a>x&e;y</a>",
         QStringLiteral("a(\"xenty\")"), true},
        {"internal entity with markup", "<!DOCTYPE a [<!ENTITY e '<b>in</b>'>]><a>x&e;y</a>",
         QStringLiteral("a(\"x\" b(\"in\") \"y\")"), true},
        {"references in an attribute", "<a v='&lt;&amp;&#x263A;'/>",
         QStringLiteral("a[v=<&\u263a]"), true},
        {"whitespace between siblings kept", "<r>\n  <a/>\n\t<b/> </r>",
         QStringLiteral("r(\"\\n  \" a \"\\n\\t\" b \" \")"), true},
        {"whitespace-only text", "<a> \n </a>", QStringLiteral("a(\" \\n \")"), true},
        {"indentation of 64 and 65 tabs",
         "<r>\n" + QByteArray(64, '\t') + "<a/>\n" + QByteArray(65, '\t') + "<a/>\n"
             + QByteArray(64, '\t') + "</r>",
         QStringLiteral("r(\"\\n%1\" a \"\\n%2\" a \"\\n%1\")")
             .arg(QStringLiteral("\\t").repeated(64), QStringLiteral("\\t").repeated(65)),
         true},
        {"indentation of spaces and tabs, short and long",
         "<r>\n  <a/>\n  <a/>\n\t\t<a/>\n\t\t<a/>\n" + QByteArray(30, ' ') + "<a/>\n"
             + QByteArray(30, ' ') + "<a/>\n \t<a/>\n\t <a/>\n</r>",
         QStringLiteral("r(\"\\n  \" a \"\\n  \" a \"\\n\\t\\t\" a \"\\n\\t\\t\" a \"\\n%1\" a "
                        "\"\\n%1\" a \"\\n \\t\" a \"\\n\\t \" a \"\\n\")")
             .arg(QString(30, QLatin1Char(' '))),
         true},
        {"whitespace outside the document element", "\n<a/>\n<!-- c -->\n", QStringLiteral("a"),
         true},
        {"line ends normalised", "<a>x\r\ny\rz\n</a>", QStringLiteral("a(\"x\\ny\\nz\\n\")"), true},
        {"text longer than a block", "<a>" + longText + "</a>",
         QStringLiteral("a(\"%1\")").arg(QString::fromLatin1(longText)), true},
        {"many lines", "<a>" + manyLines + "</a>",
         QStringLiteral("a(\"%1\")").arg(QStringLiteral("line\\n").repeated(3000)), true},
        {"many references", "<a>" + manyRefs + "</a>",
         QStringLiteral("a(\"%1\")").arg(manyRefsText), true},
        // Encodings
        {"encoding declaration ignored",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xc3\xa9</a>",
         QStringLiteral("a(\"\u00e9\")"), true},
        {"non-ASCII names, values and text",
         "<\xc3\xa4 \xc3\xb6='\xe2\x82\xac'>\xf0\x9d\x84\x9e</\xc3\xa4>",
         QStringLiteral("\u00e4[\u00f6=\u20ac](\"\U0001D11E\")"), true},
        {"byte order mark", "\xef\xbb\xbf<a/>", QStringLiteral("a"), true},
        // Not well-formed: the tree up to the error stays
        {"text before the document element", "x<a/>", QString(), false},
        {"mismatched end tag", "<a><b>t</a>", QStringLiteral("a(b(\"t\"))"), false},
        {"unclosed element", "<a><b/>text", QStringLiteral("a(b \"text\")"), false},
        {"junk after the document element", "<a>x</a><b/>", QStringLiteral("a(\"x\")"), false},
        {"duplicate attribute", "<r>x<a k='1' k='2'/></r>", QStringLiteral("r(\"x\")"), false},
        {"undefined entity", "<a><b/>x&u;y</a>", QStringLiteral("a(b \"x\")"), false},
    };
}

// Reads through a device opened unbuffered, so that every read() reaches readData()
// with the reader's own block size.
class RecordingDevice : public ChunkedDevice
{
public:
    using ChunkedDevice::ChunkedDevice;
    qint64 largestRequest = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        largestRequest = std::max(largestRequest, maxSize);
        return ChunkedDevice::readData(data, maxSize);
    }
};

// How the reader hands over to its worker thread, for the lifetime of the object: "0" as
// soon as a document element has started, "0,nostart" as if no thread could be started.
class ReaderThreads
{
public:
    explicit ReaderThreads(const char* setting)
    {
        qputenv("ORNXML_READER_THREAD_TEST", QByteArray(setting));
    }
    ~ReaderThreads() { qunsetenv("ORNXML_READER_THREAD_TEST"); }
    ReaderThreads(const ReaderThreads&) = delete;
    ReaderThreads& operator=(const ReaderThreads&) = delete;
};

int threadsOfProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Notes, at every read, how many threads the process has and whether the read came from
// the thread that opened the device.
class WatchingDevice : public ChunkedDevice
{
public:
    using ChunkedDevice::ChunkedDevice;
    int mostThreads = 0;
    bool readElsewhere = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        mostThreads = std::max(mostThreads, threadsOfProcess());
        readElsewhere = readElsewhere || QThread::currentThread() != thread();
        return ChunkedDevice::readData(data, maxSize);
    }
};

// Elements enough to outlast the worker's first batches, with every kind of event.
QByteArray manyElements(int count)
{
    QByteArray xml = "<r>";
    for (int i = 0; i < count; ++i)
        xml += "<a k='" + QByteArray::number(i) + "' j='&amp;'>t&lt;" + QByteArray::number(i)
               + "<![CDATA[x]]></a>\n<b/>";
    return xml + "</r>";
}

} // namespace

class ReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void readChunked_data();
    void readChunked();
    void readsInBlocks();
    void failingDevice_data();
    void failingDevice();
    void unreadableDevice_data();
    void unreadableDevice();
    void errorReport_data();
    void errorReport();
    void errorReportLeavesArgumentsOnSuccess();
    void readStream_data();
    void readStream();
    void readAppends();
    void readIntoElement();
    void repeatedShapesStayIndependent();
    void largeDocumentOfRepeatingShapes();
    void readIntoNullNode();
    void outOfMemory_data();
    void outOfMemory();
    void addChildThrows();
    void utf8Pieces_data();
    void utf8Pieces();
    void skippedEntities_data();
    void skippedEntities();
    void checkAgreesWithLoad_data();
    void checkAgreesWithLoad();
    void fileThatShowsSizeZero();
    void latin1OnlyNameCharacters_data();
    void latin1OnlyNameCharacters();
    void childNodesWithoutAScan();
    void threadedRead_data();
    void threadedRead();
    void threadedFailingDevice_data();
    void threadedFailingDevice();
    void threadedStopsReadingAfterAnError();
    void threadedHugeToken();
    void threadedOutOfMemory();
    void threadedReports_data();
    void threadedReports();
    void threadedFailurePosition();
    void threadedSwitches();
};

void ReaderTest::read_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("outline");
    QTest::addColumn<bool>("wellFormed");

    for (const ReaderCase& c : readerCases())
        QTest::newRow(c.name) << c.xml << c.outline << c.wellFormed;
}

void ReaderTest::read()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, outline);
    QFETCH(bool, wellFormed);

    DocumentNode doc;
    QCOMPARE(readInto(doc, xml), wellFormed);
    QCOMPARE(childrenOutline(&doc), outline);
    QVERIFY(doc.childCount() <= 1);
}

void ReaderTest::readChunked_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("outline");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("sequential");

    const QList<ReaderCase> cases = readerCases();
    for (int chunk : {1, 2, 3, 7, 0}) {
        for (bool sequential : {false, true}) {
            for (const ReaderCase& c : cases) {
                QTest::addRow("chunk %d%s: %s", chunk, sequential ? ", sequential" : "", c.name)
                    << c.xml << c.outline << c.wellFormed << chunk << sequential;
            }
        }
    }
}

void ReaderTest::readChunked()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, outline);
    QFETCH(bool, wellFormed);
    QFETCH(int, chunk);
    QFETCH(bool, sequential);

    ChunkedDevice device(xml, chunk, sequential);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode doc;
    QCOMPARE(doc.read(device), wellFormed);
    QCOMPARE(childrenOutline(&doc), outline);
    // A document is read to the end of the device; an error ends the reading.
    if (wellFormed)
        QVERIFY(device.atEnd());
}

void ReaderTest::readsInBlocks()
{
    const QByteArray xml = "<a>" + QByteArray(5 * 8192, 'x') + "</a>";
    RecordingDevice device(xml);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode doc;
    QVERIFY(doc.read(device));
    QVERIFY(device.largestRequest > 0);
    QVERIFY2(device.largestRequest <= 8192, QByteArray::number(device.largestRequest));
    QVERIFY(device.readCalls() >= 6);
    QCOMPARE(Peek::children(&doc).first()->data().size(), 5 * 8192);
}

void ReaderTest::failingDevice_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("failAfter");
    QTest::addColumn<QString>("outline");

    const QByteArray xml = "<r><a>one</a><b>two</b></r>";
    QTest::newRow("fails at once") << xml << 0 << 0 << QString();
    QTest::newRow("fails after one element") << xml << 0 << 13 << QStringLiteral("r(a(\"one\"))");
    QTest::newRow("fails after one element, small reads")
        << xml << 3 << 13 << QStringLiteral("r(a(\"one\"))");
    QTest::newRow("fails before the last byte")
        << xml << 0 << int(xml.size() - 1) << QStringLiteral("r(a(\"one\") b(\"two\"))");
    const QByteArray big = "<r><a>" + QByteArray(20000, 'x') + "</a><b/></r>";
    QTest::newRow("fails in a later block")
        << big << 0 << 20000
        << QStringLiteral("r(a(\"%1\"))").arg(QString(19994, QLatin1Char('x')));
}

void ReaderTest::failingDevice()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, chunk);
    QFETCH(int, failAfter);
    QFETCH(QString, outline);

    for (bool withError : {false, true}) {
        ChunkedDevice device(xml, chunk, false, failAfter);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode doc;
        QString message;
        const bool ok = withError ? doc.read(device, &message) : doc.read(device);
        QVERIFY(!ok);
        QCOMPARE(childrenOutline(&doc), outline);
        if (withError)
            QCOMPARE(message, QStringLiteral("simulated read failure"));
    }
}

void ReaderTest::unreadableDevice_data()
{
    QTest::addColumn<int>("openMode");

    QTest::newRow("not open") << int(QIODevice::NotOpen);
    QTest::newRow("write-only") << int(QIODevice::WriteOnly);
}

void ReaderTest::unreadableDevice()
{
    QFETCH(int, openMode);

    QByteArray bytes = "<a/>";
    QBuffer buffer(&bytes);
    if (openMode != QIODevice::NotOpen)
        QVERIFY(buffer.open(QIODevice::OpenMode(openMode)));
    DocumentNode doc;
    QVERIFY(!doc.read(buffer));
    QCOMPARE(doc.childCount(), 0);

    QString message;
    int line = -1;
    int column = -1;
    QVERIFY(!doc.read(buffer, &message, &line, &column));
    QCOMPARE(doc.childCount(), 0);
    QVERIFY(!message.isEmpty());
    QVERIFY(!doc.read(buffer, nullptr, nullptr, nullptr));
    QCOMPARE(bytes, QByteArray("<a/>"));
}

void ReaderTest::errorReport_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // Lines and columns count from 1, as editors count them.
    QTest::newRow("empty input") << QByteArray() << QStringLiteral("no element found") << 1 << 1;
    QTest::newRow("mismatched end tag")
        << QByteArray("<a><b>t</a>")
        << QStringLiteral("mismatched tag: expected </b> (opened at line 1, column 4), found </a>")
        << 1 << 10;
    QTest::newRow("mismatched end tag, later line")
        << QByteArray("<a>\n  <b>\n</a>")
        << QStringLiteral("mismatched tag: expected </b> (opened at line 2, column 3), found </a>")
        << 3 << 3;
    QTest::newRow("mismatched end tag, names beyond ASCII")
        << QByteArray("<\xc3\xa4>\n <\xc3\xb6></\xc3\xbc>")
        << QStringLiteral("mismatched tag: expected </\u00f6> (opened at line 2, column 2), "
                          "found </\u00fc>")
        << 2 << 7;
    QTest::newRow("mismatched end tag with white space")
        << QByteArray("<a></b >")
        << QStringLiteral("mismatched tag: expected </a> (opened at line 1, column 1), found </b>")
        << 1 << 6;
    QTest::newRow("unclosed element")
        << QByteArray("<a>\n<b/>") << QStringLiteral("no element found") << 2 << 5;
    QTest::newRow("junk after the document element")
        << QByteArray("<a/>\n <b/>") << QStringLiteral("junk after document element") << 2 << 2;
    QTest::newRow("undefined entity")
        << QByteArray("<a>&u;</a>") << QStringLiteral("undefined entity: &u;") << 1 << 4;
    QTest::newRow("undefined entity in a value")
        << QByteArray("<a k='x&ent;'/>") << QStringLiteral("undefined entity: &ent;") << 1 << 1;
    QTest::newRow("undefined entity with an internal subset")
        << QByteArray("<!DOCTYPE a [<!ENTITY e 'x'>]>\n<a>&e;&f;</a>")
        << QStringLiteral("undefined entity: &f;") << 2 << 7;
    QTest::newRow("duplicate attribute")
        << QByteArray("<a k='1' k='2'/>") << QStringLiteral("duplicate attribute") << 1 << 10;
    QTest::newRow("invalid UTF-8") << QByteArray("<a>x\xff</a>")
                                   << QStringLiteral("not well-formed (invalid token)") << 1 << 5;
}

void ReaderTest::errorReport()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);

    for (int chunk : {0, 1}) {
        ChunkedDevice device(xml, chunk);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode doc;
        QString gotMessage;
        int gotLine = -1;
        int gotColumn = -1;
        QVERIFY(!doc.read(device, &gotMessage, &gotLine, &gotColumn));
        QCOMPARE(gotMessage, message);
        QCOMPARE(gotLine, line);
        QCOMPARE(gotColumn, column);
    }
}

void ReaderTest::errorReportLeavesArgumentsOnSuccess()
{
    QByteArray bytes = "<a>\n<b/></a>";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    DocumentNode doc;
    QString message = QStringLiteral("untouched");
    int line = -7;
    int column = -9;
    QVERIFY(doc.read(buffer, &message, &line, &column));
    QCOMPARE(message, QStringLiteral("untouched"));
    QCOMPARE(line, -7);
    QCOMPARE(column, -9);
    QCOMPARE(childrenOutline(&doc), QStringLiteral("a(\"\\n\" b)"));
}

void ReaderTest::readStream_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("outline");

    QTest::newRow("no device, no string") << 0 << false << QString();
    QTest::newRow("string already read") << 1 << false << QString();
    QTest::newRow("rest of a string") << 2 << true << QStringLiteral("\u00e9(\"\U0001D11E\")");
    QTest::newRow("device, stream decoding bypassed")
        << 3 << true << QStringLiteral("\u00e9(\"\U0001D11E\")");
}

void ReaderTest::readStream()
{
    QFETCH(int, kind);
    QFETCH(bool, result);
    QFETCH(QString, outline);

    const QString xml = QStringLiteral("<\u00e9>\U0001D11E</\u00e9>");
    QString text = QStringLiteral("skip") + xml;
    QByteArray bytes = xml.toUtf8();
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    QTextStream none;
    QTextStream onString(&text, QIODevice::ReadOnly);
    QTextStream onDevice(&buffer);
    setLatin1(onDevice);
    QTextStream* stream = &none;
    if (kind == 1) {
        onString.readAll();
        stream = &onString;
    } else if (kind == 2) {
        QCOMPARE(onString.read(4), QStringLiteral("skip"));
        stream = &onString;
    } else if (kind == 3) {
        stream = &onDevice;
    }

    DocumentNode doc;
    QCOMPARE(doc.read(*stream), result);
    QCOMPARE(childrenOutline(&doc), outline);
}

void ReaderTest::readAppends()
{
    DocumentNode doc;
    new TOrnXmlElement(&doc, QStringLiteral("existing"));
    QVERIFY(readInto(doc, "<a/>"));
    QVERIFY(readInto(doc, "<b>x</b>"));
    QVERIFY(!readInto(doc, "<c><d></c>"));
    QCOMPARE(childrenOutline(&doc), QStringLiteral("existing a b(\"x\") c(d)"));
}

void ReaderTest::readIntoElement()
{
    TOrnXmlElement root(nullptr, QStringLiteral("root"));
    new TOrnXmlData(&root, QStringLiteral("pre"));
    QVERIFY(readInto(root, "<a><b/></a>"));
    QVERIFY(readInto(root, "<a/>"));
    QCOMPARE(root.childCount(QStringLiteral("a")), 2);
    QCOMPARE(Peek::index(&root).value(QStringLiteral("a")), (QList<long>{1, 2}));
    QCOMPARE(outlineOf(&root, &TOrnXmlNode::null), QStringLiteral("root(\"pre\" a(b) a)"));
    root.destroyChildren();
}

// Elements of one shape read in a row may share their attribute maps and indexes; a
// change to one of them must leave the others as they were read.
void ReaderTest::repeatedShapesStayIndependent()
{
    DocumentNode doc;
    QByteArray xml = "<r>";
    for (int i = 0; i < 6; ++i)
        xml += "<a k='v' n='1'><b>x</b><c/></a>";
    xml += "</r>";
    QVERIFY(readInto(doc, xml));
    auto* r = static_cast<TOrnXmlElement*>(Peek::children(&doc).at(0));
    QList<TOrnXmlElement*> as;
    for (TOrnXmlNode* child : Peek::children(r))
        as << static_cast<TOrnXmlElement*>(child);
    QCOMPARE(as.size(), 6);

    as[1]->setAttribute(QStringLiteral("k"), QStringLiteral("changed"));
    as[2]->addChild(new TOrnXmlElement(nullptr, QStringLiteral("b")));
    TOrnXmlNode* detached = as[3]->detach(QStringLiteral("b"), TOrnDomFilter::null());
    QVERIFY(detached && !detached->isNull());
    detached->destroyChildren();
    delete detached;

    const QString plain = QStringLiteral("a[k=v,n=1](b(\"x\") c)");
    QCOMPARE(outlineOf(as[0], r), plain);
    QCOMPARE(outlineOf(as[1], r), QStringLiteral("a[k=changed,n=1](b(\"x\") c)"));
    QCOMPARE(outlineOf(as[2], r), QStringLiteral("a[k=v,n=1](b(\"x\") c ^b)"));
    QCOMPARE(outlineOf(as[3], r), QStringLiteral("a[k=v,n=1](c)"));
    QCOMPARE(outlineOf(as[4], r), plain);
    QCOMPARE(outlineOf(as[5], r), plain);
    QCOMPARE(as[2]->childCount(QStringLiteral("b")), 2);
    QCOMPARE(as[4]->childCount(QStringLiteral("b")), 1);
    QCOMPARE(as[3]->childCount(QStringLiteral("b")), 0);
    QCOMPARE(as[5]->attribute(QStringLiteral("k")), QStringLiteral("v"));
    doc.destroyChildren();
}

// Tens of thousands of elements whose attribute sets, texts and child names come back
// at every distance, near and far, many of one length: whatever the reader shares
// between elements of a large document must still give each one exactly its own.
void ReaderTest::largeDocumentOfRepeatingShapes()
{
    constexpr int kElements = 50000;
    QByteArray xml = "<r>";
    QStringList expected;
    for (int i = 0; i < kElements; ++i) {
        // Distances from 1 up to thousands of elements between two equal values.
        const int set = (i * 7919) % 6007;
        const int value = (i * 31) % 97;
        const int text = (i * 13) % 4099;
        const QByteArray name = "e" + QByteArray::number(i % 7);
        QByteArray element = "<" + name + " t='" + QByteArray::number(value) + "' k='"
                             + QByteArray::number(set) + "'";
        QString outline =
            QString::fromLatin1(name) + QStringLiteral("[k=%1,t=%2").arg(set).arg(value);
        if (i % 3 == 0) {
            // A set too long for any key of a few dozen bytes, and one value shared in it.
            const QByteArray longValue = QByteArray(40, 'v') + QByteArray::number(set % 50);
            element += " a='" + longValue + "'";
            outline.insert(name.size() + 1,
                           QStringLiteral("a=%1,").arg(QString::fromLatin1(longValue)));
        }
        element += ">" + QByteArray::number(text);
        outline += QStringLiteral("](\"%1\"").arg(text);
        for (int c = 0; c < i % 4; ++c) {
            const QByteArray child = (i + c) % 5 ? "c" : "d";
            element += "<" + child + "/>";
            outline += QLatin1Char(' ') + QString::fromLatin1(child);
        }
        xml += element + "</" + name + ">";
        expected << outline + QLatin1Char(')');
    }
    xml += "</r>";

    DocumentNode doc;
    QVERIFY(readInto(doc, xml));
    auto* r = static_cast<TOrnXmlElement*>(Peek::children(&doc).at(0));
    const QList<TOrnXmlNode*> children = Peek::children(r);
    QCOMPARE(children.size(), kElements);
    for (int i = 0; i < kElements; ++i) {
        const QString actual = outlineOf(children.at(i), r);
        if (actual != expected.at(i))
            QFAIL(qPrintable(
                QStringLiteral("element %1: %2, expected %3").arg(i).arg(actual, expected.at(i))));
    }
}

// The shared null node stands for "no node" in every tree: reading into it adds nothing
// and takes nothing from the device.
void ReaderTest::readIntoNullNode()
{
    QByteArray bytes = "<a><b/></a>";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TOrnXmlNode& null = TOrnXmlNode::null;

    QVERIFY(!null.read(buffer));
    QString message;
    int line = -1;
    int column = -1;
    QVERIFY(!null.read(buffer, &message, &line, &column));
    QCOMPARE(message, QStringLiteral("cannot read into the null node"));
    QCOMPARE(line, 0);
    QCOMPARE(column, 0);
    QTextStream onDevice(&buffer);
    QVERIFY(!null.read(onDevice));
    QString text = QString::fromLatin1(bytes);
    QTextStream onString(&text, QIODevice::ReadOnly);
    QVERIFY(!null.read(onString));

    QCOMPARE(null.childCount(), 0);
    QCOMPARE(buffer.pos(), qint64(0));
    QVERIFY(onString.atEnd() == false);
    QVERIFY(null.findChild(QStringLiteral("a"), TOrnDomFilter::null())->isNull());
}

void ReaderTest::outOfMemory_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("failuresInARow");

    const QByteArray shapes = "<r k='v'>t<a x='1' y='2'><b/>\n  <b>x</b></a><a x='1' y='2'><b/>\n  "
                              "<b>x</b></a>&amp;<c><!-- c --><d/>tail</c></r>";
    const QByteArray error = "<r><a v='1'>t</a><c><a v='1'>t</a></x>";
    // Two in a row: both tries to close what an error left open fail, and what was
    // gathered for it is freed.
    for (const int failures : {1, 2}) {
        QTest::addRow("attributes, text and repeated shapes, %d", failures) << shapes << failures;
        QTest::addRow("error after the tree, %d", failures) << error << failures;
    }
}

// Every allocation of a read fails in turn: each time read() returns false with "out of
// memory" (never an exception through Expat, never a crash), and the tree holds what
// was built, every child list in step with its index.
void ReaderTest::outOfMemory()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, failuresInARow);

    DocumentNode expected;
    const bool wellFormed = readInto(expected, xml);
    int failures = 0;
    for (long n = 0;; ++n) {
        ChunkedDevice device(xml, 5);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode doc;
        QString message;
        bool ok = false;
        gFailures = 0;
        gFailuresLeft = failuresInARow;
        gAllocationsBeforeFailure = n;
        try {
            ok = doc.read(device, &message);
        } catch (...) {
            gAllocationsBeforeFailure = -1;
            QFAIL(qPrintable(QStringLiteral("exception out of read() at allocation %1").arg(n)));
        }
        const bool failed = gFailures > 0;
        gAllocationsBeforeFailure = -1;
        QVERIFY(!childrenOutline(&doc).contains(QLatin1String("!index")));
        QVERIFY(!childrenOutline(&doc).contains(QLatin1Char('^')));
        if (!failed) {
            // No allocation was left to fail: the read went through.
            QCOMPARE(ok, wellFormed);
            QCOMPARE(childrenOutline(&doc), childrenOutline(&expected));
            break;
        }
        ++failures;
        QVERIFY2(!ok, qPrintable(QString::number(n)));
        QCOMPARE(message, QStringLiteral("out of memory"));
    }
    QVERIFY(failures > 10);
}

namespace {

struct Refused
{};

// A document node that refuses its document element, as a caller's subclass may.
template <class Exception> class RefusingNode : public TOrnXmlNode
{
public:
    int addChild(TOrnXmlNode*) override { throw Exception(); }
};

} // namespace

// An exception from a caller's addChild must not pass through Expat's C frames: out of
// memory is reported as such, anything else reaches the caller after the parser is freed.
void ReaderTest::addChildThrows()
{
    const QByteArray xml = "<a><b/></a>";
    {
        ChunkedDevice device(xml);
        QVERIFY(device.open(QIODevice::ReadOnly));
        RefusingNode<std::bad_alloc> node;
        QString message;
        QVERIFY(!node.read(device, &message));
        QCOMPARE(message, QStringLiteral("out of memory"));
        QCOMPARE(node.childCount(), 0);
    }
    ChunkedDevice device(xml);
    QVERIFY(device.open(QIODevice::ReadOnly));
    RefusingNode<Refused> node;
    bool thrown = false;
    try {
        node.read(device);
    } catch (const Refused&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(node.childCount(), 0);
}

void ReaderTest::utf8Pieces_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << 0 << true << QString();
    QTest::newRow("ASCII") << QByteArray("abcdefghij") << 10 << true
                           << QStringLiteral("abcdefghij");
    QTest::newRow("ASCII, one code unit too long")
        << QByteArray("abcdefghij") << 9 << false << QString();
    QTest::newRow("two-byte characters")
        << QByteArray("\xc3\xa9").repeated(5) << 5 << true << QString(5, QChar(0xe9));
    QTest::newRow("three-byte characters, length counts code units, not bytes")
        << QByteArray("\xe2\x82\xac").repeated(4) << 4 << true << QString(4, QChar(0x20ac));
    QTest::newRow("four-byte characters") << QByteArray("\xf0\x9d\x84\x9e").repeated(3) << 6 << true
                                          << QStringLiteral("\U0001D11E\U0001D11E\U0001D11E");
    QTest::newRow("four-byte characters, half a pair too long")
        << QByteArray("\xf0\x9d\x84\x9e").repeated(3) << 5 << false << QString();
    QTest::newRow("mixed widths") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"
                                                "b\xe2\x82\xac\xc3\xa9"
                                                "c")
                                  << 100 << true
                                  << QStringLiteral("a\u00e9\u20ac\U0001D11Eb\u20ac\u00e9c");
    // U+FEFF is a character like any other, at the start of the text or of a piece.
    QTest::newRow("leading U+FEFF")
        << QByteArray("\xef\xbb\xbfx") << 10 << true << QStringLiteral("\ufeffx");
    QTest::newRow("U+FEFF after text") << QByteArray("ab\xef\xbb\xbf\xef\xbb\xbf"
                                                     "cd\xef\xbb\xbf")
                                       << 10 << true << QStringLiteral("ab\ufeff\ufeffcd\ufeff");
    QTest::newRow("U+FEFF past the length")
        << QByteArray("ab\xef\xbb\xbf") << 2 << false << QString();
}

// The conversion that keeps a text whole however long it is: cut into pieces of every
// size it allows, it gives the same text, or fails when the text is too long.
void ReaderTest::utf8Pieces()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, maxLength);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    for (std::size_t piece = 4; piece <= std::size_t(utf8.size()) + 4; ++piece) {
        QString result;
        const bool converted = OrnXmlAppendUtf8(result, utf8.constData(), std::size_t(utf8.size()),
                                                piece, std::size_t(maxLength));
        QCOMPARE(converted, ok);
        if (ok)
            QCOMPARE(result, text);
        QVERIFY(result.size() <= maxLength);
    }
}

QTEST_GUILESS_MAIN(ReaderTest)
void ReaderTest::skippedEntities_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("text");

    QTest::newRow("external subset")
        << QByteArray("<!DOCTYPE doc SYSTEM \"x.dtd\"><doc>a &foo; b</doc>")
        << QStringList{QStringLiteral("foo")} << QStringLiteral("a  b");
    QTest::newRow("each once, in order")
        << QByteArray("<!DOCTYPE d SYSTEM 'x.dtd'><d>&b;&a;&b;</d>")
        << QStringList{QStringLiteral("b"), QStringLiteral("a")} << QString();
    QTest::newRow("in attribute values")
        << QByteArray("<!DOCTYPE d SYSTEM 'x.dtd' [<!ENTITY e 'v'>]>"
                      "<d k='&e;&amp;&#65;&v;' j=\"&w;'\">&e;</d>")
        << QStringList{QStringLiteral("v"), QStringLiteral("w")} << QStringLiteral("v");
    QTest::newRow("through a declared entity")
        << QByteArray("<!DOCTYPE d SYSTEM 'x.dtd' [<!ENTITY e 'x&z;y'>]><d>&e;</d>")
        << QStringList{QStringLiteral("z")} << QStringLiteral("xy");
    QTest::newRow("behind a parameter entity")
        << QByteArray("<!DOCTYPE d [<!ENTITY % p SYSTEM 'p.ent'> %p;]><d>&x;</d>")
        << QStringList{QStringLiteral("x")} << QString();
    QTest::newRow("declared external")
        << QByteArray("<!DOCTYPE d [<!ENTITY e SYSTEM 'e.xml'>]><d>a&e;b&e;</d>")
        << QStringList{QStringLiteral("e")} << QStringLiteral("ab");
    QTest::newRow("all declared") << QByteArray("<!DOCTYPE d [<!ENTITY e 'v'>]><d a='&e;'>&e;</d>")
                                  << QStringList() << QStringLiteral("v");
    QTest::newRow("no document type")
        << QByteArray("<d>&amp;</d>") << QStringList() << QStringLiteral("&");
}

// The library never loads an external definition: what its entities stand for is missing
// from the tree, and the document says which.
void ReaderTest::skippedEntities()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, skipped);
    QFETCH(QString, text);

    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TOrnXmlDocument document;
    QVERIFY2(document.load(buffer), qPrintable(document.errorString()));
    QCOMPARE(document.skippedEntities(), skipped);
    QCOMPARE(document.documentElement()->data(), text);

    QVERIFY(buffer.seek(0));
    QVERIFY(document.check(buffer));
    QCOMPARE(document.skippedEntities(), skipped);

    // A later load that leaves nothing out says so.
    QByteArray plain = "<d/>";
    QBuffer second(&plain);
    QVERIFY(second.open(QIODevice::ReadOnly));
    QVERIFY(document.load(second));
    QCOMPARE(document.skippedEntities(), QStringList());
}

void ReaderTest::checkAgreesWithLoad_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("options");
    const int declared = int(TOrnXmlNode::DecodeDeclaredEncoding);
    const int all = declared | TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

    QTest::newRow("well-formed") << QByteArray("<a x='1'><b>t</b><!--c--><?p d?></a>") << all;
    QTest::newRow("mismatched, deep") << QByteArray("<a>\n<b><c></c>\n  <d></b></a>") << 0;
    QTest::newRow("unclosed") << QByteArray("<a><b>") << 0;
    QTest::newRow("undefined entity in a value") << QByteArray("<a k='&e;'/>") << 0;
    QTest::newRow("declared encoding refused")
        << QByteArray("<?xml version='1.0' encoding='no-such-thing'?><a/>") << declared;
    QTest::newRow("read as UTF-8 though declared otherwise")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>") << 0;
    QTest::newRow("Latin-1 name character")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\n<\xaa/></a>") << declared;
    QTest::newRow("junk after the document") << QByteArray("<a/><b/>") << 0;
}

// A check says what a load with the same options says, and builds nothing.
void ReaderTest::checkAgreesWithLoad()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, options);
    const TOrnXmlNode::ReadOptions readOptions(options);

    for (int chunk : {0, 1, 3}) {
        ChunkedDevice loaded(xml, chunk);
        QVERIFY(loaded.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        TOrnXmlDocument document;
        const bool ok = document.load(loaded, readOptions);

        ChunkedDevice checkedDevice(xml, chunk);
        QVERIFY(checkedDevice.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        TOrnXmlDocument checked;
        QCOMPARE(checked.check(checkedDevice, readOptions), ok);
        QCOMPARE(checked.errorString(), document.errorString());
        QCOMPARE(checked.errorLine(), document.errorLine());
        QCOMPARE(checked.errorColumn(), document.errorColumn());
        QCOMPARE(checked.childCount(), 0);
    }
}

// Files under /proc and /sys show a size of 0, and Qt takes them to be at their end before
// anything was read; they hold what a read gives all the same.
void ReaderTest::fileThatShowsSizeZero()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.exists())
        return ORNXML_SKIP("no /proc/self/status");
    TOrnXmlDocument document;
    QVERIFY(!document.load(QStringLiteral("/proc/self/status")));
    // Its text is read, and is not XML: "Name:\tcat" ends the document at its first tab.
    QCOMPARE(document.errorString(), QStringLiteral("syntax error"));
    QCOMPARE(document.errorLine(), 1);

    // A device that claims its end and a size of 0, but not the bytes it holds.
    class ZeroSized : public QBuffer
    {
    public:
        using QBuffer::QBuffer;
        qint64 size() const override { return 0; }
    };
    QByteArray bytes = "<a>under a size of 0</a>";
    ZeroSized device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(device.atEnd());
    DocumentNode node;
    QVERIFY(node.read(device));
    QCOMPARE(node.childCount(), 1);
    QCOMPARE(node.findChild(QStringLiteral("a"), TOrnDomFilter::null())->data(),
             QStringLiteral("under a size of 0"));
}

void ReaderTest::latin1OnlyNameCharacters_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("character");
    const int declared = int(TOrnXmlNode::DecodeDeclaredEncoding);

    QTest::newRow("element name") << QByteArray("<a\xaa/>") << declared << QStringLiteral("U+00AA");
    QTest::newRow("attribute name")
        << QByteArray("<a \xb5='1'/>") << declared << QStringLiteral("U+00B5");
    QTest::newRow("instruction target, kept")
        << QByteArray("<a><?p\xba x?></a>") << (declared | TOrnXmlNode::KeepProcessingInstructions)
        << QStringLiteral("U+00BA");
    QTest::newRow("instruction target, left out")
        << QByteArray("<a><?p\xba x?></a>") << declared << QStringLiteral("U+00BA");
    // As text they are characters like any other.
    QTest::newRow("in text and values")
        << QByteArray("<a k='\xaa'>\xb5\xba</a>") << declared << QString();
    QTest::newRow("other Latin-1 name characters")
        << QByteArray("<\xe9\xc0 \xf8='1'/>") << declared << QString();
}

// Expat's ISO-8859-1 decoder lets three characters into names that its UTF-8 decoder, and
// so every other encoding, refuses: such a document is refused as its UTF-8 form is, rather
// than read into a tree that cannot be written.
void ReaderTest::latin1OnlyNameCharacters()
{
    QFETCH(QByteArray, body);
    QFETCH(int, options);
    QFETCH(QString, character);

    for (const char* name : {"ISO-8859-1", "iso-8859-1"}) {
        QByteArray xml = "<?xml version='1.0' encoding='" + QByteArray(name) + "'?>\n" + body;
        QBuffer buffer(&xml);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        DocumentNode node;
        QString message;
        int line = 0;
        const bool ok =
            node.read(buffer, TOrnXmlNode::ReadOptions(options), &message, &line, nullptr);
        QCOMPARE(ok, character.isNull());
        if (ok) {
            QVERIFY(writeToBytes(node).size() > 0);
            bool written = false;
            writeToLatin1Stream(node, &written);
            QVERIFY(written);
            continue;
        }
        QVERIFY2(message.startsWith(QStringLiteral("not well-formed (invalid token)")),
                 qPrintable(message));
        QVERIFY2(message.contains(character), qPrintable(message));
        QCOMPARE(line, 2);

        // The same document in UTF-8 is refused too.
        QByteArray utf8 = QString::fromLatin1(body).toUtf8();
        DocumentNode other;
        QVERIFY(!readInto(other, utf8));
    }
}

// childNodes() looks for 0 entries only once an addChild(0) of the process has stored one.
// Until then a 0 that a subclass wrote into its list by itself shows through, which is how
// this test sees that no scan ran; nothing before it in this process calls addChild(0).
void ReaderTest::childNodesWithoutAScan()
{
    struct Writing : TOrnXmlNode
    {
        void store(TOrnXmlNode* child) { mChildren.append(child); }
    };
    Writing node;
    TOrnXmlNode a;
    node.store(&a);
    node.store(nullptr);
    QCOMPARE(node.childNodes(), (QList<TOrnXmlNode*>{&a, nullptr}));

    TOrnXmlNode other;
    other.addChild(&a);
    other.addChild(nullptr);
    QCOMPARE(other.childNodes(), QList<TOrnXmlNode*>{&a});
    QCOMPARE(node.childNodes(), QList<TOrnXmlNode*>{&a});
}

void ReaderTest::threadedRead_data()
{
    readChunked_data();
}

// With the worker taking over as soon as the document element has started, every document
// gives the tree, the result and the device position of a read on one thread, however the
// device cuts it; the device is read on the calling thread only.
void ReaderTest::threadedRead()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, outline);
    QFETCH(bool, wellFormed);
    QFETCH(int, chunk);
    QFETCH(bool, sequential);

    const ReaderThreads threads("0");
    WatchingDevice device(xml, chunk, sequential);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode doc;
    QCOMPARE(doc.read(device), wellFormed);
    QCOMPARE(childrenOutline(&doc), outline);
    if (wellFormed)
        QVERIFY(device.atEnd());
    QVERIFY(!device.readElsewhere);
}

void ReaderTest::threadedFailingDevice_data()
{
    failingDevice_data();
}

void ReaderTest::threadedFailingDevice()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, chunk);
    QFETCH(int, failAfter);
    QFETCH(QString, outline);

    const ReaderThreads threads("0");
    ChunkedDevice device(xml, chunk, false, failAfter);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode doc;
    QVERIFY(!doc.read(device));
    QCOMPARE(childrenOutline(&doc), outline);
}

// Reading ahead of the parser stops at its first error: of endless input after it, at most
// 4 blocks past the one that holds the error are taken.
void ReaderTest::threadedStopsReadingAfterAnError()
{
    const QByteArray element = "<a>t</a>";
    const int elements = 20000;
    for (const char* setting : {"0", "999999999"}) {
        const ReaderThreads threads(setting);
        PatternDevice device({{"<r>", 1}, {element, elements}, {"</x>", 1}, {"<a/>", -1}}, false);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode doc;
        QVERIFY(!doc.read(device));
        const qint64 error = 3 + qint64(element.size()) * elements;
        QVERIFY2(device.bytesRead() <= error + 5 * 8192, QByteArray::number(device.bytesRead()));
        QCOMPARE(Peek::children(&doc).value(0)->childCount(), elements);
    }
}

// A token open across many blocks is gathered into runs on the worker too: a value of
// 24 MB is read in blocks, in linear time even where Expat parses an open token again at
// every call.
void ReaderTest::threadedHugeToken()
{
    const qint64 size = 24 << 20;
    const ReaderThreads threads("0");
    PatternDevice device({{"<r><a/><a v='", 1}, {"x", size}, {"'/></r>", 1}}, true);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode doc;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(doc.read(device));
    QVERIFY2(timer.elapsed() < 20000, QByteArray::number(timer.elapsed()));
    QVERIFY(device.largestRequest() <= 8192);
    auto* value =
        static_cast<TOrnXmlElement*>(Peek::children(Peek::children(&doc).value(0)).value(1));
    QCOMPARE(value->attribute(QStringLiteral("v")).size(), size);
}

// Out of memory on the calling thread while the worker parses: every read ends with false,
// never an exception, and the tree holds what was built, each child list in step with its
// index; or, when what failed was starting the worker, it is read whole on one thread. (The
// worker's own allocations never fail here: the failures are armed per thread.)
void ReaderTest::threadedOutOfMemory()
{
    const QByteArray xml = manyElements(150);
    DocumentNode expected;
    QVERIFY(readInto(expected, xml));
    const QString expectedOutline = childrenOutline(&expected);
    const ReaderThreads threads("0");
    int failures = 0;
    for (long n = 0;; ++n) {
        ChunkedDevice device(xml, 512);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode doc;
        bool ok = false;
        gFailures = 0;
        gFailuresLeft = 1;
        gAllocationsBeforeFailure = n;
        try {
            ok = doc.read(device);
        } catch (...) {
            gAllocationsBeforeFailure = -1;
            QFAIL(qPrintable(QStringLiteral("exception out of read() at allocation %1").arg(n)));
        }
        const bool failed = gFailures > 0;
        gAllocationsBeforeFailure = -1;
        const QString outline = childrenOutline(&doc);
        QVERIFY(!outline.contains(QLatin1String("!index")));
        QVERIFY(!outline.contains(QLatin1Char('^')));
        if (!failed) {
            QVERIFY(ok);
            QCOMPARE(outline, expectedOutline);
            break;
        }
        if (ok) {
            // What failed was starting the worker: the read went on in one thread.
            QCOMPARE(outline, expectedOutline);
            continue;
        }
        ++failures;
    }
    QVERIFY(failures > 100);
}

void ReaderTest::threadedReports_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("options");
    const int declared = int(TOrnXmlNode::DecodeDeclaredEncoding);
    const int all = declared | TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;
    const QByteArray big = manyElements(3000);
    QByteArray bigBody = big;
    bigBody.chop(4); // without </r>

    QTest::newRow("well-formed") << big << all;
    QTest::newRow("mismatched far in") << QByteArray(bigBody + "<c>\n <d></c></r>") << 0;
    QTest::newRow("mismatched, beyond ASCII")
        << QByteArray(bigBody + "<\xc3\xa4>\n <\xc3\xb6></\xc3\xbc>") << 0;
    QTest::newRow("unclosed") << QByteArray(bigBody + "<c>") << 0;
    QTest::newRow("undefined entity far in") << QByteArray(bigBody + "<c>&u;</c></r>") << 0;
    QTest::newRow("undefined entity in a value") << QByteArray(bigBody + "<c k='&e;'/></r>") << 0;
    QTest::newRow("junk after the document") << QByteArray(big + "\n<b/>") << 0;
    QTest::newRow("invalid UTF-8") << QByteArray(bigBody + "x\xff</r>") << 0;
    QTest::newRow("skipped in content and values")
        << QByteArray("<!DOCTYPE r SYSTEM 'x.dtd' [<!ENTITY e 'v'>]>\n" + bigBody
                      + "<c k='&e;&v;' j=\"&w;\">&z;&e;&v;</c></r>")
        << 0;
    QTest::newRow("skipped, declared external")
        << QByteArray("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]>" + bigBody + "a&e;b</r>") << 0;
    QTest::newRow("Latin-1 name character far in") << QByteArray(
        "<?xml version='1.0' encoding='ISO-8859-1'?>" + bigBody + "\n<c>\xe9</c>\n  <d\xaa/></r>")
                                                   << declared;
    QTest::newRow("Latin-1 instruction target far in")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?>" + bigBody + "\n<?p\xba x?></r>")
        << all;
}

// A read that reports gives from the worker what it gives on one thread: the result, the
// message, the position and the entities left out, however the device cuts the document.
void ReaderTest::threadedReports()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, options);
    const TOrnXmlNode::ReadOptions readOptions(options);

    for (int chunk : {0, 777}) {
        const auto load = [&](const char* setting, TOrnXmlDocument* document) {
            const ReaderThreads threads(setting);
            WatchingDevice device(xml, chunk);
            if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return -1;
            document->load(device, readOptions);
            return device.mostThreads;
        };
        TOrnXmlDocument alone;
        TOrnXmlDocument threaded;
        const int threadsAlone = load("999999999", &alone);
        QVERIFY(load("0", &threaded) > threadsAlone);
        QCOMPARE(threaded.errorString(), alone.errorString());
        QCOMPARE(threaded.errorLine(), alone.errorLine());
        QCOMPARE(threaded.errorColumn(), alone.errorColumn());
        QCOMPARE(threaded.skippedEntities(), alone.skippedEntities());
        QCOMPARE(childrenOutline(&threaded), childrenOutline(&alone));
    }
}

// Where building the tree fails (here the document node's addChild, refusing what follows
// the document element), the worker, already further on, gives where that node's markup
// starts; one thread gives where the parser stopped, at its end.
void ReaderTest::threadedFailurePosition()
{
    struct OneChild : TOrnXmlNode
    {
        int addChild(TOrnXmlNode* child) override
        {
            if (childCount() > 0)
                throw std::bad_alloc();
            return TOrnXmlNode::addChild(child);
        }
    };
    const QByteArray xml = manyElements(3000) + "\n  <!--c\nd-->\n";
    const qsizetype at = xml.indexOf("<!--");
    const int line = int(xml.left(at).count('\n')) + 1;
    const int column = int(at - xml.lastIndexOf('\n', at - 1));
    for (const char* setting : {"0", "999999999"}) {
        const ReaderThreads threads(setting);
        ChunkedDevice device(xml);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        OneChild node;
        QString message;
        int gotLine = 0;
        int gotColumn = 0;
        QVERIFY(!node.read(device, TOrnXmlNode::KeepComments, &message, &gotLine, &gotColumn));
        QCOMPARE(message, QStringLiteral("out of memory"));
        QCOMPARE(node.childCount(), 1);
        if (setting[0] == '0') {
            QCOMPARE(gotLine, line);
            QCOMPARE(gotColumn, column);
        } else {
            QCOMPARE(gotLine, line + 1);
            QCOMPARE(gotColumn, 5); // just after "d-->"
        }
        node.destroyChildren();
    }
}

// Past the threshold a read parses on a second thread, whether it reports or not; the
// switch turned off, or a thread that cannot be started, leave it on one, with the same tree.
void ReaderTest::threadedSwitches()
{
    const QByteArray xml = manyElements(16000);
    QVERIFY(xml.size() > 4 * 64 * 1024);
    const int before = threadsOfProcess();
    QString outline;
    const auto readWatching = [&](bool report) {
        WatchingDevice device(xml);
        if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return -1;
        DocumentNode doc;
        QString message;
        const bool ok = report ? doc.read(device, &message) : doc.read(device);
        if (!ok || device.readElsewhere)
            return -1;
        if (outline.isNull())
            outline = childrenOutline(&doc);
        else if (childrenOutline(&doc) != outline)
            return -1;
        return device.mostThreads;
    };

    QVERIFY(TOrnXmlNode::readerThreadsEnabled());
    QCOMPARE(readWatching(false), before + 1);
    QCOMPARE(readWatching(true), before + 1);
    {
        const ReaderThreads threads("0,nostart");
        QCOMPARE(readWatching(false), before);
    }
    TOrnXmlNode::setReaderThreadsEnabled(false);
    QVERIFY(!TOrnXmlNode::readerThreadsEnabled());
    QCOMPARE(readWatching(false), before);
    TOrnXmlNode::setReaderThreadsEnabled(true);
    QVERIFY(TOrnXmlNode::readerThreadsEnabled());
    QCOMPARE(readWatching(false), before + 1);
}

#include "tst_reader.moc"
