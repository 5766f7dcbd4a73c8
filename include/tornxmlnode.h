// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLNODE_H
#define ORNXML_TORNXMLNODE_H

#include <QFlags>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include "ornxml_export.h"
// For the default filter of findAll(); it needs nothing of this header.
#include "torndomfilter.h"

class QIODevice;
class QTextStream;
class TOrnDomFilter;
class TOrnXmlComment;
class TOrnXmlData;
class TOrnXmlElement;
class TOrnXmlNodeIterator;
class TOrnXmlProcessingInstruction;

/// The base class of every node of a document tree; used by itself it is a plain
/// container node, typically the document node that read() fills.
///
/// \ornxmlbox{tornxmlnode.h}
///
/// Ownership: no node owns another. Whoever creates a node owns it, and the nodes
/// that read() creates belong to its caller. Deleting a node deletes none of its
/// children and leaves its parent's child list as it was, so detach a node first
/// while its parent stays in use, or free a whole tree with destroyChildren().
///
/// Absence is never a 0 pointer: lookups that find nothing, and parent() of a node
/// without a parent, give &TOrnXmlNode::null; missing texts are null strings.
///
/// Cost: asking a node for its type, name, parent or number of children takes
/// constant time; lookups by name take one search of an element's index (logarithmic
/// in the number of distinct child names), plus one filter check per child passed
/// over; writing and freeing are linear in the size of the tree and never recursive.
///
/// A tree, with the iterators and filters that walk it, is used by one thread at a
/// time. Different trees may be used on different threads at once.
class ORNXML_EXPORT TOrnXmlNode
{
public:
    /// A plain node. When \a parent is given the node attaches itself as the
    /// parent's last child through the parent's addChild(); the parent does not own it.
    /// Given &null it stays unattached, as with 0: its parent() is &null.
    TOrnXmlNode(TOrnXmlNode* parent = nullptr);
    /// Copies the parent pointer and the child list: the copy is in no parent's
    /// list, and it lists the same child nodes, which still name the source as parent.
    /// Constant time: the list is shared until one of the two changes it.
    TOrnXmlNode(const TOrnXmlNode& other);
    /// Member-wise, as the copy constructor: afterwards this node lists the children
    /// of \a other, which it neither owns nor deletes, and no parent's list changes.
    /// Assigning to the null node changes nothing.
    TOrnXmlNode& operator=(const TOrnXmlNode& other);

    /// The codes that type() gives for the library's own classes; a caller's subclass
    /// may give any other. TOrnXmlDocument is a PlainNode.
    enum NodeType {
        /// TOrnXmlNode itself: 1.
        PlainNode = 1,
        /// TOrnXmlElement: 2.
        ElementNode,
        /// TOrnXmlData: 3.
        DataNode,
        /// TOrnXmlComment: 4.
        CommentNode,
        /// TOrnXmlProcessingInstruction: 5.
        ProcessingInstructionNode
    };

    // The order of the virtual operations below is the class's binary layout:
    // never reorder them, and add new ones only behind the last.

