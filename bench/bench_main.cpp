// SPDX-License-Identifier: MIT
// Reading, writing and lookup, the library against the Expat floor and its peers, all
// in one run so that the ratios compare like with like, in a process that has read
// before: the first reading in a fresh process is ornxml_bench_first's. Names are
// <operation>/<document>/<reader>; a reading benchmark also times the freeing that
// follows each reading. bench/run.sh turns the JSON output into ratios.

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "docgen.h"
#include "peers.h"
#include "testutil.h"

namespace {

std::vector<BenchDocument>& documents()
{
    static std::vector<BenchDocument> docs;
    return docs;
}

// Timed iterations in each repetition. The first iteration after another benchmark meets
// a heap that benchmark shaped; the median of several is what a program that reads
// again and again sees.
int gIterations = 3;

using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::time_point from, Clock::time_point to)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// glibc merges freed small blocks only later, at the next large request. After a tree of
// hundreds of megabytes that merge would land in whatever comes next, so it is made
// here, and counted as part of freeing. The blocks of small trees are left as they are:
// the next readings reuse them directly, as a program reading many small files would.
void settleHeap()
{
    void* block = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// The floor's time for one pass over the document, as the readers' iterations pair it.
// A pass that is not timed goes first: the reader after the floor meets a document that
// the floor has just brought into the processor's caches, and the timed floor meets it
// the same way, not as the last reader's tree left them.
double floorPass(const BenchDocument* doc)
{
    bench::ExpatFloor::Tree tree;
    for (int i = 0; i < doc->repeat; ++i)
        bench::ExpatFloor::parse(doc->bytes, tree);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < doc->repeat; ++i)
        bench::ExpatFloor::parse(doc->bytes, tree);
    return nanoseconds(start, Clock::now());
}

// Each iteration times the reading, then the freeing: the benchmark's own time is the
// reading, and the counters hold the medians over the iterations of this repetition,
// of reading alone (median_ns) and of reading and freeing (with_destroy_median_ns).
// Every reader's iteration also times the floor over the same document just before it,
// and the counters hold the medians of the two ratios too (paired_ratio,
// paired_destroy_ratio): a slow spell of a shared machine that lasts a second slows the
// reader and its floor alike, where floors and readers timed minutes apart would each
// meet a machine of their own.
template <class Reader> void benchRead(benchmark::State& state, const BenchDocument* doc)
{
    constexpr bool isFloor = std::is_same<Reader, bench::ExpatFloor>::value;
    std::vector<typename Reader::Tree> trees(std::size_t(doc->repeat));
    {
        // A reader that rejects the document (a depth limit, say) has no figure for it.
        typename Reader::Tree probe;
        const bool ok = Reader::parse(doc->bytes, probe);
        Reader::release(probe);
        if (!ok) {
            state.SkipWithError("rejects the document");
            return;
        }
    }
    std::vector<double> reads;
    std::vector<double> withDestroy;
    std::vector<double> readRatios;
    std::vector<double> destroyRatios;
    for (auto _ : state) {
        const double floor = isFloor ? 0.0 : floorPass(doc);
        const Clock::time_point start = Clock::now();
        for (auto& tree : trees)
            Reader::parse(doc->bytes, tree);
        const Clock::time_point read = Clock::now();
        for (auto& tree : trees)
            Reader::release(tree);
        if (doc->repeat == 1)
            settleHeap();
        const Clock::time_point freed = Clock::now();
        reads.push_back(nanoseconds(start, read));
        withDestroy.push_back(nanoseconds(start, freed));
        if (!isFloor) {
            readRatios.push_back(reads.back() / floor);
            destroyRatios.push_back(withDestroy.back() / floor);
        }
        state.SetIterationTime(reads.back() / 1e9);
    }
    state.counters["median_ns"] = median(reads);
    state.counters["with_destroy_median_ns"] = median(withDestroy);
    if (!readRatios.empty()) {
        state.counters["paired_ratio"] = median(readRatios);
        state.counters["paired_destroy_ratio"] = median(destroyRatios);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc->repeat * doc->bytes.size());
}

