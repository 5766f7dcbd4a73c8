// SPDX-License-Identifier: MIT
#include "docgen.h"

#include <cstddef>
#include <string>

namespace {

// splitmix64: small, fast, and the same sequence on every platform. Where one value
// takes several draws they are made one statement at a time: the operands of + are
// evaluated in an order each compiler chooses, and the documents must not depend on it.
class Random
{
public:
    explicit Random(std::uint64_t seed) : mState(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <std::size_t N> const char* pick(const char* const (&items)[N])
    {
        return items[below(int(N))];
    }

private:
    std::uint64_t mState;
};

const char* const kSectionNames[] = {"section", "module",    "service",   "plugin",
                                     "profile", "component", "extension", "backend"};
const char* const kGroupNames[] = {"group",      "settings", "options", "list",    "table",
                                   "connection", "window",   "filter",  "mapping", "schedule"};
const char* const kLeafNames[] = {
    "entry",       "value",   "item", "param",   "property",  "option", "path",  "host",
    "port",        "timeout", "user", "flag",    "color",     "font",   "size",  "label",
    "description", "command", "url",  "pattern", "directory", "limit",  "level", "format"};
const char* const kWords[] = {
    "the",        "default", "value",   "used",    "when",     "no",      "other", "setting",
    "applies",    "window",  "server",  "retry",   "after",    "failure", "cache", "enabled",
    "maximum",    "minimum", "buffer",  "size",    "in",       "bytes",   "for",   "each",
    "connection", "user",    "profile", "colour",  "scheme",   "dark",    "light", "network",
    "proxy",      "timeout", "seconds", "between", "attempts", "log",     "level", "verbose"};
const char* const kNonAscii[] = {"Größe",  "café", "naïve",  "Übersicht",
                                 "résumé", "Ærø",  "日本語", "Ελληνικά"};
const char* const kTypes[] = {"string", "int", "bool", "double", "list", "path", "color"};
const char* const kPlatforms[] = {"win32", "linux", "macos"};
const char* const kKeys[] = {"timeout", "retries", "path",  "host",  "port",  "level",
                             "mode",    "color",   "size",  "font",  "width", "height",
                             "title",   "format",  "limit", "delay", "order", "scale"};

class Writer
{
public:
    explicit Writer(std::uint64_t seed) : mRandom(seed) {}

    std::string out;
    BenchDocument counts;
    Random mRandom;

