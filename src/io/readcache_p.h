// SPDX-License-Identifier: MIT
#ifndef ORNXML_READCACHE_P_H
#define ORNXML_READCACHE_P_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "io/utf8_p.h"

class TOrnXmlElement;

// What the reader shares while it reads, each for one read: one QString per distinct
// name, and, through implicit sharing, the texts, attribute maps and child indexes that
// repeat. The lookups met on every tag stay inline here; the rest is in readcache.cpp.
namespace OrnXmlRead {

// Thrown by a conversion whose result a QString cannot hold; read() reports it.
struct TextTooLong
{};

// QString::fromUtf8 drops a leading byte-order mark, but inside a document U+FEFF
// is a character like any other: a text or value that starts with it keeps it.
inline QString textFromUtf8(const char* utf8, std::size_t size)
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
inline auto qtByteCount(std::size_t size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return qsizetype(size);
#else
    if (size > std::size_t(std::numeric_limits<int>::max()))
        throw TextTooLong();
    return int(size);
#endif
}

// A list of the items in [first, last). Qt 6's range constructor of QList copies into
// whatever its allocation gave, a null pointer when memory ran out: this one throws
// std::bad_alloc then, as every other allocation of a read does.
template <class T> QList<T> listOf(const T* first, const T* last)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QList<T> list;
    const qsizetype count = last - first;
    if (count == 0)
        return list;
    list.reserve(count);
    if (list.capacity() < count)
        throw std::bad_alloc();
    list.resize(count);
    std::copy(first, last, list.begin());
    return list;
#else
    return QList<T>(first, last);
#endif
}

// For the caches below: a few multiplications a word, where a hash a byte would cost
// more than the conversion it saves.
inline std::uint64_t hashBytes(const char* bytes, std::size_t size)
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

// Every size and threshold of the caches, in one table. Slot counts are given as powers of
// two; the thresholds count the elements read so far, so that a small document pays for
// no slot it could not fill. The figures were tuned on the benchmark's documents: the
// config-like one for the slot counts, the 4 KB one for where the attribute sets start.
namespace CacheSizes {
// What one slot holds at most, in bytes, or in children for an index.
constexpr std::size_t kShortText = 15;       // a text or value: the slot is 32 bytes
constexpr std::size_t kIndentWidth = 64;     // spaces or tabs after the line end
constexpr std::size_t kSlotName = 30;        // a name; longer ones are looked up in the map
constexpr std::size_t kIndexedChildren = 16; // the children an index is shared for
constexpr std::size_t kAttributeKey = 48;    // names and values of a set, with their zeros
// From the start of a read: 64 names, 64 texts, 32 indexes, no attribute sets.
constexpr std::size_t kNameSlots = 6;
constexpr std::size_t kTextSlots = 6;
constexpr std::size_t kIndexSlots = 5;
// From the 256th element, 32 attribute sets.
constexpr std::size_t kAttributesFrom = 256;
constexpr std::size_t kAttributeSlots = 5;
// From the 4096th: 256 names, 1024 texts, 512 indexes, 1024 attribute sets.
constexpr std::size_t kGrowAt = 4096;
constexpr std::size_t kGrownNameSlots = 8;
constexpr std::size_t kGrownTextSlots = 10;
constexpr std::size_t kGrownIndexSlots = 9;
constexpr std::size_t kGrownAttributeSlots = 10;
// From the 32768th: 8192 attribute sets.
constexpr std::size_t kGrowMoreAt = 32768;
constexpr std::size_t kMostAttributeSlots = 13;
} // namespace CacheSizes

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
inline bool nameLess(const QString& a, const QString& b)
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
    static constexpr std::size_t kMaxBytes = CacheSizes::kShortText;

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
    static constexpr std::size_t kMaxWidth = CacheSizes::kIndentWidth;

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

// Names repeat heavily in a document; one shared QString per distinct name costs one
// conversion and lets every element and attribute of that name share it. The name of
// data nodes is among them, so equal names always share their characters: the child
// index cache relies on it. The names live in a std::deque, whose elements keep their
// addresses, so a reference to a name stays good for the whole read.
class NameTable
{
public:
    NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    const QString& name(const char* utf8, std::size_t size)
    {
        NameSlot* slot = nullptr;
        if (size <= kMaxNameBytes) {
            slot = &mSlots[hashBytes(utf8, size) & (mSlots.size() - 1)];
            if (slot->size == size && std::memcmp(slot->bytes, utf8, size) == 0)
                return *slot->name;
        }
        return lookUp(utf8, size, slot);
    }
    const QString* dataName() const { return &mDataName; }
    // Enters a name that the reader holds itself, for the nodes it makes without a tag.
    void enter(const char* utf8, const QString* name);
    void grow();

private:
    // A std::unordered_map rather than a QHash: Qt 6.4's QHash insertion is noexcept, so
    // running out of memory in it would end the process instead of the read. Its buckets
    // chain, so names that share one make every lookup walk them all: hashed with SipHash
    // under a key drawn once a process, which names share a bucket cannot be worked out
    // ahead of the read. (The direct-mapped caches keep the fast hashBytes: a collision
    // there costs one miss, and no set of names makes a lookup cost more.)
    struct NameHash
    {
        std::size_t operator()(const QByteArray& bytes) const;
    };
    std::unordered_map<QByteArray, const QString*, NameHash> mNames;
    std::deque<QString> mStore;
    const QString mDataName = QStringLiteral("__data__");
    // In front of the map, the names met lately, found without a lookup in it.
    static constexpr std::size_t kMaxNameBytes = CacheSizes::kSlotName;
    struct NameSlot
    {
        const QString* name = nullptr;
        std::size_t size = kMaxNameBytes + 1; // matches no name: empty
        char bytes[kMaxNameBytes];
    };
    std::vector<NameSlot> mSlots = std::vector<NameSlot>(slotCount(CacheSizes::kNameSlots));

