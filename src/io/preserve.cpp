// SPDX-License-Identifier: MIT
// The loss-free load and save: a second parse of the source records where each node of the
// tree stood, and the save writes each piece whose content has not changed as those bytes.
#include "io/preserve_p.h"

#include <QBuffer>
#include <QIODevice>
#include <QMap>
#include <QRandomGenerator>
#include <QStringView>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
#include <QTextCodec>
#endif

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "io/encoding_p.h"
#include "io/save_p.h"
#include "io/writer_p.h"
#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"

namespace OrnXmlPreserve {
namespace {

static_assert(sizeof(Record) == 40, "a node may cost 40 bytes beyond a plain load");

// Offsets are kept in 32 bits, and one bit of the line goes to the flags.
constexpr qint64 kMaxSource = qint64(UINT_MAX) - 1;
constexpr quint32 kMaxLine = (1u << 26) - 1;
constexpr qsizetype kThreadedSize = 64 * 1024;
// Deeper nodes have no gaps of their own written.
constexpr quint64 kMaxDepth = (1u << 16) - 1;

enum class NodeClass { Plain, Element, Data, Comment, Instruction, Document, Foreign };

NodeClass classOf(const TOrnXmlNode* node)
{
    const std::type_info& type = typeid(*node);
    // The library's own classes have one type_info each in the process, so their
    // addresses tell them apart without comparing names; a caller's class, and a type_info
    // met twice, go the long way below.
    if (&type == &typeid(TOrnXmlElement))
        return NodeClass::Element;
    if (&type == &typeid(TOrnXmlData))
        return NodeClass::Data;
    if (type == typeid(TOrnXmlElement))
        return NodeClass::Element;
    if (type == typeid(TOrnXmlData))
        return NodeClass::Data;
    if (type == typeid(TOrnXmlComment))
        return NodeClass::Comment;
    if (type == typeid(TOrnXmlProcessingInstruction))
        return NodeClass::Instruction;
    if (type == typeid(TOrnXmlDocument))
        return NodeClass::Document;
    if (type == typeid(TOrnXmlNode))
        return NodeClass::Plain;
    return NodeClass::Foreign;
}

bool fits(const TOrnXmlNode* node, Kind kind)
{
    switch (classOf(node)) {
    case NodeClass::Element:
        return kind == Kind::Element;
    case NodeClass::Data:
        return kind == Kind::Data;
    case NodeClass::Comment:
        return kind == Kind::Comment;
    case NodeClass::Instruction:
        return kind == Kind::Instruction;
    case NodeClass::Document:
        return kind == Kind::Document;
    default:
        return false;
    }
}

// Content is compared by a 64-bit hash under a key drawn once a process, so that no
// document can be made to collide with the edits a program will make to it.
quint64 processKey()
{
    static const quint64 key = QRandomGenerator::system()->generate64() | 1;
    return key;
}

class Hasher
{
public:
    explicit Hasher(Kind kind) : mHash(processKey() ^ (quint64(kind) << 56)) {}
    void add(QStringView text)
    {
        mix(quint64(text.size()) * 0x9E3779B97F4A7C15ull);
        const char16_t* p = text.utf16();
        qsizetype n = text.size();
        for (; n >= 4; n -= 4, p += 4) {
            quint64 word;
            std::memcpy(&word, p, 8);
            mix(word);
        }
        quint64 word = 0;
        std::memcpy(&word, p, std::size_t(n) * 2);
        mix(word);
    }
    // As many bits as a record keeps.
    quint64 value() const { return (mHash ^ (mHash >> 31)) & ((quint64(1) << 48) - 1); }

private:
    void mix(quint64 word)
    {
        mHash = (mHash ^ word) * 0x9FB21C651E98DF25ull;
        mHash ^= mHash >> 28;
    }
    quint64 mHash;
};

quint64 hashOf(const TOrnXmlNode* node, Kind kind)
{
    Hasher hasher(kind);
    switch (kind) {
    case Kind::Element: {
        const auto* element = static_cast<const TOrnXmlElement*>(node);
        hasher.add(OrnXmlTreeAccess::elementName(element));
        const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
            hasher.add(it.key());
            hasher.add(it.value());
        }
        break;
    }
    case Kind::Data:
        hasher.add(OrnXmlTreeAccess::text(static_cast<const TOrnXmlData*>(node)));
        break;
    case Kind::Comment:
        hasher.add(static_cast<const TOrnXmlComment*>(node)->text());
        break;
    case Kind::Instruction: {
        const auto* instruction = static_cast<const TOrnXmlProcessingInstruction*>(node);
        hasher.add(instruction->target());
        hasher.add(instruction->instruction());
        break;
    }
    case Kind::Document:
        return 0;
    }
    return hasher.value();
}

// One code unit of the source at a byte offset: a byte, or a UTF-16 unit.
char16_t unitAt(const Source& source, qint64 offset)
{
    const auto* b = reinterpret_cast<const uchar*>(source.bytes.constData());
    if (offset < 0 || offset + source.unit > source.bytes.size())
        return 0;
    if (source.unit == 1)
        return b[offset];
    return source.bigEndian ? char16_t((b[offset] << 8) | b[offset + 1])
                            : char16_t(b[offset] | (b[offset + 1] << 8));
}

int XMLCALL describeEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    return OrnXmlDescribeEncoding(name, info) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// A parser that decodes the source as the reader does with DecodeDeclaredEncoding.
XML_Parser createParser(const QByteArray& bytes)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        throw std::bad_alloc();
    XML_SetUnknownEncodingHandler(parser, describeEncoding, nullptr);
    const OrnXmlFirstBytes first =
        OrnXmlReadFirstBytes(bytes.constData(), int(std::min<qsizetype>(bytes.size(), 1024)));
    if (first.expatEncoding)
        XML_SetEncoding(parser, first.expatEncoding);
    return parser;
}

struct ParserFree
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHolder = std::unique_ptr<XML_ParserStruct, ParserFree>;

bool feed(XML_Parser parser, const char* data, qint64 size, bool final)
{
    constexpr qint64 kPiece = 1 << 30;
    do {
        const qint64 piece = std::min(size, kPiece);
        const bool last = final && piece == size;
        if (XML_Parse(parser, data, int(piece), last) != XML_STATUS_OK)
            return false;
        data += piece;
        size -= piece;
    } while (size > 0);
    return true;
}