template <class Reader> void registerReader(const BenchDocument* doc)
{
    const std::string name = std::string("read/") + doc->name + "/" + Reader::name;
    benchmark::RegisterBenchmark(name.c_str(), benchRead<Reader>, doc)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(gIterations)
        ->UseManualTime();
}

// A tree read once, on first use, and written many times.
struct WriteFixture
{
    const BenchDocument* doc = nullptr;
    bool ready = false;
    bench::OrnXml::Tree tree;
#ifdef ORNXML_BENCH_HAVE_QTXML
    bench::QtDom::Tree dom;
#endif
    bool identical = false;

    void prepare()
    {
        if (ready)
            return;
        ready = true;
        bench::OrnXml::parse(doc->bytes, tree);
        identical = writeToLatin1Stream(*tree.document) == writeToBytes(*tree.document);
#ifdef ORNXML_BENCH_HAVE_QTXML
        bench::QtDom::parse(doc->bytes, dom);
#endif
    }
};

void benchWrite(benchmark::State& state, WriteFixture* fixture, int how)
{
    fixture->prepare();
    if (!fixture->identical) {
        state.SkipWithError("write(QTextStream&) and write(QIODevice&) differ");
        return;
    }
    std::int64_t bytes = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        QByteArray out;
        switch (how) {
        case 0:
            out = writeToLatin1Stream(*fixture->tree.document);
            break;
        case 1:
            out = writeToBytes(*fixture->tree.document);
            break;
#ifdef ORNXML_BENCH_HAVE_QTXML
        default:
            out = fixture->dom.document->toByteArray();
            break;
#endif
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.constData());
        out = QByteArray();
        times.push_back(nanoseconds(start, Clock::now()));
        state.SetIterationTime(times.back() / 1e9);
    }
    state.counters["median_ns"] = median(times);
    state.counters["output_bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void registerWriters(const BenchDocument* doc)
{
    auto* fixture = new WriteFixture; // lives for the whole run
    fixture->doc = doc;
    const std::string prefix = std::string("write/") + doc->name + "/";
    benchmark::RegisterBenchmark((prefix + "textstream").c_str(), benchWrite, fixture, 0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(gIterations)
        ->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "device").c_str(), benchWrite, fixture, 1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(gIterations)
        ->UseManualTime();
#ifdef ORNXML_BENCH_HAVE_QTXML
    benchmark::RegisterBenchmark((prefix + "qdom_tobytearray").c_str(), benchWrite, fixture, 2)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(gIterations)
        ->UseManualTime();
#endif
}

struct LookupFixture
{
    bool ready = false;
    bench::OrnXml::Tree tree;
    TOrnXmlNode* root = nullptr;
#ifdef ORNXML_BENCH_HAVE_QTXML
    bench::QtDom::Tree dom;
#endif
    QString last;

    void prepare()
    {
        if (ready)
            return;
        ready = true;
        constexpr int siblings = 10000;
        const QByteArray bytes = makeSiblingsDocument(siblings);
        bench::OrnXml::parse(bytes, tree);
        root = tree.document->findChild(QStringLiteral("root"), TOrnDomFilter::null());
        last = QStringLiteral("s%1").arg(siblings - 1);
#ifdef ORNXML_BENCH_HAVE_QTXML
        bench::QtDom::parse(bytes, dom);
#endif
    }
};

void registerLookups()
{
    static LookupFixture fixture;
    benchmark::RegisterBenchmark("lookup/siblings/findChild", [](benchmark::State& state) {
        fixture.prepare();
        for (auto _ : state)
            benchmark::DoNotOptimize(fixture.root->findChild(fixture.last, TOrnDomFilter::null()));
        if (fixture.root->findChild(fixture.last, TOrnDomFilter::null())->isNull())
            state.SkipWithError("findChild missed");
    })->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("lookup/siblings/platformChild", [](benchmark::State& state) {
        fixture.prepare();
        for (auto _ : state)
            benchmark::DoNotOptimize(fixture.root->platformChild(fixture.last));
        if (fixture.root->platformChild(fixture.last)->isNull())
            state.SkipWithError("platformChild missed");
    })->Unit(benchmark::kNanosecond);
#ifdef ORNXML_BENCH_HAVE_QTXML
    benchmark::RegisterBenchmark("lookup/siblings/qdom_firstChildElement", [](benchmark::State&
                                                                                  state) {
        fixture.prepare();
        const QDomElement root = fixture.dom.document->documentElement();
        for (auto _ : state)
            benchmark::DoNotOptimize(root.firstChildElement(fixture.last));
        if (root.firstChildElement(fixture.last).isNull())
            state.SkipWithError("firstChildElement missed");
    })->Unit(benchmark::kNanosecond);
#endif
}

void registerAll()
{
    std::vector<BenchDocument>& docs = documents();
    docs.push_back(makeConfigDocument());
    docs.push_back(makeTextDocument());
    docs.push_back(makeSmallDocument());
    docs.push_back(makeDeepDocument());
    docs.push_back(makeDocBookDocument());
    docs.push_back(makeOsmDocument());
    for (const BenchDocument& doc : docs) {
        const std::string prefix = std::string("doc.") + doc.name + ".";
        benchmark::AddCustomContext(prefix + "bytes", std::to_string(doc.bytes.size()));
        benchmark::AddCustomContext(prefix + "elements", std::to_string(doc.elements));
        benchmark::AddCustomContext(prefix + "attributes", std::to_string(doc.attributes));
        benchmark::AddCustomContext(prefix + "text_runs", std::to_string(doc.textRuns));
        benchmark::AddCustomContext(prefix + "whitespace_runs", std::to_string(doc.whitespaceRuns));
        benchmark::AddCustomContext(prefix + "repeat", std::to_string(doc.repeat));
    }
    benchmark::AddCustomContext("qt", qVersion());
    benchmark::AddCustomContext("iterations", std::to_string(gIterations));
    benchmark::AddCustomContext("expat", XML_ExpatVersion());

    for (const BenchDocument& doc : docs) {
        registerReader<bench::ExpatFloor>(&doc);
        registerReader<bench::OrnXml>(&doc);
        registerReader<bench::OrnXmlLoad>(&doc);
#ifdef ORNXML_BENCH_HAVE_QTXML
        registerReader<bench::QtStreamTokens>(&doc);
        // QDomDocument takes time quadratic in the depth: some 50 s a parse at this one.
        if (std::string(doc.name) != "deep")
            registerReader<bench::QtDom>(&doc);
#endif
#ifdef ORNXML_BENCH_HAVE_PUGIXML
        registerReader<bench::Pugi>(&doc);
#endif
#ifdef ORNXML_BENCH_HAVE_TINYXML2
        registerReader<bench::TinyXml2>(&doc);
#endif
#ifdef ORNXML_BENCH_HAVE_LIBXML2
        registerReader<bench::LibXml2>(&doc);
#endif
    }
    registerWriters(&docs[0]);
    registerWriters(&docs[1]);
    registerLookups();
}

void* runBenchmarks(void*)
{
    benchmark::RunSpecifiedBenchmarks();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // --ornxml_iterations=N: timed iterations in each repetition (3 unless given). The
    // heap keeps glibc's defaults, as the programs that use the library have it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string flag = "--ornxml_iterations=";
        if (arg.compare(0, flag.size(), flag) == 0) {
            gIterations = std::max(1, std::atoi(arg.c_str() + flag.size()));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#ifdef ORNXML_BENCH_HAVE_LIBXML2
    bench::LibXml2::initialize();
#endif
    registerAll();
    // Some peers free a tree recursively; the 100,000-deep document needs more stack than
    // a main thread is given.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t(1) << 30);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, runBenchmarks, nullptr) != 0) {
        std::fprintf(stderr, "cannot start the benchmark thread\n");
        return 1;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    benchmark::Shutdown();
    return 0;
}
