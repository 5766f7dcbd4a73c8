// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <type_traits>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <ornxml.h>

#include "filesizelimit.h"
#include "testdevices.h"
#include "testutil.h"

namespace {

// Counts its destructions, to see what the document frees and when.
class CountedNode : public TOrnXmlNode
{
public:
    // The counter is borrowed, and the destructor writes to it, so it must outlive the node. The
    // tests declare it before the document, or in an outer scope, for that reason.
    CountedNode(int* deletions, TOrnXmlNode* parent) : TOrnXmlNode(parent), mDeletions(deletions) {}
    ~CountedNode() override { ++*mDeletions; }

private:
    int* mDeletions;
};

// A caller's class that overrides the non-const virtual operations, and brings the const
// forms back into its own scope as the headers advise.
class Loud : public TOrnXmlElement
{
public:
    explicit Loud(TOrnXmlNode* parent) : TOrnXmlElement(parent, QStringLiteral("loud")) {}
    using TOrnXmlElement::childCount;
    using TOrnXmlElement::data;
    using TOrnXmlElement::type;
    // 7 is none of the codes that the node classes answer in constForms (1, 2 and 3), so seeing it
    // proves that the override was called.
    int type() override { return 7; }
    QString data() override { return QStringLiteral("LOUD"); }
    // Returns a number no real count here could be, and one that depends on the argument: "ab"
    // gives 200, "abc" 300. A result from the base class would be told apart at once.
    int childCount(const QString& name) override { return name.size() * 100; }
};

// One without the using declarations: its callers reach the const forms through a base.
class Quiet : public TOrnXmlData
{
public:
    // The stored text differs from what data() answers, so "quiet" in a result would mean that the
    // override had been passed by.
    Quiet() : TOrnXmlData(nullptr, QStringLiteral("quiet")) {}
    QString data() override { return QStringLiteral("hush"); }
};

// A plain node that answers a comment's code.
class CommentCoded : public TOrnXmlNode
{
public:
    // It is not derived from a comment class and keeps the plain node's name, so only the code
    // speaks for a comment.
    int type() override { return 4; }
};

// The QDebug is a temporary that ends with its statement and has written everything to the string
// by then, so the text is complete when it is returned. nospace() keeps a trailing space out of
// the result.
QString debugText(const TOrnXmlNode& node)
{
    QString text;
    QDebug(&text).nospace() << node;
    return text;
}

// Takes the pointer form of the operator, which must also cope with 0; the reference form above
// cannot be given one.
QString debugText(const TOrnXmlNode* node)
{
    QString text;
    QDebug(&text).nospace() << node;
    return text;
}

// A file that cannot be opened gives a marker instead of an empty array, so that a comparison
// fails visibly and a missing file is not taken for an empty one.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot open)");
}

// Creates the file or replaces its content. The QFile closes on return, so the bytes are out of
// its buffer before a caller reads the path again.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// QBuffer wants a pointer to a non-const array, hence the copy. Buffer and copy both end with this
// call, so a document loaded here must not need its device afterwards. Reads with the default
// options.
bool loadBytes(TOrnXmlDocument& document, const QByteArray& xml)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return document.load(buffer);
}

} // namespace

// QFETCH and addColumn pass values through QVariant, which needs the type declared. It has to
// stand outside any namespace and before the first use as a column.
Q_DECLARE_METATYPE(TOrnXmlNode::ReadOptions)

class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots as tests, in the order of declaration. A slot ending in _data
    // is not a test: it fills the table for the slot of the same name, which then runs once for
    // each row.
    void childNodesInDocumentOrder_data();
    void childNodesInDocumentOrder();
    void childNodesShareTheList();
    void childNodesIsAValue();

    void attributes_data();
    void attributes();
    void removeAttribute_data();
    void removeAttribute();

    void constForms();
    void constFormsCallOverrides();

    void documentIsAPlainNode();
    void loadReadsAndOwns();
    void loadErrors_data();
    void loadErrors();
    void loadFreesWhatItHeld_data();
    void loadFreesWhatItHeld();
    void loadTwice();
    void loadWithOptions_data();
    void loadWithOptions();
    void configurationRoundTrip();
    void destructorFrees();
    void documentElement();
    void save_data();
    void save();
    void saveFailures_data();
    void saveFailures();
    void saveAfterFailureClearsError();

    void debug_data();
    void debug();
    void debugNullAndZero();
    void debugCallerClasses();
    void debugKeepsStreamState();
    void debugThroughMessageHandler();
};

// --- childNodes ---------------------------------------------------------------------

void TestDocument::childNodesInDocumentOrder_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("empty element") << QByteArray("<a/>") << QStringList();
    QTest::newRow("one text") << QByteArray("<a>t</a>") << QStringList{"__data__"};
    // The index groups children by name; document order does not.
    QTest::newRow("names interleaved")
        << QByteArray("<a><b/><c/>t<b/><a/></a>") << QStringList{"b", "c", "__data__", "b", "a"};
}

void TestDocument::childNodesInDocumentOrder()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, names);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    // The document node holds the element as its child, so the search starts one level above the
    // node under test.
    const TOrnXmlNode& root = *document.findChild(QStringLiteral("a"), TOrnDomFilter());
    QStringList seen;
    for (TOrnXmlNode* child : root.childNodes())
        seen << child->name();
    QCOMPARE(seen, names);
    // The two sizes agree because a tree built by reading has no 0 entries. childNodesShareTheList
    // shows them apart, with 5 entries listed and 3 nodes returned.
    QCOMPARE(root.childNodes().size(), root.childCount());
}

