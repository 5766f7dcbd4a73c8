// SPDX-License-Identifier: MIT
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

#include "skip.h"
#include "testdevices.h"
#include "testutil.h"

namespace {

QByteArray repeated(const QByteArray& piece, int count)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

// The classic: each level references the one below ten times.
QByteArray billionLaughs()
{
    QByteArray doc = "<?xml version='1.0'?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 'lol'>\n";
    for (int level = 1; level <= 9; ++level) {
        doc += "<!ENTITY lol" + QByteArray::number(level) + " '";
        doc += repeated("&lol" + QByteArray::number(level - 1) + ";", 10);
        doc += "'>\n";
    }
    doc += "]>\n<lolz>&lol9;</lolz>";
    return doc;
}

// One big entity, referenced many times: no nesting, so only the ratio of output to
// input gives it away.
QByteArray quadraticBlowup(int entitySize, int references)
{
    return "<!DOCTYPE a [<!ENTITY x '" + QByteArray(entitySize, 'x') + "'>]><a>"
           + repeated("&x;", references) + "</a>";
}

TOrnXmlNode* documentElement(TOrnXmlNode& document)
{
    return document.child(QString(), TOrnDomFilter::null(), 0);
}

struct Outcome
{
    bool ok = false;
    QString message;
    int line = -1;
    int column = -1;
};

Outcome readWithError(TOrnXmlNode& node, QIODevice& device)
{
    Outcome outcome;
    outcome.ok = node.read(device, &outcome.message, &outcome.line, &outcome.column);
    return outcome;
}

// Runs \a work on a thread with an ordinary 8 MiB stack, as a caller's worker has.
template <typename Work> void onEightMiBStack(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(8u << 20);
    thread->start();
    QVERIFY(thread->wait(QDeadlineTimer(120000)));
}

} // namespace

class TestAttacks : public QObject
{
    Q_OBJECT

private slots:
    void entityExpansion_data();
    void entityExpansion();
    void deepNesting();
    void hugeText();
    void manyAttributes();
    void badBytes_data();
    void badBytes();
    void encodings_data();
    void encodings();
    void findings_data();
    void findings();
    void endlessInput_data();
    void endlessInput();
    void endlessFile();
    void hugeTokens_data();
    void hugeTokens();
    void collidingNames_data();
    void collidingNames();
    void textsOverFourGiB();
};

void TestAttacks::entityExpansion_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qsizetype>("textSize");

    // Expat's amplification limit (its defaults: a factor of 100 once 8 MiB are
    // expanded) stops these long before their gigabyte of text.
    QTest::newRow("billion laughs") << billionLaughs() << false << qsizetype(-1);
    QTest::newRow("quadratic blow-up") << quadraticBlowup(100000, 10000) << false << qsizetype(-1);
    // Below the threshold an entity expands like any other.
    QTest::newRow("expansion within limits")
        << quadraticBlowup(1000, 100) << true << qsizetype(100000);
}

void TestAttacks::entityExpansion()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ok);
    QFETCH(qsizetype, textSize);

    DocumentNode node;
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = readWithError(node, buffer);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(outcome.ok, ok);
    const QString text = documentElement(node)->data();
    if (ok) {
        QCOMPARE(text.size(), textSize);
        return;
    }
    QVERIFY2(outcome.message.contains(QLatin1String("amplification")), qPrintable(outcome.message));
    // What was expanded before the stop stays, and it is no more than the threshold
    // allows: megabytes, not gigabytes.
    QVERIFY2(text.size() <= 16 * 1024 * 1024, qPrintable(QString::number(text.size())));
}

void TestAttacks::deepNesting()
{
    // Expat keeps open elements on the heap and so does the reader; the writer and
    // destroyChildren walk with explicit stacks. None of them may need the call stack.
    constexpr int depth = 1000000;
    const QByteArray document = repeated("<a>", depth) + "x" + repeated("</a>", depth);
    QByteArray path = repeated("a.", depth);
    path.chop(1);

    bool ok = false;
    QByteArray written;
    QString deepest;
    QString rootData = QStringLiteral("unset");
    int childrenLeft = -1;
    onEightMiBStack([&] {
        DocumentNode node;
        ok = readInto(node, document);
        written = writeToBytes(node);
        rootData = documentElement(node)->data();
        deepest = node.platformChildData(QString::fromLatin1(path));
        node.destroyChildren();
        childrenLeft = node.childCount();
    });
    QVERIFY(ok);
    QCOMPARE(written.size(), xmlDeclaration().size() + document.size());
    QVERIFY(written == xmlDeclaration() + document);
    QVERIFY(rootData.isNull());
    QCOMPARE(deepest, QStringLiteral("x"));
    QCOMPARE(childrenLeft, 0);
}

