#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QTextStream>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "io/encoding_p.h"
#include "io/utf8_p.h"
#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"

namespace {

constexpr int kBlockSize = 8192;

// Thrown by a conversion whose result a QString cannot hold; read() reports it.
struct TextTooLong
{};

// QString::fromUtf8 drops a leading byte-order mark, but inside a document U+FEFF
// is a character like any other: a text or value that starts with it keeps it.
QString textFromUtf8(const char* utf8, std::size_t size)
{
    if (size <= kOrnXmlMaxTextLength && (size < 3 || std::memcmp(utf8, "\xEF\xBB\xBF", 3) != 0)) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QString::fromUtf8(utf8, qsizetype(size));
#else
        return QString::fromUtf8(utf8, int(size));
#endif
    }
    QString text;
    if (!OrnXmlAppendUtf8(text, utf8, size, kOrnXmlMaxTextLength, kOrnXmlMaxTextLength))
        throw TextTooLong();
    return text;
}

// A byte count as Qt's containers take it; Qt 5's are int-sized.
auto qtByteCount(std::size_t size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return qsizetype(size);
#else
    if (size > std::size_t(std::numeric_limits<int>::max()))
        throw TextTooLong();
    return int(size);
#endif
}

// For the caches below: a few multiplications a word, where a hash a byte would cost
// more than the conversion it saves.
std::uint64_t hashBytes(const char* bytes, std::size_t size)
{
    std::uint64_t hash = (size + 1) * 0x9E3779B97F4A7C15ull;
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    // The last 1 to 7 bytes as two loads that may overlap, instead of a loop a byte.
    std::uint64_t tail = 0;
    if (size >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        tail = (std::uint64_t(last) << 32) | first;
    } else if (size > 0) {
        tail = std::uint64_t(std::uint8_t(bytes[0]))
               | std::uint64_t(std::uint8_t(bytes[size / 2])) << 8
               | std::uint64_t(std::uint8_t(bytes[size - 1])) << 16;
    }
    hash = (hash ^ tail) * 0x94D049BB133111EBull;
    return hash ^ (hash >> 29);
}

// The caches are direct-mapped with a power of two of slots: a mask instead of a
// division on every lookup. Each shares only what it meets a second time in a row in one
// slot: a value met once (an id, a one-off attribute set) then costs no reference
// counting. The maps and indexes met once are taken from the element that has them when
// they come again; texts are converted again.
constexpr std::size_t slotCount(std::size_t log2)
{
    return std::size_t(1) << log2;
}

// A map built from entries already in ascending key order: each goes in at the end with
// one comparison, where insert() would search the map for its place first. With Qt 6 the
// map is built as the std::map that QMap wraps, so values are moved in, not copied.
template <class T> class SortedMapBuilder
{
public:
    void append(const QString& key, T value)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        mMap.emplace_hint(mMap.end(), key, std::move(value));
#else
        mMap.insert(mMap.constEnd(), key, value);
#endif
    }
    QMap<QString, T> take()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QMap<QString, T>(std::move(mMap));
#else
        return std::move(mMap);
#endif
    }

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    std::map<QString, T> mMap;
#else
    QMap<QString, T> mMap;
#endif
};

// QString's ordering, by UTF-16 code unit, as QMap orders its keys; inline, as the
// names compared are short.
bool nameLess(const QString& a, const QString& b)
{
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (x[i] != y[i])
            return x[i].unicode() < y[i].unicode();
    }
    return a.size() < b.size();
}

// Puts order[0..count) in the ascending order of the names nameOf gives. Mostly a few
// items: sorted by insertion.
template <class NameOf> void sortByName(std::size_t* order, std::size_t count, NameOf nameOf)
{
    const auto less = [&nameOf](std::size_t a, std::size_t b) {
        return nameLess(nameOf(a), nameOf(b));
    };
    if (count > 8) {
        std::sort(order, order + count, less);
        return;
    }
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t item = order[i];
        std::size_t j = i;
        for (; j > 0 && less(item, order[j - 1]); --j)
            order[j] = order[j - 1];
        order[j] = item;
    }
}

// Short texts and values repeat heavily: "true", small numbers, type names, mixed
// white space between elements. A small direct-mapped cache hands out one shared QString
// per value seen lately, so a repeat costs a comparison instead of a conversion and an
// allocation, and the tree holds that text once.
class ShortTextCache
{
public:
    static constexpr std::size_t kMaxBytes = 15;