void TestDocument::childNodesShareTheList()
{
    // Both children live on the stack and are declared after their parent, so they are destroyed
    // before it. Nothing in this test may destroy them through the parent.
    TOrnXmlNode plain;
    TOrnXmlElement a(&plain, QStringLiteral("a"));
    TOrnXmlElement b(&plain, QStringLiteral("b"));

    // Without 0 entries every result is the node's own list, shared.
    const QList<TOrnXmlNode*> kept = plain.childNodes();
    QCOMPARE(kept, (QList<TOrnXmlNode*>{&a, &b}));
    // A range-for binds the result as it is returned; its begin() must not copy it.
    auto&& range = plain.childNodes();
    (void)range.begin();
    // Equal addresses of the first entry mean that both lists use one block of memory.
    // constFirst() is used on both sides because a non-const access could itself detach the list
    // and spoil the comparison.
    QCOMPARE(&range.constFirst(), &kept.constFirst());

    // 0 entries, which a plain node may list, are left out; a repeated child is not.
    plain.addChild(nullptr);
    // The entries are now a, b, 0, a, 0: childCount() counts all five, while childNodes() drops
    // the two zeros and keeps the second a.
    plain.addChild(&a);
    plain.addChild(nullptr);
    QCOMPARE(plain.childCount(), 5);
    QCOMPARE(plain.childNodes(), (QList<TOrnXmlNode*>{&a, &b, &a}));
    // The list taken earlier still has its two entries, because QList copies on write: adding to
    // the node's list left this one with the old content.
    QCOMPARE(kept, (QList<TOrnXmlNode*>{&a, &b}));

    QVERIFY(TOrnXmlNode::null.childNodes().isEmpty());
    TOrnXmlNode onlyZeros;
    onlyZeros.addChild(nullptr);
    QVERIFY(onlyZeros.childNodes().isEmpty());
}

void TestDocument::childNodesIsAValue()
{
    DocumentNode document;
    QVERIFY(readInto(document, "<a><b/><c/></a>"));
    TOrnXmlNode* root = document.findChild(QStringLiteral("a"), TOrnDomFilter());
    const QList<TOrnXmlNode*> before = root->childNodes();
    // detach() takes the node out of the tree and hands it to the caller, who has to delete it.
    delete root->detach(QStringLiteral("b"), TOrnDomFilter());
    new TOrnXmlElement(root, QStringLiteral("d"));
    // The old list still has two entries, but the first now points to the deleted b. Only its size
    // and its second entry may be looked at from here on.
    QCOMPARE(before.size(), 2);
    QCOMPARE(before.at(1)->name(), QStringLiteral("c"));
    QStringList now;
    for (TOrnXmlNode* child : root->childNodes())
        now << child->name();
    QCOMPARE(now, (QStringList{"c", "d"}));
}

// --- attributes -----------------------------------------------------------------------

void TestDocument::attributes_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("none") << QByteArray("<a/>") << QStringList() << QStringList();
    QTest::newRow("empty value") << QByteArray("<a k=''/>") << QStringList{"k"} << QStringList{""};
    // Ascending by name, as they are written, whatever the document's order.
    QTest::newRow("document order is not kept")
        << QByteArray("<a z='1' b='2' m='3'/>") << QStringList{"b", "m", "z"}
        << QStringList{"2", "3", "1"};
}

void TestDocument::attributes()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    // A null name matches a child of any name, and the document element is the only child in these
    // inputs. The result is a plain node pointer, so the cast is checked before attributes() is
    // called.
    const auto* element =
        dynamic_cast<const TOrnXmlElement*>(document.findChild(QString(), TOrnDomFilter()));
    QVERIFY(element);
    const QMap<QString, QString>& attributes = element->attributes();
    QCOMPARE(attributes.keys(), keys);
    // QMap gives values() in the order of the keys, so the two lists match by position: z='1'
    // b='2' m='3' gives b, m, z and 2, 3, 1.
    QCOMPARE(attributes.values(), values);
    for (const QString& key : keys)
        QVERIFY(element->hasAttribute(key));
    QVERIFY(!element->hasAttribute(QStringLiteral("absent")));
    // A null name does not match any attribute, unlike a null child name, which matches them all
    // in childCount() and findChild().
    QVERIFY(!element->hasAttribute(QString()));
}

void TestDocument::removeAttribute_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArray>("written");

    // The test's element has v="1" and an empty k, set in that order but written by name, so k
    // comes first. Each row gives what is left of it after the removal.
    QTest::newRow("absent") << QStringLiteral("x") << false << QByteArray("<a k=\"\" v=\"1\"></a>");
    QTest::newRow("null name") << QString() << false << QByteArray("<a k=\"\" v=\"1\"></a>");
    QTest::newRow("present") << QStringLiteral("v") << true << QByteArray("<a k=\"\"></a>");
    QTest::newRow("present and empty")
        << QStringLiteral("k") << true << QByteArray("<a v=\"1\"></a>");
}

void TestDocument::removeAttribute()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QFETCH(QByteArray, written);

    TOrnXmlElement element(nullptr, QStringLiteral("a"));
    element.setAttribute(QStringLiteral("v"), QStringLiteral("1"));
    // A null value still creates the attribute, which is written as k="". The "present and empty"
    // row relies on this: removal answers whether the name was there, not whether it had a value.
    element.setAttribute(QStringLiteral("k"), QString());
    // Bound before the removal on purpose: it refers to the element's own map, so its size drops
    // from 2 to 1 once a name is removed.
    const QMap<QString, QString>& attributes = element.attributes();
    QCOMPARE(element.removeAttribute(name), removed);
    QVERIFY(!element.hasAttribute(name));
    QVERIFY(element.attribute(name).isNull());
    QCOMPARE(attributes.size(), removed ? 1 : 2); // the reference shows the change
    QCOMPARE(writeToBytes(element), xmlDeclaration() + written);
    // A second removal answers false in every row, since by now the name is absent whether or not
    // it was there at first.
    QVERIFY(!element.removeAttribute(name));
}

// --- const forms ----------------------------------------------------------------------