void TestAttacks::hugeText()
{
    constexpr int size = 64 * 1024 * 1024;
    const QByteArray line = QByteArray(63, 'x') + '\n';
    const QByteArray document = "<a>" + repeated(line, size / line.size()) + "</a>";

    DocumentNode node;
    QVERIFY(readInto(node, document));
    TOrnXmlNode* a = documentElement(node);
    QCOMPARE(a->childCount(), 1);
    const QString text = a->data();
    QCOMPARE(text.size(), qsizetype(size));
    QVERIFY(text.endsWith(QLatin1String("xx\n")));
    QVERIFY(writeToBytes(node) == xmlDeclaration() + document);
}

void TestAttacks::manyAttributes()
{
    constexpr int count = 100000;
    QByteArray document = "<a";
    QMap<QByteArray, QByteArray> sorted;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        document += " k" + n + "='" + n + "'";
        sorted.insert("k" + n, n);
    }
    document += "/>";

    DocumentNode node;
    QVERIFY(readInto(node, document));
    TOrnXmlNode* a = documentElement(node);
    QCOMPARE(a->attribute(QStringLiteral("k0")), QStringLiteral("0"));
    QCOMPARE(a->attribute(QStringLiteral("k99999")), QStringLiteral("99999"));
    QVERIFY(a->attribute(QStringLiteral("k100000")).isNull());

    QByteArray expected = xmlDeclaration() + "<a";
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        expected += " " + it.key() + "=\"" + it.value() + "\"";
    expected += "></a>";
    QVERIFY(writeToBytes(node) == expected);
}

void TestAttacks::badBytes_data()
{
    QTest::addColumn<QByteArray>("document");
    // The tree up to the error, as written, without the declaration.
    QTest::addColumn<QByteArray>("partial");

    QTest::newRow("bad lead byte in a name")
        << QByteArray("<a><b\xff/></a>") << QByteArray("<a></a>");
    QTest::newRow("bad lead byte in a value")
        << QByteArray("<a><b k='\xff'/></a>") << QByteArray("<a></a>");
    QTest::newRow("bad lead byte in text")
        << QByteArray("<a>ok\xff</a>") << QByteArray("<a>ok</a>");
    QTest::newRow("overlong slash") << QByteArray("<a>ok\xc0\xaf</a>") << QByteArray("<a>ok</a>");
    QTest::newRow("encoded surrogate")
        << QByteArray("<a>ok\xed\xa0\x80</a>") << QByteArray("<a>ok</a>");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("<a>ok\xf4\x90\x80\x80</a>") << QByteArray("<a>ok</a>");
    QTest::newRow("sequence cut short")
        << QByteArray("<a>ok\xe2\x98</a>") << QByteArray("<a>ok</a>");
    QTest::newRow("sequence cut by the end")
        << QByteArray("<a>ok\xe2\x98") << QByteArray("<a>ok</a>");
    QTest::newRow("NUL in text") << QByteArray("<a>x\0y</a>", 10) << QByteArray("<a>x</a>");
    QTest::newRow("NUL in a value")
        << QByteArray("<a><b k='\0'/></a>", 17) << QByteArray("<a></a>");
    QTest::newRow("NUL before the document") << QByteArray("\0<a/>", 5) << QByteArray();
    QTest::newRow("NUL after the document") << QByteArray("<a/>\0", 5) << QByteArray("<a></a>");
}

void TestAttacks::badBytes()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, partial);

    for (const qint64 chunk : {qint64(0), qint64(1)}) {
        DocumentNode node;
        ChunkedDevice device(document, chunk);
        device.open(QIODevice::ReadOnly);
        const Outcome outcome = readWithError(node, device);
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(outcome.line, 1);
        QCOMPARE(writeToBytes(node), xmlDeclaration() + partial);
    }
}

