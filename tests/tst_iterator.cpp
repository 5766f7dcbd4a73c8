// SPDX-License-Identifier: MIT
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <vector>

#include <ornxml.h>

#include "querytrees.h"
#include "testutil.h"

namespace {

// The children of the example element, in document order; walked by name they come
// grouped as B, __data__, a, b.
const QString exampleChildren = QStringLiteral("b #text a:1 B a:2");

// Reaches the positioned constructor, which the node's lookups are built on.
class PositionedIterator : public TOrnXmlNodeIterator
{
public:
    PositionedIterator(TOrnXmlNode* node, const QString& name, const TOrnDomFilter& filter,
                       long pos)
        : TOrnXmlNodeIterator(node, name, filter, pos)
    {}
};

// Counts the calls that reach reset() through the virtual call.
class CountingIterator : public TOrnXmlNodeIterator
{
public:
    CountingIterator(TOrnXmlNode* node, const QString& name, const TOrnDomFilter& filter)
        : TOrnXmlNodeIterator(node, name, filter)
    {}
    void reset(bool advance) override
    {
        ++resets;
        TOrnXmlNodeIterator::reset(advance);
    }
    int resets = 0;
};

// The child lists of nodes the library built, in document order.
class TreeAccess : public TOrnXmlElement
{
public:
    static const QList<TOrnXmlNode*>& children(TOrnXmlNode* node)
    {
        return node->*(&TreeAccess::mChildren);
    }
};

// Two elements e of one child shape, which the reader gives one shared index, then one
// of another shape.
const QByteArray changedTree = "<r><e><a k='1'>x</a><b/><a k='2'/>t</e>"
                               "<e><a k='1'>x</a><b/><a k='2'/>t</e><o><c/><a k='2'/></o></r>";

// Builds below \a to what \a from holds, so that every element has an index of its own.
void buildCopy(TOrnXmlNode* from, TOrnXmlNode* to)
{
    for (TOrnXmlNode* child : TreeAccess::children(from)) {
        if (TOrnXmlData* data = dynamic_cast<TOrnXmlData*>(child)) {
            new TOrnXmlData(to, data->data());
            continue;
        }
        auto* element = static_cast<TOrnXmlElement*>(child);
        auto* copy = new TOrnXmlElement(to, element->name());
        if (!element->attribute("k").isNull())
            copy->setAttribute("k", element->attribute("k"));
        buildCopy(element, copy);
    }
}

// The tree of changedTree, read or built; frees all of it, also what an assignment
// left out of the tree.
struct ChangedTree
{
    explicit ChangedTree(bool read)
    {
        if (read) {
            readInto(doc, changedTree);
        } else {
            DocumentNode source;
            readInto(source, changedTree);
            buildCopy(&source, &doc);
        }
        TOrnXmlNode* r = doc.findChild(QString(), TOrnDomFilter());
        e = static_cast<TOrnXmlElement*>(r->child("e", TOrnDomFilter(), 0));
        sibling = static_cast<TOrnXmlElement*>(r->child("e", TOrnDomFilter(), 1));
        other = static_cast<TOrnXmlElement*>(r->findChild("o", TOrnDomFilter()));
    }
    ChangedTree(const ChangedTree&) = delete;
    ChangedTree& operator=(const ChangedTree&) = delete;

    // Before \a element takes another's children, its own are kept for freeing.
    void orphan(TOrnXmlElement* element)
    {
        for (TOrnXmlNode* child : TreeAccess::children(element))
            orphans.addChild(child);
    }

    static void dispose(TOrnXmlNode* detached)
    {
        detached->destroyChildren();
        delete detached;
    }