// The recording parse. Expat's events over the same bytes come in the order in which the
// reader makes the nodes, so this needs no tree: it runs beside the read, on a thread of
// its own, and lists one record a node in document order (an orphan for a node that its
// bytes do not show on their own, such as markup from an entity's replacement text),
// which are then matched with the tree that the read built.
class Pass
{
public:
    explicit Pass(Source* source) : mSource(source) { mLevels.push_back({-1, 0, -1, 0}); }

    bool run()
    {
        const ParserHolder holder(createParser(mSource->bytes));
        mParser = holder.get();
        XML_SetUserData(mParser, this);
        XML_SetXmlDeclHandler(mParser,
                              [](void* self, const XML_Char*, const XML_Char* encoding, int) {
                                  if (encoding)
                                      static_cast<Pass*>(self)->guard([&](Pass* pass) {
                                          pass->mSource->encoding = QByteArray(encoding);
                                      });
                              });
        XML_SetElementHandler(
            mParser,
            [](void* self, const XML_Char*, const XML_Char**) {
                static_cast<Pass*>(self)->guard([](Pass* pass) { pass->startElement(); });
            },
            [](void* self, const XML_Char*) {
                static_cast<Pass*>(self)->guard([](Pass* pass) { pass->endElement(); });
            });
        XML_SetCharacterDataHandler(mParser, [](void* self, const XML_Char*, int) {
            static_cast<Pass*>(self)->guard([](Pass* pass) { pass->characterData(); });
        });
        XML_SetCommentHandler(mParser, [](void* self, const XML_Char*) {
            static_cast<Pass*>(self)->guard([](Pass* pass) { pass->markup(Kind::Comment); });
        });
        XML_SetProcessingInstructionHandler(mParser, [](void* self, const XML_Char*,
                                                        const XML_Char*) {
            static_cast<Pass*>(self)->guard([](Pass* pass) { pass->markup(Kind::Instruction); });
        });
        const bool parsed = feed(mParser, mSource->bytes.constData(), mSource->bytes.size(), true);
        if (!parsed || mFailed || mLevels.size() != 1 || mFirstTop < 0)
            return false;
        close(mLevels.back());
        Record& first = mRecords[std::size_t(mFirstTop)];
        if (first.spare)
            return false; // the prolog has nowhere to end
        first.lead = first.begin;
        Record document{};
        document.kind = quint32(Kind::Document);
        document.startEnd = first.begin;
        document.endBegin = quint32(mLevels.back().lastEnd);
        document.end = quint32(mSource->bytes.size());
        mRecords.push_back(document);
        return true;
    }

    std::vector<Record>& records() { return mRecords; }

private:
    struct Level
    {
        qsizetype record; // of the element, or -1
        qint64 lastEnd;   // where the last piece at this level ended
        qsizetype lastChild;
        qsizetype children;
    };

    template <class Work> void guard(Work work)
    {
        if (mFailed)
            return;
        try {
            work(this);
        } catch (...) {
            mFailed = true;
            XML_StopParser(mParser, XML_FALSE);
        }
    }

    qint64 index() const { return qint64(XML_GetCurrentByteIndex(mParser)); }
    qint64 count() const { return qint64(XML_GetCurrentByteCount(mParser)); }
    quint32 line() const
    {
        return quint32(std::min<XML_Size>(XML_GetCurrentLineNumber(mParser), kMaxLine));
    }
    // Markup that an entity's replacement text holds is reported at the reference.
    bool fromEntity(qint64 at) const { return unitAt(*mSource, at) == u'&'; }

    qsizetype add(Kind kind, qint64 begin, qint64 end, quint32 line, bool orphan)
    {
        Level& top = mLevels.back();
        Record record{};
        record.depth = std::min<quint64>(mLevels.size(), kMaxDepth);
        record.lead = quint32(top.lastEnd);
        record.begin = quint32(begin);
        record.startEnd = record.endBegin = record.end = quint32(end);
        record.line = line;
        record.kind = quint32(kind);
        record.spare = orphan ? 1 : 0;
        mRecords.push_back(record);
        top.lastChild = qsizetype(mRecords.size()) - 1;
        ++top.children;
        if (mLevels.size() == 1 && mFirstTop < 0)
            mFirstTop = top.lastChild;
        return top.lastChild;
    }

    void close(const Level& level)
    {
        if (level.lastChild >= 0 && !mRecords[std::size_t(level.lastChild)].spare)
            mRecords[std::size_t(level.lastChild)].last = 1;
    }

    // A run of text ends at the next markup: its bytes are all from the last markup on,
    // as long as none of its pieces came from an entity whose markup stands beside it.
    void flushText(qint64 upTo)
    {
        if (!mTextOpen)
            return;
        mTextOpen = false;
        const bool own = mTextMin >= mTextStart && mTextMax <= upTo;
        add(Kind::Data, mTextStart, upTo, mTextLine, !own);
        mLevels.back().lastEnd = upTo;
    }

    void characterData()
    {
        const qint64 at = index();
        const qint64 end = at + count();
        if (!mTextOpen) {
            mTextOpen = true;
            mTextStart = mMarkupEnd;
            mTextMin = at;
            mTextMax = end;
            mTextLine = line();
        } else {
            mTextMin = std::min(mTextMin, at);
            mTextMax = std::max(mTextMax, end);
        }
    }

    void startElement()
    {
        const qint64 at = index();
        const qint64 end = at + count();
        flushText(at);
        const qsizetype record = add(Kind::Element, at, end, line(), fromEntity(at));
        mLevels.push_back({record, end, -1, 0});
        mMarkupEnd = end;
    }

    void endElement()
    {
        const qint64 at = index();
        qint64 end = at + count();
        flushText(at);
        if (mLevels.size() < 2) {
            mFailed = true;
            return;
        }
        const Level level = mLevels.back();
        close(level);
        mLevels.pop_back();
        Record& record = mRecords[std::size_t(level.record)];
        // The end of <e/> comes with no bytes of its own, after the tag.
        if (count() == 0) {
            end = record.startEnd;
        } else {
            record.endBegin = quint32(at);
            record.end = quint32(end);
        }
        record.hadChildren = level.children > 0 ? 1 : 0;
        mLevels.back().lastEnd = end;
        mMarkupEnd = end;
    }

    void markup(Kind kind)
    {
        const qint64 at = index();
        const qint64 end = at + count();
        flushText(at);
        add(kind, at, end, line(), fromEntity(at));
        mLevels.back().lastEnd = end;
        mMarkupEnd = end;
    }

