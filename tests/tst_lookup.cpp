// SPDX-License-Identifier: MIT
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <ornxml.h>

#include "nullnode.h"
#include "querytrees.h"
#include "testutil.h"

namespace {

// E of the lookup examples: a with k=1, b, a with k=2.
const QString exampleChildren = QStringLiteral("a:1 b a:2");

// The child list in document order: a plain copy lists the same children, and a plain
// node's walk is its child list.
QList<TOrnXmlNode*> childList(TOrnXmlNode* node)
{
    // Asked by the null name, an element walks its children name by name, so "c b a:1" comes out
    // as a:1, b, c. Going through the plain copy gives the positions as they stand in the list.
    TOrnXmlNode plain(*node);
    return ::walk(plain.children(QString(), TOrnDomFilter()));
}

// The names under which an element can be asked for children: those of its children,
// an absent one, the empty and the null name (which QSet would fold into one).
QStringList namesToAsk(const QList<TOrnXmlNode*>& children)
{
    // The absent name works as long as no test tree has a child called "zz".
    QSet<QString> names{QStringLiteral("zz")};
    for (TOrnXmlNode* child : children)
        names.insert(child->name());
    // QString() == QLatin1String("") holds, so a set would keep just one of the two. They are
    // appended to the list instead, because lookups treat them differently: the null name matches
    // any child, the empty one none of the examples. The order of the names from the set varies,
    // which is harmless since each name is compared on its own.
    return QStringList(names.begin(), names.end()) << QLatin1String("") << QString();
}

// Fails unless \a element answers every walk and count as an element does that was
// given \a remaining as children one by one.
void compareWithFresh(TOrnXmlElement* element, const QList<TOrnXmlNode*>& remaining)
{
    // The nodes are listed here a second time while the element under test still lists them. The
    // callers go on using them afterwards, and detach() then checks that their parent() is still
    // the element under test.
    TOrnXmlElement fresh;
    for (TOrnXmlNode* child : remaining)
        fresh.addChild(child);
    const QStringList names = namesToAsk(remaining);
    for (const QString& name : names) {
        QCOMPARE(::walk(element->children(name, TOrnDomFilter())),
                 ::walk(fresh.children(name, TOrnDomFilter())));
        QCOMPARE(element->childCount(name), fresh.childCount(name));
        // The range takes in one index before the first child and one past the last. For a name
        // with two children it runs -1, 0, 1, 2, so both ends must agree on the null node as well.
        for (int i = -1; i <= fresh.childCount(name); ++i)
            QCOMPARE(element->child(name, TOrnDomFilter(), i),
                     fresh.child(name, TOrnDomFilter(), i));
    }
    // Compared with the list rather than with the fresh element, so a counting mistake shared by
    // both elements would still show. The list holds one item per entry, so a child listed twice
    // counts twice.
    QCOMPARE(element->childCount(), int(remaining.size()));
}

// The same, and also the index itself against a fresh element's.
void compareIndexWithFresh(IndexedElement* element, const QList<TOrnXmlNode*>& remaining)
{
    // A failing QCOMPARE returns just from the function it stands in. After a failure in there,
    // the index comparison below still runs, and so does the rest of the calling test, which is
    // reported as failed either way.
    compareWithFresh(element, remaining);
    IndexedElement fresh;
    for (TOrnXmlNode* child : remaining)
        fresh.addChild(child);
    // The fresh index is built by additions alone, the other one also by a detach, and both must
    // come out equal. After detaching b from "a b:1 c b:1" the fresh element has never seen the
    // name b, so an entry left behind for it would fail here.
    QCOMPARE(element->index(), fresh.index());
}

// Turns a list of tokens into the nodes they label in the tree. A token that occurs twice gives
// the same node twice, which is how the expected lists describe a child with several entries.
QList<TOrnXmlNode*> nodesOf(const QueryTree& tree, const QString& tokens)
{
    QList<TOrnXmlNode*> nodes;
    // Without SkipEmptyParts an empty string would split into one empty token and be looked up as
    // a node. The "only child" row relies on "" giving an empty list.
    const QStringList list = tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& token : list)
        nodes.append(tree[token]);
    return nodes;
}

} // namespace