    explicit ShortTextCache(std::size_t size) : mSlots(size) {}
    void resize(std::size_t size) { mSlots = std::vector<Slot>(size); }

    QString text(const char* utf8, std::size_t size)
    {
        if (size > kMaxBytes)
            return textFromUtf8(utf8, size);
        Slot& slot = mSlots[hashBytes(utf8, size) & (mSlots.size() - 1)];
        if (slot.size == size && std::memcmp(slot.bytes, utf8, size) == 0) {
            if (!slot.cached) {
                slot.text = textFromUtf8(utf8, size);
                slot.cached = true;
            }
            return slot.text;
        }
        slot.cached = false;
        slot.size = std::uint8_t(size);
        std::memcpy(slot.bytes, utf8, size);
        return textFromUtf8(utf8, size);
    }

private:
    struct Slot
    {
        QString text; // the text of bytes when cached, else left from an earlier one
        bool cached = false;
        std::uint8_t size = kMaxBytes + 1; // matches no text: empty
        char bytes[kMaxBytes];
    };
    std::vector<Slot> mSlots;
};

// The run between two tags of an indented document is a line end and a row of spaces
// or tabs, the same few rows over and over, and often longer than the texts cached
// above. Each gets one shared QString, found by its length once the bytes have been
// compared with a row of spaces or tabs.
class IndentCache
{
public:
    static constexpr std::size_t kMaxWidth = 64;

    // The shared text when bytes are a line end and up to kMaxWidth spaces or tabs, else
    // null.
    const QString* find(const char* bytes, std::size_t size)
    {
        if (size == 0 || size > kMaxWidth + 1 || bytes[0] != '\n')
            return nullptr;
        static constexpr char kSpaces[kMaxWidth + 1] = "                                "
                                                       "                                ";
        static constexpr char kTabs[kMaxWidth + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                                     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                                     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                                     "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        const std::size_t width = size - 1;
        const bool tabs = width > 0 && bytes[1] == '\t';
        if (std::memcmp(bytes + 1, tabs ? kTabs : kSpaces, width) != 0)
            return nullptr;
        QString& shared = (tabs ? mTabs : mSpaces)[width];
        if (shared.isNull())
            shared = QString::fromLatin1(bytes, qtByteCount(size));
        return &shared;
    }

private:
    QString mSpaces[kMaxWidth + 1];
    QString mTabs[kMaxWidth + 1];
};

using ChildIndex = QMap<QString, QList<long>>;

// Elements of one kind tend to have children of the same names in the same order (a
// leaf holding its text, an entry holding a key and a value), hence equal indexes.
// Elements whose children bear the same sequence of names share one index (QMap is
// implicitly shared: a later addChild or detach on one of them gives it its own)
// instead of each allocating a map, its entries and its position lists.
class ChildIndexCache
{
public:
    static constexpr std::size_t kMaxChildren = 16;

    explicit ChildIndexCache(std::size_t size) : mSlots(size) {}
    void resize(std::size_t size) { mSlots = std::vector<Slot>(size); }

    // Gives element the index of its children; names[i] is the name of child i. Within
    // one read a name's characters have one address, so the addresses identify the
    // names.
    void assign(TOrnXmlElement* element, const QString* const* names, std::size_t count)
    {
        ChildIndex& index = OrnXmlTreeAccess::index(element);
        if (count > kMaxChildren) {
            index = build(names, count);
            return;
        }
        std::uint64_t hash = count;
        for (std::size_t i = 0; i < count; ++i)
            hash = (hash ^ reinterpret_cast<std::uintptr_t>(names[i]->constData()))
                   * 0x9E3779B97F4A7C15ull;
        // The high bits of the product depend on every name.
        Slot& slot = mSlots[(hash >> 32) & (mSlots.size() - 1)];
        bool same = slot.count == count;
        for (std::size_t i = 0; same && i < count; ++i)
            same = slot.names[i] == names[i]->constData();
        if (same) {
            // The element met first keeps its index unchanged to the end of the read.
            if (!slot.cached) {
                slot.index = OrnXmlTreeAccess::index(slot.first);
                slot.cached = true;
            }
            index = slot.index;
            return;
        }
        // Built before the slot changes: running out of memory leaves the slot as it was.
        ChildIndex built = build(names, count);
        slot.cached = false;
        slot.first = element;
        slot.count = count;
        for (std::size_t i = 0; i < count; ++i)
            slot.names[i] = names[i]->constData();
        index = std::move(built);
    }

private:
    ChildIndex build(const QString* const* names, std::size_t count)
    {
        if (count > kMaxChildren) {
            ChildIndex index;
            for (std::size_t i = 0; i < count; ++i)
                index[*names[i]].append(long(i));
            return index;
        }
        // Few children: group them by name first, so that each name costs one insertion
        // and its position list comes whole, often from the shared ones.
        const QString* distinct[kMaxChildren];
        long positions[kMaxChildren][kMaxChildren];
        std::size_t sizes[kMaxChildren];
        std::size_t groups = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t g = 0;
            while (g < groups && distinct[g]->constData() != names[i]->constData())
                ++g;
            if (g == groups) {
                distinct[groups] = names[i];
                sizes[groups++] = 0;
            }
            positions[g][sizes[g]++] = long(i);
        }
        std::size_t order[kMaxChildren];
        for (std::size_t g = 0; g < groups; ++g)
            order[g] = g;
        sortByName(order, groups,
                   [&distinct](std::size_t g) -> const QString& { return *distinct[g]; });
        SortedMapBuilder<QList<long>> sorted;
        for (std::size_t i = 0; i < groups; ++i)
            sorted.append(*distinct[order[i]], positionList(positions[order[i]], sizes[order[i]]));
        return sorted.take();
    }

