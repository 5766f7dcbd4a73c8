// SPDX-License-Identifier: MIT
#ifndef ORNXML_ENCODING_P_H
#define ORNXML_ENCODING_P_H

#include <expat.h>

// Fills in \a info for Expat's unknown-encoding handler from what Qt decodes under
// \a name: a byte that Qt decodes alone maps to its character, one that starts a
// longer sequence to minus that length, with a converter that looks each sequence up
// in a table. The description of each name is built once per process, by asking Qt's
// decoder a bounded number of questions, and shared by every read on every thread
// from then on. False when Qt knows no such encoding or Expat cannot be told it: one
// that does not keep ASCII's bytes for the markup (UTF-16 and UTF-32 without their own
// name, EBCDIC), or a first byte that starts sequences of two lengths (GB18030).
// Throws nothing.
bool OrnXmlDescribeEncoding(const char* name, XML_Encoding* info) noexcept;

// What the first bytes of a document say about how it is to be decoded, before Expat
// has seen them.
struct OrnXmlFirstBytes
{
    // One of Expat's own encodings, when the declaration names it otherwise ("utf8",
    // "UCS-2" in a document in UTF-16, "ASCII", "latin1"): set on the parser before its
    // first parse, the document is decoded as Expat decodes that encoding. Else null.
    const char* expatEncoding = nullptr;
    // The encoding the document is in when it is one that Expat cannot read at all
    // ("UTF-32BE", "UTF-32LE", "EBCDIC"), found from its first four bytes; else null.
    const char* unreadableEncoding = nullptr;
};

// False while the \a size bytes at the start of a document are too few for
// OrnXmlReadFirstBytes() to decide: the XML declaration has begun, and neither its
// encoding nor its end has been read. What is decided never depends on more than the
// first kilobyte, however the bytes arrive.
bool OrnXmlFirstBytesComplete(const char* bytes, int size) noexcept;

// Reads the byte-order mark and the encoding that the XML declaration names, from as
// many bytes as there are (all of them, when the document is shorter than what
// OrnXmlFirstBytesComplete() asks for).
OrnXmlFirstBytes OrnXmlReadFirstBytes(const char* bytes, int size) noexcept;

#endif // ORNXML_ENCODING_P_H
