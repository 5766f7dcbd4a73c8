// SPDX-License-Identifier: MIT
#include <QThread>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

#include <ornxml.h>

#include "nullnode.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// The protected fields, read through pointers to members formed in a derived class:
// such a pointer may be applied to any node.
struct Peek : TOrnXmlElement
{
    // Returns the list by value, so a result kept by a test is a snapshot that later changes to
    // the node don't touch.
    static QList<TOrnXmlNode*> children(TOrnXmlNode* node) { return node->*(&Peek::mChildren); }
    static QMap<QString, QList<long>> index(TOrnXmlElement* element)
    {
        return element->*(&Peek::mChildIndex);
    }
    static QStringList attributeKeys(TOrnXmlElement* element)
    {
        return (element->*(&Peek::mAttributes)).keys();
    }
};

// A node class that counts its destructions, to see destroyChildren() delete each node
// exactly once.
template <class Base> class Counted : public Base
{
public:
    // The counter is borrowed, not owned, so it must outlive the node. The remaining arguments go
    // unchanged to the constructor of Base, which also attaches the node to its parent.
    template <class... Args>
    explicit Counted(int* deletions, Args&&... args)
        : Base(std::forward<Args>(args)...), mDeletions(deletions)
    {}
    // The parent is reached through its own methods here, so destroyChildren() has to delete a
    // node before the parent that node points to. A failing QVERIFY returns before the increment,
    // so the count then falls short as well.
    ~Counted() override
    {
        // A destructor may look at its node's parent while destroyChildren() runs.
        QVERIFY(this->parent()->type() >= 1);
        ++*mDeletions;
    }

private:
    int* mDeletions;
};

// Makes the assignment target for checkCopy(): no parent, and a name or text that differs from the
// source's. The branches are chosen with if constexpr because a pointer to one derived class would
// not convert to a unique_ptr of the other.
template <class Node> std::unique_ptr<Node> blankNode()
{
    if constexpr (std::is_same_v<Node, TOrnXmlData>)
        return std::make_unique<TOrnXmlData>(nullptr, QStringLiteral("blank"));
    else if constexpr (std::is_same_v<Node, TOrnXmlElement>)
        return std::make_unique<TOrnXmlElement>(nullptr, QStringLiteral("blank"));
    else
        return std::make_unique<Node>();
}

// Makes the node that checkCopy() copies, already listed under the given parent. Its text or its
// attribute k is a value that blankNode() doesn't set, so finding it in a copy proves that it was
// carried over.
template <class Node> std::unique_ptr<Node> sourceNode(TOrnXmlNode* parent)
{
    if constexpr (std::is_same_v<Node, TOrnXmlData>)
        return std::make_unique<TOrnXmlData>(parent, QStringLiteral("text"));
    else if constexpr (std::is_same_v<Node, TOrnXmlElement>) {
        auto element = std::make_unique<TOrnXmlElement>(parent, QStringLiteral("src"));
        element->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
        return element;
    } else
        return std::make_unique<Node>(parent);
}

} // namespace

// A misuse of the null node. \a bystander is an element of the test's own, with a parent
// and two children, that the misuse may try to hand to the null node.
using NullMisuse = void (*)(TOrnXmlElement* bystander);
// Lets the function pointer travel as a column of test data through addColumn() and QFETCH.
Q_DECLARE_METATYPE(NullMisuse)

class TreeTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in order of declaration and calls the slot with the suffix
    // _data first to fill the table for its partner. The two names must therefore stay in step, or
    // the test runs without its rows.
    void nodeKinds_data();
    void nodeKinds();
    void nullNode();
    void nullNodeNeverChanges_data();
    void nullNodeNeverChanges();
    void constructorAttaches_data();
    void constructorAttaches();
    void setParentChangesNoList();
    void addChildPositionsAndDuplicates();
    void copySemantics_data();
    void copySemantics();
    void elementIndexWorkedExample_data();
    void elementIndexWorkedExample();
    void attributes_data();
    void attributes();
    void attributeKeyOrder();
    void dataAppend_data();
    void dataAppend();
    void destroyingNodeLeavesChildren();
    void destroyChildren_data();
    void destroyChildren();
    void destroyChildrenDeepTree();
    void destroyChildrenWideSharedTree();

private:
    // Kept out of the slots, since moc doesn't support templates as slots; copySemantics() picks
    // the node class at run time and calls the matching instance.
    template <class Node> void checkCopy(bool assign);
};

void TreeTest::nodeKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain node") << 1 << 1 << QStringLiteral("__node__");
    QTest::newRow("element, null name") << 2 << 2 << QString();
    QTest::newRow("element") << 3 << 2 << QStringLiteral("a");
    QTest::newRow("data, empty text") << 4 << 3 << QStringLiteral("__data__");
    QTest::newRow("data") << 5 << 3 << QStringLiteral("__data__");
}