    void change(const QString& how)
    {
        const TOrnDomFilter none;
        if (how == QLatin1String("add same name"))
            new TOrnXmlElement(e, "a");
        else if (how == QLatin1String("add first name"))
            new TOrnXmlElement(e, "0");
        else if (how == QLatin1String("add last name"))
            new TOrnXmlElement(e, "z");
        else if (how == QLatin1String("add text"))
            new TOrnXmlData(e, "y");
        else if (how == QLatin1String("add to sibling"))
            new TOrnXmlElement(sibling, "a");
        else if (how == QLatin1String("attribute of a child"))
            static_cast<TOrnXmlElement*>(e->findChild("a", none))->setAttribute("k", "2");
        else if (how == QLatin1String("attribute of a sibling's child"))
            static_cast<TOrnXmlElement*>(sibling->findChild("a", none))->setAttribute("k", "9");
        else if (how == QLatin1String("attribute of the element"))
            e->setAttribute("k", "1");
        else if (how == QLatin1String("detach"))
            dispose(e->detach("a", none));
        else if (how == QLatin1String("detach all"))
            for (TOrnXmlNode* n = e->detach(QString(), none); !n->isNull();
                 n = e->detach(QString(), none))
                dispose(n);
        else if (how == QLatin1String("detach from sibling"))
            dispose(sibling->detach("a", none));
        else if (how == QLatin1String("assign the sibling")) {
            orphan(e);
            *e = *sibling;
        } else if (how == QLatin1String("assign another shape")) {
            orphan(e);
            *e = *other;
        } else if (how == QLatin1String("assign an empty element")) {
            orphan(e);
            *e = TOrnXmlElement(nullptr, "e");
        } else if (how == QLatin1String("assign to the sibling")) {
            orphan(sibling);
            *sibling = *other;
        } else if (how == QLatin1String("destroyChildren"))
            e->destroyChildren();
        else if (how == QLatin1String("destroyChildren of a child"))
            e->findChild("a", none)->destroyChildren();
        else
            QFAIL(qPrintable(QLatin1String("unknown change ") + how));
    }

    ~ChangedTree() { orphans.destroyChildren(); }

    DocumentNode doc;
    TOrnXmlNode orphans;
    TOrnXmlElement* e = nullptr;
    TOrnXmlElement* sibling = nullptr;
    TOrnXmlElement* other = nullptr;
};

} // namespace

class TestIterator : public QObject
{
    Q_OBJECT

private slots:
    void walk_data();
    void walk();
    void endDereferencesToNull();
    void accessorsByKind();
    void endIteratorsAreEqual();
    void sameChildOtherWalkIsUnequal();
    void setName();
    void setNameCallsVirtualReset();
    void reset();
    void copiesContinueTheWalk();
    void setNode();
    void positioned_data();
    void positioned();
    void incrementAtEndStaysAtEnd();
    void withoutNode();
    void changeDuringWalk_data();
    void changeDuringWalk();
};

