// Any bytes are read; the tree is written, the written bytes are read again, and
// the second tree must write exactly the same bytes.

#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    DocumentNode first;
    const bool firstOk = readInto(first, input);
    // The tree built before an error holds the document element at most.
    FUZZ_CHECK(first.childCount() <= 1);
    FUZZ_CHECK(!firstOk || first.childCount() == 1);
    const QByteArray written = writeBytes(first);

    DocumentNode second;
    const bool secondOk = readInto(second, written);
    // Whatever the first read built, even a tree cut short by an error, is written
    // as a well-formed document.
    FUZZ_CHECK(secondOk == (first.childCount() == 1));
    const QByteArray rewritten = writeBytes(second);
    FUZZ_CHECK(rewritten == written);

    return 0;
}