// A misuse of what a failed lookup in \a app's tree hands out. \a app is the document
// element of a tree that the test read, "<app><a k='1'>t</a><b/></app>".
using FailedLookupMisuse = void (*)(TOrnXmlNode* app);
// Lets the function pointer travel as a column of test data through addColumn() and QFETCH. The
// macro specialises a Qt template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(FailedLookupMisuse)

class TestLookup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its data slot by name: findChild() runs once for each row made in
    // findChild_data(). A slot without such a partner runs once. Renaming one of a pair without
    // the other breaks the link.
    void findChild_data();
    void findChild();
    void child_data();
    void child();
    void detach_data();
    void detach();
    void detachKeepsIndex_data();
    void detachKeepsIndex();
    void detachAllOneByOne();
    void detachedNodeIsIntact();
    void plainNode_data();
    void plainNode();
    void zeroEntries();
    void dataNode();
    void endChildrenAcrossNodes();
    void failedLookupChangesNothing_data();
    void failedLookupChangesNothing();
    void readTrees_data();
    void readTrees();
};

// The rows spell the label of the expected node, "null" standing for the null node. The name is
// matched exactly, including case, and the filter applies on top of it.
void TestLookup::findChild_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* tag, const QString& name, const QString& filter,
                        const QString& expected) {
        QTest::newRow(tag) << name << filter << expected;
    };
    // Default constructed, hence null, and so different from the "" of the first row: that one is
    // an empty name that matches nothing, while this one matches children of any name.
    const QString all; // the null name

    row("empty name", "", "", "null");
    row("absent name", "z", "", "null");
    row("name in other case", "A", "", "null");
    row("filter rejects all", "a", "k=9", "null");
    // "k=" asks for an empty value, which neither a has, so nothing is found. "k" without the
    // equals sign, four rows further on, sets no condition and gives a:1.
    row("empty value", "a", "k=", "null");
    row("null name", all, "", "a:1");
    row("null name, k=2", all, "k=2", "a:2");
    row("a", "a", "", "a:1");
    row("a, no condition", "a", "k", "a:1");
    row("a, k=2", "a", "k=2", "a:2");
    row("b", "b", "", "b");
    row("b, k=1", "b", "k=1", "null");
}

void TestLookup::findChild()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, expected);

    QueryTree tree("element", exampleChildren);
    TOrnXmlNode* found = tree.root->findChild(name, TOrnDomFilter(filter));
    // A miss is reported by the null node, never by a null pointer, so the result can be used
    // without a check in the rows that expect "null" too.
    QVERIFY(found);
    QCOMPARE(tree.labels.of(found), expected);
    // Index 0 has to mean the same as findChild(). With a and k=2 both start at a:1, reject it and
    // go on to a:2.
    QCOMPARE(tree.root->child(name, TOrnDomFilter(filter), 0), found);
    QCOMPARE(tree.root->childCount(), 3);
}

void TestLookup::child_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* tag, const QString& name, const QString& filter, int index,
                        const QString& expected) {
        QTest::newRow(tag) << name << filter << index << expected;
    };
    const QString all; // the null name

    row("a, -1", "a", "", -1, "null");
    row("a, -2", "a", "", -2, "null");
    row("absent name, 0", "z", "", 0, "null");
    row("empty name, 0", "", "", 0, "null");
    row("a, 0", "a", "", 0, "a:1");
    row("a, 1", "a", "", 1, "a:2");
    row("a, past end", "a", "", 2, "null");
    row("a, far past end", "a", "", 100, "null");
    // The index is a raw start position, counted before the filter
    row("a, k=1, 1", "a", "k=1", 1, "null");
    // The walk starts at a:1, which the filter rejects, and moves on to a:2. The next row starts
    // at a:2 directly and gives the same node, whereas k=1 from index 1 has passed a:1 already and
    // ends at the null node.
    row("a, k=2, 0", "a", "k=2", 0, "a:2");
    row("a, k=2, 1", "a", "k=2", 1, "a:2");
    row("b, 0", "b", "", 0, "b");
    row("b, 1", "b", "", 1, "null");
    // Without a name the index counts in the smallest name's list only
    row("null name, 0", all, "", 0, "a:1");
    row("null name, 1", all, "", 1, "a:2");
    // The smallest name is a, with the two positions 0 and 1. Index 2 is past that list and gives
    // the null node, although the element has a third child, b.
    row("null name, 2", all, "", 2, "null");
    row("null name, -1", all, "", -1, "null");
    row("null name, k=2, 1", all, "k=2", 1, "a:2");
    row("null name, k=1, 1", all, "k=1", 1, "null");
}

