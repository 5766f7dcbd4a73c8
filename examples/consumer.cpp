// SPDX-License-Identifier: MIT
// A program that uses OrnXml as any application would: it links only OrnXml::OrnXml
// (or the ornxml pkg-config package) and still calls Expat, which comes with it.
//
// consumer CONFIG.xml: reads the document, prints the Windows variants of a few settings,
// leaves out the Linux paths, writes the document back to standard output, and parses
// the written bytes once more with Expat's own interface.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

#include <ornxml.h>

namespace {

struct Counts
{
    int elements = 0;
    int maxDepth = 0;
    int depth = 0;
};

void XMLCALL startElement(void* userData, const XML_Char*, const XML_Char**)
{
    auto* counts = static_cast<Counts*>(userData);
    ++counts->elements;
    if (++counts->depth > counts->maxDepth)
        counts->maxDepth = counts->depth;
}

void XMLCALL endElement(void* userData, const XML_Char*)
{
    --static_cast<Counts*>(userData)->depth;
}

void print(const char* label, const QString& value)
{
    std::printf("%s: %s\n", label, value.isNull() ? "(none)" : value.toUtf8().constData());
}

// The first steps, as the README shows them whole: read, select, write, free.
// [first]
bool firstSteps(const QString& path, QByteArray* written)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TOrnXmlNode document;                // owns nothing: the nodes read() creates are ours
    const bool ok = document.read(file); // false unless well-formed; the tree is kept anyway
    const QString dataDir = document.platformChildData(QStringLiteral("app.paths.data"));
    TOrnXmlNode* font = document.platformChild(QStringLiteral("app.fonts.font(size=10)"));
    const QString face = font->data(); // font is &TOrnXmlNode::null when nothing fits
    QBuffer buffer(written);
    buffer.open(QIODevice::WriteOnly);
    const bool saved = document.write(buffer); // UTF-8, with its XML declaration
    document.destroyChildren();                // frees every node read() created
    return ok && saved && !dataDir.isEmpty() && !face.isEmpty();
}
// [first]

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer CONFIG.xml\n");
        return 2;
    }
    QByteArray firstWritten;
    if (!firstSteps(QString::fromLocal8Bit(argv[1]), &firstWritten))
        return 1;

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "consumer: cannot open %s\n", argv[1]);
        return 1;
    }

    // [usage]
    // The document node owns nothing: the nodes that read() creates belong to us.
    TOrnXmlNode document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.read(file, &message, &line, &column)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], line, column, qPrintable(message));
        document.destroyChildren();
        return 1;
    }

    // At each step the variant with platform="win32" wins, else the first one without a
    // platform attribute; a path that leads nowhere gives the null string.
    print("data", document.platformChildData(QStringLiteral("app.paths.data")));
    print("font", document.platformChildData(QStringLiteral("app.fonts.font(size=10)")));
    print("large font", document.platformChildData(QStringLiteral("app.fonts.font(size=14)")));
    print("quit", document.platformChildData(QStringLiteral("app.keys.quit")));
    print("close", document.platformChildData(QStringLiteral("app.ui.labels(lang=de).close")));
    TOrnXmlNode* proxy = document.platformChild(QStringLiteral("app.network.proxy"));
    print("proxy", proxy->attribute(QStringLiteral("mode")));

    // A lookup that finds nothing gives &TOrnXmlNode::null, never 0, so calls chain.
    TOrnXmlNode* app = document.findChild(QStringLiteral("app"), TOrnDomFilter());
    TOrnXmlNode* fonts = app->findChild(QStringLiteral("fonts"), TOrnDomFilter());
    const TOrnDomFilter small(QStringLiteral("size=10"));
    for (TOrnXmlNodeIterator it = fonts->children(QStringLiteral("font"), small);
         it != fonts->endChildren(); ++it)
        print("size 10 font for", (*it)->attribute(QStringLiteral("platform")));

    // Leave out another platform's paths. Detached nodes are ours to delete.
    TOrnXmlNode* paths = app->findChild(QStringLiteral("paths"), TOrnDomFilter());
    const TOrnDomFilter otherPlatform(QStringLiteral("platform=linux"));
    for (const QString& name : {QStringLiteral("data"), QStringLiteral("plugins")}) {
        TOrnXmlNode* gone = paths->detach(name, otherPlatform);
        if (!gone->isNull()) {
            gone->destroyChildren();
            delete gone;
        }
    }

    QBuffer written;
    written.open(QIODevice::WriteOnly);
    const bool ok = document.write(written);
    document.destroyChildren();
    // [usage]
    if (!ok)
        return 1;

    const QByteArray& bytes = written.data();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::printf("\n");

    // Expat's own interface, reached through the library's link interface.
    Counts counts;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return 1;
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, startElement, endElement);
    const bool parsed = XML_Parse(parser, bytes.constData(), int(bytes.size()), 1) == XML_STATUS_OK;
    std::printf("expat: %s, %d elements, depth %d, %lu lines\n",
                parsed ? "well-formed" : XML_ErrorString(XML_GetErrorCode(parser)), counts.elements,
                counts.maxDepth, static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    std::printf("expat 2.x: %s\n",
                QByteArray(XML_ExpatVersion()).startsWith("expat_2.") ? "yes" : "no");
    return parsed ? 0 : 1;
}
