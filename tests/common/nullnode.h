// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_NULLNODE_H
#define ORNXML_TESTS_NULLNODE_H

#include <QList>
#include <QtTest>

#include <ornxml.h>

// The fields of any node, null node included, read through pointers to members formed
// in a derived class.
struct NullNodePeek : TOrnXmlNode
{
    static TOrnXmlNode* rawParent(TOrnXmlNode* node) { return node->*(&NullNodePeek::mParent); }
    static QList<TOrnXmlNode*> children(TOrnXmlNode* node)
    {
        return node->*(&NullNodePeek::mChildren);
    }

    // Puts the null node back as the library builds it, so that one misuse that got
    // through does not fail (or crash) every later test of the executable as well.
    // Writes only when something did change it.
    static void repair()
    {
        TOrnXmlNode& null = TOrnXmlNode::null;
        if (null.*(&NullNodePeek::mParent))
            null.*(&NullNodePeek::mParent) = nullptr;
        if (!(null.*(&NullNodePeek::mChildren)).isEmpty())
            null.*(&NullNodePeek::mChildren) = QList<TOrnXmlNode*>();
    }
};

// Fails unless the null node is as the library builds it, and a failed lookup in a tree
// that no misuse has touched still finds nothing below it. Repairs it when it is not, so
// test with QTest::currentTestFailed() afterwards.
inline void checkNullNodeUnchanged()
{
    TOrnXmlNode& null = TOrnXmlNode::null;
    const QList<TOrnXmlNode*> children = NullNodePeek::children(&null);
    TOrnXmlNode* const rawParent = NullNodePeek::rawParent(&null);
    NullNodePeek::repair();
    QCOMPARE(children, QList<TOrnXmlNode*>());
    QCOMPARE(rawParent, static_cast<TOrnXmlNode*>(nullptr));
    QCOMPARE(null.parent(), &null);
    QCOMPARE(null.childCount(), 0);

    TOrnXmlElement unrelated(nullptr, QStringLiteral("unrelated"));
    TOrnXmlElement a(&unrelated, QStringLiteral("a"));
    TOrnXmlNode* missing = unrelated.findChild(QStringLiteral("missing"), TOrnDomFilter::null());
    QCOMPARE(missing, &null);
    QCOMPARE(missing->findChild(QString(), TOrnDomFilter::null()), &null);
    QCOMPARE(missing->child(QString(), TOrnDomFilter::null(), 0), &null);
    QVERIFY(missing->children(QString(), TOrnDomFilter::null()) == missing->endChildren());
    QVERIFY(missing->data().isNull());
    QCOMPARE(missing->parent(), &null);
    QCOMPARE(a.parent()->findChild(QStringLiteral("a"), TOrnDomFilter::null()), &a);
}

#endif // ORNXML_TESTS_NULLNODE_H
