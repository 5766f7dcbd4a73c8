// SPDX-License-Identifier: MIT
// A program that edits a fontconfig file the way a person does in an editor: what it does
// not change is saved as it was written, comments, document type and layout included.
//
// edit_fonts FONTS.conf OUT.conf: loads FONTS.conf, adds a font directory before the
// first one, makes "monospace" prefer DejaVu Sans Mono, turns antialiasing off, makes the
// sans-serif family merely accepted, drops the cache directory, copies the serif alias
// for "cursive", saves the result to OUT.conf and prints what was saved.
// bench/peers/edit_fonts_pugixml.cpp makes the same edit with pugixml.

#include <QFile>
#include <QString>

#include <cstdio>

#include <ornxml.h>

namespace {

// The first node that \a path selects below \a context, or &null: the lookups below
// each want one node, and the null node lets a missing one do no harm.
TOrnXmlNode* select(const TOrnXmlNode* context, const char* path)
{
    return TOrnXmlXPath(QString::fromUtf8(path)).selectNodes(context).value(0, &TOrnXmlNode::null);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: edit_fonts FONTS.conf OUT.conf\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);

    // Kept whole, so that save() writes back every byte of what stays as it was.
    TOrnXmlDocument fonts;
    if (!fonts.load(QString::fromLocal8Bit(argv[1]), TOrnXmlNode::PreserveFormatting)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", argv[1], fonts.errorLine(), fonts.errorColumn(),
                     qPrintable(fonts.errorString()));
        return 1;
    }
    TOrnXmlElement* config = fonts.documentElement()->toElement();
    if (!config)
        return 1;

    // A node is the document's once attached, and freed with it.
    auto* dir = new TOrnXmlElement(config, QStringLiteral("dir"));
    new TOrnXmlData(dir, QStringLiteral("/opt/kiosk/fonts"));
    config->insertChild(config->childNodes().indexOf(select(config, "dir")), dir);

    // With the other aliases: after the last of them, taken before the new one is made.
    TOrnXmlNode* lastAlias = select(config, "alias[last()]");
    auto* alias = new TOrnXmlElement(config, QStringLiteral("alias"));
    config->insertChild(config->childNodes().indexOf(lastAlias) + 1, alias);
    new TOrnXmlData(new TOrnXmlElement(alias, QStringLiteral("family")),
                    QStringLiteral("monospace"));
    auto* prefer = new TOrnXmlElement(alias, QStringLiteral("prefer"));
    new TOrnXmlData(new TOrnXmlElement(prefer, QStringLiteral("family")),
                    QStringLiteral("DejaVu Sans Mono"));

    // text() selects the data node, which holds the text the element reads as; toData()
    // and toElement() give 0 where nothing was selected.
    if (TOrnXmlData* antialias =
            select(config, "match/edit[@name='antialias']/bool/text()")->toData())
        antialias->setText(QStringLiteral("false"));
    if (TOrnXmlElement* sans = select(config, "alias[family='sans-serif']/prefer")->toElement())
        sans->setName(QStringLiteral("accept"));

    TOrnXmlNode* cursive = select(config, "alias[family='serif']")->clone();
    config->appendChild(cursive);
    if (TOrnXmlData* family = select(cursive, "family/text()")->toData())
        family->setText(QStringLiteral("cursive"));

    // A node taken out is the caller's again: freed with what is below it.
    TOrnXmlNode* cache = select(config, "cachedir");
    if (config->removeChild(cache)) {
        cache->destroyChildren();
        delete cache;
    }

    if (!fonts.save(out)) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[2], qPrintable(fonts.errorString()));
        return 1;
    }

    QFile saved(out);
    saved.open(QIODevice::ReadOnly);
    std::fputs(saved.readAll().constData(), stdout);
    return 0;
}
