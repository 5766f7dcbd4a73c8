// SPDX-License-Identifier: MIT
#include <QByteArray>
#include <QString>
#include <QThread>
#include <QtTest>

#include <memory>

#include <ornxml.h>

#include "querytrees.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// An element of the caller's own class whose text content is its own.
class BracketingElement : public TOrnXmlElement
{
public:
    using TOrnXmlElement::TOrnXmlElement;
    // The brackets show where this element's text lands in a larger result, and the counter how
    // often it was asked. The base version is called by its qualified name, since a plain data()
    // would call itself.
    QString data() override
    {
        ++calls;
        return QLatin1Char('[') + TOrnXmlElement::data() + QLatin1Char(']');
    }
    int calls = 0;
};

// A text node of the caller's own class.
class ShoutingData : public TOrnXmlData
{
public:
    using TOrnXmlData::TOrnXmlData;
    // Upper case marks the text as having passed through this override: a stored "s" has to come
    // out as "S".
    QString data() override
    {
        ++calls;
        return TOrnXmlData::data().toUpper();
    }
    int calls = 0;
};

// A subclass that keeps the library's text content.
class PlainSubclassElement : public TOrnXmlElement
{
public:
    using TOrnXmlElement::TOrnXmlElement;
};

// A plain node of the caller's own class that files itself under "__data__".
class NamedAsData : public TOrnXmlNode
{
public:
    using TOrnXmlNode::TOrnXmlNode;
    // Gives a node that is neither a text nor an element the name by which an element picks its
    // text children, so that name and type can be told apart.
    QString name() const override { return QStringLiteral("__data__"); }
};

} // namespace

// The tests pin down what data() returns: a text node gives its own text, an element joins its
// children named "__data__" in document order, and a plain node joins its text node children.
// Where nothing contributes, the result is null.
class TestText : public QObject
{
    Q_OBJECT

private slots:
    void readElement_data();
    void readElement();
    void built_data();
    void built();
    void dataElementChildByName();
    void nullNode();
    void dataNodeIgnoresChildren();
    void askingTwiceChangesNothing();
    void followsDetach();
    void callersClassesInTheChain();
    void deepDataElements();
};

void TestText::readElement_data()
{
    // A default QString() in the text column means a null result, which readElement() tells apart
    // from an empty one.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text"); // of the document element

    QTest::newRow("empty element") << QByteArray("<e/>") << QString();
    QTest::newRow("empty element, end tag") << QByteArray("<e></e>") << QString();
    QTest::newRow("child elements only") << QByteArray("<e><c>y</c><d/></e>") << QString();
    QTest::newRow("text only") << QByteArray("<e>x</e>") << QStringLiteral("x");
    QTest::newRow("child text not taken")
        << QByteArray("<e>x<c>y</c>z</e>") << QStringLiteral("xz");
    QTest::newRow("deeper text not taken")
        << QByteArray("<e>x<c>y<d>w</d></c>z</e>") << QStringLiteral("xz");
    QTest::newRow("white space kept exactly")
        << QByteArray("<e>\n  <c/>\n</e>") << QStringLiteral("\n  \n");
    QTest::newRow("blanks around text")
        << QByteArray("<e>  lead\t and trail  </e>") << QStringLiteral("  lead\t and trail  ");
    // The references come out as characters: &#x41; is hexadecimal for A and &#66; decimal for B.
    QTest::newRow("references resolved")
        << QByteArray("<e>a&amp;b&lt;&#x41;&#66;</e>") << QStringLiteral("a&b<AB");
    QTest::newRow("CDATA") << QByteArray("<e>x<![CDATA[<y>]]>z</e>") << QStringLiteral("x<y>z");
    QTest::newRow("non-ASCII") << QByteArray("<e>größe <c/>€</e>") << QStringLiteral("größe €");
    QTest::newRow("child named __data__")
        << QByteArray("<e>x<__data__>y</__data__>z</e>") << QStringLiteral("xyz");
    // An element named "__data__" counts as text and applies the same rule to its own children: y
    // and w are taken, q inside c is not, so x, yw and z give "xywz".
    QTest::newRow("nested __data__")
        << QByteArray("<e>x<__data__>y<c>q</c><__data__>w</__data__></__data__>z</e>")
        << QStringLiteral("xywz");
    QTest::newRow("__data__ without text")
        << QByteArray("<e>x<__data__/>z</e>") << QStringLiteral("xz");
}