    // Position lists of few children are mostly one position, or every second one
    // from the first or the second child (elements between runs of whitespace), or all
    // of them: those are shared too.
    QList<long> positionList(const long* positions, std::size_t size)
    {
        const long first = positions[0];
        const long step = size > 1 ? positions[1] - first : 0;
        std::size_t kind = 0;
        if (size == 1)
            kind = 1;
        else if (step == 2 && first < 2)
            kind = 2 + std::size_t(first);
        else if (step == 1 && first == 0)
            kind = 4;
        for (std::size_t i = 2; kind && i < size; ++i)
            if (positions[i] - positions[i - 1] != step)
                kind = 0;
        if (!kind)
            return QList<long>(positions, positions + size);
        QList<long>& shared = mPositionLists[kind - 1][size == 1 ? std::size_t(first) : size - 1];
        if (shared.isEmpty())
            shared = QList<long>(positions, positions + size);
        return shared;
    }

    struct Slot
    {
        std::size_t count = 0; // 0: empty, as no element is cached without children
        bool cached = false;
        TOrnXmlElement* first = nullptr; // the last element with these names, if not cached
        const QChar* names[kMaxChildren];
        ChildIndex index;
    };
    std::vector<Slot> mSlots;
    // [kind - 1][the one position, or size - 1]
    QList<long> mPositionLists[4][kMaxChildren];
};

// Elements of one kind often carry the same attributes with the same values (a type, a
// flag, a platform); such elements share one attribute map, built once, as they share
// their indexes.
class AttributeCache
{
public:
    static constexpr std::size_t kMaxBytes = 48;

    explicit AttributeCache(std::size_t size) : mSlots(size) {}
    void resize(std::size_t size) { mSlots = std::vector<Slot>(size); }

    // The map to share for these attributes, or null, after which store() is to be
    // called with the element given the map built for them. sizes[i] is the length of
    // atts[i].
    const QMap<QString, QString>* find(const XML_Char** atts, const std::size_t* sizes)
    {
        mKeySize = 0;
        mSlot = nullptr;
        for (std::size_t i = 0; atts[i]; ++i) {
            const std::size_t size = sizes[i] + 1; // with its zero, as a separator
            if (mKeySize + size > kMaxBytes)
                return nullptr;
            std::memcpy(mKey + mKeySize, atts[i], size);
            mKeySize += size;
        }
        mSlot = &mSlots[hashBytes(mKey, mKeySize) & (mSlots.size() - 1)];
        if (mSlot->size == mKeySize && std::memcmp(mSlot->key, mKey, mKeySize) == 0) {
            // The element met first keeps its map unchanged to the end of the read.
            if (!mSlot->cached && mSlot->first) {
                mSlot->attributes = OrnXmlTreeAccess::attributes(mSlot->first);
                mSlot->cached = true;
            }
            return mSlot->cached ? &mSlot->attributes : nullptr;
        }
        mSlot->cached = false;
        mSlot->size = mKeySize;
        std::memcpy(mSlot->key, mKey, mKeySize);
        return nullptr;
    }