void TestAttacks::encodings_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    const QString eAcute = QString(QChar(0xe9));
    QTest::newRow("no declaration") << QByteArray("<a>\xc3\xa9</a>") << true << eAcute;
    // The declaration is not obeyed: the bytes are UTF-8 whatever it names.
    QTest::newRow("ISO-8859-1 declared")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xc3\xa9</a>") << true
        << eAcute;
    QTest::newRow("ISO-8859-1 declared, Latin-1 byte")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>") << false
        << QString();
    QTest::newRow("UTF-16 declared")
        << QByteArray("<?xml version='1.0' encoding='UTF-16'?><a>\xc3\xa9</a>") << true << eAcute;
    QTest::newRow("unknown encoding declared")
        << QByteArray("<?xml version='1.0' encoding='x-none'?><a>\xc3\xa9</a>") << true << eAcute;
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xef\xbb\xbf<a>\xc3\xa9</a>") << true << eAcute;
    QTest::newRow("byte-order mark and declaration")
        << QByteArray("\xef\xbb\xbf<?xml version='1.0' encoding='utf-8'?><a>\xc3\xa9</a>") << true
        << eAcute;
    QTest::newRow("two byte-order marks")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbf<a/>") << false << QString();
    // Expat lets a UTF-16 byte-order mark, or a "<" as two bytes of UTF-16, override the
    // encoding it was given; the tree still gets the right characters.
    QTest::newRow("UTF-16LE byte-order mark")
        << QByteArray("\xff\xfe<\0a\0>\0\xe9\0<\0/\0a\0>\0", 18) << true << eAcute;
    QTest::newRow("UTF-16LE without a mark")
        << QByteArray("<\0a\0>\0\xe9\0<\0/\0a\0>\0", 16) << true << eAcute;
}

void TestAttacks::encodings()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    DocumentNode node;
    QCOMPARE(readInto(node, document), ok);
    QCOMPARE(documentElement(node)->data(), text);
}

void TestAttacks::findings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<int>("errorColumn");
    QTest::addColumn<QString>("text");

    const QString feff = QString(QChar(0xfeff));
    // QString::fromUtf8 drops a leading U+FEFF; the reader lost one from every text
    // and attribute value that started with it.
    QTest::newRow("text starting with U+FEFF")
        << QStringLiteral("text-starting-with-feff.xml") << true << -1 << -1
        << feff + feff + QStringLiteral("x");
    // Written as they were, a parser gives these back as a line feed (text) and as
    // spaces (the value): a second read changed the tree.
    QTest::newRow("white space by reference") << QStringLiteral("whitespace-by-reference.xml")
                                              << true << -1 << -1 << QStringLiteral("x\ry");
    // Parsing on after the error moved Expat's buffer, and the error was reported
    // where the previous block began.
    QTest::newRow("error followed by more input")
        << QStringLiteral("error-followed-by-more-input.xml") << false << 3 << 3
        << QStringLiteral("\n");
}

void TestAttacks::findings()
{
    QFETCH(QString, file);
    QFETCH(bool, ok);
    QFETCH(int, errorLine);
    QFETCH(int, errorColumn);
    QFETCH(QString, text);

    QFile input(QStringLiteral(ORNXML_TEST_DATA_DIR "/fuzz/") + file);
    QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
    const QByteArray document = input.readAll();

    QByteArray first;
    for (const qint64 chunk : {qint64(0), qint64(1), qint64(7)}) {
        DocumentNode node;
        ChunkedDevice device(document, chunk);
        device.open(QIODevice::ReadOnly);
        const Outcome outcome = readWithError(node, device);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.line, errorLine);
        QCOMPARE(outcome.column, errorColumn);
        QCOMPARE(documentElement(node)->data(), text);
        const QByteArray written = writeToBytes(node);
        if (first.isNull())
            first = written;
        QCOMPARE(written, first);
    }
    // What is written reads back to the same tree.
    DocumentNode again;
    QVERIFY(readInto(again, first));
    QCOMPARE(writeToBytes(again), first);
}