// Two strings compare equal when one is null and the other empty, so nullness is compared on its
// own.
void TestText::readElement()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);

    DocumentNode doc;
    QVERIFY(readInto(doc, xml));
    TOrnXmlNode* e = doc.findChild(QString(), TOrnDomFilter());
    QCOMPARE(e->name(), QStringLiteral("e"));
    const QString got = e->data();
    QCOMPARE(got, text);
    QCOMPARE(got.isNull(), text.isNull());
    // The document node holds only the element.
    QVERIFY(doc.data().isNull());
}

void TestText::built_data()
{
    // In the children column "#" starts a text, as "#x" gives x; a letter alone is an element and
    // 0 an entry without a node. "plain" and "element" name the kind of the node that is asked.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain, no children") << "plain"
                                        << "" << QString();
    QTest::newRow("plain, only elements") << "plain"
                                          << "a % b" << QString();
    QTest::newRow("plain, only 0 entries") << "plain"
                                           << "0 0" << QString();
    QTest::newRow("element, no children") << "element"
                                          << "" << QString();
    QTest::newRow("element, only elements") << "element"
                                            << "a % b" << QString();
    // Texts that add nothing leave the result null, as no text at all does.
    QTest::newRow("plain, only empty texts") << "plain"
                                             << "# a #" << QString();
    QTest::newRow("element, only empty texts") << "element"
                                               << "# a #" << QString();

    QTest::newRow("plain, in document order") << "plain"
                                              << "#x a #y % #z" << QStringLiteral("xyz");
    QTest::newRow("plain, 0 entries skipped") << "plain"
                                              << "0 #x 0 a 0 #y 0" << QStringLiteral("xy");
    // A text is added at each place where the list has it, so "#x a #x" gives "xx" and not "x".
    QTest::newRow("plain, text listed twice") << "plain"
                                              << "#x a #x" << QStringLiteral("xx");
    QTest::newRow("element, in document order") << "element"
                                                << "#x a #y % #z" << QStringLiteral("xyz");
    QTest::newRow("element, text listed twice") << "element"
                                                << "#x a #x" << QStringLiteral("xx");
    QTest::newRow("element, blanks kept") << "element"
                                          << "#\n a #\t" << QStringLiteral("\n\t");
}

// The rows ask plain nodes and elements for the same kinds of child lists, as the two choose their
// children by different rules but have to agree wherever no element is named "__data__".
void TestText::built()
{
    QFETCH(QString, kind);
    QFETCH(QString, children);
    QFETCH(QString, text);

    QueryTree tree(kind, children);
    const QString got = tree.root->data();
    QCOMPARE(got, text);
    QCOMPARE(got.isNull(), text.isNull());
}

void TestText::dataElementChildByName()
{
    // The element takes its children by the name "__data__", the plain node by type.
    DocumentNode doc;
    auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
    TOrnXmlNode* x = new TOrnXmlData(e, QStringLiteral("x"));
    auto* named = new TOrnXmlElement(e, QStringLiteral("__data__"));
    new TOrnXmlData(named, QStringLiteral("y"));
    TOrnXmlNode* z = new TOrnXmlData(e, QStringLiteral("z"));
    QCOMPARE(e->data(), QStringLiteral("xyz"));
    QCOMPARE(named->data(), QStringLiteral("y"));

    TOrnXmlNode plain;
    plain.addChild(x);
    plain.addChild(named);
    plain.addChild(z);
    // The element between the texts has the fitting name but is no text node, so the plain node
    // passes over it: "xz", where the element e gave "xyz".
    QCOMPARE(plain.data(), QStringLiteral("xz"));

    // Through a base pointer the element still answers.
    TOrnXmlNode* asBase = e;
    // Still "xyz" after the same nodes were added to the plain one: adding them there has not
    // taken them out of e.
    QCOMPARE(asBase->data(), QStringLiteral("xyz"));
}

