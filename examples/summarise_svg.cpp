// SPDX-License-Identifier: MIT
// A program that summarises an SVG drawing: its layers, what each holds, the texts shown
// and the symbols used, with the namespaces the file declares.
//
// summarise_svg DRAWING.svg: loads the drawing and prints, for each layer (a group that
// Inkscape marks as one), its label and the kinds of shape it holds; then every text as it
// reads, and every symbol that a <use> element refers to.

#include <QMap>
#include <QString>

#include <cstdio>

#include <ornxml.h>
#include <tornxmlxpath.h>

namespace {

const QString kSvg = QStringLiteral("http://www.w3.org/2000/svg");
const QString kInkscape = QStringLiteral("http://www.inkscape.org/namespaces/inkscape");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: summarise_svg DRAWING.svg\n");
        return 2;
    }
    TOrnXmlDocument drawing;
    if (!drawing.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], drawing.errorLine(), drawing.errorColumn(),
                     qPrintable(drawing.errorString()));
        return 1;
    }
    const TOrnXmlElement* svg = drawing.documentElement()->toElement();
    if (!svg || svg->localName() != QLatin1String("svg") || svg->namespaceUri() != kSvg) {
        std::fprintf(stderr, "%s: not an SVG drawing\n", argv[1]);
        return 1;
    }

    // [layers]
    // Names are matched by namespace, whatever prefixes the file chose.
    for (TOrnXmlNode* node : svg->findAll(QStringLiteral("g"))) {
        const TOrnXmlElement* group = node->toElement();
        if (group->attributeNS(kInkscape, QStringLiteral("groupmode")) != QLatin1String("layer"))
            continue;
        QMap<QString, int> shapes; // local name -> count, in order of name
        for (const TOrnXmlNode* child : group->childNodes())
            if (const TOrnXmlElement* shape = child->toElement())
                ++shapes[shape->localName()];
        QString line = group->attributeNS(kInkscape, QStringLiteral("label")) + QLatin1Char(':');
        for (auto it = shapes.cbegin(); it != shapes.cend(); ++it)
            line += QStringLiteral(" %1 %2").arg(it.value()).arg(it.key());
        std::printf("layer %s\n", qPrintable(line));
    }
    // [layers]

    // [texts]
    // The value of an element joins every text below it, the bold part of "Kitchen & pantry" too.
    TOrnXmlXPath texts(QStringLiteral("//svg:text"));
    texts.bindNamespace(QStringLiteral("svg"), kSvg);
    for (const QString& text : texts.selectValues(&drawing))
        std::printf("text \"%s\"\n", qPrintable(text));
    // [texts]

    TOrnXmlXPath uses(QStringLiteral("//svg:use/@xl:href"));
    uses.bindNamespace(QStringLiteral("svg"), kSvg);
    uses.bindNamespace(QStringLiteral("xl"), kXlink);
    for (const QString& target : uses.selectValues(&drawing))
        std::printf("uses %s\n", qPrintable(target));
    TOrnXmlXPath elements(QStringLiteral("count(//svg:*)"));
    elements.bindNamespace(QStringLiteral("svg"), kSvg);
    std::printf("%s elements of SVG's namespace\n", qPrintable(elements.evaluate(&drawing)));
    return 0;
}