void TestIterator::walk_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* tag, const QString& kind, const QString& tokens,
                        const QString& name, const QString& filter, const QStringList& expected) {
        QTest::newRow(tag) << kind << tokens << name << filter << expected;
    };
    const QString all; // the null name
    const QString ex = exampleChildren;

    // Nothing to visit
    row("null node", "null", "", all, "", {});
    row("plain node without children", "plain", "", all, "", {});
    row("element without children", "element", "", all, "", {});
    row("absent name", "element", ex, "z", "", {});
    row("empty name", "element", ex, "", "", {});
    row("name in other case", "element", ex, "A", "", {});
    row("filter rejects all", "element", ex, all, "k=9", {});
    row("empty value rejects all", "element", ex, "a", "k=", {});

    // An element: by name through its index, all names grouped in key order
    row("all names", "element", ex, all, "", {"B", "#text", "a:1", "a:2", "b"});
    row("all names, no condition", "element", ex, all, "x", {"B", "#text", "a:1", "a:2", "b"});
    row("name a", "element", ex, "a", "", {"a:1", "a:2"});
    row("name a, k=2", "element", ex, "a", "k=2", {"a:2"});
    row("all names, k=2", "element", ex, all, "k=2", {"a:2"});
    row("name B", "element", ex, "B", "", {"B"});
    row("name b", "element", ex, "b", "", {"b"});
    row("text by name", "element", ex, "__data__", "", {"#text"});
    row("plain child by name", "element", "a % b %@2", "__node__", "", {"%", "%@2"});
    row("k 1 2 1, k=1", "element", "a:1 a:2 a:1@3", "a", "k=1", {"a:1", "a:1@3"});
    row("child listed twice", "element", "a:1 b a:1", all, "", {"a:1", "a:1", "b"});
    row("prefix sorts first", "element", "ab a a_ A", all, "", {"A", "a", "a_", "ab"});

    // A plain node: every child in document order, name and filter not applying
    row("plain, all", "plain", ex, all, "", {"b", "#text", "a:1", "B", "a:2"});
    row("plain, name a, k=2", "plain", ex, "a", "k=2", {"b", "#text", "a:1", "B", "a:2"});
    row("plain, empty name, k=9", "plain", ex, "", "k=9", {"b", "#text", "a:1", "B", "a:2"});
    row("plain, child listed twice", "plain", "a b a", "z", "", {"a", "b", "a"});

    // 0 entries in a plain node's list are no children
    row("plain, only 0 entries", "plain", "0 0", all, "", {});
    row("plain, 0 entries between", "plain", "0 b 0 0 a:1 0", all, "", {"b", "a:1"});

    // A data node's children all read as the null node
    row("data node, one child", "data", "a:1", all, "", {"null"});
    row("data node, two children, name and filter", "data", "#x a:2", "a", "k=2", {"null", "null"});
    row("data node, 0 entry", "data", "0", all, "", {});
}

void TestIterator::walk()
{
    QFETCH(QString, kind);
    QFETCH(QString, tokens);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);

    QueryTree tree(kind, tokens);
    const TOrnDomFilter conditions(filter);
    QCOMPARE(tree.labels.of(::walk(tree.root->children(name, conditions))), expected);
    QCOMPARE(tree.labels.of(::walk(TOrnXmlNodeIterator(tree.root, name, conditions))), expected);
    QCOMPARE(tree.root->children(name, conditions) == tree.root->endChildren(), expected.isEmpty());

    // asNode() is operator*, step by step.
    int steps = 0;
    for (TOrnXmlNodeIterator it = tree.root->children(name, conditions);
         it != tree.root->endChildren() && steps < 100; ++it, ++steps) {
        QCOMPARE(it.asNode(), *it);
        QCOMPARE(it.node(), tree.root);
    }
}

void TestIterator::endDereferencesToNull()
{
    QueryTree tree("element", exampleChildren);
    QueryTree plain("plain", exampleChildren);
    TOrnXmlNodeIterator walked = tree.root->children("a", TOrnDomFilter("k=2"));
    ++walked;
    TOrnXmlNodeIterator plainWalked = plain.root->children(QString(), TOrnDomFilter());
    for (int i = 0; i < 5; ++i)
        ++plainWalked;

    const QList<TOrnXmlNodeIterator> ends{tree.root->endChildren(),
                                          tree.root->children("z", TOrnDomFilter()),
                                          walked,
                                          plainWalked,
                                          plain.root->endChildren(),
                                          TOrnXmlNode::null.children(QString(), TOrnDomFilter())};
    for (TOrnXmlNodeIterator end : ends) {
        QVERIFY(end == tree.root->endChildren());
        QCOMPARE(*end, &TOrnXmlNode::null);
        QCOMPARE(end.asNode(), &TOrnXmlNode::null);
        QCOMPARE(end.asElement(), static_cast<TOrnXmlElement*>(nullptr));
        QCOMPARE(end.asData(), static_cast<TOrnXmlData*>(nullptr));
    }
}

