// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#include <ornxml.h>

#include "nullnode.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// The protected fields of any node, read through pointers to members formed in a
// derived class.
struct Peek : TOrnXmlElement
{
    static QList<TOrnXmlNode*> children(const TOrnXmlNode* node)
    {
        return node->*(&Peek::mChildren);
    }
    static QMap<QString, QList<long>> index(const TOrnXmlElement* element)
    {
        return element->*(&Peek::mChildIndex);
    }
};

// The index that adding the element's children one by one would build.
QMap<QString, QList<long>> rebuiltIndex(const TOrnXmlElement* element)
{
    QMap<QString, QList<long>> index;
    const QList<TOrnXmlNode*> children = Peek::children(element);
    for (qsizetype i = 0; i < children.size(); ++i)
        index[children.at(i)->name()].append(long(i));
    return index;
}

// Every node below \a root (and \a root) must name as parent the node that lists it,
// and every element's index must be the one its list gives. Nodes listed twice are
// visited once.
void checkConsistent(const TOrnXmlNode* root)
{
    QSet<const TOrnXmlNode*> seen;
    std::vector<const TOrnXmlNode*> pending{root};
    while (!pending.empty()) {
        const TOrnXmlNode* node = pending.back();
        pending.pop_back();
        if (seen.contains(node))
            continue;
        seen.insert(node);
        if (const TOrnXmlElement* element = node->toElement())
            QCOMPARE(Peek::index(element), rebuiltIndex(element));
        for (TOrnXmlNode* child : Peek::children(node)) {
            if (!child || child->isNull())
                continue;
            QCOMPARE(child->parent(), node);
            pending.push_back(child);
        }
    }
}

// A node and what is below it on one line: an element as its name with its children
// in parentheses, a plain node as its children in brackets, a text in double quotes,
// a comment as !text, an instruction as ?target, a 0 entry as 0.
QString shape(const TOrnXmlNode* node)
{
    if (!node)
        return QStringLiteral("0");
    if (node->isNull())
        return QStringLiteral("null");
    QStringList parts;
    for (const TOrnXmlNode* child : Peek::children(node))
        parts << shape(child);
    const QString inside = parts.join(QLatin1Char(' '));
    switch (node->type()) {
    case TOrnXmlNode::ElementNode:
        return inside.isEmpty() ? node->name()
                                : node->name() + QLatin1Char('(') + inside + QLatin1Char(')');
    case TOrnXmlNode::DataNode:
        return QLatin1Char('"') + node->data() + QLatin1Char('"')
               + (inside.isEmpty() ? QString() : QLatin1Char('(') + inside + QLatin1Char(')'));
    case TOrnXmlNode::CommentNode:
        return QLatin1Char('!') + node->toComment()->text();
    case TOrnXmlNode::ProcessingInstructionNode:
        return QLatin1Char('?') + node->toProcessingInstruction()->target();
    default:
        return QLatin1Char('[') + inside + QLatin1Char(']');
    }
}

// Two small trees and three nodes without a parent, named for the test tables:
//   root: [a(b("t") c b) [0 y y]]   (a's second "b" is b2; the plain node g lists y twice)
//   other: other(x)
//   loose, b3 (named "b"), note (a comment), pi (an instruction)
// The nodes are owned here, not by each other: a test may move them anywhere.
class Fixture
{
public:
    Fixture()
    {
        root = add(QStringLiteral("root"), new TOrnXmlNode);
        a = add(QStringLiteral("a"), new TOrnXmlElement(root, QStringLiteral("a")));
        b = add(QStringLiteral("b"), new TOrnXmlElement(a, QStringLiteral("b")));
        add(QStringLiteral("t"), new TOrnXmlData(b, QStringLiteral("t")));
        c = add(QStringLiteral("c"), new TOrnXmlElement(a, QStringLiteral("c")));
        b2 = add(QStringLiteral("b2"), new TOrnXmlElement(a, QStringLiteral("b")));
        g = add(QStringLiteral("g"), new TOrnXmlNode(root));
        g->addChild(nullptr);
        TOrnXmlNode* y = add(QStringLiteral("y"), new TOrnXmlElement(g, QStringLiteral("y")));
        g->addChild(y);
        other = add(QStringLiteral("other"), new TOrnXmlElement(nullptr, QStringLiteral("other")));
        add(QStringLiteral("x"), new TOrnXmlElement(other, QStringLiteral("x")));
        add(QStringLiteral("loose"), new TOrnXmlElement(nullptr, QStringLiteral("loose")));
        add(QStringLiteral("b3"), new TOrnXmlElement(nullptr, QStringLiteral("b")));
        add(QStringLiteral("note"), new TOrnXmlComment(nullptr, QStringLiteral("n")));
        add(QStringLiteral("pi"), new TOrnXmlProcessingInstruction(nullptr, QStringLiteral("p")));
        mNodes.insert(QStringLiteral("0"), nullptr);
        mNodes.insert(QStringLiteral("null"), &TOrnXmlNode::null);
    }

    TOrnXmlNode* node(const QString& key) const
    {
        Q_ASSERT(mNodes.contains(key));
        return mNodes.value(key);
    }

    QString keyOf(const TOrnXmlNode* node) const
    {
        return mNodes.key(const_cast<TOrnXmlNode*>(node));
    }

    // The names of a's children as a walk over all names gives them: by name, then
    // in document order.
    QString walk(TOrnXmlNode* node) const
    {
        QStringList keys;
        const TOrnXmlNodeIterator end = node->endChildren();
        for (TOrnXmlNodeIterator it = node->children(QString(), TOrnDomFilter::null()); it != end;
             ++it)
            keys << keyOf(*it);
        return keys.join(QLatin1Char(' '));
    }

    TOrnXmlNode* root = nullptr;
    TOrnXmlElement* a = nullptr;
    TOrnXmlElement* b = nullptr;
    TOrnXmlElement* c = nullptr;
    TOrnXmlElement* b2 = nullptr;
    TOrnXmlNode* g = nullptr;
    TOrnXmlElement* other = nullptr;

private:
    template <class Node> Node* add(const QString& key, Node* node)
    {
        mOwned.emplace_back(node);
        mNodes.insert(key, node);
        return node;
    }

    std::vector<std::unique_ptr<TOrnXmlNode>> mOwned;
    QHash<QString, TOrnXmlNode*> mNodes;
};

const QString kRootShape = QStringLiteral("[a(b(\"t\") c b) [0 y y]]");
const QString kOtherShape = QStringLiteral("other(x)");

// A caller's node that answers with the code of another class without being one.
class Impostor : public TOrnXmlNode
{
public:
    explicit Impostor(int code, TOrnXmlNode* parent = nullptr) : TOrnXmlNode(parent), mCode(code) {}
    int type() override { return mCode; }

private:
    int mCode;
};

// A caller's element that answers with a code of its own.
class OddElement : public TOrnXmlElement
{
public:
    int type() override { return 7; }
};

class PlainElement : public TOrnXmlElement
{
public:
    using TOrnXmlElement::TOrnXmlElement;
    int extra = 42;
};

// Counts the children its addChild() sees; refuses them all when asked to.
class Recording : public TOrnXmlNode
{
public:
    explicit Recording(bool refuse = false) : mRefuse(refuse) {}
    int addChild(TOrnXmlNode* child) override
    {
        ++calls;
        return mRefuse ? -1 : TOrnXmlNode::addChild(child);
    }
    int calls = 0;

private:
    bool mRefuse;
};

const TOrnXmlNode::ReadOptions kKeepBoth =
    TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

bool readWith(TOrnXmlNode& node, const QByteArray& xml, TOrnXmlNode::ReadOptions options)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return node.read(buffer, options);
}

// \a root and every node below it, each once, in document order.
std::vector<TOrnXmlNode*> nodesInOrder(TOrnXmlNode* root)
{
    std::vector<TOrnXmlNode*> nodes;
    QSet<const TOrnXmlNode*> seen;
    std::vector<TOrnXmlNode*> pending{root};
    while (!pending.empty()) {
        TOrnXmlNode* node = pending.back();
        pending.pop_back();
        if (!node || node->isNull() || seen.contains(node))
            continue;
        seen.insert(node);
        nodes.push_back(node);
        const QList<TOrnXmlNode*> children = Peek::children(node);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.push_back(*it);
    }
    return nodes;
}

QSet<const TOrnXmlNode*> nodesBelow(TOrnXmlNode* root)
{
    QSet<const TOrnXmlNode*> nodes;
    for (const TOrnXmlNode* node : nodesInOrder(root))
        nodes.insert(node);
    return nodes;
}

// Every lookup that reads an element's index, and every step between siblings, agrees
// with the child lists below \a root: on each element childCount(name), child(name, k)
// and findChild(name) for each name of its children, and nextSibling() and
// previousSibling() of every child that names its lister as parent.
void checkLookups(TOrnXmlNode* root)
{
    const TOrnDomFilter& all = TOrnDomFilter::null();
    for (TOrnXmlNode* node : nodesInOrder(root)) {
        const QList<TOrnXmlNode*> children = Peek::children(node);
        if (TOrnXmlElement* element = node->toElement()) {
            QMap<QString, QList<TOrnXmlNode*>> byName;
            for (TOrnXmlNode* child : children)
                if (child && !child->isNull())
                    byName[child->name()].append(child);
            for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
                // A null name stands for every name here; empty ones go with it.
                if (it.key().isEmpty())
                    continue;
                const QList<TOrnXmlNode*>& named = it.value();
                QCOMPARE(element->childCount(it.key()), int(named.size()));
                QCOMPARE(element->findChild(it.key(), all), named.first());
                for (qsizetype k = 0; k < named.size(); ++k)
                    QCOMPARE(element->child(it.key(), all, long(k)), named.at(k));
                QCOMPARE(element->child(it.key(), all, long(named.size())), &TOrnXmlNode::null);
            }
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            TOrnXmlNode* child = children.at(i);
            if (!child || child->isNull() || child->parent() != node
                || children.indexOf(child) != i)
                continue;
            TOrnXmlNode* next = &TOrnXmlNode::null;
            for (qsizetype j = i + 1; j < children.size() && next->isNull(); ++j)
                if (children.at(j))
                    next = children.at(j);
            TOrnXmlNode* previous = &TOrnXmlNode::null;
            for (qsizetype j = i - 1; j >= 0 && previous->isNull(); --j)
                if (children.at(j))
                    previous = children.at(j);
            QCOMPARE(child->nextSibling(), next);
            QCOMPARE(child->previousSibling(), previous);
        }
    }
}

} // namespace

// The class of a node, through a plain reference: typeid of an expression that calls a
// function, as at() and unique_ptr's * do, is refused by clang's warnings.
static const std::type_info& classOf(const TOrnXmlNode& node)
{
    return typeid(node);
}