    const QString& lookUp(const char* utf8, std::size_t size, NameSlot* slot);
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
    static constexpr std::size_t kMaxChildren = CacheSizes::kIndexedChildren;

    explicit ChildIndexCache(std::size_t size) : mSlots(size) {}
    void resize(std::size_t size) { mSlots = std::vector<Slot>(size); }

    // Gives element the index of its children; names[i] is the name of child i. Within
    // one read a name's characters have one address, so the addresses identify the
    // names.
    void assign(TOrnXmlElement* element, const QString* const* names, std::size_t count);

private:
    ChildIndex build(const QString* const* names, std::size_t count);
    QList<long> positionList(const long* positions, std::size_t size);

    struct Slot
    {
        std::size_t count = 0; // 0: empty, as no element is cached without children
        bool cached = false;
        TOrnXmlElement* first = nullptr; // the last element with these names, if not cached
        const QChar* names[kMaxChildren];
        ChildIndex index;
    };
    std::vector<Slot> mSlots;
    // The position lists that are shared, by kind.
    enum class PositionKind : std::size_t {
        One,
        EverySecondFromFirst,
        EverySecondFromSecond,
        All,
        Other // not shared
    };
    // [kind][the one position, or size - 1]
    QList<long> mPositionLists[std::size_t(PositionKind::Other)][kMaxChildren];
};

// Elements of one kind often carry the same attributes with the same values (a type, a
// flag, a platform); such elements share one attribute map, built once, as they share
// their indexes. Without slots it finds nothing: in a document of a few kilobytes too few
// sets repeat to pay for the keys (1.3 % more instructions for reading the 4 KB
// benchmark document with the cache than without, for 3 bytes an element), so the
// reader gives it slots only from a few hundred elements on.
class AttributeCache
{
public:
    static constexpr std::size_t kMaxBytes = CacheSizes::kAttributeKey;

    explicit AttributeCache(std::size_t size) : mSlots(size) {}
    void resize(std::size_t size)
    {
        mSlot = nullptr;
        mSlots = std::vector<Slot>(size);
    }

    // Finds the slot of these attributes and starts fetching it, so that the element can
    // be allocated while it arrives: in the grown cache a slot is mostly not in the
    // processor's cache any more. sizes[i] is the length of atts[i].
    void lookUp(const XML_Char** atts, const std::size_t* sizes)
    {
        mSlot = nullptr;
        if (!mSlots.empty())
            lookUpSlot(atts, sizes);
    }
    // The map to share for the attributes looked up, or null, after which store() is to
    // be called with the element given the map built for them.
    const QMap<QString, QString>* find() { return mSlot ? findInSlot() : nullptr; }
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
        QMap<QString, QString> attributes;
        char key[kMaxBytes];
    };
    std::vector<Slot> mSlots;
    Slot* mSlot = nullptr;
    char mKey[kMaxBytes];
    std::size_t mKeySize = 0;

    void lookUpSlot(const XML_Char** atts, const std::size_t* sizes);
    const QMap<QString, QString>* findInSlot();
};

// The caches as one read uses them. Small (or, for attributes, none) at first, so that
// reading a small document stays cheap; a document that turns out large gets room for
// more distinct values and shapes, and a very large one for more attribute sets still:
// past some tens of thousands of elements, the sets that repeat lie further apart than
// the first grown cache reaches. Texts stay at the first growth: four times the slots
// saved 4 bytes an element of the config-like tree and cost about 5 % of its reading
// time, the larger table missing the processor's cache on every text and value.
class ReadCaches
{
public:
    NameTable names;

    // The text of a run or a value, shared when it is one seen lately.
    QString text(const char* utf8, std::size_t size)
    {
        const QString* indent = mIndents.find(utf8, size);
        return indent ? *indent : mTexts.text(utf8, size);
    }
    // Before the element that has them is created: takes the lengths of the attributes,
    // Expat's name and value pairs, and starts fetching their slot.
    void lookUpAttributes(const XML_Char** atts)
    {
        mAttributeSizes.clear();
        for (const XML_Char** att = atts; *att; ++att)
            mAttributeSizes.push_back(std::strlen(*att));
        mAttributes.lookUp(atts, mAttributeSizes.data());
    }
    // Gives element the attributes looked up last.
    void setAttributes(TOrnXmlElement* element, const XML_Char** atts);
    void setIndex(TOrnXmlElement* element, const QString* const* names, std::size_t count)
    {
        mIndexes.assign(element, names, count);
    }
    void elementStarted()
    {
        if (++mElements == CacheSizes::kAttributesFrom)
            mAttributes.resize(slotCount(CacheSizes::kAttributeSlots));
        else if (mElements == CacheSizes::kGrowAt)
            grow();
        else if (mElements == CacheSizes::kGrowMoreAt)
            growMore();
    }

private:
    void grow();
    void growMore();

    IndentCache mIndents;
    ShortTextCache mTexts{slotCount(CacheSizes::kTextSlots)};
    ChildIndexCache mIndexes{slotCount(CacheSizes::kIndexSlots)};
    AttributeCache mAttributes{0};
    std::size_t mElements = 0;
    // The element being started: the lengths of its attributes' names and values, and
    // its attribute names in the order in which they go into the map.
    std::vector<std::size_t> mAttributeSizes;
    std::vector<const QString*> mAttributeNames;
    std::vector<std::size_t> mAttributeOrder;
};

} // namespace OrnXmlRead

#endif // ORNXML_READCACHE_P_H
