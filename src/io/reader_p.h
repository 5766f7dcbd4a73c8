// SPDX-License-Identifier: MIT
#ifndef ORNXML_READER_P_H
#define ORNXML_READER_P_H

#include <QString>
#include <QStringList>

#include "tornxmlnode.h"

class QIODevice;

namespace OrnXmlRead {

// What a read tells beyond its result.
struct Report
{
    QString message; // why it failed; left null on success
    int line = 0;    // from 1; 0 when the failure has no place in the document
    int column = 0;  // from 1; 0 when line is 0
    // The entities whose references were left out, each once, in the order first met.
    QStringList skippedEntities;
};

// Thrown by a handler that refuses the document for a reason Expat does not know of; the
// read fails with its message at the position where the parser stopped. In a named
// namespace: clang's runtime tells exception types apart by name, and a type in an unnamed
// namespace would also catch a caller's of the same name, thrown from its addChild().
struct Refusal
{
    QString message;
};

enum class Work {
    Build, // the tree, as read() builds it
    Check  // the parser alone: the same result and report, and no node
};

// The read behind every read() and TOrnXmlDocument::load() and check(): from the device's
// current position to its end, into node (unused by a check). Throws only what a caller's
// addChild() threw, once the parser is freed.
bool readDevice(TOrnXmlNode* node, QIODevice& device, TOrnXmlNode::ReadOptions options, Work work,
                Report* report);

} // namespace OrnXmlRead

#endif // ORNXML_READER_P_H