    /// Deletes nothing but the node's own child list: neither the children nor the
    /// entry in the parent's list. Detach the node first while its parent stays in use.
    virtual ~TOrnXmlNode();
    /// 1 (PlainNode) for a plain node (2 for an element, 3 for a character data node:
    /// each library class gives its NodeType).
    virtual int type();
    /// "__node__" for a plain node.
    virtual QString name() const;
    /// The first child of the walk children(name, filter) at or after the raw
    /// position \a index (counted before the filter), or &null when there is none, when
    /// \a index is negative, or on a data node. On an element \a index counts in the
    /// list of the given name (without a name, of the smallest name); past its end the
    /// result is &null, except that a walk over all names with a filter goes on with the
    /// next names. On a plain node name and filter do not apply and \a index counts in
    /// the child list. One index lookup, then one filter check per rejected child.
    virtual TOrnXmlNode* child(const QString& name, const TOrnDomFilter& filter, long index);
    /// child(name, filter, 0): the first child that name and filter admit, or &null
    /// when none does. The node found still belongs to the tree.
    virtual TOrnXmlNode* findChild(const QString& name, const TOrnDomFilter& filter);
    /// A null string, for any \a name: a plain node has no attributes.
    virtual QString attribute(const QString& name) const;
    /// Appends \a child to the child list and returns its position. Does not set
    /// the child's parent, takes no ownership, and checks for neither 0 nor
    /// duplicates. Amortised constant time. The null node adds nothing and returns -1.
    virtual int addChild(TOrnXmlNode* child);
    /// The texts of the direct character data children joined in document order,
    /// or a null string when there are none. Deeper levels are not visited. One pass
    /// over the child list.
    /// A subclass that overrides it hides data() const in its own class, unless it
    /// brings it back with `using TOrnXmlNode::data;`, as the library's own classes do.
    virtual QString data();
    /// Takes the child that findChild(name, filter) finds out of this node (every
    /// entry of it, keeping an element's index in step) and gives it &null as its
    /// parent. Returns it, or &null when nothing matches. Destroys nothing: the
    /// detached node keeps its own children, and the caller deletes it (after
    /// destroyChildren() on it, to free what is below). Costs one pass over the child
    /// list, and on an element one over its index.
    virtual TOrnXmlNode* detach(const QString& name, const TOrnDomFilter& filter);
    /// Writes the node's children as XML text, without a declaration. Returns false
    /// when that text cannot be read back as XML (as write() tells), else true.
    /// The library's own node classes are written without recursion, in time linear
    /// in the size of the subtree; a subclass's override is called for its node.
    /// See write().
    virtual bool output(QTextStream& stream);

    /// The parent, or &null for a node without one; never 0.
    TOrnXmlNode* parent() const;
    /// Stores the pointer and nothing else: no child list changes. Does nothing on
    /// the null node.
    void setParent(TOrnXmlNode* parent);
    /// The number of entries in the child list; a pointer listed twice counts twice.
    /// Constant time.
    int childCount();
    /// False only for the null node.
    operator bool();
    /// True only for the null node.
    bool isNull();

    // The read-only operations, for const nodes. Each one that has a virtual form
    // calls it, so a subclass's override answers through a const node as well. A
    // subclass that overrides type() or data() hides the const form of that name in
    // its own class: it brings it back with `using TOrnXmlNode::data;` (as the
    // library's own subclasses do), or its callers go through a TOrnXmlNode.

    /// type() of a const node, through the virtual call.
    int type() const;
    /// childCount() of a const node. Constant time.
    int childCount() const;
    /// data() of a const node, through the virtual call.
    QString data() const;
    /// isNull() of a const node: true only for the null node.
    bool isNull() const;
    /// The children in document order, without the 0 entries a plain node's list may
    /// hold; a child listed twice is there twice. Empty for a node without children
    /// and for the null node. The nodes still belong to the tree.
    /// Cost: constant time while no addChild(0) was ever called in the process (only
    /// that call stores a 0 entry; a subclass that writes 0 into mChildren itself is
    /// seen as if it had none): the result then shares the node's own list (a reference
    /// count, no copy). Once one was, each call makes one pass over the list to look for
    /// 0 entries, without allocating, and shares the list when there are none; otherwise
    /// the result is a new list. The result is const so that a range-for
    /// over it, `for (TOrnXmlNode* child : node->childNodes())`, does not copy it
    /// either. It is a value: later changes to the tree do not show in it.
    const QList<TOrnXmlNode*> childNodes() const;

    // The node as its class. Each asks type() (the virtual call) and then checks the
    // class with a dynamic_cast, so both must agree: a caller's node that answers
    // ElementNode without being a TOrnXmlElement gives 0, and so does a subclass of
    // TOrnXmlElement that answers another code. Constant time.