class EditingTest : public QObject
{
    Q_OBJECT

private slots:
    void nodeKinds_data();
    void nodeKinds();
    void appendChild_data();
    void appendChild();
    void insertChild_data();
    void insertChild();
    void removeChild_data();
    void removeChild();
    void appendGoesThroughAddChild();
    void sharedIndexesStaySeparate_data();
    void sharedIndexesStaySeparate();
    void setName_data();
    void setName();
    void setText_data();
    void setText();
    void clone_data();
    void clone();
    void cloneClasses();
    void cloneSharedEntries();
    void cloneDeepTree();
    void cloneIntoParent();
    void randomEdits_data();
    void randomEdits();
    void documentBelowATree();
    void insertBeforeAfter_data();
    void insertBeforeAfter();
    void insertKeepsLookups();
    void destroyChild_data();
    void destroyChild();
    void setTextOnAnyNode_data();
    void setTextOnAnyNode();
    void setNameOnAnyNode_data();
    void setNameOnAnyNode();
    void elementWithText_data();
    void elementWithText();
    void chainsOnMissingNodes();
    void randomEditsInOneCall_data();
    void randomEditsInOneCall();
};

void EditingTest::nodeKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("as");

    QTest::newRow("the null node") << 0 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("plain node") << 1 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("document") << 2 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("element") << 3 << int(TOrnXmlNode::ElementNode) << QStringLiteral("element");
    QTest::newRow("data") << 4 << int(TOrnXmlNode::DataNode) << QStringLiteral("data");
    QTest::newRow("comment") << 5 << int(TOrnXmlNode::CommentNode) << QStringLiteral("comment");
    QTest::newRow("instruction") << 6 << int(TOrnXmlNode::ProcessingInstructionNode)
                                 << QStringLiteral("instruction");
    // The code and the class must agree.
    QTest::newRow("caller's node answering as an element") << 7 << 2 << QString();
    QTest::newRow("caller's node answering as data") << 10 << 3 << QString();
    QTest::newRow("caller's node answering as a comment") << 11 << 4 << QString();
    QTest::newRow("caller's node answering as an instruction") << 12 << 5 << QString();
    QTest::newRow("caller's element answering 7") << 8 << 7 << QString();
    QTest::newRow("caller's element keeping the code") << 9 << 2 << QStringLiteral("element");
}

void EditingTest::nodeKinds()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QString, as);

    std::unique_ptr<TOrnXmlNode> owned;
    switch (kind) {
    case 1:
        owned = std::make_unique<TOrnXmlNode>();
        break;
    case 2:
        owned = std::make_unique<TOrnXmlDocument>();
        break;
    case 3:
        owned = std::make_unique<TOrnXmlElement>(nullptr, QStringLiteral("e"));
        break;
    case 4:
        owned = std::make_unique<TOrnXmlData>(nullptr, QStringLiteral("t"));
        break;
    case 5:
        owned = std::make_unique<TOrnXmlComment>();
        break;
    case 6:
        owned = std::make_unique<TOrnXmlProcessingInstruction>();
        break;
    case 7:
    case 10:
    case 11:
    case 12:
        owned = std::make_unique<Impostor>(type);
        break;
    case 8:
        owned = std::make_unique<OddElement>();
        break;
    case 9:
        owned = std::make_unique<PlainElement>();
        break;
    }
    TOrnXmlNode* node = owned ? owned.get() : &TOrnXmlNode::null;
    const TOrnXmlNode* constNode = node;
    QCOMPARE(node->type(), type);

    const void* self = node;
    const auto expect = [&](const QString& which) {
        return which == as ? self : static_cast<const void*>(nullptr);
    };
    QCOMPARE(static_cast<const void*>(node->toElement()), expect(QStringLiteral("element")));
    QCOMPARE(static_cast<const void*>(constNode->toElement()), expect(QStringLiteral("element")));
    QCOMPARE(static_cast<const void*>(node->toData()), expect(QStringLiteral("data")));
    QCOMPARE(static_cast<const void*>(constNode->toData()), expect(QStringLiteral("data")));
    QCOMPARE(static_cast<const void*>(node->toComment()), expect(QStringLiteral("comment")));
    QCOMPARE(static_cast<const void*>(constNode->toComment()), expect(QStringLiteral("comment")));
    QCOMPARE(static_cast<const void*>(node->toProcessingInstruction()),
             expect(QStringLiteral("instruction")));
    QCOMPARE(static_cast<const void*>(constNode->toProcessingInstruction()),
             expect(QStringLiteral("instruction")));
}

// The refusals shared by appendChild and insertChild, at a position that is in range.
static void addRefusals()
{
    const QString unchanged = kRootShape;
    QTest::newRow("0 child") << QStringLiteral("a") << QStringLiteral("0") << 0 << false
                             << unchanged << kOtherShape << QString();
    QTest::newRow("the null node as child") << QStringLiteral("a") << QStringLiteral("null") << 0
                                            << false << unchanged << kOtherShape << QString();
    QTest::newRow("into the null node")
        << QStringLiteral("null") << QStringLiteral("x") << 0 << false << unchanged << kOtherShape
        << QStringLiteral("other");
    QTest::newRow("into itself") << QStringLiteral("a") << QStringLiteral("a") << 0 << false
                                 << unchanged << kOtherShape << QStringLiteral("root");
    QTest::newRow("its parent into it") << QStringLiteral("b") << QStringLiteral("a") << 0 << false
                                        << unchanged << kOtherShape << QStringLiteral("root");
    QTest::newRow("its root into a leaf") << QStringLiteral("t") << QStringLiteral("root") << 0
                                          << false << unchanged << kOtherShape << QString();
    QTest::newRow("a tree's top into its child")
        << QStringLiteral("x") << QStringLiteral("other") << 0 << false << unchanged << kOtherShape
        << QString();
}

static void addColumns()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootShape");
    QTest::addColumn<QString>("otherShape");
    // The key of the child's parent afterwards; none for the null node.
    QTest::addColumn<QString>("parent");
}

void EditingTest::appendChild_data()
{
    addColumns();
    addRefusals();

    QTest::newRow("from another tree") << QStringLiteral("a") << QStringLiteral("x") << 0 << true
                                       << QStringLiteral("[a(b(\"t\") c b x) [0 y y]]")
                                       << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("a child to the end")
        << QStringLiteral("a") << QStringLiteral("b") << 0 << true
        << QStringLiteral("[a(c b b(\"t\")) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the last child again")
        << QStringLiteral("a") << QStringLiteral("b2") << 0 << true << kRootShape << kOtherShape
        << QStringLiteral("a");
    QTest::newRow("a node without a parent")
        << QStringLiteral("a") << QStringLiteral("loose") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b loose) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("a comment") << QStringLiteral("a") << QStringLiteral("note") << 0 << true
                               << QStringLiteral("[a(b(\"t\") c b !n) [0 y y]]") << kOtherShape
                               << QStringLiteral("a");
    QTest::newRow("an instruction")
        << QStringLiteral("c") << QStringLiteral("pi") << 0 << true
        << QStringLiteral("[a(b(\"t\") c(?p) b) [0 y y]]") << kOtherShape << QStringLiteral("c");
    QTest::newRow("a text to another element")
        << QStringLiteral("c") << QStringLiteral("t") << 0 << true
        << QStringLiteral("[a(b c(\"t\") b) [0 y y]]") << kOtherShape << QStringLiteral("c");
    QTest::newRow("an element to a plain node")
        << QStringLiteral("g") << QStringLiteral("a") << 0 << true
        << QStringLiteral("[[0 y y a(b(\"t\") c b)]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice")
        << QStringLiteral("a") << QStringLiteral("y") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b y) [0]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("a whole tree below another")
        << QStringLiteral("b2") << QStringLiteral("other") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b(other(x))) [0 y y]]") << QStringLiteral("other(x)")
        << QStringLiteral("b2");
}

void EditingTest::appendChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, otherShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    QCOMPARE(f.node(receiver)->appendChild(node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), otherShape);
    if (node && !node->isNull())
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
    checkConsistent(f.root);
    checkConsistent(f.other);
    checkNullNodeUnchanged();
}

void EditingTest::insertChild_data()
{
    addColumns();
    addRefusals();

    // Positions out of range.
    QTest::newRow("position -1") << QStringLiteral("a") << QStringLiteral("x") << -1 << false
                                 << kRootShape << kOtherShape << QStringLiteral("other");
    QTest::newRow("position past the end")
        << QStringLiteral("a") << QStringLiteral("x") << 4 << false << kRootShape << kOtherShape
        << QStringLiteral("other");
    QTest::newRow("position past the end of an empty node")
        << QStringLiteral("c") << QStringLiteral("x") << 1 << false << kRootShape << kOtherShape
        << QStringLiteral("other");

    // From another tree: the later positions of every name move up.
    QTest::newRow("first") << QStringLiteral("a") << QStringLiteral("x") << 0 << true
                           << QStringLiteral("[a(x b(\"t\") c b) [0 y y]]")
                           << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("between") << QStringLiteral("a") << QStringLiteral("x") << 1 << true
                             << QStringLiteral("[a(b(\"t\") x c b) [0 y y]]")
                             << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("at the end") << QStringLiteral("a") << QStringLiteral("x") << 3 << true
                                << QStringLiteral("[a(b(\"t\") c b x) [0 y y]]")
                                << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("into an empty element") << QStringLiteral("c") << QStringLiteral("x") << 0
                                           << true << QStringLiteral("[a(b(\"t\") c(x) b) [0 y y]]")
                                           << QStringLiteral("other") << QStringLiteral("c");
    QTest::newRow("between two of its name")
        << QStringLiteral("a") << QStringLiteral("b3") << 2 << true
        << QStringLiteral("[a(b(\"t\") c b b) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("before two of its name")
        << QStringLiteral("a") << QStringLiteral("b3") << 0 << true
        << QStringLiteral("[a(b b(\"t\") c b) [0 y y]]") << kOtherShape << QStringLiteral("a");

    // Within one parent: between the entries before the position and those from it on.
    QTest::newRow("the last to the front")
        << QStringLiteral("a") << QStringLiteral("b2") << 0 << true
        << QStringLiteral("[a(b b(\"t\") c) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the first to the end")
        << QStringLiteral("a") << QStringLiteral("b") << 3 << true
        << QStringLiteral("[a(c b b(\"t\")) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the first one on")
        << QStringLiteral("a") << QStringLiteral("b") << 2 << true
        << QStringLiteral("[a(c b(\"t\") b) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("before itself") << QStringLiteral("a") << QStringLiteral("b") << 0 << true
                                   << kRootShape << kOtherShape << QStringLiteral("a");
    QTest::newRow("after itself") << QStringLiteral("a") << QStringLiteral("b") << 1 << true
                                  << kRootShape << kOtherShape << QStringLiteral("a");

    // A plain node's 0 entry and a node it lists twice.
    QTest::newRow("after a 0 entry") << QStringLiteral("g") << QStringLiteral("x") << 1 << true
                                     << QStringLiteral("[a(b(\"t\") c b) [0 x y y]]")
                                     << QStringLiteral("other") << QStringLiteral("g");
    QTest::newRow("a node listed twice, between its entries")
        << QStringLiteral("g") << QStringLiteral("y") << 2 << true
        << QStringLiteral("[a(b(\"t\") c b) [0 y]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice, before the 0 entry")
        << QStringLiteral("g") << QStringLiteral("y") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b) [y 0]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice, into an element")
        << QStringLiteral("a") << QStringLiteral("y") << 1 << true
        << QStringLiteral("[a(b(\"t\") y c b) [0]]") << kOtherShape << QStringLiteral("a");
}

void EditingTest::insertChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(int, position);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, otherShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    QCOMPARE(f.node(receiver)->insertChild(position, node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), otherShape);
    if (node && !node->isNull())
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
    checkConsistent(f.root);
    checkConsistent(f.other);
    checkNullNodeUnchanged();
}

