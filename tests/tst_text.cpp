#include <QByteArray>
#include <QString>
#include <QtTest>

#include <ornxml.h>

#include "querytrees.h"
#include "testutil.h"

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
};

void TestText::readElement_data()
{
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
    QTest::newRow("references resolved")
        << QByteArray("<e>a&amp;b&lt;&#x41;&#66;</e>") << QStringLiteral("a&b<AB");
    QTest::newRow("CDATA") << QByteArray("<e>x<![CDATA[<y>]]>z</e>") << QStringLiteral("x<y>z");
    QTest::newRow("non-ASCII") << QByteArray("<e>größe <c/>€</e>") << QStringLiteral("größe €");
    QTest::newRow("child named __data__")
        << QByteArray("<e>x<__data__>y</__data__>z</e>") << QStringLiteral("xyz");
    QTest::newRow("nested __data__")
        << QByteArray("<e>x<__data__>y<c>q</c><__data__>w</__data__></__data__>z</e>")
        << QStringLiteral("xywz");
    QTest::newRow("__data__ without text")
        << QByteArray("<e>x<__data__/>z</e>") << QStringLiteral("xz");
}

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
    QTest::newRow("plain, text listed twice") << "plain"
                                              << "#x a #x" << QStringLiteral("xx");
    QTest::newRow("element, in document order") << "element"
                                                << "#x a #y % #z" << QStringLiteral("xyz");
    QTest::newRow("element, text listed twice") << "element"
                                                << "#x a #x" << QStringLiteral("xx");
    QTest::newRow("element, blanks kept") << "element"
                                          << "#\n a #\t" << QStringLiteral("\n\t");
}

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
    QCOMPARE(plain.data(), QStringLiteral("xz"));

    // Through a base pointer the element still answers.
    TOrnXmlNode* asBase = e;
    QCOMPARE(asBase->data(), QStringLiteral("xyz"));
}

void TestText::nullNode()
{
    QVERIFY(TOrnXmlNode::null.data().isNull());
    DocumentNode doc;
    QVERIFY(doc.platformChildData("nothing").isNull());
    QVERIFY(doc.findChild("x", TOrnDomFilter())->data().isNull());
}

void TestText::dataNodeIgnoresChildren()
{
    DocumentNode doc;
    auto* d = new TOrnXmlData(&doc, QStringLiteral("own"));
    new TOrnXmlData(d, QStringLiteral("child"));
    auto* e = new TOrnXmlElement(d, QStringLiteral("e"));
    new TOrnXmlData(e, QStringLiteral("deep"));
    QCOMPARE(d->data(), QStringLiteral("own"));
    QCOMPARE(doc.data(), QStringLiteral("own"));

    TOrnXmlData nullText(nullptr, QString());
    QVERIFY(nullText.data().isNull());
    TOrnXmlData blank(nullptr, QStringLiteral(" \n "));
    QCOMPARE(blank.data(), QStringLiteral(" \n "));
}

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
    TOrnXmlNode* first = e->detach("__data__", TOrnDomFilter());
    QCOMPARE(first->data(), QStringLiteral("one"));
    QCOMPARE(e->data(), QStringLiteral("twothree"));
    delete first;
    TOrnXmlNode* a = e->detach("a", TOrnDomFilter());
    QCOMPARE(e->data(), QStringLiteral("twothree"));
    delete a;
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
