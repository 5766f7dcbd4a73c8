// SPDX-License-Identifier: MIT
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/writer_p.h"
#include "tree/treeaccess_p.h"

// Indented writing: which content is laid out, where the line breaks go and how deep
// they indent. The bytes themselves are written by the walk and the appends of
// writer.cpp, so that laid-out and whole content escape alike.

namespace {

// Indentation stops growing at this level, as the tool's outline does: otherwise a
// document nested n deep writes n squared spaces (280 KB nested 40,000 deep would be
// 3.2 GB at an indent of 1). Deeper lines start in the column of this level; the layout
// depends on the tree alone, so it stays a fixed point past it too.
constexpr int kMaxIndentLevel = 40;

// Per thread, since two threads may lay out at once; a subclass's output() runs on the
// thread of the writer that called it.
thread_local OrnXmlIndentContext* tIndentContext = nullptr;

bool isXmlSpace(const QString& text)
{
    for (const QChar c : text)
        if (!OrnXmlIsSpace(c))
            return false;
    return true;
}

} // namespace

OrnXmlIndentContext* OrnXmlIndentContext::of(const QTextStream& stream)
{
    OrnXmlIndentContext* context = tIndentContext;
    return context && context->stream == &stream ? context : nullptr;
}

OrnXmlIndentContext::Scope::Scope(OrnXmlIndentContext* context) : mSaved(tIndentContext)
{
    tIndentContext = context;
}

OrnXmlIndentContext::Scope::~Scope()
{
    tIndentContext = mSaved;
}

// An item is an element, or a node of a class other than the plain node and the data
// node (a subclass's node is taken for markup unless its type() says it is text). The
// content laid out holds items, and text only where it is all white space: the line
// breaks stand in for that text, which a reader keeps and the next write drops again.
// Any other text leaves the content as it is, so that no text changes. Plain nodes are
// looked through, since they write nothing of their own.
bool OrnXmlWriter::laysOut(const QList<TOrnXmlNode*>& children)
{
    // Frames of its own, not the writer's: it returns from the middle of a look ahead.
    // Only a plain node pushes one, so most elements allocate nothing here.
    std::vector<Frame> plains;
    bool items = false;
    const QList<TOrnXmlNode*>* list = &children;
    qsizetype next = 0;
    for (;;) {
        if (next == list->size()) {
            if (plains.empty())
                return items;
            list = plains.back().children;
            next = plains.back().next;
            plains.pop_back();
            continue;
        }
        TOrnXmlNode* child = list->at(next++);
        if (!child)
            continue;
        switch (kindOf(child)) {
        case Kind::Data:
            if (!isXmlSpace(OrnXmlTreeAccess::text(static_cast<TOrnXmlData*>(child))))
                return false;
            break;
        case Kind::Plain:
            plains.push_back({list, next, nullptr, 0});
            list = &OrnXmlTreeAccess::children(child);
            next = 0;
            break;
        case Kind::Foreign:
            if (child->type() == TOrnXmlNode::DataNode)
                return false;
            items = true;
            break;
        default:
            items = true;
            break;
        }
    }
}

// xml:space="preserve" asks for the white space of the element and of all it holds to
// be kept: none of it is laid out, whatever an element inside says.
bool OrnXmlWriter::laysOut(TOrnXmlElement* element)
{
    const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
    if (!attributes.isEmpty()) {
        const auto space = attributes.constFind(QStringLiteral("xml:space"));
        if (space != attributes.constEnd() && *space == QLatin1String("preserve"))
            return false;
    }
    return laysOut(OrnXmlTreeAccess::children(element));
}

void OrnXmlWriter::lineBreak(int level)
{
    if (mAtLineStart) {
        mAtLineStart = false;
        return;
    }
    appendAscii("\n", 1);
    // In pieces: a wide indent asks for more than one buffer holds.
    std::size_t spaces = std::size_t(std::min(level, kMaxIndentLevel)) * std::size_t(mIndent);
    while (spaces > 0) {
        const std::size_t piece = std::min(spaces, kFlushSize);
        std::memset(reserve(piece), ' ', piece);
        mSize += piece;
        spaces -= piece;
    }
}