    Source* mSource;
    XML_Parser mParser = nullptr;
    std::vector<Record> mRecords;
    std::vector<Level> mLevels;
    qint64 mMarkupEnd = 0;
    bool mTextOpen = false;
    qint64 mTextStart = 0;
    qint64 mTextMin = 0;
    qint64 mTextMax = 0;
    quint32 mTextLine = 0;
    qsizetype mFirstTop = -1;
    bool mFailed = false;
};

// Gives each record its node, walking the tree in document order: node and record must
// agree in kind and depth all the way, as they do when the tree is the one that the read
// built from these bytes. Then drops the orphans and orders the records by node.
bool match(std::vector<Record>& records, TOrnXmlDocument* document)
{
    records.back().node = document;
    std::size_t next = 0;
    const std::size_t count = records.size() - 1;
    std::vector<std::pair<const TOrnXmlNode*, quint64>> pending;
    const auto pushChildren = [&pending](const TOrnXmlNode* node, quint64 depth) {
        const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(node);
        for (qsizetype i = children.size(); i-- > 0;)
            pending.emplace_back(children.at(i), depth);
    };
    pushChildren(document, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (next >= count || !node)
            return false;
        Record& record = records[next++];
        if (!fits(node, Kind(record.kind)) || (depth < kMaxDepth && record.depth != depth))
            return false;
        record.node = node;
        if (!record.spare)
            record.hash = hashOf(node, Kind(record.kind));
        pushChildren(node, std::min<quint64>(depth + 1, kMaxDepth));
    }
    if (next != count)
        return false;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const Record& record) { return record.spare != 0; }),
                  records.end());
    const auto byNode = [](const Record& a, const Record& b) {
        return std::less<const TOrnXmlNode*>()(a.node, b.node);
    };
    // The reader allocates nodes mostly in document order: often sorted already.
    if (!std::is_sorted(records.begin(), records.end(), byNode))
        std::sort(records.begin(), records.end(), byNode);
    records.shrink_to_fit();
    return true;
}

void describeSource(Source* source)
{
    const QByteArray& b = source->bytes;
    const auto at = [&b](int i) { return i < b.size() ? uchar(b.at(i)) : 0; };
    // Without a byte-order mark, Expat takes a zero byte among the first two for UTF-16,
    // whatever comes first (white space may stand before the first markup).
    if (at(0) == 0xFE && at(1) == 0xFF) {
        source->unit = 2;
        source->bigEndian = true;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
        source->unit = 2;
    } else if (b.size() >= 2 && at(0) == 0) {
        source->unit = 2;
        source->bigEndian = true;
    } else if (b.size() >= 2 && at(1) == 0) {
        source->unit = 2;
    }
    for (qint64 i = 0; i + source->unit <= b.size(); i += source->unit) {
        if (unitAt(*source, i) == u'\n') {
            source->crlf = i >= source->unit && unitAt(*source, i - source->unit) == u'\r';
            break;
        }
    }
}

// The source into *bytes, up to kMaxSource bytes; *whole is false when more followed.
bool readAll(QIODevice& device, QByteArray* bytes, bool* whole, QString* error)
{
    constexpr qint64 kBlock = 64 * 1024;
    *whole = true;
    if (!device.isSequential() && device.size() - device.pos() > 0)
        bytes->reserve(qsizetype(std::min(device.size() - device.pos(), kMaxSource) + 1));
    for (;;) {
        const qsizetype had = bytes->size();
        if (qint64(had) >= kMaxSource
            // Redundant where qsizetype has 64 bits; with 32 it is the smaller bound.
            // NOLINTNEXTLINE(misc-redundant-expression)
            || qint64(had) > qint64(std::numeric_limits<qsizetype>::max() / 2) - kBlock) {
            *whole = false;
            return true;
        }
        bytes->resize(had + kBlock);
        const qint64 got = device.read(bytes->data() + had, kBlock);
        bytes->resize(had + std::max<qint64>(got, 0));
        if (got < 0) {
            *error = device.errorString();
            return false;
        }
        if (got == 0 && (!device.isSequential() || device.atEnd()))
            break;
        if (got == 0 && !device.waitForReadyRead(-1))
            break;
    }
    bytes->squeeze();
    return true;
}

// A source too large to keep positions in: what was read, then the rest of the device.
class ContinuedDevice : public QIODevice
{
public:
    ContinuedDevice(const QByteArray& head, QIODevice& rest) : mHead(head), mRest(rest)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        if (mAt < mHead.size()) {
            const qint64 count = std::min<qint64>(size, mHead.size() - mAt);
            std::memcpy(data, mHead.constData() + mAt, std::size_t(count));
            mAt += count;
            return count;
        }
        const qint64 got = mRest.read(data, size);
        return got == 0 && mRest.atEnd() ? -1 : got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool atEnd() const override { return mAt >= mHead.size() && mRest.atEnd(); }

private:
    const QByteArray& mHead;
    QIODevice& mRest;
    qint64 mAt = 0;
};

// ---- writing ----

// The document's encoding, for what the save writes anew.
class Encoder
{
public:
    explicit Encoder(const Source& source) : mSource(source)
    {
        const QByteArray name = source.encoding.toLower();
        if (source.unit == 2)
            mMode = Mode::Utf16;
        else if (name.isEmpty() || name == "utf-8")
            mMode = Mode::Utf8;
        else if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1"
                 || name == "latin-1" || name == "l1")
            mMode = Mode::Latin1;
        else if (name == "us-ascii" || name == "ascii")
            mMode = Mode::Ascii;
        else
            mMode = Mode::Other;
    }

    bool isUtf8() const { return mMode == Mode::Utf8; }
    bool passesUtf8() const { return mMode == Mode::Utf8 && !mSource.crlf; }
    bool crlf() const { return mSource.crlf; }

    // False when a character cannot be written and references are not allowed.
    bool append(QStringView text, bool references, QByteArray* out)
    {
        if (mMode == Mode::Utf8) {
            out->append(text.toUtf8());
            return true;
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(char16_t(c), text.at(i + 1).unicode());
                ++i;
            }
            if (!appendOne(c, out)) {
                if (!references)
                    return false;
                const QByteArray reference =
                    "&#x" + QByteArray::number(uint(c), 16).toUpper() + ';';
                for (char a : reference)
                    appendOne(char32_t(uchar(a)), out);
            }
        }
        return true;
    }