void TestDocument::constForms()
{
    DocumentNode document;
    QVERIFY(readInto(document, "<a k='v'><b/>text<b/></a>"));
    const TOrnXmlNode& root = *document.findChild(QStringLiteral("a"), TOrnDomFilter());
    const auto& element = static_cast<const TOrnXmlElement&>(root);
    // The children are b, text, b in document order, so index 1 is the data node.
    const TOrnXmlNode& text = *root.childNodes().at(1);
    const TOrnXmlNode& constDocument = document;
    const TOrnXmlNode& null = TOrnXmlNode::null;

    // The codes are 1 for a plain node or a document, 2 for an element and 3 for data. The calls
    // go through const references, so they use the const forms.
    QCOMPARE(constDocument.type(), 1);
    QCOMPARE(element.type(), 2);
    QCOMPARE(text.type(), 3);
    QCOMPARE(static_cast<const TOrnXmlData&>(text).type(), 3);
    QCOMPARE(root.childCount(), 3);
    QCOMPARE(element.childCount(), 3);
    QCOMPARE(element.childCount(QStringLiteral("b")), 2);
    QCOMPARE(element.childCount(QStringLiteral("c")), 0);
    // A null name counts the children of every name, the text included: 3, against 2 for "b".
    QCOMPARE(element.childCount(QString()), 3);
    QCOMPARE(element.data(), QStringLiteral("text"));
    QCOMPARE(static_cast<const TOrnXmlData&>(text).data(), QStringLiteral("text"));
    // Text content is gathered from a node's own data children, not from deeper levels. The
    // document's only child is the element, so its result is null although "text" stands below it.
    QVERIFY(constDocument.data().isNull());
    QCOMPARE(root.attribute(QStringLiteral("k")), QStringLiteral("v"));
    QCOMPARE(element.attributes().value(QStringLiteral("k")), QStringLiteral("v"));
    QCOMPARE(root.parent(), &document);
    QCOMPARE(constDocument.childNodes().size(), 1);
    QVERIFY(!root.isNull());
    // The shared null node answers like an empty plain node: code 1, no children and null data.
    // isNull() is what tells it from a real one.
    QVERIFY(null.isNull());
    QCOMPARE(null.type(), 1);
    QCOMPARE(null.childCount(), 0);
    QVERIFY(null.data().isNull());
}

void TestDocument::constFormsCallOverrides()
{
    TOrnXmlNode plain;
    auto* loud = new Loud(&plain);
    // Gives the element real text content, so that "LOUD" below can only come from the override
    // and not from its children.
    new TOrnXmlData(loud, QStringLiteral("ignored"));
    auto* quiet = new Quiet;
    plain.addChild(quiet);

    const TOrnXmlNode& asNode = *loud;
    const TOrnXmlElement& asElement = *loud;
    // Through a const Loud the using declarations matter: without them the overrides would hide
    // the const forms of the base, and these calls would not compile.
    const Loud& asLoud = *loud;
    QCOMPARE(asNode.type(), 7);
    QCOMPARE(asNode.data(), QStringLiteral("LOUD"));
    QCOMPARE(asElement.type(), 7);
    QCOMPARE(asElement.data(), QStringLiteral("LOUD"));
    QCOMPARE(asElement.childCount(QStringLiteral("ab")), 200);
    QCOMPARE(asLoud.data(), QStringLiteral("LOUD"));
    QCOMPARE(asLoud.childCount(QStringLiteral("abc")), 300);
    // The form without a name is not overridden, so this is the real number of children: the one
    // data node.
    QCOMPARE(asLoud.childCount(), 1);
    // Quiet hides the const data() with its own override, so a const call has to go through a
    // reference to a base class. Both bases still end in the override.
    const TOrnXmlNode& quietNode = *quiet;
    QCOMPARE(quietNode.data(), QStringLiteral("hush"));
    QCOMPARE(static_cast<const TOrnXmlData&>(*quiet).data(), QStringLiteral("hush"));
    // The text content of the parent asks its data children through the virtual call.
    QCOMPARE(static_cast<const TOrnXmlNode&>(plain).data(), QStringLiteral("hush"));
    // The children were made with new and the plain node is a local, so they are destroyed here,
    // before it goes out of scope.
    plain.destroyChildren();
}

// --- TOrnXmlDocument --------------------------------------------------------------------

void TestDocument::documentIsAPlainNode()
{
    // A document owns the tree below it, and a copy would give the same nodes a second owner. The
    // two checks are made at compile time.
    static_assert(!std::is_copy_constructible_v<TOrnXmlDocument>);
    static_assert(!std::is_copy_assignable_v<TOrnXmlDocument>);

    const QByteArray xml = "<a k='v'><b>t &amp; u</b><c/></a>";
    TOrnXmlDocument document;
    QCOMPARE(document.type(), 1);
    QCOMPARE(document.name(), QStringLiteral("__node__"));
    QVERIFY(document.errorString().isNull());
    QVERIFY(document.childNodes().isEmpty());
    QVERIFY(loadBytes(document, xml));
    DocumentNode plain;
    QVERIFY(readInto(plain, xml));
    // A document and a plain node that read the same input must write the same bytes, also through
    // the stream. The class adds loading, saving and ownership, not another format.
    QCOMPARE(writeToBytes(document), writeToBytes(plain));
    QCOMPARE(writeToLatin1Stream(document), writeToBytes(plain));
    // The dot separates the steps of the path, here from a to its child b. The text comes back
    // with the entity resolved: &amp; in the input is & in the tree.
    QCOMPARE(document.platformChildData(QStringLiteral("a.b")), QStringLiteral("t & u"));

    // Under an element it is filed as a plain node.
    TOrnXmlElement parent(nullptr, QStringLiteral("p"));
    parent.addChild(&document);
    QCOMPARE(parent.childCount(QStringLiteral("__node__")), 1);
}

void TestDocument::loadReadsAndOwns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("in.xml"));
    QVERIFY(writeFile(path, "<?xml version='1.0'?>\n<config><item n='1'/></config>\n"));

    TOrnXmlDocument document;
    QVERIFY(document.load(path));
    QVERIFY(document.errorString().isNull());
    QCOMPARE(document.errorLine(), 0);
    QCOMPARE(document.errorColumn(), 0);
    // The declaration and the line feeds around the element leave no nodes behind, so config is
    // the only child.
    QCOMPARE(document.childCount(), 1);
    QCOMPARE(document.documentElement()->name(), QStringLiteral("config"));
    QCOMPARE(document.documentElement()->parent(), &document);
}

