// Any bytes are read; the tree is written, the written bytes are read again, and
// the second tree must write exactly the same bytes. The input's length picks the read
// options (declared encodings, comments, processing instructions), so that every seed
// is read each way as it grows, without a byte of it taken for the choice.

#include <QBuffer>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const TOrnXmlNode::ReadOptions options(int(size % 8));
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

    // What was written is UTF-8 and says so: decoding as declared changes nothing.
    DocumentNode second;
    const bool secondOk = readWith(second, written, options);
    // Whatever the first read built, even a tree cut short by an error, is written
    // as a well-formed document.
    FUZZ_CHECK(secondOk == (elements == 1));
    const QByteArray rewritten = writeBytes(second);
    FUZZ_CHECK(rewritten == written);

    return 0;
}