private:
    enum class Mode { Utf8, Utf16, Latin1, Ascii, Other };

    bool appendOne(char32_t c, QByteArray* out)
    {
        switch (mMode) {
        case Mode::Utf8:
            break;
        case Mode::Utf16: {
            const auto unit = [this, out](char16_t u) {
                const char hi = char(u >> 8);
                const char lo = char(u & 0xFF);
                if (mSource.bigEndian) {
                    out->append(hi);
                    out->append(lo);
                } else {
                    out->append(lo);
                    out->append(hi);
                }
            };
            if (c > 0xFFFF) {
                unit(QChar::highSurrogate(c));
                unit(QChar::lowSurrogate(c));
            } else {
                unit(char16_t(c));
            }
            return true;
        }
        case Mode::Latin1:
            if (c > 0xFF)
                return false;
            out->append(char(c));
            return true;
        case Mode::Ascii:
            if (c > 0x7F)
                return false;
            out->append(char(c));
            return true;
        case Mode::Other:
            if (c < 0x80) {
                out->append(char(c));
                return true;
            }
            // What Expat is told of an encoding byte by byte stops at U+FFFF, and a
            // document may be read so under another name of UTF-8 too.
            return c <= 0xFFFF && appendOther(c, out);
        }
        return true;
    }

    // Each character once: encoded, and decoded back to tell whether the encoding holds it.
    bool appendOther(char32_t c, QByteArray* out)
    {
        auto it = mCache.find(c);
        if (it == mCache.end()) {
            const QString text = QString::fromUcs4(&c, 1);
            QByteArray bytes;
            bool ok = false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            QStringEncoder encoder(mSource.encoding.constData(), QStringConverter::Flag::Stateless);
            QStringDecoder decoder(mSource.encoding.constData(), QStringConverter::Flag::Stateless);
            if (encoder.isValid() && decoder.isValid()) {
                bytes = encoder.encode(text);
                const QString back = decoder.decode(bytes);
                ok = !encoder.hasError() && !decoder.hasError() && back == text;
            }
#else
            if (QTextCodec* codec = QTextCodec::codecForName(mSource.encoding)) {
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                bytes = codec->fromUnicode(text.constData(), int(text.size()), &state);
                ok = state.invalidChars == 0 && codec->toUnicode(bytes) == text;
            }
#endif
            it = mCache.emplace(c, ok ? bytes : QByteArray()).first;
        }
        if (it->second.isEmpty())
            return false;
        out->append(it->second);
        return true;
    }

    const Source& mSource;
    Mode mMode;
    std::unordered_map<char32_t, QByteArray> mCache;
};

// The writer's own bytes for what is written anew: its escaping and its checks.
QByteArray written(const std::function<void(OrnXmlWriter&)>& write, bool* valid)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    OrnXmlWriter writer(buffer);
    write(writer);
    writer.flush();
    *valid = writer.valid();
    return bytes;
}

// What the writer wrote, in UTF-8, turned into the document's encoding: characters the
// encoding lacks become references in text and values, and make markup fail; line ends
// in text take the document's CR LF.
bool transcode(const QByteArray& utf8, Encoder& encoder, QByteArray* out)
{
    if (encoder.passesUtf8()) {
        out->append(utf8);
        return true;
    }
    const QString text = QString::fromUtf8(utf8);
    enum class State { Text, Tag, Value, Comment, Instruction } state = State::Text;
    QChar quote;
    qsizetype runStart = 0;
    bool ok = true;
    const auto flushRun = [&](qsizetype upTo, bool references, bool lineEnds) {
        QStringView run = QStringView(text).mid(runStart, upTo - runStart);
        if (lineEnds && encoder.crlf()) {
            qsizetype from = 0;
            for (qsizetype i = 0; i < run.size(); ++i) {
                if (run.at(i) == u'\n') {
                    ok = encoder.append(run.mid(from, i - from), references, out) && ok;
                    ok = encoder.append(u"\r\n", false, out) && ok;
                    from = i + 1;
                }
            }
            run = run.mid(from);
        }
        ok = encoder.append(run, references, out) && ok;
        runStart = upTo;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (state) {
        case State::Text:
            if (c == u'<') {
                flushRun(i, true, true);
                const QStringView rest = QStringView(text).mid(i);
                state = rest.startsWith(u"<!--") ? State::Comment
                        : rest.startsWith(u"<?") ? State::Instruction
                                                 : State::Tag;
            }
            break;
        case State::Tag:
            if (c == u'"' || c == u'\'') {
                quote = c;
                flushRun(i + 1, false, false);
                state = State::Value;
            } else if (c == u'>') {
                flushRun(i + 1, false, false);
                state = State::Text;
            }
            break;
        case State::Value:
            if (c == quote) {
                flushRun(i, true, false);
                state = State::Tag;
            }
            break;
        case State::Comment:
        case State::Instruction: {
            const bool closes = state == State::Comment
                                    ? QStringView(text).mid(i).startsWith(u"-->")
                                    : QStringView(text).mid(i).startsWith(u"?>");
            if (closes) {
                i += state == State::Comment ? 2 : 1;
                flushRun(i + 1, false, true);
                state = State::Text;
            }
            break;
        }
        }
    }
    flushRun(text.size(), state == State::Text || state == State::Value, state == State::Text);
    return ok;
}

// Where the parts of a start tag stand in the source, found by the few code units that
// delimit them; the tag is known to be well-formed.
struct TagLayout
{
    struct Attribute
    {
        qint64 spaceBegin, nameBegin, nameEnd, valueBegin, valueEnd;
        char16_t quote;
    };
    qint64 nameBegin = 0, nameEnd = 0, tailBegin = 0, end = 0;
    std::vector<Attribute> attributes;
    bool selfClosing = false;
};

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

TagLayout layoutOf(const Source& source, qint64 begin, qint64 end)
{
    const qint64 u = source.unit;
    TagLayout tag;
    tag.end = end;
    qint64 p = begin + u;
    tag.nameBegin = p;
    while (p < end) {
        const char16_t c = unitAt(source, p);
        if (isSpace(c) || c == u'/' || c == u'>')
            break;
        p += u;
    }
    tag.nameEnd = p;
    for (;;) {
        const qint64 spaceBegin = p;
        while (p < end && isSpace(unitAt(source, p)))
            p += u;
        const char16_t c = unitAt(source, p);
        if (p >= end || c == u'/' || c == u'>') {
            tag.tailBegin = spaceBegin;
            tag.selfClosing = c == u'/';
            return tag;
        }
        TagLayout::Attribute attribute{spaceBegin, p, 0, 0, 0, u'"'};
        while (p < end && !isSpace(unitAt(source, p)) && unitAt(source, p) != u'=')
            p += u;
        attribute.nameEnd = p;
        while (p < end && unitAt(source, p) != u'"' && unitAt(source, p) != u'\'')
            p += u;
        attribute.quote = unitAt(source, p);
        p += u;
        attribute.valueBegin = p;
        while (p < end && unitAt(source, p) != attribute.quote)
            p += u;
        attribute.valueEnd = p;
        p += u;
        tag.attributes.push_back(attribute);
    }
}

