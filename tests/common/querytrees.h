// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_QUERYTREES_H
#define ORNXML_TESTS_QUERYTREES_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <ornxml.h>

#include "testutil.h"

// Names for the nodes of a fixture, so that walks and lookups compare as readable lists.
// The null node reads "null", a 0 pointer "0", a node without a label "?" and its name.
class Labels
{
public:
    void set(TOrnXmlNode* node, const QString& label) { mLabels.insert(node, label); }

    QString of(TOrnXmlNode* node) const
    {
        if (!node)
            return QStringLiteral("0");
        if (node->isNull())
            return QStringLiteral("null");
        return mLabels.value(node, QLatin1Char('?') + node->name());
    }

    QStringList of(const QList<TOrnXmlNode*>& nodes) const
    {
        QStringList labels;
        for (TOrnXmlNode* node : nodes)
            labels.append(of(node));
        return labels;
    }

    TOrnXmlNode* node(const QString& label) const
    {
        return const_cast<TOrnXmlNode*>(mLabels.key(label));
    }

private:
    QHash<const TOrnXmlNode*, QString> mLabels;
};

// Every child from \a it to the end of its walk. A walk that never ends stops after
// 1000 steps, so that the fault shows as a wrong list instead of a hang.
inline QList<TOrnXmlNode*> walk(TOrnXmlNodeIterator it)
{
    QList<TOrnXmlNode*> nodes;
    const TOrnXmlNodeIterator end = TOrnXmlNode::null.endChildren();
    for (int steps = 0; it != end && steps < 1000; ++it, ++steps)
        nodes.append(*it);
    return nodes;
}

// An element whose children-by-name index can be compared with another element's.
class IndexedElement : public TOrnXmlElement
{
public:
    explicit IndexedElement(TOrnXmlNode* parent = nullptr, const QString& name = QString())
        : TOrnXmlElement(parent, name)
    {}

    QMap<QString, QList<long>> index() const { return mChildIndex; }
};

// Adds children to \a parent from blank-separated tokens and labels them with their
// token: "a" is an element a, "a:1" an element a with the attribute k set to 1, "#x" a
// data node holding x, "%" a plain node, "0" a 0 entry (for a plain parent only). A
// suffix "@tag" only tells otherwise equal nodes apart ("a:1@2"). A token seen before
// adds the same node once more. The nodes belong to the tree below \a parent; free
// them through an owner's destroyChildren().
inline void addChildren(TOrnXmlNode* parent, const QString& tokens, Labels* labels)
{
    QHash<QString, TOrnXmlNode*> made;
    const QStringList list = tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& token : list) {
        if (token == QLatin1String("0")) {
            parent->addChild(nullptr);
            continue;
        }
        if (TOrnXmlNode* again = made.value(token)) {
            parent->addChild(again);
            continue;
        }
        const QString spec = token.section(QLatin1Char('@'), 0, 0);
        TOrnXmlNode* node = nullptr;
        if (spec.startsWith(QLatin1Char('#'))) {
            node = new TOrnXmlData(parent, spec.mid(1));
        } else if (spec == QLatin1String("%")) {
            node = new TOrnXmlNode(parent);
        } else {
            const auto colon = spec.indexOf(QLatin1Char(':'));
            auto* element = new TOrnXmlElement(parent, spec.left(colon));
            if (colon >= 0)
                element->setAttribute(QStringLiteral("k"), spec.mid(colon + 1));
            node = element;
        }
        made.insert(token, node);
        labels->set(node, token);
    }
}

// A tree for one test row: \a kind is "plain" (the document node itself), "element" (an
// IndexedElement e below it), "data" (a data node d below it, which the library never
// gives children, but a caller may) or "null" (the null node, which gets no children).
// \a tokens are the root's children, as addChildren() reads them. Frees everything.
struct QueryTree
{
    QueryTree(const QString& kind, const QString& tokens)
    {
        if (kind == QLatin1String("element"))
            root = new IndexedElement(&doc, QStringLiteral("e"));
        else if (kind == QLatin1String("data"))
            root = new TOrnXmlData(&doc, QStringLiteral("d"));
        else if (kind == QLatin1String("null"))
            root = &TOrnXmlNode::null;
        else
            root = &doc;
        if (!root->isNull())
            addChildren(root, tokens, &labels);
    }
    QueryTree(const QueryTree&) = delete;
    QueryTree& operator=(const QueryTree&) = delete;

    TOrnXmlNode* operator[](const QString& label) const { return labels.node(label); }

    DocumentNode doc;
    Labels labels;
    TOrnXmlNode* root = nullptr;
};

#endif // ORNXML_TESTS_QUERYTREES_H