    /// This node as an element, or 0 when it is none (the null node included).
    TOrnXmlElement* toElement();
    /// See toElement().
    const TOrnXmlElement* toElement() const;
    /// This node as a data node (type() DataNode), or 0 when it is none.
    TOrnXmlData* toData();
    /// See toData().
    const TOrnXmlData* toData() const;
    /// This node as a comment (type() CommentNode), or 0 when it is none.
    TOrnXmlComment* toComment();
    /// See toComment().
    const TOrnXmlComment* toComment() const;
    /// This node as a processing instruction (type() ProcessingInstructionNode), or 0
    /// when it is none.
    TOrnXmlProcessingInstruction* toProcessingInstruction();
    /// See toProcessingInstruction().
    const TOrnXmlProcessingInstruction* toProcessingInstruction() const;

    /// Reads an XML document from the device's current position to its end and adds
    /// its document element as the last child of this node. The device must be open
    /// for reading; it is neither opened, rewound nor closed. The document is decoded
    /// as UTF-8, whatever its declaration says (ReadOption tells how to decode
    /// it as declared), and comments and processing instructions are left out.
    /// Returns true when the input was a well-formed document and every read of the
    /// device succeeded. On false, the nodes built up to the error stay in the tree.
    /// The new nodes belong to the caller: free them with destroyChildren(). Linear in
    /// the input, which is read in blocks of 8192 bytes, also when one token (a value,
    /// a comment, a name) runs to many megabytes. Nothing is read after the first parse
    /// error, on any device: it is left where reading stopped, so endless input
    /// (/dev/zero, a pipe) ends there too. Running out of memory, or (with Qt 5) a text
    /// or value longer than a QString holds, also ends the read with false; no text is
    /// ever cut. Another exception from an overridden addChild() of this node reaches
    /// the caller once the parser is freed. Into the shared null node nothing is read:
    /// false, and the device is not touched.
    bool read(QIODevice& device);
    /// As read(QIODevice&); on failure also gives the parser's message (or the
    /// device's error, "out of memory", "text or value too long for a QString", "cannot
    /// read into the null node") and the line and column, both counted from 1 as editors
    /// count them, where it stopped. A tag that does not close the open element names
    /// it and where it opened ("mismatched tag: expected </b> (opened at line 1, column
    /// 4), found </a>"); a reference to an entity never declared names it ("undefined
    /// entity: \&foo;"). Any pointer may be 0; on success nothing is written through them.
    bool read(QIODevice& device, QString* errorMessage, int* errorLine = nullptr,
              int* errorColumn = nullptr);
    /// Reads from the stream's device, bypassing the stream's decoding; a stream on a
    /// QString gives the rest of that string, as UTF-8. A stream with neither adds
    /// nothing and returns false. Otherwise as read(QIODevice&): the same result, and
    /// the new nodes belong to the caller.
    bool read(QTextStream& stream);

    /// What a read keeps beyond elements and text, and how it decodes the document;
    /// combined with `|` into ReadOptions. DefaultRead is read(QIODevice&).
    enum ReadOption {
        /// Decodes the document as UTF-8 whatever its declaration says, and keeps
        /// neither comments nor processing instructions.
        DefaultRead = 0x0,
        /// Decodes the document as its byte-order mark or its declaration says: UTF-8,
        /// UTF-16 in either byte order, ISO-8859-1 and US-ASCII by Expat itself, under
        /// every name that Qt knows for them ("utf8", "UCS-2" in a document in UTF-16,
        /// "ASCII", "latin1"); any other encoding that Qt decodes and that Expat can be
        /// told byte by byte (the ISO-8859 parts, windows-125x, KOI8-R and -U, IBM's PC
        /// code pages; multi-byte ones whose first byte gives the length of each sequence,
        /// such as Shift_JIS, EUC-JP, EUC-KR, GBK, Big5, EUC-TW and CESU-8), to U+FFFF.
        /// Windows' names (cp949, cp950, cp874) mean Windows' code pages. Names are
        /// matched without regard to case. Each such encoding costs a few milliseconds
        /// once per process (at most some tens), and then about what UTF-8 costs. A
        /// declared encoding that cannot be decoded makes the read fail with
        /// "unsupported encoding 'name'", and a document in UTF-32 or EBCDIC with
        /// "unsupported encoding 'UTF-32BE'" (or 'UTF-32LE', 'EBCDIC') at line 1,
        /// column 1; without a declaration the document is UTF-8, as the XML standard
        /// says.
        DecodeDeclaredEncoding = 0x1,
        /// Keeps every comment as a TOrnXmlComment at its place, before and after the
        /// document element too. A comment ends a run of text: the text on its two sides
        /// goes into two data nodes.
        KeepComments = 0x2,
        /// Keeps every processing instruction (not the XML declaration) as a
        /// TOrnXmlProcessingInstruction at its place; like a comment, it ends a run of
        /// text.
        KeepProcessingInstructions = 0x4,
        /// Keeps comments and processing instructions and decodes the declared encoding,
        /// as the three options above together; and TOrnXmlDocument::load() keeps the
        /// source besides, so that TOrnXmlDocument::save() writes loss-free: every part
        /// whose content did not change goes out as the bytes it was read from, and what
        /// changed in the document's own style and encoding (see TOrnXmlDocument).
        /// A plain node's read() takes it as just the three options.
        PreserveFormatting = 0x8
    };
    /// A combination of ReadOption values.
    Q_DECLARE_FLAGS(ReadOptions, ReadOption)

