// SPDX-License-Identifier: MIT
// A program that looks settings up every way OrnXml offers: by platform path, by name and
// attribute filter, by position and with an iterator; then writes one section back as XML,
// and shows how a broken document and a tree that XML cannot carry are reported.
//
// query_config CONFIG.xml: prints what each lookup finds in CONFIG.xml, its <fonts> section
// as XML, and the two errors.

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdio>

#include <ornxml.h>

namespace {

void print(const char* label, const QString& value)
{
    std::printf("%s: %s\n", label, value.isNull() ? "(none)" : value.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: query_config CONFIG.xml\n");
        return 2;
    }
    TOrnXmlDocument config;
    if (!config.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], config.errorLine(), config.errorColumn(),
                     qPrintable(config.errorString()));
        return 1;
    }

    // [platform]
    // At each step of the path the child with platform="win32" wins, else the first one
    // without a platform attribute; a child marked for another platform is never chosen.
    print("data", config.platformChildData(QStringLiteral("app.paths.data")));
    print("quit", config.platformChildData(QStringLiteral("app.keys.quit")));
    // Conditions in parentheses narrow a step, as a filter does.
    print("font", config.platformChildData(QStringLiteral("app.fonts.font(size=10)")));
    print("close", config.platformChildData(QStringLiteral("app.ui.labels(lang=fr).close")));
    // A path that leads nowhere gives the null string, and platformChild() the null node.
    print("large font", config.platformChildData(QStringLiteral("app.fonts.font(size=14)")));
    TOrnXmlNode* proxy = config.platformChild(QStringLiteral("app.network.proxy"));
    print("proxy", proxy->attribute(QStringLiteral("mode")));
    // [platform]

    // [find]
    // findChild() gives the first child of that name that the filter admits.
    TOrnXmlNode* app = config.documentElement();
    TOrnXmlNode* fonts = app->findChild(QStringLiteral("fonts"), TOrnDomFilter());
    print("first font", fonts->findChild(QStringLiteral("font"), TOrnDomFilter())->data());
    // Conditions "key=value", separated by ";", must all hold.
    const TOrnDomFilter windows(QStringLiteral("size=10;platform=win32"));
    print("windows font", fonts->findChild(QStringLiteral("font"), windows)->data());
    // child() starts at a position among the children of that name, counted from 0.
    print("third font", fonts->child(QStringLiteral("font"), TOrnDomFilter(), 2)->data());
    // Nothing found is &TOrnXmlNode::null, never 0: calls chain, and the text is null.
    TOrnXmlNode* colours = app->findChild(QStringLiteral("colours"), TOrnDomFilter());
    print("background", colours->findChild(QStringLiteral("background"), TOrnDomFilter())->data());
    std::printf("colours: %s\n", colours->isNull() ? "missing" : "found");
    // [find]

    // [iterate]
    // The children of one name in document order, past those the filter rejects.
    const TOrnDomFilter size10(QStringLiteral("size=10"));
    for (TOrnXmlNodeIterator it = fonts->children(QStringLiteral("font"), size10);
         it != fonts->endChildren(); ++it)
        print("size 10", (*it)->data());
    // A null name walks every child, grouped by name in ascending order, the text between
    // the tags ("__data__") among them; asElement() is 0 for a text node.
    TOrnXmlNode* german = config.platformChild(QStringLiteral("app.ui.labels(lang=de)"));
    for (TOrnXmlNodeIterator it = german->children(QString(), TOrnDomFilter());
         it != german->endChildren(); ++it) {
        if (TOrnXmlElement* label = it.asElement())
            print(qPrintable(label->name()), label->data());
    }
    // [iterate]

    // [write]
    // Any node can be written: the XML declaration, then the node and all below it, in UTF-8.
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!fonts->write(written))
        return 1;
    // [write]
    std::printf("%s\n", written.data().constData());

    // [errors]
    // A document that is not well-formed: load() gives false, errorString() the reason
    // and errorLine() and errorColumn() the place. What was read up to there stays.
    QBuffer broken;
    broken.setData("<app>\n  <paths>\n</app>\n");
    broken.open(QIODevice::ReadOnly);
    TOrnXmlDocument damaged;
    if (!damaged.load(broken))
        std::printf("broken: line %d, column %d: %s\n", damaged.errorLine(), damaged.errorColumn(),
                    qPrintable(damaged.errorString()));
    print("read up to the error", damaged.documentElement()->name());

    // A tree that XML cannot carry, here an element name with a space, is written all the
    // same, but write() returns false: the bytes would not read back.
    TOrnXmlDocument built;
    new TOrnXmlElement(&built, QStringLiteral("two words")); // the document owns it
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    if (!built.write(sink))
        std::printf("not written as XML: %s\n", sink.data().constData());
    // [errors]
    return 0;
}
