#ifndef ORNXML_TESTS_TESTUTIL_H
#define ORNXML_TESTS_TESTUTIL_H

#include <QBuffer>
#include <QByteArray>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QtGlobal>

#include <memory>
#include <utility>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#endif

#include <ornxml.h>

// Reads \a xml into \a node through a QBuffer; returns read()'s result.
inline bool readInto(TOrnXmlNode& node, const QByteArray& xml)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return node.read(buffer);
}

// The bytes that write(QIODevice&) produces for \a node.
inline QByteArray writeToBytes(TOrnXmlNode& node)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    node.write(buffer);
    return buffer.data();
}

inline void setLatin1(QTextStream& stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Latin1);
#else
    stream.setCodec("ISO-8859-1");
#endif
}

// The bytes that write(QTextStream&) sends through a Latin-1 stream; write()'s result
// in \a result when given.
inline QByteArray writeToLatin1Stream(TOrnXmlNode& node, bool* result = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextStream stream(&buffer);
    setLatin1(stream);
    const bool ok = node.write(stream);
    stream.flush();
    if (result)
        *result = ok;
    return buffer.data();
}

// The declaration that every write() starts with.
inline QByteArray xmlDeclaration()
{
    return QByteArrayLiteral("<?xml version='1.0' encoding='utf-8' ?>\n");
}

// A document node that frees the tree read into it.
class DocumentNode : public TOrnXmlNode
{
public:
    ~DocumentNode() override { destroyChildren(); }
};

// Runs \a work on a thread with a small stack, so that any recursion over a deep tree
// overflows instead of passing on the main thread's large stack.
template <class Work> void runOnSmallStack(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(512 * 1024);
    thread->start();
    QVERIFY(thread->wait(600000));
}

#endif // ORNXML_TESTS_TESTUTIL_H