    // After find() found nothing: element now has the map for those attributes.
    void store(TOrnXmlElement* element)
    {
        if (mSlot)
            mSlot->first = element;
    }

private:
    struct Slot
    {
        std::size_t size = 0; // 0: empty, as elements without attributes are not cached
        bool cached = false;
        TOrnXmlElement* first = nullptr; // the last element with this key, if not cached
        char key[kMaxBytes];
        QMap<QString, QString> attributes;
    };
    std::vector<Slot> mSlots;
    Slot* mSlot = nullptr;
    char mKey[kMaxBytes];
    std::size_t mKeySize = 0;
};

// The bytes of a text run as Expat hands them over: mostly a line end or a few
// characters at a time, so the common append is a few inline stores. Grown with
// realloc, which moves a large block by remapping it and leaves the room not yet
// written untouched: a text of gigabytes costs its size, not twice its size.
class PendingText
{
public:
    PendingText() = default;
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
    ~PendingText() { std::free(mBytes); }

    const char* data() const { return mBytes; }
    std::size_t size() const { return mSize; }
    bool isEmpty() const { return mSize == 0; }
    void clear() { mSize = 0; }
    void append(const char* bytes, std::size_t count)
    {
        if (mSize + count > mCapacity)
            grow(mSize + count);
        char* end = mBytes + mSize;
        if (count == 1)
            *end = *bytes;
        else
            std::memcpy(end, bytes, count);
        mSize += count;
    }

private:
    void grow(std::size_t needed)
    {
        const std::size_t capacity = std::max({std::size_t(256), 2 * mCapacity, needed});
        void* bytes = std::realloc(mBytes, capacity);
        if (!bytes)
            throw std::bad_alloc();
        mBytes = static_cast<char*>(bytes);
        mCapacity = capacity;
    }

    char* mBytes = nullptr;
    std::size_t mCapacity = 0;
    std::size_t mSize = 0;
};

struct ReadContext
{
    XML_Parser parser = nullptr;
    TOrnXmlNode* current = nullptr;
    TOrnXmlData* currentData = nullptr;

    // What a handler threw (out of memory, a text too long for a QString, or a caller's
    // addChild): it may not pass through Expat's C frames, so the handler stops the
    // parser and read() takes it up once XML_Parse has returned.
    std::exception_ptr failure;

    // Expat hands a run of text over in pieces (at every line end, reference and
    // block boundary). The pieces are gathered as bytes and converted once when the
    // run ends; the data node is created at that moment, which gives its parent the
    // same child order as creating it at the first piece would.
    PendingText pendingText;

    // Names repeat heavily in a document; one shared QString per distinct name costs
    // one conversion and lets every element and attribute of that name share it. The
    // name of data nodes is among them, so equal names always share their characters.
    // The names live in nameStore, whose elements keep their addresses, so that a
    // reference to a name stays good for the whole read.
    // A std::unordered_map rather than a QHash: Qt 6.4's QHash insertion is noexcept, so
    // running out of memory in it would end the process instead of the read.
    struct NameHash
    {
        std::size_t operator()(const QByteArray& bytes) const
        {
            return std::size_t(hashBytes(bytes.constData(), std::size_t(bytes.size())));
        }
    };
    std::unordered_map<QByteArray, const QString*, NameHash> names;
    std::deque<QString> nameStore;
    const QString dataName = QStringLiteral("__data__");
    // In front of it, the names met lately, found without a lookup in names.
    static constexpr std::size_t kMaxNameBytes = 30;
    struct NameSlot
    {
        const QString* name = nullptr;
        std::size_t size = kMaxNameBytes + 1; // matches no name: empty
        char bytes[kMaxNameBytes];
    };
    std::vector<NameSlot> nameSlots = std::vector<NameSlot>(slotCount(6));

    // The node read() was called on receives its document element through its own
    // (virtual) addChild. Below it, the children of each open element are gathered
    // here and handed over when the element ends: one allocation of the exact size
    // for the child list, and an index built once, from names already known.
    TOrnXmlNode* root = nullptr;
    struct Open
    {
        TOrnXmlElement* element;
        std::size_t firstChild;
    };
    std::vector<Open> open;
    std::vector<TOrnXmlNode*> children;
    std::vector<const QString*> childNames;

    // Small at first, so that reading a small document stays cheap; a document that
    // turns out large gets room for more distinct values and shapes.
    // The element being started: the lengths of its attributes' names and values, and
    // its attribute names in the order in which they go into the map.
    std::vector<std::size_t> attributeSizes;
    std::vector<const QString*> attributeNames;
    std::vector<std::size_t> attributeOrder;

    IndentCache indents;
    ShortTextCache texts{slotCount(6)};
    ChildIndexCache indexes{slotCount(5)};
    AttributeCache attributes{slotCount(5)};
    std::size_t elements = 0;

