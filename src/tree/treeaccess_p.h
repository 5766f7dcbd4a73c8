// SPDX-License-Identifier: MIT
#ifndef ORNXML_TREEACCESS_P_H
#define ORNXML_TREEACCESS_P_H

#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"

// The library's own code reaches the protected fields of the node classes through
// this one friend, so that no helper needs a member (and an exported symbol) of its own.
struct OrnXmlTreeAccess
{
    static QList<TOrnXmlNode*>& children(TOrnXmlNode* node) { return node->mChildren; }
    static const QList<TOrnXmlNode*>& children(const TOrnXmlNode* node) { return node->mChildren; }
    static QMap<QString, QList<long>>& index(TOrnXmlElement* element)
    {
        return element->mChildIndex;
    }
    static const QMap<QString, QString>& attributes(const TOrnXmlElement* element)
    {
        return element->mAttributes;
    }
    static QMap<QString, QString>& attributes(TOrnXmlElement* element)
    {
        return element->mAttributes;
    }
    static const QString& elementName(const TOrnXmlElement* element) { return element->mName; }
    static const QString& text(const TOrnXmlData* data) { return data->mText; }
    static QString& text(TOrnXmlData* data) { return data->mText; }
};

#endif // ORNXML_TREEACCESS_P_H
