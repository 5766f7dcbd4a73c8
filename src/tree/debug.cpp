// SPDX-License-Identifier: MIT
#include <QDebug>

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"

#ifndef QT_NO_DEBUG_STREAM

namespace {

// Enough to recognise a text by, short enough to keep the line one line.
constexpr int kShownText = 40;

const char* className(const TOrnXmlNode& node, int type)
{
    if (dynamic_cast<const TOrnXmlDocument*>(&node))
        return "TOrnXmlDocument";
    switch (type) {
    case TOrnXmlNode::ElementNode:
        return "TOrnXmlElement";
    case TOrnXmlNode::DataNode:
        return "TOrnXmlData";
    case TOrnXmlNode::CommentNode:
        return "TOrnXmlComment";
    case TOrnXmlNode::ProcessingInstructionNode:
        return "TOrnXmlProcessingInstruction";
    default:
        return "TOrnXmlNode";
    }
}

// Writes ", " and \a text quoted, cut to kShownText characters with "..." after it.
void showText(QDebug& debug, QString text)
{
    const bool shortened = text.size() > kShownText;
    if (shortened) {
        // Never half a surrogate pair.
        int size = kShownText;
        if (text.at(size - 1).isHighSurrogate())
            --size;
        text.truncate(size);
    }
    debug << ", ";
    debug.quote() << text;
    if (shortened)
        debug << "...";
}

} // namespace

QDebug operator<<(QDebug debug, const TOrnXmlNode& node)
{
    const QDebugStateSaver saver(debug);
    debug.nospace();
    if (node.isNull()) {
        debug << "TOrnXmlNode(null)";
        return debug;
    }
    // Classes are told apart by their code, as everywhere in the library; a code of a
    // caller's own is shown as it is.
    const int type = node.type();
    debug << className(node, type) << '(';
    if (type < TOrnXmlNode::PlainNode || type > TOrnXmlNode::ProcessingInstructionNode)
        debug << "type " << type << ", ";
    debug.quote() << node.name();
    // The map alone knows the attributes: a caller's class answering 2 has none to show.
    if (const auto* element = dynamic_cast<const TOrnXmlElement*>(&node)) {
        const QMap<QString, QString>& attributes = element->attributes();
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            debug.noquote() << ", " << it.key() << '=';
            debug.quote() << it.value();
        }
    }
    if (type == TOrnXmlNode::DataNode)
        showText(debug, node.data());
    // Their texts are no data(): as with attributes, only the library's classes have them.
    if (const auto* comment = dynamic_cast<const TOrnXmlComment*>(&node))
        showText(debug, comment->text());
    if (const auto* pi = dynamic_cast<const TOrnXmlProcessingInstruction*>(&node)) {
        showText(debug, pi->target());
        showText(debug, pi->instruction());
    }
    const int count = node.childCount();
    debug << ", " << count << (count == 1 ? " child)" : " children)");
    return debug;
}

QDebug operator<<(QDebug debug, const TOrnXmlNode* node)
{
    if (!node) {
        const QDebugStateSaver saver(debug);
        debug.nospace() << "TOrnXmlNode(0x0)";
        return debug;
    }
    return debug << *node;
}

#endif // QT_NO_DEBUG_STREAM