// Builds one node for each kind without a parent and checks through the base pointer what the
// class itself decides, type and name, and what is common to them all: no parent, no children and
// a null QString for an attribute.
void TreeTest::nodeKinds()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QString, name);

    std::unique_ptr<TOrnXmlNode> node;
    switch (kind) {
    case 1:
        node = std::make_unique<TOrnXmlNode>();
        break;
    case 2:
        node = std::make_unique<TOrnXmlElement>();
        break;
    case 3:
        node = std::make_unique<TOrnXmlElement>(nullptr, QStringLiteral("a"));
        break;
    case 4:
        node = std::make_unique<TOrnXmlData>(nullptr, QString());
        break;
    default:
        // The text equals the name of a plain node on purpose: the expected name is still
        // __data__, so a data node's text doesn't affect its name.
        node = std::make_unique<TOrnXmlData>(nullptr, QStringLiteral("__node__"));
        break;
    }
    QCOMPARE(node->type(), type);
    QCOMPARE(node->name(), name);
    // QCOMPARE treats a null and an empty QString as equal, so the null name of the element in row
    // 2 needs a check of its own.
    QCOMPARE(node->name().isNull(), name.isNull());
    // A missing parent is reported as the address of the null node, never as 0 here, so callers
    // can go on calling methods on the result.
    QCOMPARE(node->parent(), &TOrnXmlNode::null);
    QVERIFY(!node->isNull());
    QVERIFY(bool(*node));
    QCOMPARE(node->childCount(), 0);
    QVERIFY(node->attribute(QStringLiteral("x")).isNull());
    QVERIFY(node->attribute(QString()).isNull());
}

void TreeTest::nullNode()
{
    TOrnXmlNode& null = TOrnXmlNode::null;
    QVERIFY(null.isNull());
    QVERIFY(!bool(null));
    QCOMPARE(null.parent(), &null);
    QCOMPARE(null.type(), 1);
    QCOMPARE(null.name(), QStringLiteral("__node__"));
    QCOMPARE(null.childCount(), 0);
    QVERIFY(null.attribute(QStringLiteral("platform")).isNull());

    TOrnXmlNode orphan;
    QCOMPARE(orphan.parent(), &null);
    // The null node is its own parent, so a chain of parent() calls can run past the root of a
    // tree without meeting a 0 pointer.
    QCOMPARE(orphan.parent()->parent(), &null);
}

