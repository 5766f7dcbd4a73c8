// SPDX-License-Identifier: MIT
#include <typeinfo>
#include <vector>

#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

// Without text to add the result stays what it was, null included: QString's +=
// would make a null text empty.
void appendPiece(QString& text, const QString& piece)
{
    if (!piece.isEmpty())
        text += piece;
}

// An element's children filed under "__data__", in document order, or 0.
const QList<long>* dataPositions(TOrnXmlElement* element)
{
    const QMap<QString, QList<long>>& index = OrnXmlTreeAccess::index(element);
    const auto entry = index.constFind(QStringLiteral("__data__"));
    return entry == index.constEnd() ? nullptr : &entry.value();
}

} // namespace

QString TOrnXmlNode::data()
{
    QString text;
    for (TOrnXmlNode* child : std::as_const(mChildren))
        if (child && child->type() == DataNode)
            appendPiece(text, child->data());
    return text;
}

QString TOrnXmlElement::data()
{
    // By name, not by type: a child element named "__data__" contributes its own text
    // at its place, by this same rule. Such elements may nest as deep as a document
    // goes, so the library's own elements are entered by an explicit walk, all of it
    // gathered into one text; any other class answers through its virtual data().
    struct Frame
    {
        TOrnXmlElement* element;
        // Into the element's index, which only a caller's data() met on the way might
        // change: the list is looked up again after each such call and on the way up.
        const QList<long>* positions;
        qsizetype next;
    };
    QString text;
    std::vector<Frame> outer; // the elements entered and not yet finished
    Frame frame{this, dataPositions(this), 0};
    for (;;) {
        if (!frame.positions || frame.next >= frame.positions->size()) {
            if (outer.empty())
                return text;
            frame = outer.back();
            outer.pop_back();
            frame.positions = dataPositions(frame.element);
            continue;
        }
        const long position = frame.positions->at(frame.next++);
        const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(frame.element);
        if (position < 0 || position >= long(children.size()) || !children.at(position))
            continue;
        TOrnXmlNode* child = children.at(position);
        const std::type_info& type = typeid(*child);
        if (type == typeid(TOrnXmlData)) {
            appendPiece(text, OrnXmlTreeAccess::text(static_cast<TOrnXmlData*>(child)));
        } else if (type == typeid(TOrnXmlElement)) {
            auto* element = static_cast<TOrnXmlElement*>(child);
            outer.push_back(frame);
            frame = Frame{element, dataPositions(element), 0};
        } else {
            appendPiece(text, child->data());
            frame.positions = dataPositions(frame.element);
        }
    }
}