void EditingTest::removeChild_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootShape");
    QTest::addColumn<QString>("parent");

    QTest::newRow("0") << QStringLiteral("a") << QStringLiteral("0") << false << kRootShape
                       << QString();
    QTest::newRow("the null node")
        << QStringLiteral("a") << QStringLiteral("null") << false << kRootShape << QString();
    QTest::newRow("from the null node") << QStringLiteral("null") << QStringLiteral("x") << false
                                        << kRootShape << QStringLiteral("other");
    QTest::newRow("not a child") << QStringLiteral("a") << QStringLiteral("x") << false
                                 << kRootShape << QStringLiteral("other");
    QTest::newRow("a grandchild") << QStringLiteral("a") << QStringLiteral("t") << false
                                  << kRootShape << QStringLiteral("b");
    QTest::newRow("itself") << QStringLiteral("a") << QStringLiteral("a") << false << kRootShape
                            << QStringLiteral("root");
    QTest::newRow("without a parent")
        << QStringLiteral("a") << QStringLiteral("loose") << false << kRootShape << QString();

    QTest::newRow("the first") << QStringLiteral("a") << QStringLiteral("b") << true
                               << QStringLiteral("[a(c b) [0 y y]]") << QString();
    QTest::newRow("the last") << QStringLiteral("a") << QStringLiteral("b2") << true
                              << QStringLiteral("[a(b(\"t\") c) [0 y y]]") << QString();
    QTest::newRow("a text") << QStringLiteral("b") << QStringLiteral("t") << true
                            << QStringLiteral("[a(b c b) [0 y y]]") << QString();
    QTest::newRow("every entry of a node listed twice")
        << QStringLiteral("g") << QStringLiteral("y") << true
        << QStringLiteral("[a(b(\"t\") c b) [0]]") << QString();
    QTest::newRow("a subtree") << QStringLiteral("root") << QStringLiteral("a") << true
                               << QStringLiteral("[[0 y y]]") << QString();
}

void EditingTest::removeChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    const QString before = node && !node->isNull() ? shape(node) : QString();
    QCOMPARE(f.node(receiver)->removeChild(node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), kOtherShape);
    if (node && !node->isNull()) {
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
        // What is below it goes with it.
        QCOMPARE(shape(node), before);
        checkConsistent(node);
    }
    checkConsistent(f.root);
    checkNullNodeUnchanged();
}

// appendChild() attaches as the constructors do, through the virtual addChild();
// insertChild() never calls it.
void EditingTest::appendGoesThroughAddChild()
{
    TOrnXmlElement first(nullptr, QStringLiteral("first"));
    TOrnXmlElement second(&first, QStringLiteral("second"));
    TOrnXmlElement third(&first, QStringLiteral("third"));

    Recording recording;
    QVERIFY(recording.appendChild(&second));
    QCOMPARE(recording.calls, 1);
    QVERIFY(recording.insertChild(0, &third));
    QCOMPARE(recording.calls, 1);
    QCOMPARE(Peek::children(&recording), (QList<TOrnXmlNode*>{&third, &second}));
    QCOMPARE(first.childCount(), 0);
    QCOMPARE(Peek::index(&first), (QMap<QString, QList<long>>()));

    // A refusing addChild(): false, and the child is out of its old parent.
    Recording refusing(true);
    QVERIFY(!refusing.appendChild(&second));
    QCOMPARE(refusing.calls, 1);
    QCOMPARE(refusing.childCount(), 0);
    QCOMPARE(Peek::children(&recording), QList<TOrnXmlNode*>{&third});
    QCOMPARE(second.parent(), &TOrnXmlNode::null);
    // Refusals are decided before addChild() is asked.
    QVERIFY(!refusing.appendChild(&refusing));
    QCOMPARE(refusing.calls, 1);
    checkNullNodeUnchanged();
}

// Siblings of one shape share one index after a read: a change to one leaves the
// other's as it was.
void EditingTest::sharedIndexesStaySeparate_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("sibling");

    const QString unchanged = QStringLiteral("e(a b)");
    QTest::newRow("appendChild") << 0 << QStringLiteral("e(a b c)") << unchanged;
    QTest::newRow("insertChild") << 1 << QStringLiteral("e(c a b)") << unchanged;
    QTest::newRow("removeChild") << 2 << QStringLiteral("e(b)") << unchanged;
    QTest::newRow("setName of a child") << 3 << QStringLiteral("e(z b)") << unchanged;
    QTest::newRow("a move between them")
        << 4 << QStringLiteral("e(a b a)") << QStringLiteral("e(b)");
    QTest::newRow("detach") << 5 << QStringLiteral("e(b)") << unchanged;
}

void EditingTest::sharedIndexesStaySeparate()
{
    QFETCH(int, operation);
    QFETCH(QString, changed);
    QFETCH(QString, sibling);

    const QString unchanged = QStringLiteral("e(a b)");
    DocumentNode document;
    QVERIFY(readInto(document, "<r><e><a/><b/></e><e><a/><b/></e></r>"));
    TOrnXmlNode* r = document.findChild(QStringLiteral("r"), TOrnDomFilter::null());
    auto* first = r->child(QStringLiteral("e"), TOrnDomFilter::null(), 0)->toElement();
    auto* second = r->child(QStringLiteral("e"), TOrnDomFilter::null(), 1)->toElement();
    QVERIFY(first && second);
    const QMap<QString, QList<long>> shared = Peek::index(second);
    QVERIFY(Peek::index(first).isSharedWith(shared));

    auto* c = new TOrnXmlElement(nullptr, QStringLiteral("c"));
    TOrnXmlNode* a = first->findChild(QStringLiteral("a"), TOrnDomFilter::null());
    switch (operation) {
    case 0:
        QVERIFY(first->appendChild(c));
        break;
    case 1:
        QVERIFY(first->insertChild(0, c));
        break;
    case 2:
        QVERIFY(first->removeChild(a));
        break;
    case 3:
        a->toElement()->setName(QStringLiteral("z"));
        break;
    case 4:
        QVERIFY(first->appendChild(second->findChild(QStringLiteral("a"), TOrnDomFilter::null())));
        break;
    case 5:
        QCOMPARE(first->detach(QStringLiteral("a"), TOrnDomFilter::null()), a);
        break;
    }
    // What is not in the tree is not the document's to free.
    if (c->parent()->isNull())
        delete c;
    if (a->parent()->isNull())
        delete a;
    QCOMPARE(shape(first), changed);
    QCOMPARE(shape(second), sibling);
    checkConsistent(&document);
    if (sibling == unchanged)
        QVERIFY(Peek::index(second).isSharedWith(shared));
}

void EditingTest::setName_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listTwice");
    // a's children, as a walk over all names gives them.
    QTest::addColumn<QString>("walk");

    QTest::newRow("unchanged") << QStringLiteral("b") << QStringLiteral("b") << false
                               << QStringLiteral("b b2 c");
    QTest::newRow("a new name, last in order")
        << QStringLiteral("b") << QStringLiteral("z") << false << QStringLiteral("b2 c b");
    QTest::newRow("a sibling's name, before it")
        << QStringLiteral("b") << QStringLiteral("c") << false << QStringLiteral("b2 b c");
    QTest::newRow("a sibling's name, after it")
        << QStringLiteral("b2") << QStringLiteral("c") << false << QStringLiteral("b c b2");
    QTest::newRow("an only child of its name")
        << QStringLiteral("c") << QStringLiteral("a") << false << QStringLiteral("c b b2");
    QTest::newRow("empty") << QStringLiteral("b2") << QStringLiteral("") << false
                           << QStringLiteral("b2 b c");
    QTest::newRow("null") << QStringLiteral("b2") << QString() << false << QStringLiteral("b2 b c");
    QTest::newRow("listed twice by its parent")
        << QStringLiteral("b") << QStringLiteral("z") << true << QStringLiteral("b2 c b b");
    // Without an element parent, only the name changes.
    QTest::newRow("in a plain node")
        << QStringLiteral("y") << QStringLiteral("z") << false << QStringLiteral("b b2 c");
    QTest::newRow("without a parent")
        << QStringLiteral("loose") << QStringLiteral("z") << false << QStringLiteral("b b2 c");
}

void EditingTest::setName()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(bool, listTwice);
    QFETCH(QString, walk);

    Fixture f;
    TOrnXmlElement* element = f.node(target)->toElement();
    QVERIFY(element);
    if (listTwice)
        f.a->addChild(element);
    element->setName(name);
    QCOMPARE(element->name(), name);
    QCOMPARE(element->name().isNull(), name.isNull());
    QCOMPARE(f.walk(f.a), walk);
    checkConsistent(f.root);
}

void EditingTest::setText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("null") << QString() << QByteArray("<e></e>");
    QTest::newRow("empty") << QStringLiteral("") << QByteArray("<e></e>");
    QTest::newRow("text") << QStringLiteral("a<b") << QByteArray("<e>a&lt;b</e>");
    QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80")
                                  << QByteArray("<e>\xc3\xa4\xf0\x9f\x98\x80</e>");
}

void EditingTest::setText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    TOrnXmlNode top;
    TOrnXmlElement e(&top, QStringLiteral("e"));
    TOrnXmlData data(&e, QStringLiteral("old"));
    data.setText(text);
    QCOMPARE(data.data(), text);
    QCOMPARE(data.data().isNull(), text.isNull());
    QCOMPARE(e.data(), text);
    QCOMPARE(writeToBytes(top), xmlDeclaration() + written);
    // Appending goes on from the new text.
    data.append(QStringLiteral("+"));
    QCOMPARE(data.data(), text + QStringLiteral("+"));
}