    /// As read(QIODevice&, QString*, int*, int*), with \a options; DefaultRead reads
    /// exactly as that does. The message of an encoding that cannot be decoded names
    /// it. A read without DecodeDeclaredEncoding that fails on a document declaring
    /// another encoding than UTF-8 says so at the end of its message.
    bool read(QIODevice& device, ReadOptions options, QString* errorMessage = nullptr,
              int* errorLine = nullptr, int* errorColumn = nullptr);
    /// As read(QTextStream&), with \a options. The text of a stream on a QString is
    /// decoded already: it is read as UTF-8 whatever its declaration says, with or
    /// without DecodeDeclaredEncoding.
    bool read(QTextStream& stream, ReadOptions options);

    /// Whether a read may parse on a second thread: read(QIODevice&) and
    /// read(QTextStream&), with or without options, and TOrnXmlDocument::load() hand Expat
    /// to one worker thread once 64 KiB of a document were read (and, where the device
    /// tells, at least as much is still to come), and build the tree from what it parsed.
    /// The device is read, and every node created (each addChild() called), on the
    /// calling thread; the worker ends with the call. The tree, the result and the device
    /// are those of a read on one thread, except that after an error up to 4 blocks of
    /// 8192 bytes more may have been taken from the device; a read that gives a message
    /// gives the message and position of a read on one thread, but where building the tree
    /// failed (out of memory, an addChild() that threw): the position is then where that
    /// node's markup starts, not where it ends. TOrnXmlDocument::check(),
    /// which builds nothing, stays on one thread. True unless the environment variable
    /// ORNXML_READER_THREADS was 0 when the first read began, or
    /// setReaderThreadsEnabled(false) was called.
    static bool readerThreadsEnabled();
    /// Turns the reader's worker thread on or off for the whole process, from the next
    /// read on, whatever ORNXML_READER_THREADS says. A read that cannot start a thread
    /// goes on in one thread.
    static void setReaderThreadsEnabled(bool enabled);