void TestDocument::loadErrors_data()
{
    // The last column names the document element that is left after the failure, or is null if the
    // input failed before one was built.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("element");

    // Positions count from 1, as ornxml prints them for the same inputs.
    QTest::newRow("empty") << QByteArray() << 1 << 1 << QString();
    QTest::newRow("mismatched tag")
        << QByteArray("<a>\n  <b></a>") << 2 << 8 << QStringLiteral("a");
    QTest::newRow("junk after the element") << QByteArray("<a/>x") << 1 << 5 << QStringLiteral("a");
    // The six characters are well-formed so far, so the error is found at the end of the input,
    // one past the last of them: column 7.
    QTest::newRow("unclosed at the end") << QByteArray("<a><b>") << 1 << 7 << QStringLiteral("a");
}

void TestDocument::loadErrors()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, element);

    TOrnXmlDocument document;
    QVERIFY(!loadBytes(document, xml));
    QCOMPARE(document.errorLine(), line);
    QCOMPARE(document.errorColumn(), column);
    QVERIFY(!document.errorString().isEmpty());

    // The same message and position as read() gives, and as a check without a tree.
    DocumentNode plain;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    QString message;
    int readLine = 0;
    int readColumn = 0;
    // read() fills the caller's variables, while the document keeps the same three values for its
    // accessors. Both must tell the same story.
    QVERIFY(!plain.read(buffer, &message, &readLine, &readColumn));
    QCOMPARE(document.errorString(), message);
    QCOMPARE(document.errorLine(), readLine);
    QCOMPARE(document.errorColumn(), readColumn);
    TOrnXmlDocument checked;
    QBuffer again(&xml);
    again.open(QIODevice::ReadOnly);
    // check() parses and records the error as load() does but builds nothing, so the childCount()
    // below stays 0 even where load() leaves part of a tree.
    QVERIFY(!checked.check(again));
    QCOMPARE(checked.errorString(), message);
    QCOMPARE(checked.errorLine(), readLine);
    QCOMPARE(checked.errorColumn(), readColumn);
    QCOMPARE(checked.childCount(), 0);

    // What was built up to the error stays, and belongs to the document.
    if (element.isNull())
        QCOMPARE(document.documentElement(), &TOrnXmlNode::null);
    else
        QCOMPARE(document.documentElement()->name(), element);
}

void TestDocument::loadFreesWhatItHeld_data()
{
    QTest::addColumn<bool>("fromPath");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");

    QTest::newRow("device, well-formed") << false << QByteArray("<new/>") << true;
    QTest::newRow("device, not well-formed") << false << QByteArray("<new>") << false;
    QTest::newRow("path, well-formed") << true << QByteArray("<new/>") << true;
    // Here the empty xml means that the file is never written, so load() fails on opening it and
    // does not reach the parser.
    QTest::newRow("path, missing file") << true << QByteArray() << false;
}

void TestDocument::loadFreesWhatItHeld()
{
    QFETCH(bool, fromPath);
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("in.xml"));
    if (fromPath && !xml.isEmpty())
        QVERIFY(writeFile(path, xml));

    int deletions = 0;
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<old><x/></old>"));
    // One node goes below the document element and one beside it, so the count shows that both the
    // loaded tree and a caller's addition at the top level are freed.
    new CountedNode(&deletions, document.documentElement());
    new CountedNode(&deletions, &document);
    QCOMPARE(document.childCount(), 2);

    QCOMPARE(fromPath ? document.load(path) : loadBytes(document, xml), ok);
    // Both are gone in every row, even where the file cannot be opened: the old content is given
    // up whether or not the load succeeds.
    QCOMPARE(deletions, 2);
    QCOMPARE(document.errorString().isNull(), ok);
    // The input <new> fails but still leaves its element behind. Only the missing file leaves
    // nothing, and then the null node stands in.
    QCOMPARE(document.documentElement()->name(),
             xml.isEmpty() ? TOrnXmlNode::null.name() : QStringLiteral("new"));
    QCOMPARE(document.childCount(), xml.isEmpty() ? 0 : 1);
    if (fromPath && !ok) {
        // Opening the same path again yields the system's message for comparison, so the test does
        // not depend on its wording. A failure to open has no place in the text, so line and
        // column are 0.
        QFile missing(path);
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QCOMPARE(document.errorString(), missing.errorString());
        QCOMPARE(document.errorLine(), 0);
        QCOMPARE(document.errorColumn(), 0);
    }
}

void TestDocument::loadTwice()
{
    // Run under the sanitizers, this shows that a second load leaks nothing of the first.
    TOrnXmlDocument document;
    // Fails with two elements still open and leaves a partial tree with text and an attribute,
    // which the next load has to free.
    QVERIFY(!loadBytes(document, "<a><b>text</b><c k='v'>"));
    QCOMPARE(document.errorLine(), 1);
    QVERIFY(loadBytes(document, "<a><b>text</b><c k='v'/></a>"));
    QVERIFY(document.errorString().isNull());
    // The position of the earlier failure must not survive a load that succeeds.
    QCOMPARE(document.errorLine(), 0);
    QCOMPARE(document.errorColumn(), 0);
    QVERIFY(loadBytes(document, "<z/>"));
    QCOMPARE(document.childCount(), 1);
    QCOMPARE(document.documentElement()->name(), QStringLiteral("z"));
    // A device that fails part way.
    ChunkedDevice failing("<a><b>text</b></a>", 4, false, 8);
    failing.open(QIODevice::ReadOnly);
    // The message is the device's own and not one of the parser's, although the text also stops
    // early. What was read before the failure stays, as after a syntax error.
    QVERIFY(!document.load(failing));
    QCOMPARE(document.errorString(), QStringLiteral("simulated read failure"));
    QCOMPARE(document.documentElement()->name(), QStringLiteral("a"));
}