void EditingTest::clone_data()
{
    QTest::addColumn<QByteArray>("xml");

    QTest::newRow("one element") << QByteArray("<a/>");
    QTest::newRow("attributes and text")
        << QByteArray("<a k='1' j='&lt;'>t<b x='y'>u</b>v<b/></a>");
    QTest::newRow("comments and instructions")
        << QByteArray("<!--c0--><?p0 d?><a><!--c1-->t<?p1?><b><!----></b></a><!--c2-->");
    QTest::newRow("siblings of one shape")
        << QByteArray("<g><e k='1'><a/><b>t</b></e><e k='1'><a/><b>t</b></e></g>");
    QTest::newRow("data elements")
        << QByteArray("<s><__data__>d<__data__>e</__data__></__data__></s>");
}

// The copy writes the bytes of its source, shares no node with it, and changes to
// either leave the other as it was.
void EditingTest::clone()
{
    QFETCH(QByteArray, xml);

    DocumentNode document;
    QVERIFY(readWith(document, xml, kKeepBoth));
    const QByteArray written = writeToBytes(document);

    std::unique_ptr<TOrnXmlNode> copy(std::as_const(document).clone());
    QVERIFY(classOf(*copy) == typeid(TOrnXmlNode));
    QCOMPARE(copy->parent(), &TOrnXmlNode::null);
    QCOMPARE(writeToBytes(*copy), written);
    QCOMPARE(shape(copy.get()), shape(&document));
    checkConsistent(copy.get());
    const QSet<const TOrnXmlNode*> sources = nodesBelow(&document);
    const QSet<const TOrnXmlNode*> copies = nodesBelow(copy.get());
    QCOMPARE(copies.size(), sources.size());
    QVERIFY(!copies.intersects(sources));

    // Below the document node too: the document element alone, without a parent.
    TOrnXmlNode* top = nullptr;
    for (TOrnXmlNode* child : document.childNodes())
        if (child->toElement())
            top = child;
    QVERIFY(top);
    std::unique_ptr<TOrnXmlNode> element(top->clone());
    QCOMPARE(element->parent(), &TOrnXmlNode::null);
    QCOMPARE(shape(element.get()), shape(top));
    QCOMPARE(Peek::index(element->toElement()), Peek::index(top->toElement()));
    QCOMPARE(element->toElement()->attributes(), top->toElement()->attributes());

    // Changes to the copy stay there.
    element->toElement()->setName(QStringLiteral("renamed"));
    element->toElement()->setAttribute(QStringLiteral("new"), QStringLiteral("1"));
    auto* added = new TOrnXmlElement(nullptr, QStringLiteral("added"));
    QVERIFY(element->insertChild(0, added));
    for (TOrnXmlNode* child : copy->childNodes())
        if (TOrnXmlElement* e = child->toElement())
            e->setName(QStringLiteral("other"));
    QCOMPARE(writeToBytes(document), written);
    checkConsistent(&document);
    checkConsistent(element.get());

    copy->destroyChildren();
    element->destroyChildren();
}

void EditingTest::cloneClasses()
{
    // Each node as the library class it is or derives from.
    TOrnXmlNode top;
    auto* element = new PlainElement(&top, QStringLiteral("e"));
    element->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
    new TOrnXmlData(element, QString());
    new TOrnXmlComment(element, QStringLiteral("c"));
    new TOrnXmlProcessingInstruction(element, QStringLiteral("t"), QStringLiteral("i"));
    new Impostor(TOrnXmlNode::ElementNode, &top);

    std::unique_ptr<TOrnXmlNode> copy(top.clone());
    const QList<TOrnXmlNode*> children = copy->childNodes();
    QCOMPARE(children.size(), 2);
    QVERIFY(classOf(*children.at(0)) == typeid(TOrnXmlElement));
    QVERIFY(classOf(*children.at(1)) == typeid(TOrnXmlNode));
    const QList<TOrnXmlNode*> inside = children.at(0)->childNodes();
    QCOMPARE(inside.size(), 3);
    QVERIFY(classOf(*inside.at(0)) == typeid(TOrnXmlData));
    QVERIFY(inside.at(0)->data().isNull());
    QVERIFY(classOf(*inside.at(1)) == typeid(TOrnXmlComment));
    QCOMPARE(inside.at(1)->toComment()->text(), QStringLiteral("c"));
    QVERIFY(classOf(*inside.at(2)) == typeid(TOrnXmlProcessingInstruction));
    QCOMPARE(inside.at(2)->toProcessingInstruction()->target(), QStringLiteral("t"));
    QCOMPARE(inside.at(2)->toProcessingInstruction()->instruction(), QStringLiteral("i"));
    QCOMPARE(children.at(0)->attribute(QStringLiteral("k")), QStringLiteral("v"));
    copy->destroyChildren();
    top.destroyChildren();

    OddElement odd;
    std::unique_ptr<TOrnXmlNode> oddCopy(odd.clone());
    QVERIFY(classOf(*oddCopy) == typeid(TOrnXmlElement));
    QCOMPARE(oddCopy->type(), 2);

    // A document's copy is a document, which frees its tree when deleted.
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<a><b>t</b></a>"));
    std::unique_ptr<TOrnXmlNode> documentCopy(document.clone());
    QVERIFY(classOf(*documentCopy) == typeid(TOrnXmlDocument));
    QCOMPARE(writeToBytes(*documentCopy), writeToBytes(document));
    QVERIFY(static_cast<TOrnXmlDocument*>(documentCopy.get())->errorString().isNull());

    // The null node: a new empty node of the caller's, never the null node itself.
    std::unique_ptr<TOrnXmlNode> nullCopy(TOrnXmlNode::null.clone());
    QVERIFY(!nullCopy->isNull());
    QVERIFY(classOf(*nullCopy) == typeid(TOrnXmlNode));
    QCOMPARE(nullCopy->childCount(), 0);
    checkNullNodeUnchanged();
}

// A node listed twice is copied once; a node listed below itself ends the walk; 0 and
// the null node stay in their places.
void EditingTest::cloneSharedEntries()
{
    TOrnXmlNode top;
    TOrnXmlElement e(&top, QStringLiteral("e"));
    top.addChild(nullptr);
    top.addChild(&e);
    top.addChild(&TOrnXmlNode::null);
    e.addChild(&top);

    TOrnXmlNode* copy = top.clone();
    const QList<TOrnXmlNode*> children = Peek::children(copy);
    QCOMPARE(children.size(), 4);
    TOrnXmlNode* eCopy = children.at(0);
    QVERIFY(eCopy != &e);
    QCOMPARE(children.at(1), static_cast<TOrnXmlNode*>(nullptr));
    QCOMPARE(children.at(2), eCopy);
    QCOMPARE(children.at(3), &TOrnXmlNode::null);
    QCOMPARE(eCopy->parent(), copy);
    QCOMPARE(Peek::children(eCopy), QList<TOrnXmlNode*>{copy});
    QCOMPARE(Peek::index(eCopy->toElement()), Peek::index(&e));
    QCOMPARE(copy->parent(), &TOrnXmlNode::null);
    delete eCopy;
    delete copy;
    checkNullNodeUnchanged();
}

// A million levels: copied, read for their text and written on a small stack.
void EditingTest::cloneDeepTree()
{
    constexpr int depth = 1000000;
    bool done = false;
    runOnSmallStack([&] {
        TOrnXmlNode top;
        TOrnXmlNode* current = &top;
        for (int i = 0; i < depth; ++i)
            current = new TOrnXmlElement(current, QStringLiteral("__data__"));
        new TOrnXmlData(current, QStringLiteral("deep"));

        TOrnXmlNode* copy = top.clone();
        int levels = 0;
        int wrongParents = 0;
        const TOrnXmlNode* node = copy;
        const TOrnXmlNode* last = nullptr;
        while (node->childCount() == 1 && Peek::children(node).constFirst()->toElement()) {
            const TOrnXmlNode* child = Peek::children(node).constFirst();
            if (child->parent() != node)
                ++wrongParents;
            node = child;
            ++levels;
            last = node;
        }
        QCOMPARE(levels, depth);
        QCOMPARE(wrongParents, 0);
        QVERIFY(last);
        QCOMPARE(last->data(), QStringLiteral("deep"));
        QCOMPARE(copy->childNodes().constFirst()->data(), QStringLiteral("deep"));
        QCOMPARE(writeToBytes(*copy), writeToBytes(top));
        copy->destroyChildren();
        delete copy;
        top.destroyChildren();
        done = true;
    });
    QVERIFY(done);
}

// The trees of a random sequence of edits: a document read from a small fixture, and the
// roots that edits took out of it, which it frees at the end.
class RandomTrees
{
public:
    explicit RandomTrees(quint32 seed) : random(seed)
    {
        ok = readWith(document,
                      "<r><e><a/><b>t</b><!--c--></e><e><a/><b>t</b><!--c--></e>"
                      "<e><a/><?p?></e></r>",
                      kKeepBoth);
    }
    ~RandomTrees()
    {
        for (TOrnXmlNode* root : loose) {
            root->destroyChildren();
            delete root;
        }
    }

    // Every node of the document and of the loose roots, in document order.
    std::vector<TOrnXmlNode*> allNodes()
    {
        std::vector<TOrnXmlNode*> nodes = nodesInOrder(&document);
        for (TOrnXmlNode* root : loose)
            for (TOrnXmlNode* node : nodesInOrder(root))
                nodes.push_back(node);
        return nodes;
    }
    TOrnXmlNode* anyOf(const std::vector<TOrnXmlNode*>& nodes)
    {
        return nodes.at(random.bounded(int(nodes.size())));
    }
    QString anyName()
    {
        static const QStringList names{QStringLiteral("a"), QStringLiteral("b"),
                                       QStringLiteral("c"), QStringLiteral("")};
        return names.at(random.bounded(int(names.size())));
    }
    // A node moved into a tree is no loose root any more.
    void found(TOrnXmlNode* node)
    {
        loose.erase(std::remove(loose.begin(), loose.end(), node), loose.end());
    }
    // Every tree keeps its lists, parents and indexes in step; \a lookups checks the
    // lookups by name against the lists too.
    void check(bool lookups)
    {
        checkConsistent(&document);
        if (lookups)
            checkLookups(&document);
        for (TOrnXmlNode* root : loose) {
            QCOMPARE(root->parent(), &TOrnXmlNode::null);
            checkConsistent(root);
            if (lookups)
                checkLookups(root);
        }
    }

    QRandomGenerator random;
    TOrnXmlDocument document;
    std::vector<TOrnXmlNode*> loose;
    bool ok = false;
};

