// SPDX-License-Identifier: MIT
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <ornxml.h>

#include "testutil.h"

Q_DECLARE_METATYPE(TOrnDomFilter)

namespace {

// Reads the conditions of a filter back, and builds filters that no text can express.
class FilterProbe : public TOrnDomFilter
{
public:
    explicit FilterProbe(const TOrnDomFilter& filter) : TOrnDomFilter(filter) {}

    // key, value, key, value, ...
    QStringList flat() const
    {
        QStringList out;
        for (const TOrnDomFilterItem& item : mItems)
            out << item.key << item.value;
        return out;
    }

    const QList<TOrnDomFilterItem>& items() const { return mItems; }

    static TOrnDomFilter with(const QString& key, const QString& value)
    {
        FilterProbe probe{TOrnDomFilter()};
        probe.mItems.append(TOrnDomFilterItem(key, value));
        return probe;
    }
};

QStringList flat(const TOrnDomFilter& filter)
{
    return FilterProbe(filter).flat();
}

QStringList pieces(const QString& text)
{
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

class TestFilter : public QObject
{
    Q_OBJECT

private slots:
    void fromString_data();
    void fromString();
    void fromUtf8_data() { fromString_data(); }
    void fromUtf8();
    void fromPieces_data() { fromString_data(); }
    void fromPieces();
    void parseReplaces_data() { fromString_data(); }
    void parseReplaces();
    void invalidPieces_data();
    void invalidPieces();
    void invalidPiecesAgreeWithParse_data() { fromString_data(); }
    void invalidPiecesAgreeWithParse();
    void prefixedAttributeLookup();
    void listForm_data();
    void listForm();
    void match_data();
    void match();
    void equality_data();
    void equality();
    void copiesAreValues_data();
    void copiesAreValues();
    void surrogates_data();
    void surrogates();
    void detachWithSurrogates();
    void nullFilter();
    void nullFilterNeverChanges_data();
    void nullFilterNeverChanges();
    void nullFilterWhileOthersRead();
    void parseOnSeveralThreads();
};

void TestFilter::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("null") << QString() << QStringList();
    QTest::newRow("empty") << QString(QLatin1String("")) << QStringList();
    QTest::newRow("separators only") << QStringLiteral(";;;") << QStringList();
    QTest::newRow("blank") << QStringLiteral(" ") << QStringList();

    // Pieces that are no condition
    QTest::newRow("blank around =") << QStringLiteral("id = 3") << QStringList();
    QTest::newRow("blank before =") << QStringLiteral("id =3") << QStringList();
    QTest::newRow("no key") << QStringLiteral("=3") << QStringList();
    QTest::newRow("no =") << QStringLiteral("id") << QStringList();
    QTest::newRow("leading blank") << QStringLiteral(" id=3") << QStringList();
    QTest::newRow("leading line feed") << QStringLiteral("\nid=3") << QStringList();
    QTest::newRow("dot in key") << QStringLiteral("x.y=3") << QStringList();

    // Conditions
    QTest::newRow("two conditions")
        << QStringLiteral("id=3;type=font") << QStringList{"id", "3", "type", "font"};
    QTest::newRow("= in value") << QStringLiteral("k=v=w") << QStringList{"k", "v=w"};
    QTest::newRow("empty value") << QStringLiteral("id=") << QStringList{"id", ""};
    QTest::newRow("doubled and trailing ;")
        << QStringLiteral("id=3;;type=font;") << QStringList{"id", "3", "type", "font"};
    QTest::newRow("leading ;") << QStringLiteral(";id=3") << QStringList{"id", "3"};
    QTest::newRow("trailing blank kept") << QStringLiteral("id=3 ") << QStringList{"id", "3 "};
    QTest::newRow("blanks in value") << QStringLiteral("k= a = b ") << QStringList{"k", " a = b "};
    QTest::newRow("key of - _ and digits")
        << QStringLiteral("a-b_c9=1") << QStringList{"a-b_c9", "1"};
    QTest::newRow("digit key") << QStringLiteral("3=x") << QStringList{"3", "x"};
    QTest::newRow("dash key") << QStringLiteral("-=x") << QStringList{"-", "x"};
    QTest::newRow("non-ASCII key") << QStringLiteral("größe=1") << QStringList{"größe", "1"};
    // Keys name attributes as they are written, prefixes included.
    QTest::newRow("colon in key") << QStringLiteral("ns:id=3") << QStringList{"ns:id", "3"};
    QTest::newRow("xml:lang key") << QStringLiteral("xml:lang=en;id=3")
                                  << QStringList{"xml:lang", "en", "id", "3"};
    QTest::newRow("key starting with a colon") << QStringLiteral(":a=1") << QStringList{":a", "1"};
    QTest::newRow("colon after =") << QStringLiteral("k=a:b") << QStringList{"k", "a:b"};
    QTest::newRow("Cyrillic key") << QStringLiteral("ключ=знач") << QStringList{"ключ", "знач"};
    QTest::newRow("line feed in value") << QStringLiteral("k=a\nb") << QStringList{"k", "a\nb"};
    QTest::newRow("value ending in line feed")
        << QStringLiteral("k=a\n") << QStringList{"k", "a\n"};
    QTest::newRow("dropped piece between")
        << QStringLiteral("id=3;bad;type=font") << QStringList{"id", "3", "type", "font"};
    QTest::newRow("repeated key") << QStringLiteral("id=3;id=4")
                                  << QStringList{"id", "3", "id", "4"};
    QTest::newRow("order kept") << QStringLiteral("b=2;a=1") << QStringList{"b", "2", "a", "1"};
}

void TestFilter::fromString()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    const TOrnDomFilter filter(text);
    QCOMPARE(flat(filter), items);
    // An empty value is a value, not a missing one.
    const FilterProbe probe(filter);
    for (const TOrnDomFilterItem& item : probe.items()) {
        QVERIFY(!item.key.isNull());
        QVERIFY(!item.value.isNull());
    }
}