    void raw(const char* text) { out += text; }
    void number(std::int64_t n) { out += std::to_string(n); }
    void text(const std::string& run, bool whitespace)
    {
        out += run;
        ++counts.textRuns;
        if (whitespace)
            ++counts.whitespaceRuns;
    }
    void indent(int depth)
    {
        std::string run = "\n";
        run.append(std::size_t(depth) * 2, ' ');
        text(run, true);
    }
    void attribute(const char* name, const std::string& value)
    {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
        ++counts.attributes;
    }
};

std::string configAttributeValue(Writer& w, int kind)
{
    Random& r = w.mRandom;
    switch (kind) {
    case 0: {
        const int number = r.below(40);
        return r.pick(kKeys) + std::to_string(number);
    }
    case 1:
        return "n" + std::to_string(w.counts.elements);
    case 2:
        return r.pick(kTypes);
    case 3:
        return r.chance(70) ? "true" : "false";
    case 4:
        return r.pick(kPlatforms);
    case 5:
        return std::to_string(1 + r.below(5));
    default: {
        const char* more = r.chance(20) ? " &amp; more" : "";
        return std::to_string(r.below(1000)) + more;
    }
    }
}

void configAttributes(Writer& w, bool leaf)
{
    static const char* const names[] = {"name",     "id",      "type",   "enabled",
                                        "platform", "version", "default"};
    Random& r = w.mRandom;
    const int roll = r.below(100);
    int count = roll < 15 ? 0 : roll < 45 ? 1 : roll < 85 ? 2 : 3;
    if (!leaf && count == 0)
        count = 1;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        int kind = 0;
        do {
            // Platform variants are a minority, as they are in real configurations.
            kind = r.below(100) < 8 ? 4 : r.below(7);
        } while (used & (1 << kind));
        used |= 1 << kind;
        w.attribute(names[kind], configAttributeValue(w, kind));
    }
}

std::string configText(Random& r)
{
    switch (r.below(8)) {
    case 0:
        return std::to_string(r.below(65536));
    case 1:
        return r.chance(50) ? "true" : "false";
    case 2: {
        const int fraction = r.below(1000);
        return std::to_string(r.below(100)) + "." + std::to_string(fraction);
    }
    case 3: {
        const std::string file = r.pick(kWords);
        return std::string("/usr/share/app/") + r.pick(kKeys) + "/" + file + ".conf";
    }
    case 4: {
        const std::string b = r.pick(kWords);
        const std::string a = std::to_string(r.below(100));
        return std::string("https://example.org/") + r.pick(kWords) + "?a=" + a + "&amp;b=" + b;
    }
    case 5: {
        const std::string word = r.pick(kWords);
        return std::string(r.pick(kNonAscii)) + " " + word;
    }
    default: {
        std::string sentence = r.pick(kWords);
        const int words = 2 + r.below(6);
        for (int i = 0; i < words; ++i) {
            sentence += ' ';
            sentence += r.pick(kWords);
        }
        return sentence;
    }
    }
}

void configElement(Writer& w, int depth)
{
    Random& r = w.mRandom;
    static const int internalPercent[] = {100, 100, 55, 25, 10, 0};
    const bool internal = r.chance(internalPercent[depth < 5 ? depth : 5]);
    const char* name = depth == 1 ? r.pick(kSectionNames)
                       : internal ? r.pick(kGroupNames)
                                  : r.pick(kLeafNames);
    ++w.counts.elements;
    w.raw("<");
    w.raw(name);
    configAttributes(w, !internal);
    if (!internal) {
        if (r.chance(12)) {
            w.raw("/>");
            return;
        }
        w.raw(">");
        w.text(configText(r), false);
    } else {
        w.raw(">");
        const int children = 1 + r.below(6);
        for (int i = 0; i < children; ++i) {
            w.indent(depth + 1);
            configElement(w, depth + 1);
        }
        w.indent(depth);
    }
    w.raw("</");
    w.raw(name);
    w.raw(">");
}

BenchDocument configDocument(const char* name, std::uint64_t seed, std::int64_t targetElements,
                             std::size_t targetBytes)
{
    Writer w(seed);
    w.raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated for the benchmarks -->\n");
    w.raw("<configuration");
    ++w.counts.elements;
    w.attribute("version", "3");
    w.attribute("generator", "ornxml-bench");
    w.raw(">");
    while (w.counts.elements < targetElements && w.out.size() < targetBytes) {
        w.indent(1);
        configElement(w, 1);
    }
    w.indent(0);
    w.raw("</configuration>\n");
    BenchDocument doc = w.counts;
    doc.name = name;
    doc.bytes = QByteArray(w.out.data(), int(w.out.size()));
    return doc;
}

void prose(Writer& w, int lines)
{
    Random& r = w.mRandom;
    std::string run;
    for (int line = 0; line < lines; ++line) {
        std::size_t lineStart = run.size();
        while (run.size() - lineStart < 72) {
            const int roll = r.below(100);
            if (roll < 3)
                run += "&amp; ";
            else if (roll < 5)
                run += "&lt;tag&gt; ";
            else if (roll < 6)
                run += "caf&#233; ";
            else if (roll < 7)
                run += "&quot;quoted&quot; ";
            else if (roll < 10)
                run += std::string(r.pick(kNonAscii)) + " ";
            else if (roll < 11)
                run += "<![CDATA[a < b && c > d]]> ";
            else
                run += std::string(r.pick(kWords)) + " ";
        }
        run += "\n";
    }
    w.text(run, false);
}

// Inline markup inside a paragraph: short runs of text between tags, as a manual has them.
void docbookInline(Writer& w, int words)
{
    Random& r = w.mRandom;
    std::string run;
    for (int i = 0; i < words; ++i) {
        const int roll = r.below(100);
        if (roll < 6 || roll >= 12 || run.empty()) {
            run += r.pick(kWords);
            run += ' ';
            continue;
        }
        w.text(run, false);
        run.clear();
        ++w.counts.elements;
        if (roll < 8) {
            w.raw("<emphasis>");
            w.text(r.pick(kWords), false);
            w.raw("</emphasis>");
        } else if (roll < 10) {
            w.raw("<xref");
            w.attribute("linkend", "s" + std::to_string(r.below(5000)));
            w.raw("/>");
        } else if (roll < 11) {
            w.raw("<link");
            w.attribute("xlink:href", std::string("https://example.org/") + r.pick(kWords));
            w.raw(">");
            w.text(r.pick(kWords), false);
            w.raw("</link>");
        } else {
            w.raw("<literal>");
            w.text(std::string(r.pick(kKeys)) + "()", false);
            w.raw("</literal>");
        }
        run = " ";
    }
    w.text(run, false);
}

void docbookPara(Writer& w, int depth)
{
    w.indent(depth);
    ++w.counts.elements;
    w.raw("<para>");
    docbookInline(w, 10 + w.mRandom.below(60));
    w.raw("</para>");
}

void docbookSection(Writer& w, int depth, int level)
{
    Random& r = w.mRandom;
    w.indent(depth);
    ++w.counts.elements;
    w.raw("<section");
    w.attribute("xml:id", "s" + std::to_string(w.counts.elements));
    w.raw(">");
    w.indent(depth + 1);
    ++w.counts.elements;
    w.raw("<title>");
    w.text(std::string(r.pick(kWords)) + " " + r.pick(kWords), false);
    w.raw("</title>");
    const int blocks = 2 + r.below(8);
    for (int b = 0; b < blocks; ++b) {
        const int roll = r.below(100);
        if (roll < 70) {
            docbookPara(w, depth + 1);
        } else if (roll < 85) {
            w.indent(depth + 1);
            ++w.counts.elements;
            w.raw("<itemizedlist>");
            const int items = 2 + r.below(5);
            for (int i = 0; i < items; ++i) {
                w.indent(depth + 2);
                ++w.counts.elements;
                w.raw("<listitem>");
                docbookPara(w, depth + 3);
                w.indent(depth + 2);
                w.raw("</listitem>");
            }
            w.indent(depth + 1);
            w.raw("</itemizedlist>");
        } else if (roll < 93) {
            w.indent(depth + 1);
            ++w.counts.elements;
            w.raw("<programlisting");
            w.attribute("language", "cpp");
            w.raw(">");
            std::string code;
            const int lines = 2 + r.below(12);
            for (int i = 0; i < lines; ++i)
                code += "if (a &lt; b) { run(\"" + std::to_string(i) + "\"); }\n";
            w.text(code, false);
            w.raw("</programlisting>");
        } else if (level < 3) {
            docbookSection(w, depth + 1, level + 1);
        } else {
            docbookPara(w, depth + 1);
        }
    }
    w.indent(depth);
    w.raw("</section>");
}

// One tag of an OpenStreetMap element: a key and a value, nothing else.
void osmTag(Writer& w, const char* key, const std::string& value)
{
    static const char* const indent = "\n  ";
    w.text(indent, true);
    ++w.counts.elements;
    w.raw("<tag");
    w.attribute("k", key);
    w.attribute("v", value);
    w.raw("/>");
}

void osmCommon(Writer& w, std::int64_t id)
{
    Random& r = w.mRandom;
    w.attribute("id", std::to_string(id));
    w.attribute("version", std::to_string(1 + r.below(9)));
    const int day = 1 + r.below(28);
    w.attribute("timestamp", "2023-0" + std::to_string(1 + r.below(9)) + "-" + (day < 10 ? "0" : "")
                                 + std::to_string(day) + "T12:" + std::to_string(10 + r.below(50))
                                 + ":00Z");
    w.attribute("changeset", std::to_string(100000000 + r.below(50000000)));
    const int user = r.below(2000);
    w.attribute("user", std::string(r.pick(kWords)) + std::to_string(user));
    w.attribute("uid", std::to_string(1000 + user));
}

std::string coordinate(Random& r, int whole)
{
    std::string digits = std::to_string(r.below(10000000));
    digits.insert(0, 7 - digits.size(), '0');
    return std::to_string(whole) + "." + digits;
}

} // namespace