    /// Writes "<?xml version='1.0' encoding='utf-8' ?>", a line feed, then this node
    /// as XML text in UTF-8. The bytes go to the stream as Latin-1 characters, so the
    /// stream must use the Latin-1 encoding for the device to receive UTF-8; or use
    /// write(QIODevice&). Returns false, with the same bytes written, when they cannot
    /// be read back: an element or attribute name that is not an XML 1.0 name (a null
    /// or empty one too; a colon may stand anywhere), a text or value holding a
    /// character that XML 1.0 cannot carry (U+0000 to U+001F other than tab, line feed
    /// and carriage return; U+FFFE, U+FFFF; a lone surrogate), a comment or instruction
    /// that would read back as something else (as TOrnXmlComment::output() and
    /// TOrnXmlProcessingInstruction::output() tell), or an output() below that returned
    /// false. Otherwise true; the stream's state is not looked at. Names
    /// follow the fifth edition of XML 1.0: Expat, and so read(), refuses some of
    /// them beyond ASCII (those beyond U+FFFF, for one). Linear in the size of the
    /// tree and never recursive, however deep the tree.
    bool write(QTextStream& stream);
    /// Writes the same bytes as write(QTextStream&) on a Latin-1 stream. Returns false
    /// when the device refused any of them, as one not open for writing does, or when
    /// they cannot be read back, as for write(QTextStream&). The device is neither
    /// opened nor closed. A QFileDevice (a QFile, a QSaveFile) is flushed before the
    /// call returns, so that a last block its buffer refused shows in the result.
    bool write(QIODevice& device);
    /// As write(QIODevice&), indented for people to read: the content of an element
    /// that holds elements, and otherwise at most white-space text (spaces, tabs, line
    /// feeds and carriage returns), goes one child element a line, \a indent spaces
    /// further in than the element, and the element's end tag on a line of its own; that
    /// white-space text is not written. The indent stops growing at level 40: deeper
    /// lines start in the column of those at level 40, so that the output stays linear
    /// in the size of the tree however deep it is. An element holding any other text is
    /// written as write(QIODevice&) writes it, all its descendants with it, so no text
    /// changes; so is one that holds no element (`<e></e>`, `<e> </e>`), and one whose
    /// attribute xml:space is "preserve", whatever the elements inside it say (an inner
    /// xml:space="default" too). Such an element still stands on a line of its own
    /// where its parent is laid out. Comments and instructions stand on lines of their
    /// own as elements do. The top level goes as
    /// the content of an element, from column 0, and a line feed (LF, as between all
    /// lines) follows the last line; a reader keeps no white space there. Plain nodes
    /// are looked through. A node of another class (a caller's subclass) counts as an
    /// element unless its type() is 3, when it counts as text other than white space;
    /// its output() is called and writes what it writes, and the library's output()
    /// that it calls on the stream it is given lays out its node or children in place.
    /// Read back and written again with the same indent, a tree of the library's own
    /// classes gives the same bytes. An \a indent of 0 or below writes the bytes of
    /// write(QIODevice&). Returns false as write(QIODevice&) does. Linear in the size of
    /// the tree plus the spaces written, at most 40 times \a indent a line; never
    /// recursive.
    bool write(QIODevice& device, int indent);
    /// As write(QIODevice&, int), to a stream: the bytes go to it as Latin-1
    /// characters, as for write(QTextStream&), which is what an \a indent of 0 or below
    /// writes. Returns false as write(QTextStream&) does.
    bool write(QTextStream& stream, int indent);
    /// Deletes every node below this one (each once, even when listed twice), without
    /// recursion, and leaves this node without children; this node itself stays.
    /// Meant for trees in which every node has one parent, such as those that read()
    /// builds: never for a tree whose nodes another tree or a copy still lists. A
    /// TOrnXmlDocument below this node (moved there, or a clone of one) is deleted with
    /// what it owns, which it frees itself. Linear in the number of nodes below, with two
    /// temporary lists of their addresses.
    void destroyChildren();

    // Moving nodes. Each keeps the child lists, the parents and every element's index
    // of children by name in step, as if the lists had been built by addChild(). Each
    // returns false and changes nothing when \a child is 0 or the null node, when this
    // node is the null node, and when \a child is this node or one of its ancestors
    // (found by walking up parent(): a cost that grows with the depth of this node).
    // No node is deleted, and no ownership changes, except that a TOrnXmlDocument
    // frees what is below it: a node moved into one is the document's, one taken out
    // is the caller's.