void TestFilter::fromUtf8()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    const QByteArray utf8 = text.toUtf8();
    const TOrnDomFilter filter(text.isNull() ? static_cast<const char*>(nullptr)
                                             : utf8.constData());
    QCOMPARE(flat(filter), items);
}

void TestFilter::fromPieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    QCOMPARE(flat(TOrnDomFilter(pieces(text))), items);
    QVERIFY(TOrnDomFilter(pieces(text)) == TOrnDomFilter(text));
}

void TestFilter::parseReplaces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    TOrnDomFilter filter("old=1;older=2");
    filter.parse(text);
    QCOMPARE(flat(filter), items);

    TOrnDomFilter fromList("old=1");
    fromList.parse(pieces(text));
    QCOMPARE(flat(fromList), items);
}

void TestFilter::invalidPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("invalid");

    QTest::newRow("null") << QString() << QStringList();
    QTest::newRow("empty") << QStringLiteral("") << QStringList();
    QTest::newRow("separators only") << QStringLiteral(";;") << QStringList();
    QTest::newRow("all conditions") << QStringLiteral("a=1;xml:lang=en;k=") << QStringList();

    QTest::newRow("one piece, no =") << QStringLiteral("id") << QStringList{"id"};
    QTest::newRow("as written, blanks kept")
        << QStringLiteral("a=1; id=3;b=2;id = 3 ") << QStringList{" id=3", "id = 3 "};
    QTest::newRow("in order, empty pieces left out")
        << QStringLiteral(";x;;a=1;=2;y.z=3;") << QStringList{"x", "=2", "y.z=3"};
    QTest::newRow("blank piece") << QStringLiteral("a=1; ") << QStringList{" "};
    QTest::newRow("lone surrogate in a key")
        << units({'k', 0xD800, '=', 'v'}) << QStringList{units({'k', 0xD800, '=', 'v'})};
    QTest::newRow("lone surrogate in a value") << units({'k', '=', 0xD800}) << QStringList();
}

void TestFilter::invalidPieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, invalid);

    QCOMPARE(TOrnDomFilter::invalidPieces(text), invalid);
}

void TestFilter::invalidPiecesAgreeWithParse()
{
    QFETCH(QString, text);

    // Every piece is either a condition of the filter or listed, never both, in order.
    QStringList conditions;
    QStringList invalid;
    for (const QString& piece : pieces(text)) {
        if (TOrnDomFilter(QStringList{piece}) == TOrnDomFilter())
            invalid.append(piece);
        else
            conditions.append(piece);
    }
    QCOMPARE(TOrnDomFilter::invalidPieces(text), invalid);
    QVERIFY(TOrnDomFilter(conditions) == TOrnDomFilter(text));
}