void EditingTest::randomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Moves, inserts, renames, removals and clones in random order: after each one every
// parent names the node that lists it and every index is the one its list gives.
void EditingTest::randomEdits()
{
    QFETCH(quint32, seed);
    RandomTrees trees(seed);
    QVERIFY(trees.ok);
    TOrnXmlDocument& document = trees.document;
    for (int step = 0; step < 400; ++step) {
        const std::vector<TOrnXmlNode*> nodes = trees.allNodes();
        TOrnXmlNode* node = trees.anyOf(nodes);
        TOrnXmlNode* other = trees.anyOf(nodes);
        if (other == &document)
            other = trees.anyOf(nodes);
        bool mayMove = other != &document;
        for (TOrnXmlNode* n = node; mayMove && !n->isNull(); n = n->parent())
            mayMove = n != other;
        switch (trees.random.bounded(6)) {
        case 0:
            QCOMPARE(node->appendChild(other), mayMove);
            if (mayMove)
                trees.found(other);
            break;
        case 1: {
            const int position = trees.random.bounded(node->childCount() + 3) - 1;
            const bool inRange = position >= 0 && position <= node->childCount();
            QCOMPARE(node->insertChild(position, other), mayMove && inRange);
            if (mayMove && inRange)
                trees.found(other);
            break;
        }
        case 2: {
            const bool listed = Peek::children(node).contains(other);
            QCOMPARE(node->removeChild(other), listed);
            if (listed)
                trees.loose.push_back(other);
            break;
        }
        case 3:
            if (TOrnXmlElement* element = node->toElement())
                element->setName(trees.anyName());
            break;
        case 4: {
            if (nodes.size() > 200 || node == &document)
                break;
            TOrnXmlNode* copy = node->clone();
            QCOMPARE(shape(copy), shape(node));
            trees.loose.push_back(copy);
            break;
        }
        case 5:
            if (TOrnXmlData* data = node->toData())
                data->setText(trees.anyName());
            break;
        }
        trees.check(false);
        if (QTest::currentTestFailed())
            break;
    }
}

QTEST_GUILESS_MAIN(EditingTest)
// Counts how many times nodes of its kind are deleted.
struct CountedData : TOrnXmlData
{
    CountedData(TOrnXmlNode* parent, int* deleted)
        : TOrnXmlData(parent, QStringLiteral("t")), mDeleted(deleted)
    {}
    ~CountedData() override { ++*mDeleted; }
    int* mDeleted;
};

// A document moved below another tree, or cloned there, owns its own tree: freeing the
// outer tree deletes the document, which frees what is below it, each node once.
void EditingTest::documentBelowATree()
{
    int deleted = 0;
    {
        DocumentNode outer;
        auto* inner = new TOrnXmlDocument;
        auto* element = new TOrnXmlElement(inner, QStringLiteral("e"));
        new CountedData(element, &deleted);
        new CountedData(inner, &deleted);
        auto* holder = new TOrnXmlElement(&outer, QStringLiteral("holder"));
        QVERIFY(holder->appendChild(inner));
        TOrnXmlNode* copy = holder->clone();
        QVERIFY(copy->childCount() == 1);
        QVERIFY(outer.appendChild(copy));
    }
    // The two originals; the clone's copies are of the library's own class.
    QCOMPARE(deleted, 2);
}

namespace {

// One row of insertBeforeAfter(): the keys of Fixture nodes, the shapes afterwards, and
// the key of the child's parent afterwards (empty for the null node).
void insertRow(const char* tag, bool after, const char* receiver, const char* child,
               const char* ref, bool result, const QString& rootShape, const QString& otherShape,
               const char* parent)
{
    QTest::newRow(tag) << after << QString::fromUtf8(receiver) << QString::fromUtf8(child)
                       << QString::fromUtf8(ref) << result << rootShape << otherShape
                       << QString::fromUtf8(parent);
}

QString shapeOf(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

void EditingTest::insertBeforeAfter_data()
{
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("ref");
    // Whether newChild comes back, else &null.
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootShape");
    QTest::addColumn<QString>("otherShape");
    QTest::addColumn<QString>("parent");

    const QString other = QStringLiteral("other");
    const QString root = kRootShape;
    const bool before = false;
    const bool after = true;

    // The refusals of appendChild(): nothing changes.
    insertRow("0 child", before, "a", "0", "b", false, root, kOtherShape, "");
    insertRow("the null node as child", after, "a", "null", "b", false, root, kOtherShape, "");
    insertRow("into the null node", before, "null", "x", "0", false, root, kOtherShape, "other");
    insertRow("after, into the null node", after, "null", "x", "null", false, root, kOtherShape,
              "other");
    insertRow("into itself", before, "a", "a", "0", false, root, kOtherShape, "root");
    insertRow("its parent into it", after, "b", "a", "t", false, root, kOtherShape, "root");
    insertRow("its root into a leaf", before, "t", "root", "0", false, root, kOtherShape, "");
    insertRow("a tree's top into its child", after, "x", "other", "0", false, root, kOtherShape,
              "");
    // A ref that this node does not list: the child is not taken out of its parent.
    insertRow("before a child of another node", before, "a", "x", "y", false, root, kOtherShape,
              "other");
    insertRow("after a grandchild", after, "a", "x", "t", false, root, kOtherShape, "other");
    insertRow("before the receiver itself", before, "a", "x", "a", false, root, kOtherShape,
              "other");
    insertRow("after a node without a parent", after, "a", "x", "loose", false, root, kOtherShape,
              "other");
    insertRow("a child before a node of another tree", before, "a", "b", "x", false, root,
              kOtherShape, "a");
    insertRow("itself as ref, listed elsewhere", before, "a", "x", "x", false, root, kOtherShape,
              "other");

    // Positions, for x from the other tree.
    insertRow("before the first", before, "a", "x", "b", true,
              shapeOf(R"([a(x b("t") c b) [0 y y]])"), other, "a");
    insertRow("before the middle", before, "a", "x", "c", true,
              shapeOf(R"([a(b("t") x c b) [0 y y]])"), other, "a");
    insertRow("before the last", before, "a", "x", "b2", true,
              shapeOf(R"([a(b("t") c x b) [0 y y]])"), other, "a");
    insertRow("after 0: at the end", after, "a", "x", "0", true,
              shapeOf(R"([a(b("t") c b x) [0 y y]])"), other, "a");
    insertRow("after the null node: at the end", after, "a", "x", "null", true,
              shapeOf(R"([a(b("t") c b x) [0 y y]])"), other, "a");
    insertRow("after the first", after, "a", "x", "b", true,
              shapeOf(R"([a(b("t") x c b) [0 y y]])"), other, "a");
    insertRow("after the last", after, "a", "x", "b2", true,
              shapeOf(R"([a(b("t") c b x) [0 y y]])"), other, "a");
    insertRow("before 0: at the beginning", before, "a", "x", "0", true,
              shapeOf(R"([a(x b("t") c b) [0 y y]])"), other, "a");
    insertRow("before the null node: at the beginning", before, "a", "x", "null", true,
              shapeOf(R"([a(x b("t") c b) [0 y y]])"), other, "a");
    insertRow("before 0 in an empty element", before, "c", "x", "0", true,
              shapeOf(R"([a(b("t") c(x) b) [0 y y]])"), other, "c");
    insertRow("after the null node in an empty element", after, "c", "x", "null", true,
              shapeOf(R"([a(b("t") c(x) b) [0 y y]])"), other, "c");
    // A third b: its index lists the three in the order of the child list.
    insertRow("a b between two", before, "a", "b3", "b2", true,
              shapeOf(R"([a(b("t") c b b) [0 y y]])"), kOtherShape, "a");
    insertRow("a b before two", before, "a", "b3", "0", true,
              shapeOf(R"([a(b b("t") c b) [0 y y]])"), kOtherShape, "a");

    // Within one parent, in both directions.
    insertRow("the last before the first", before, "a", "b2", "b", true,
              shapeOf(R"([a(b b("t") c) [0 y y]])"), kOtherShape, "a");
    insertRow("the first before the last", before, "a", "b", "b2", true,
              shapeOf(R"([a(c b("t") b) [0 y y]])"), kOtherShape, "a");
    insertRow("the first after the last", after, "a", "b", "b2", true,
              shapeOf(R"([a(c b b("t")) [0 y y]])"), kOtherShape, "a");
    insertRow("the last after the first", after, "a", "b2", "b", true,
              shapeOf(R"([a(b("t") b c) [0 y y]])"), kOtherShape, "a");
    insertRow("the first to the end", after, "a", "b", "0", true,
              shapeOf(R"([a(c b b("t")) [0 y y]])"), kOtherShape, "a");
    insertRow("the last to the beginning", before, "a", "b2", "null", true,
              shapeOf(R"([a(b b("t") c) [0 y y]])"), kOtherShape, "a");
    insertRow("before its next sibling", before, "a", "b", "c", true, root, kOtherShape, "a");
    insertRow("after its previous sibling", after, "a", "c", "b", true, root, kOtherShape, "a");
    insertRow("the last to the end", after, "a", "b2", "0", true, root, kOtherShape, "a");
    insertRow("the first to the beginning", before, "a", "b", "0", true, root, kOtherShape, "a");
    insertRow("before itself", before, "a", "c", "c", true, root, kOtherShape, "a");
    insertRow("after itself", after, "a", "c", "c", true, root, kOtherShape, "a");

    // A plain node with a 0 entry that lists y twice: y counts at its first entry.
    insertRow("before a node listed twice", before, "g", "x", "y", true,
              shapeOf(R"([a(b("t") c b) [0 x y y]])"), other, "g");
    insertRow("after a node listed twice", after, "g", "x", "y", true,
              shapeOf(R"([a(b("t") c b) [0 y x y]])"), other, "g");
    insertRow("before 0: before the 0 entry", before, "g", "x", "0", true,
              shapeOf(R"([a(b("t") c b) [x 0 y y]])"), other, "g");
    insertRow("after 0: after the last entry", after, "g", "x", "0", true,
              shapeOf(R"([a(b("t") c b) [0 y y x]])"), other, "g");
    insertRow("a node listed twice, before itself", before, "g", "y", "y", true, root, kOtherShape,
              "g");

    // From another parent, which lets go of every entry and keeps its index in step.
    insertRow("a node listed twice, into an element", before, "a", "y", "c", true,
              shapeOf(R"([a(b("t") y c b) [0]])"), kOtherShape, "a");
    insertRow("a text to another element", after, "c", "t", "0", true,
              shapeOf(R"([a(b c("t") b) [0 y y]])"), kOtherShape, "c");
    insertRow("an element to a plain node", before, "g", "b", "y", true,
              shapeOf(R"([a(c b) [0 b("t") y y]])"), kOtherShape, "g");
    insertRow("a comment after a text", after, "b", "note", "t", true,
              shapeOf(R"([a(b("t" !n) c b) [0 y y]])"), kOtherShape, "b");
    insertRow("an instruction before a text", before, "b", "pi", "t", true,
              shapeOf(R"([a(b(?p "t") c b) [0 y y]])"), kOtherShape, "b");
    insertRow("a whole tree below another", before, "b2", "other", "0", true,
              shapeOf(R"([a(b("t") c b(other(x))) [0 y y]])"), kOtherShape, "b2");
}

void EditingTest::insertBeforeAfter()
{
    QFETCH(bool, after);
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(QString, ref);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, otherShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    TOrnXmlNode* into = f.node(receiver);
    const TOrnXmlNode* refNode = f.node(ref);
    TOrnXmlNode* got = after ? into->insertAfter(node, refNode) : into->insertBefore(node, refNode);
    QCOMPARE(got, result ? node : &TOrnXmlNode::null);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), otherShape);
    if (node && !node->isNull())
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
    checkConsistent(f.root);
    checkConsistent(f.other);
    checkLookups(f.root);
    checkLookups(f.other);
    checkNullNodeUnchanged();
}