BenchDocument makeConfigDocument()
{
    return configDocument("config", 20240601, 351000, std::size_t(-1));
}

BenchDocument makeSmallDocument()
{
    BenchDocument doc = configDocument("small", 28, 1 << 30, 3500);
    doc.repeat = 1000;
    return doc;
}

BenchDocument makeTextDocument()
{
    Writer w(77);
    w.raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<book");
    ++w.counts.elements;
    w.attribute("title", "Generated prose");
    w.raw(">");
    const std::size_t target = 10u * 1024 * 1024;
    int chapter = 0;
    while (w.out.size() < target) {
        w.indent(1);
        w.raw("<chapter");
        ++w.counts.elements;
        w.attribute("n", std::to_string(++chapter));
        w.raw(">");
        const int blocks = 3 + w.mRandom.below(8);
        for (int b = 0; b < blocks; ++b) {
            w.indent(2);
            if (w.mRandom.chance(20)) {
                w.raw("<code lang=\"cpp\">");
                ++w.counts.elements;
                ++w.counts.attributes;
                std::string code = "<![CDATA[\n";
                const int lines = 5 + w.mRandom.below(40);
                for (int i = 0; i < lines; ++i)
                    code += "    if (a < b && c > d) { x = \"" + std::to_string(i) + "\"; }\n";
                code += "]]>";
                w.text(code, false);
                w.raw("</code>");
            } else {
                w.raw("<para>");
                ++w.counts.elements;
                prose(w, 8 + w.mRandom.below(120));
                w.raw("</para>");
            }
        }
        w.indent(1);
        w.raw("</chapter>");
    }
    w.indent(0);
    w.raw("</book>\n");
    BenchDocument doc = w.counts;
    doc.name = "text";
    doc.bytes = QByteArray(w.out.data(), int(w.out.size()));
    return doc;
}