void TestFilter::prefixedAttributeLookup()
{
    // A filter on a prefixed attribute selects by it, instead of dropping its only piece
    // and so selecting the first child.
    DocumentNode document;
    QVERIFY(readInto(document, "<doc><t xml:lang='de'>Hallo</t><t xml:lang='en'>Hello</t></doc>"));
    TOrnXmlNode* doc = document.findChild(QStringLiteral("doc"), TOrnDomFilter::null());
    QCOMPARE(doc->findChild(QStringLiteral("t"), TOrnDomFilter("xml:lang=en"))->data(),
             QStringLiteral("Hello"));
    QCOMPARE(doc->findChild(QStringLiteral("t"), TOrnDomFilter("xml:lang=de"))->data(),
             QStringLiteral("Hallo"));
    QVERIFY(doc->findChild(QStringLiteral("t"), TOrnDomFilter("xml:lang=fr"))->isNull());
    QVERIFY(TOrnDomFilter::invalidPieces(QStringLiteral("xml:lang=en")).isEmpty());
}

void TestFilter::listForm_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("no strings") << QStringList() << QStringList();
    QTest::newRow("one empty string") << QStringList{""} << QStringList();
    QTest::newRow("one null string") << QStringList{QString()} << QStringList();
    QTest::newRow("leading blank") << QStringList{" a=1"} << QStringList();
    QTest::newRow("; kept in value") << QStringList{"a=1;b=2"} << QStringList{"a", "1;b=2"};
    QTest::newRow("two strings") << QStringList{"a=1", "b=2"} << QStringList{"a", "1", "b", "2"};
    QTest::newRow("dropped and kept") << QStringList{"", "x", "a=1", "=2"} << QStringList{"a", "1"};
}

void TestFilter::listForm()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, items);

    QCOMPARE(flat(TOrnDomFilter(list)), items);
    TOrnDomFilter parsed("z=9");
    parsed.parse(list);
    QCOMPARE(flat(parsed), items);
}

void TestFilter::match_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("node");           // element, plain, data or null
    QTest::addColumn<QStringList>("attributes"); // name, value, ... of an element
    QTest::addColumn<bool>("accepts");
    const auto row = [](const char* tag, const QString& filter, const QString& node,
                        const QStringList& attributes, bool accepts) {
        QTest::newRow(tag) << filter << node << attributes << accepts;
    };

    // The empty filter accepts every node
    row("null text, null node", QString(), "null", {}, true);
    row("empty text, plain node", "", "plain", {}, true);
    row("empty text, data node", "", "data", {}, true);
    row("empty text, bare element", "", "element", {}, true);
    row("no condition, plain node", "x", "plain", {}, true);
    row("no condition, element", " id=3", "element", {"id", "9"}, true);

    // A condition rejects every node without attributes
    row("id=3, null node", "id=3", "null", {}, false);
    row("id=3, plain node", "id=3", "plain", {}, false);
    row("id=3, data node", "id=3", "data", {}, false);
    row("id=3, element without id", "id=3", "element", {"k", "3"}, false);

    row("id=3, id 3", "id=3", "element", {"id", "3"}, true);
    row("id=3, id 03", "id=3", "element", {"id", "03"}, false);
    row("id=3, id 3 and more", "id=3", "element", {"id", "3", "type", "font"}, true);
    row("key case", "Id=3", "element", {"id", "3"}, false);
    row("value case", "type=Font", "element", {"type", "font"}, false);
    row("trailing blank, id 3", "id=3 ", "element", {"id", "3"}, false);
    row("trailing blank, id 3 ", "id=3 ", "element", {"id", "3 "}, true);
    row("= in value", "k=v=w", "element", {"k", "v=w"}, true);
    row("non-ASCII key", "größe=1", "element", {"größe", "1"}, true);
    row("prefixed key", "xml:lang=en", "element", {"xml:lang", "en"}, true);
    row("prefixed key, other value", "xml:lang=en", "element", {"xml:lang", "de"}, false);
    row("prefixed key, only the local name there", "xml:lang=en", "element", {"lang", "en"}, false);
    row("local name, only the prefixed one there", "lang=en", "element", {"xml:lang", "en"}, false);
    row("line feed in value", "k=a\nb", "element", {"k", "a\nb"}, true);
    row("line feed in value, first line only", "k=a\nb", "element", {"k", "a"}, false);
    row("all conditions met", "id=3;type=font", "element", {"id", "3", "type", "font"}, true);
    row("one condition missed", "id=3;type=font", "element", {"id", "3", "type", "bold"}, false);

    // An empty value rejects every node
    row("empty value, id empty", "id=", "element", {"id", ""}, false);
    row("empty value, no id", "id=", "element", {}, false);
    row("empty value, id 3", "id=", "element", {"id", "3"}, false);
    row("empty value, plain node", "id=", "plain", {}, false);

    // A key asked for twice
    row("same key, two values", "id=3;id=4", "element", {"id", "3"}, false);
    row("same key, two values, other order", "id=4;id=3", "element", {"id", "3"}, false);
    row("same key, same value twice", "id=3;id=3", "element", {"id", "3"}, true);
}

