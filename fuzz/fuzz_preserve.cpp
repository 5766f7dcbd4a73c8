// SPDX-License-Identifier: MIT
// The loss-free load and save. A document that loads with PreserveFormatting is saved byte
// for byte as it was read (one whose entities hold markup as the same tree); after a few
// edits that the input chooses, the loss-free save reads back as the same tree as the
// plain write, but for white space that stands alone between markup (a new element takes
// its sibling's indentation), and to the byte within a clone, whose white space is its own.
//
// Input: one byte that seeds the edits (its low three bits: how many), then the document.

#include <QBuffer>
#include <QRandomGenerator>

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fuzzutil.h"

namespace {

bool loadBytes(TOrnXmlDocument& document, const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return document.load(buffer, TOrnXmlNode::PreserveFormatting);
}

void collect(TOrnXmlNode* node, std::vector<TOrnXmlNode*>* nodes)
{
    std::vector<TOrnXmlNode*> pending{node};
    while (!pending.empty()) {
        TOrnXmlNode* next = pending.back();
        pending.pop_back();
        for (TOrnXmlNode* child : next->childNodes()) {
            nodes->push_back(child);
            pending.push_back(child);
        }
    }
}

// The attribute that marks the clones the edits make.
const QString kCloneMark = QStringLiteral("fuzz-clone");

// The tree as the plain writer gives it, read again (which joins neighbouring texts) with
// the texts of white space alone left out, but within clones.
QByteArray normalized(TOrnXmlNode& node)
{
    TOrnXmlDocument again;
    FUZZ_CHECK(loadBytes(again, writeBytes(node)));
    std::vector<TOrnXmlNode*> nodes;
    collect(&again, &nodes);
    std::unordered_set<const TOrnXmlNode*> inClone;
    for (TOrnXmlNode* child : nodes) {
        const TOrnXmlElement* element = child->toElement();
        if (element && element->attributes().contains(kCloneMark)) {
            std::vector<TOrnXmlNode*> below;
            collect(child, &below);
            inClone.insert(below.begin(), below.end());
        }
    }
    for (TOrnXmlNode* child : nodes) {
        if (child->type() == TOrnXmlNode::DataNode && child->data().trimmed().isEmpty()
            && inClone.count(child) == 0) {
            child->parent()->removeChild(child);
            delete child;
        }
    }
    return writeBytes(again);
}

QString pick(QRandomGenerator& random, const char16_t* const* choices, int count)
{
    return QString::fromUtf16(choices[random.bounded(count)]);
}

void edit(TOrnXmlDocument& document, QRandomGenerator& random, int edits)
{
    static const char16_t* const kValues[] = {
        u"", u"x", u"a<b&c", u"\"'", u"caf\u00e9", u"\u20ac\U0001F600", u"l1\nl2\r\t"};
    static const char16_t* const kNames[] = {u"n", u"renamed", u"a:b", u"\u00e9t\u00e9"};
    for (int i = 0; i < edits; ++i) {
        std::vector<TOrnXmlNode*> nodes;
        collect(&document, &nodes);
        if (nodes.empty())
            return;
        TOrnXmlNode* node = nodes[std::size_t(random.bounded(int(nodes.size())))];
        const int what = random.bounded(9);
        TOrnXmlElement* element = node->toElement();
        if (TOrnXmlData* data = node->toData()) {
            data->setText(pick(random, kValues, 7));
        } else if (!element) {
            continue;
        } else if (what == 0) {
            element->setAttribute(pick(random, kNames, 4), pick(random, kValues, 7));
        } else if (what == 1 && !element->attributes().isEmpty()) {
            element->setAttribute(element->attributes().firstKey(), pick(random, kValues, 7));
        } else if (what == 2 && !element->attributes().isEmpty()) {
            element->removeAttribute(element->attributes().lastKey());
        } else if (what == 3) {
            element->setName(pick(random, kNames, 4));
        } else if (what == 4) {
            element->appendChild(new TOrnXmlElement(nullptr, pick(random, kNames, 4)));
        } else if (what == 5) {
            element->insertChild(0, new TOrnXmlData(nullptr, pick(random, kValues, 7)));
        } else if (what == 6 && element != document.documentElement()) {
            element->parent()->removeChild(element);
            element->destroyChildren();
            delete element;
        } else if (what == 7 && element != document.documentElement()) {
            document.documentElement()->insertChild(0, element);
        } else if (what == 8) {
            // Appended to the element or to its parent: new nodes, with their own layout.
            TOrnXmlNode* copy = element->clone();
            copy->toElement()->setAttribute(kCloneMark, QString());
            TOrnXmlNode* into = element == document.documentElement() || random.bounded(2) == 0
                                    ? element
                                    : element->parent();
            into->appendChild(copy);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    TOrnXmlDocument document;
    if (!loadBytes(document, bytes))
        return 0;
    FUZZ_CHECK(document.preservesFormatting());
    QString error;
    const QByteArray saved = document.toByteArray(&error);
    FUZZ_CHECK(error.isNull());
    if (!bytes.contains("<!ENTITY"))
        FUZZ_CHECK(saved == bytes);
    const QByteArray before = normalized(document);
    {
        TOrnXmlDocument again;
        FUZZ_CHECK(loadBytes(again, saved));
        FUZZ_CHECK(normalized(again) == before);
    }

    QRandomGenerator random(data[0]);
    edit(document, random, data[0] & 7);
    const QByteArray edited = document.toByteArray(&error);
    // A name that the document's encoding cannot hold is the one refusal.
    if (!error.isNull()) {
        FUZZ_CHECK(error.contains(QLatin1String("cannot hold")));
        return 0;
    }
    TOrnXmlDocument again;
    FUZZ_CHECK(loadBytes(again, edited));
    FUZZ_CHECK(normalized(again) == normalized(document));
    return 0;
}
