// SPDX-License-Identifier: MIT
#ifndef ORNXML_WRITER_P_H
#define ORNXML_WRITER_P_H

#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <typeinfo>
#include <vector>

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"

class QIODevice;
class QTextStream;

// XML's white space (the S production). Anything else in the content of an element, a
// no-break space included, is text that a line break must not be added to; and only
// this is what Expat takes for the separator after an instruction's target.
inline bool OrnXmlIsSpace(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

// Turns nodes into escaped UTF-8 in one pass, into a buffer that goes to the sink in
// large chunks. The library's own node classes (comments and instructions too) are
// written by an explicit walk, so the depth of a tree never reaches the call stack; any
// other class (a caller's subclass) is written through its virtual output(), after the
// buffer has gone out, so that the bytes stay in document order. writer.cpp writes;
// layout.cpp decides where indented writing breaks lines.
class OrnXmlWriter
{
public:
    // An indent above 0 lays out what writeIndented() and the output() calls it leads to
    // write; the other writes are the same at any indent.
    explicit OrnXmlWriter(QTextStream& stream, int indent = 0);
    explicit OrnXmlWriter(QIODevice& device, int indent = 0);
    ~OrnXmlWriter();
    OrnXmlWriter(const OrnXmlWriter&) = delete;
    OrnXmlWriter& operator=(const OrnXmlWriter&) = delete;

    void writeDeclaration();
    // What output() of each library class writes: a plain node's children; an element
    // with its tags; a data node's text; a comment's and an instruction's markup; any
    // node, dispatched on its class.
    void writeChildren(TOrnXmlNode* node);
    void writeElement(TOrnXmlElement* element);
    void writeData(TOrnXmlData* data);
    void writeComment(const TOrnXmlComment* comment);
    void writeInstruction(const TOrnXmlProcessingInstruction* instruction);
    void writeNode(TOrnXmlNode* node);

    // Indented writing: \a node as the document's top level, each item on a line of its
    // own and a line feed after the last, indented by its level up to kMaxIndentLevel.
    // An element whose content is not only items (elements and nodes of other classes)
    // and white-space text, or that says xml:space="preserve", is written as by
    // writeElement(), whole.
    void writeIndented(TOrnXmlNode* node);
    // What output() of an element and of a plain node write when a writer laying out at
    // \a level calls them on its own stream (from a subclass's output()): the element as
    // an item at that level, the plain node's children as items at it. The line break
    // before the first item has been written. writeItems() returns false when nothing
    // was laid out; an element always is.
    void writeElementItem(TOrnXmlElement* element, int level);
    bool writeItems(TOrnXmlNode* node, int level);

    // Sends what is buffered; false once the device refused bytes (a stream's state
    // is never looked at).
    bool flush();
    // False once a name was not an XML name, a text or value held a character that XML
    // cannot carry, or a subclass's output() returned false: the bytes went out all the
    // same, but a parser would refuse them.
    bool valid() const { return mValid; }

private:
    // What the buffer collects before it goes out, and the most spaces a line break
    // reserves at once.
    static constexpr std::size_t kFlushSize = 64 * 1024;

    enum class Kind { Plain, Element, Data, Comment, Instruction, Foreign };
    // Only the library's own classes are written by the walk: a subclass may override
    // output(), and it is called through the virtual call. Inline, since the walk and
    // the layout ask it of every node.
    static Kind kindOf(TOrnXmlNode* node)
    {
        const std::type_info& type = typeid(*node);
        if (type == typeid(TOrnXmlElement))
            return Kind::Element;
        if (type == typeid(TOrnXmlData))
            return Kind::Data;
        // Through output() these cost a flush and a stream write each, ten times an element.
        if (type == typeid(TOrnXmlComment))
            return Kind::Comment;
        if (type == typeid(TOrnXmlProcessingInstruction))
            return Kind::Instruction;
        // The document class keeps the plain node's output().
        if (type == typeid(TOrnXmlNode) || type == typeid(TOrnXmlDocument))
            return Kind::Plain;
        return Kind::Foreign;
    }

    // One open node, for the walk, the layout and the look ahead of laysOut() alike: its
    // children and how far they are done, the end tag written once they are (none for a
    // plain node), and the level its children are laid out at (unused by the walk).
    struct Frame
    {
        const QList<TOrnXmlNode*>* children;
        qsizetype next;
        const QString* closeName;
        int level;
    };

    void walk(TOrnXmlNode* root, const QString* closeName);
    void openTag(const TOrnXmlElement* element, const QString& name);
    void closeTag(const QString& name);
    // \a level: that of the item it is, which its output() may lay out; -1 where its
    // output is written as it is, inside content that is not laid out. Returns whether
    // that output() laid out anything of its own.
    bool writeForeign(TOrnXmlNode* node, int level = -1);

    static bool laysOut(const QList<TOrnXmlNode*>& children);
    static bool laysOut(TOrnXmlElement* element);
    void layOut(const QList<TOrnXmlNode*>& children, const QString* closeName, int level);
    void lineBreak(int level);

    char* reserve(std::size_t bytes);
    void appendAscii(const char* text, std::size_t length);
    // Markup: a comment's or an instruction's text, written unchanged.
    enum class Escape { Name, Text, Attribute, Markup };
    template <Escape kind> void append(const QString& text);

    QTextStream* mStream = nullptr;
    QIODevice* mDevice = nullptr;
    std::unique_ptr<QTextStream> mDeviceStream; // for subclasses met while writing a device
    std::unique_ptr<char[]> mBuffer;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
    // The frames of walk() and layOut(), shared by the nested ones too: each works above
    // the frames it found and runs until it is back to them, so that an element written
    // whole inside laid-out content costs no stack (and no allocation) of its own.
    std::vector<Frame> mFrames;
    bool mOk = true;
    bool mValid = true;
    int mIndent = 0;
    // Set by each item: none goes on a new line before the first.
    bool mAtLineStart = false;
};

// What a writer that lays out hands to the output() of a node of another class: a
// subclass's output() gets nothing but the stream (its signature is the class's binary
// layout), so the library's own output() that the override reaches on that stream finds
// the indent and level here, and lays out at the same level instead of falling back to
// one line. Kept per thread (layout.cpp), installed only around that one call.
struct OrnXmlIndentContext
{
    const QTextStream* stream;
    int indent;
    int level;
    bool laidOut; // set by the output() reached: false when it wrote nothing laid out

    // The context a writer of this thread set for \a stream, or null.
    static OrnXmlIndentContext* of(const QTextStream& stream);

    // Makes \a context the current one (null: none, so that no output() reached lays out)
    // until the scope ends.
    class Scope
    {
    public:
        explicit Scope(OrnXmlIndentContext* context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OrnXmlIndentContext* mSaved;
    };
};

#endif // ORNXML_WRITER_P_H