void TestFilter::match()
{
    QFETCH(QString, filter);
    QFETCH(QString, node);
    QFETCH(QStringList, attributes);
    QFETCH(bool, accepts);

    TOrnXmlNode plain;
    TOrnXmlData data(nullptr, QStringLiteral("id=3"));
    TOrnXmlElement element(nullptr, QStringLiteral("e"));
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
        element.setAttribute(attributes.at(i), attributes.at(i + 1));
    TOrnXmlNode* target = node == QLatin1String("element") ? &element
                          : node == QLatin1String("plain") ? &plain
                          : node == QLatin1String("data")  ? static_cast<TOrnXmlNode*>(&data)
                                                           : &TOrnXmlNode::null;

    TOrnDomFilter parsed(filter);
    QCOMPARE(parsed.match(target), accepts);
    QCOMPARE(TOrnDomFilter(pieces(filter)).match(target), accepts);
    // Matching reads the node and nothing else: asking again gives the same answer.
    QCOMPARE(parsed.match(target), accepts);
}

void TestFilter::equality_data()
{
    QTest::addColumn<TOrnDomFilter>("left");
    QTest::addColumn<TOrnDomFilter>("right");
    QTest::addColumn<bool>("equal");

    QTest::newRow("two empty") << TOrnDomFilter() << TOrnDomFilter() << true;
    QTest::newRow("empty and null()") << TOrnDomFilter() << TOrnDomFilter::null() << true;
    QTest::newRow("null text and empty text")
        << TOrnDomFilter(QString()) << TOrnDomFilter(QLatin1String("")) << true;
    QTest::newRow("no condition and empty") << TOrnDomFilter("x") << TOrnDomFilter() << true;
    QTest::newRow("dropped pieces and empty")
        << TOrnDomFilter(" id=3;=3") << TOrnDomFilter() << true;
    QTest::newRow("empty and one condition") << TOrnDomFilter() << TOrnDomFilter("a=1") << false;

    QTest::newRow("text and list")
        << TOrnDomFilter("a=1;b=2") << TOrnDomFilter(QStringList{"a=1", "b=2"}) << true;
    QTest::newRow("QString and const char*")
        << TOrnDomFilter(QStringLiteral("größe=1")) << TOrnDomFilter("größe=1") << true;
    QTest::newRow("dropped pieces ignored")
        << TOrnDomFilter("a=1;;x;b=2;") << TOrnDomFilter("a=1;b=2") << true;
    QTest::newRow("order matters") << TOrnDomFilter("a=1;b=2") << TOrnDomFilter("b=2;a=1") << false;
    QTest::newRow("more items") << TOrnDomFilter("a=1") << TOrnDomFilter("a=1;b=2") << false;
    QTest::newRow("repeated item") << TOrnDomFilter("a=1;a=1") << TOrnDomFilter("a=1") << false;
    QTest::newRow("other value") << TOrnDomFilter("a=1") << TOrnDomFilter("a=2") << false;
    QTest::newRow("other key") << TOrnDomFilter("a=1") << TOrnDomFilter("b=1") << false;
    QTest::newRow("key case") << TOrnDomFilter("A=1") << TOrnDomFilter("a=1") << false;
    QTest::newRow("trailing blank") << TOrnDomFilter("a=1 ") << TOrnDomFilter("a=1") << false;
    QTest::newRow("list with ; and text")
        << TOrnDomFilter(QStringList{"a=1;b=2"}) << TOrnDomFilter("a=1;b=2") << false;

    // A null string differs from an empty one
    QTest::newRow("parsed empty value is empty")
        << TOrnDomFilter("id=") << FilterProbe::with("id", "") << true;
    QTest::newRow("null and empty value")
        << FilterProbe::with("id", QString()) << FilterProbe::with("id", "") << false;
    QTest::newRow("null and empty key")
        << FilterProbe::with(QString(), "1") << FilterProbe::with("", "1") << false;
    QTest::newRow("two null values")
        << FilterProbe::with("id", QString()) << FilterProbe::with("id", QString()) << true;
}