// Each row is one misuse, run by nullNodeNeverChanges(). The lambdas capture nothing and are
// converted explicitly to NullMisuse, because the stream operator would otherwise deduce the
// closure type, which doesn't match the column.
void TreeTest::nullNodeNeverChanges_data()
{
    QTest::addColumn<NullMisuse>("misuse");

    // Adding children to it: nothing is added, and -1 says so.
    QTest::newRow("addChild of an element") << NullMisuse(
        [](TOrnXmlElement* bystander) { QCOMPARE(TOrnXmlNode::null.addChild(bystander), -1); });
    QTest::newRow("addChild of 0")
        << NullMisuse([](TOrnXmlElement*) { QCOMPARE(TOrnXmlNode::null.addChild(nullptr), -1); });
    QTest::newRow("addChild of itself") << NullMisuse(
        [](TOrnXmlElement*) { QCOMPARE(TOrnXmlNode::null.addChild(&TOrnXmlNode::null), -1); });

    // Building nodes with it as parent: they stay unattached, as with parent 0.
    QTest::newRow("plain node built under it") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlNode node(&TOrnXmlNode::null);
        QCOMPARE(node.parent(), &TOrnXmlNode::null);
        // parent() gives the null node both for a stored 0 and for a stored pointer to the null
        // node. Only the raw field tells them apart, and it must hold 0.
        QCOMPARE(NullNodePeek::rawParent(&node), static_cast<TOrnXmlNode*>(nullptr));
    });
    QTest::newRow("element built under it") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlElement element(&TOrnXmlNode::null, QStringLiteral("x"));
        QCOMPARE(element.parent(), &TOrnXmlNode::null);
        QCOMPARE(NullNodePeek::rawParent(&element), static_cast<TOrnXmlNode*>(nullptr));
    });
    QTest::newRow("data node built under it") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlData data(&TOrnXmlNode::null, QStringLiteral("t"));
        QCOMPARE(data.parent(), &TOrnXmlNode::null);
        QCOMPARE(NullNodePeek::rawParent(&data), static_cast<TOrnXmlNode*>(nullptr));
    });
    // Being built under the null node must not hamper the element itself: it still takes a child,
    // indexes it and becomes that child's parent.
    QTest::newRow("element built under it takes children") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlElement element(&TOrnXmlNode::null, QStringLiteral("x"));
        TOrnXmlData data(&element, QStringLiteral("t"));
        QCOMPARE(element.childCount(QStringLiteral("__data__")), 1);
        QCOMPARE(data.parent(), &element);
    });

    // Assigning to it.
    QTest::newRow("assignment of an element")
        << NullMisuse([](TOrnXmlElement* bystander) { TOrnXmlNode::null = *bystander; });
    QTest::newRow("assignment of a plain copy") << NullMisuse([](TOrnXmlElement* bystander) {
        // Copying into a plain node drops the element part but keeps the parent and both children,
        // so the assignment that follows offers the null node a parent and a list that it must not
        // take over.
        const TOrnXmlNode copy(*bystander);
        TOrnXmlNode::null = copy;
    });
    QTest::newRow("self-assignment") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlNode& null = TOrnXmlNode::null;
        // Even though nothing is changed, the assignment must return a reference to the null node
        // itself.
        QCOMPARE(&(null = null), &null);
    });

    // Giving it a parent.
    QTest::newRow("setParent to an element")
        << NullMisuse([](TOrnXmlElement* bystander) { TOrnXmlNode::null.setParent(bystander); });
    QTest::newRow("setParent to itself")
        << NullMisuse([](TOrnXmlElement*) { TOrnXmlNode::null.setParent(&TOrnXmlNode::null); });

    // Freeing below it, and below a node that lists it.
    QTest::newRow("destroyChildren")
        << NullMisuse([](TOrnXmlElement*) { TOrnXmlNode::null.destroyChildren(); });
    // The holder's list names the null node beside a heap element. destroyChildren() must delete
    // the element, skip the null node, which was not created with new, and still empty the whole
    // list.
    QTest::newRow("destroyChildren of a node listing it") << NullMisuse([](TOrnXmlElement*) {
        TOrnXmlNode holder;
        holder.addChild(&TOrnXmlNode::null);
        new TOrnXmlElement(&holder, QStringLiteral("e"));
        holder.destroyChildren();
        QCOMPARE(holder.childCount(), 0);
    });
}

// Every tree of the process shares the null node: whatever is done to it, it keeps no
// child and no parent, and lookups elsewhere keep finding nothing.
void TreeTest::nullNodeNeverChanges()
{
    QFETCH(NullMisuse, misuse);

    // These nodes may live on the stack although they list each other, because destroying a node
    // leaves its children alone. Only destroyChildren() deletes, so it must never be called on a
    // tree with stack nodes below its root.
    TOrnXmlNode grandParent;
    TOrnXmlElement bystander(&grandParent, QStringLiteral("bystander"));
    TOrnXmlElement child(&bystander, QStringLiteral("c"));
    TOrnXmlData text(&bystander, QStringLiteral("t"));
    misuse(&bystander);
    checkNullNodeUnchanged();
    // A failed check in a helper or in the misuse returns only from that function, so the failure
    // has to be asked for here to stop the test.
    if (QTest::currentTestFailed())
        return;
    // The misuse must not affect the other side either: the bystander keeps its parent and its
    // children, and is still listed exactly once above.
    QCOMPARE(bystander.parent(), &grandParent);
    QCOMPARE(Peek::children(&bystander), (QList<TOrnXmlNode*>{&child, &text}));
    QCOMPARE(child.parent(), &bystander);
    QCOMPARE(Peek::children(&grandParent), QList<TOrnXmlNode*>{&bystander});
}

void TreeTest::constructorAttaches_data()
{
    QTest::addColumn<bool>("elementParent");
    QTest::addColumn<int>("childKind");
    // The index key expected for the new child. It stays null for the plain parents, which have no
    // index, and is read only when the parent is an element.
    QTest::addColumn<QString>("filedUnder");

    QTest::newRow("plain parent, plain child") << false << 1 << QString();
    QTest::newRow("plain parent, element child") << false << 2 << QString();
    QTest::newRow("plain parent, data child") << false << 3 << QString();
    QTest::newRow("element parent, plain child") << true << 1 << QStringLiteral("__node__");
    QTest::newRow("element parent, element child") << true << 2 << QStringLiteral("b");
    QTest::newRow("element parent, data child") << true << 3 << QStringLiteral("__data__");
}

