#ifndef ORNXML_TORNXMLNODEITERATOR_P_H
#define ORNXML_TORNXMLNODEITERATOR_P_H

#include <QList>
#include <QMap>
#include <QString>

#include "torndomfilter.h"

class TOrnXmlElement;
class TOrnXmlNode;

class TOrnXmlNodeIteratorPrivate
{
public:
    using IndexEntry = QMap<QString, QList<long>>::const_iterator;

    QString mName;
    TOrnDomFilter mFilter;
    bool mAllNames = true;
    // Only meaningful while mNode is an element; const, so that walking an index that
    // a copied element shares never detaches it.
    IndexEntry mNameEntry;
    TOrnXmlNode* mNode = nullptr;
    long mPos = -1;

    // What reset() learnt of mNode: its type code and, for an element, the element.
    // A node's kind never changes, and the walk asks for it at every step.
    int mType = 0;
    TOrnXmlElement* mElement = nullptr;
};

#endif // ORNXML_TORNXMLNODEITERATOR_P_H