void TestFilter::equality()
{
    QFETCH(TOrnDomFilter, left);
    QFETCH(TOrnDomFilter, right);
    QFETCH(bool, equal);

    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
    QVERIFY(left == left);
}

void TestFilter::copiesAreValues_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QString();
    QTest::newRow("empty") << "";
    QTest::newRow("one condition") << "id=3";
    QTest::newRow("two conditions") << "id=3;type=font";
    QTest::newRow("repeated key") << "id=3;id=4";
}

void TestFilter::copiesAreValues()
{
    QFETCH(QString, text);

    const TOrnDomFilter source(text);
    const QStringList items = flat(source);

    TOrnDomFilter copied(source);
    QVERIFY(copied == source);
    QCOMPARE(flat(copied), items);
    copied.parse(QStringLiteral("other=1"));
    QCOMPARE(flat(copied), (QStringList{"other", "1"}));
    QCOMPARE(flat(source), items);

    TOrnDomFilter assigned("before=1;before=2;before=3");
    assigned = source;
    QVERIFY(assigned == source);
    QCOMPARE(flat(assigned), items);
    assigned.parse(QStringList{"other=2"});
    QCOMPARE(flat(source), items);
    assigned.clear();
    QCOMPARE(flat(assigned), QStringList());
    QCOMPARE(flat(source), items);

    TOrnDomFilter self(source);
    self = *&self;
    QCOMPARE(flat(self), items);
}

// A code point beyond the BMP, as its surrogate pair.
QString astral(char32_t code)
{
    return units({char16_t(QChar::highSurrogate(code)), char16_t(QChar::lowSurrogate(code))});
}

void TestFilter::surrogates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    const QString hi = units({0xD800});
    const QString lo = units({0xDC00});
    const QString deseret = astral(0x10400);  // a capital letter
    const QString boldZero = astral(0x1D7CE); // a decimal digit
    const QString grin = astral(0x1F600);     // a symbol
    const auto row = [](const char* tag, const QString& text, const QStringList& items) {
        QTest::newRow(tag) << text << items;
    };

    // A lone surrogate is a character of the value like any other
    row("lone high in the last value", "k=v;j=" + hi, {"k", "v", "j", hi});
    row("lone high as the whole value", "k=" + hi, {"k", hi});
    row("lone low as the whole value", "k=" + lo, {"k", lo});
    row("lone surrogates inside a value", "k=a" + lo + "b" + hi + "c",
        {"k", "a" + lo + "b" + hi + "c"});
    row("reversed pair in a value", "k=" + lo + hi, {"k", lo + hi});
    row("lone high before a pair", "k=" + hi + deseret, {"k", hi + deseret});
    row("pair cut by ;", "a=" + hi + ";" + lo + "=1;b=2", {"a", hi, "b", "2"});
    row("value of = and lone low", "k==" + lo + "=", {"k", "=" + lo + "="});

    // ... and no letter or digit, so it breaks a key
    row("lone high ends a key", "k" + hi + "=v", {});
    row("lone low ends a key", "k" + lo + "=v;j=1", {"j", "1"});
    row("lone surrogate starts a piece", hi + "k=v", {});
    row("lone surrogate piece between", "a=1;" + lo + ";b=2", {"a", "1", "b", "2"});
    row("lone surrogate as key", hi + "=1", {});

    // Pairs class as the code points they stand for
    row("astral letter key", deseret + "=1", {deseret, "1"});
    row("astral digit in key", "n" + boldZero + "=1", {"n" + boldZero, "1"});
    row("astral letter key, lone value", deseret + "=" + lo, {deseret, lo});
    row("astral symbol ends a key", grin + "=1;k" + grin + "=2", {});
    row("astral symbol in a value", "k=" + grin + hi, {"k", grin + hi});
}

