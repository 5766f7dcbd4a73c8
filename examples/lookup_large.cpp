// SPDX-License-Identifier: MIT
// A program that answers many questions from one large document: 10,000 order lines
// looked up in a catalogue of 50 MB, each by its department's name and its product's code.
//
// lookup_large CATALOGUE.xml: loads the catalogue, looks up 10,000 order lines (a fixed
// pseudo-random sequence, one in ten of them for a product that does not exist), and prints
// how many were found, their total price and the first few found; the time taken goes to
// standard error, so that what is printed depends on the catalogue alone.
// lookup_large --generate PRODUCTS CATALOGUE.xml: writes a catalogue of PRODUCTS products,
// 500 to a department, the same file for the same count (450000 give some 50 MB).

#include <QElapsedTimer>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ornxml.h>

namespace {

const int kPerDepartment = 500;
const int kLookups = 10000;

// The same numbers on every machine, unlike rand().
unsigned next(unsigned& state)
{
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
}

QString departmentName(unsigned department)
{
    return QStringLiteral("d%1").arg(department, 4, 10, QLatin1Char('0'));
}

QString productCode(unsigned department, unsigned product)
{
    return QStringLiteral("p%1-%2").arg(department).arg(product, 3, 10, QLatin1Char('0'));
}

int generate(long products, const char* path)
{
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return 1;
    }
    unsigned state = 1;
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue>\n");
    for (long i = 0; i < products; ++i) {
        const unsigned department = unsigned(i / kPerDepartment), product = i % kPerDepartment;
        if (product == 0)
            std::fprintf(out, "%s<department name=\"%s\">\n", i ? "</department>\n" : "",
                         qPrintable(departmentName(department)));
        const unsigned cents = 99 + next(state) % 20000;
        std::fprintf(out,
                     "<product code=\"%s\" kind=\"k%u\"><name>Item %u of %s</name>"
                     "<price>%u.%02u</price><stock>%u</stock></product>\n",
                     qPrintable(productCode(department, product)), next(state) % 8, product,
                     qPrintable(departmentName(department)), cents / 100, cents % 100,
                     next(state) % 1000);
    }
    std::fprintf(out, "%s</catalogue>\n", products ? "</department>\n" : "");
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0)
        return generate(std::atol(argv[2]), argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lookup_large CATALOGUE.xml\n"
                             "       lookup_large --generate PRODUCTS CATALOGUE.xml\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    TOrnXmlDocument catalogue;
    if (!catalogue.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], catalogue.errorLine(),
                     catalogue.errorColumn(), qPrintable(catalogue.errorString()));
        return 1;
    }
    TOrnXmlElement* root = catalogue.documentElement()->toElement();
    if (!root)
        return 1;
    const int departments = root->childCount(QStringLiteral("department"));
    const qint64 loaded = timer.restart();

    // findChild() with a filter walks only the children of that name, through the
    // element's index of children by name, and stops at the first that the filter passes,
    // building no list. The XPath department[@name=$d]/product[@code=$p], compiled once,
    // gives the same node but tests every child of the name and builds node-sets: some 8
    // times as long here. The two filters are kept, their condition replaced each line.
    TOrnDomFilter byName, byCode;
    const QString department = QStringLiteral("department"), product = QStringLiteral("product");
    unsigned state = 7;
    int found = 0;
    long cents = 0;
    QStringList shown;
    for (int line = 0; line < kLookups; ++line) {
        const unsigned d = next(state) % unsigned(qMax(departments, 1));
        // One line in ten asks for a code past the department's last product.
        const unsigned p = next(state) % (kPerDepartment + kPerDepartment / 9);
        byName.parse(QStringLiteral("name=") + departmentName(d));
        byCode.parse(QStringLiteral("code=") + productCode(d, p));
        TOrnXmlNode* item = root->findChild(department, byName)->findChild(product, byCode);
        if (item->isNull())
            continue; // findChild() of the null node is the null node again: no test between
        ++found;
        // Children by name: one index lookup each.
        const QString price = item->findChild(QStringLiteral("price"), TOrnDomFilter())->data();
        cents += std::lround(price.toDouble() * 100);
        if (shown.size() < 3)
            shown << item->attribute(QStringLiteral("code")) + QLatin1Char(' ')
                         + item->findChild(QStringLiteral("name"), TOrnDomFilter())->data()
                         + QLatin1Char(' ') + price;
    }

    std::printf("%d departments\n%d of %d order lines found, total %ld.%02ld\n", departments, found,
                kLookups, cents / 100, cents % 100);
    for (const QString& line : shown)
        std::printf("  %s\n", qPrintable(line));
    std::fprintf(stderr, "lookup_large: loaded in %lld ms, %d lookups in %lld ms\n",
                 static_cast<long long>(loaded), kLookups, static_cast<long long>(timer.elapsed()));
    return 0;
}
