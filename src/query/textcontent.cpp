#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"

namespace {

// Without text to add the result stays what it was, null included: QString's +=
// would make a null text empty.
void appendPiece(QString& text, const QString& piece)
{
    if (!piece.isEmpty())
        text += piece;
}

} // namespace

QString TOrnXmlNode::data()
{
    QString text;
    for (TOrnXmlNode* child : std::as_const(mChildren))
        if (child && child->type() == 3)
            appendPiece(text, child->data());
    return text;
}

QString TOrnXmlElement::data()
{
    // By name, not by type: a child element named "__data__" contributes its own text
    // at its place. The index lists exactly what a walk of that name with the empty
    // filter yields, in document order.
    QString text;
    const auto entry = mChildIndex.constFind(QStringLiteral("__data__"));
    if (entry == mChildIndex.constEnd())
        return text;
    for (const long position : entry.value())
        if (position >= 0 && position < long(mChildren.size()))
            appendPiece(text, mChildren.at(position)->data());
    return text;
}