// What a start tag said when it was read: its name, the attributes written in it in their
// order, and those the document type declaration added. The tag is parsed again after the
// prolog, which declares the entities and defaults that it may use.
struct OriginalTag
{
    bool ok = false;
    QString name;
    std::vector<std::pair<QString, QString>> specified;
    QMap<QString, QString> defaulted;
};

OriginalTag originalTag(const Source& source, const Record& record)
{
    OriginalTag tag;
    const ParserHolder holder(createParser(source.bytes));
    XML_Parser parser = holder.get();
    struct Capture
    {
        XML_Parser parser;
        OriginalTag* tag;
    } capture{parser, &tag};
    XML_SetUserData(parser, &capture);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** atts) {
        auto* capture = static_cast<Capture*>(data);
        OriginalTag* tag = capture->tag;
        if (tag->ok)
            return;
        tag->ok = true;
        tag->name = QString::fromUtf8(name);
        const int specified = XML_GetSpecifiedAttributeCount(capture->parser);
        for (int i = 0; atts[i]; i += 2) {
            const QString key = QString::fromUtf8(atts[i]);
            const QString value = QString::fromUtf8(atts[i + 1]);
            if (i < specified)
                tag->specified.emplace_back(key, value);
            else
                tag->defaulted.insert(key, value);
        }
        XML_StopParser(capture->parser, XML_FALSE);
    });
    const char* data = source.bytes.constData();
    if (feed(parser, data, source.rootBegin, false))
        feed(parser, data + record.begin, record.startEnd - record.begin, false);
    return tag;
}

class Saver
{
public:
    Saver(const Source& source, TOrnXmlDocument* document, QByteArray* out)
        : mSource(source), mDocument(document), mOut(out), mEncoder(source)
    {}

    bool run(QString* error)
    {
        const Record* document = mSource.find(mDocument);
        if (!document) {
            *error = QStringLiteral("the document's source was not kept");
            return false;
        }
        mOut->reserve(mSource.bytes.size() + mSource.bytes.size() / 8);
        raw(0, document->startEnd);
        mFrames.push_back(frameOf(mDocument, document, true));
        while (!mFrames.empty() && mError.isNull())
            step();
        flushRaw();
        if (!mError.isNull()) {
            *error = mError;
            return false;
        }
        return true;
    }

private:
    // What the save takes a child for: the node read there when record is set, its content
    // still as read when unchanged is.
    struct Placed
    {
        const Record* record = nullptr;
        bool unchanged = false;
    };

    struct Frame
    {
        TOrnXmlNode* node = nullptr;
        const Record* record = nullptr; // whose content range holds the children's own gaps
        bool document = false;
        qsizetype next = 0;
        const Record* lastRecord = nullptr;
        bool anyChild = false;
        QByteArray endTag;
        // The end tag as it was read, when it is written so, instead of endTag.
        qint64 endBegin = -1;
        qint64 endEnd = -1;
        // The white space after an element that new elements follow: written after them.
        TOrnXmlNode* deferred = nullptr;
        const Record* deferredRecord = nullptr;
        // The white space before that element, written before each new element of the run.
        TOrnXmlNode* indent = nullptr;
        // What the look past the white space found of the child after it.
        qsizetype aheadIndex = -1;
        Placed ahead;
    };
    static Frame frameOf(TOrnXmlNode* node, const Record* record, bool document = false)
    {
        Frame frame;
        frame.node = node;
        frame.record = record;
        frame.document = document;
        return frame;
    }

    // Pieces that follow each other in the source go out as one.
    void raw(qint64 begin, qint64 end)
    {
        if (end <= begin)
            return;
        if (begin != mPendingEnd) {
            flushRaw();
            mPendingBegin = begin;
        }
        mPendingEnd = end;
    }
    // Nodes are mostly met in the order of their addresses, as the reader allocated
    // them: the record after the last one found is tried first.
    const Record* lookup(const TOrnXmlNode* node)
    {
        const std::vector<Record>& records = mSource.records;
        for (std::size_t i = mHint; i < records.size() && i < mHint + 3; ++i) {
            if (records[i].node == node) {
                mHint = i + 1;
                return fits(node, Kind(records[i].kind)) ? &records[i] : nullptr;
            }
        }
        const Record* record = mSource.find(node);
        if (record)
            mHint = std::size_t(record - records.data()) + 1;
        return record;
    }

    // The record at a node's address, without moving the hint.
    const Record* peek(const TOrnXmlNode* node) const
    {
        const std::vector<Record>& records = mSource.records;
        for (std::size_t i = mHint > 2 ? mHint - 2 : 0; i < records.size() && i < mHint + 3; ++i)
            if (records[i].node == node)
                return fits(node, Kind(records[i].kind)) ? &records[i] : nullptr;
        return mSource.find(node);
    }

    QByteArray* out()
    {
        flushRaw();
        return mOut;
    }
    void flushRaw()
    {
        if (mPendingEnd > mPendingBegin)
            mOut->append(mSource.bytes.constData() + mPendingBegin, mPendingEnd - mPendingBegin);
        mPendingBegin = mPendingEnd = -1;
    }

    void generated(const std::function<void(OrnXmlWriter&)>& write)
    {
        bool valid = true;
        const QByteArray bytes = written(write, &valid);
        if (!valid) {
            cannotWrite();
            return;
        }
        if (!transcode(bytes, mEncoder, out()))
            mError = QStringLiteral("a name, comment or processing instruction holds a "
                                    "character that the document's encoding (%1) cannot hold")
                         .arg(QString::fromLatin1(mSource.encoding));
    }

    void cannotWrite()
    {
        const QString part = OrnXmlSave::unwritablePart(mDocument);
        mError = QStringLiteral("the tree cannot be written as XML: ")
                 + (part.isNull() ? QStringLiteral("a node returned false from output()") : part);
    }

    bool ascii(const char* text)
    {
        return mEncoder.append(QString::fromLatin1(text), false, out());
    }