void TreeTest::constructorAttaches()
{
    QFETCH(bool, elementParent);
    QFETCH(int, childKind);
    QFETCH(QString, filedUnder);

    std::unique_ptr<TOrnXmlNode> parent;
    if (elementParent)
        parent = std::make_unique<TOrnXmlElement>(nullptr, QStringLiteral("p"));
    else
        parent = std::make_unique<TOrnXmlNode>();
    // Two children go in first, data at position 0 and an element at 1, so the child under test
    // must land at position 2 and at the end of the list.
    TOrnXmlData first(parent.get(), QStringLiteral("first"));
    TOrnXmlElement second(parent.get(), QStringLiteral("second"));
    QCOMPARE(parent->childCount(), 2);

    std::unique_ptr<TOrnXmlNode> child;
    if (childKind == 1)
        child = std::make_unique<TOrnXmlNode>(parent.get());
    else if (childKind == 2)
        child = std::make_unique<TOrnXmlElement>(parent.get(), QStringLiteral("b"));
    else
        child = std::make_unique<TOrnXmlData>(parent.get(), QStringLiteral("t"));

    QCOMPARE(parent->childCount(), 3);
    QCOMPARE(Peek::children(parent.get()).last(), child.get());
    QCOMPARE(child->parent(), parent.get());
    QCOMPARE(first.parent(), parent.get());
    if (elementParent) {
        auto* element = static_cast<TOrnXmlElement*>(parent.get());
        const bool data = childKind == 3;
        // Positions are filed by child name. A data child joins the first one under __data__,
        // giving {0, 2} and two keys in all; a child of another kind starts its own key with {2},
        // giving three keys.
        QCOMPARE(Peek::index(element).value(filedUnder),
                 data ? (QList<long>{0, 2}) : QList<long>{2});
        QCOMPARE(element->childCount(filedUnder), data ? 2 : 1);
        QCOMPARE(Peek::index(element).size(), data ? 2 : 3);
    }
}

void TreeTest::setParentChangesNoList()
{
    TOrnXmlNode oldParent;
    TOrnXmlElement newParent(nullptr, QStringLiteral("n"));
    TOrnXmlElement child(&oldParent, QStringLiteral("c"));

    // setParent() writes only the child's own pointer. The old parent goes on listing the child
    // and the new one doesn't list it, so code that moves a node has to deal with the lists
    // separately.
    child.setParent(&newParent);
    QCOMPARE(child.parent(), &newParent);
    QCOMPARE(oldParent.childCount(), 1);
    QCOMPARE(Peek::children(&oldParent).first(), &child);
    QCOMPARE(newParent.childCount(), 0);
    QCOMPARE(newParent.childCount(QStringLiteral("c")), 0);

    child.setParent(nullptr);
    QCOMPARE(child.parent(), &TOrnXmlNode::null);
}

void TreeTest::addChildPositionsAndDuplicates()
{
    TOrnXmlNode plain;
    TOrnXmlElement element(nullptr, QStringLiteral("e"));
    // Gives x a parent that neither list belongs to, to show that addChild() is the opposite half
    // of setParent(): it extends the list and leaves the child's parent pointer as it was.
    TOrnXmlNode stranger;
    TOrnXmlElement x(&stranger, QStringLiteral("x"));

    // Both nodes are called through the base pointer, so the element's index checked after the
    // loop is filled only if addChild() dispatches to the element's own version.
    for (TOrnXmlNode* node : QList<TOrnXmlNode*>{&plain, &element}) {
        QCOMPARE(node->addChild(&x), 0);
        // The same child is accepted again and gets the next position; nothing is merged. Code
        // that walks or frees a list must expect repeated pointers.
        QCOMPARE(node->addChild(&x), 1);
        QCOMPARE(x.parent(), &stranger);
        QCOMPARE(node->childCount(), 2);
        QCOMPARE(Peek::children(node), (QList<TOrnXmlNode*>{&x, &x}));
    }
    QCOMPARE(element.childCount(QStringLiteral("x")), 2);
    QCOMPARE(Peek::index(&element).value(QStringLiteral("x")), (QList<long>{0, 1}));

    // A plain node stores what it is given, 0 included.
    QCOMPARE(plain.addChild(nullptr), 2);
    QCOMPARE(plain.childCount(), 3);
}

void TreeTest::copySemantics_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("assign");

    QTest::newRow("plain node, copy constructor") << 1 << false;
    QTest::newRow("plain node, assignment") << 1 << true;
    QTest::newRow("element, copy constructor") << 2 << false;
    QTest::newRow("element, assignment") << 2 << true;
    QTest::newRow("data node, copy constructor") << 3 << false;
    QTest::newRow("data node, assignment") << 3 << true;
}

void TreeTest::copySemantics()
{
    QFETCH(int, kind);
    QFETCH(bool, assign);
    if (kind == 1)
        checkCopy<TOrnXmlNode>(assign);
    else if (kind == 2)
        checkCopy<TOrnXmlElement>(assign);
    else
        checkCopy<TOrnXmlData>(assign);
}

