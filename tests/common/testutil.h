#ifndef ORNXML_TESTS_TESTUTIL_H
#define ORNXML_TESTS_TESTUTIL_H

#include <QBuffer>
#include <QByteArray>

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

#endif // ORNXML_TESTS_TESTUTIL_H