    // Whether a child's own gap stood within this parent's content, and not in another
    // element of it: a moved node leaves its gap behind.
    static bool wasChildOf(const Record* record, const Record* parent)
    {
        return parent && record && record->depth == parent->depth + 1 && record->depth < kMaxDepth
               && record->lead >= parent->startEnd && record->end <= parent->endBegin;
    }
    bool gapBelongs(const Frame& frame, const Record* record) const
    {
        return record->lead < record->begin && wasChildOf(record, frame.record);
    }

    static bool isWhiteText(const TOrnXmlNode* node, bool needLineEnd)
    {
        if (!node || classOf(node) != NodeClass::Data)
            return false;
        const QString& text = OrnXmlTreeAccess::text(static_cast<const TOrnXmlData*>(node));
        bool lineEnd = false;
        for (const QChar c : text) {
            if (!isSpace(c.unicode()))
                return false;
            lineEnd = lineEnd || c == u'\n';
        }
        return !text.isEmpty() && (lineEnd || !needLineEnd);
    }
    static bool isElement(const TOrnXmlNode* node)
    {
        return node && classOf(node) == NodeClass::Element;
    }
    // A record is kept at a node's address, which a node made after another was freed may
    // take over. Content decides for an unchanged node; a changed one is taken for the node
    // that was read there only where it stands as that one stood, and is written anew
    // anywhere else.
    Placed place(const Frame& frame, const QList<TOrnXmlNode*>& children, qsizetype i)
    {
        if (i == frame.aheadIndex)
            return frame.ahead;
        return placedAs(frame, children, i, lookup(children.at(i)));
    }
    // As place(), without moving the hint.
    Placed peekPlaced(const Frame& frame, const QList<TOrnXmlNode*>& children, qsizetype i) const
    {
        return placedAs(frame, children, i, peek(children.at(i)));
    }
    Placed placedAs(const Frame& frame, const QList<TOrnXmlNode*>& children, qsizetype i,
                    const Record* record) const
    {
        if (!record)
            return {};
        if (record->hash == hashOf(children.at(i), Kind(record->kind)))
            return {record, true};
        if (standsAsRead(frame, children, i, *record))
            return {record, false};
        return {};
    }

    // Between the nearest siblings on either side that were read under the same parent, in
    // the order of the source. Each run of other siblings is crossed only from the two that
    // bound it.
    bool standsAsRead(const Frame& frame, const QList<TOrnXmlNode*>& children, qsizetype i,
                      const Record& record) const
    {
        const Record* parent = frame.record;
        if (!wasChildOf(&record, parent))
            return false;
        const auto sibling = [&](qsizetype k) -> const Record* {
            const Record* found = children.at(k) ? peek(children.at(k)) : nullptr;
            return found && wasChildOf(found, parent) ? found : nullptr;
        };
        for (qsizetype k = i - 1; k >= 0; --k) {
            if (const Record* before = sibling(k)) {
                if (before->end > record.lead)
                    return false;
                break;
            }
        }
        for (qsizetype k = i + 1; k < children.size(); ++k) {
            if (const Record* after = sibling(k))
                return after->lead >= record.end;
        }
        return true;
    }

    // Text of white space alone that was read so: a new node that is white space is the
    // caller's own layout, and is written as it is.
    bool readWhite(const TOrnXmlNode* node, bool needLineEnd) const
    {
        if (!isWhiteText(node, needLineEnd))
            return false;
        const Record* record = peek(node);
        return record && record->hash == hashOf(node, Kind::Data);
    }

    // A new element after an element keeps that element's indentation: the white space read
    // before it, written before each new element of a run. White space read after the
    // element, up to the run, stays before it; the last such text (the line end before the
    // end tag, or before the next sibling) is written after the run, unless text follows,
    // which it would join. Whether the white text at i is that last one: then the frame holds
    // it back, with the indentation.
    bool holdBack(Frame& frame, const QList<TOrnXmlNode*>& children, qsizetype i)
    {
        const qsizetype next = i + 1;
        if (next >= children.size() || !isElement(children.at(next))
            || !isWhiteText(children.at(i), false))
            return false;
        frame.ahead = place(frame, children, next);
        frame.aheadIndex = next;
        if (frame.ahead.record)
            return false;
        qsizetype j = i - 1;
        while (j >= 0 && readWhite(children.at(j), false))
            --j;
        if (j < 1 || !isElement(children.at(j)) || !readWhite(children.at(j - 1), true))
            return false;
        // The run ends at the first child that is not a new element.
        qsizetype end = next + 1;
        while (end < children.size()) {
            const TOrnXmlNode* node = children.at(end);
            if (node && (!isElement(node) || peekPlaced(frame, children, end).record))
                break;
            ++end;
        }
        if (end < children.size() && classOf(children.at(end)) == NodeClass::Data)
            return false;
        frame.indent = children.at(j - 1);
        return true;
    }

    void flushDeferred(Frame& frame)
    {
        if (TOrnXmlNode* white = std::exchange(frame.deferred, nullptr))
            writeLeaf(frame, white, {frame.deferredRecord, true});
        frame.indent = nullptr;
    }

    void step()
    {
        Frame& frame = mFrames.back();
        const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(frame.node);
        if (frame.next >= children.size()) {
            close();
            return;
        }
        const qsizetype i = frame.next++;
        TOrnXmlNode* child = children.at(i);
        if (!child)
            return;
        const Placed placed = place(frame, children, i);
        const NodeClass type = classOf(child);
        if (type == NodeClass::Element && !placed.record) {
            // A run that begins right after the element, with no white space between.
            if (!frame.indent && i >= 2 && isElement(children.at(i - 1))
                && readWhite(children.at(i - 2), true))
                frame.indent = children.at(i - 2);
            if (TOrnXmlNode* indent = frame.indent)
                generated(
                    [indent](OrnXmlWriter& w) { w.writeData(static_cast<TOrnXmlData*>(indent)); });
            openElement(frame, static_cast<TOrnXmlElement*>(child), placed);
            return;
        }
        flushDeferred(frame);
        if (type == NodeClass::Data && placed.unchanged && holdBack(frame, children, i)) {
            frame.deferred = child;
            frame.deferredRecord = placed.record;
            return;
        }
        switch (type) {
        case NodeClass::Element:
            openElement(frame, static_cast<TOrnXmlElement*>(child), placed);
            return;
        case NodeClass::Plain:
        case NodeClass::Document:
            frame.anyChild = true;
            frame.lastRecord = nullptr;
            mFrames.push_back(frameOf(child, nullptr));
            return;
        default:
            writeLeaf(frame, child, placed);
            return;
        }
    }