// Runs one way of copying for one node class in two stages: first the copy must equal the source
// while the tree around it is unchanged, then both are altered in turn to show that they share no
// list, index, attribute or text.
template <class Node> void TreeTest::checkCopy(bool assign)
{
    constexpr bool isElement = std::is_same_v<Node, TOrnXmlElement>;
    TOrnXmlElement parent(nullptr, QStringLiteral("p"));
    std::unique_ptr<Node> source = sourceNode<Node>(&parent);
    TOrnXmlData c1(source.get(), QStringLiteral("c1"));
    TOrnXmlElement c2(source.get(), QStringLiteral("c2"));
    // Taken before the copy is made, so that an entry added to the parent's index by copying would
    // show up as a difference.
    const auto parentIndex = Peek::index(&parent);

    std::unique_ptr<Node> copy;
    if (assign) {
        copy = blankNode<Node>();
        // The target starts with a child and a parent of its own, and both die at the end of this
        // block. The assignment must replace them; if it merged the lists instead, the copy would
        // be left with a dangling pointer.
        TOrnXmlData old(copy.get(), QStringLiteral("old"));
        TOrnXmlElement other(nullptr, QStringLiteral("other"));
        copy->setParent(&other);
        // Binding the result to Node& also checks at compile time that the assignment returns the
        // class itself and not just a base reference.
        Node& result = (*copy = *source);
        QCOMPARE(&result, copy.get());
    } else {
        copy = std::make_unique<Node>(*source);
    }

    // Entered in no parent's list, the same parent and the same children.
    QCOMPARE(copy->parent(), &parent);
    QCOMPARE(parent.childCount(), 1);
    QCOMPARE(Peek::index(&parent), parentIndex);
    // The copy is shallow: it lists the same child objects, and those still name the source as
    // their parent. Calling destroyChildren() on either one would leave dangling pointers in the
    // other.
    QCOMPARE(Peek::children(copy.get()), (QList<TOrnXmlNode*>{&c1, &c2}));
    QCOMPARE(c1.parent(), source.get());
    QCOMPARE(c2.parent(), source.get());
    QCOMPARE(copy->type(), source->type());
    QCOMPARE(copy->name(), source->name());
    if constexpr (isElement) {
        QCOMPARE(copy->attribute(QStringLiteral("k")), QStringLiteral("v"));
        QCOMPARE(Peek::index(copy.get()), Peek::index(source.get()));
    }
    if constexpr (std::is_same_v<Node, TOrnXmlData>)
        QCOMPARE(copy->data(), QStringLiteral("text"));

    // Independent values from here on: lists, indexes, attributes, texts.
    TOrnXmlElement onCopy(nullptr, QStringLiteral("onCopy"));
    TOrnXmlElement onSource(nullptr, QStringLiteral("onSource"));
    // Both lists held two children, so each new child gets position 2 in its own list, and neither
    // list may see the other's addition.
    QCOMPARE(copy->addChild(&onCopy), 2);
    QCOMPARE(source->addChild(&onSource), 2);
    QCOMPARE(Peek::children(copy.get()), (QList<TOrnXmlNode*>{&c1, &c2, &onCopy}));
    QCOMPARE(Peek::children(source.get()), (QList<TOrnXmlNode*>{&c1, &c2, &onSource}));
    if constexpr (isElement) {
        QCOMPARE(copy->childCount(QStringLiteral("onCopy")), 1);
        QCOMPARE(copy->childCount(QStringLiteral("onSource")), 0);
        QCOMPARE(source->childCount(QStringLiteral("onSource")), 1);
        QCOMPARE(source->childCount(QStringLiteral("onCopy")), 0);
        QCOMPARE(copy->childCount(QStringLiteral("__data__")), 1);
        // This name is already a key in both indexes with position 0, so the inner list is tested
        // too: the copy gains position 3 under it, after c1, c2 and onCopy, while the source must
        // keep {0}.
        TOrnXmlData more(copy.get(), QStringLiteral("more"));
        QCOMPARE(copy->childCount(QStringLiteral("__data__")), 2);
        QCOMPARE(source->childCount(QStringLiteral("__data__")), 1);
        QCOMPARE(Peek::index(source.get()).value(QStringLiteral("__data__")), QList<long>{0});

        copy->setAttribute(QStringLiteral("k"), QStringLiteral("changed"));
        QCOMPARE(source->attribute(QStringLiteral("k")), QStringLiteral("v"));
    }
    if constexpr (std::is_same_v<Node, TOrnXmlData>) {
        copy->append(QStringLiteral("+"));
        QCOMPARE(copy->data(), QStringLiteral("text+"));
        QCOMPARE(source->data(), QStringLiteral("text"));
    }
}

