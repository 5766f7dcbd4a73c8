// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_TESTUTIL_H
#define ORNXML_TESTS_TESTUTIL_H

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>
#include <QtGlobal>

#include <initializer_list>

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

// A text of exactly these UTF-16 code units, lone surrogates included, which no QString
// literal can hold.
inline QString units(std::initializer_list<char16_t> codes)
{
    QString text;
    for (const char16_t code : codes)
        text.append(QChar(code));
    return text;
}

#endif // ORNXML_TESTS_TESTUTIL_H