void TestAttacks::endlessInput_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<bool>("sequential");
    // The byte at which the parse fails; the reader may read on to the end of the run it
    // is gathering, never further.
    QTest::addColumn<qint64>("errorAt");

    const QByteArray zero(1, '\0');
    for (const bool sequential : {true, false}) {
        const char* kind = sequential ? "sequential" : "random access";
        QTest::addRow("zeros, %s", kind) << QByteArray() << zero << sequential << qint64(0);
        QTest::addRow("yes, %s", kind)
            << QByteArray() << QByteArray("y\n") << sequential << qint64(0);
        QTest::addRow("zeros after text, %s", kind)
            << "<a>" + QByteArray(100000, 'x') << zero << sequential << qint64(100003);
        // The value is one open token: the reader gathers runs as long as it.
        QTest::addRow("zeros in a long value, %s", kind)
            << "<a v='" + QByteArray(100000, 'x') << zero << sequential << qint64(100006);
        QTest::addRow("endless mismatched end tags, %s", kind)
            << QByteArray("<a>") << QByteArray("</b>") << sequential << qint64(3);
    }
}

void TestAttacks::endlessInput()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, filler);
    QFETCH(bool, sequential);
    QFETCH(qint64, errorAt);

    for (const bool withError : {false, true}) {
        PatternDevice device({{prefix, 1}, {filler, -1}}, sequential);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        DocumentNode node;
        QString message;
        QVERIFY(!(withError ? node.read(device, &message) : node.read(device)));
        QVERIFY(!withError || !message.isEmpty());
        QVERIFY2(device.bytesRead() <= 2 * errorAt + 8192,
                 qPrintable(QString::number(device.bytesRead())));
        QVERIFY(device.largestRequest() <= 8192);
    }
}

// The character device itself, as `ornxml check /dev/zero` reads it.
void TestAttacks::endlessFile()
{
    QFile zero(QStringLiteral("/dev/zero"));
    if (!zero.open(QIODevice::ReadOnly))
        return ORNXML_SKIP("no /dev/zero");
    DocumentNode node;
    const Outcome outcome = readWithError(node, zero);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("not well-formed (invalid token)"));
    QCOMPARE(outcome.line, 1);
    QCOMPARE(outcome.column, 1);
}

void TestAttacks::hugeTokens_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Where the token's 64 MiB of "x" land in the tree.
    QTest::addColumn<QString>("where");

    QTest::newRow("attribute value")
        << QByteArray("<r a='") << QByteArray("'/>") << QStringLiteral("value");
    QTest::newRow("element name") << QByteArray("<r") << QByteArray("/>") << QStringLiteral("name");
    QTest::newRow("attribute name")
        << QByteArray("<r ") << QByteArray("='v'/>") << QStringLiteral("none");
    QTest::newRow("comment") << QByteArray("<r><!--") << QByteArray("--></r>")
                             << QStringLiteral("none");
    QTest::newRow("comment before the document element")
        << QByteArray("<!--") << QByteArray("--><r/>") << QStringLiteral("none");
    QTest::newRow("processing instruction")
        << QByteArray("<r><?pi ") << QByteArray("?></r>") << QStringLiteral("none");
    QTest::newRow("entity value in the internal subset")
        << QByteArray("<!DOCTYPE r [<!ENTITY e '") << QByteArray("'>]><r/>")
        << QStringLiteral("none");
    QTest::newRow("text") << QByteArray("<r>") << QByteArray("</r>") << QStringLiteral("text");
    QTest::newRow("CDATA section")
        << QByteArray("<r><![CDATA[") << QByteArray("]]></r>") << QStringLiteral("text");
}

void TestAttacks::hugeTokens()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, where);

    // An Expat without the fix for CVE-2023-52425, fed one block at a time, takes
    // minutes over a token this long: it parses the token again at every block.
    constexpr qint64 size = 64 * 1024 * 1024;
    const QByteArray block(64 * 1024, 'x');
    PatternDevice device({{before, 1}, {block, size / block.size()}, {after, 1}});
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode node;
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = readWithError(node, device);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    qDebug("%lld ms", elapsed);
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    QVERIFY(device.largestRequest() <= 8192);

    TOrnXmlNode* r = documentElement(node);
    if (where == QLatin1String("value"))
        QCOMPARE(qint64(r->attribute(QStringLiteral("a")).size()), size);
    else if (where == QLatin1String("name"))
        QCOMPARE(qint64(r->name().size()), size + 1);
    else if (where == QLatin1String("text"))
        QCOMPARE(qint64(r->data().size()), size);
    else
        QCOMPARE(r->childCount(), 0);
}

void TestAttacks::collidingNames_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("element names") << QByteArray("<") << QByteArray("/>");
    QTest::newRow("attribute names") << QByteArray("<e ") << QByteArray("=''/>");
}

