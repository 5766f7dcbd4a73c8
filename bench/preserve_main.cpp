// SPDX-License-Identifier: MIT
// The loss-free load and save against the plain ones, on the benchmark's documents.
// Usage: ornxml_bench_preserve [config|text|small] [RUNS]. Prints one JSON object a
// document: the medians of RUNS paired runs (default 7) of each and of their ratios, and the
// heap a preserving load holds beyond a plain one, per node beyond the input's size.

#include <malloc.h>

#include <QBuffer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <ornxml.h>

#include "docgen.h"

namespace {

constexpr TOrnXmlNode::ReadOptions kPlain = TOrnXmlNode::KeepComments
                                            | TOrnXmlNode::KeepProcessingInstructions
                                            | TOrnXmlNode::DecodeDeclaredEncoding;

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
}

bool load(TOrnXmlDocument& document, const QByteArray& bytes, TOrnXmlNode::ReadOptions options)
{
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return document.load(buffer, options);
}

long long countNodes(const TOrnXmlNode* node)
{
    long long count = 0;
    std::vector<const TOrnXmlNode*> pending{node};
    while (!pending.empty()) {
        const TOrnXmlNode* next = pending.back();
        pending.pop_back();
        for (const TOrnXmlNode* child : next->childNodes()) {
            ++count;
            pending.push_back(child);
        }
    }
    return count;
}

double seconds(int repeat, const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the two times and of their ratio, each run timing the first right before
// the second, so that a machine busy with other work slows both alike.
struct Paired
{
    double first;
    double second;
    double ratio;
};

Paired paired(int runs, int repeat, const std::function<void()>& first,
              const std::function<void()>& second)
{
    std::vector<double> a, b, ratios;
    for (int run = 0; run < runs; ++run) {
        a.push_back(seconds(repeat, first));
        b.push_back(seconds(repeat, second));
        ratios.push_back(b.back() / a.back());
    }
    return {medianOf(a), medianOf(b), medianOf(ratios)};
}

int measure(const BenchDocument& doc, int runs)
{
    const int repeat = doc.repeat;
    const Paired loads = paired(
        runs, repeat,
        [&doc] {
            TOrnXmlDocument document;
            load(document, doc.bytes, kPlain);
        },
        [&doc] {
            TOrnXmlDocument document;
            load(document, doc.bytes, TOrnXmlNode::PreserveFormatting);
        });
    const Paired defaultLoads = paired(
        runs, repeat,
        [&doc] {
            TOrnXmlDocument document;
            load(document, doc.bytes, TOrnXmlNode::DefaultRead);
        },
        [&doc] {
            TOrnXmlDocument document;
            load(document, doc.bytes, TOrnXmlNode::PreserveFormatting);
        });

    TOrnXmlDocument plain;
    TOrnXmlDocument preserved;
    if (!load(plain, doc.bytes, kPlain)
        || !load(preserved, doc.bytes, TOrnXmlNode::PreserveFormatting)
        || !preserved.preservesFormatting())
        return 1;
    const Paired saves = paired(
        runs, repeat,
        [&plain] {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            plain.write(sink);
        },
        [&preserved] { preserved.toByteArray(); });
    const bool same = preserved.toByteArray() == doc.bytes;

    // Heap held once each load is done, the document alive.
    malloc_trim(0);
    long long before = heapInUse();
    auto* held = new TOrnXmlDocument;
    load(*held, doc.bytes, kPlain);
    const long long plainHeap = heapInUse() - before;
    delete held;
    malloc_trim(0);
    before = heapInUse();
    held = new TOrnXmlDocument;
    load(*held, doc.bytes, TOrnXmlNode::PreserveFormatting);
    const long long preservingHeap = heapInUse() - before;
    const long long nodes = countNodes(held);
    delete held;

    const long long beyond = preservingHeap - plainHeap;
    std::printf("{\"document\": \"%s\", \"bytes\": %lld, \"nodes\": %lld, \"byte_for_byte\": %s, "
                "\"plain_load_s\": %.5f, \"default_load_s\": %.5f, \"preserving_load_s\": %.5f, "
                "\"load_ratio\": %.3f, \"load_ratio_to_default\": %.3f, "
                "\"plain_write_s\": %.5f, \"preserving_save_s\": %.5f, \"save_ratio\": %.3f, "
                "\"heap_beyond_plain\": %lld, \"heap_beyond_input_per_node\": %.1f}\n",
                doc.name, (long long)doc.bytes.size(), nodes, same ? "true" : "false", loads.first,
                defaultLoads.first, loads.second, loads.ratio, defaultLoads.ratio, saves.first,
                saves.second, saves.ratio, beyond,
                double(beyond - doc.bytes.size()) / double(nodes));
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* names[] = {"config", "text", "small"};
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    int status = 0;
    for (const char* name : names) {
        if (argc > 1 && std::string(argv[1]) != name)
            continue;
        BenchDocument doc;
        makeDocumentNamed(name, &doc);
        status |= measure(doc, runs);
    }
    return status;
}