void TestLookup::child()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(int, index);
    QFETCH(QString, expected);

    QueryTree tree("element", exampleChildren);
    TOrnXmlNode* found = tree.root->child(name, TOrnDomFilter(filter), index);
    QVERIFY(found);
    QCOMPARE(tree.labels.of(found), expected);
}

// The last two columns give the label of the node handed out and the children left, in document
// order. Rows expecting "null" must leave all three children in place.
void TestLookup::detach_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("detached");
    QTest::addColumn<QString>("remaining");
    const auto row = [](const char* tag, const QString& name, const QString& filter,
                        const QString& detached, const QString& remaining) {
        QTest::newRow(tag) << name << filter << detached << remaining;
    };
    const QString all; // the null name

    row("empty name", "", "", "null", exampleChildren);
    row("absent name", "z", "", "null", exampleChildren);
    row("filter rejects all", "a", "k=9", "null", exampleChildren);
    row("null name, k=9", all, "k=9", "null", exampleChildren);
    row("a, k=1", "a", "k=1", "a:1", "b a:2");
    // Both a children pass the empty filter, yet a single node is taken: a:1 goes and a:2 stays.
    row("a: first match only", "a", "", "a:1", "b a:2");
    row("a, k=2", "a", "k=2", "a:2", "a:1 b");
    row("b", "b", "", "b", "a:1 a:2");
    row("null name", all, "", "a:1", "b a:2");
    row("null name, k=2", all, "k=2", "a:2", "a:1 b");
}

void TestLookup::detach()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, detached);
    QFETCH(QString, remaining);

    QueryTree tree("element", exampleChildren);
    // The cast relies on QueryTree giving its "element" trees an IndexedElement as root; index()
    // is not reachable through the base pointer.
    auto* e = static_cast<IndexedElement*>(tree.root);
    // Plain auto makes this a copy even if index() returns a reference, so the detach below cannot
    // change it.
    const auto indexBefore = e->index();
    TOrnXmlNode* found = e->detach(name, TOrnDomFilter(filter));
    QVERIFY(found);
    QCOMPARE(tree.labels.of(found), detached);

    const QList<TOrnXmlNode*> rest = nodesOf(tree, remaining);
    QCOMPARE(childList(e), rest);
    compareIndexWithFresh(e, rest);
    // Taking one child out must not disturb the parent of its siblings. Running this after the
    // comparison also shows that listing them in the fresh elements left parent() alone.
    for (TOrnXmlNode* child : rest)
        QCOMPARE(child->parent(), static_cast<TOrnXmlNode*>(e));

    // Here found is the shared null node, which must not reach the delete at the end. A failed
    // detach must also leave the index exactly as it was.
    if (found->isNull()) {
        QCOMPARE(e->index(), indexBefore);
        return;
    }
    // A detached node has the null node as its parent, not a null pointer, so parent() can still
    // be followed.
    QCOMPARE(found->parent(), &TOrnXmlNode::null);
    QVERIFY(!found->isNull());
    // The same query may find another child, such as a:2 after a:1, but not the detached one. This
    // has to run before the delete, while the pointer is still valid.
    QVERIFY(e->findChild(name, TOrnDomFilter(filter)) != found);
    // After a successful detach the node belongs to the caller, who has to dispose of it.
    delete found;
}