void TreeTest::elementIndexWorkedExample_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");

    // A null name counts all children, while an empty but non-null name is looked up like any
    // other and finds nothing. The two must not be swapped by callers.
    QTest::newRow("null name: all children") << QString() << 4;
    QTest::newRow("empty name") << QStringLiteral("") << 0;
    QTest::newRow("never used") << QStringLiteral("c") << 0;
    QTest::newRow("plain nodes") << QStringLiteral("__node__") << 0;
    QTest::newRow("a") << QStringLiteral("a") << 2;
    QTest::newRow("b") << QStringLiteral("b") << 1;
    QTest::newRow("data") << QStringLiteral("__data__") << 1;
    // Lookup is by the whole name, so the first characters of __data__ match nothing.
    QTest::newRow("prefix of a name") << QStringLiteral("__") << 0;
}

// The children go in as a, data, b, a at positions 0 to 3. The index then maps a to {0, 3}, b to
// {2} and __data__ to {1}, and childCount(name) is the length of the list found, 2 for a.
void TreeTest::elementIndexWorkedExample()
{
    QFETCH(QString, name);
    QFETCH(int, count);

    TOrnXmlElement element(nullptr, QStringLiteral("root"));
    TOrnXmlElement a1(nullptr, QStringLiteral("a"));
    TOrnXmlData text(nullptr, QStringLiteral("t"));
    TOrnXmlElement b(nullptr, QStringLiteral("b"));
    TOrnXmlElement a2(nullptr, QStringLiteral("a"));
    QCOMPARE(element.addChild(&a1), 0);
    QCOMPARE(element.addChild(&text), 1);
    QCOMPARE(element.addChild(&b), 2);
    QCOMPARE(element.addChild(&a2), 3);

    QCOMPARE(element.childCount(name), count);
    QCOMPARE(element.childCount(), 4);
    const auto index = Peek::index(&element);
    // QMap keeps its keys sorted, so __data__ comes first: the underscore has code 0x5F and the
    // letter a has 0x61.
    QCOMPARE(index.keys(),
             (QStringList{QStringLiteral("__data__"), QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(index.value(QStringLiteral("__data__")), QList<long>{1});
    QCOMPARE(index.value(QStringLiteral("a")), (QList<long>{0, 3}));
    QCOMPARE(index.value(QStringLiteral("b")), QList<long>{2});
}

void TreeTest::attributes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Tells a missing attribute, which gives a null string, from one set to the empty string,
    // since the comparison of the values alone sees them as equal.
    QTest::addColumn<bool>("valueIsNull");

    QTest::newRow("never set") << QStringLiteral("missing") << QString() << true;
    QTest::newRow("null name") << QString() << QString() << true;
    QTest::newRow("set to empty") << QStringLiteral("empty") << QStringLiteral("") << false;
    QTest::newRow("set twice keeps the second")
        << QStringLiteral("twice") << QStringLiteral("second") << false;
    QTest::newRow("set once") << QStringLiteral("once") << QStringLiteral("1") << false;
    QTest::newRow("case matters") << QStringLiteral("ONCE") << QString() << true;
}

void TreeTest::attributes()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, valueIsNull);

    TOrnXmlElement element(nullptr, QStringLiteral("e"));
    element.setAttribute(QStringLiteral("empty"), QStringLiteral(""));
    element.setAttribute(QStringLiteral("twice"), QStringLiteral("first"));
    element.setAttribute(QStringLiteral("once"), QStringLiteral("1"));
    element.setAttribute(QStringLiteral("twice"), QStringLiteral("second"));

    const QString got = element.attribute(name);
    QCOMPARE(got, value);
    QCOMPARE(got.isNull(), valueIsNull);
    // Four calls leave three keys, as the second value for twice replaces the first. The check
    // comes after the lookup, so it also shows that asking for an unknown name adds no entry.
    QCOMPARE(Peek::attributeKeys(&element).size(), 3);
}

void TreeTest::attributeKeyOrder()
{
    TOrnXmlElement element(nullptr, QStringLiteral("e"));
    // The keys are set in an order unlike the expected one. The first code units decide: B is
    // 0x42, a is 0x61, n is 0x6E, v is 0x76 and the accented letter is 0xE9.
    const QStringList setOrder{QStringLiteral("version"), QStringLiteral("name"),
                               QStringLiteral("\u00e9"),  QStringLiteral("ab"),
                               QStringLiteral("a"),       QStringLiteral("B")};
    for (const QString& key : setOrder)
        element.setAttribute(key, key);
    // By UTF-16 code: upper case before lower case, a prefix before its extensions,
    // beyond ASCII last; the order of the calls is not kept.
    QCOMPARE(
        Peek::attributeKeys(&element),
        (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("ab"),
                     QStringLiteral("name"), QStringLiteral("version"), QStringLiteral("\u00e9")}));
}