    // Set only by the reads that keep comments or instructions, and then entered in
    // names, as dataName is, so that an element of the same name shares its characters.
    QString commentName;
    QString instructionName;
    // The encoding the declaration names, for the message of a read that fails; and
    // the one given to the unknown-encoding handler, for the message when it is refused.
    QByteArray declaredEncoding;
    QByteArray handledEncoding;

    explicit ReadContext(TOrnXmlNode* node) : current(node), root(node)
    {
        names.emplace(QByteArrayLiteral("__data__"), &dataName);
    }
};

const QString& sharedName(ReadContext* context, const char* utf8, std::size_t size)
{
    ReadContext::NameSlot* slot = nullptr;
    if (size <= ReadContext::kMaxNameBytes) {
        slot = &context->nameSlots[hashBytes(utf8, size) & (context->nameSlots.size() - 1)];
        if (slot->size == size && std::memcmp(slot->bytes, utf8, size) == 0)
            return *slot->name;
    }
    const QString* name;
    const auto it = context->names.find(QByteArray::fromRawData(utf8, qtByteCount(size)));
    if (it != context->names.end()) {
        name = it->second;
    } else {
        name = &context->nameStore.emplace_back(textFromUtf8(utf8, size));
        context->names.emplace(QByteArray(utf8, qtByteCount(size)), name);
    }
    if (slot) {
        slot->name = name;
        slot->size = size;
        std::memcpy(slot->bytes, utf8, size);
    }
    return *name;
}

// Called before a child is created, so that recording it cannot throw and leave a
// node that no list holds.
void makeRoomForChild(ReadContext* context)
{
    if (context->children.size() == context->children.capacity())
        context->children.reserve(2 * context->children.size() + 16);
    if (context->childNames.size() == context->childNames.capacity())
        context->childNames.reserve(2 * context->childNames.size() + 16);
}

void addChild(ReadContext* context, TOrnXmlNode* child, const QString* name)
{
    child->setParent(context->current);
    context->children.push_back(child);
    context->childNames.push_back(name);
}

void flushText(ReadContext* context)
{
    if (context->pendingText.isEmpty())
        return;
    const char* bytes = context->pendingText.data();
    const std::size_t size = context->pendingText.size();
    const QString* indent = context->indents.find(bytes, size);
    QString text = indent ? *indent : context->texts.text(bytes, size);
    if (context->currentData) {
        context->currentData->append(text);
    } else if (context->open.empty()) {
        context->currentData = new TOrnXmlData(context->root, text);
    } else {
        // Nothing sees the node before it is handed to its parent: the text is moved in
        // rather than copied.
        makeRoomForChild(context);
        context->currentData = new TOrnXmlData(nullptr, QString());
        OrnXmlTreeAccess::text(context->currentData) = std::move(text);
        addChild(context, context->currentData, &context->dataName);
    }
    context->pendingText.clear();
}

void closeElement(ReadContext* context)
{
    const ReadContext::Open open = context->open.back();
    const std::size_t count = context->children.size() - open.firstChild;
    if (count > 0) {
        // Out of memory leaves the element open, without children or index, and its
        // children still gathered here: never a child list out of step with its index.
        const auto first = context->children.cbegin() + std::ptrdiff_t(open.firstChild);
        QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(open.element);
        children = QList<TOrnXmlNode*>(first, context->children.cend());
        try {
            context->indexes.assign(open.element, context->childNames.data() + open.firstChild,
                                    count);
        } catch (...) {
            children = QList<TOrnXmlNode*>();
            throw;
        }
        context->children.resize(open.firstChild);
        context->childNames.resize(open.firstChild);
    }
    context->open.pop_back();
    context->current = context->open.empty() ? context->root : context->open.back().element;
}

void readAttributes(ReadContext* context, TOrnXmlElement* element, const XML_Char** atts)
{
    std::vector<std::size_t>& sizes = context->attributeSizes;
    sizes.clear();
    for (const XML_Char** att = atts; *att; ++att)
        sizes.push_back(std::strlen(*att));
    if (const QMap<QString, QString>* cached = context->attributes.find(atts, sizes.data())) {
        OrnXmlTreeAccess::attributes(element) = *cached;
        return;
    }
    // Expat gives the attributes in document order and has rejected repeated names.
    const std::size_t count = sizes.size() / 2;
    std::vector<const QString*>& names = context->attributeNames;
    std::vector<std::size_t>& order = context->attributeOrder;
    names.resize(count);
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        names[i] = &sharedName(context, atts[2 * i], sizes[2 * i]);
        order[i] = i;
    }
    sortByName(order.data(), count,
               [&names](std::size_t i) -> const QString& { return *names[i]; });
    SortedMapBuilder<QString> attributes;
    for (const std::size_t i : order)
        attributes.append(*names[i], context->texts.text(atts[2 * i + 1], sizes[2 * i + 1]));
    OrnXmlTreeAccess::attributes(element) = attributes.take();
    context->attributes.store(element);
}