BenchDocument makeDocBookDocument()
{
    Writer w(1999);
    w.raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<book "
          "xmlns=\"http://docbook.org/ns/docbook\"");
    ++w.counts.elements;
    w.attribute("xmlns:xlink", "http://www.w3.org/1999/xlink");
    w.attribute("version", "5.0");
    w.raw(">");
    const std::size_t target = 25u * 1000 * 1000;
    while (w.out.size() < target) {
        w.indent(1);
        ++w.counts.elements;
        w.raw("<chapter>");
        w.indent(2);
        ++w.counts.elements;
        w.raw("<title>");
        w.text(w.mRandom.pick(kWords), false);
        w.raw("</title>");
        const int sections = 2 + w.mRandom.below(6);
        for (int i = 0; i < sections; ++i)
            docbookSection(w, 2, 1);
        w.indent(1);
        w.raw("</chapter>");
    }
    w.indent(0);
    w.raw("</book>\n");
    BenchDocument doc = w.counts;
    doc.name = "docbook";
    doc.bytes = QByteArray(w.out.data(), int(w.out.size()));
    return doc;
}

BenchDocument makeOsmDocument()
{
    static const char* const kTagKeys[] = {"highway", "name",    "building",   "amenity",
                                           "surface", "oneway",  "maxspeed",   "source",
                                           "landuse", "natural", "addr:street"};
    Writer w(2004);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm");
    ++w.counts.elements;
    w.attribute("version", "0.6");
    w.attribute("generator", "ornxml-bench");
    w.raw(">");
    Random& r = w.mRandom;
    const std::size_t target = 100u * 1000 * 1000;
    std::int64_t id = 1;
    std::int64_t nodes = 0;
    // Nodes first, then ways over them, then relations, as a planet extract orders them.
    while (w.out.size() < target * 7 / 10) {
        w.text("\n ", true);
        ++w.counts.elements;
        ++nodes;
        w.raw("<node");
        osmCommon(w, id++);
        w.attribute("lat", coordinate(r, 48 + r.below(3)));
        w.attribute("lon", coordinate(r, 8 + r.below(4)));
        if (r.chance(85)) {
            w.raw("/>");
            continue;
        }
        w.raw(">");
        const int tags = 1 + r.below(4);
        for (int t = 0; t < tags; ++t)
            osmTag(w, r.pick(kTagKeys), r.pick(kWords));
        w.text("\n ", true);
        w.raw("</node>");
    }
    while (w.out.size() < target * 95 / 100) {
        w.text("\n ", true);
        ++w.counts.elements;
        w.raw("<way");
        osmCommon(w, id++);
        w.raw(">");
        const int refs = 2 + r.below(20);
        for (int i = 0; i < refs; ++i) {
            w.text("\n  ", true);
            ++w.counts.elements;
            w.raw("<nd");
            w.attribute("ref", std::to_string(1 + std::int64_t(r.next() % std::uint64_t(nodes))));
            w.raw("/>");
        }
        const int tags = 1 + r.below(5);
        for (int t = 0; t < tags; ++t)
            osmTag(w, r.pick(kTagKeys), r.pick(kWords));
        w.text("\n ", true);
        w.raw("</way>");
    }
    while (w.out.size() < target) {
        w.text("\n ", true);
        ++w.counts.elements;
        w.raw("<relation");
        osmCommon(w, id++);
        w.raw(">");
        const int members = 2 + r.below(30);
        for (int i = 0; i < members; ++i) {
            w.text("\n  ", true);
            ++w.counts.elements;
            w.raw("<member");
            w.attribute("type", r.chance(70) ? "way" : "node");
            w.attribute("ref", std::to_string(1 + std::int64_t(r.next() % std::uint64_t(id))));
            w.attribute("role", r.chance(50) ? "outer" : "");
            w.raw("/>");
        }
        osmTag(w, "type", r.chance(50) ? "multipolygon" : "route");
        w.text("\n ", true);
        w.raw("</relation>");
    }
    w.text("\n", true);
    w.raw("</osm>\n");
    BenchDocument doc = w.counts;
    doc.name = "osm";
    doc.bytes = QByteArray(w.out.data(), int(w.out.size()));
    return doc;
}

