// SPDX-License-Identifier: MIT
// Filter texts, search texts and a sequence of lookups, detaches, walks, additions,
// reads, destroyChildren calls and edits (nodes appended, inserted, removed, renamed,
// given a new text, cloned), all taken from the input, on a tree built in code (each
// element with an index of its own) with parts read into it (siblings of one shape
// share an index). Nodes that an edit takes out stay alive beside the tree, as roots of
// their own, and may be moved back in. A model of the tree (children in document order,
// attributes, texts) is kept beside it; after every step each node must agree with it:
// its child list, its index (the one that adding its children again would build),
// counts by name, walks by name, and positions in step with document order; every
// listed child names its lister as parent. A walk may also go on after a change of the
// tree, as a misuse would: it may give stale children but only children the node has
// now, and must read nothing it does not own.
//
// Input: a stream of steps, each an opcode byte followed by its operands. Texts are
// a length byte and that many bytes, taken as UTF-8 or, when the length byte has its
// top bit set, as raw UTF-16 code units (lone surrogates included).

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "fuzzutil.h"

namespace {

// The steps, by the opcode byte's value modulo their count. Their values stay as they are:
// the corpus is written in them.
enum Op : std::uint8_t {
    FilterText,
    SearchText,
    ChildAt, // a child at a raw position
    FindChild,
    WalkWithCopies, // a walk, with copies and a reset on the way
    Detach,
    DestroyChildren,
    NewElement,
    SetAttribute, // set or replaced
    NewData,
    ListAgain,         // one more entry for a child already listed
    NullEntry,         // a 0 entry, which only a plain node may hold
    WalkThroughChange, // a walk that goes on after a change
    ReadBelow,         // a document read in below
    AppendChild,
    InsertChild,
    RemoveChild,
    Rename, // setName, or setText for a data node
    Clone,
    InsertBefore,
    InsertAfter,
    DestroyChild,
    SetTextOrName, // the node's own setText or setName, on any kind of node
    CloneInto,
    OpCount
};

// The child lists and attributes of nodes that the reader built, for the model.
class TreeAccess : public TOrnXmlElement
{
public:
    static const QList<TOrnXmlNode*>& children(TOrnXmlNode* node)
    {
        return node->*(&TreeAccess::mChildren);
    }
    static const QMap<QString, QString>& attributes(TOrnXmlElement* element)
    {
        return element->*(&TreeAccess::mAttributes);
    }
    static const QMap<QString, QList<long>>& index(TOrnXmlElement* element)
    {
        return element->*(&TreeAccess::mChildIndex);
    }
};

// Read into the tree: siblings of one shape, which share one index and one attribute
// map until one of them changes, and "__data__" elements inside each other.
const char* const kReadDocuments[] = {
    "<g><e k='1'><a/><b>t</b></e><e k='1'><a/><b>t</b></e><e><a/><b>u</b></e></g>",
    "<path platform='win32'>w<item/><item/><item id='3'/></path>",
    ("<s><font size='10'>f</font><font size='10'>f</font>"
     "<__data__>d<__data__>e</__data__>g</__data__></s>"),
};

// The filter's conditions, read back to check parsing.
class FilterProbe : public TOrnDomFilter
{
public:
    using TOrnDomFilter::TOrnDomFilter;
    const QList<TOrnDomFilterItem>& items() const { return mItems; }
};

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    bool atEnd() const { return mPos >= mSize; }
    std::uint8_t byte() { return mPos < mSize ? mData[mPos++] : 0; }
    QString text()
    {
        const std::uint8_t length = byte();
        const std::size_t n = std::min<std::size_t>(length & 0x7f, mSize - mPos);
        const char* start = reinterpret_cast<const char*>(mData + mPos);
        mPos += n;
        if (length & 0x80) {
            QString units;
            for (std::size_t i = 0; i + 1 < n; i += 2)
                units.append(
                    QChar(char16_t(std::uint8_t(start[i]) | std::uint8_t(start[i + 1]) << 8)));
            return units;
        }
        return QString::fromUtf8(start, int(n));
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

// A condition piece's key is ASCII letters, digits, "_", "-" or ":" up to the first "=";
// beyond ASCII the answer depends on Unicode tables, and only the split is checked.
void checkFilterParse(const QString& text)
{
    const FilterProbe parsed(text);
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    FUZZ_CHECK(parsed == TOrnDomFilter(pieces));

    QList<TOrnDomFilterItem> expected;
    bool decidable = true;
    for (const QString& piece : pieces) {
        const auto equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = piece.left(equals);
        bool isKey = true;
        for (const QChar c : key) {
            if (c.unicode() >= 0x80)
                decidable = false;
            else if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')
                       || c == QLatin1Char(':')))
                isKey = false;
        }
        if (isKey)
            expected.append(TOrnDomFilterItem(key, piece.mid(equals + 1)));
    }
    for (const TOrnDomFilterItem& item : parsed.items()) {
        FUZZ_CHECK(!item.key.isEmpty());
        FUZZ_CHECK(!item.value.isNull());
    }
    if (!decidable)
        return;
    FUZZ_CHECK(parsed.items().size() == expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(parsed.items().at(i).key == expected.at(i).key);
        FUZZ_CHECK(parsed.items().at(i).value == expected.at(i).value);
    }
}

class Fixture
{
public:
    Fixture() { build(); }
    ~Fixture()
    {
        for (TOrnXmlNode* root : mLoose) {
            root->destroyChildren();
            delete root;
        }
        mDocument.destroyChildren();
    }

    void run(Input& in)
    {
        int steps = 0;
        while (!in.atEnd() && steps++ < 64) {
            step(in);
            checkAll();
        }
    }

private:
    struct Walk
    {
        QString name;
        FilterProbe filter;
    };