void TestText::nullNode()
{
    // Asking for text is allowed where there is no node: the shared null node answers with a null
    // string, and so does what a search without a match returns, so callers need not test the
    // pointer first.
    QVERIFY(TOrnXmlNode::null.data().isNull());
    DocumentNode doc;
    QVERIFY(doc.platformChildData("nothing").isNull());
    QVERIFY(doc.findChild("x", TOrnDomFilter())->data().isNull());
}

// A text node answers with the string it was given, whatever hangs below it. The document, too,
// gets just "own", as it takes the text of its child and does not go deeper by itself.
void TestText::dataNodeIgnoresChildren()
{
    DocumentNode doc;
    auto* d = new TOrnXmlData(&doc, QStringLiteral("own"));
    new TOrnXmlData(d, QStringLiteral("child"));
    auto* e = new TOrnXmlElement(d, QStringLiteral("e"));
    new TOrnXmlData(e, QStringLiteral("deep"));
    QCOMPARE(d->data(), QStringLiteral("own"));
    QCOMPARE(doc.data(), QStringLiteral("own"));

    // A null text stays null and white space is not trimmed. These nodes have no parent and live
    // on the stack.
    TOrnXmlData nullText(nullptr, QString());
    QVERIFY(nullText.data().isNull());
    TOrnXmlData blank(nullptr, QStringLiteral(" \n "));
    QCOMPARE(blank.data(), QStringLiteral(" \n "));
}

// Asking must leave the tree as it is: the number of children and the written bytes are compared
// before and after. The expected text is "\n x" and "z\n" from around c, followed by w out of the
// "__data__" element.
void TestText::askingTwiceChangesNothing()
{
    DocumentNode doc;
    QVERIFY(readInto(doc, "<e a='1'>\n x<c>y</c>z\n<__data__>w</__data__></e>"));
    TOrnXmlNode* e = doc.findChild(QString(), TOrnDomFilter());
    const QByteArray written = writeToBytes(doc);
    const int count = e->childCount();

    const QString first = e->data();
    const QString second = e->data();
    QCOMPARE(first, QStringLiteral("\n xz\nw"));
    QCOMPARE(second, first);
    QCOMPARE(e->childCount(), count);
    QCOMPARE(writeToBytes(doc), written);
    QCOMPARE(doc.data(), doc.data());
}

void TestText::followsDetach()
{
    DocumentNode doc;
    QVERIFY(readInto(doc, "<e>one<a/>two<b/>three</e>"));
    TOrnXmlNode* e = doc.findChild(QString(), TOrnDomFilter());
    QCOMPARE(e->data(), QStringLiteral("onetwothree"));
    // Text nodes go by the name "__data__", so this takes out the first of them, "one", and the
    // element's text shrinks to "twothree". A detached node belongs to the caller, who deletes it.
    // Detaching the element a later leaves the text as it is.
    TOrnXmlNode* first = e->detach("__data__", TOrnDomFilter());
    QCOMPARE(first->data(), QStringLiteral("one"));
    QCOMPARE(e->data(), QStringLiteral("twothree"));
    delete first;
    TOrnXmlNode* a = e->detach("a", TOrnDomFilter());
    QCOMPARE(e->data(), QStringLiteral("twothree"));
    delete a;
}