    /// Makes \a child the last child of this node: takes it out of its parent (as
    /// parent() gives it; every entry of it, as detach() does), then adds it through
    /// addChild(), the virtual call, as a node built with this node as parent attaches
    /// itself, and sets its parent to this node. A child of this node moves to the end.
    /// True once it is there; false for the refusals above, and false too when a
    /// caller's addChild() returns -1: the child has then left its old parent, and its
    /// parent is the null node. Costs the walk up from this node, one pass over the
    /// old parent's list (on an element, one over its index too) and the addChild().
    bool appendChild(TOrnXmlNode* child);
    /// Makes \a child a child of this node before the entry that stands at \a position
    /// now (at the end for childCount()); false and nothing changes, beyond the
    /// refusals above, for a \a position below 0 or above childCount(). It takes the
    /// child out of its parent as appendChild() does; when that is this node, the child
    /// goes between the entries now before \a position and those from \a position on,
    /// so that [a, b, c] gives [b, a, c] for position 0 and b. Never calls addChild():
    /// the child is entered in the list, and on an element filed under child->name()
    /// in its index, as TOrnXmlElement::addChild() files it, with the later positions
    /// moved up by one, so a caller's addChild() does not see it. Linear in the number
    /// of children of this node and of the old parent, and in the depth of this node.
    bool insertChild(int position, TOrnXmlNode* child);
    /// Takes \a child out of this node, every entry of it (a plain node may list a
    /// node twice), keeping an element's index in step, and gives it the null node as
    /// its parent, as detach() does. False, and nothing changes, for 0, the null node
    /// (as child or as this node), and a node that this node does not list. Linear in
    /// the number of children.
    bool removeChild(TOrnXmlNode* child);
    /// A deep copy of this node and of everything below it, comments and instructions
    /// included, with no parent; the caller owns it, and frees it with
    /// destroyChildren() and delete. Each node is copied as the library's class that it
    /// is or derives from (a caller's subclass loses what it adds): a plain node, an
    /// element (name, attributes and index, which is shared with the source until one
    /// of the two changes), a data node, a comment, an instruction; a TOrnXmlDocument
    /// as a new TOrnXmlDocument, with no error, which frees its copied tree when it is
    /// deleted. Every copy below has the copy of the node that lists it as its parent.
    /// 0 entries and the null node stay as they are in the copied lists; a node listed
    /// at several places (below itself too) is copied once, listed at the same places,
    /// with the copy of one of them as its parent. The null node gives a new empty plain
    /// node. Without recursion: linear in the number of nodes, with a temporary table
    /// of their addresses.
    TOrnXmlNode* clone() const;

    // Edits in one call, made for chains on what a lookup gives, such as
    // `config->selectNode("alias/prefer")->setName("accept")`: on the null node, which
    // stands for a node that was not found, each changes nothing and answers false or
    // &null, so an edit of a node that is missing needs no test of its own. A node made
    // for the call (`new TOrnXmlElement(...)`) that it refuses is still the caller's.