void TreeTest::dataAppend_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<QString>("result");

    QTest::newRow("null onto null") << QString() << QString() << QString();
    // Appending an empty text to a null one must leave it null, not turn it into an empty string;
    // dataAppend() checks this separately from the value.
    QTest::newRow("empty onto null") << QString() << QStringLiteral("") << QString();
    QTest::newRow("null onto text") << QStringLiteral("ab") << QString() << QStringLiteral("ab");
    QTest::newRow("empty onto text")
        << QStringLiteral("ab") << QStringLiteral("") << QStringLiteral("ab");
    QTest::newRow("text onto empty")
        << QStringLiteral("") << QStringLiteral("cd") << QStringLiteral("cd");
    QTest::newRow("text onto text")
        << QStringLiteral("ab") << QStringLiteral("cd") << QStringLiteral("abcd");
    QTest::newRow("whitespace kept")
        << QStringLiteral(" \n\t") << QStringLiteral("\n  ") << QStringLiteral(" \n\t\n  ");
    // The appended character lies outside the BMP and takes two UTF-16 units, a surrogate pair
    // that must arrive whole.
    QTest::newRow("beyond the BMP") << QStringLiteral("\u00e9") << QStringLiteral("\U0001D11E")
                                    << QStringLiteral("\u00e9\U0001D11E");
}

void TreeTest::dataAppend()
{
    QFETCH(QString, text);
    QFETCH(QString, appended);
    QFETCH(QString, result);

    TOrnXmlData data(nullptr, text);
    QCOMPARE(data.data(), text);
    data.append(appended);
    QCOMPARE(data.data(), result);
    QCOMPARE(data.data().isNull(), result.isNull());
    QCOMPARE(data.name(), QStringLiteral("__data__"));
    QCOMPARE(data.type(), 3);
    // The node's own name is used as the key to show that it isn't mistaken for an attribute.
    QVERIFY(data.attribute(QStringLiteral("__data__")).isNull());
}

void TreeTest::destroyingNodeLeavesChildren()
{
    // Held through the base type, so the delete below relies on a virtual destructor.
    TOrnXmlNode* parent = new TOrnXmlElement(nullptr, QStringLiteral("p"));
    auto* element = new TOrnXmlElement(parent, QStringLiteral("e"));
    element->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
    auto* grandchild = new TOrnXmlData(element, QStringLiteral("t"));
    auto* data = new TOrnXmlData(parent, QStringLiteral("d"));

    // Deletes this node alone. The children now hold a dangling parent pointer, so nothing after
    // this line may call parent() on element or data, and each remaining node has to be deleted by
    // hand.
    delete parent;

    QCOMPARE(element->name(), QStringLiteral("e"));
    QCOMPARE(element->type(), 2);
    QCOMPARE(element->attribute(QStringLiteral("k")), QStringLiteral("v"));
    QCOMPARE(element->childCount(), 1);
    QCOMPARE(Peek::children(element).first(), grandchild);
    QCOMPARE(data->data(), QStringLiteral("d"));
    delete element;
    QCOMPARE(grandchild->data(), QStringLiteral("t"));
    delete grandchild;
    delete data;
}

void TreeTest::destroyChildren_data()
{
    QTest::addColumn<bool>("elementRoot");

    QTest::newRow("plain root") << false;
    QTest::newRow("element root") << true;
}

