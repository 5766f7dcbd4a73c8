// SPDX-License-Identifier: MIT
#ifndef ORNXML_PRESERVE_P_H
#define ORNXML_PRESERVE_P_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

#include "io/reader_p.h"
#include "tornxmlnode.h"

class QIODevice;
class TOrnXmlDocument;

namespace OrnXmlPreserve {

enum class Kind : quint8 { Document, Element, Data, Comment, Instruction };

// Where one node read with PreserveFormatting stood in the source, and a hash of its
// content then. 40 bytes: the budget a node has beyond a plain load. Offsets are bytes
// of the source; a data node, comment or instruction uses begin and end only.
struct Record
{
    const TOrnXmlNode* node;
    quint64 hash : 48;
    // Of the node in the tree read, the document being 0: a child's gaps are written only
    // under the parent it was read in, one level up and around it.
    quint64 depth : 16;
    // Where the bytes before this node start that belong to no node (the end of the
    // previous sibling, or of its parent's start tag): a reference to an entity that was
    // never loaded, an empty CDATA section, the document type declaration.
    quint32 lead;
    quint32 begin;
    quint32 startEnd; // end of the start tag; for the document, end of the prolog
    quint32 endBegin; // start of the end tag (startEnd for <e/>); the document's epilog
    quint32 end;
    quint32 line : 26;
    quint32 kind : 3;
    quint32 last : 1;        // the last child of its parent
    quint32 hadChildren : 1; // an element with children
    quint32 spare : 1;       // while loading: a node whose bytes are not its own alone
};

// What a load with PreserveFormatting keeps beside the tree: the source, and a record
// for each node that stood in it, ordered by node address.
struct Source
{
    QByteArray bytes;
    std::vector<Record> records;
    QByteArray encoding; // as the document declares it; empty for UTF-8 without one
    int unit = 1;        // bytes a code unit: 2 for UTF-16
    bool bigEndian = false;
    bool crlf = false; // the first line end is CR LF
    quint32 rootBegin = 0;
    quint32 rootEnd = 0;

    // The record of node when its kind still fits; the content is not compared.
    const Record* find(const TOrnXmlNode* node) const;
    // The record of node when its content is still what it was read as; else 0.
    const Record* unchanged(const TOrnXmlNode* node) const;
};

// Reads the device whole and builds the tree from it as TOrnXmlDocument::load() does with
// the options (PreserveFormatting taken as its three reading options); on success also
// records where each node stood. *kept is left null when nothing could be recorded.
bool load(TOrnXmlDocument* document, QIODevice& device, TOrnXmlNode::ReadOptions options,
          OrnXmlRead::Report* report, std::shared_ptr<const Source>* kept);

// The document as the loss-free save writes it, into *out; false with *error set when it
// cannot be written (a name the encoding cannot hold, a tree that is not XML).
bool write(const Source& source, TOrnXmlDocument* document, QByteArray* out, QString* error);

// From 1; 0 for a node without a record or whose content changed.
int lineNumber(const Source& source, const TOrnXmlNode* node);
int columnNumber(const Source& source, const TOrnXmlNode* node);

} // namespace OrnXmlPreserve

#endif // ORNXML_PRESERVE_P_H