void TestLookup::detachKeepsIndex_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("detached");
    QTest::addColumn<QString>("remaining");
    const auto row = [](const char* tag, const QString& children, const QString& name,
                        const QString& filter, const QString& detached, const QString& remaining) {
        QTest::newRow(tag) << children << name << filter << detached << remaining;
    };

    row("only child", "a", "a", "", "a", "");
    row("last child", "a:1 b a:2", "a", "k=2", "a:2", "a:1 b");
    // The same node stands in the list twice, and one detach removes both entries, leaving b and
    // a:2.
    row("listed twice", "a:1 b a:1 a:2", "a", "k=1", "a:1", "b a:2");
    // The entries of #x at positions 0 and 2 go, so those behind them shift by different amounts:
    // a:1 moves from 1 and 5 to 0 and 3, b from 3 to 1, #y from 4 to 2 and c from 6 to 4. The text
    // node #y shares the name __data__ but stays.
    row("listed twice, apart", "#x a:1 #x b #y a:1 c", "__data__", "", "#x", "a:1 b #y a:1 c");
    row("listed three times, others between", "b a b c b a", "b", "", "b", "a c a");
    row("name left without positions", "a b:1 c b:1", "b", "", "b:1", "a c");
    row("plain child", "% a:1 %@2", "__node__", "", "%", "a:1 %@2");
    row("text before and after", "#x b:1 #y b:2 #z", "b", "k=2", "b:2", "#x b:1 #y #z");
    // The entries of a at 3 and 5 sit between those of other names. The first d, c and b keep
    // their positions, e moves from 4 to 3, and the later b, c and d move down by two.
    row("many names", "d c b a e a b c d", "a", "", "a", "d c b e b c d");
}

void TestLookup::detachKeepsIndex()
{
    QFETCH(QString, children);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, detached);
    QFETCH(QString, remaining);

    QueryTree tree("element", children);
    auto* e = static_cast<IndexedElement*>(tree.root);
    const int before = e->childCount();
    const int namedBefore = e->childCount(name);
    TOrnXmlNode* found = e->detach(name, TOrnDomFilter(filter));
    QCOMPARE(tree.labels.of(found), detached);

    const QList<TOrnXmlNode*> rest = nodesOf(tree, remaining);
    // Counts how many entries the detached node had by comparing whole tokens. For "a:1 b a:1 a:2"
    // and a:1 that is 2, so the total must drop from 4 to 2 and the count for a from 3 to 1.
    const int entries = int(children.split(QLatin1Char(' ')).count(detached));
    QCOMPARE(e->childCount(), before - entries);
    QCOMPARE(e->childCount(name), namedBefore - entries);
    QCOMPARE(childList(e), rest);
    compareIndexWithFresh(e, rest);
    QCOMPARE(found->parent(), &TOrnXmlNode::null);
    delete found;
}

void TestLookup::detachAllOneByOne()
{
    QueryTree tree("element", exampleChildren);
    auto* e = static_cast<IndexedElement*>(tree.root);
    const QStringList names{"b", "a", "a"};
    const QStringList expected{"b", "a:1", "a:2"};
    // The name a is asked for twice and must give a:1, then a:2, so the index has to stay usable
    // after each removal.
    for (int i = 0; i < names.size(); ++i) {
        TOrnXmlNode* found = e->detach(names.at(i), TOrnDomFilter());
        QCOMPARE(tree.labels.of(found), expected.at(i));
        delete found;
    }
    QCOMPARE(e->childCount(), 0);
    QCOMPARE(e->childCount("a"), 0);
    // Once the last child of a name is gone its entry must go too. The lines below check that an
    // element emptied this way still answers walks, lookups and detaches like one without
    // children.
    QVERIFY(e->index().isEmpty());
    QVERIFY(e->children(QString(), TOrnDomFilter()) == e->endChildren());
    QVERIFY(e->findChild(QString(), TOrnDomFilter())->isNull());
    QVERIFY(e->detach(QString(), TOrnDomFilter())->isNull());

    // By the null name, each detach takes the first child of the walk over all names.
    QueryTree again("element", "c b a:1 #t a:2");
    auto* g = static_cast<IndexedElement*>(again.root);
    QStringList order;
    for (TOrnXmlNode* found = g->detach(QString(), TOrnDomFilter()); !found->isNull();
         found = g->detach(QString(), TOrnDomFilter())) {
        // The label is noted before the delete, and the loop step then fetches the next node
        // without touching the deleted one.
        order << again.labels.of(found);
        delete found;
        // Stops the loop after eleven nodes if detach() should ever fail to reach the null node,
        // so that the test fails instead of hanging.
        if (order.size() > 10)
            break;
    }
    // The order is by name, not by document position: the text node's name __data__ sorts first
    // because an underscore comes before the lower-case letters. The two a children keep their
    // document order among themselves.
    QCOMPARE(order, (QStringList{"#t", "a:1", "a:2", "b", "c"}));
    QVERIFY(g->index().isEmpty());
    QCOMPARE(g->childCount(), 0);
}