    TOrnXmlElement* element(TOrnXmlNode* parent, const QString& name,
                            const QMap<QString, QString>& attributes = {})
    {
        auto* e = new TOrnXmlElement(parent, name);
        mChildren[parent].push_back(e);
        mChildren[e];
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            e->setAttribute(it.key(), it.value());
            mAttributes[e][it.key()] = it.value();
        }
        return e;
    }

    TOrnXmlData* data(TOrnXmlNode* parent, const QString& text)
    {
        auto* d = new TOrnXmlData(parent, text);
        mChildren[parent].push_back(d);
        mChildren[d];
        mTexts[d] = text;
        return d;
    }

    TOrnXmlNode* plain(TOrnXmlNode* parent)
    {
        auto* p = new TOrnXmlNode(parent);
        mChildren[parent].push_back(p);
        mChildren[p];
        return p;
    }

    void build()
    {
        const QString platform = QStringLiteral("platform");
        const QString size = QStringLiteral("size");
        mChildren[&mDocument];
        TOrnXmlElement* s = element(&mDocument, QStringLiteral("s"));
        data(s, QStringLiteral("\n "));
        data(element(s, QStringLiteral("path")), QStringLiteral("p1"));
        data(element(s, QStringLiteral("path"), {{platform, QStringLiteral("linux")}}),
             QStringLiteral("p2"));
        data(element(s, QStringLiteral("path"), {{platform, QStringLiteral("win32")}}),
             QStringLiteral("p3"));
        data(element(s, QStringLiteral("font"), {{size, QStringLiteral("10")}}),
             QStringLiteral("f4"));
        data(s, QStringLiteral("between"));
        data(element(s, QStringLiteral("font"),
                     {{size, QStringLiteral("10")}, {platform, QStringLiteral("win32")}}),
             QStringLiteral("f5"));
        element(s, QStringLiteral("font"), {{size, QStringLiteral("12")}});
        element(s, QStringLiteral("font"),
                {{size, QStringLiteral("14")}, {platform, QStringLiteral("linux")}});
        TOrnXmlElement* win =
            element(s, QStringLiteral("section"), {{platform, QStringLiteral("win32")}});
        data(element(win, QStringLiteral("item")), QStringLiteral("A"));
        TOrnXmlElement* general = element(s, QStringLiteral("section"), {{platform, QString()}});
        data(element(general, QStringLiteral("item"), {{platform, QStringLiteral("win32")}}),
             QStringLiteral("B"));
        element(general, QStringLiteral("item"), {{QStringLiteral("id"), QStringLiteral("3")}});
        element(s, QString::fromUtf8("\xc3\xa4"),
                {{QString::fromUtf8("k\xc3\xa9"), QStringLiteral("v")}});
        element(s, QStringLiteral(""));
        TOrnXmlNode* group = plain(s);
        element(group, QStringLiteral("item"), {{QStringLiteral("id"), QStringLiteral("1")}});
        group->addChild(nullptr);
        mChildren[group].push_back(nullptr);
        data(group, QStringLiteral("t"));

        mNames = {QString(),
                  QStringLiteral(""),
                  QStringLiteral("s"),
                  QStringLiteral("path"),
                  QStringLiteral("font"),
                  QStringLiteral("section"),
                  QStringLiteral("item"),
                  QStringLiteral("__data__"),
                  QStringLiteral("__node__"),
                  QString::fromUtf8("\xc3\xa4"),
                  QStringLiteral("missing")};
        mFilterTexts = {QString(),
                        QStringLiteral("size=10"),
                        QStringLiteral("platform=win32"),
                        QStringLiteral("id=3"),
                        QStringLiteral("size=10;platform=win32"),
                        QStringLiteral("id=")};
    }

    // Every node still in the tree, in document order, the document node first, then
    // those below the roots that edits took out.
    std::vector<TOrnXmlNode*> liveNodes()
    {
        std::vector<TOrnXmlNode*> nodes;
        std::vector<TOrnXmlNode*> pending(mLoose.rbegin(), mLoose.rend());
        pending.push_back(&mDocument);
        while (!pending.empty()) {
            TOrnXmlNode* node = pending.back();
            pending.pop_back();
            if (std::find(nodes.begin(), nodes.end(), node) != nodes.end())
                continue; // listed twice by its parent
            nodes.push_back(node);
            const std::vector<TOrnXmlNode*>& children = mChildren.at(node);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it)
                    pending.push_back(*it);
        }
        return nodes;
    }

    QString attributeOf(TOrnXmlNode* node, const QString& key)
    {
        const auto it = mAttributes.find(node);
        if (it == mAttributes.end())
            return QString();
        return it->second.value(key);
    }

    bool accepts(const FilterProbe& filter, TOrnXmlNode* node)
    {
        for (const TOrnDomFilterItem& item : filter.items()) {
            const QString value = attributeOf(node, item.key);
            if (value.isEmpty() || value != item.value)
                return false;
        }
        return true;
    }

    // The raw walk: what children(name, filter) visits before the filter applies.
    std::vector<TOrnXmlNode*> rawWalk(TOrnXmlNode* node, const QString& name)
    {
        std::vector<TOrnXmlNode*> walk;
        if (node->isNull())
            return walk;
        const std::vector<TOrnXmlNode*>& children = mChildren.at(node);
        if (node->type() == TOrnXmlNode::ElementNode) {
            QStringList names;
            for (TOrnXmlNode* child : children)
                if (!names.contains(child->name()))
                    names.append(child->name());
            std::sort(names.begin(), names.end());
            for (const QString& n : std::as_const(names)) {
                if (!name.isNull() && n != name)
                    continue;
                for (TOrnXmlNode* child : children)
                    if (child->name() == n)
                        walk.push_back(child);
            }
            return walk;
        }
        for (TOrnXmlNode* child : children)
            if (child)
                walk.push_back(node->type() == TOrnXmlNode::PlainNode ? child : &TOrnXmlNode::null);
        return walk;
    }

    std::vector<TOrnXmlNode*> expectedWalk(TOrnXmlNode* node, const Walk& w)
    {
        std::vector<TOrnXmlNode*> walk = rawWalk(node, w.name);
        if (!node->isNull() && node->type() == TOrnXmlNode::ElementNode)
            walk.erase(std::remove_if(walk.begin(), walk.end(),
                                      [&](TOrnXmlNode* n) { return !accepts(w.filter, n); }),
                       walk.end());
        return walk;
    }

    TOrnXmlNode* expectedChild(TOrnXmlNode* node, const Walk& w, long index)
    {
        if (index < 0 || node->isNull())
            return &TOrnXmlNode::null;
        const std::vector<TOrnXmlNode*> raw = rawWalk(node, w.name);
        if (node->type() != TOrnXmlNode::ElementNode) {
            // The raw position counts entries of the child list, 0 entries included.
            const std::vector<TOrnXmlNode*>& children = mChildren.at(node);
            for (std::size_t i = std::size_t(index); i < children.size(); ++i)
                if (children[i])
                    return node->type() == TOrnXmlNode::PlainNode ? children[i]
                                                                  : &TOrnXmlNode::null;
            return &TOrnXmlNode::null;
        }
        // On an element the position counts in the list of the first name visited;
        // past its end only a filter that rejects the null node moves on to later names.
        if (raw.empty())
            return &TOrnXmlNode::null;
        std::size_t firstList = 0;
        while (firstList < raw.size() && raw[firstList]->name() == raw.front()->name())
            ++firstList;
        std::size_t start = std::size_t(index);
        if (start >= firstList) {
            if (w.filter.items().isEmpty())
                return &TOrnXmlNode::null;
            start = firstList;
        }
        for (std::size_t i = start; i < raw.size(); ++i)
            if (accepts(w.filter, raw[i]))
                return raw[i];
        return &TOrnXmlNode::null;
    }

    std::vector<TOrnXmlNode*> actualWalk(TOrnXmlNode* node, const Walk& w)
    {
        std::vector<TOrnXmlNode*> walk;
        TOrnXmlNodeIterator it = node->children(w.name, w.filter);
        const TOrnXmlNodeIterator end = node->endChildren();
        for (; it != end; ++it) {
            TOrnXmlNode* current = *it;
            FUZZ_CHECK(current);
            FUZZ_CHECK(it.asNode() == current);
            FUZZ_CHECK((it.asElement() != nullptr)
                       == (current->type() == TOrnXmlNode::ElementNode));
            FUZZ_CHECK((it.asData() != nullptr) == (current->type() == TOrnXmlNode::DataNode));
            walk.push_back(current);
            FUZZ_CHECK(walk.size() <= 4096);
        }
        ++it;
        FUZZ_CHECK(it == end && *it == &TOrnXmlNode::null);
        return walk;
    }

    TOrnXmlNode* expectedPlatformChild(TOrnXmlNode* start, const QString& search)
    {
        const QString platform = QStringLiteral("platform");
        const QString win32 = QStringLiteral("win32");
        TOrnXmlNode* node = start;
        for (const QString& segment : search.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            if (node->isNull())
                break;
            Walk w;
            w.name = segment;
            // A lone surrogate is neither letter nor digit, as a blank is; PCRE2 itself
            // would match nothing in a text that holds one.
            QString subject = segment;
            for (auto i = decltype(subject.size())(0); i < subject.size(); ++i) {
                if (subject.at(i).isHighSurrogate() && i + 1 < subject.size()
                    && subject.at(i + 1).isLowSurrogate())
                    ++i;
                else if (subject.at(i).isSurrogate())
                    subject[i] = QLatin1Char(' ');
            }
            const QRegularExpressionMatch m = mSegment.match(subject);
            if (m.hasMatch()) {
                w.name = segment.mid(m.capturedStart(1), m.capturedLength(1));
                w.filter.parse(segment.mid(m.capturedStart(2), m.capturedLength(2)));
            }
            TOrnXmlNode* fallback = nullptr;
            TOrnXmlNode* selected = nullptr;
            for (TOrnXmlNode* candidate : expectedWalk(node, w)) {
                if (candidate->type() == TOrnXmlNode::CommentNode
                    || candidate->type() == TOrnXmlNode::ProcessingInstructionNode)
                    continue;
                const QString value = attributeOf(candidate, platform);
                if (value.isEmpty() && !fallback)
                    fallback = candidate;
                if (value == win32) {
                    selected = candidate;
                    break;
                }
            }
            node = selected ? selected : fallback ? fallback : &TOrnXmlNode::null;
        }
        return node == start ? &TOrnXmlNode::null : node;
    }

    // A data node's own text; a plain node's data children; an element's children
    // named "__data__", elements of that name included, each with its own text content.
    QString expectedData(TOrnXmlNode* node)
    {
        if (node->type() == TOrnXmlNode::DataNode)
            return mTexts.at(node);
        QString text;
        for (TOrnXmlNode* child : mChildren.at(node)) {
            if (!child)
                continue;
            if (node->type() == TOrnXmlNode::PlainNode && child->type() == TOrnXmlNode::DataNode)
                text += mTexts.at(child);
            else if (node->type() == TOrnXmlNode::ElementNode
                     && child->name() == QLatin1String("__data__"))
                text += expectedData(child);
        }
        return text;
    }

    void forget(TOrnXmlNode* root)
    {
        std::vector<TOrnXmlNode*> pending{root};
        while (!pending.empty()) {
            TOrnXmlNode* node = pending.back();
            pending.pop_back();
            auto it = mChildren.find(node);
            if (it == mChildren.end())
                continue;
            for (TOrnXmlNode* child : it->second)
                if (child)
                    pending.push_back(child);
            mChildren.erase(it);
            mAttributes.erase(node);
            mTexts.erase(node);
        }
    }

    QString name(Input& in)
    {
        const std::uint8_t choice = in.byte();
        if (choice < 0xc0)
            return mNames.at(choice % mNames.size());
        return in.text();
    }

    Walk walk(Input& in)
    {
        Walk w;
        w.name = name(in);
        const std::uint8_t choice = in.byte();
        const QString text =
            choice < 0xc0 ? mFilterTexts.at(choice % mFilterTexts.size()) : in.text();
        w.filter.parse(text);
        return w;
    }

    void step(Input& in)
    {
        const std::uint8_t op = in.byte();
        const std::vector<TOrnXmlNode*> nodes = liveNodes();
        const std::uint8_t pick = in.byte();
        // The null node answers queries like any node; it is never changed.
        const bool pickNull = pick == 0xff;
        TOrnXmlNode* node = pickNull ? &TOrnXmlNode::null : nodes.at(pick % nodes.size());

        switch (op % OpCount) {
        case Op::FilterText: {
            const QString text = in.text();
            checkFilterParse(text);
            mFilterTexts.append(text);
            break;
        }
        case Op::SearchText: {
            const QString search = in.text();
            TOrnXmlNode* found = node->platformChild(search);
            FUZZ_CHECK(found == expectedPlatformChild(node, search));
            const QString text = node->platformChildData(search);
            FUZZ_CHECK(found->isNull() ? text.isNull() : text == found->data());
            break;
        }
        case Op::ChildAt: {
            const Walk w = walk(in);
            const long index = long(std::int8_t(in.byte()));
            FUZZ_CHECK(node->child(w.name, w.filter, index) == expectedChild(node, w, index));
            break;
        }
        case Op::FindChild: {
            const Walk w = walk(in);
            FUZZ_CHECK(node->findChild(w.name, w.filter) == expectedChild(node, w, 0));
            break;
        }
        case Op::WalkWithCopies: {
            const Walk w = walk(in);
            const std::vector<TOrnXmlNode*> expected = expectedWalk(node, w);
            FUZZ_CHECK(actualWalk(node, w) == expected);
            TOrnXmlNodeIterator it = node->children(w.name, w.filter);
            const std::size_t steps = in.byte() % 8;
            for (std::size_t i = 0; i < steps; ++i)
                ++it;
            const TOrnXmlNodeIterator copy = it;
            FUZZ_CHECK(copy == it);
            FUZZ_CHECK(*it == (steps < expected.size() ? expected[steps] : &TOrnXmlNode::null));
            it.reset(true);
            FUZZ_CHECK(*it == (expected.empty() ? &TOrnXmlNode::null : expected.front()));
            it.setNode(nullptr);
            FUZZ_CHECK(it == node->endChildren() && *it == &TOrnXmlNode::null);
            break;
        }
        case Op::WalkThroughChange:
            walkThroughChange(node, in);
            break;
        default:
            change(op % OpCount, node, pickNull, in);
            break;
        }
    }

    // The steps that change the tree: from Detach to NullEntry, and from ReadBelow on.
    void change(int op, TOrnXmlNode* node, bool pickNull, Input& in)
    {
        switch (op) {
        case Op::Detach: {
            const Walk w = walk(in);
            TOrnXmlNode* expected = expectedChild(node, w, 0);
            TOrnXmlNode* detached = node->detach(w.name, w.filter);
            FUZZ_CHECK(detached == expected);
            if (detached->isNull())
                break;
            FUZZ_CHECK(detached->parent() == &TOrnXmlNode::null);
            std::vector<TOrnXmlNode*>& list = mChildren.at(node);
            list.erase(std::remove(list.begin(), list.end(), detached), list.end());
            forget(detached);
            detached->destroyChildren();
            FUZZ_CHECK(detached->childCount() == 0);
            delete detached;
            break;
        }
        case Op::DestroyChildren: {
            if (pickNull)
                break;
            std::vector<TOrnXmlNode*>& list = mChildren.at(node);
            for (TOrnXmlNode* child : list)
                if (child)
                    forget(child);
            list.clear();
            node->destroyChildren();
            break;
        }
        case Op::NewElement: {
            if (pickNull)
                break;
            QString n = name(in);
            if (n.isNull())
                n = QStringLiteral("");
            element(node, n);
            break;
        }
        case Op::SetAttribute: {
            if (pickNull || node->type() != TOrnXmlNode::ElementNode)
                break;
            const QString key = name(in);
            const QString value = in.text();
            static_cast<TOrnXmlElement*>(node)->setAttribute(key, value);
            mAttributes[node][key] = value;
            break;
        }
        case Op::NewData:
            if (!pickNull)
                data(node, in.text());
            break;
        case Op::ListAgain: {
            if (pickNull)
                break;
            std::vector<TOrnXmlNode*>& list = mChildren.at(node);
            TOrnXmlNode* again = list.empty() ? nullptr : list.at(in.byte() % list.size());
            if (!again)
                break;
            node->addChild(again);
            list.push_back(again);
            break;
        }
        case Op::NullEntry:
            if (!pickNull && node->type() == TOrnXmlNode::PlainNode) {
                node->addChild(nullptr);
                mChildren.at(node).push_back(nullptr);
            }
            break;
        case Op::AppendChild:
        case Op::InsertChild:
            move(op == Op::InsertChild, node, in);
            break;
        case Op::RemoveChild:
        case Op::DestroyChild:
            remove(op == Op::DestroyChild, node, pickNull, in);
            break;
        case Op::Rename:
            if (TOrnXmlElement* element = node->toElement()) {
                QString n = name(in);
                if (n.isNull())
                    n = QStringLiteral(""); // a null name would walk every name
                element->setName(n);
                FUZZ_CHECK(element->name() == n);
            } else if (TOrnXmlData* text = node->toData()) {
                const QString t = in.text();
                text->setText(t);
                mTexts[text] = t;
            }
            break;
        case Op::Clone: {
            TOrnXmlNode* copy = std::as_const(*node).clone();
            FUZZ_CHECK(copy && !copy->isNull());
            FUZZ_CHECK(copy->parent() == &TOrnXmlNode::null);
            checkCopy(node, copy);
            // Kept, to be edited and moved in like any node, up to a size.
            if (!pickNull && liveNodes().size() < 64) {
                mLoose.push_back(copy);
                learn(copy);
            } else {
                copy->destroyChildren();
                delete copy;
            }
            break;
        }
        case Op::InsertBefore:
        case Op::InsertAfter:
            insertBeside(op == Op::InsertAfter, node, in);
            break;
        case Op::SetTextOrName:
            setTextOrName(node, pickNull, in);
            break;
        case Op::CloneInto:
            cloneInto(node, pickNull, in);
            break;
        case Op::ReadBelow: {
            // Up to a size: the checks after each step grow with the tree faster than
            // the tree, and a few reads already give every shape its siblings.
            const std::size_t document = in.byte() % std::size(kReadDocuments);
            if (!pickNull && node->type() != TOrnXmlNode::DataNode && liveNodes().size() < 64)
                readBelow(node, kReadDocuments[document]);
            break;
        }
        }
    }

    // The node that lists \a node in the model, or 0 for a root.
    TOrnXmlNode* listerOf(TOrnXmlNode* node)
    {
        for (const auto& [lister, children] : mChildren)
            if (std::find(children.begin(), children.end(), node) != children.end())
                return lister;
        return nullptr;
    }

    // Takes \a node out of the model's lists (every entry) or out of the loose roots.
    void takeOut(TOrnXmlNode* node)
    {
        if (TOrnXmlNode* lister = listerOf(node)) {
            std::vector<TOrnXmlNode*>& list = mChildren.at(lister);
            list.erase(std::remove(list.begin(), list.end(), node), list.end());
        }
        mLoose.erase(std::remove(mLoose.begin(), mLoose.end(), node), mLoose.end());
    }

    // A child for an edit: a node of the tree or a loose one (never the document node,
    // which this fixture owns), 0, the null node, a child of \a node, or a new node of
    // each kind; a new node is in the model once it is in a list.
    TOrnXmlNode* pickChild(TOrnXmlNode* node, Input& in)
    {
        const std::uint8_t choice = in.byte();
        switch (choice) {
        case 0xff:
            return &TOrnXmlNode::null;
        case 0xfe:
            return nullptr;
        case 0xfd: {
            QString n = name(in);
            return new TOrnXmlElement(nullptr, n.isNull() ? QStringLiteral("") : n);
        }
        case 0xfc:
            return new TOrnXmlData(nullptr, in.text());
        case 0xfb:
            return new TOrnXmlComment(nullptr, in.text());
        case 0xfa:
            return new TOrnXmlProcessingInstruction(nullptr, in.text(), in.text());
        default:
            break;
        }
        if (choice >= 0x80 && !node->isNull()) {
            const std::vector<TOrnXmlNode*>& children = mChildren.at(node);
            if (!children.empty())
                return children.at(choice % children.size());
        }
        const std::vector<TOrnXmlNode*> nodes = liveNodes();
        return nodes.size() > 1 ? nodes.at(1 + choice % (nodes.size() - 1)) : nullptr;
    }

    bool isModelled(TOrnXmlNode* node) { return mChildren.count(node) > 0; }

    // appendChild, or insertChild at a position from the input (out of range too).
    void move(bool insert, TOrnXmlNode* node, Input& in)
    {
        TOrnXmlNode* child = pickChild(node, in);
        const bool isNew = child && !child->isNull() && !isModelled(child);
        const int count = node->childCount();
        const int position =
            insert ? int(in.byte() % std::uint8_t(std::min(count + 3, 255))) - 1 : count;
        bool valid =
            child && !child->isNull() && !node->isNull() && position >= 0 && position <= count;
        for (TOrnXmlNode* up = node; valid && up; up = listerOf(up))
            valid = up != child;
        const bool result = insert ? node->insertChild(position, child) : node->appendChild(child);
        FUZZ_CHECK(result == valid);
        if (!valid) {
            if (isNew)
                delete child;
            return;
        }
        FUZZ_CHECK(child->parent() == node);
        place(node, child, isNew, position);
    }

    // removeChild, or destroyChild, of a child from the input (0, the null node and nodes
    // that \a node does not list too).
    void remove(bool destroy, TOrnXmlNode* node, bool pickNull, Input& in)
    {
        TOrnXmlNode* child = pickChild(node, in);
        const bool isNew = child && !child->isNull() && !isModelled(child);
        const std::vector<TOrnXmlNode*>* list = pickNull ? nullptr : &mChildren.at(node);
        const bool listed = child && !child->isNull() && list
                            && std::find(list->begin(), list->end(), child) != list->end();
        if (!listed) {
            FUZZ_CHECK(!(destroy ? node->destroyChild(child) : node->removeChild(child)));
            if (isNew)
                delete child;
            return;
        }
        takeOut(child);
        if (destroy) {
            FUZZ_CHECK(node->destroyChild(child));
            forget(child);
        } else {
            FUZZ_CHECK(node->removeChild(child) && child->parent() == &TOrnXmlNode::null);
            mLoose.push_back(child);
        }
    }

    // insertBefore or insertAfter, beside a child of \a node from the input (0, the null
    // node and nodes it does not list too).
    void insertBeside(bool after, TOrnXmlNode* node, Input& in)
    {
        TOrnXmlNode* child = pickChild(node, in);
        TOrnXmlNode* reference = pickChild(node, in);
        const bool isNew = child && !child->isNull() && !isModelled(child);
        const bool referenceIsNew =
            reference && !reference->isNull() && !isModelled(reference) && reference != child;
        bool valid = child && !child->isNull() && !node->isNull();
        for (TOrnXmlNode* up = node; valid && up; up = listerOf(up))
            valid = up != child;
        int position = !after || node->isNull() ? 0 : int(mChildren.at(node).size());
        if (valid && reference && !reference->isNull()) {
            const std::vector<TOrnXmlNode*>& list = mChildren.at(node);
            const auto at = std::find(list.begin(), list.end(), reference);
            valid = at != list.end();
            position = int(at - list.begin()) + (after ? 1 : 0);
        }
        TOrnXmlNode* const result =
            after ? node->insertAfter(child, reference) : node->insertBefore(child, reference);
        FUZZ_CHECK(result == (valid ? child : &TOrnXmlNode::null));
        if (referenceIsNew)
            delete reference;
        if (!valid) {
            if (isNew)
                delete child;
            return;
        }
        FUZZ_CHECK(child->parent() == node);
        if (child != reference)
            place(node, child, isNew, position);
    }

    // The model of a move of \a child to \a position of \a node's list as it was before.
    void place(TOrnXmlNode* node, TOrnXmlNode* child, bool isNew, int position)
    {
        std::vector<TOrnXmlNode*> before = mChildren.at(node);
        if (isNew) {
            learn(child);
        } else {
            takeOut(child);
        }
        // Between the entries before the position and those from it on, other than the
        // child's own.
        std::vector<TOrnXmlNode*> after;
        for (int i = 0; i < position; ++i)
            if (before[std::size_t(i)] != child)
                after.push_back(before[std::size_t(i)]);
        after.push_back(child);
        for (std::size_t i = std::size_t(position); i < before.size(); ++i)
            if (before[i] != child)
                after.push_back(before[i]);
        mChildren.at(node) = after;
    }

    // TOrnXmlNode::setText or setName: elements take both; data nodes and comments take
    // a text, and an element without a data child takes it as a new last child.
    void setTextOrName(TOrnXmlNode* node, bool pickNull, Input& in)
    {
        QString t = in.text();
        const bool isElement = !pickNull && node->toElement();
        if (in.byte() & 1) {
            if (t.isNull())
                t = QStringLiteral(""); // a null name would walk every name
            FUZZ_CHECK(node->setName(t) == isElement);
            if (isElement)
                FUZZ_CHECK(node->name() == t);
            return;
        }
        const bool isData = !pickNull && node->toData();
        TOrnXmlComment* const comment = pickNull ? nullptr : node->toComment();
        const QString commentText = comment ? comment->text() : QString();
        FUZZ_CHECK(node->setText(t) == (isElement || isData || comment));
        if (comment)
            FUZZ_CHECK(comment->text() == (t.isNull() ? QStringLiteral("") : t));
        if (isData) {
            mTexts[node] = t;
        } else if (isElement) {
            std::vector<TOrnXmlNode*>& list = mChildren.at(node);
            const auto first = std::find_if(list.begin(), list.end(), [](TOrnXmlNode* child) {
                return child && child->toData();
            });
            if (first != list.end()) {
                mTexts[*first] = t;
            } else if (!t.isEmpty()) {
                TOrnXmlNode* made = TreeAccess::children(node).constLast();
                FUZZ_CHECK(made->toData() && made->parent() == node && made->data() == t);
                list.push_back(made);
                learn(made);
            }
        }
    }

    // cloneInto a node of the tree, 0 or the null node, up to a size.
    void cloneInto(TOrnXmlNode* node, bool pickNull, Input& in)
    {
        const std::vector<TOrnXmlNode*> nodes = liveNodes();
        const std::uint8_t choice = in.byte();
        TOrnXmlNode* parent = choice == 0xff   ? &TOrnXmlNode::null
                              : choice == 0xfe ? nullptr
                                               : nodes.at(choice % nodes.size());
        if (nodes.size() >= 64 && parent && !parent->isNull())
            return;
        const bool made = !pickNull && parent && !parent->isNull();
        // Below the source, the copy is of the source as it stood before: compared with
        // a copy taken then.
        bool belowSource = false;
        for (TOrnXmlNode* up = made ? parent : nullptr; !belowSource && up; up = listerOf(up))
            belowSource = up == node;
        std::unique_ptr<TOrnXmlNode> before(belowSource ? std::as_const(*node).clone() : nullptr);
        TOrnXmlNode* copy = std::as_const(*node).cloneInto(parent);
        FUZZ_CHECK(copy && copy->isNull() != made);
        if (!made)
            return;
        FUZZ_CHECK(copy->parent() == parent && TreeAccess::children(parent).constLast() == copy);
        checkCopy(before ? before.get() : node, copy);
        if (before)
            before->destroyChildren();
        mChildren.at(parent).push_back(copy);
        learn(copy);
    }

    // \a copy must be \a source again, node for node, in the library's own classes, with
    // no node in common and every copy's parent the copy that lists it.
    void checkCopy(TOrnXmlNode* source, TOrnXmlNode* copy)
    {
        if (source->isNull()) {
            FUZZ_CHECK(typeid(*copy) == typeid(TOrnXmlNode) && copy->childCount() == 0);
            return;
        }
        const std::vector<TOrnXmlNode*> sources = liveNodes();
        std::map<TOrnXmlNode*, TOrnXmlNode*> copies{{source, copy}};
        std::vector<std::pair<TOrnXmlNode*, TOrnXmlNode*>> pending{{source, copy}};
        while (!pending.empty()) {
            auto [s, c] = pending.back();
            pending.pop_back();
            FUZZ_CHECK(std::find(sources.begin(), sources.end(), c) == sources.end());
            FUZZ_CHECK(c->type() == s->type() && c->name() == s->name());
            const std::type_info& type = typeid(*c);
            if (s == &mDocument)
                FUZZ_CHECK(type == typeid(TOrnXmlNode));
            else
                FUZZ_CHECK(type == typeid(*s));
            if (TOrnXmlElement* element = s->toElement()) {
                FUZZ_CHECK(TreeAccess::attributes(element)
                           == TreeAccess::attributes(c->toElement()));
                FUZZ_CHECK(TreeAccess::index(element) == TreeAccess::index(c->toElement()));
            }
            if (s->type() == TOrnXmlNode::DataNode)
                FUZZ_CHECK(c->data() == s->data() && c->data().isNull() == s->data().isNull());
            if (TOrnXmlComment* comment = s->toComment())
                FUZZ_CHECK(c->toComment()->text() == comment->text());
            if (TOrnXmlProcessingInstruction* pi = s->toProcessingInstruction()) {
                FUZZ_CHECK(c->toProcessingInstruction()->target() == pi->target());
                FUZZ_CHECK(c->toProcessingInstruction()->instruction() == pi->instruction());
            }
            const QList<TOrnXmlNode*>& sourceList = TreeAccess::children(s);
            const QList<TOrnXmlNode*>& copyList = TreeAccess::children(c);
            FUZZ_CHECK(sourceList.size() == copyList.size());
            for (qsizetype i = 0; i < sourceList.size(); ++i) {
                TOrnXmlNode* sourceChild = sourceList.at(i);
                TOrnXmlNode* copyChild = copyList.at(i);
                if (!sourceChild || sourceChild->isNull()) {
                    FUZZ_CHECK(copyChild == sourceChild);
                    continue;
                }
                const auto known = copies.find(sourceChild);
                if (known != copies.end()) {
                    FUZZ_CHECK(copyChild == known->second);
                    continue;
                }
                FUZZ_CHECK(copyChild && copyChild->parent() == c);
                copies.emplace(sourceChild, copyChild);
                pending.emplace_back(sourceChild, copyChild);
            }
        }
    }

    void readBelow(TOrnXmlNode* node, const char* xml)
    {
        QByteArray bytes(xml);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::size_t before = std::size_t(TreeAccess::children(node).size());
        FUZZ_CHECK(node->read(buffer));
        // The model learns the new nodes from the tree; the checks after the step hold
        // them to it from then on.
        std::vector<TOrnXmlNode*> pending;
        const QList<TOrnXmlNode*>& added = TreeAccess::children(node);
        for (std::size_t i = before; i < std::size_t(added.size()); ++i) {
            mChildren.at(node).push_back(added.at(qsizetype(i)));
            pending.push_back(added.at(qsizetype(i)));
        }
        learnBelow(pending);
    }

    // The model learns \a root and what is below it from the tree.
    void learn(TOrnXmlNode* root)
    {
        mChildren[root];
        learnBelow({root});
    }

    void learnBelow(std::vector<TOrnXmlNode*> pending)
    {
        while (!pending.empty()) {
            TOrnXmlNode* n = pending.back();
            pending.pop_back();
            if (!n || n->isNull())
                continue;
            std::vector<TOrnXmlNode*>& list = mChildren[n];
            if (!list.empty())
                continue; // listed twice: learnt at its first entry
            for (TOrnXmlNode* child : TreeAccess::children(n)) {
                list.push_back(child);
                pending.push_back(child);
            }
            if (n->type() == TOrnXmlNode::DataNode)
                mTexts[n] = n->data();
            else if (auto* element = dynamic_cast<TOrnXmlElement*>(n))
                mAttributes[n] = TreeAccess::attributes(element);
        }
    }

    // Walks some steps, changes the tree somewhere (the walked node included), then goes
    // on without reset(), as a misuse would.
    void walkThroughChange(TOrnXmlNode* node, Input& in)
    {
        const Walk w = walk(in);
        TOrnXmlNodeIterator it = node->children(w.name, w.filter);
        const std::size_t steps = in.byte() % 8;
        for (std::size_t i = 0; i < steps; ++i)
            ++it;
        const TOrnXmlNodeIterator before = it;

        static const int changes[] = {Op::Detach,       Op::DestroyChildren, Op::NewElement,
                                      Op::SetAttribute, Op::NewData,         Op::ListAgain,
                                      Op::NullEntry,    Op::ReadBelow,       Op::AppendChild,
                                      Op::InsertChild,  Op::RemoveChild,     Op::Rename,
                                      Op::Clone,        Op::InsertBefore,    Op::InsertAfter,
                                      Op::DestroyChild, Op::SetTextOrName,   Op::CloneInto};
        const int op = changes[in.byte() % std::size(changes)];
        const std::uint8_t pick = in.byte();
        std::vector<TOrnXmlNode*> nodes = liveNodes();
        TOrnXmlNode* target = pick == 0xff   ? &TOrnXmlNode::null
                              : pick >= 0x80 ? node
                                             : nodes.at(pick % nodes.size());
        change(op, target, target->isNull(), in);

        // The walked node must be alive for its iterators to be used: asked by address.
        nodes = liveNodes();
        const bool isNull = node == &TOrnXmlNode::null;
        if (!isNull && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            return;
        const std::vector<TOrnXmlNode*> children =
            isNull ? std::vector<TOrnXmlNode*>() : mChildren.at(node);
        const TOrnXmlNodeIterator end = node->endChildren();
        TOrnXmlNodeIterator copy = it;
        FUZZ_CHECK(copy == it);
        std::size_t walked = 0;
        for (; it != end; ++it) {
            TOrnXmlNode* current = *it;
            FUZZ_CHECK(current == &TOrnXmlNode::null
                       || std::find(children.begin(), children.end(), current) != children.end());
            FUZZ_CHECK(it.asNode() == current);
            FUZZ_CHECK((it.asElement() != nullptr)
                       == (current->type() == TOrnXmlNode::ElementNode));
            FUZZ_CHECK((it.asData() != nullptr) == (current->type() == TOrnXmlNode::DataNode));
            FUZZ_CHECK(it != copy || walked == 0);
            (void)(it == before);
            FUZZ_CHECK(++walked <= 4096);
        }
        FUZZ_CHECK(*it == &TOrnXmlNode::null);
        (void)(copy == before);

        // reset() starts the walk that a new iterator makes.
        copy.reset(true);
        std::vector<TOrnXmlNode*> again;
        for (; copy != end; ++copy) {
            again.push_back(*copy);
            FUZZ_CHECK(again.size() <= 4096);
        }
        FUZZ_CHECK(again == expectedWalk(node, w));
    }

    void checkAll()
    {
        const Walk all;
        for (TOrnXmlNode* root : mLoose)
            FUZZ_CHECK(root->parent() == &TOrnXmlNode::null);
        for (TOrnXmlNode* node : liveNodes()) {
            const std::vector<TOrnXmlNode*>& children = mChildren.at(node);
            FUZZ_CHECK(node->childCount() == int(children.size()));
            const QList<TOrnXmlNode*>& list = TreeAccess::children(node);
            FUZZ_CHECK(std::equal(list.cbegin(), list.cend(), children.begin(), children.end()));
            for (TOrnXmlNode* child : children)
                FUZZ_CHECK(!child || child->parent() == node);
            FUZZ_CHECK((node->toElement() != nullptr)
                       == (node->type() == TOrnXmlNode::ElementNode));
            FUZZ_CHECK((node->toData() != nullptr) == (node->type() == TOrnXmlNode::DataNode));
            if (TOrnXmlElement* element = node->toElement()) {
                QMap<QString, QList<long>> rebuilt;
                for (qsizetype i = 0; i < list.size(); ++i)
                    rebuilt[list.at(i)->name()].append(long(i));
                FUZZ_CHECK(TreeAccess::index(element) == rebuilt);
            }
            FUZZ_CHECK(actualWalk(node, all) == expectedWalk(node, all));
            FUZZ_CHECK(node->data() == expectedData(node));
            if (node->type() != TOrnXmlNode::ElementNode)
                continue;
            auto* element = static_cast<TOrnXmlElement*>(node);
            FUZZ_CHECK(element->childCount(QString()) == int(children.size()));
            QStringList names;
            for (TOrnXmlNode* child : children)
                if (!names.contains(child->name()))
                    names.append(child->name());
            int sum = 0;
            for (const QString& n : std::as_const(names)) {
                Walk byName;
                byName.name = n;
                const std::vector<TOrnXmlNode*> walk = actualWalk(node, byName);
                std::vector<TOrnXmlNode*> inOrder;
                for (TOrnXmlNode* child : children)
                    if (child->name() == n)
                        inOrder.push_back(child);
                FUZZ_CHECK(walk == inOrder);
                FUZZ_CHECK(element->childCount(n) == int(inOrder.size()));
                for (std::size_t i = 0; i < inOrder.size(); ++i)
                    FUZZ_CHECK(node->child(n, TOrnDomFilter::null(), long(i)) == inOrder[i]);
                FUZZ_CHECK(node->child(n, TOrnDomFilter::null(), long(inOrder.size()))
                           == &TOrnXmlNode::null);
                sum += element->childCount(n);
            }
            FUZZ_CHECK(sum == node->childCount());
            if (!names.contains(QStringLiteral("missing")))
                FUZZ_CHECK(element->childCount(QStringLiteral("missing")) == 0);
            for (const auto& [key, value] : mAttributes[node].toStdMap())
                FUZZ_CHECK(node->attribute(key) == value);
        }
        FUZZ_CHECK(TOrnXmlNode::null.childCount() == 0);
        FUZZ_CHECK(TOrnXmlNode::null.parent() == &TOrnXmlNode::null);
    }

    DocumentNode mDocument;
    // Nodes that edits took out of the tree (or cloned), each the root of its own tree,
    // owned here.
    std::vector<TOrnXmlNode*> mLoose;
    std::map<TOrnXmlNode*, std::vector<TOrnXmlNode*>> mChildren;
    std::map<TOrnXmlNode*, QMap<QString, QString>> mAttributes;
    std::map<TOrnXmlNode*, QString> mTexts;
    QStringList mNames;
    QStringList mFilterTexts;
    const QRegularExpression mSegment{QStringLiteral("([-_\\w]+)\\(([^)]+)\\)"),
                                      QRegularExpression::UseUnicodePropertiesOption};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Fixture fixture;
    fixture.run(in);
    return 0;
}
