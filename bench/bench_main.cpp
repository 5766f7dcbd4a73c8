// Reading, writing and lookup, the library against the Expat floor and its peers, all
// in one run so that the ratios compare like with like. Names are
// <operation>/<document>/<reader>; scripts/bench.sh turns the JSON output into ratios.

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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

// glibc merges freed small blocks only later, at the next large request. After a tree of
// hundreds of megabytes that merge would land in whatever is timed next; a large
// request makes it happen here, while the clock is stopped. The blocks of small trees
// are left as they are: the next readings reuse them directly, as a program reading
// many small files would.
void settleHeap()
{
    void* block = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

template <class Reader>
void benchRead(benchmark::State& state, const BenchDocument* doc, bool withRelease)
{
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
    for (auto _ : state) {
        for (auto& tree : trees)
            Reader::parse(doc->bytes, tree);
        if (!withRelease)
            state.PauseTiming();
        for (auto& tree : trees)
            Reader::release(tree);
        if (!withRelease) {
            if (doc->repeat == 1)
                settleHeap();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * doc->repeat * doc->bytes.size());
}

template <class Reader> void registerReader(const BenchDocument* doc, bool alsoRelease)
{
    const std::string suffix = std::string("/") + doc->name + "/" + Reader::name;
    benchmark::RegisterBenchmark(("read" + suffix).c_str(), benchRead<Reader>, doc, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (alsoRelease)
        benchmark::RegisterBenchmark(("read+destroy" + suffix).c_str(), benchRead<Reader>, doc,
                                     true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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
    for (auto _ : state) {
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
    }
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
        ->UseRealTime();
    benchmark::RegisterBenchmark((prefix + "device").c_str(), benchWrite, fixture, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef ORNXML_BENCH_HAVE_QTXML
    benchmark::RegisterBenchmark((prefix + "qdom_tobytearray").c_str(), benchWrite, fixture, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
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

void registerAll(bool defaultMalloc)
{
    std::vector<BenchDocument>& docs = documents();
    docs.push_back(makeConfigDocument());
    docs.push_back(makeTextDocument());
    docs.push_back(makeSmallDocument());
    docs.push_back(makeDeepDocument());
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
    benchmark::AddCustomContext("malloc", defaultMalloc ? "glibc defaults" : "memory kept");
    benchmark::AddCustomContext("expat", XML_ExpatVersion());

    for (const BenchDocument& doc : docs) {
        registerReader<bench::ExpatFloor>(&doc, false);
        registerReader<bench::OrnXml>(&doc, true);
#ifdef ORNXML_BENCH_HAVE_QTXML
        registerReader<bench::QtStreamTokens>(&doc, false);
        // QDomDocument takes time quadratic in the depth: some 50 s a parse at this one.
        if (std::string(doc.name) != "deep")
            registerReader<bench::QtDom>(&doc, true);
#endif
#ifdef ORNXML_BENCH_HAVE_PUGIXML
        registerReader<bench::Pugi>(&doc, false);
#endif
#ifdef ORNXML_BENCH_HAVE_TINYXML2
        registerReader<bench::TinyXml2>(&doc, false);
#endif
#ifdef ORNXML_BENCH_HAVE_LIBXML2
        registerReader<bench::LibXml2>(&doc, false);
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
    // By default freed memory stays in the process, as in a long-running program's heap:
    // otherwise glibc hands a freed tree's pages back to the kernel, and every
    // repetition of a tree-building reader pays for fresh pages again (some 135 ms for
    // the 230 MB of a config-like tree on a virtual machine, half the floor), which
    // measures the kernel more than the reader. --default_malloc keeps glibc's defaults.
    bool defaultMalloc = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--default_malloc") {
            defaultMalloc = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!defaultMalloc) {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20); // the most glibc accepts
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#ifdef ORNXML_BENCH_HAVE_LIBXML2
    bench::LibXml2::initialize();
#endif
    registerAll(defaultMalloc);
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