// The content \a children, laid out at \a level, and the end tag \a closeName one
// level up; elements whose own content does not lay out are written by walk(), whole.
// The frames are walk()'s: the depth of a tree never reaches the call stack.
void OrnXmlWriter::layOut(const QList<TOrnXmlNode*>& children, const QString* closeName, int level)
{
    const std::size_t base = mFrames.size();
    mFrames.push_back({&children, 0, closeName, level});
    while (mFrames.size() > base) {
        // Looked at only before the next push, which may move it.
        Frame& frame = mFrames.back();
        if (frame.next == frame.children->size()) {
            if (frame.closeName) {
                lineBreak(frame.level - 1);
                closeTag(*frame.closeName);
            }
            mFrames.pop_back();
            continue;
        }
        TOrnXmlNode* child = frame.children->at(frame.next++);
        if (!child)
            continue;
        const int itemLevel = frame.level;
        switch (kindOf(child)) {
        case Kind::Data:
            break;
        case Kind::Plain:
            mFrames.push_back({&OrnXmlTreeAccess::children(child), 0, nullptr, itemLevel});
            break;
        case Kind::Element: {
            lineBreak(itemLevel);
            auto* element = static_cast<TOrnXmlElement*>(child);
            const QString& name = OrnXmlTreeAccess::elementName(element);
            openTag(element, name);
            if (laysOut(element))
                mFrames.push_back({&OrnXmlTreeAccess::children(element), 0, &name, itemLevel + 1});
            else
                walk(element, &name);
            break;
        }
        case Kind::Comment:
            lineBreak(itemLevel);
            writeComment(static_cast<TOrnXmlComment*>(child));
            break;
        case Kind::Instruction:
            lineBreak(itemLevel);
            writeInstruction(static_cast<TOrnXmlProcessingInstruction*>(child));
            break;
        case Kind::Foreign:
            lineBreak(itemLevel);
            writeForeign(child, itemLevel);
            break;
        }
    }
}

void OrnXmlWriter::writeElementItem(TOrnXmlElement* element, int level)
{
    // Reached through output(), possibly of a subclass: its name() is what it is called.
    const QString name = element->name();
    openTag(element, name);
    if (laysOut(element)) {
        mAtLineStart = false;
        layOut(OrnXmlTreeAccess::children(element), &name, level + 1);
    } else {
        walk(element, &name);
    }
}

bool OrnXmlWriter::writeItems(TOrnXmlNode* node, int level)
{
    const QList<TOrnXmlNode*>& content = OrnXmlTreeAccess::children(node);
    if (!laysOut(content)) {
        walk(node, nullptr);
        return false;
    }
    mAtLineStart = true;
    layOut(content, nullptr, level);
    return true;
}

void OrnXmlWriter::writeIndented(TOrnXmlNode* node)
{
    if (mIndent == 0) {
        writeNode(node);
        return;
    }
    // The top level is laid out as the content of an element is, with the declaration's
    // line feed before the first item and one more after the last. A reader keeps no
    // white space outside the document element, so that line feed is no text.
    bool laidOut = true;
    switch (kindOf(node)) {
    case Kind::Plain:
        laidOut = writeItems(node, 0);
        break;
    case Kind::Element:
        writeElementItem(static_cast<TOrnXmlElement*>(node), 0);
        break;
    case Kind::Data:
        writeData(static_cast<TOrnXmlData*>(node));
        laidOut = false;
        break;
    case Kind::Comment:
        writeComment(static_cast<TOrnXmlComment*>(node));
        break;
    case Kind::Instruction:
        writeInstruction(static_cast<TOrnXmlProcessingInstruction*>(node));
        break;
    case Kind::Foreign:
        if (node->type() == TOrnXmlNode::DataNode) {
            writeForeign(node);
            laidOut = false;
        } else {
            laidOut = writeForeign(node, 0);
        }
        break;
    }
    if (laidOut)
        appendAscii("\n", 1);
}