void TestIterator::accessorsByKind()
{
    QueryTree tree("element", exampleChildren);
    TOrnXmlNodeIterator text = tree.root->children("__data__", TOrnDomFilter());
    QCOMPARE(text.asData(), static_cast<TOrnXmlData*>(tree["#text"]));
    QCOMPARE(text.asNode(), tree["#text"]);
    QCOMPARE(text.asElement(), static_cast<TOrnXmlElement*>(nullptr));

    TOrnXmlNodeIterator element = tree.root->children("a", TOrnDomFilter());
    QCOMPARE(element.asElement(), static_cast<TOrnXmlElement*>(tree["a:1"]));
    QCOMPARE(element.asData(), static_cast<TOrnXmlData*>(nullptr));

    QueryTree mixed("plain", "% #t");
    TOrnXmlNodeIterator plainChild = mixed.root->children(QString(), TOrnDomFilter());
    QCOMPARE(plainChild.asNode(), mixed["%"]);
    QCOMPARE(plainChild.asElement(), static_cast<TOrnXmlElement*>(nullptr));
    QCOMPARE(plainChild.asData(), static_cast<TOrnXmlData*>(nullptr));
    ++plainChild;
    QCOMPARE(plainChild.asData(), static_cast<TOrnXmlData*>(mixed["#t"]));

    // The child below a data node reads as the null node, whatever it is.
    QueryTree data("data", "#t a");
    TOrnXmlNodeIterator below = data.root->children(QString(), TOrnDomFilter());
    QCOMPARE(below.asData(), static_cast<TOrnXmlData*>(nullptr));
    ++below;
    QCOMPARE(below.asElement(), static_cast<TOrnXmlElement*>(nullptr));
    QCOMPARE(below.asNode(), &TOrnXmlNode::null);
}

