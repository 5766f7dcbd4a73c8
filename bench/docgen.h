// SPDX-License-Identifier: MIT
#ifndef ORNXML_BENCH_DOCGEN_H
#define ORNXML_BENCH_DOCGEN_H

#include <QByteArray>

#include <cstdint>

// The documents every benchmark reads. Each is generated from a fixed seed, so every
// run, every library and every machine sees the same bytes.
struct BenchDocument
{
    const char* name = "";
    QByteArray bytes;
    int repeat = 1; // how often one benchmark iteration reads it
    std::int64_t elements = 0;
    std::int64_t attributes = 0;
    std::int64_t textRuns = 0;       // maximal runs of text between two tags
    std::int64_t whitespaceRuns = 0; // of which whitespace only
};

// About 20 MB shaped like an application's configuration: indented, attributes on most
// elements, short texts in the leaves, two thirds of the text runs whitespace.
BenchDocument makeConfigDocument();
// Long runs of prose with line ends, entity and character references, CDATA sections
// and text beyond ASCII: text-heavy, some 3.8 KB of text per element, so it flatters a
// reader whose cost is per node rather than per byte.
BenchDocument makeTextDocument();
// About 25 MB shaped like a DocBook manual: chapters, nested sections, paragraphs of mixed
// content (short text runs between inline elements), lists and program listings.
BenchDocument makeDocBookDocument();
// About 100 MB shaped like an OpenStreetMap extract: nodes with coordinates, most of them
// empty, then ways of node references and relations of members, all attribute-heavy.
BenchDocument makeOsmDocument();
// A configuration file of about 4 KB, read 1,000 times per iteration.
BenchDocument makeSmallDocument();
// One element inside the other, 100,000 deep.
BenchDocument makeDeepDocument();

// The document a program's argument names: config, text, docbook, osm, small or deep. False for any
// other name.
bool makeDocumentNamed(const char* name, BenchDocument* doc);

// Ten thousand sibling elements named s0 to s9999 under one root, for lookups.
QByteArray makeSiblingsDocument(int count);

#endif // ORNXML_BENCH_DOCGEN_H