    void writeLeaf(Frame& frame, TOrnXmlNode* child, Placed placed)
    {
        const Record* record = placed.record;
        if (record && gapBelongs(frame, record))
            raw(record->lead, record->begin);
        frame.anyChild = true;
        frame.lastRecord = record;
        // Unchanged means a record matched; the test of both says so to the analyzer too.
        if (placed.unchanged && record) {
            raw(record->begin, record->end);
            return;
        }
        switch (classOf(child)) {
        case NodeClass::Data:
            generated([child](OrnXmlWriter& w) { w.writeData(static_cast<TOrnXmlData*>(child)); });
            break;
        case NodeClass::Comment:
            generated(
                [child](OrnXmlWriter& w) { w.writeComment(static_cast<TOrnXmlComment*>(child)); });
            break;
        case NodeClass::Instruction:
            generated([child](OrnXmlWriter& w) {
                w.writeInstruction(static_cast<TOrnXmlProcessingInstruction*>(child));
            });
            break;
        default:
            generated([child](OrnXmlWriter& w) { w.writeNode(child); });
            break;
        }
    }

    void openElement(Frame& frame, TOrnXmlElement* element, Placed placed)
    {
        const Record* record = placed.record;
        if (record && gapBelongs(frame, record))
            raw(record->lead, record->begin);
        frame.anyChild = true;
        frame.lastRecord = record;
        bool hasChildren = false;
        for (const TOrnXmlNode* child : OrnXmlTreeAccess::children(element))
            hasChildren = hasChildren || child;
        Frame inner = frameOf(element, record);
        const QString& name = OrnXmlTreeAccess::elementName(element);
        const qint64 u = mSource.unit;
        if (placed.unchanged && record) {
            const bool selfClosing = record->end == record->startEnd;
            if (selfClosing && hasChildren) {
                raw(record->begin, record->startEnd - 2 * u);
                ascii(">");
                inner.endTag = endTag(name);
            } else {
                raw(record->begin, record->startEnd);
                if (!selfClosing) {
                    inner.endBegin = record->endBegin;
                    inner.endEnd = record->end;
                }
            }
        } else if (record) {
            editTag(element, *record, hasChildren, &inner.endTag);
        } else {
            newTags(element, &inner.endTag);
        }
        mFrames.push_back(std::move(inner));
    }

    // The tags of an element written anew, as the writer writes them.
    void newTags(TOrnXmlElement* element, QByteArray* endTagOut)
    {
        const QString& name = OrnXmlTreeAccess::elementName(element);
        TOrnXmlElement bare(nullptr, name);
        OrnXmlTreeAccess::attributes(&bare) = OrnXmlTreeAccess::attributes(element);
        bool valid = true;
        QByteArray bytes = written([&bare](OrnXmlWriter& w) { w.writeElement(&bare); }, &valid);
        if (!valid) {
            cannotWrite();
            return;
        }
        bytes.chop(name.toUtf8().size() + 3);
        if (!transcode(bytes, mEncoder, out()))
            nameError(name);
        *endTagOut = endTag(name);
    }

    QByteArray endTag(const QString& name)
    {
        QByteArray bytes;
        if (!mEncoder.append(QString(QStringLiteral("</") + name + QLatin1Char('>')), false,
                             &bytes))
            nameError(name);
        return bytes;
    }

    void nameError(const QString& name)
    {
        if (mError.isNull())
            mError = QStringLiteral("the name \"%1\" holds a character that the document's "
                                    "encoding (%2) cannot hold")
                         .arg(name, QString::fromLatin1(mSource.encoding));
    }

    // A start tag whose element changed: the attributes that kept their values keep their
    // bytes, a changed value keeps its place and quotes, a removed one goes with the space
    // before it, and a new one follows the others, quoted as the last one is.
    void editTag(TOrnXmlElement* element, const Record& record, bool hasChildren,
                 QByteArray* endTagOut)
    {
        const QString& name = OrnXmlTreeAccess::elementName(element);
        const QMap<QString, QString>& now = OrnXmlTreeAccess::attributes(element);
        {
            TOrnXmlElement bare(nullptr, name);
            OrnXmlTreeAccess::attributes(&bare) = now;
            bool valid = true;
            written([&bare](OrnXmlWriter& w) { w.writeElement(&bare); }, &valid);
            if (!valid) {
                cannotWrite();
                return;
            }
        }
        const OriginalTag original = originalTag(mSource, record);
        const TagLayout tag = layoutOf(mSource, record.begin, record.startEnd);
        if (!original.ok || original.specified.size() != tag.attributes.size()) {
            // Not seen again as it was read: written anew, which still holds what changed.
            newTags(element, endTagOut);
            return;
        }
        const qint64 u = mSource.unit;
        const bool renamed = original.name != name;
        raw(record.begin, tag.nameBegin);
        if (renamed) {
            if (!mEncoder.append(name, false, out()))
                nameError(name);
        } else {
            raw(tag.nameBegin, tag.nameEnd);
        }
        char16_t lastQuote = u'"';
        QMap<QString, QString> added = now;
        for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
            const TagLayout::Attribute& at = tag.attributes[i];
            const QString& key = original.specified[i].first;
            lastQuote = at.quote;
            added.remove(key);
            const auto it = now.constFind(key);
            if (it == now.constEnd())
                continue;
            if (it.value() == original.specified[i].second) {
                raw(at.spaceBegin, at.valueEnd + u);
                continue;
            }
            raw(at.spaceBegin, at.valueBegin);
            value(it.value(), at.quote);
            raw(at.valueEnd, at.valueEnd + u);
        }
        for (auto it = added.constBegin(); it != added.constEnd(); ++it) {
            const auto defaulted = original.defaulted.constFind(it.key());
            if (defaulted != original.defaulted.constEnd() && defaulted.value() == it.value())
                continue;
            const QString quote = QString(QChar(lastQuote));
            if (!mEncoder.append(QString(QLatin1Char(' ') + it.key() + QLatin1Char('=') + quote),
                                 false, out()))
                nameError(it.key());
            value(it.value(), lastQuote);
            ascii(lastQuote == u'"' ? "\"" : "'");
        }
        const bool selfClosing = record.end == record.startEnd;
        if (selfClosing && hasChildren) {
            raw(tag.tailBegin, tag.end - 2 * u);
            ascii(">");
            *endTagOut = endTag(name);
            return;
        }
        raw(tag.tailBegin, tag.end);
        if (selfClosing)
            return;
        if (!renamed) {
            *endTagOut = mSource.bytes.mid(record.endBegin, record.end - record.endBegin);
            return;
        }
        // </old  > keeps its spacing.
        qint64 p = record.endBegin + 2 * u;
        while (p < record.end && !isSpace(unitAt(mSource, p)) && unitAt(mSource, p) != u'>')
            p += u;
        QByteArray& out = *endTagOut;
        out = mSource.bytes.mid(record.endBegin, 2 * u);
        if (!mEncoder.append(name, false, &out))
            nameError(name);
        out.append(mSource.bytes.mid(p, record.end - p));
    }

    void value(const QString& text, char16_t quote)
    {
        TOrnXmlElement bare(nullptr, QStringLiteral("e"));
        bare.setAttribute(QStringLiteral("v"), text);
        bool valid = true;
        QByteArray bytes = written([&bare](OrnXmlWriter& w) { w.writeElement(&bare); }, &valid);
        if (!valid) {
            cannotWrite();
            return;
        }
        // <e v="...."></e>
        bytes = bytes.mid(6, bytes.size() - 6 - 6);
        if (quote == u'\'')
            bytes.replace('\'', "&apos;");
        mEncoder.append(QString::fromUtf8(bytes), true, out());
    }

    void close()
    {
        Frame frame = std::move(mFrames.back());
        mFrames.pop_back();
        if (frame.document) {
            raw(frame.record->endBegin, frame.record->end);
            return;
        }
        flushDeferred(frame);
        if (frame.record) {
            const Record& record = *frame.record;
            if (!frame.anyChild) {
                if (!record.hadChildren && record.endBegin > record.startEnd)
                    raw(record.startEnd, record.endBegin);
            } else if (frame.lastRecord && frame.lastRecord->last
                       && wasChildOf(frame.lastRecord, frame.record)) {
                raw(frame.lastRecord->end, record.endBegin);
            }
        }
        if (frame.endBegin >= 0)
            raw(frame.endBegin, frame.endEnd);
        else
            out()->append(frame.endTag);
    }

    const Source& mSource;
    TOrnXmlDocument* mDocument;
    QByteArray* mOut;
    Encoder mEncoder;
    std::vector<Frame> mFrames;
    QString mError;
    std::size_t mHint = 0;
    qint64 mPendingBegin = -1;
    qint64 mPendingEnd = -1;
};

} // namespace