void TestIterator::endIteratorsAreEqual()
{
    QueryTree element("element", exampleChildren);
    QueryTree plain("plain", "a b");
    QueryTree data("data", "a");
    TOrnXmlNodeIterator ranOut = element.root->children("a", TOrnDomFilter("k=2"));
    ++ranOut;
    TOrnXmlNodeIterator plainRanOut = plain.root->children("x", TOrnDomFilter("k=1"));
    ++plainRanOut;
    ++plainRanOut;
    TOrnXmlNodeIterator dataRanOut = data.root->children(QString(), TOrnDomFilter());
    ++dataRanOut;

    const QList<TOrnXmlNodeIterator> ends{
        element.root->endChildren(),
        element.root->children("z", TOrnDomFilter("k=1")),
        element.root->children(QString(), TOrnDomFilter("k=9")),
        element.root->children("", TOrnDomFilter()),
        ranOut,
        plain.root->endChildren(),
        plainRanOut,
        data.root->endChildren(),
        dataRanOut,
        TOrnXmlNode::null.endChildren(),
        TOrnXmlNode::null.children("a", TOrnDomFilter("k=1")),
        TOrnXmlNodeIterator(nullptr, "a", TOrnDomFilter("k=1")),
    };
    for (qsizetype i = 0; i < ends.size(); ++i) {
        for (qsizetype j = 0; j < ends.size(); ++j) {
            QVERIFY2(ends.at(i) == ends.at(j), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
            QVERIFY(!(ends.at(i) != ends.at(j)));
        }
    }
    QVERIFY(element.root->children(QString(), TOrnDomFilter()) != element.root->endChildren());
}

void TestIterator::sameChildOtherWalkIsUnequal()
{
    QueryTree tree("element", exampleChildren);
    TOrnXmlNode* a2 = tree["a:2"];

    TOrnXmlNodeIterator filtered = tree.root->children("a", TOrnDomFilter("k=2"));
    TOrnXmlNodeIterator unfiltered = tree.root->children("a", TOrnDomFilter());
    ++unfiltered;
    QCOMPARE(*filtered, a2);
    QCOMPARE(*unfiltered, a2);
    QVERIFY(filtered != unfiltered);
    QVERIFY(!(filtered == unfiltered));

    TOrnXmlNodeIterator sameFilter = tree.root->children("a", TOrnDomFilter(QStringList{"k=2"}));
    QVERIFY(filtered == sameFilter);

    // The same child and position, once walked by name and once over all names.
    TOrnXmlNodeIterator byName = tree.root->children("B", TOrnDomFilter());
    TOrnXmlNodeIterator allNames = tree.root->children(QString(), TOrnDomFilter());
    QCOMPARE(*byName, *allNames);
    QVERIFY(byName != allNames);

    // Same position list index, other name: first a and the only b.
    TOrnXmlNodeIterator firstA = tree.root->children("a", TOrnDomFilter());
    TOrnXmlNodeIterator onlyB = tree.root->children("b", TOrnDomFilter());
    QVERIFY(firstA != onlyB);

    // A plain node's walk does not look at the filter.
    QueryTree plain("plain", exampleChildren);
    QVERIFY(plain.root->children("a", TOrnDomFilter("k=2"))
            == plain.root->children(QString(), TOrnDomFilter()));
    QueryTree other("plain", exampleChildren);
    QVERIFY(plain.root->children(QString(), TOrnDomFilter())
            != other.root->children(QString(), TOrnDomFilter()));
}

void TestIterator::setName()
{
    QueryTree tree("element", exampleChildren);
    TOrnXmlNodeIterator it = tree.root->children(QString(), TOrnDomFilter());
    ++it;
    QVERIFY(it.name().isNull());

    it.setName("a");
    QCOMPARE(it.name(), QStringLiteral("a"));
    QCOMPARE(tree.labels.of(::walk(it)), (QStringList{"a:1", "a:2"}));

    it.setName(QString());
    QVERIFY(it.name().isNull());
    QCOMPARE(tree.labels.of(::walk(it)), (QStringList{"B", "#text", "a:1", "a:2", "b"}));

    it.setName(QLatin1String(""));
    QVERIFY(!it.name().isNull());
    QVERIFY(it == tree.root->endChildren());

    it.setName("z");
    QVERIFY(it == tree.root->endChildren());

    // The filter stays through every change of name.
    TOrnXmlNodeIterator filtered = tree.root->children(QString(), TOrnDomFilter("k=2"));
    filtered.setName("a");
    QCOMPARE(tree.labels.of(::walk(filtered)), QStringList{"a:2"});
    filtered.setName("b");
    QVERIFY(filtered == tree.root->endChildren());
    filtered.setName(QString());
    QCOMPARE(tree.labels.of(::walk(filtered)), QStringList{"a:2"});
}

void TestIterator::setNameCallsVirtualReset()
{
    QueryTree tree("element", exampleChildren);
    CountingIterator it(tree.root, QString(), TOrnDomFilter());
    QCOMPARE(it.resets, 0);
    it.setName("a");
    QCOMPARE(it.resets, 1);
    it.setNode(tree["a:1"]);
    QCOMPARE(it.resets, 2);
}

void TestIterator::reset()
{
    QueryTree tree("element", exampleChildren);
    TOrnXmlNodeIterator it = tree.root->children(QString(), TOrnDomFilter("k=2"));
    QCOMPARE(*it, tree["a:2"]);

    it.reset(false);
    QCOMPARE(*it, tree["B"]); // rejected by the filter, but the first child of the first name
    it.reset(true);
    QCOMPARE(*it, tree["a:2"]);
    ++it;
    QVERIFY(it == tree.root->endChildren());
    it.reset(true);
    QCOMPARE(*it, tree["a:2"]);

    TOrnXmlNodeIterator byName = tree.root->children("a", TOrnDomFilter("k=2"));
    byName.reset(false);
    QCOMPARE(*byName, tree["a:1"]);

    QueryTree plain("plain", exampleChildren);
    TOrnXmlNodeIterator plainIt = plain.root->children("a", TOrnDomFilter("k=2"));
    ++plainIt;
    plainIt.reset(false);
    QCOMPARE(*plainIt, plain["b"]);

    // After the tree grew, reset starts a walk that sees the new child.
    TOrnXmlNodeIterator grown = tree.root->children("c", TOrnDomFilter());
    QVERIFY(grown == tree.root->endChildren());
    auto* c = new TOrnXmlElement(tree.root, QStringLiteral("c"));
    grown.reset(true);
    QCOMPARE(*grown, static_cast<TOrnXmlNode*>(c));
}

void TestIterator::copiesContinueTheWalk()
{
    QueryTree tree("element", "a:1 b a:2 a:1@3 #t");
    const TOrnDomFilter k1("k=1");
    TOrnXmlNodeIterator source = tree.root->children(QString(), k1);
    QCOMPARE(*source, tree["a:1"]);

    TOrnXmlNodeIterator copy(source);
    QVERIFY(copy == source);
    QueryTree elsewhere("plain", "x y");
    TOrnXmlNodeIterator assigned = elsewhere.root->children(QString(), TOrnDomFilter());
    assigned = source;
    QVERIFY(assigned == source);
    QCOMPARE(assigned.node(), tree.root);

    const QStringList rest{"a:1", "a:1@3"};
    QCOMPARE(tree.labels.of(::walk(copy)), rest);
    QCOMPARE(tree.labels.of(::walk(assigned)), rest);

    // Each has its own record: advancing a copy leaves the source where it was.
    ++copy;
    QCOMPARE(*copy, tree["a:1@3"]);
    QCOMPARE(*source, tree["a:1"]);
    QVERIFY(copy != source);
    ++source;
    QVERIFY(copy == source);
    ++copy;
    QVERIFY(copy == tree.root->endChildren());
    QCOMPARE(*source, tree["a:1@3"]);

    // Below a comment or an instruction that was given children, the children read as
    // the null node; a copy still stands where its source stands.
    TOrnXmlComment comment(nullptr, QStringLiteral("c"));
    TOrnXmlProcessingInstruction instruction(nullptr, QStringLiteral("t"));
    TOrnXmlElement first(nullptr, QStringLiteral("first"));
    TOrnXmlElement second(nullptr, QStringLiteral("second"));
    for (TOrnXmlNode* node :
         {static_cast<TOrnXmlNode*>(&comment), static_cast<TOrnXmlNode*>(&instruction)}) {
        node->addChild(&first);
        node->addChild(&second);
        TOrnXmlNodeIterator walker = node->children(QString(), TOrnDomFilter());
        const TOrnXmlNodeIterator start = walker;
        QVERIFY(start == walker);
        ++walker;
        QVERIFY(start != walker);
        QVERIFY(TOrnXmlNodeIterator(walker) == walker);
        QCOMPARE(*walker, &TOrnXmlNode::null);
        ++walker;
        QVERIFY(walker == node->endChildren());
    }
}

void TestIterator::setNode()
{
    QueryTree first("element", exampleChildren);
    QueryTree second("element", "a:2@x b:2 a:2@y a:1");
    TOrnXmlNodeIterator it = first.root->children("a", TOrnDomFilter("k=2"));
    it.setNode(second.root);
    QCOMPARE(it.node(), second.root);
    QCOMPARE(it.name(), QStringLiteral("a"));
    QCOMPARE(second.labels.of(::walk(it)), (QStringList{"a:2@x", "a:2@y"}));

    // On a plain node the name and filter are kept but do not apply.
    QueryTree plain("plain", "b a:1");
    it.setNode(plain.root);
    QCOMPARE(it.name(), QStringLiteral("a"));
    QCOMPARE(plain.labels.of(::walk(it)), (QStringList{"b", "a:1"}));
    it.setNode(first.root);
    QCOMPARE(first.labels.of(::walk(it)), QStringList{"a:2"});

    it.setNode(nullptr);
    QVERIFY(it == first.root->endChildren());
    QCOMPARE(*it, &TOrnXmlNode::null);
}

void TestIterator::positioned_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("pos");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<QStringList>("expected"); // the walk from there
    const auto row = [](const char* tag, const QString& kind, const QString& name,
                        const QString& filter, int pos, bool atEnd, const QStringList& expected) {
        QTest::newRow(tag) << kind << name << filter << pos << atEnd << expected;
    };
    const QString all; // the null name

    row("element, -1", "element", all, "", -1, true, {});
    row("element, absent name", "element", "z", "", 0, true, {});
    row("element, 0", "element", all, "", 0, false, {"B", "#text", "a:1", "a:2", "b"});
    row("element, name a, 1", "element", "a", "", 1, false, {"a:2"});
    row("element, name a, k=1, 1", "element", "a", "k=1", 1, true, {});
    row("element, name a, k=2, 0", "element", "a", "k=2", 0, false, {"a:2"});
    // Past the end of the list it counts in: the null node until the next step
    row("element, name a, past end", "element", "a", "", 2, false, {"null"});
    row("element, all names, past end of B", "element", all, "", 1, false,
        {"null", "#text", "a:1", "a:2", "b"});
    // ... except with a filter, which steps on to the next names, or to the end
    row("element, all names, k=2, past end", "element", all, "k=2", 5, false, {"a:2"});
    row("element, name a, k=2, past end", "element", "a", "k=2", 5, true, {});
    row("element, -2", "element", "a", "", -2, false, {"null"});

    row("plain, -1", "plain", all, "", -1, true, {});
    row("plain, 2", "plain", "z", "k=9", 2, false, {"a:1", "B", "a:2"});
    row("plain, past end", "plain", all, "", 5, false, {"null"});
}