BenchDocument makeDeepDocument()
{
    constexpr int depth = 100000;
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out.reserve(out.size() + std::size_t(depth) * 7 + 16);
    for (int i = 0; i < depth; ++i)
        out += "<d>";
    out += "x";
    for (int i = 0; i < depth; ++i)
        out += "</d>";
    out += "\n";
    BenchDocument doc;
    doc.name = "deep";
    doc.bytes = QByteArray(out.data(), int(out.size()));
    doc.elements = depth;
    doc.textRuns = 1;
    return doc;
}

bool makeDocumentNamed(const char* name, BenchDocument* doc)
{
    const std::string which = name;
    if (which == "config")
        *doc = makeConfigDocument();
    else if (which == "text")
        *doc = makeTextDocument();
    else if (which == "small")
        *doc = makeSmallDocument();
    else if (which == "deep")
        *doc = makeDeepDocument();
    else if (which == "docbook")
        *doc = makeDocBookDocument();
    else if (which == "osm")
        *doc = makeOsmDocument();
    else
        return false;
    return true;
}

QByteArray makeSiblingsDocument(int count)
{
    std::string out = "<root>";
    for (int i = 0; i < count; ++i)
        out += "<s" + std::to_string(i) + " n=\"" + std::to_string(i) + "\"/>";
    out += "</root>";
    return QByteArray(out.data(), int(out.size()));
}