void TestText::callersClassesInTheChain()
{
    // e: x, __data__ (a caller's class: y, __data__: w, z), v, __data__ (keeps the
    // library's text content: a caller's text node, a plain node named __data__), u
    DocumentNode doc;
    auto* e = new TOrnXmlElement(&doc, QStringLiteral("e"));
    new TOrnXmlData(e, QStringLiteral("x"));
    auto* bracketing = new BracketingElement(e, QStringLiteral("__data__"));
    new TOrnXmlData(bracketing, QStringLiteral("y"));
    auto* inner = new TOrnXmlElement(bracketing, QStringLiteral("__data__"));
    new TOrnXmlData(inner, QStringLiteral("w"));
    new TOrnXmlElement(inner, QStringLiteral("c")); // another name: not taken
    new TOrnXmlData(bracketing, QStringLiteral("z"));
    new TOrnXmlData(e, QStringLiteral("v"));
    auto* keeping = new PlainSubclassElement(e, QStringLiteral("__data__"));
    auto* shouting = new ShoutingData(keeping, QStringLiteral("s"));
    // Attached after construction: while it is built it answers the name "__node__".
    auto* plain = new NamedAsData(nullptr);
    keeping->addChild(plain);
    new TOrnXmlData(plain, QStringLiteral("p"));
    new TOrnXmlElement(plain, QStringLiteral("__data__")); // a plain node takes only texts
    new TOrnXmlData(e, QStringLiteral("u"));

    // Piece by piece: x, then [ywz] from the overriding element with w out of its inner one, v,
    // then S from the shouting text and p from the plain node, and u. Each override has to be
    // honoured, however deep it sits.
    QCOMPARE(e->data(), QStringLiteral("x[ywz]vSpu"));
    // The counters are read before the direct calls below, which raise them again. One query of e
    // must ask each override exactly once.
    QCOMPARE(bracketing->calls, 1);
    QCOMPARE(shouting->calls, 1);
    QCOMPARE(keeping->data(), QStringLiteral("Sp"));
    QCOMPARE(bracketing->data(), QStringLiteral("[ywz]"));
}

void TestText::deepDataElements()
{
    // A million elements named "__data__", each inside the one before; every thousandth
    // holds a text before and after the next, the innermost holds "deep", and one of
    // the caller's class sits half way down. All of it on a 512 KiB stack.
    constexpr int depth = 1000000;
    QString expected;
    QString after;
    QString got;
    // Starts at -1, so the check for 1 also fails if the count is not filled in.
    int bracketingCalls = -1;
    // The tree is built, asked and destroyed in here, so tearing down a million levels has to
    // manage with the small stack as well. The results are copied to variables outside, and the
    // checks run after the tree is gone.
    runOnSmallStack([&] {
        DocumentNode doc;
        auto* top = new TOrnXmlElement(&doc, QStringLiteral("r"));
        TOrnXmlElement* current = top;
        BracketingElement* bracketing = nullptr;
        const QString dataName = QStringLiteral("__data__");
        for (int level = 0; level < depth; ++level) {
            // True for 1000 of the levels. At 0 and 1000 the text begins "<0<1000" and ends
            // "1000>0>": the parts before are appended on the way down, and the parts behind
            // prepended, since an inner one comes out first.
            const bool marked = level % 1000 == 0;
            if (marked) {
                const QString before = QLatin1Char('<') + QString::number(level);
                new TOrnXmlData(current, before);
                expected += before;
            }
            TOrnXmlElement* next;
            // Level 500000 is a marked one too. Its own texts belong to the parent, so they lie
            // outside the brackets: "[" follows "<500000", and "]" is prepended after "500000>" to
            // stand in front of it.
            if (level == depth / 2) {
                next = bracketing = new BracketingElement(current, dataName);
                expected += QLatin1Char('[');
            } else {
                next = new TOrnXmlElement(current, dataName);
            }
            if (marked) {
                const QString behind = QString::number(level) + QLatin1Char('>');
                new TOrnXmlData(current, behind);
                after.prepend(behind);
            }
            if (next == bracketing)
                after.prepend(QLatin1Char(']'));
            current = next;
        }
        new TOrnXmlData(current, QStringLiteral("deep"));
        expected += QStringLiteral("deep") + after;

        got = top->data();
        bracketingCalls = bracketing->calls;
    });
    QCOMPARE(bracketingCalls, 1);
    QCOMPARE(got.size(), expected.size());
    // Compared in a plain condition, so a mismatch does not print the long strings; the sizes
    // checked before give a first hint.
    QVERIFY(got == expected);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