void TestIterator::positioned()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(int, pos);
    QFETCH(bool, atEnd);
    QFETCH(QStringList, expected);

    QueryTree tree(kind, exampleChildren);
    const TOrnDomFilter conditions(filter);
    PositionedIterator it(tree.root, name, conditions, pos);
    QCOMPARE(it == tree.root->endChildren(), atEnd);
    QCOMPARE(tree.labels.of(::walk(it)), expected);

    // child() hands out what the positioned iterator stands on.
    QCOMPARE(tree.labels.of(tree.root->child(name, conditions, pos)),
             expected.isEmpty() ? QStringLiteral("null") : expected.first());

    if (pos == 0)
        QVERIFY(it == TOrnXmlNodeIterator(tree.root, name, conditions));
}

void TestIterator::incrementAtEndStaysAtEnd()
{
    QueryTree element("element", exampleChildren);
    QueryTree plain("plain", "a");
    QueryTree data("data", "a");
    const QList<TOrnXmlNodeIterator> ends{element.root->endChildren(),
                                          element.root->children("z", TOrnDomFilter()),
                                          plain.root->endChildren(), data.root->endChildren(),
                                          TOrnXmlNodeIterator(nullptr, QString(), TOrnDomFilter())};
    for (TOrnXmlNodeIterator it : ends) {
        for (int i = 0; i < 3; ++i) {
            ++it;
            QVERIFY(it == element.root->endChildren());
            QCOMPARE(*it, &TOrnXmlNode::null);
        }
    }

    TOrnXmlNodeIterator walked = element.root->children("b", TOrnDomFilter());
    ++walked;
    ++walked;
    ++walked;
    QVERIFY(walked == element.root->endChildren());
    walked.reset(true);
    QCOMPARE(*walked, element["b"]);
}