void TestLookup::detachedNodeIsIntact()
{
    QueryTree tree("element", exampleChildren);
    auto* a1 = static_cast<TOrnXmlElement*>(tree["a:1"]);
    // Constructing a node with a parent also lists it there, so a1 gets two children, inner and
    // the text, and inner gets one. The detach must leave this subtree as it is.
    auto* inner = new TOrnXmlElement(a1, QStringLiteral("inner"));
    new TOrnXmlData(a1, QStringLiteral("text"));
    new TOrnXmlElement(inner, QStringLiteral("deep"));

    TOrnXmlNode* found = tree.root->detach("a", TOrnDomFilter("k=1"));
    QCOMPARE(found, static_cast<TOrnXmlNode*>(a1));
    QCOMPARE(a1->parent(), &TOrnXmlNode::null);
    QCOMPARE(a1->name(), QStringLiteral("a"));
    QCOMPARE(a1->attribute("k"), QStringLiteral("1"));
    QCOMPARE(a1->childCount(), 2);
    QCOMPARE(a1->childCount("inner"), 1);
    QCOMPARE(a1->findChild("inner", TOrnDomFilter()), static_cast<TOrnXmlNode*>(inner));
    QCOMPARE(a1->data(), QStringLiteral("text"));
    QCOMPARE(inner->parent(), static_cast<TOrnXmlNode*>(a1));
    QCOMPARE(inner->childCount(), 1);

    // The detached a1 still has children, so instead of a plain delete it is handed to a local
    // owner, whose destroyChildren() disposes of it.
    TOrnXmlNode owner;
    owner.addChild(a1);
    owner.destroyChildren();
}

// A plain node ignores both the name and the filter, so the rows share one set of expectations.
// Even k=9, or an empty name, must find the child root.
void TestLookup::plainNode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");

    QTest::newRow("null name") << QString() << QString();
    QTest::newRow("empty name") << QStringLiteral("") << QString();
    QTest::newRow("other name") << QStringLiteral("other") << QString();
    QTest::newRow("own name") << QStringLiteral("root") << QString();
    QTest::newRow("rejecting filter") << QStringLiteral("root") << QStringLiteral("k=9");
    QTest::newRow("empty value") << QString() << QStringLiteral("k=");
}

void TestLookup::plainNode()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    const TOrnDomFilter conditions(filter);

    QueryTree tree("plain", "root");
    QCOMPARE(tree.labels.of(tree.root->findChild(name, conditions)), QStringLiteral("root"));
    QCOMPARE(tree.labels.of(tree.root->child(name, conditions, 0)), QStringLiteral("root"));
    QCOMPARE(tree.labels.of(tree.root->child(name, conditions, 1)), QStringLiteral("null"));
    QCOMPARE(tree.labels.of(tree.root->child(name, conditions, -1)), QStringLiteral("null"));

    TOrnXmlNode* found = tree.root->detach(name, conditions);
    QCOMPARE(tree.labels.of(found), QStringLiteral("root"));
    QCOMPARE(tree.root->childCount(), 0);
    QCOMPARE(found->parent(), &TOrnXmlNode::null);
    // The child has been taken out, so the same call now has nothing left and gives the null node.
    QVERIFY(tree.root->detach(name, conditions)->isNull());
    delete found;

    // With several children, the first in document order, every entry of it.
    QueryTree several("plain", "b a:1 b #t");
    // The first child is b, listed at 0 and 2. Both entries go, which leaves a:1 at 0 and #t at 1,
    // whatever name and filter the row asks for.
    TOrnXmlNode* first = several.root->detach(name, conditions);
    QCOMPARE(several.labels.of(first), QStringLiteral("b"));
    QCOMPARE(childList(several.root), nodesOf(several, "a:1 #t"));
    QCOMPARE(several.labels.of(several.root->child(name, conditions, 1)), QStringLiteral("#t"));
    delete first;
}