// After a move the lookups by name and the steps between siblings find the new order
// at once, in the receiver and in the parent it came from.
void EditingTest::insertKeepsLookups()
{
    const TOrnDomFilter& all = TOrnDomFilter::null();
    Fixture f;
    TOrnXmlNode* b3 = f.node(QStringLiteral("b3"));
    TOrnXmlNode* x = f.node(QStringLiteral("x"));

    QCOMPARE(f.a->insertBefore(b3, f.c), b3);
    QCOMPARE(f.a->childCount(QStringLiteral("b")), 3);
    QCOMPARE(f.a->child(QStringLiteral("b"), all, 1), b3);
    QCOMPARE(f.a->child(QStringLiteral("b"), all, 2), f.b2);
    QCOMPARE(f.b->nextSibling(), b3);
    QCOMPARE(b3->nextSibling(), f.c);
    QCOMPARE(f.c->previousSibling(), b3);

    // The first b, now before the c, moves behind everything: findChild() finds b3.
    QCOMPARE(f.a->insertAfter(f.b, f.b2), f.b);
    QCOMPARE(f.a->findChild(QStringLiteral("b"), all), b3);
    QCOMPARE(f.a->child(QStringLiteral("b"), all, 2), f.b);
    QCOMPARE(b3->previousSibling(), &TOrnXmlNode::null);
    QCOMPARE(f.b2->nextSibling(), f.b);
    QCOMPARE(f.b->nextSibling(), &TOrnXmlNode::null);

    // From the other tree, whose index lets go of it.
    QCOMPARE(f.a->insertBefore(x, nullptr), x);
    QCOMPARE(f.a->childNodes().constFirst(), x);
    QCOMPARE(f.a->findChild(QStringLiteral("x"), all), x);
    QCOMPARE(f.other->childCount(QStringLiteral("x")), 0);
    QCOMPARE(f.other->findChild(QStringLiteral("x"), all), &TOrnXmlNode::null);
    QCOMPARE(x->nextSibling(), b3);
    QCOMPARE(f.walk(f.a), QStringLiteral("b3 b2 b c x"));
    checkConsistent(f.root);
    checkLookups(f.root);
}

namespace {

// Counts each deletion in a tally, under the node's key, so that a test sees every node
// below a destroyed one deleted exactly once.
template <class Base> class Counted : public Base
{
public:
    template <class... Args>
    Counted(QHash<QString, int>* tally, const QString& key, Args&&... args)
        : Base(std::forward<Args>(args)...), mTally(tally), mKey(key)
    {
        mTally->insert(mKey, 0);
    }
    ~Counted() override { ++(*mTally)[mKey]; }

private:
    QHash<QString, int>* mTally;
    QString mKey;
};

// A tree of counted nodes below a plain root that is not counted:
//   root: [e1("t" f("u" !c) [n n] ?p) e3 e3 [i("v")]]
// (e1 and e3 are both named "e"; the plain node p1 lists n twice; root lists e3 twice;
// the last is a TOrnXmlDocument that owns i), and loose, an element of no tree, with a
// text.
class CountedTree
{
public:
    CountedTree()
    {
        mNodes.insert(QStringLiteral("0"), nullptr);
        mNodes.insert(QStringLiteral("null"), &TOrnXmlNode::null);
        mNodes.insert(QStringLiteral("root"), &root);
        TOrnXmlNode* e1 = make<TOrnXmlElement>("e1", &root, QStringLiteral("e"));
        make<TOrnXmlData>("d1", e1, QStringLiteral("t"));
        TOrnXmlNode* e2 = make<TOrnXmlElement>("e2", e1, QStringLiteral("f"));
        make<TOrnXmlData>("d2", e2, QStringLiteral("u"));
        make<TOrnXmlComment>("c1", e2, QStringLiteral("c"));
        TOrnXmlNode* p1 = make<TOrnXmlNode>("p1", e1);
        p1->addChild(make<TOrnXmlElement>("n", p1, QStringLiteral("n")));
        make<TOrnXmlProcessingInstruction>("pi1", e1, QStringLiteral("p"));
        root.addChild(make<TOrnXmlElement>("e3", &root, QStringLiteral("e")));
        auto* inner = new Counted<TOrnXmlDocument>(&tally, QStringLiteral("inner"));
        mNodes.insert(QStringLiteral("inner"), inner);
        QVERIFY(root.appendChild(inner));
        TOrnXmlNode* ie = make<TOrnXmlElement>("ie", inner, QStringLiteral("i"));
        make<TOrnXmlData>("id", ie, QStringLiteral("v"));
        loose = make<TOrnXmlElement>("loose", nullptr, QStringLiteral("loose"));
        make<TOrnXmlData>("ld", loose, QStringLiteral("w"));
    }
    ~CountedTree()
    {
        root.destroyChildren();
        loose->destroyChildren();
        delete loose;
    }
    CountedTree(const CountedTree&) = delete;
    CountedTree& operator=(const CountedTree&) = delete;

    TOrnXmlNode* node(const QString& key) const
    {
        Q_ASSERT(mNodes.contains(key));
        return mNodes.value(key);
    }

    // The keys of the nodes deleted so far, sorted, each as often as it was deleted.
    QString deleted() const
    {
        QStringList keys;
        for (auto it = tally.cbegin(); it != tally.cend(); ++it)
            for (int i = 0; i < it.value(); ++i)
                keys << it.key();
        keys.sort();
        return keys.join(QLatin1Char(' '));
    }

    QHash<QString, int> tally;
    TOrnXmlNode root;
    TOrnXmlNode* loose = nullptr;

private:
    template <class Base, class... Args> TOrnXmlNode* make(const char* key, Args&&... args)
    {
        auto* node = new Counted<Base>(&tally, QString::fromUtf8(key), std::forward<Args>(args)...);
        mNodes.insert(QString::fromUtf8(key), node);
        return node;
    }

    QHash<QString, TOrnXmlNode*> mNodes;
};

const QString kCountedShape = QStringLiteral(R"([e("t" f("u" !c) [n n] ?p) e e [i("v")]])");

} // namespace

void EditingTest::destroyChild_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("result");
    // The keys of the nodes deleted, sorted.
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("rootShape");

    // The refusals of removeChild(): nothing is deleted.
    QTest::newRow("0") << QStringLiteral("e1") << QStringLiteral("0") << false << QString()
                       << kCountedShape;
    QTest::newRow("the null node")
        << QStringLiteral("e1") << QStringLiteral("null") << false << QString() << kCountedShape;
    QTest::newRow("from the null node")
        << QStringLiteral("null") << QStringLiteral("d1") << false << QString() << kCountedShape;
    QTest::newRow("a grandchild") << QStringLiteral("e1") << QStringLiteral("d2") << false
                                  << QString() << kCountedShape;
    QTest::newRow("itself") << QStringLiteral("e1") << QStringLiteral("e1") << false << QString()
                            << kCountedShape;
    QTest::newRow("its parent") << QStringLiteral("e2") << QStringLiteral("e1") << false
                                << QString() << kCountedShape;
    QTest::newRow("a child of a sibling")
        << QStringLiteral("e2") << QStringLiteral("d1") << false << QString() << kCountedShape;
    QTest::newRow("a node of no tree")
        << QStringLiteral("e1") << QStringLiteral("loose") << false << QString() << kCountedShape;

    QTest::newRow("a text") << QStringLiteral("e1") << QStringLiteral("d1") << true
                            << QStringLiteral("d1")
                            << QStringLiteral(R"([e(f("u" !c) [n n] ?p) e e [i("v")]])");
    QTest::newRow("an instruction")
        << QStringLiteral("e1") << QStringLiteral("pi1") << true << QStringLiteral("pi1")
        << QStringLiteral(R"([e("t" f("u" !c) [n n]) e e [i("v")]])");
    QTest::newRow("an element with a text and a comment")
        << QStringLiteral("e1") << QStringLiteral("e2") << true << QStringLiteral("c1 d2 e2")
        << QStringLiteral(R"([e("t" [n n] ?p) e e [i("v")]])");
    QTest::newRow("a plain node listing a node twice")
        << QStringLiteral("e1") << QStringLiteral("p1") << true << QStringLiteral("n p1")
        << QStringLiteral(R"([e("t" f("u" !c) ?p) e e [i("v")]])");
    QTest::newRow("a child listed twice")
        << QStringLiteral("root") << QStringLiteral("e3") << true << QStringLiteral("e3")
        << QStringLiteral(R"([e("t" f("u" !c) [n n] ?p) [i("v")]])");
    QTest::newRow("a document and what it owns")
        << QStringLiteral("root") << QStringLiteral("inner") << true
        << QStringLiteral("id ie inner") << QStringLiteral(R"([e("t" f("u" !c) [n n] ?p) e e])");
    QTest::newRow("a whole branch")
        << QStringLiteral("root") << QStringLiteral("e1") << true
        << QStringLiteral("c1 d1 d2 e1 e2 n p1 pi1") << QStringLiteral(R"([e e [i("v")]])");
}

// The child goes, with each node below it deleted once; the rest of the tree stays in
// step; and freeing the rest afterwards deletes every other node once more, none twice.
void EditingTest::destroyChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(bool, result);
    QFETCH(QString, deleted);
    QFETCH(QString, rootShape);

    CountedTree tree;
    QCOMPARE(shape(&tree.root), kCountedShape);
    QStringList everything = tree.tally.keys();
    QCOMPARE(tree.node(receiver)->destroyChild(tree.node(child)), result);
    QCOMPARE(tree.deleted(), deleted);
    QCOMPARE(shape(&tree.root), rootShape);
    QCOMPARE(shape(tree.loose), QStringLiteral(R"(loose("w"))"));
    checkConsistent(&tree.root);
    checkLookups(&tree.root);
    checkNullNodeUnchanged();
    if (QTest::currentTestFailed())
        return;
    tree.root.destroyChildren();
    tree.loose->destroyChildren();
    // loose itself is left for the destructor.
    everything.removeOne(QStringLiteral("loose"));
    everything.sort();
    QCOMPARE(tree.deleted(), everything.join(QLatin1Char(' ')));
}

namespace {

// The node of a table row in a tree read from inline XML: "null" for the null node, an
// empty path for the document node, else the first node that the path selects.
TOrnXmlNode* target(TOrnXmlNode& document, const QString& path)
{
    if (path == QLatin1String("null"))
        return &TOrnXmlNode::null;
    if (path.isEmpty())
        return &document;
    return TOrnXmlXPath(path).selectNodes(&document).value(0);
}

} // namespace