void TestIterator::withoutNode()
{
    TOrnXmlNodeIterator it(nullptr, "a", TOrnDomFilter("k=2"));
    QCOMPARE(it.node(), static_cast<TOrnXmlNode*>(nullptr));
    QCOMPARE(*it, &TOrnXmlNode::null);
    QCOMPARE(it.asNode(), &TOrnXmlNode::null);
    QCOMPARE(it.asElement(), static_cast<TOrnXmlElement*>(nullptr));
    QCOMPARE(it.asData(), static_cast<TOrnXmlData*>(nullptr));
    QVERIFY(it == TOrnXmlNode::null.endChildren());
    ++it;
    QVERIFY(it == TOrnXmlNode::null.endChildren());
    it.reset(true);
    it.reset(false);
    QVERIFY(it == TOrnXmlNode::null.endChildren());
    TOrnXmlNodeIterator copy(it);
    QVERIFY(copy == it);

    // Given a node later, it walks with the name and filter it was built with.
    QueryTree tree("element", exampleChildren);
    it.setNode(tree.root);
    QCOMPARE(tree.labels.of(::walk(it)), QStringList{"a:2"});

    TOrnXmlNodeIterator all(nullptr, QString(), TOrnDomFilter());
    all.setNode(tree.root);
    QCOMPARE(tree.labels.of(::walk(all)), (QStringList{"B", "#text", "a:1", "a:2", "b"}));
}

