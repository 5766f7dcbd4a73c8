// SPDX-License-Identifier: MIT
// The reader must not depend on how the device cuts the document: reads of sizes
// chosen by the input give the same result as one read of the whole, the same tree
// for a well-formed document, and the same error where it lies inside the document
// element.
//
// Input: one byte n, then n % 16 read sizes (0: as much as asked, else 1 to 255
// bytes), then the document. Bit 4 of the first byte makes the device sequential.

#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"

namespace {

// The writer closes the elements that an error left open; without the end tags at
// its end, a tree cut short by an error is the beginning of a longer one.
QByteArray withoutClosingTags(QByteArray written)
{
    while (written.endsWith('>')) {
        const auto open = written.lastIndexOf('<');
        if (open < 0 || written.at(open + 1) != '/')
            break;
        written.truncate(open);
    }
    return written;
}

void XMLCALL enter(void* depth, const XML_Char*, const XML_Char**)
{
    ++*static_cast<int*>(depth);
}

void XMLCALL leave(void* depth, const XML_Char*)
{
    --*static_cast<int*>(depth);
}

bool errorInsideElement(const QByteArray& document)
{
    XML_Parser parser = XML_ParserCreate("utf-8");
    FUZZ_CHECK(parser);
    int depth = 0;
    XML_SetUserData(parser, &depth);
    XML_SetElementHandler(parser, enter, leave);
    XML_Parse(parser, document.constData(), int(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    return depth > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto head = data[0];
    const std::size_t sizeCount = std::min<std::size_t>(head % 16, size - 1);
    const QByteArray sizes(reinterpret_cast<const char*>(data + 1), qsizetype(sizeCount));
    const QByteArray document(reinterpret_cast<const char*>(data + 1 + sizeCount),
                              qsizetype(size - 1 - sizeCount));

    DocumentNode whole;
    QByteArray wholeBytes = document;
    QBuffer buffer(&wholeBytes);
    buffer.open(QIODevice::ReadOnly);
    const ReadResult wholeResult = readFrom(whole, buffer);
    // Reading stops at the first error; a well-formed document is read to its end.
    FUZZ_CHECK(!wholeResult.ok || buffer.atEnd());

    DocumentNode split;
    ChunkedDevice device(document, readSizes(sizes), (head & 0x10) != 0);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const ReadResult splitResult = readFrom(split, device);
    FUZZ_CHECK(!splitResult.ok || device.atEnd());

    FUZZ_CHECK(splitResult.ok == wholeResult.ok);
    // Outside the document element Expat's own diagnosis of a bad byte depends on what
    // it saw in the same buffer (a syntax error or an invalid token; the column of
    // the byte or the next one), so the error is compared where it is inside it.
    if (!wholeResult.ok && errorInsideElement(document)) {
        FUZZ_CHECK(splitResult.message == wholeResult.message);
        FUZZ_CHECK(splitResult.line == wholeResult.line);
        FUZZ_CHECK(splitResult.column == wholeResult.column);
    }
    if (wholeResult.ok) {
        FUZZ_CHECK(writeBytes(split) == writeBytes(whole));
    } else {
        // Expat reports a run of text only up to where it has seen it, and drops the
        // part of a run that shares its token with the error ("x]]>"): cut into
        // pieces, more of that text reaches the tree. Everything else is the same.
        FUZZ_CHECK(withoutClosingTags(writeBytes(split))
                       .startsWith(withoutClosingTags(writeBytes(whole))));
    }

    // The one-argument form gives the same answer as the one that reports errors.
    DocumentNode plain;
    FUZZ_CHECK(readInto(plain, document) == wholeResult.ok);

    // A check, which builds nothing, says what a load says, cut into the same pieces.
    TOrnXmlDocument loaded;
    QByteArray loadedBytes = document;
    QBuffer loadedBuffer(&loadedBytes);
    loadedBuffer.open(QIODevice::ReadOnly);
    FUZZ_CHECK(loaded.load(loadedBuffer) == wholeResult.ok);
    FUZZ_CHECK(loaded.errorString() == (wholeResult.ok ? QString() : wholeResult.message));
    TOrnXmlDocument checked;
    ChunkedDevice checkedDevice(document, readSizes(sizes), (head & 0x10) != 0);
    checkedDevice.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    FUZZ_CHECK(checked.check(checkedDevice) == wholeResult.ok);
    FUZZ_CHECK(checked.childCount() == 0);
    FUZZ_CHECK(checked.skippedEntities() == loaded.skippedEntities());
    if (!wholeResult.ok && errorInsideElement(document)) {
        FUZZ_CHECK(checked.errorString() == wholeResult.message);
        FUZZ_CHECK(checked.errorLine() == wholeResult.line);
        FUZZ_CHECK(checked.errorColumn() == wholeResult.column);
    }
    return 0;
}
