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
// and text beyond ASCII.
BenchDocument makeTextDocument();
// A configuration file of about 4 KB, read 1,000 times per iteration.
BenchDocument makeSmallDocument();
// One element inside the other, 100,000 deep.
BenchDocument makeDeepDocument();

// The document a program's argument names: config, text, small or deep. False for any
// other name.
bool makeDocumentNamed(const char* name, BenchDocument* doc);

// Ten thousand sibling elements named s0 to s9999 under one root, for lookups.
QByteArray makeSiblingsDocument(int count);

#endif // ORNXML_BENCH_DOCGEN_H
