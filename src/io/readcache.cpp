// SPDX-License-Identifier: MIT
#include "io/readcache_p.h"

#include <QRandomGenerator>

#include "prefetch_p.h"

#include "tornxmlelement.h"
#include "tree/treeaccess_p.h"

namespace OrnXmlRead {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

// SipHash-1-3 (one compression and three finalisation rounds, as Expat and Python use it
// for their tables), keyed per process.
class SipHash13
{
public:
    explicit SipHash13(const std::uint64_t key[2])
        : v0(key[0] ^ 0x736f6d6570736575ull), v1(key[1] ^ 0x646f72616e646f6dull),
          v2(key[0] ^ 0x6c7967656e657261ull), v3(key[1] ^ 0x7465646279746573ull)
    {}

    std::uint64_t hash(const char* bytes, std::size_t size)
    {
        const std::uint64_t last = std::uint64_t(size) << 56;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t m;
            std::memcpy(&m, bytes + i, 8);
            compress(m);
        }
        std::uint64_t tail = 0;
        for (std::size_t k = 0; i + k < size; ++k)
            tail |= std::uint64_t(std::uint8_t(bytes[i + k])) << (8 * k);
        compress(last | tail);
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }

    std::uint64_t v0, v1, v2, v3;
};

struct HashKey
{
    std::uint64_t words[2];
};

const HashKey& processHashKey()
{
    // Built on first use, once, by whichever thread reads first.
    static const HashKey key = [] {
        HashKey k;
        k.words[0] = QRandomGenerator::system()->generate64();
        k.words[1] = QRandomGenerator::system()->generate64();
        return k;
    }();
    return key;
}

} // namespace

std::size_t NameTable::NameHash::operator()(const QByteArray& bytes) const
{
    return std::size_t(
        SipHash13(processHashKey().words).hash(bytes.constData(), std::size_t(bytes.size())));
}

NameTable::NameTable()
{
    enter("__data__", &mDataName);
}

void NameTable::enter(const char* utf8, const QString* name)
{
    mNames.emplace(QByteArray(utf8), name);
}

const QString& NameTable::lookUp(const char* utf8, std::size_t size, NameSlot* slot)
{
    const QString* name;
    const auto it = mNames.find(QByteArray::fromRawData(utf8, qtByteCount(size)));
    if (it != mNames.end()) {
        name = it->second;
    } else {
        name = &mStore.emplace_back(textFromUtf8(utf8, size));
        mNames.emplace(QByteArray(utf8, qtByteCount(size)), name);
    }
    if (slot) {
        slot->name = name;
        slot->size = size;
        std::memcpy(slot->bytes, utf8, size);
    }
    return *name;
}

void NameTable::grow()
{
    mSlots = std::vector<NameSlot>(slotCount(CacheSizes::kGrownNameSlots));
}

void ChildIndexCache::assign(TOrnXmlElement* element, const QString* const* names,
                             std::size_t count)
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

ChildIndex ChildIndexCache::build(const QString* const* names, std::size_t count)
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
QList<long> ChildIndexCache::positionList(const long* positions, std::size_t size)
{
    const long first = positions[0];
    const long step = size > 1 ? positions[1] - first : 0;
    PositionKind kind = PositionKind::Other;
    if (size == 1)
        kind = PositionKind::One;
    else if (step == 2 && first == 0)
        kind = PositionKind::EverySecondFromFirst;
    else if (step == 2 && first == 1)
        kind = PositionKind::EverySecondFromSecond;
    else if (step == 1 && first == 0)
        kind = PositionKind::All;
    for (std::size_t i = 2; kind != PositionKind::Other && i < size; ++i)
        if (positions[i] - positions[i - 1] != step)
            kind = PositionKind::Other;
    if (kind == PositionKind::Other)
        return listOf(positions, positions + size);
    // A single position is told apart by where it is, the others by how many there are.
    QList<long>& shared =
        mPositionLists[std::size_t(kind)][size == 1 ? std::size_t(first) : size - 1];
    if (shared.isEmpty())
        shared = listOf(positions, positions + size);
    return shared;
}

void AttributeCache::lookUpSlot(const XML_Char** atts, const std::size_t* sizes)
{
    mKeySize = 0;
    for (std::size_t i = 0; atts[i]; ++i) {
        const std::size_t size = sizes[i] + 1; // with its zero, as a separator
        if (mKeySize + size > kMaxBytes)
            return;
        std::memcpy(mKey + mKeySize, atts[i], size);
        mKeySize += size;
    }
    mSlot = &mSlots[hashBytes(mKey, mKeySize) & (mSlots.size() - 1)];
    // A slot spans two cache lines at most.
    OrnXmlPrefetch(mSlot);
    OrnXmlPrefetch(reinterpret_cast<const char*>(mSlot + 1) - 1);
}

const QMap<QString, QString>* AttributeCache::findInSlot()
{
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

void ReadCaches::setAttributes(TOrnXmlElement* element, const XML_Char** atts)
{
    const std::vector<std::size_t>& sizes = mAttributeSizes;
    if (const QMap<QString, QString>* cached = mAttributes.find()) {
        OrnXmlTreeAccess::attributes(element) = *cached;
        return;
    }
    // Expat gives the attributes in document order and has rejected repeated names.
    const std::size_t count = sizes.size() / 2;
    std::vector<const QString*>& attributeNames = mAttributeNames;
    std::vector<std::size_t>& order = mAttributeOrder;
    attributeNames.resize(count);
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        attributeNames[i] = &names.name(atts[2 * i], sizes[2 * i]);
        order[i] = i;
    }
    sortByName(order.data(), count,
               [&attributeNames](std::size_t i) -> const QString& { return *attributeNames[i]; });
    SortedMapBuilder<QString> attributes;
    for (const std::size_t i : order)
        attributes.append(*attributeNames[i], text(atts[2 * i + 1], sizes[2 * i + 1]));
    OrnXmlTreeAccess::attributes(element) = attributes.take();
    mAttributes.store(element);
}

void ReadCaches::grow()
{
    mTexts.resize(slotCount(CacheSizes::kGrownTextSlots));
    mIndexes.resize(slotCount(CacheSizes::kGrownIndexSlots));
    mAttributes.resize(slotCount(CacheSizes::kGrownAttributeSlots));
    names.grow();
}

void ReadCaches::growMore()
{
    mAttributes.resize(slotCount(CacheSizes::kMostAttributeSlots));
}

} // namespace OrnXmlRead