// Names that all share a bucket of the name table under a hash known ahead of the read
// cost as much to read as random names of the same length: with the unseeded hash they
// took twelve times as long, and that grows with the square of their number.
void TestAttacks::collidingNames()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QFile file(QStringLiteral(ORNXML_TEST_DATA_DIR "/bucket-colliding-names.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> colliding = file.readAll().split('\n');
    QVERIFY(colliding.size() >= 12000);
    QList<QByteArray> random;
    quint32 seed = 1;
    for (const QByteArray& name : colliding) {
        QByteArray other(name.size(), 'a');
        for (char& c : other) {
            seed = seed * 1664525u + 1013904223u;
            c = char('a' + (seed >> 16) % 26);
        }
        random.append(other);
    }
    const auto document = [&](const QList<QByteArray>& names) {
        QByteArray bytes = "<r>";
        for (const QByteArray& name : names) {
            if (!name.isEmpty())
                bytes += before + name + after;
        }
        return bytes + "</r>";
    };
    // The fastest of a few reads, so that a busy machine does not decide the ratio.
    const auto fastestRead = [](const QByteArray& bytes) {
        qint64 fastest = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            DocumentNode node;
            if (!readInto(node, bytes))
                return qint64(-1);
            fastest = std::min(fastest, timer.nsecsElapsed());
        }
        return fastest;
    };
    const qint64 collidingTime = fastestRead(document(colliding));
    const qint64 randomTime = fastestRead(document(random));
    QVERIFY(collidingTime >= 0 && randomTime >= 0);
    qDebug("colliding %lld us, random %lld us", collidingTime / 1000, randomTime / 1000);
    QVERIFY2(collidingTime < 4 * randomTime + 20000000,
             qPrintable(QStringLiteral("%1 against %2 ns").arg(collidingTime).arg(randomTime)));
}

// Texts past 4 GiB of UTF-8 (the first also past 2^32 bytes, the second past 2^31),
// fed from a device that holds none of it. With Qt 6 both are kept whole; Qt 5's QString
// cannot hold them, and read() says so instead of keeping a cut text. Needs some 9 GB of
// free memory and a minute or two: run with ORNXML_TEST_HUGE=1.
void TestAttacks::textsOverFourGiB()
{
    if (qgetenv("ORNXML_TEST_HUGE") != "1")
        return ORNXML_SKIP(
            "set ORNXML_TEST_HUGE=1 to read texts of 6 GiB (needs about 10 GB of memory)");
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    qint64 availableKiB = 0;
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                availableKiB = line.mid(13).trimmed().split(' ').value(0).toLongLong();
        }
    }
    if (availableKiB < 10ll * 1024 * 1024)
        return ORNXML_SKIP("needs 10 GB of available memory");

    // U+20AC, three bytes of UTF-8 a character: the QStrings stay at a third of the bytes.
    const QByteArray euro = QByteArray("\xe2\x82\xac").repeated(4096);
    const qint64 firstPieces = (qint64(4) << 30) / euro.size() + 1;
    const qint64 secondPieces = (qint64(2) << 30) / euro.size() + 1;
    PatternDevice device({{"<r><a>", 1},
                          {euro, firstPieces},
                          {"</a><b>x", 1},
                          {euro, secondPieces},
                          {"y</b></r>", 1}});
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    DocumentNode node;
    const Outcome outcome = readWithError(node, device);
    TOrnXmlNode* r = documentElement(node);
    TOrnXmlNode* a = r->findChild(QStringLiteral("a"), TOrnDomFilter::null());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    // The data nodes' own texts, shared rather than copied: a copy would need gigabytes.
    const QString first = documentElement(*a)->data();
    QCOMPARE(qint64(first.size()), firstPieces * 4096);
    QCOMPARE(qint64(first.count(QChar(0x20ac))), qint64(first.size()));
    const QString second =
        documentElement(*r->findChild(QStringLiteral("b"), TOrnDomFilter::null()))->data();
    QCOMPARE(qint64(second.size()), secondPieces * 4096 + 2);
    QVERIFY(second.startsWith(QLatin1Char('x')) && second.endsWith(QLatin1Char('y')));
    QCOMPARE(qint64(second.count(QChar(0x20ac))), qint64(second.size()) - 2);
#else
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("text or value too long for a QString"));
    // Nothing of the text that could not be held: no cut text.
    QCOMPARE(a->childCount(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestAttacks)

#include "tst_attacks.moc"