void TestDocument::loadWithOptions_data()
{
    QTest::addColumn<bool>("fromPath");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<TOrnXmlNode::ReadOptions>("options");
    QTest::addColumn<bool>("ok");
    // The document as write() gives it back.
    QTest::addColumn<QByteArray>("written");

    // The byte E9 is é in ISO-8859-1. Read as UTF-8 it would start a longer sequence, which the <
    // after it cannot continue, so without decoding the load fails and "caf" is all the text that
    // is kept. With decoding it is written as C3 A9.
    const QByteArray latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>";
    const QByteArray commented = "<!--c--><a><?p d?>x<!--e--></a>";
    // Both overloads of load() get the same four cases, and the row names tell them apart.
    for (bool fromPath : {false, true}) {
        const char* from = fromPath ? "path" : "device";
        QTest::addRow("%s, default", from) << fromPath << commented << TOrnXmlNode::ReadOptions()
                                           << true << QByteArray("<a>x</a>");
        QTest::addRow("%s, comments and instructions kept", from)
            << fromPath << commented
            << TOrnXmlNode::ReadOptions(TOrnXmlNode::KeepComments
                                        | TOrnXmlNode::KeepProcessingInstructions)
            << true << QByteArray("<!--c--><a><?p d?>x<!--e--></a>");
        QTest::addRow("%s, declared encoding not decoded", from)
            << fromPath << latin1 << TOrnXmlNode::ReadOptions() << false
            << QByteArray("<a>caf</a>");
        QTest::addRow("%s, declared encoding decoded", from)
            << fromPath << latin1 << TOrnXmlNode::ReadOptions(TOrnXmlNode::DecodeDeclaredEncoding)
            << true << QByteArray("<a>caf\xc3\xa9</a>");
    }
}

void TestDocument::loadWithOptions()
{
    QFETCH(bool, fromPath);
    QFETCH(QByteArray, xml);
    QFETCH(TOrnXmlNode::ReadOptions, options);
    QFETCH(bool, ok);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("in.xml"));
    // The input is prepared as a file and as a device in every row, because the device is needed
    // for the comparison with read() even when the document loads from the path.
    QVERIFY(writeFile(path, xml));
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    TOrnXmlDocument document;
    // What it held before goes in any case.
    QVERIFY(loadBytes(document, "<old/>"));
    QCOMPARE(fromPath ? document.load(path, options) : document.load(buffer, options), ok);
    QCOMPARE(document.errorString().isNull(), ok);
    // The failures in this table are all found by the parser, so a position is set exactly when
    // the load fails.
    QCOMPARE(document.errorLine() > 0, !ok);
    // Skips the declaration that write() puts first: <?xml version='1.0' encoding='utf-8' ?> is 39
    // characters, and the line feed makes 40.
    QCOMPARE(writeToBytes(document).mid(40), written);

    // The same as read() with the same options gives.
    DocumentNode plain;
    // In the device rows load() has already read the buffer to where it stopped, so it must be
    // rewound. In the path rows this changes nothing.
    QVERIFY(buffer.seek(0));
    QString message;
    QCOMPARE(plain.read(buffer, options, &message), ok);
    QCOMPARE(document.errorString(), message);
}

// A configuration as people write it: comments, an instruction, indentation of its
// own. Loaded with what it holds kept and saved indented, it comes out laid out, and
// from then on every load and save gives the same file.
void TestDocument::configurationRoundTrip()
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<!-- /etc/fonts/fonts.conf -->\n<fontconfig>\n"
                           "\t<!-- Font directory list -->\n\t<dir>/usr/share/fonts</dir>\n"
                           "\t<dir prefix=\"xdg\">fonts</dir>\n\n"
                           "\t<match target=\"pattern\"><test qual=\"any\" name=\"family\">"
                           "<string>mono</string></test>\n"
                           "\t\t<edit name=\"family\" mode=\"assign\">"
                           "<string>monospace</string></edit>\n\t</match>\n"
                           "\t<description>Fonts <b>of</b> the system</description>\n"
                           "</fontconfig>\n<?end of file?>\n";
    // The DOCTYPE is not kept, and the declaration is the writer's own. Attributes come out by
    // name, so qual, name turns into name, qual. The description stays on one line because it
    // mixes text and elements, where added white space would become part of the text.
    const QByteArray expected =
        "<?xml version='1.0' encoding='utf-8' ?>\n<!-- /etc/fonts/fonts.conf -->\n<fontconfig>\n"
        "  <!-- Font directory list -->\n  <dir>/usr/share/fonts</dir>\n"
        "  <dir prefix=\"xdg\">fonts</dir>\n  <match target=\"pattern\">\n"
        "    <test name=\"family\" qual=\"any\">\n      <string>mono</string>\n    </test>\n"
        "    <edit mode=\"assign\" name=\"family\">\n      <string>monospace</string>\n"
        "    </edit>\n  </match>\n  <description>Fonts <b>of</b> the system</description>\n"
        "</fontconfig>\n<?end of file?>\n";
    const TOrnXmlNode::ReadOptions options =
        TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QVERIFY(writeFile(path, xml));
    // The second round reads what the first one saved. Its blank text is now the writer's own
    // indentation, which must be replaced and not added to, or the file would grow with each
    // round.
    for (int round = 0; round < 2; ++round) {
        TOrnXmlDocument document;
        QVERIFY(document.load(path, options));
        QVERIFY(document.save(path, 2));
        QCOMPARE(fileContent(path), expected);
    }
}

void TestDocument::destructorFrees()
{
    int deletions = 0;
    {
        TOrnXmlDocument document;
        QVERIFY(loadBytes(document, "<a><b/></a>"));
        TOrnXmlNode* root = document.documentElement();
        new CountedNode(&deletions, root);
        // The inner node is made first, as a child of the document, and becomes the parent of the
        // outer one. With the node under the root that makes three, at three different places in
        // the tree.
        new CountedNode(&deletions, new CountedNode(&deletions, &document));
    }
    // Checked after the inner scope has closed, since it is the document's destructor that frees
    // them.
    QCOMPARE(deletions, 3);
}