// Runs a handler's work. Expat may call a handler again after the parser was
// stopped (the end of an empty element), so one that failed stays silent from then on.
template <class Work> void guarded(ReadContext* context, Work work)
{
    if (context->failure)
        return;
    try {
        work();
    } catch (...) {
        context->failure = std::current_exception();
        XML_StopParser(context->parser, XML_FALSE);
    }
}

void startElement(ReadContext* context, const XML_Char* name, const XML_Char** atts)
{
    flushText(context);
    TOrnXmlElement* element;
    if (context->open.empty()) {
        element = new TOrnXmlElement(context->root, sharedName(context, name, std::strlen(name)));
    } else {
        const QString& shared = sharedName(context, name, std::strlen(name));
        makeRoomForChild(context);
        element = new TOrnXmlElement(nullptr, shared);
        addChild(context, element, &OrnXmlTreeAccess::elementName(element));
    }
    if (atts[0])
        readAttributes(context, element, atts);
    context->open.push_back({element, context->children.size()});
    if (++context->elements == 4096) {
        context->texts.resize(slotCount(10));
        context->indexes.resize(slotCount(9));
        context->attributes.resize(slotCount(10));
        context->nameSlots = std::vector<ReadContext::NameSlot>(slotCount(8));
    }
    context->current = element;
    context->currentData = nullptr;
}

void XMLCALL readStartElement(void* userData, const XML_Char* name, const XML_Char** atts)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] { startElement(context, name, atts); });
}

void XMLCALL readEndElement(void* userData, const XML_Char*)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] {
        flushText(context);
        closeElement(context);
        context->currentData = nullptr;
    });
}

void XMLCALL readCharacterData(void* userData, const XML_Char* s, int len)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] { context->pendingText.append(s, std::size_t(len)); });
}

// A comment or an instruction ends the run of text before it, as a tag does, and takes
// its place among the children gathered like an element.
template <class Make> void addMarkupNode(ReadContext* context, const QString* name, Make make)
{
    flushText(context);
    if (context->open.empty()) {
        make(context->root);
    } else {
        makeRoomForChild(context);
        addChild(context, make(nullptr), name);
    }
    context->currentData = nullptr;
}

void XMLCALL readComment(void* userData, const XML_Char* data)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] {
        const QString text = textFromUtf8(data, std::strlen(data));
        addMarkupNode(context, &context->commentName,
                      [&](TOrnXmlNode* parent) { return new TOrnXmlComment(parent, text); });
    });
}

void XMLCALL readProcessingInstruction(void* userData, const XML_Char* target,
                                       const XML_Char* data)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] {
        const QString name = textFromUtf8(target, std::strlen(target));
        const QString instruction = textFromUtf8(data, std::strlen(data));
        addMarkupNode(context, &context->instructionName, [&](TOrnXmlNode* parent) {
            return new TOrnXmlProcessingInstruction(parent, name, instruction);
        });
    });
}

void XMLCALL readXmlDeclaration(void* userData, const XML_Char*, const XML_Char* encoding, int)
{
    auto* context = static_cast<ReadContext*>(userData);
    guarded(context, [&] {
        if (encoding)
            context->declaredEncoding = QByteArray(encoding);
    });
}

