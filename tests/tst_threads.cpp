// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QStringList>
#include <QTextStream>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <ornxml.h>

#include "testutil.h"

// Threads that each read, query, change and free trees of their own, and meanwhile do
// everything a careless caller might do with the null node and the shared empty filter
// that failed lookups hand out. Both are shared by every tree of the process, so any
// store into them, even of the value already there, is a data race: the ThreadSanitizer
// build ("tsan" preset) reports it, and a plain build sees the stray nodes or crashes.
// The threads are std::threads and share nothing but what the library shares, so the
// sanitizer sees every ordering there is.

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 1000;

const QByteArray kDocument = QByteArrayLiteral(
    "<app><a k='1'>t</a><a k='2'/><b platform='win32'>w</b><b>g</b><c><d/></c></app>");

// The first thing that went wrong in one round, or an empty text.
QString oneRound()
{
    TOrnXmlNode& null = TOrnXmlNode::null;
    TOrnDomFilter& none = TOrnDomFilter::null();

    DocumentNode document;
    if (!readInto(document, kDocument))
        return QStringLiteral("read failed");
    TOrnXmlNode* app = document.findChild(QStringLiteral("app"), none);
    if (app->name() != QLatin1String("app"))
        return QStringLiteral("no document element");

    // What a failed lookup gives, used as if it were a node of the tree.
    TOrnXmlNode* missing = app->findChild(QStringLiteral("missing"), none);
    if (missing != &null)
        return QStringLiteral("a missing child was found");
    missing->destroyChildren();
    missing->addChild(app);
    missing->addChild(nullptr);
    missing->setParent(app);
    missing->detach(QString(), none);
    if (readInto(*missing, kDocument))
        return QStringLiteral("a document was read into the null node");
    missing->detach(QStringLiteral("a"), TOrnDomFilter(QStringLiteral("k=1")));
    *missing = *app;
    {
        const TOrnXmlElement element(missing, QStringLiteral("x"));
        const TOrnXmlData data(missing, QStringLiteral("x"));
        const TOrnXmlNode plain(missing);
    }
    auto* stray =
        new TOrnXmlElement(app->child(QStringLiteral("a"), none, -1), QStringLiteral("y"));
    new TOrnXmlData(stray, QStringLiteral("t"));
    stray->destroyChildren();
    delete stray;
    (*app->endChildren())->addChild(app);
    app->platformChild(QStringLiteral("c.missing"))->destroyChildren();

    // The same for the empty filter that stands for no filter.
    none.parse(QStringLiteral("k=1"));
    none.parse(QStringList{QStringLiteral("k=2")});
    none = TOrnDomFilter(QStringLiteral("k=3"));
    none.clear();
    if (app->findChild(QStringLiteral("a"), none)->attribute(QStringLiteral("k"))
            != QLatin1String("1")
        || app->childCount() != 5)
        return QStringLiteral("the empty filter rejects a child");

    // Reading it: nothing below it, whichever way it is asked.
    int walked = 0;
    const TOrnXmlNodeIterator end = missing->endChildren();
    for (TOrnXmlNodeIterator it = missing->children(QString(), none); it != end; ++it)
        ++walked;
    if (walked != 0 || missing->childCount() != 0)
        return QStringLiteral("the null node has children");
    if (missing->parent() != &null)
        return QStringLiteral("the null node has a parent");
    if (!missing->data().isNull() || !missing->findChild(QString(), none)->isNull()
        || !missing->platformChild(QStringLiteral("a"))->isNull())
        return QStringLiteral("something was found below the null node");
    if (writeToBytes(*missing) != xmlDeclaration())
        return QStringLiteral("the null node writes children");

    // The tree's own work, around the null node: detach, whose child gets it as parent,
    // and freeing below a node that lists it.
    if (app->platformChildData(QStringLiteral("b")) != QLatin1String("w"))
        return QStringLiteral("platform selection");
    if (app->findChild(QStringLiteral("a"), TOrnDomFilter(QStringLiteral("k=2")))->isNull())
        return QStringLiteral("filtered lookup");
    TOrnXmlNode* detached = app->detach(QStringLiteral("a"), TOrnDomFilter(QStringLiteral("k=1")));
    if (detached->parent() != &null || detached->data() != QLatin1String("t"))
        return QStringLiteral("detach");
    detached->parent()->addChild(detached);
    detached->parent()->destroyChildren();
    detached->destroyChildren();
    delete detached;
    app->addChild(&null);
    app->findChild(QStringLiteral("c"), none)->destroyChildren();
    const QByteArray written = writeToBytes(document);
    if (!written.endsWith("<a k=\"2\"></a><b platform=\"win32\">w</b><b>g</b><c></c></app>"))
        return QStringLiteral("the tree was written as ") + QString::fromUtf8(written);
    document.destroyChildren();
    if (document.childCount() != 0 || null.parent() != &null)
        return QStringLiteral("destroyChildren");
    return QString();
}