void TreeTest::destroyChildren()
{
    QFETCH(bool, elementRoot);

    int deletions = 0;
    TOrnXmlNode grandParent;
    std::unique_ptr<TOrnXmlNode> root;
    if (elementRoot)
        root = std::make_unique<TOrnXmlElement>(&grandParent, QStringLiteral("root"));
    else
        root = std::make_unique<TOrnXmlNode>(&grandParent);

    // The root lists a and s, a lists t and a plain node, and the plain node lists deep: five
    // counted nodes on three levels. They come from new because destroyChildren() deletes them.
    auto* a = new Counted<TOrnXmlElement>(&deletions, root.get(), QStringLiteral("a"));
    new Counted<TOrnXmlData>(&deletions, a, QStringLiteral("t"));
    auto* plain = new Counted<TOrnXmlNode>(&deletions, a);
    new Counted<TOrnXmlElement>(&deletions, plain, QStringLiteral("deep"));
    auto* shared = new Counted<TOrnXmlData>(&deletions, root.get(), QStringLiteral("s"));
    a->addChild(shared); // listed under two parents
    root->addChild(a);   // listed twice in one list
    // Only the plain root is given a 0 entry, which freeing must skip; an element files children
    // by name, and 0 has none.
    if (!elementRoot)
        root->addChild(nullptr);

    root->destroyChildren();
    // Five nodes were reachable along several paths, and each counts once. The root is not among
    // them: it survives, with its parent and its place in that parent's list.
    QCOMPARE(deletions, 5);
    QCOMPARE(root->childCount(), 0);
    QCOMPARE(root->parent(), &grandParent);
    QCOMPARE(Peek::children(&grandParent), QList<TOrnXmlNode*>{root.get()});

    // Left empty and usable, an element's index included.
    TOrnXmlElement again(nullptr, QStringLiteral("a"));
    QCOMPARE(root->addChild(&again), 0);
    if (elementRoot) {
        auto* element = static_cast<TOrnXmlElement*>(root.get());
        QCOMPARE(element->childCount(QStringLiteral("a")), 1);
        QCOMPARE(element->childCount(QStringLiteral("__data__")), 0);
        QCOMPARE(Peek::index(element).keys(), QStringList{QStringLiteral("a")});
        QCOMPARE(Peek::index(element).value(QStringLiteral("a")), QList<long>{0});
    }

    // Nothing below: nothing to do.
    TOrnXmlNode empty;
    empty.destroyChildren();
    QCOMPARE(empty.childCount(), 0);
}

// Builds a chain in which each node is the only child of the one before. Recursion by level would
// need a million nested calls, so destroyChildren() must get by without stack use that grows with
// depth.
void TreeTest::destroyChildrenDeepTree()
{
    constexpr int depth = 1000000;
    int deletions = 0;
    // Starts at a value that no count can have, so that 0 at the end proves the function really
    // ran.
    int rootChildren = -1;
    // The results are carried out through captured variables and compared afterwards, because a
    // failing QCOMPARE in the lambda would return only from the lambda and not from the test.
    runOnSmallStack([&] {
        TOrnXmlNode root;
        TOrnXmlNode* current = &root;
        for (int i = 0; i < depth; ++i)
            current = new Counted<TOrnXmlNode>(&deletions, current);
        root.destroyChildren();
        rootChildren = root.childCount();
    });
    QCOMPARE(deletions, depth);
    QCOMPARE(rootChildren, 0);
}

// Thousands of nodes, some listed under a second parent, 0 and null entries, and the
// root listed below itself: each node is deleted once, also across the stretches in
// which freeing works ahead of the node it deletes.
void TreeTest::destroyChildrenWideSharedTree()
{
    constexpr int count = 5000;
    int deletions = 0;
    // Not a counting class and not on the heap: the root must survive, and the expected total
    // covers only the nodes below it.
    TOrnXmlElement root(nullptr, QStringLiteral("root"));
    std::vector<TOrnXmlNode*> nodes;
    for (int i = 0; i < count; ++i) {
        // Node 0 hangs below the root and node i below node (i - 1) / 4, so each node has up to
        // four children by construction: nodes 1 to 4 go under node 0 and nodes 5 to 8 under node
        // 1.
        TOrnXmlNode* parent = i == 0 ? &root : nodes[std::size_t(i - 1) / 4];
        TOrnXmlNode* node;
        if (i % 5 == 4)
            node = new Counted<TOrnXmlData>(&deletions, parent, QStringLiteral("t"));
        else if (i % 5 == 3)
            node = new Counted<TOrnXmlNode>(&deletions, parent);
        else
            node = new Counted<TOrnXmlElement>(&deletions, parent, QStringLiteral("e"));
        nodes.push_back(node);
        if (i > 0 && i % 7 == 0)
            nodes[std::size_t(i * 7919 + 3) % std::size_t(i)]->addChild(node);
        if (i % 11 == 0)
            node->addChild(&TOrnXmlNode::null);
        // A remainder of 3 for 10 implies a remainder of 3 for 5, so this picks only nodes that
        // were built as plain ones above, 3 and 13 for example. Changing either divisor could hand
        // 0 to an element.
        if (i % 10 == 3)
            node->addChild(nullptr); // a plain node may list 0
    }
    // Closes a cycle from the middle of the tree back to the root. Freeing must neither follow it
    // without end nor delete the root, which lives on the stack.
    nodes[count / 2]->addChild(&root);

    root.destroyChildren();
    // A node that was missed makes the total too small and one deleted twice can make it too
    // large, so equality covers both. The pointers in the vector are dangling from here on.
    QCOMPARE(deletions, count);
    QCOMPARE(root.childCount(), 0);
}

// Supplies a main() that needs no display. The moc output has to be included after it in this
// source, because the class with Q_OBJECT is defined here and not in a header.
QTEST_GUILESS_MAIN(TreeTest)
#include "tst_tree.moc"