// Called from Expat's C frames: nothing may be thrown through them.
int XMLCALL describeEncoding(void* userData, const XML_Char* name, XML_Encoding* info)
{
    auto* context = static_cast<ReadContext*>(userData);
    try {
        context->handledEncoding = QByteArray(name);
    } catch (...) {
        return XML_STATUS_ERROR;
    }
    return OrnXmlDescribeEncoding(name, info) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// Hands every open element its children. Out of memory may strike here too: the
// close is tried once more (the allocation that failed is often the one large one), and
// failing again, the nodes still gathered are freed rather than left to leak.
void closeOpenElements(ReadContext* context)
{
    for (int attempt = 0; attempt < 2 && !context->open.empty(); ++attempt) {
        try {
            while (!context->open.empty())
                closeElement(context);
        } catch (...) {
            if (!context->failure)
                context->failure = std::current_exception();
        }
    }
    if (context->open.empty())
        return;
    // Later nodes first: an open element goes after the children gathered for it.
    for (auto it = context->children.crbegin(); it != context->children.crend(); ++it) {
        try {
            (*it)->destroyChildren();
        } catch (...) {
            // What destroyChildren() could not free stays allocated to the end.
        }
        delete *it;
    }
    context->children.clear();
    context->open.clear();
}

struct ParseError
{
    QString message;
    int line = 0;
    int column = 0;
};

struct ParserFree
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat's buffer grows by doubling an int: it holds at most this much.
constexpr qint64 kMaxHeld = qint64(1) << 30;

// The bytes Expat holds of a token it has not finished: once XML_Parse has returned,
// its current position is the start of what it could not parse yet.
qint64 openTokenBytes(XML_Parser parser, qint64 fed)
{
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    return at >= 0 && at <= fed ? fed - qint64(at) : 0;
}

// How many bytes to hand Expat in one go. An Expat without the fix for CVE-2023-52425
// parses a token that stays open again from its start at every call: fed one 8192-byte
// block at a time, a token of n bytes costs n * n / 8192. Gathering at least as many new
// bytes as are open makes each pass at least double the input, so the passes add up to a
// few times n. Only a token open across a whole block gathers; other input goes block by
// block, as it always did.
int runSize(qint64 open)
{
    if (open <= kBlockSize)
        return kBlockSize;
    return int(std::max<qint64>(kBlockSize, std::min(open, kMaxHeld - open - 4 * kBlockSize)));
}

int clampedPosition(XML_Size position)
{
    return int(std::min<XML_Size>(position, XML_Size(INT_MAX)));
}

bool parseDevice(TOrnXmlNode* node, QIODevice& device, ParseError* error,
                 TOrnXmlNode::ReadOptions options)
{
    ReadContext context(node);
    // Without an encoding of its own the parser takes the one the document declares.
    const bool declared = options.testFlag(TOrnXmlNode::DecodeDeclaredEncoding);
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreate(declared ? nullptr : "utf-8"));
    if (!parser)
        throw std::bad_alloc();
    context.parser = parser.get();
    XML_SetUserData(context.parser, &context);
    XML_SetElementHandler(context.parser, readStartElement, readEndElement);
    XML_SetCharacterDataHandler(context.parser, readCharacterData);
    if (declared)
        XML_SetUnknownEncodingHandler(context.parser, describeEncoding, &context);
    else if (error)
        XML_SetXmlDeclHandler(context.parser, readXmlDeclaration);
    if (options.testFlag(TOrnXmlNode::KeepComments)) {
        context.commentName = QStringLiteral("__comment__");
        context.names.emplace(QByteArrayLiteral("__comment__"), &context.commentName);
        XML_SetCommentHandler(context.parser, readComment);
    }
    if (options.testFlag(TOrnXmlNode::KeepProcessingInstructions)) {
        context.instructionName = QStringLiteral("__pi__");
        context.names.emplace(QByteArrayLiteral("__pi__"), &context.instructionName);
        XML_SetProcessingInstructionHandler(context.parser, readProcessingInstruction);
    }

    bool wellFormed = true;
    bool deviceFailed = !device.isReadable();
    bool atEnd = false;
    qint64 fed = 0;
    // Qt warns that a device producing data only in answer to read() (a pipe on
    // standard input, say) may claim atEnd() before anything was read; on a sequential
    // device the end is therefore the read that yields nothing.
    const bool sequential = device.isSequential();
    // Nothing is read after the first error: the rest of an endless device (/dev/zero,
    // a pipe from yes) would otherwise be read for ever. Expat's own buffer takes the
    // reads, so no block is copied on the way.
    while (wellFormed && !deviceFailed && !atEnd) {
        const int want = runSize(openTokenBytes(context.parser, fed));
        auto* buffer = static_cast<char*>(XML_GetBuffer(context.parser, want));
        if (!buffer) {
            wellFormed = false; // Expat's error code says out of memory
            break;
        }
        int got = 0;
        do {
            const bool claimsEnd = device.atEnd();
            if (claimsEnd && !sequential) {
                atEnd = true;
                break;
            }
            const qint64 count = device.read(buffer + got, std::min(kBlockSize, want - got));
            if (claimsEnd && count <= 0) {
                atEnd = true; // reading past the end of a closed socket or process gives -1
                break;
            }
            if (count < 0) {
                // A failing read ends the input; its count never reaches the parser.
                deviceFailed = true;
                break;
            }
            got += int(count);
        } while (want > kBlockSize && got < want);
        if (got > 0 && XML_ParseBuffer(context.parser, got, XML_FALSE) == XML_STATUS_ERROR)
            wellFormed = false;
        fed += got;
    }
    if (wellFormed && !deviceFailed
        && XML_Parse(context.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR)
        wellFormed = false;
    // Elements left open by an error keep what they were given up to it.
    try {
        if (!context.failure)
            flushText(&context);
    } catch (...) {
        context.failure = std::current_exception();
    }
    closeOpenElements(&context);

    if (error && (deviceFailed || !wellFormed || context.failure)) {
        // A failed device is the cause of whatever the parser then says about the
        // truncated input, so it is what the caller is told.
        if (!device.isReadable())
            error->message = QStringLiteral("device not open for reading");
        else if (deviceFailed)
            error->message = device.errorString().isEmpty() ? QStringLiteral("read error")
                                                            : device.errorString();
        else if (XML_GetErrorCode(context.parser) == XML_ERROR_UNKNOWN_ENCODING
                 && !context.handledEncoding.isNull())
            error->message = QStringLiteral("unsupported encoding '%1'")
                                 .arg(QString::fromUtf8(context.handledEncoding));
        else
            error->message = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(context.parser)));
        // The commonest cause of a document that is not UTF-8, the read cannot see.
        if (!deviceFailed && !declared && !context.declaredEncoding.isNull()
            && context.declaredEncoding.compare("UTF-8", Qt::CaseInsensitive) != 0)
            error->message += QStringLiteral(" (the document declares encoding '%1'; it was read "
                                             "as UTF-8)")
                                  .arg(QString::fromUtf8(context.declaredEncoding));
        error->line = clampedPosition(XML_GetCurrentLineNumber(context.parser));
        error->column = clampedPosition(XML_GetCurrentColumnNumber(context.parser));
    }
    if (context.failure)
        std::rethrow_exception(context.failure);
    return wellFormed && !deviceFailed;
}

