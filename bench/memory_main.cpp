// SPDX-License-Identifier: MIT
// Heap held by a tree after reading, in a process of its own so that nothing else the
// benchmarks did lingers in the heap. Usage: ornxml_bench_memory READER [DOCUMENT]
// with READER one of ornxml, qdom, pugixml, tinyxml2, libxml2 and DOCUMENT config
// (default), text, small or deep. Prints one JSON object.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docgen.h"
#include "peers.h"

// Every allocation of the process, Qt's and the peers' included, goes through malloc.
// Counting it here, in the executable, sees the calls of every shared library too.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
long long gAllocations = 0;
} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    ++gAllocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    ++gAllocations;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    if (!pointer)
        ++gAllocations;
    return __libc_realloc(pointer, size);
}
void free(void* pointer)
{
    __libc_free(pointer);
}
}

namespace {

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
}

template <class Reader> int measure(const BenchDocument& doc)
{
    // The tree lives on past the second reading: freeing it is not what is measured.
    auto* tree = new typename Reader::Tree;
    malloc_trim(0);
    const long long heapBefore = heapInUse();
    const long long allocationsBefore = gAllocations;
    const bool ok = Reader::parse(doc.bytes, *tree);
    const long long heap = heapInUse() - heapBefore;
    const long long allocations = gAllocations - allocationsBefore;
    std::printf("{\"reader\": \"%s\", \"document\": \"%s\", \"ok\": %s, \"elements\": %lld, "
                "\"heap_bytes\": %lld, \"bytes_per_element\": %.1f, \"allocations\": %lld, "
                "\"allocations_per_element\": %.2f}\n",
                Reader::name, doc.name, ok ? "true" : "false", (long long)doc.elements, heap,
                double(heap) / double(doc.elements), allocations,
                double(allocations) / double(doc.elements));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s ornxml|qdom|pugixml|tinyxml2|libxml2 "
                     "[config|text|small|deep]\n",
                     argv[0]);
        return 2;
    }
    const std::string reader = argv[1];
    BenchDocument doc;
    if (!makeDocumentNamed(argc > 2 ? argv[2] : "config", &doc)) {
        std::fprintf(stderr, "%s: unknown document '%s' (config, text, small or deep)\n", argv[0],
                     argv[2]);
        return 2;
    }
    if (reader == "ornxml")
        return measure<bench::OrnXml>(doc);
#ifdef ORNXML_BENCH_HAVE_QTXML
    if (reader == "qdom")
        return measure<bench::QtDom>(doc);
#endif
#ifdef ORNXML_BENCH_HAVE_PUGIXML
    if (reader == "pugixml")
        return measure<bench::Pugi>(doc);
#endif
#ifdef ORNXML_BENCH_HAVE_TINYXML2
    if (reader == "tinyxml2")
        return measure<bench::TinyXml2>(doc);
#endif
#ifdef ORNXML_BENCH_HAVE_LIBXML2
    if (reader == "libxml2") {
        bench::LibXml2::initialize();
        return measure<bench::LibXml2>(doc);
    }
#endif
    std::fprintf(stderr, "%s: reader not built in\n", reader.c_str());
    return 3;
}