    /// Makes \a newChild a child of this node just before \a refChild, taking it out of
    /// its parent first as appendChild() does; with 0 or the null node as \a refChild,
    /// the first child, as QDomNode::insertBefore() puts it. A \a refChild listed twice
    /// counts at its first entry, and a \a newChild that is \a refChild stays where it
    /// is. Returns \a newChild, or &null where it refuses: for the refusals of
    /// appendChild(), and for a \a refChild that this node does not list. A refused
    /// \a newChild stays where it was, and one in no tree is the caller's to delete. As
    /// insertChild() does, it enters the child without calling addChild(). Linear in the
    /// number of children of this node and of the old parent, and in the depth of this
    /// node.
    TOrnXmlNode* insertBefore(TOrnXmlNode* newChild, const TOrnXmlNode* refChild);
    /// As insertBefore(), just after the first entry of \a refChild; with 0 or the null
    /// node as \a refChild, the last child, as QDomNode::insertAfter() puts it.
    TOrnXmlNode* insertAfter(TOrnXmlNode* newChild, const TOrnXmlNode* refChild);
    /// clone() attached to \a parent as its last child by parent->appendChild(), and
    /// returned: `serif->cloneInto(config)` appends a copy of serif to config. The copy
    /// belongs to whoever owns \a parent (a TOrnXmlDocument frees it). A copy of what
    /// stood below this node before the call, also when \a parent is below it. &null,
    /// with nothing made, on the null node and for a 0 or null \a parent; &null too when
    /// appendChild() refuses the copy, which is then freed, as it is when the
    /// parent's addChild() throws, before the exception goes on to the caller. As clone()
    /// costs, plus the appendChild().
    TOrnXmlNode* cloneInto(TOrnXmlNode* parent) const;
    /// Takes \a child out of this node as removeChild() does, then deletes it with
    /// everything below it, as destroyChildren() and delete do. True once it is gone;
    /// false, and nothing is deleted, where removeChild() is false. For nodes made with
    /// new and listed in no other tree or copy, as read(), clone() and the constructors
    /// with a parent make them; the caller's pointers to them are left dangling. Linear
    /// in the number of children of this node and of nodes below \a child.
    bool destroyChild(TOrnXmlNode* child);
    /// Sets the text this node holds: a data node's own text, as TOrnXmlData::setText()
    /// sets it, and a comment's, as TOrnXmlComment::setText() does; on an element, the
    /// text of its first data child, or, when it has none, of a new data node appended
    /// through appendChild() (none is made for an empty \a text). The other children stay
    /// as they are, later data children included, so text() gives \a text for an element
    /// that holds only text in one data node, as read() makes it. True on an element, a
    /// data node or a comment (but false where a caller's addChild() refuses the new data
    /// node, which is then freed); false, and nothing changes, on any other node: the null
    /// node, a plain node, an instruction. Linear in the number of children.
    bool setText(const QString& text);
    /// Renames an element, as TOrnXmlElement::setName() does, in its parent's index too.
    /// True on an element; false, and nothing changes, on any other node, the null node
    /// included.
    bool setName(const QString& name);
    /// The first node that TOrnXmlXPath::selectNodes() gives for the XPath 1.0
    /// \a expression with this node as its context (so attributes, which it leaves out,
    /// never), as TOrnXmlXPath::selectNode() gives it; &null when there is none, when the
    /// expression is not valid or gives no node-set, and on the null node. The node found
    /// belongs to the tree. Compiles the expression at each call: a TOrnXmlXPath,
    /// compiled once, suits one evaluated often.
    TOrnXmlNode* selectNode(const QString& expression) const;
    /// Every node that the XPath 1.0 \a expression selects with this node as its context,
    /// as TOrnXmlXPath::selectNodes() gives them: empty when there is none, when the
    /// expression is not valid or gives no node-set, and on the null node. Compiles the
    /// expression at each call.
    QList<TOrnXmlNode*> selectNodes(const QString& expression) const;

    /// An iterator at the first child that \a name (a null string: all names) and
    /// \a filter admit, or one equal to endChildren() when there is none. On an
    /// element it walks the children-by-name index; on a plain node every child in
    /// document order, name and filter not applying. One index lookup, then one filter
    /// check per rejected child; the iterator holds a copy of the filter.
    TOrnXmlNodeIterator children(const QString& name, const TOrnDomFilter& filter);
    /// The end iterator; every iterator at its end equals it. Costs one small
    /// allocation, as every iterator does.
    TOrnXmlNodeIterator endChildren();

    /// Follows a dotted path of child names, each optionally with conditions in
    /// parentheses ("section.font(size=10)"), preferring at each step the child whose
    /// attribute "platform" is "win32", else the first child without that attribute.
    /// A child marked for another platform is never chosen. Returns the node
    /// selected, which belongs to the tree, or &null when a step selects nothing or
    /// the path is empty; never 0. Per segment: one regular-expression search, at most
    /// one filter parse, and a walk over that name's children that ends at the first
    /// "win32" one.
    TOrnXmlNode* platformChild(const QString& search);
    /// data() of platformChild(search): a null string when nothing is selected.
    QString platformChildData(const QString& search);