const Record* Source::find(const TOrnXmlNode* node) const
{
    const auto it = std::lower_bound(records.begin(), records.end(), node,
                                     [](const Record& record, const TOrnXmlNode* key) {
                                         return std::less<const TOrnXmlNode*>()(record.node, key);
                                     });
    if (it == records.end() || it->node != node || !fits(node, Kind(it->kind)))
        return nullptr;
    return &*it;
}

const Record* Source::unchanged(const TOrnXmlNode* node) const
{
    const Record* record = find(node);
    if (!record || record->kind == quint32(Kind::Document)
        || record->hash != hashOf(node, Kind(record->kind)))
        return nullptr;
    return record;
}

bool load(TOrnXmlDocument* document, QIODevice& device, TOrnXmlNode::ReadOptions options,
          OrnXmlRead::Report* report, std::shared_ptr<const Source>* kept)
{
    kept->reset();
    options |= TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions
               | TOrnXmlNode::DecodeDeclaredEncoding;
    // Not make_shared: its tag would be one more symbol the library exports.
    std::shared_ptr<Source> source(new Source);
    bool whole = true;
    try {
        QString error;
        if (!readAll(device, &source->bytes, &whole, &error)) {
            report->message = error;
            return false;
        }
    } catch (const std::bad_alloc&) {
        report->message = QStringLiteral("out of memory");
        return false;
    }
    if (!whole) {
        ContinuedDevice continued(source->bytes, device);
        return OrnXmlRead::readDevice(document, continued, options, OrnXmlRead::Work::Build,
                                      report);
    }
    describeSource(source.get());
    // The positions are recorded while the tree is built, each on a thread of its own;
    // nothing of the second outlives this call.
    Pass pass(source.get());
    bool recorded = false;
    const auto record = [&pass, &recorded] {
        try {
            recorded = pass.run();
        } catch (...) {
        }
    };
    // Below the size at which the reader would take a thread, one costs more than it saves.
    std::thread recording;
    if (TOrnXmlNode::readerThreadsEnabled() && source->bytes.size() >= kThreadedSize) {
        try {
            recording = std::thread(record);
        } catch (const std::system_error&) {
        }
    }
    bool read = false;
    try {
        QBuffer buffer(&source->bytes);
        buffer.open(QIODevice::ReadOnly);
        read = OrnXmlRead::readDevice(document, buffer, options, OrnXmlRead::Work::Build, report);
    } catch (...) {
        if (recording.joinable())
            recording.join();
        throw;
    }
    if (recording.joinable())
        recording.join();
    else if (read)
        record();
    if (!read)
        return false;
    try {
        if (!recorded || !match(pass.records(), document))
            return true;
        source->records = std::move(pass.records());
        const Record* root = source->find(document->documentElement());
        if (root) {
            source->rootBegin = root->begin;
            source->rootEnd = root->end;
        }
        *kept = std::move(source);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

bool write(const Source& source, TOrnXmlDocument* document, QByteArray* out, QString* error)
{
    try {
        Saver saver(source, document, out);
        return saver.run(error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
        return false;
    }
}

int lineNumber(const Source& source, const TOrnXmlNode* node)
{
    const Record* record = source.unchanged(node);
    return record ? int(record->line) : 0;
}

int columnNumber(const Source& source, const TOrnXmlNode* node)
{
    const Record* record = source.unchanged(node);
    if (!record)
        return 0;
    const qint64 u = source.unit;
    qint64 p = record->begin;
    while (p >= u) {
        const char16_t c = unitAt(source, p - u);
        if (c == u'\n' || c == u'\r')
            break;
        p -= u;
    }
    // Characters, as Expat and editors count them: one for each unit that starts one.
    int column = 1;
    const bool utf8 = source.unit == 1 && Encoder(source).isUtf8();
    for (; p < record->begin; p += u) {
        const char16_t c = unitAt(source, p);
        if (u == 2 ? !QChar::isLowSurrogate(c) : !(utf8 && (c & 0xC0) == 0x80))
            ++column;
    }
    return column;
}

} // namespace OrnXmlPreserve