void TestFilter::surrogates()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    TOrnDomFilter filter(text);
    QCOMPARE(flat(filter), items);
    QCOMPARE(flat(TOrnDomFilter(pieces(text))), items);
    QVERIFY(filter == TOrnDomFilter(pieces(text)));
    TOrnDomFilter parsed("old=1");
    parsed.parse(text);
    QCOMPARE(flat(parsed), items);

    // The conditions hold as read: an element that carries them all passes, one that
    // misses the last fails.
    TOrnXmlElement all(nullptr, QStringLiteral("e"));
    TOrnXmlElement allButLast(nullptr, QStringLiteral("e"));
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        all.setAttribute(items.at(i), items.at(i + 1));
        if (i + 2 < items.size())
            allButLast.setAttribute(items.at(i), items.at(i + 1));
    }
    QVERIFY(filter.match(&all));
    QCOMPARE(filter.match(&allButLast), items.isEmpty());
}

void TestFilter::detachWithSurrogates()
{
    const QString hi = units({0xD800});
    const QString lo = units({0xDC00});
    TOrnXmlElement parent(nullptr, QStringLiteral("r"));
    auto* first = new TOrnXmlElement(&parent, QStringLiteral("e"));
    first->setAttribute("k", "v");
    auto* both = new TOrnXmlElement(&parent, QStringLiteral("e"));
    both->setAttribute("k", "v");
    both->setAttribute("j", hi);
    auto* lone = new TOrnXmlElement(&parent, QStringLiteral("e"));
    lone->setAttribute("k", hi);

    QCOMPARE(parent.findChild("e", TOrnDomFilter("k=" + hi)), lone);
    QVERIFY(parent.findChild("e", TOrnDomFilter("k=" + lo))->isNull());
    QVERIFY(parent.detach("e", TOrnDomFilter("k=" + lo))->isNull());
    QCOMPARE(parent.detach("e", TOrnDomFilter("k=v;j=" + hi)), both);
    QCOMPARE(parent.detach("e", TOrnDomFilter(QStringList{"k=" + hi})), lone);
    QCOMPARE(parent.childCount(), 1);
    QCOMPARE(parent.findChild("e", TOrnDomFilter()), first);
    delete both;
    delete lone;
    parent.destroyChildren();
}

void TestFilter::nullFilter()
{
    TOrnDomFilter& shared = TOrnDomFilter::null();
    QCOMPARE(&shared, &TOrnDomFilter::null());
    QCOMPARE(flat(shared), QStringList());
    QVERIFY(shared == TOrnDomFilter());

    TOrnXmlNode plain;
    TOrnXmlData data(nullptr, QStringLiteral("text"));
    TOrnXmlElement element(nullptr, QStringLiteral("e"));
    element.setAttribute(QStringLiteral("id"), QStringLiteral("3"));
    QVERIFY(shared.match(&TOrnXmlNode::null));
    QVERIFY(shared.match(&plain));
    QVERIFY(shared.match(&data));
    QVERIFY(shared.match(&element));

    // Lookups and walks that are handed the shared filter leave it empty.
    TOrnXmlElement parent(nullptr, QStringLiteral("p"));
    parent.addChild(&element);
    QCOMPARE(parent.findChild(QString(), shared), &element);
    QVERIFY(parent.children(QString(), shared) != parent.endChildren());
    QCOMPARE(flat(TOrnDomFilter::null()), QStringList());
}

void TestFilter::nullFilterNeverChanges_data()
{
    QTest::addColumn<QString>("operation");

    QTest::newRow("parse text") << "parse text";
    QTest::newRow("parse list") << "parse list";
    QTest::newRow("assign a filter") << "assign";
    QTest::newRow("assign to itself") << "assign itself";
    QTest::newRow("clear") << "clear";
}

