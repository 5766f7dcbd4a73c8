// SPDX-License-Identifier: MIT
// A program that edits a fontconfig file the way a person does in an editor: what it does
// not change is saved as it was written, comments, document type and layout included.
//
// edit_fonts FONTS.conf OUT.conf: loads FONTS.conf, adds a font directory before the
// first one, makes "monospace" prefer DejaVu Sans Mono, turns antialiasing off, makes the
// sans-serif family merely accepted, drops the cache directory, copies the serif alias
// for "cursive", saves the result to OUT.conf and prints it.
// bench/peers/edit_fonts_pugixml.cpp makes the same edit with pugixml.

#include <QString>

#include <cstdio>

#include <ornxml.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: edit_fonts FONTS.conf OUT.conf\n");
        return 2;
    }

    // Kept whole, so that save() writes back every byte of what stays as it was.
    TOrnXmlDocument fonts;
    if (!fonts.load(QString::fromLocal8Bit(argv[1]), TOrnXmlNode::PreserveFormatting)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], fonts.errorLine(), fonts.errorColumn(),
                     qPrintable(fonts.errorString()));
        return 1;
    }
    // [edit]
    // A lookup that finds nothing gives the null node, on which the calls below do
    // nothing: an edit of a part missing from the file needs no test of its own. Without
    // a reference, insertBefore() puts a node first and insertAfter() last. A node made
    // with new is the document's once attached, and freed with it.
    TOrnXmlNode* config = fonts.documentElement();

    config->insertBefore(new TOrnXmlElement(nullptr, "dir", "/opt/kiosk/fonts"),
                         config->selectNode("dir"));

    TOrnXmlNode* alias = config->insertAfter(new TOrnXmlElement(nullptr, "alias"),
                                             config->selectNode("alias[last()]"));
    new TOrnXmlElement(alias, "family", "monospace");
    new TOrnXmlElement(new TOrnXmlElement(alias, "prefer"), "family", "DejaVu Sans Mono");

    config->selectNode("match/edit[@name='antialias']/bool")->setText("false");
    config->selectNode("alias[family='sans-serif']/prefer")->setName("accept");

    TOrnXmlNode* cursive = config->selectNode("alias[family='serif']")->cloneInto(config);
    cursive->selectNode("family")->setText("cursive");

    config->destroyChild(config->selectNode("cachedir"));
    // [edit]

    if (!fonts.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[2], qPrintable(fonts.errorString()));
        return 1;
    }

    // The bytes that save() wrote.
    std::fputs(fonts.toByteArray().constData(), stdout);
    return 0;
}