void TestDocument::documentElement()
{
    TOrnXmlDocument document;
    // Without an element the result is the shared null node and not a 0 pointer, so a caller may
    // go on to name() without a check.
    QCOMPARE(document.documentElement(), &TOrnXmlNode::null);
    // Children given by the caller: 0 entries, text and plain nodes come before it.
    document.addChild(nullptr);
    new TOrnXmlData(&document, QStringLiteral("text"));
    new TOrnXmlNode(&document);
    QCOMPARE(document.documentElement(), &TOrnXmlNode::null);
    auto* first = new TOrnXmlElement(&document, QStringLiteral("first"));
    new TOrnXmlElement(&document, QStringLiteral("second"));
    // The first child that is an element wins, not the first child, and a second element does not
    // change that.
    QCOMPARE(document.documentElement(), first);
}

void TestDocument::save_data()
{
    QTest::addColumn<QByteArray>("xml");
    // -1: save(path); else save(path, indent).
    QTest::addColumn<int>("indent");
    QTest::addColumn<QByteArray>("saved");

    // The text beside <b/> makes this mixed content, so an indent adds no white space inside it,
    // only the line feed at the end of the file.
    const QByteArray mixed = "<a k='v'>caf\xc3\xa9 &lt;<b/></a>";
    const QByteArray mixedSaved = "<a k=\"v\">caf\xc3\xa9 &lt;<b></b></a>";
    QTest::newRow("mixed content") << mixed << -1 << mixedSaved;
    QTest::newRow("mixed content, indent 2") << mixed << 2 << mixedSaved + "\n";
    // The white space between the children is text in the tree. Without an indent, or with 0, it
    // is written back as it was; with 2 it gives way to the line breaks of the layout.
    const QByteArray nested = "<a>\n<b k='1'><c/></b>\t<d>x</d></a>";
    QTest::newRow("elements") << nested << -1
                              << QByteArray("<a>\n<b k=\"1\"><c></c></b>\t<d>x</d></a>");
    QTest::newRow("elements, indent 0")
        << nested << 0 << QByteArray("<a>\n<b k=\"1\"><c></c></b>\t<d>x</d></a>");
    QTest::newRow("elements, indent 2")
        << nested << 2 << QByteArray("<a>\n  <b k=\"1\">\n    <c></c>\n  </b>\n  <d>x</d>\n</a>\n");
}

void TestDocument::save()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, indent);
    QFETCH(QByteArray, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    QVERIFY(writeFile(path, "old content, longer than the new one will be......"));

    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, xml));
    // A negative indent selects the overload without that argument, so both forms of save() are
    // covered by one table.
    QVERIFY(indent < 0 ? document.save(path) : document.save(path, indent));
    QVERIFY(document.errorString().isNull());
    QCOMPARE(fileContent(path), xmlDeclaration() + saved);
    // The temporary file is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.xml"});

    // Loaded and saved again alike, the file stays as it is.
    TOrnXmlDocument again;
    QVERIFY(again.load(path));
    QVERIFY(indent < 0 ? again.save(path) : again.save(path, indent));
    QCOMPARE(fileContent(path), xmlDeclaration() + saved);
}

// Three ways to fail at different points: the directory takes no new file, the path cannot exist,
// or the data stops fitting while it is being written.
enum class SaveFailure { ReadOnlyDirectory, ParentIsAFile, DiskFull };
Q_DECLARE_METATYPE(SaveFailure)

void TestDocument::saveFailures_data()
{
    QTest::addColumn<SaveFailure>("failure");
    QTest::addColumn<int>("indent");

    QTest::newRow("directory not writable") << SaveFailure::ReadOnlyDirectory << 0;
    QTest::newRow("parent is a file") << SaveFailure::ParentIsAFile << 0;
    QTest::newRow("disk full part way") << SaveFailure::DiskFull << 0;
    QTest::newRow("disk full part way, indented") << SaveFailure::DiskFull << 2;
}

void TestDocument::saveFailures()
{
    QFETCH(SaveFailure, failure);
    QFETCH(int, indent);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "<old/>\n";
    QString path = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(writeFile(path, old));

    // Large enough that a write stops part way under the limit below.
    TOrnXmlDocument document;
    // An item takes 27 bytes plus the digits of its number, so 20000 of them exceed 560000 bytes,
    // far above the limit of 65536 set below.
    QByteArray xml = "<a>";
    for (int i = 0; i < 20000; ++i)
        xml += "<item n='" + QByteArray::number(i) + "'>some text</item>";
    xml += "</a>";
    QVERIFY(loadBytes(document, xml));

    // Starts as true, so that a case which could not set up its failure, and so never calls
    // save(), fails the check after the switch instead of passing it.
    bool saved = true;
    switch (failure) {
    case SaveFailure::ReadOnlyDirectory: {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // Permissions do not stop root: find out instead of failing.
        const bool stillWritable = writeFile(dir.filePath(QStringLiteral("probe")), "x");
        if (!stillWritable)
            saved = document.save(path, indent);
        // The permission is given back before either way out of this case, because the temporary
        // directory must be writable again for its files to be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (stillWritable) {
            // QSKIP without a second argument is not pedantic-clean with clang.
            QTest::qSkip("this user can write to a read-only directory", __FILE__, __LINE__);
            // The function only records the skip and then returns here, unlike the macro, so the
            // test has to leave by itself. Otherwise it would go on to the checks with nothing
            // saved.
            return;
        }
        break;
    }
    case SaveFailure::ParentIsAFile:
        // config.xml is a regular file, so nothing can be created below it. The path is then set
        // back, as the checks at the end look at that file.
        path = dir.filePath(QStringLiteral("config.xml/inner.xml"));
        saved = document.save(path, indent);
        path = dir.filePath(QStringLiteral("config.xml"));
        break;
    case SaveFailure::DiskFull: {
        // The braces end the life of the limit object before the checks below read the directory.
        const FileSizeLimit limit(64 * 1024);
        if (limit.active())
            saved = document.save(path, indent);
        break;
    }
    }
    QVERIFY(!saved);
    QVERIFY(!document.errorString().isEmpty());
    // A failed save has a message but no place in a text, so both numbers are 0.
    QCOMPARE(document.errorLine(), 0);
    QCOMPARE(document.errorColumn(), 0);
    // The old file must be whole after a failure at any point, and the listing below must show no
    // temporary file left beside it.
    QCOMPARE(fileContent(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"config.xml"});
}