// Out of memory, or a text that a QString cannot hold, ends the read with the tree as
// built so far. Anything else a caller's addChild threw goes on to the caller once the
// parser is freed.
bool readDocument(TOrnXmlNode* node, QIODevice& device, ParseError* error,
                  TOrnXmlNode::ReadOptions options = TOrnXmlNode::DefaultRead)
{
    try {
        return parseDevice(node, device, error, options);
    } catch (const std::bad_alloc&) {
        if (error)
            error->message = QStringLiteral("out of memory");
    } catch (const TextTooLong&) {
        if (error)
            error->message = QStringLiteral("text or value too long for a QString");
    }
    return false;
}

} // namespace

// The shared null node stands for "no node" in every tree of the process: nothing is
// read into it, and the device is left as it was.
bool TOrnXmlNode::read(QIODevice& device)
{
    if (this == &TOrnXmlNode::null)
        return false;
    return readDocument(this, device, nullptr);
}

bool TOrnXmlNode::read(QIODevice& device, QString* errorMessage, int* errorLine, int* errorColumn)
{
    return read(device, DefaultRead, errorMessage, errorLine, errorColumn);
}

bool TOrnXmlNode::read(QIODevice& device, ReadOptions options, QString* errorMessage,
                       int* errorLine, int* errorColumn)
{
    ParseError error;
    if (this == &TOrnXmlNode::null)
        error.message = QStringLiteral("cannot read into the null node");
    const bool ok = this != &TOrnXmlNode::null && readDocument(this, device, &error, options);
    if (!ok) {
        if (errorMessage)
            *errorMessage = error.message;
        if (errorLine)
            *errorLine = error.line;
        if (errorColumn)
            *errorColumn = error.column;
    }
    return ok;
}

bool TOrnXmlNode::read(QTextStream& stream)
{
    return read(stream, DefaultRead);
}

bool TOrnXmlNode::read(QTextStream& stream, ReadOptions options)
{
    if (this == &TOrnXmlNode::null)
        return false;
    if (QIODevice* device = stream.device())
        return readDocument(this, *device, nullptr, options);
    if (stream.string()) {
        // The string's characters are decoded already, and go to the parser as UTF-8.
        QByteArray bytes = stream.readAll().toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        options.setFlag(DecodeDeclaredEncoding, false);
        return readDocument(this, buffer, nullptr, options);
    }
    return false;
}