void EditingTest::setTextOnAnyNode_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    // What write() gives after the declaration.
    QTest::addColumn<QByteArray>("written");
    // The children of the node afterwards.
    QTest::addColumn<int>("children");

    const QString text = QStringLiteral("new");
    // Nodes that hold no text this call sets: false, and nothing changes.
    QTest::newRow("the null node") << QByteArray("<e>old</e>") << QStringLiteral("null") << text
                                   << false << QByteArray("<e>old</e>") << 0;
    QTest::newRow("a plain node") << QByteArray("<e>old</e>") << QString() << text << false
                                  << QByteArray("<e>old</e>") << 1;
    QTest::newRow("an instruction")
        << QByteArray("<e><?p d?></e>") << QStringLiteral("e/processing-instruction()") << text
        << false << QByteArray("<e><?p d?></e>") << 0;

    // A data node's own text.
    // A comment's text, as its own setText() sets it.
    QTest::newRow("a comment") << QByteArray("<e><!--c--></e>") << QStringLiteral("e/comment()")
                               << text << true << QByteArray("<e><!--new--></e>") << 0;
    QTest::newRow("a data node") << QByteArray("<e>old</e>") << QStringLiteral("e/text()") << text
                                 << true << QByteArray("<e>new</e>") << 0;
    QTest::newRow("a data node, emptied") << QByteArray("<e>old</e>") << QStringLiteral("e/text()")
                                          << QString() << true << QByteArray("<e></e>") << 0;

    // An element: its first data child, else a new one at the end, but not for no text.
    QTest::newRow("an element with a text")
        << QByteArray("<e>old</e>") << QStringLiteral("e") << QStringLiteral("a<b") << true
        << QByteArray("<e>a&lt;b</e>") << 1;
    QTest::newRow("an element with a text, emptied")
        << QByteArray("<e>old</e>") << QStringLiteral("e") << QStringLiteral("") << true
        << QByteArray("<e></e>") << 1;
    QTest::newRow("an empty element") << QByteArray("<e/>") << QStringLiteral("e") << text << true
                                      << QByteArray("<e>new</e>") << 1;
    QTest::newRow("an empty element, empty text")
        << QByteArray("<e/>") << QStringLiteral("e") << QStringLiteral("") << true
        << QByteArray("<e></e>") << 0;
    QTest::newRow("an empty element, null text") << QByteArray("<e/>") << QStringLiteral("e")
                                                 << QString() << true << QByteArray("<e></e>") << 0;
    QTest::newRow("a comment, then a text")
        << QByteArray("<e><!--c-->old</e>") << QStringLiteral("e") << text << true
        << QByteArray("<e><!--c-->new</e>") << 2;
    QTest::newRow("a text, an element, a text")
        << QByteArray("<e>a<f/>b</e>") << QStringLiteral("e") << text << true
        << QByteArray("<e>new<f></f>b</e>") << 3;
    QTest::newRow("elements only") << QByteArray("<e><f/><g>t</g></e>") << QStringLiteral("e")
                                   << text << true << QByteArray("<e><f></f><g>t</g>new</e>") << 3;
    QTest::newRow("elements only, empty text")
        << QByteArray("<e><f/></e>") << QStringLiteral("e") << QStringLiteral("") << true
        << QByteArray("<e><f></f></e>") << 1;
    QTest::newRow("a comment only") << QByteArray("<e><!--c--></e>") << QStringLiteral("e") << text
                                    << true << QByteArray("<e><!--c-->new</e>") << 2;
}

void EditingTest::setTextOnAnyNode()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(QByteArray, written);
    QFETCH(int, children);

    DocumentNode document;
    QVERIFY(readWith(document, xml, kKeepBoth));
    TOrnXmlNode* node = target(document, path);
    QVERIFY(node);
    QCOMPARE(node->setText(text), result);
    QCOMPARE(writeToBytes(document), xmlDeclaration() + written);
    QCOMPARE(node->childCount(), children);
    if (result && node->toData())
        QCOMPARE(node->data(), text);
    checkConsistent(&document);
    checkLookups(&document);
    checkNullNodeUnchanged();
}

void EditingTest::setNameOnAnyNode_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("written");

    const QByteArray xml("<r><a/>t<!--c--><?p d?><b/><a/></r>");
    const QByteArray unchanged("<r><a></a>t<!--c--><?p d?><b></b><a></a></r>");
    const QString name = QStringLiteral("z");
    QTest::newRow("the null node") << xml << QStringLiteral("null") << name << false << unchanged;
    QTest::newRow("a plain node") << xml << QString() << name << false << unchanged;
    QTest::newRow("a data node") << xml << QStringLiteral("r/text()") << name << false << unchanged;
    QTest::newRow("a comment") << xml << QStringLiteral("r/comment()") << name << false
                               << unchanged;
    QTest::newRow("an instruction")
        << xml << QStringLiteral("r/processing-instruction()") << name << false << unchanged;

    QTest::newRow("a new name") << xml << QStringLiteral("r/a") << name << true
                                << QByteArray("<r><z></z>t<!--c--><?p d?><b></b><a></a></r>");
    QTest::newRow("a sibling's name, before it")
        << xml << QStringLiteral("r/a") << QStringLiteral("b") << true
        << QByteArray("<r><b></b>t<!--c--><?p d?><b></b><a></a></r>");
    QTest::newRow("a sibling's name, after it")
        << xml << QStringLiteral("r/b") << QStringLiteral("a") << true
        << QByteArray("<r><a></a>t<!--c--><?p d?><a></a><a></a></r>");
    QTest::newRow("the same name")
        << xml << QStringLiteral("r/b") << QStringLiteral("b") << true << unchanged;
    QTest::newRow("the top element, below a plain node")
        << xml << QStringLiteral("r") << name << true
        << QByteArray("<z><a></a>t<!--c--><?p d?><b></b><a></a></z>");
}

// Renamed in its parent's index too: a lookup by the new name finds it at its place
// among the others of that name, one by the old name no longer does.
void EditingTest::setNameOnAnyNode()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QByteArray, written);

    DocumentNode document;
    QVERIFY(readWith(document, xml, kKeepBoth));
    TOrnXmlNode* node = target(document, path);
    QVERIFY(node);
    const QString oldName = node->name();
    QCOMPARE(node->setName(name), result);
    QCOMPARE(node->name(), result ? name : oldName);
    QCOMPARE(writeToBytes(document), xmlDeclaration() + written);
    checkConsistent(&document);
    checkLookups(&document);
    if (TOrnXmlElement* parent = node->parent()->toElement()) {
        const auto named = [&](const QString& n) {
            QList<TOrnXmlNode*> nodes;
            for (long k = 0; k < parent->childCount(n); ++k)
                nodes << parent->child(n, TOrnDomFilter::null(), k);
            return nodes;
        };
        QVERIFY(named(node->name()).contains(node));
        if (result && oldName != name)
            QVERIFY(!named(oldName).contains(node));
    }
    checkNullNodeUnchanged();
}

void EditingTest::elementWithText_data()
{
    // "element": below an element alias; "plain": below the document node; "0" and
    // "null": unattached.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    // The element as write() gives it.
    QTest::addColumn<QByteArray>("element");

    const QString monospace = QStringLiteral("monospace");
    const QByteArray family("<family>monospace</family>");
    const QByteArray empty("<family></family>");
    QTest::newRow("no parent") << QStringLiteral("0") << monospace << family;
    QTest::newRow("no parent, no text") << QStringLiteral("0") << QString() << empty;
    QTest::newRow("the null node as parent") << QStringLiteral("null") << monospace << family;
    QTest::newRow("below an element") << QStringLiteral("element") << monospace << family;
    QTest::newRow("below an element, empty text")
        << QStringLiteral("element") << QStringLiteral("") << empty;
    QTest::newRow("below an element, null text") << QStringLiteral("element") << QString() << empty;
    QTest::newRow("below an element, markup in the text")
        << QStringLiteral("element") << QStringLiteral("a & <b>")
        << QByteArray("<family>a &amp; &lt;b&gt;</family>");
    QTest::newRow("below a plain node") << QStringLiteral("plain") << monospace << family;
}

void EditingTest::elementWithText()
{
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QByteArray, element);

    DocumentNode top;
    auto* alias = new TOrnXmlElement(&top, QStringLiteral("alias"));
    TOrnXmlNode* into = nullptr;
    if (parent == QLatin1String("null"))
        into = &TOrnXmlNode::null;
    else if (parent == QLatin1String("element"))
        into = alias;
    else if (parent == QLatin1String("plain"))
        into = &top;

    auto* family = new TOrnXmlElement(into, QStringLiteral("family"), text);
    QCOMPARE(family->name(), QStringLiteral("family"));
    const bool holdsText = !text.isEmpty();
    QCOMPARE(family->childCount(), holdsText ? 1 : 0);
    if (holdsText) {
        TOrnXmlNode* data = family->childNodes().constFirst();
        QVERIFY(data->toData());
        QCOMPARE(data->parent(), family);
        QCOMPARE(family->findChild(QStringLiteral("__data__"), TOrnDomFilter::null()), data);
    }
    QCOMPARE(family->text(), holdsText ? text : QString());
    checkConsistent(family);

    if (into && !into->isNull()) {
        QCOMPARE(family->parent(), into);
        QCOMPARE(into->childNodes().constLast(), family);
        const QByteArray aliasBytes = into == alias ? QByteArray("<alias>") + element + "</alias>"
                                                    : QByteArray("<alias></alias>") + element;
        QCOMPARE(writeToBytes(top), xmlDeclaration() + aliasBytes);
        if (into == alias) {
            QCOMPARE(alias->findChild(QStringLiteral("family"), TOrnDomFilter::null()), family);
            QCOMPARE(alias->childCount(QStringLiteral("family")), 1);
        }
        checkConsistent(&top);
        // Frees the data child with it, which the sanitizer build would report lost.
        QVERIFY(into->destroyChild(family));
    } else {
        QCOMPARE(family->parent(), &TOrnXmlNode::null);
        QCOMPARE(alias->childCount(), 0);
        QCOMPARE(top.childCount(), 1);
        QCOMPARE(writeToBytes(*family), xmlDeclaration() + element);
        family->destroyChildren();
        delete family;
    }
    QCOMPARE(writeToBytes(top), xmlDeclaration() + "<alias></alias>");
    checkNullNodeUnchanged();
}