void TestDocument::saveAfterFailureClearsError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TOrnXmlDocument document;
    QVERIFY(!loadBytes(document, "<a>"));
    QVERIFY(!document.errorString().isNull());
    // The directory does not exist and save() does not create it. The position left by the failed
    // load must go when the new error replaces it.
    QVERIFY(!document.save(dir.filePath(QStringLiteral("missing/out.xml"))));
    const QString failed = document.errorString();
    QVERIFY(!failed.isEmpty());
    QCOMPARE(document.errorLine(), 0);
    QVERIFY(document.save(dir.filePath(QStringLiteral("out.xml"))));
    QVERIFY(document.errorString().isNull());
    // The failed load left the element a in the tree. It is saved like any other, with its end
    // tag, so the file is well-formed although the input was not.
    QCOMPARE(fileContent(dir.filePath(QStringLiteral("out.xml"))), xmlDeclaration() + "<a></a>");
}

// --- QDebug ---------------------------------------------------------------------------

void TestDocument::debug_data()
{
    QTest::addColumn<QByteArray>("xml");
    // A dotted path from the document node, "" for it; "/N" after it takes the node's
    // child N in document order (platform selection never selects a comment or an
    // instruction).
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // A single child is counted as "1 child"; any other number, 0 included, takes "children".
    QTest::newRow("document") << QByteArray("<a><b/><c/></a>") << QString()
                              << QStringLiteral("TOrnXmlDocument(\"__node__\", 1 child)");
    QTest::newRow("empty element") << QByteArray("<a/>") << QStringLiteral("a")
                                   << QStringLiteral("TOrnXmlElement(\"a\", 0 children)");
    QTest::newRow("attributes in order of name")
        << QByteArray("<font size='10' platform='win32'>Segoe UI<b/></font>")
        << QStringLiteral("font")
        << QStringLiteral("TOrnXmlElement(\"font\", platform=\"win32\", size=\"10\", 2 children)");
    // Quotes inside a value are escaped, so the end of the value stays clear. e comes before k by
    // name, and its empty value is still shown.
    QTest::newRow("quotes in a value")
        << QByteArray("<a k='say \"hi\"' e=''/>") << QStringLiteral("a")
        << QStringLiteral("TOrnXmlElement(\"a\", e=\"\", k=\"say \\\"hi\\\"\", 0 children)");
    QTest::newRow("short text") << QByteArray("<a>Segoe UI</a>") << QStringLiteral("a.__data__")
                                << QStringLiteral("TOrnXmlData(\"__data__\", \"Segoe UI\", 0 "
                                                  "children)");
    // The limit is 40 characters: a text of exactly that length is shown whole, and the next row
    // has one more and is cut.
    QTest::newRow("text of 40 characters")
        << QByteArray("<a>" + QByteArray(40, 'x') + "</a>") << QStringLiteral("a.__data__")
        << QStringLiteral("TOrnXmlData(\"__data__\", \"%1\", 0 children)")
               .arg(QString(40, QLatin1Char('x')));
    // The dots stand outside the closing quote, so they cannot be taken for part of the text.
    QTest::newRow("text of 41 characters")
        << QByteArray("<a>" + QByteArray(40, 'x') + "y</a>") << QStringLiteral("a.__data__")
        << QStringLiteral("TOrnXmlData(\"__data__\", \"%1\"..., 0 children)")
               .arg(QString(40, QLatin1Char('x')));
    // U+1F600 in UTF-8, its two UTF-16 units at positions 39 and 40: both go.
    QTest::newRow("surrogate pair at the cut")
        << QByteArray("<a>" + QByteArray(39, 'x') + "\xf0\x9f\x98\x80yz</a>")
        << QStringLiteral("a.__data__")
        << QStringLiteral("TOrnXmlData(\"__data__\", \"%1\"..., 0 children)")
               .arg(QString(39, QLatin1Char('x')));
    QTest::newRow("line feed escaped")
        << QByteArray("<a>one\ntwo</a>") << QStringLiteral("a.__data__")
        << QStringLiteral("TOrnXmlData(\"__data__\", \"one\\ntwo\", 0 children)");

    // Comments and instructions, read with both kept: their texts shortened as a data
    // node's is.
    QTest::newRow("comment") << QByteArray("<a><!-- keep me --></a>") << QStringLiteral("a/0")
                             << QStringLiteral("TOrnXmlComment(\"__comment__\", \" keep me \", 0 "
                                               "children)");
    // The comment stands before the element, so it is child 0 of the document itself. An empty
    // text is shown as a pair of quotes and not left out.
    QTest::newRow("empty comment before the document element")
        << QByteArray("<!----><a/>") << QStringLiteral("/0")
        << QStringLiteral("TOrnXmlComment(\"__comment__\", \"\", 0 children)");
    QTest::newRow("comment of 41 characters")
        << QByteArray("<a><!--" + QByteArray(40, 'x') + "y--></a>") << QStringLiteral("a/0")
        << QStringLiteral("TOrnXmlComment(\"__comment__\", \"%1\"..., 0 children)")
               .arg(QString(40, QLatin1Char('x')));
    // The text t is child 0, the instruction child 1. The space after the target only separates
    // and is dropped, while the one before ?> belongs to the data and is kept.
    QTest::newRow("instruction")
        << QByteArray("<a>t<?php echo 1; ?></a>") << QStringLiteral("a/1")
        << QStringLiteral("TOrnXmlProcessingInstruction(\"__pi__\", \"php\", \"echo 1; \", 0 "
                          "children)");
    QTest::newRow("instruction without data after the document element")
        << QByteArray("<a/><?done?>") << QStringLiteral("/1")
        << QStringLiteral("TOrnXmlProcessingInstruction(\"__pi__\", \"done\", \"\", 0 children)");
    // Target and data are shortened separately, each to 40 characters and each with dots of its
    // own.
    QTest::newRow("instruction's target and data of 41 characters")
        << QByteArray("<a><?" + QByteArray(40, 't') + "u " + QByteArray(40, 'x') + "y?></a>")
        << QStringLiteral("a/0")
        << QStringLiteral("TOrnXmlProcessingInstruction(\"__pi__\", \"%1\"..., \"%2\"..., 0 "
                          "children)")
               .arg(QString(40, QLatin1Char('t')), QString(40, QLatin1Char('x')));
}