// Large enough for the reader to hand its parser to a worker thread (past 64 KiB), with
// every kind of event the worker passes on; \a tail ends it (an error, or the document's end).
QByteArray largeDocument(const QByteArray& tail, const QByteArray& head = "<?xml version='1.0'?>")
{
    QByteArray xml = head + "\n<r>";
    for (int i = 0; xml.size() < 400 * 1024; ++i)
        xml += "<a k='" + QByteArray::number(i) + "'>t&amp;<!-- c --><?p d?>\n<b/></a>";
    return xml + tail;
}

// Read as read(QTextStream&) reads, keeping comments and instructions, and written back.
QByteArray readAndWritten(const QByteArray& xml, bool* ok)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    DocumentNode document;
    *ok =
        document.read(stream, TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions);
    return writeToBytes(document);
}

// Loaded as a program loads a file, with what a failed load reports and what it left out.
QByteArray loadedAndWritten(const QByteArray& xml, bool* ok)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TOrnXmlDocument document;
    *ok = document.load(buffer, TOrnXmlNode::KeepComments);
    return writeToBytes(document) + '\n' + document.errorString().toUtf8() + ' '
           + QByteArray::number(document.errorLine()) + ':'
           + QByteArray::number(document.errorColumn()) + ' '
           + document.skippedEntities().join(QLatin1Char(',')).toUtf8();
}

} // namespace

class ThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    void sharedObjectsUnderLoad();
    void readersWithWorkers();
};

void ThreadsTest::sharedObjectsUnderLoad()
{
    std::vector<QString> failures(kThreads);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, &started, t] {
            // Start together, so that the rounds of different threads overlap.
            started.fetch_add(1);
            while (started.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < kRounds && failures[std::size_t(t)].isEmpty(); ++round)
                failures[std::size_t(t)] = oneRound();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        QVERIFY2(failures[std::size_t(t)].isEmpty(),
                 qPrintable(QStringLiteral("thread %1: %2").arg(t).arg(failures[std::size_t(t)])));
    QCOMPARE(TOrnXmlNode::null.childCount(), 0);
    QCOMPARE(TOrnXmlNode::null.parent(), &TOrnXmlNode::null);
}

// Threads that each read large documents, each read with a worker thread of its own, give
// the trees a read on one thread gives, and the same report where the read reports.
void ThreadsTest::readersWithWorkers()
{
    const QList<QByteArray> documents = {
        largeDocument("</r>"), largeDocument("<a></r>"),
        largeDocument("<c k='&v;'>&w;</c></r>", "<!DOCTYPE r SYSTEM 'r.dtd'>")};
    const auto readBoth = [](const QByteArray& xml, bool* ok) {
        bool loaded = false;
        const QByteArray both = readAndWritten(xml, ok) + loadedAndWritten(xml, &loaded);
        *ok = *ok && loaded;
        return both;
    };
    QList<QByteArray> expected;
    QList<bool> expectedOk;
    TOrnXmlNode::setReaderThreadsEnabled(false);
    for (const QByteArray& xml : documents) {
        bool ok = false;
        expected << readBoth(xml, &ok);
        expectedOk << ok;
    }
    TOrnXmlNode::setReaderThreadsEnabled(true);
    QCOMPARE(expectedOk, (QList<bool>{true, false, true}));
    QVERIFY(expected.at(2).endsWith(" v,w"));

    constexpr int kReaders = 4;
    std::vector<QString> failures(kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3 && failures[std::size_t(t)].isEmpty(); ++round) {
                for (int d = 0; d < documents.size(); ++d) {
                    bool ok = false;
                    if (readBoth(documents.at(d), &ok) != expected.at(d) || ok != expectedOk.at(d))
                        failures[std::size_t(t)] =
                            QStringLiteral("document %1 read otherwise").arg(d);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kReaders; ++t)
        QVERIFY2(failures[std::size_t(t)].isEmpty(),
                 qPrintable(QStringLiteral("thread %1: %2").arg(t).arg(failures[std::size_t(t)])));
}

QTEST_GUILESS_MAIN(ThreadsTest)
#include "tst_threads.moc"
