// SPDX-License-Identifier: MIT
// Any bytes are read; the tree is written, the written bytes are read again, and
// the second tree must write exactly the same bytes. The input's length picks the read
// options (declared encodings, comments, processing instructions) and an indent of 0
// to 4, so that every seed is read and written each way as it grows, without a byte of
// it taken for the choice.

#include <QBuffer>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"

namespace {

bool readWith(TOrnXmlNode& node, const QByteArray& bytes, TOrnXmlNode::ReadOptions options)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return node.read(buffer, options);
}

int elementCount(TOrnXmlNode& node)
{
    int count = 0;
    for (TOrnXmlNode* child : node.childNodes())
        count += child->type() == 2;
    return count;
}

struct Written
{
    bool ok = false;
    QByteArray bytes;
};

Written writeIndented(TOrnXmlNode& node, int indent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Written written;
    written.ok = node.write(buffer, indent);
    written.bytes = buffer.data();
    return written;
}

Written writeIndentedToLatin1Stream(TOrnXmlNode& node, int indent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Written written;
    {
        QTextStream stream(&buffer);
        setLatin1(stream);
        written.ok = node.write(stream, indent);
    }
    written.bytes = buffer.data();
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const TOrnXmlNode::ReadOptions options(int(size % 8));
    const int indent = int(size / 8 % 5);
    const bool kept =
        options & (TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions);

    DocumentNode first;
    const bool firstOk = readWith(first, input, options);
    // The tree built before an error holds the document element at most, and without
    // comments or instructions nothing beside it.
    const int elements = elementCount(first);
    FUZZ_CHECK(elements <= 1);
    FUZZ_CHECK(kept || first.childCount() == elements);
    FUZZ_CHECK(!firstOk || elements == 1);
    const QByteArray written = writeBytes(first);

    // The document class reads as read() does and writes the same tree.
    {
        QByteArray copy = input;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        TOrnXmlDocument document;
        FUZZ_CHECK(document.load(buffer, options) == firstOk);
        FUZZ_CHECK(writeBytes(document) == written);
    }

    // What was written is UTF-8 and says so: decoding as declared changes nothing.
    DocumentNode second;
    const bool secondOk = readWith(second, written, options);
    // Whatever the first read built, even a tree cut short by an error, is written
    // as a well-formed document.
    FUZZ_CHECK(secondOk == (elements == 1));
    const QByteArray rewritten = writeBytes(second);
    FUZZ_CHECK(rewritten == written);

    // An indent of 0 writes the plain bytes; a device and a Latin-1 stream get the same
    // bytes at every indent, and the same result.
    const Written flat = writeIndented(first, 0);
    FUZZ_CHECK(flat.ok && flat.bytes == written);
    const Written indented = writeIndented(first, indent);
    FUZZ_CHECK(indented.ok);
    const Written streamed = writeIndentedToLatin1Stream(first, indent);
    FUZZ_CHECK(streamed.ok == indented.ok && streamed.bytes == indented.bytes);

    // Indented output of a well-formed document, read back with the same options and
    // indented again, is its own fixed point.
    if (firstOk && indented.ok) {
        DocumentNode reread;
        FUZZ_CHECK(readWith(reread, indented.bytes, options));
        FUZZ_CHECK(writeIndented(reread, indent).bytes == indented.bytes);
    }

    return 0;
}
