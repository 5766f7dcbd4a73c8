#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"

QString TOrnXmlNode::data()
{
    QString text;
    for (TOrnXmlNode* child : std::as_const(mChildren))
        if (child && child->type() == 3)
            text += child->data();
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
            text += mChildren.at(position)->data();
    return text;
}