void TestFilter::nullFilterNeverChanges()
{
    QFETCH(QString, operation);

    TOrnDomFilter& shared = TOrnDomFilter::null();
    if (operation == QLatin1String("parse text"))
        shared.parse(QStringLiteral("x=1"));
    else if (operation == QLatin1String("parse list"))
        shared.parse(QStringList{"y=2"});
    else if (operation == QLatin1String("assign"))
        shared = TOrnDomFilter("z=3");
    else if (operation == QLatin1String("assign itself"))
        shared = TOrnDomFilter::null();
    else
        shared.clear();

    QCOMPARE(flat(TOrnDomFilter::null()), QStringList());
    QVERIFY(TOrnDomFilter::null() == TOrnDomFilter());

    // Lookups, walks and text content with the empty filter still accept every node.
    TOrnXmlElement parent(nullptr, QStringLiteral("p"));
    auto* a = new TOrnXmlElement(&parent, QStringLiteral("a"));
    new TOrnXmlData(a, QStringLiteral("text"));
    QVERIFY(TOrnDomFilter::null().match(a));
    QCOMPARE(parent.findChild("a", TOrnDomFilter::null()), a);
    QCOMPARE(parent.child(QString(), TOrnDomFilter::null(), 0), a);
    TOrnXmlNodeIterator it = parent.children(QString(), TOrnDomFilter::null());
    QCOMPARE(*it, a);
    QVERIFY(++it == parent.endChildren());
    QCOMPARE(a->data(), QStringLiteral("text"));

    // Copies of it are filters of their own, which parse and assign as any other.
    TOrnDomFilter copy(TOrnDomFilter::null());
    copy.parse(QStringLiteral("x=1"));
    QCOMPARE(flat(copy), (QStringList{"x", "1"}));
    copy = TOrnDomFilter::null();
    QCOMPARE(flat(copy), QStringList());
    QCOMPARE(flat(TOrnDomFilter::null()), QStringList());
    parent.destroyChildren();
}

void TestFilter::nullFilterWhileOthersRead()
{
    // One thread keeps trying to change the shared filter while the others use it on
    // their own trees: none of them may ever see a condition in it, and under a thread
    // sanitizer no write to it may show. Standard threads, whose joins the sanitizer
    // sees, unlike those of an uninstrumented Qt.
    constexpr int readerCount = 4;
    constexpr int rounds = 5000;
    std::vector<int> failures(readerCount, 0);
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < rounds; ++i) {
            TOrnDomFilter::null().parse(QStringLiteral("x=1"));
            TOrnDomFilter::null() = TOrnDomFilter("y=2");
            TOrnDomFilter::null().clear();
        }
    });
    for (int t = 0; t < readerCount; ++t) {
        threads.emplace_back([t, &failures] {
            TOrnXmlElement parent(nullptr, QStringLiteral("p"));
            auto* a = new TOrnXmlElement(&parent, QStringLiteral("a"));
            for (int i = 0; i < rounds; ++i) {
                const TOrnDomFilter copy(TOrnDomFilter::null());
                if (!(copy == TOrnDomFilter()) || !TOrnDomFilter::null().match(a)
                    || parent.findChild(QString(), TOrnDomFilter::null()) != a)
                    ++failures[t];
            }
            parent.destroyChildren();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < readerCount; ++t)
        QCOMPARE(failures[t], 0);
}

void TestFilter::parseOnSeveralThreads()
{
    // Each thread parses its own texts and matches its own element; captures of one
    // thread's match must never show in another thread's conditions.
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    std::vector<int> failures(threadCount, 0);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([t, &failures] {
            const QString key = QStringLiteral("key%1").arg(t);
            const QString value = QStringLiteral("value-%1").arg(t);
            TOrnXmlElement element(nullptr, QStringLiteral("e"));
            element.setAttribute(key, value);
            const QString text =
                key + QLatin1Char('=') + value + QStringLiteral(";bad;n=") + QString::number(t);
            const QStringList expected{key, value, QStringLiteral("n"), QString::number(t)};
            for (int i = 0; i < rounds; ++i) {
                TOrnDomFilter filter(text);
                if (flat(filter) != expected)
                    ++failures[t];
                TOrnDomFilter single(key + QLatin1Char('=') + value);
                if (!single.match(&element))
                    ++failures[t];
            }
        }));
    }
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(120000));
    for (int t = 0; t < threadCount; ++t)
        QCOMPARE(failures[t], 0);
}

QTEST_GUILESS_MAIN(TestFilter)
#include "tst_filter.moc"