void TestIterator::changeDuringWalk_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("steps"); // taken before the change

    const QStringList changes{"add same name",
                              "add first name",
                              "add last name",
                              "add text",
                              "add to sibling",
                              "attribute of a child",
                              "attribute of a sibling's child",
                              "attribute of the element",
                              "detach",
                              "detach all",
                              "detach from sibling",
                              "assign the sibling",
                              "assign another shape",
                              "assign an empty element",
                              "assign to the sibling",
                              "destroyChildren",
                              "destroyChildren of a child"};
    const struct
    {
        const char* label;
        QString name;
        QString filter;
    } walks[] = {{"all names", QString(), QString()},
                 {"name a", QStringLiteral("a"), QString()},
                 {"all names, k=2", QString(), QStringLiteral("k=2")}};
    for (const bool read : {true, false}) {
        for (const QString& change : changes) {
            for (const auto& w : walks) {
                for (const int steps : {0, 1, 3}) {
                    const QString tag =
                        QStringLiteral("%1, %2, %3, after %4 steps")
                            .arg(read ? "read" : "built", change, QLatin1String(w.label))
                            .arg(steps);
                    QTest::newRow(qPrintable(tag)) << read << change << w.name << w.filter << steps;
                }
            }
        }
    }
}

void TestIterator::changeDuringWalk()
{
    QFETCH(bool, read);
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(int, steps);

    ChangedTree tree(read);
    const TOrnDomFilter conditions(filter);
    TOrnXmlNodeIterator it = tree.e->children(name, conditions);
    for (int i = 0; i < steps; ++i)
        ++it;
    const TOrnXmlNodeIterator before = it;
    const TOrnXmlNodeIterator end = tree.e->endChildren();
    tree.change(change);
    if (QTest::currentTestFailed())
        return;

    // Going on is misuse: what it gives may be stale, but never a node that is not a
    // child of the element now, and never a read of memory the iterator does not own
    // (which the sanitizer builds catch).
    const QList<TOrnXmlNode*> children = ::walk(tree.e->children(QString(), TOrnDomFilter()));
    const TOrnXmlNodeIterator fresh = tree.e->children(name, conditions);
    TOrnXmlNodeIterator copy = it;
    int walked = 0;
    for (; it != end && walked < 100; ++it, ++walked) {
        TOrnXmlNode* current = *it;
        QVERIFY(current->isNull() || children.contains(current));
        QCOMPARE(it.asNode(), current);
        QCOMPARE(it.asElement() != nullptr, current->type() == 2);
        QCOMPARE(it.asData() != nullptr, current->type() == 3);
        QCOMPARE(it == copy, walked == 0);
        (void)(it == fresh);
        (void)(it == before);
    }
    QVERIFY2(walked < 100, "the walk does not end");
    for (TOrnXmlNode* node : ::walk(copy))
        QVERIFY(node->isNull() || children.contains(node));
    QVERIFY(it == end);

    // After reset() the walk is the one that starts now.
    copy.reset(true);
    QCOMPARE(::walk(copy), ::walk(fresh));
    QVERIFY(copy == fresh);
}

QTEST_GUILESS_MAIN(TestIterator)
#include "tst_iterator.moc"
