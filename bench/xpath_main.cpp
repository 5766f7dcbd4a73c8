// SPDX-License-Identifier: MIT
// XPath queries on one generated catalogue of 100,000 items, by OrnXml's TOrnXmlXPath and by
// pugixml's XPath on the same bytes, and the same questions answered by a hand-written walk
// over a QDomDocument, as a Qt program without XPath answers them. Each figure is the median
// of the rounds; the ratios are OrnXml's time over the peer's, from the same run.
//
//   ornxml_bench_xpath [ROUNDS]

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextStream>

#include <ornxml.h>
#include <tornxmlxpath.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#ifdef ORNXML_BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef ORNXML_BENCH_HAVE_QTXML
#include <QDomDocument>
#endif

namespace {

constexpr int kItems = 100000;

QByteArray makeCatalogue()
{
    QByteArray bytes = "<catalogue>\n";
    std::uint32_t seed = 7;
    for (int i = 0; i < kItems; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes += "  <item id=\"i" + QByteArray::number(i) + "\" kind=\"k"
                 + QByteArray::number((seed >> 8) % 7) + "\">\n    <name>Item number "
                 + QByteArray::number(i) + "</name>\n    <price>"
                 + QByteArray::number((seed >> 12) % 1000) + "</price>\n  </item>\n";
    }
    return bytes + "</catalogue>\n";
}

double medianMs(int rounds, const std::function<QString()>& query, QString* answer)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        *answer = query();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Query
{
    const char* label;
    const char* xpath;
};

const Query kQueries[] = {
    {"one item by attribute", "string(//item[@id='i99999']/name)"},
    {"count of elements", "count(//item)"},
    {"count by attribute", "count(//item[@kind='k3'])"},
    {"sum of texts", "sum(//price)"},
    {"descendant text", "string(/catalogue/item[50000])"},
};

#ifdef ORNXML_BENCH_HAVE_QTXML
// What a Qt program without XPath writes for each query.
QString domWalk(const QDomDocument& dom, int query)
{
    const QDomElement root = dom.documentElement();
    switch (query) {
    case 0:
        for (QDomElement e = root.firstChildElement("item"); !e.isNull();
             e = e.nextSiblingElement("item"))
            if (e.attribute("id") == QLatin1String("i99999"))
                return e.firstChildElement("name").text();
        return QString();
    case 1:
        return QString::number(dom.elementsByTagName("item").count());
    case 2: {
        int count = 0;
        const QDomNodeList items = dom.elementsByTagName("item");
        for (int i = 0; i < items.count(); ++i)
            count += items.at(i).toElement().attribute("kind") == QLatin1String("k3");
        return QString::number(count);
    }
    case 3: {
        double sum = 0;
        const QDomNodeList prices = dom.elementsByTagName("price");
        for (int i = 0; i < prices.count(); ++i)
            sum += prices.at(i).toElement().text().toDouble();
        return QString::number(sum, 'g', 17);
    }
    default: {
        QDomElement e = root.firstChildElement("item");
        for (int i = 1; i < 50000 && !e.isNull(); ++i)
            e = e.nextSiblingElement("item");
        return e.text();
    }
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QByteArray bytes = makeCatalogue();
    TOrnXmlDocument document;
    {
        QByteArray copy = bytes;
        QTextStream stream(&copy);
        if (!document.read(stream)) {
            std::fprintf(stderr, "ornxml_bench_xpath: the catalogue does not read\n");
            return 1;
        }
    }
#ifdef ORNXML_BENCH_HAVE_PUGIXML
    pugi::xml_document pugiDocument;
    // With the white space between tags kept, as XPath's data model and OrnXml keep it.
    pugiDocument.load_buffer(bytes.constData(), std::size_t(bytes.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata);
#endif
#ifdef ORNXML_BENCH_HAVE_QTXML
    QDomDocument dom;
    dom.setContent(bytes);
#endif

    std::printf("%-24s %10s %10s %10s %8s %8s\n", "query (100,000 items)", "OrnXml ms", "pugixml",
                "QDom walk", "/pugixml", "/QDom");
    int index = 0;
    for (const Query& query : kQueries) {
        const TOrnXmlXPath expression(QString::fromLatin1(query.xpath));
        QString ours;
        const double oursMs = medianMs(
            rounds, [&] { return expression.evaluate(&document); }, &ours);
        double pugiMs = 0;
        double domMs = 0;
#ifdef ORNXML_BENCH_HAVE_PUGIXML
        const pugi::xpath_query pugiQuery(query.xpath);
        QString theirs;
        pugiMs = medianMs(
            rounds, [&] { return QString::fromStdString(pugiQuery.evaluate_string(pugiDocument)); },
            &theirs);
        if (theirs != ours)
            std::fprintf(stderr, "%s: pugixml gives '%s', OrnXml '%s'\n", query.label,
                         qPrintable(theirs), qPrintable(ours));
#endif
#ifdef ORNXML_BENCH_HAVE_QTXML
        QString walked;
        domMs = medianMs(
            rounds, [&] { return domWalk(dom, index); }, &walked);
#endif
        std::printf("%-24s %10.2f %10.2f %10.2f %8.2f %8.2f\n", query.label, oursMs, pugiMs, domMs,
                    pugiMs > 0 ? oursMs / pugiMs : 0.0, domMs > 0 ? oursMs / domMs : 0.0);
        ++index;
    }
    return 0;
}