// A chain of one-call edits on what a lookup did not find changes nothing and never
// crashes; the same chains on nodes that are there do their edits.
void EditingTest::chainsOnMissingNodes()
{
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<fontconfig><alias><family>serif</family>"
                               "<prefer><family>Serif</family></prefer></alias></fontconfig>"));
    const QByteArray before = writeToBytes(document);
    TOrnXmlNode* top = document.documentElement();
    TOrnXmlNode* alias = top->selectNode(QStringLiteral("alias"));
    TOrnXmlNode* family = top->selectNode(QStringLiteral("alias/family"));
    QCOMPARE(family->text(), QStringLiteral("serif"));
    const QString x = QStringLiteral("x");
    const QString nope = QStringLiteral("nope");

    QCOMPARE(top->selectNode(nope), &TOrnXmlNode::null);
    QVERIFY(!top->selectNode(nope)->setText(x));
    QVERIFY(!top->selectNode(nope)->setName(x));
    QVERIFY(!top->selectNode(QStringLiteral("alias/nope"))->selectNode(x)->setText(x));
    QVERIFY(!top->selectNode(QStringLiteral("alias/prefer/nope/family"))->setName(x));
    QVERIFY(top->selectNode(nope)->selectNodes(QStringLiteral("*")).isEmpty());
    QCOMPARE(top->selectNode(nope)->selectNode(QStringLiteral("/")), &TOrnXmlNode::null);
    QVERIFY(!top->selectNode(nope)->destroyChild(family));
    QCOMPARE(top->selectNode(nope)->insertBefore(family, nullptr), &TOrnXmlNode::null);
    QCOMPARE(top->selectNode(nope)->insertAfter(family, nullptr), &TOrnXmlNode::null);
    QCOMPARE(top->selectNode(nope)->cloneInto(top), &TOrnXmlNode::null);
    QCOMPARE(family->cloneInto(top->selectNode(nope)), &TOrnXmlNode::null);
    QVERIFY(!TOrnXmlXPath(nope).selectNode(top)->setText(x));
    // The missing node handed to a node that is there.
    QCOMPARE(alias->insertBefore(top->selectNode(nope), nullptr), &TOrnXmlNode::null);
    QCOMPARE(alias->insertAfter(top->selectNode(nope), family), &TOrnXmlNode::null);
    QVERIFY(!alias->destroyChild(top->selectNode(nope)));
    // A missing ref stands for the end after it, or for the beginning before it: family
    // goes last, then back to where it was.
    QCOMPARE(alias->insertAfter(family, top->selectNode(QStringLiteral("nope/family"))), family);
    QCOMPARE(alias->childNodes().constLast(), family);
    QCOMPARE(alias->insertBefore(family, top->selectNode(nope)), family);
    QCOMPARE(alias->childNodes().constFirst(), family);
    auto* unattached = new TOrnXmlElement(top->selectNode(nope), QStringLiteral("family"),
                                          QStringLiteral("monospace"));
    QCOMPARE(unattached->parent(), &TOrnXmlNode::null);
    unattached->destroyChildren();
    delete unattached;

    QCOMPARE(writeToBytes(document), before);
    checkConsistent(&document);
    checkNullNodeUnchanged();

    QVERIFY(top->selectNode(QStringLiteral("alias/prefer"))->setName(QStringLiteral("accept")));
    QVERIFY(top->selectNode(QStringLiteral("alias/family"))->setText(QStringLiteral("sans")));
    QVERIFY(
        top->selectNode(QStringLiteral("alias/accept/family"))->setText(QStringLiteral("Sans")));
    new TOrnXmlElement(top->selectNode(QStringLiteral("alias/accept")), QStringLiteral("family"),
                       QStringLiteral("monospace"));
    QCOMPARE(writeToBytes(document),
             xmlDeclaration()
                 + "<fontconfig><alias><family>sans</family><accept><family>Sans</family>"
                   "<family>monospace</family></accept></alias></fontconfig>");
    checkConsistent(&document);
}

void EditingTest::randomEditsInOneCall_data()
{
    randomEdits_data();
}

// The one-call edits in random order, with moves out of trees and copies into them:
// after each one the child list is the one the call describes, every parent names the
// node that lists it, and every index and lookup agrees with the lists.
void EditingTest::randomEditsInOneCall()
{
    QFETCH(quint32, seed);
    RandomTrees trees(seed);
    QVERIFY(trees.ok);
    TOrnXmlDocument& document = trees.document;
    QRandomGenerator& random = trees.random;
    const auto anyName = [&] { return trees.anyName(); };
    for (int step = 0; step < 400; ++step) {
        const std::vector<TOrnXmlNode*> nodes = trees.allNodes();
        const auto anyNode = [&] { return trees.anyOf(nodes); };
        TOrnXmlNode* node = anyNode();
        TOrnXmlNode* other = anyNode();
        if (other == &document)
            other = anyNode();
        bool mayMove = other != &document;
        for (TOrnXmlNode* n = node; mayMove && !n->isNull(); n = n->parent())
            mayMove = n != other;
        const QList<TOrnXmlNode*> before = Peek::children(node);
        TOrnXmlNode* ref = nullptr;
        switch (random.bounded(4)) {
        case 0:
            break;
        case 1:
            ref = &TOrnXmlNode::null;
            break;
        case 2:
            if (!before.isEmpty())
                ref = before.at(random.bounded(int(before.size())));
            break;
        case 3:
            ref = anyNode();
            break;
        }
        const bool refListed = !ref || ref->isNull() || before.contains(ref);
        const bool big = nodes.size() > 200;

        switch (random.bounded(8)) {
        case 0:
        case 1: {
            const bool after = random.bounded(2) == 1;
            const bool fromHere = other->parent() == node;
            TOrnXmlNode* got =
                after ? node->insertAfter(other, ref) : node->insertBefore(other, ref);
            const bool moves = mayMove && refListed;
            QCOMPARE(got, moves ? other : &TOrnXmlNode::null);
            QList<TOrnXmlNode*> expected = before;
            if (moves && other != ref) {
                if (fromHere)
                    expected.removeAll(other);
                if (!ref || ref->isNull())
                    expected.insert(after ? expected.size() : 0, other);
                else
                    expected.insert(expected.indexOf(ref) + (after ? 1 : 0), other);
            }
            QCOMPARE(Peek::children(node), expected);
            if (moves) {
                QCOMPARE(other->parent(), node);
                trees.found(other);
            }
            break;
        }
        case 2: {
            const bool listed = before.contains(other);
            QCOMPARE(node->destroyChild(other), listed);
            QCOMPARE(node->childCount(), int(before.size() - (listed ? before.count(other) : 0)));
            break;
        }
        case 3: {
            const QString text = anyName();
            TOrnXmlNode* firstData = nullptr;
            for (TOrnXmlNode* child : before)
                if (!firstData && child->toData())
                    firstData = child;
            const bool holds = node->toData() || node->toElement() || node->toComment();
            QCOMPARE(node->setText(text), holds);
            if (node->toData()) {
                QCOMPARE(node->data(), text);
            } else if (node->toElement() && firstData) {
                QCOMPARE(firstData->data(), text);
                QCOMPARE(Peek::children(node), before);
            } else if (node->toElement() && !text.isEmpty()) {
                QCOMPARE(node->childCount(), int(before.size()) + 1);
                QCOMPARE(Peek::children(node).constLast()->data(), text);
            } else {
                QCOMPARE(Peek::children(node), before);
            }
            break;
        }
        case 4: {
            const QString name = anyName();
            const QString oldName = node->name();
            QCOMPARE(node->setName(name), node->toElement() != nullptr);
            QCOMPARE(node->name(), node->toElement() ? name : oldName);
            break;
        }
        case 5: {
            if (big)
                break;
            auto* element = new TOrnXmlElement(node, anyName(), anyName());
            QCOMPARE(element->parent(), node);
            QCOMPARE(Peek::children(node).constLast(), element);
            break;
        }
        case 6: {
            if (big || node == &document)
                break;
            const QString was = shape(node);
            TOrnXmlNode* copy = node->cloneInto(other);
            QVERIFY(copy != node);
            QCOMPARE(copy->parent(), other);
            QCOMPARE(Peek::children(other).constLast(), copy);
            QCOMPARE(shape(copy), was);
            break;
        }
        case 7: {
            const bool listed = before.contains(other);
            QCOMPARE(node->removeChild(other), listed);
            if (listed)
                trees.loose.push_back(other);
            break;
        }
        }
        trees.check(true);
        if (QTest::currentTestFailed())
            break;
    }
}

// cloneInto(parent) appends a copy of the subtree as it stood before the call, also below
// itself, and leaves nothing behind where it answers &null.
void EditingTest::cloneIntoParent()
{
    TOrnXmlNode document;
    QVERIFY(readInto(document, "<r><a k='v'><b>t</b></a><c/></r>"));
    TOrnXmlNode* r = document.findChild(QString(), TOrnDomFilter());
    TOrnXmlNode* a = r->findChild(QStringLiteral("a"), TOrnDomFilter());
    TOrnXmlNode* c = r->findChild(QStringLiteral("c"), TOrnDomFilter());

    TOrnXmlNode* copy = a->cloneInto(c);
    QVERIFY(!copy->isNull() && copy != a);
    QCOMPARE(copy->parent(), c);
    QCOMPARE(c->findChild(QStringLiteral("a"), TOrnDomFilter()), copy);
    // Below its own source: the copy is of the subtree without itself.
    TOrnXmlNode* b = a->findChild(QStringLiteral("b"), TOrnDomFilter());
    TOrnXmlNode* inner = a->cloneInto(b);
    QCOMPARE(inner->parent(), b);
    QCOMPARE(writeToBytes(document), xmlDeclaration()
                                         + "<r><a k=\"v\"><b>t<a k=\"v\"><b>t</b></a></b></a>"
                                           "<c><a k=\"v\"><b>t</b></a></c></r>");
    checkConsistent(&document);

    // Refused by the parent's addChild(): the copy is freed (the sanitizers see a leak
    // otherwise), and the parent lists nothing.
    Recording refusing(true);
    QCOMPARE(a->cloneInto(&refusing), &TOrnXmlNode::null);
    QCOMPARE(refusing.calls, 1);
    QCOMPARE(refusing.childCount(), 0);

    // A parent whose addChild() throws: the copy is freed, and the exception reaches
    // the caller.
    struct Throwing : TOrnXmlNode
    {
        int addChild(TOrnXmlNode*) override { throw std::runtime_error("refused"); }
    };
    Throwing throwing;
    bool thrown = false;
    try {
        a->cloneInto(&throwing);
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(throwing.childCount(), 0);

    // An element whose addChild() refuses the text that setText() would add: false, and
    // the text is freed.
    struct Refusing : TOrnXmlElement
    {
        int addChild(TOrnXmlNode*) override { return -1; }
    };
    Refusing refusingElement;
    QVERIFY(!refusingElement.setText(QStringLiteral("t")));
    QCOMPARE(refusingElement.childCount(), 0);

    // No parent, or nothing to copy: nothing made.
    QCOMPARE(a->cloneInto(nullptr), &TOrnXmlNode::null);
    QCOMPARE(a->cloneInto(&TOrnXmlNode::null), &TOrnXmlNode::null);
    QCOMPARE(TOrnXmlNode::null.cloneInto(c), &TOrnXmlNode::null);
    QCOMPARE(c->childCount(), 1);
    checkNullNodeUnchanged();
    document.destroyChildren();
}

#include "tst_editing.moc"
