// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLDOCUMENT_H
#define ORNXML_TORNXMLDOCUMENT_H

#include <QString>
#include <QStringList>

#include "ornxml_export.h"
#include "tornxmlnode.h"

class QByteArray;
class QIODevice;

/// A document node that owns its tree: every node below it is freed with it, by
/// destroyChildren(), and by each load(). For all else it is a plain node (type() 1,
/// name() "__node__"), read and written like one.
///
/// \ornxmlbox{tornxmldocument.h}
///
/// Every node below it must be its own (created by load() or read(), or given to it by
/// the caller to own) and listed once, as destroyChildren() asks. Detach a node to keep
/// it past the document: the document then no longer frees it.
///
/// Not copyable: two owners would free the tree twice.
class ORNXML_EXPORT TOrnXmlDocument : public TOrnXmlNode
{
public:
    /// An empty document: no children, no error.
    TOrnXmlDocument();
    TOrnXmlDocument(const TOrnXmlDocument&) = delete;
    TOrnXmlDocument& operator=(const TOrnXmlDocument&) = delete;
    /// Frees every node below the document, with destroyChildren().
    ~TOrnXmlDocument() override;

    /// Frees what the document held, then reads the file at \a path with read(). Returns
    /// read()'s result: true for a well-formed document read whole. On false the nodes
    /// built up to the error stay in the document, and errorString() says why; a file
    /// that cannot be opened gives Qt's message and a position of 0.
    bool load(const QString& path);
    /// Frees what the document held, then reads \a device with read(), from its current
    /// position to its end; the device must be open for reading and is not closed.
    /// Returns read()'s result; on false errorString() says why.
    bool load(QIODevice& device);
    /// As load(const QString&), reading with read(QIODevice&, ReadOptions, ...):
    /// \a options say how the document is decoded and whether its comments and
    /// processing instructions are kept (as nodes the document owns). DefaultRead
    /// loads as load(const QString&) does.
    bool load(const QString& path, ReadOptions options);
    /// As load(QIODevice&), reading with \a options, as load(const QString&,
    /// ReadOptions) does.
    ///
    /// With PreserveFormatting the device is read whole into memory and kept, the tree is
    /// built from those bytes with the three options that PreserveFormatting implies, and a
    /// second parse of them (on a thread of its own from 64 KiB on, unless
    /// setReaderThreadsEnabled(false) was called; it ends with the call) records where
    /// each node stood: the input's size plus 40 bytes a node beyond a plain load. save()
    /// is then loss-free, and lineNumber() and columnNumber() answer. A load that fails
    /// keeps nothing, and neither does one of 4 GiB or more.
    bool load(QIODevice& device, ReadOptions options);

    /// Writes the document with write(QIODevice&) to the file at \a path, following
    /// symbolic links (a link stays a link; the file it leads to is replaced). The file
    /// then holds either its old content or the whole new one, never a part, whatever
    /// fails half way (a full disk, a write error, a crash): the new content goes to a
    /// temporary file beside it, is flushed and synced to the disk, and only then
    /// renamed over the old file, whose directory is then synced. The new file takes the
    /// old one's mode, and its owner and group where the process may set them (root,
    /// or a member of the group for the group); extended attributes and ACLs are not
    /// carried over. A new file gets the mode any new file gets (0666 less the umask).
    /// A hard link is not written through: the other names of the old file keep the
    /// old content.
    ///
    /// A path that exists and is not a regular file (a FIFO, a terminal, a device), and
    /// one that names an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), is
    /// written straight through instead, with no temporary file: nothing is replaced,
    /// and only a regular file behind another process's descriptor is truncated first,
    /// as a shell's `>` truncates it; through a descriptor of this process the bytes go
    /// at its own position, as to standard output. A FIFO's save waits, as any writer of
    /// a FIFO does, until it has a reader. What such a save wrote before a failure stays
    /// written. A directory is refused. (On systems other than Unix every path is
    /// written through a QSaveFile: replaced whole as above, keeping what QSaveFile
    /// keeps of the old file.)
    ///
    /// Returns true when the whole new content reached the file; false, with
    /// errorString() set, when any byte did not (a full disk gives "No space left on
    /// device", a directory "Is a directory"), or when the tree cannot be written as XML,
    /// as write() tells: the message then begins "the tree cannot be written as XML: "
    /// and names the first part at fault. A regular file is then untouched, and no
    /// temporary file stays behind.
    ///
    /// After a load() with PreserveFormatting (preservesFormatting() true) the save is
    /// loss-free instead: every piece whose content is what was read (each start tag by
    /// its name and attributes, each text, comment and instruction by its text; compared
    /// by a keyed 48-bit hash, never by a node's address alone) is written as the bytes it
    /// was read from, and so are the declaration, the document type declaration and what
    /// stands around the document element, which belong to the document until the next
    /// load, and the bytes between pieces that no node holds (a reference to an entity
    /// never loaded, an empty CDATA section) where the pieces around them stayed. What
    /// changed is written in the document's style and encoding: a changed attribute keeps
    /// its place and quotes, a new one follows the others with the quotes of the last one,
    /// a removed one goes with the space before it; a renamed element keeps the spacing of
    /// its tags; `<e/>` given content becomes `<e>...</e>`; a new element right after an
    /// element (or after the white space that follows one) gets that element's
    /// indentation, the white space before it, and so does each of several in a row; a
    /// clone's own white space is written as it is; line ends in new text follow a CR LF
    /// document. A changed node keeps the layout of its tags only where it still stands
    /// between the nodes it stood between: moved and changed, or made at the address of a
    /// freed node and put elsewhere, it is written anew. A character that the document's
    /// encoding lacks is written as a character reference in text and values; in a name,
    /// comment or instruction it makes save() false, with a message naming the encoding.
    /// Markup that an entity's replacement text held is written out as elements and text
    /// (the same tree), not as the reference.
    /// The bytes go through the same replacement of the file as above.
    bool save(const QString& path);
    /// As save(const QString&), written with write(QIODevice&, int): indented by
    /// \a indent spaces a level where an element holds only elements and white space,
    /// with a line feed at the end, also after a load with PreserveFormatting (the layout
    /// is then made anew); an \a indent of 0 or below saves what save(const QString&)
    /// saves, loss-free where that is.
    bool save(const QString& path, int indent);

