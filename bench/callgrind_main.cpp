// SPDX-License-Identifier: MIT
// A benchmark document read a number of times (by default the 4 KB configuration
// document, 100 times), for instruction counts under callgrind (bench/callgrind.sh):
// timings on a shared machine wander, instructions do not.
// Usage: ornxml_bench_callgrind expat|ornxml|ornxml-destroy [READS [small|config|text|deep]]
// Only ornxmlBenchMeasured() is meant to be counted (--toggle-collect).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docgen.h"
#include "peers.h"

template <class Reader>
void readMany(const QByteArray& bytes, std::vector<typename Reader::Tree>& trees, bool release)
{
    for (auto& tree : trees)
        Reader::parse(bytes, tree);
    if (release)
        for (auto& tree : trees)
            Reader::release(tree);
}

extern "C" __attribute__((noinline)) void ornxmlBenchMeasured(int which, const QByteArray* bytes,
                                                              void* trees)
{
    if (which == 0)
        readMany<bench::ExpatFloor>(
            *bytes, *static_cast<std::vector<bench::ExpatFloor::Tree>*>(trees), false);
    else
        readMany<bench::OrnXml>(*bytes, *static_cast<std::vector<bench::OrnXml::Tree>*>(trees),
                                which == 2);
}

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "ornxml";
    const int reads = argc > 2 ? std::atoi(argv[2]) : 100;
    const char* which = argc > 3 ? argv[3] : "small";
    BenchDocument doc;
    if (!makeDocumentNamed(which, &doc)) {
        std::fprintf(stderr, "%s: unknown document '%s' (small, config, text or deep)\n", argv[0],
                     which);
        return 2;
    }
    std::vector<bench::ExpatFloor::Tree> floorTrees(std::size_t(reads > 0 ? reads : 1));
    std::vector<bench::OrnXml::Tree> trees(std::size_t(reads > 0 ? reads : 1));
    // One untimed read first, so that first-use costs (lazy symbol binding, Qt's
    // one-time set-up) stay out of the count.
    {
        std::vector<bench::ExpatFloor::Tree> warmFloor(1);
        std::vector<bench::OrnXml::Tree> warm(1);
        readMany<bench::ExpatFloor>(doc.bytes, warmFloor, true);
        readMany<bench::OrnXml>(doc.bytes, warm, true);
    }
    if (what == "expat")
        ornxmlBenchMeasured(0, &doc.bytes, &floorTrees);
    else if (what == "ornxml")
        ornxmlBenchMeasured(1, &doc.bytes, &trees);
    else if (what == "ornxml-destroy")
        ornxmlBenchMeasured(2, &doc.bytes, &trees);
    else {
        std::fprintf(stderr,
                     "usage: %s expat|ornxml|ornxml-destroy [READS [small|config|text|deep]]\n",
                     argv[0]);
        return 2;
    }
    for (auto& tree : trees)
        bench::OrnXml::release(tree);
    std::printf("%s: %d reads of %d bytes\n", what.c_str(), reads, int(doc.bytes.size()));
    return 0;
}