// Entries written as 0 count in childCount() and take up an index, but lookups step over them and
// never return them.
void TestLookup::zeroEntries()
{
    QueryTree tree("plain", "0 0 root 0 b 0");
    QCOMPARE(tree.labels.of(tree.root->findChild("x", TOrnDomFilter())), QStringLiteral("root"));
    // Index 3 is itself a 0 entry, so the walk moves on to b at index 4.
    QCOMPARE(tree.labels.of(tree.root->child(QString(), TOrnDomFilter(), 3)), QStringLiteral("b"));
    TOrnXmlNode* found = tree.root->detach(QString(), TOrnDomFilter());
    QCOMPARE(tree.labels.of(found), QStringLiteral("root"));
    // Six entries less the one of root: detaching does not tidy away the 0 entries around it.
    QCOMPARE(tree.root->childCount(), 5);
    QCOMPARE(tree.labels.of(tree.root->findChild(QString(), TOrnDomFilter())), QStringLiteral("b"));
    delete found;

    QueryTree zeros("plain", "0 0");
    QVERIFY(zeros.root->findChild(QString(), TOrnDomFilter())->isNull());
    QVERIFY(zeros.root->child(QString(), TOrnDomFilter(), 1)->isNull());
    QVERIFY(zeros.root->detach(QString(), TOrnDomFilter())->isNull());
    // With nothing but 0 entries, the failed detach leaves them in place.
    QCOMPARE(zeros.root->childCount(), 2);
}

// A data node can list children, but no lookup or detach gets at them, whatever the name or
// filter. The count of 2 and the parent of a at the end show that the failed detaches changed
// nothing.
void TestLookup::dataNode()
{
    QueryTree tree("data", "a #t");
    const QList<TOrnDomFilter> filters{TOrnDomFilter(), TOrnDomFilter("k=1")};
    const QStringList names{QString(), "a", "__data__"};
    for (const TOrnDomFilter& filter : filters) {
        for (const QString& name : names) {
            QVERIFY(tree.root->findChild(name, filter)->isNull());
            QVERIFY(tree.root->child(name, filter, 0)->isNull());
            QVERIFY(tree.root->child(name, filter, 1)->isNull());
            QVERIFY(tree.root->detach(name, filter)->isNull());
        }
    }
    QCOMPARE(tree.root->childCount(), 2);
    QCOMPARE(tree["a"]->parent(), tree.root);

    // The null node has nothing to find either.
    QVERIFY(TOrnXmlNode::null.findChild(QString(), TOrnDomFilter())->isNull());
    QVERIFY(TOrnXmlNode::null.detach(QString(), TOrnDomFilter())->isNull());
    QCOMPARE(TOrnXmlNode::null.childCount(), 0);
}

// An iterator that has run out must equal the end of any node, whatever the kind of node and
// whether it was stepped there or began empty.
void TestLookup::endChildrenAcrossNodes()
{
    QueryTree element("element", exampleChildren);
    QueryTree plain("plain", "x y");
    QueryTree data("data", "x");

    TOrnXmlNodeIterator plainWalk = plain.root->children(QString(), TOrnDomFilter());
    // The plain node has the two children x and y, so two steps bring the walk to its end.
    ++plainWalk;
    ++plainWalk;
    QVERIFY(element.root->endChildren() == plainWalk);
    QVERIFY(plain.root->endChildren() == element.root->children("z", TOrnDomFilter()));
    QVERIFY(data.root->endChildren() == element.root->children("a", TOrnDomFilter("k=3")));
    QVERIFY(TOrnXmlNode::null.endChildren() == data.root->endChildren());

    int visited = 0;
    // Walks one node's children against another node's end. The limit of 10 keeps the loop finite
    // if the two never compare equal; the two a children should end it at 2.
    for (TOrnXmlNodeIterator it = element.root->children("a", TOrnDomFilter());
         it != plain.root->endChildren() && visited < 10; ++it)
        ++visited;
    QCOMPARE(visited, 2);
}

