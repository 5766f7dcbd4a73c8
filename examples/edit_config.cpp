// SPDX-License-Identifier: MIT
// A program that changes a configuration file as a settings dialog would, through
// TOrnXmlDocument: it owns the tree, reports where a document is broken, and saves so that
// the file is never left half written.
//
// edit_config CONFIG.xml OUT.xml: loads CONFIG.xml in its declared encoding with its
// comments and processing instructions, lists the sections of its document element in
// document order with their attributes, sets one attribute and removes another, takes one
// section out and adds a new one, saves the result indented to OUT.xml, and prints what was
// saved.

#include <QDebug>
#include <QFile>
#include <QString>

#include <cstdio>

#include <ornxml.h>

namespace {

// Takes a const node: the read-only operations all have const forms.
void listSections(const TOrnXmlNode& parent)
{
    // [walk]
    // Every child in document order, whatever its name; text between the tags included.
    for (const TOrnXmlNode* child : parent.childNodes()) {
        const TOrnXmlElement* element = child->toElement();
        if (!element)
            continue; // the line breaks and indentation between the sections
        QString line = element->name();
        const QMap<QString, QString>& attributes = element->attributes(); // by name
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
        std::printf("  %s (%d children)\n", qPrintable(line), element->childCount());
    }
    // [walk]
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: edit_config CONFIG.xml OUT.xml\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    // [load]
    TOrnXmlDocument config; // owns every node below it: freed however main() ends
    // Decoded as its declaration says, and with what its authors wrote in comments, which
    // a plain load() would leave out and so lose at the next save.
    const TOrnXmlNode::ReadOptions options = TOrnXmlNode::DecodeDeclaredEncoding
                                             | TOrnXmlNode::KeepComments
                                             | TOrnXmlNode::KeepProcessingInstructions;
    if (!config.load(in, options)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], config.errorLine(), config.errorColumn(),
                     qPrintable(config.errorString()));
        return 1;
    }
    TOrnXmlElement* app = config.documentElement()->toElement();
    if (!app) // documentElement() is &TOrnXmlNode::null when there is none
        return 1;
    // [load]

    std::printf("sections of %s:\n", qPrintable(app->name()));
    listSections(*app);

    // [edit]
    app->setAttribute(QStringLiteral("version"), QStringLiteral("2.4"));
    TOrnXmlElement* ui = app->findChild(QStringLiteral("ui"), TOrnDomFilter())->toElement();
    if (ui && ui->removeAttribute(QStringLiteral("theme")))
        std::printf("ui: theme removed, %s\n",
                    ui->hasAttribute(QStringLiteral("theme")) ? "still there" : "gone");

    // Taken out and deleted, with what is below it. (A node taken out with detach() or
    // removeChild() is no longer the document's: its caller deletes it.)
    app->destroyChild(app->findChild(QStringLiteral("startup"), TOrnDomFilter()));

    // A new node belongs to the document it is attached to; this one holds its text in a
    // data node of its own. It needs no text around it for the file's layout: the
    // indented save below lays it out.
    auto* recent = new TOrnXmlElement(app, QStringLiteral("recent"), QStringLiteral("~/Pictures"));
    recent->setAttribute(QStringLiteral("max"), QStringLiteral("10"));
    // [edit]

    // [debug]
    QString shown;
    QDebug(&shown) << app << recent->childNodes().constFirst(); // as qDebug() would show them
    std::printf("%s\n", qPrintable(shown.trimmed()));
    // [debug]

    // [save]
    // Replaced whole: OUT.xml keeps its old content unless the whole new one reached the disk.
    // Indented by 2 spaces a level where a section holds only sections; text stays as it is.
    if (!config.save(out, 2)) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[2], qPrintable(config.errorString()));
        return 1;
    }
    // [save]

    QFile saved(out);
    if (!saved.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = saved.readAll();
    std::printf("saved %s:\n", "OUT.xml");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); // ends with a line feed
    return 0;
}
