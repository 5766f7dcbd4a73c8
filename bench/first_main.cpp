// SPDX-License-Identifier: MIT
// The first reading in a fresh process, which is what a program reading its
// configuration at start sees: code not yet paged in or bound, a heap that has to come
// from the kernel page by page. One reading per process, so bench/run.sh runs this
// many times and takes the median over the processes, each reader beside an Expat
// floor measured the same way.
//
//   ornxml_bench_first --write DIR       writes the benchmark documents to DIR/<name>.xml
//   ornxml_bench_first READER FILE       reads FILE once and prints one JSON object
//
// READER is expat, ornxml, qxmlstreamreader or qdom; with "+destroy" (ornxml+destroy,
// qdom+destroy) the time includes freeing the tree. The file is loaded before the clock
// starts, so that the disk is not what is timed.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <string>

#include "docgen.h"
#include "peers.h"

namespace {

template <class Reader>
int timeOnce(const char* label, const QByteArray& bytes, bool destroy, const std::string& document)
{
    typename Reader::Tree tree;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Reader::parse(bytes, tree);
    if (destroy)
        Reader::release(tree);
    const auto end = std::chrono::steady_clock::now();
    if (!destroy)
        Reader::release(tree);
    const long long ns =
        (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    std::printf("{\"reader\": \"%s\", \"document\": \"%s\", \"ok\": %s, \"ns\": %lld}\n", label,
                document.c_str(), ok ? "true" : "false", ns);
    return ok ? 0 : 1;
}

int writeDocuments(const QString& dir)
{
    for (const BenchDocument& doc :
         {makeConfigDocument(), makeTextDocument(), makeSmallDocument(), makeDeepDocument(),
          makeDocBookDocument(), makeOsmDocument()}) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(doc.name) + QLatin1String(".xml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(doc.bytes) != doc.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write")
        return writeDocuments(QString::fromLocal8Bit(argv[2]));
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s --write DIR\n"
                     "       %s expat|ornxml|ornxml+destroy|qxmlstreamreader|qdom|qdom+destroy "
                     "FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string reader = argv[1];
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const std::string document = QFileInfo(file).completeBaseName().toStdString();
    if (reader == "expat")
        return timeOnce<bench::ExpatFloor>("expat", bytes, false, document);
    if (reader == "ornxml" || reader == "ornxml+destroy")
        return timeOnce<bench::OrnXml>(reader.c_str(), bytes, reader != "ornxml", document);
#ifdef ORNXML_BENCH_HAVE_QTXML
    if (reader == "qxmlstreamreader")
        return timeOnce<bench::QtStreamTokens>("qxmlstreamreader", bytes, false, document);
    if (reader == "qdom" || reader == "qdom+destroy")
        return timeOnce<bench::QtDom>(reader.c_str(), bytes, reader != "qdom", document);
#endif
    std::fprintf(stderr, "%s: reader not built in\n", reader.c_str());
    return 3;
}