void TestLookup::failedLookupChangesNothing_data()
{
    // The lambdas capture nothing, so they convert to the function pointer type. The explicit
    // conversion in each row is needed because the data must have exactly the type of the column.
    QTest::addColumn<FailedLookupMisuse>("misuse");

    // What findChild() gives for a missing name, used as if it were a node of the tree.
    QTest::newRow("destroyChildren") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->findChild("missing", TOrnDomFilter())->destroyChildren(); });
    QTest::newRow("addChild") << FailedLookupMisuse([](TOrnXmlNode* app) {
        TOrnXmlNode* missing = app->findChild("missing", TOrnDomFilter());
        QCOMPARE(missing->addChild(app->findChild("a", TOrnDomFilter())), -1);
    });
    // The element lives on the stack and is gone when the lambda returns. If the null node had
    // listed it as a child, it would be left holding a dangling pointer. The two rows after this
    // one do the same with the other node types.
    QTest::newRow("element built under it") << FailedLookupMisuse([](TOrnXmlNode* app) {
        const TOrnXmlElement element(app->findChild("missing", TOrnDomFilter()), "x");
    });
    QTest::newRow("data node built under it") << FailedLookupMisuse([](TOrnXmlNode* app) {
        const TOrnXmlData data(app->findChild("missing", TOrnDomFilter()), "x");
    });
    QTest::newRow("plain node built under it") << FailedLookupMisuse([](TOrnXmlNode* app) {
        const TOrnXmlNode node(app->findChild("missing", TOrnDomFilter()));
    });
    QTest::newRow("setParent") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->findChild("missing", TOrnDomFilter())->setParent(app); });
    QTest::newRow("assignment") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { *app->findChild("missing", TOrnDomFilter()) = *app; });
    QTest::newRow("detach") << FailedLookupMisuse([](TOrnXmlNode* app) {
        TOrnXmlNode* missing = app->findChild("missing", TOrnDomFilter());
        // Compared by address: the result must be the one shared null node, not merely some node
        // that calls itself null.
        QCOMPARE(missing->detach(QString(), TOrnDomFilter()), &TOrnXmlNode::null);
    });

    // The same through the other ways of getting the null node.
    QTest::newRow("addChild on a child at index -1") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->child("a", TOrnDomFilter(), -1)->addChild(app); });
    QTest::newRow("addChild on a rejected filter") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->findChild("a", TOrnDomFilter("k=2"))->addChild(app); });
    QTest::newRow("addChild on the end iterator")
        << FailedLookupMisuse([](TOrnXmlNode* app) { (*app->endChildren())->addChild(app); });
    QTest::newRow("addChild on a selection of nothing") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->platformChild("a.missing")->addChild(app); });
    QTest::newRow("detach that finds nothing, then addChild") << FailedLookupMisuse(
        [](TOrnXmlNode* app) { app->detach("missing", TOrnDomFilter())->addChild(app); });
    // The parent of the detached a is the null node. Had it accepted a as a child,
    // destroyChildren() would have destroyed a while the lines below still use it.
    QTest::newRow("parent of a detached child") << FailedLookupMisuse([](TOrnXmlNode* app) {
        TOrnXmlNode* a = app->detach("a", TOrnDomFilter());
        a->parent()->addChild(a);
        a->parent()->destroyChildren();
        const TOrnXmlElement element(a->parent(), "x");
        QCOMPARE(app->findChild("a", TOrnDomFilter()), &TOrnXmlNode::null);
        // The text t is still a child of a, so it is destroyed first and a itself after it, as the
        // tree no longer owns them.
        a->destroyChildren();
        delete a;
    });
    QTest::newRow("parent of the document node") << FailedLookupMisuse([](TOrnXmlNode* app) {
        TOrnXmlNode* document = app->parent();
        document->parent()->addChild(document);
        document->parent()->setParent(document);
    });
}

// Whatever is done with the null node that a failed lookup gives, it stays without
// children and parent, and failed lookups in other trees keep finding nothing.
void TestLookup::failedLookupChangesNothing()
{
    QFETCH(FailedLookupMisuse, misuse);

    DocumentNode document;
    QVERIFY(readInto(document, "<app><a k='1'>t</a><b/></app>"));
    TOrnXmlNode* app = document.findChild("app", TOrnDomFilter());
    QCOMPARE(app->name(), QStringLiteral("app"));
    misuse(app);
    // The null node is shared by all trees, so a change made to it in one row would carry over
    // into later rows and tests.
    checkNullNodeUnchanged();
    // A failed check inside the misuse or the helper leaves just that function. This stops the
    // test there instead of going on with a null node that may have changed.
    if (QTest::currentTestFailed())
        return;
    // The misuse must not have harmed the real tree either: several rows offer app to the null
    // node as a child, and app must still belong to the document.
    QCOMPARE(app->parent(), static_cast<TOrnXmlNode*>(&document));
    QCOMPARE(document.childCount(), 1);
    QCOMPARE(app->findChild("missing", TOrnDomFilter()), &TOrnXmlNode::null);
    // Looks at b because one row takes a out of the tree.
    QCOMPARE(app->findChild("b", TOrnDomFilter())->parent(), app);
}

