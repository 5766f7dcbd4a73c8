#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <memory>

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
        << QStringLiteral("error-followed-by-more-input.xml") << false << 3 << 2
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

QTEST_GUILESS_MAIN(TestAttacks)

#include "tst_attacks.moc"