    /// The entry after this node in its parent's child list, past any 0 entries, or
    /// &null when this node is the last one, has no parent, or is not in its parent's
    /// list (a copy, which keeps the source's parent pointer without being listed). A
    /// node listed more than once counts at its first entry. Under an element, the
    /// parent's index finds this node among the children of its name(): one index
    /// lookup and a pass over the positions of that name up to this node, whatever the
    /// number of children of other names. Under a plain node (any parent that is no
    /// element), one pass over the list up to this node. So a walk from sibling to
    /// sibling grows with the square of the children of one name (10,000 of them take
    /// some 35 ms); childNodes() and children() walk in linear time. The node given
    /// still belongs to the tree.
    TOrnXmlNode* nextSibling() const;
    /// As nextSibling(), the entry before this node's first entry in its parent's list,
    /// past any 0 entries; &null when this node is the first one, has no parent, or is
    /// not in its parent's list. The same cost.
    TOrnXmlNode* previousSibling() const;
    /// The text of every data node below this node, joined in document order; on a data
    /// node its own text, data(). A null string when there is none (no data node below,
    /// or only empty ones) and for the null node. Unlike data(), which takes the direct
    /// data children only, it looks through elements and plain nodes at every depth,
    /// whatever their names. Comments and processing instructions give nothing, and so
    /// does whatever a caller may have hung below a data node. A node of a caller's
    /// class counts by its type(): 3 gives its data(), 4 and 5 nothing, any other the
    /// text of its children. A node listed twice gives its text twice. (A comment's own
    /// text() is its comment text; through a TOrnXmlNode a comment gives a null string.)
    /// Linear in the number of nodes below and the length of the text; never
    /// recursive, however deep the tree.
    QString text() const;
    /// Every element below this node (never this node itself) whose name() is \a name,
    /// or every element for a null or empty \a name, that \a filter passes as
    /// TOrnDomFilter::match() checks it, in document order: an element comes before
    /// its descendants, and they before its next sibling. Empty when none is found.
    /// Elements are the nodes whose type() is 2; the search goes on through every node
    /// below, elements that do not match, plain and data nodes alike. A node listed
    /// twice is found twice. The nodes found still belong to the tree; the list is a
    /// value that later changes to the tree do not touch. Linear in the number of nodes
    /// below, plus one filter check per element of that name; never recursive.
    QList<TOrnXmlNode*> findAll(const QString& name,
                                const TOrnDomFilter& filter = TOrnDomFilter::null()) const;

    /// The null node, handed out wherever there is no node to give. It belongs to the
    /// library: never delete it. Nothing changes it, and no operation on it writes to
    /// it: adding a child, assigning, setParent(), detach() and destroyChildren() do
    /// nothing, and a node of any class built with it as parent stays unattached. So
    /// it may be used on every thread at once, whatever each does with its own trees.
    static TOrnXmlNode null;

protected:
    /// Cuts a path segment of platformChild() into a child name and its conditions.
    /// Compiled once, when the library is loaded; each match keeps its captures to
    /// itself, so selections may run on several threads for different trees.
    static QRegularExpression sReSearch;

    /// The parent, or 0 when the node was created without one (parent() then gives
    /// &null). Not owned.
    TOrnXmlNode* mParent;
    /// The children in document order, not owned; an entry may be 0 or repeated.
    QList<TOrnXmlNode*> mChildren;

private:
    friend struct OrnXmlTreeAccess;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TOrnXmlNode::ReadOptions)

#ifndef QT_NO_DEBUG_STREAM
class QDebug;

/// Writes \a node to a debug stream on one line: its class (TOrnXmlNode,
/// TOrnXmlElement, TOrnXmlData, TOrnXmlComment, TOrnXmlProcessingInstruction or
/// TOrnXmlDocument), its name, an element's attributes in order of name, a data node's
/// text, a comment's text, an instruction's target and instruction (each its first 40
/// characters, then "..."), and its number of children, as in
/// `TOrnXmlElement("font", size="10", 1 child)`. The null node is `TOrnXmlNode(null)`.
/// The stream's spacing and quoting are left as they were.
ORNXML_EXPORT QDebug operator<<(QDebug debug, const TOrnXmlNode& node);
/// As for a node; a 0 pointer is `TOrnXmlNode(0x0)`.
ORNXML_EXPORT QDebug operator<<(QDebug debug, const TOrnXmlNode* node);
#endif

#endif // ORNXML_TORNXMLNODE_H