void TestLookup::readTrees_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("afterDetach"); // empty: nothing detached
    const auto row = [](const char* tag, const QByteArray& xml, const QString& name,
                        const QString& filter, const QByteArray& afterDetach) {
        QTest::newRow(tag) << xml << name << filter << afterDetach;
    };
    const QByteArray e = "<E><a k='1'/><b/><a k='2'/></E>";

    row("nothing matches", e, "z", "", QByteArray());
    row("first a", e, "a", "k=1", "<E><b/><a k='2'/></E>");
    // The white space on both sides of the removed element stays as separate text, "\n " and "\n",
    // hence the line holding a single space before the end tag.
    row("second a, with white space", "<E>\n <a k='1'>x</a>\n <b/>\n <a k='2'><c/></a>\n</E>", "a",
        "k=2", "<E>\n <a k='1'>x</a>\n <b/>\n \n</E>");
    row("first text run", "<E>one<a/>two<b/>three</E>", "__data__", "", "<E><a/>two<b/>three</E>");
    // Upper-case letters sort before lower-case ones, so B is the smallest name and is taken,
    // although b comes first in the document.
    row("null name takes the smallest name", "<E><b/><B/><a/></E>", QString(), "",
        "<E><b/><a/></E>");
    // The document is given as bytes and the name as a QString decoded from UTF-8, so this source
    // file has to stay in UTF-8 for the two to match.
    row("non-ASCII names", "<E><größe k='1'/><ä/><größe k='2'/></E>", "größe", "k=2",
        "<E><größe k='1'/><ä/></E>");
}

void TestLookup::readTrees()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QByteArray, afterDetach);

    DocumentNode doc;
    QVERIFY(readInto(doc, xml));
    // The document node is plain: any name finds its one element.
    auto* e = static_cast<TOrnXmlElement*>(doc.findChild("no such name", TOrnDomFilter("k=1")));
    // The static_cast above checks nothing, so the type and name confirm that the lookup gave the
    // element E and not the null node.
    QCOMPARE(e->type(), 2);
    QCOMPARE(e->name(), QStringLiteral("E"));
    QVERIFY(doc.child(QString(), TOrnDomFilter(), 1)->isNull());

    const TOrnDomFilter conditions(filter);
    // Looked up beforehand, so that detach() can be held to the very same node that findChild()
    // gives for this query.
    TOrnXmlNode* expected = e->findChild(name, conditions);
    const QByteArray before = writeToBytes(doc);
    TOrnXmlNode* found = e->detach(name, conditions);
    QCOMPARE(found, expected);
    if (afterDetach.isEmpty()) {
        QVERIFY(found->isNull());
        QCOMPARE(writeToBytes(doc), before);
        // Elements made by the reader are treated as TOrnXmlElement here, so their answers are
        // compared but not their index, which needs an IndexedElement.
        compareWithFresh(e, childList(e));
        return;
    }
    QVERIFY(!found->isNull());
    QCOMPARE(found->parent(), &TOrnXmlNode::null);
    compareWithFresh(e, childList(e));

    // The expected text is read and written by the same code as the document under test.
    // Differences in form, such as the kind of quotes around attributes, therefore cannot make the
    // comparison fail.
    DocumentNode reference;
    QVERIFY(readInto(reference, afterDetach));
    QCOMPARE(writeToBytes(doc), writeToBytes(reference));

    // The detached node may have children, as in the row where a holds c, so it is disposed of
    // through an owner.
    TOrnXmlNode owner;
    owner.addChild(found);
    owner.destroyChildren();
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLookup)
#include "tst_lookup.moc"