    /// True after a load() with PreserveFormatting that kept the source: save() then
    /// writes loss-free, as that option describes. False before any load, after one
    /// without the option or one that failed, and for a document of 4 GiB or more, whose
    /// load reads it as the three options that PreserveFormatting implies and keeps
    /// nothing.
    bool preservesFormatting() const;
    /// The bytes that save(const QString&) would write: loss-free after a load with
    /// PreserveFormatting, else those of write(QIODevice&). An empty array, with
    /// \a errorMessage set (when given) as save() sets errorString(), when the tree
    /// cannot be written; errorString() itself is left as it was.
    QByteArray toByteArray(QString* errorMessage = nullptr);

    /// The line, counted from 1, at which \a node began in the file of the last load()
    /// with PreserveFormatting (an element's start tag, a text's first character); 0
    /// for a node that load did not read (one made or copied since), for one whose
    /// content (name and attributes, text) has changed since, for the document itself,
    /// for 0, and after a load without the option. Lets a program say where a bad value
    /// stands. A binary search among the nodes read.
    int lineNumber(const TOrnXmlNode* node) const;
    /// The column, counted from 1 in characters, of the same position; 0 where
    /// lineNumber() is 0. Costs a pass over the line up to the node.
    int columnNumber(const TOrnXmlNode* node) const;

    /// Why the last load() or save() failed: the parser's or the device's message, or
    /// a null string after one that succeeded (and before any).
    QString errorString() const;
    /// The line, counted from 1, at which the last load() stopped with a parse error;
    /// 0 when the error has no position in the document (a file that cannot be opened,
    /// any save() error) and after success.
    int errorLine() const;
    /// The column, counted from 1 as editors and compilers count it (and as read()
    /// counts it), of the position of errorLine(); 0 when errorLine() is 0.
    int errorColumn() const;

    /// Checks that the file at \a path holds a well-formed document, as load() with
    /// \a options would read it, without building a tree: the parser alone runs, in
    /// memory that does not grow with the document (but for one name a level of
    /// nesting). Frees what the document held and leaves it empty. The result,
    /// errorString(), errorLine(), errorColumn() and skippedEntities() are those that
    /// load() with the same options would give.
    bool check(const QString& path, ReadOptions options = DefaultRead);
    /// As check(const QString&, ReadOptions), reading \a device from its current
    /// position to its end, as load(QIODevice&, ReadOptions) does.
    bool check(QIODevice& device, ReadOptions options = DefaultRead);

    /// The names of the entities whose references the last load() or check() left out,
    /// each once, in the order first met, in text and in attribute values: external
    /// entities, and those an external document type definition or parameter entity
    /// may declare, which the library never loads, so the text they stand for is missing
    /// from the tree. A document `<!DOCTYPE d SYSTEM "d.dtd">` whose element d holds
    /// only a reference to the entity foo reads as an empty element and gives "foo".
    /// Empty after a load that left nothing out, and before any.
    QStringList skippedEntities() const;

    /// The document element: the first child in document order that is an element
    /// (type() 2), or &null when there is none; never 0. It belongs to the document.
    TOrnXmlNode* documentElement();

private:
    friend struct OrnXmlDocumentAccess;

    QString mErrorString;
    int mErrorLine = 0;
    int mErrorColumn = 0;
};

#endif // ORNXML_TORNXMLDOCUMENT_H