void TestDocument::debug()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    TOrnXmlDocument document;
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(
        document.load(buffer, TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions));
    // Empty parts are kept by split(): "" gives one empty step, "/0" gives an empty step and 0,
    // and "a/0" gives a and 0. An empty first step stands for the document node.
    const QStringList steps = path.split(QLatin1Char('/'));
    TOrnXmlNode* node = steps.first().isEmpty() ? &document : document.platformChild(steps.first());
    if (steps.size() > 1)
        node = node->childNodes().value(steps.last().toInt(), &TOrnXmlNode::null);
    // Catches a wrong path in the table: an index outside the list falls back to the null node
    // above, which would otherwise be shown as a valid result.
    QVERIFY(!node->isNull());
    QCOMPARE(debugText(*node), expected);
    QCOMPARE(debugText(node), expected);
    // A non-const node is shown the same way, not as operator bool's true.
    QString text;
    QDebug(&text).nospace() << *node;
    QCOMPARE(text, expected);
}

void TestDocument::debugNullAndZero()
{
    // Two kinds of nothing are kept apart: the shared null node, by reference or by its address,
    // shows as null, while a 0 pointer shows as 0x0 and must not be followed.
    QCOMPARE(debugText(TOrnXmlNode::null), QStringLiteral("TOrnXmlNode(null)"));
    QCOMPARE(debugText(&TOrnXmlNode::null), QStringLiteral("TOrnXmlNode(null)"));
    QCOMPARE(debugText(static_cast<const TOrnXmlNode*>(nullptr)),
             QStringLiteral("TOrnXmlNode(0x0)"));
    // A pointer to a derived class, not taken for a const void*.
    TOrnXmlElement* noElement = nullptr;
    QString text;
    QDebug(&text).nospace() << noElement;
    QCOMPARE(text, QStringLiteral("TOrnXmlNode(0x0)"));

    TOrnXmlNode plain;
    plain.addChild(nullptr);
    new TOrnXmlNode(&plain);
    // The number is that of childCount(), so the 0 entry counts as a child here although
    // childNodes() would leave it out.
    QCOMPARE(debugText(plain), QStringLiteral("TOrnXmlNode(\"__node__\", 2 children)"));
    plain.destroyChildren();
}

void TestDocument::debugCallerClasses()
{
    // Named by the code, with a caller's own code shown; the attributes come from the
    // element's map.
    TOrnXmlNode plain;
    Loud loud(&plain);
    loud.setAttribute(QStringLiteral("k"), QStringLiteral("v"));
    // No class name belongs to code 7, so the code itself is shown. The attributes still appear,
    // which a lookup by code alone would miss.
    QCOMPARE(debugText(loud), QStringLiteral("TOrnXmlNode(type 7, \"loud\", k=\"v\", 0 children)"));
    Quiet quiet;
    // The text shown is what the virtual data() answers, not the "quiet" the node was built with.
    QCOMPARE(debugText(quiet), QStringLiteral("TOrnXmlData(\"__data__\", \"hush\", 0 children)"));
    // A comment's text comes from the class, which a caller's node answering 4 is not.
    CommentCoded coded;
    // The label follows the code 4, but there is no text between the name and the number of
    // children.
    QCOMPARE(debugText(coded), QStringLiteral("TOrnXmlComment(\"__node__\", 0 children)"));
}

void TestDocument::debugKeepsStreamState()
{
    TOrnXmlElement element(nullptr, QStringLiteral("a"));
    const QString shown = QStringLiteral("TOrnXmlElement(\"a\", 0 children)");

    QString spaced;
    QDebug(&spaced) << element << 1;
    // The node is written without inner spaces, but the stream's own setting must be back
    // afterwards: a space follows the node and another follows the 1.
    QCOMPARE(spaced, shown + QStringLiteral(" 1 "));

    QString unquoted;
    {
        // This stream has a name, so the braces are needed to end it before the string is
        // compared.
        QDebug debug(&unquoted);
        debug.noquote() << &element << QStringLiteral("s");
    }
    // The name inside the node is quoted even on a stream set to noquote(), and the string after
    // it is not: the setting is put aside for the node and then restored.
    QCOMPARE(unquoted, shown + QStringLiteral(" s "));

    QString packed;
    QDebug(&packed).nospace() << static_cast<TOrnXmlNode*>(nullptr) << QStringLiteral("s");
    QCOMPARE(packed, QStringLiteral("TOrnXmlNode(0x0)\"s\""));
}

namespace {
// A message handler is a plain function without any state of its own, so the messages have to be
// collected in a variable outside the test.
QStringList sMessages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    sMessages << message;
}
} // namespace

void TestDocument::debugThroughMessageHandler()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<a k='v'/>"));
    TOrnXmlNode* root = document.documentElement();
    sMessages.clear();
    // Installed around the two messages only, and taken out before the comparison, so that output
    // of the test itself is not collected.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    qDebug() << *root;
    // Mixes a pointer and a reference in one message. Unlike the strings in debugKeepsStreamState,
    // a message passed to a handler has its trailing space removed, so the expected texts end at
    // the parenthesis.
    qDebug() << "root:" << root << "document:" << document;
    qInstallMessageHandler(previous);
    QCOMPARE(sMessages,
             (QStringList{QStringLiteral("TOrnXmlElement(\"a\", k=\"v\", 0 children)"),
                          QStringLiteral("root: TOrnXmlElement(\"a\", k=\"v\", 0 children) "
                                         "document: TOrnXmlDocument(\"__node__\", 1 child)")}));
}

// Runs the tests with a core application and no GUI. The moc file has to be included below because
// the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
