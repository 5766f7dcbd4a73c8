// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLDOCUMENT_H
#define ORNXML_TORNXMLDOCUMENT_H

#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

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
    bool load(QIODevice& device, ReadOptions options);

    /// Writes the document with write(QIODevice&) to the file at \a path through a
    /// QSaveFile: the file then holds either its old content or the whole new one,
    /// never a part, whatever fails half way (a full disk, a write error, a crash).
    /// Returns true when the new content was committed; false, with errorString() set
    /// and the old file untouched, when the file could not be written (its directory
    /// not writable, a write failing) or committed.
    bool save(const QString& path);
    /// As save(const QString&), written with write(QIODevice&, int): indented by
    /// \a indent spaces a level where an element holds only elements and white space,
    /// with a line feed at the end; an \a indent of 0 or below saves what
    /// save(const QString&) saves.
    bool save(const QString& path, int indent);

    /// Why the last load() or save() failed: the parser's or the device's message, or
    /// a null string after one that succeeded (and before any).
    QString errorString() const;
    /// The line, counted from 1, at which the last load() stopped with a parse error;
    /// 0 when the error has no position in the document (a file that cannot be opened,
    /// any save() error) and after success.
    int errorLine() const;
    /// The column, counted from 1 as editors and compilers count it, of the position of
    /// errorLine(); 0 when errorLine() is 0. (read()'s own error column counts from 0.)
    int errorColumn() const;

    /// The document element: the first child in document order that is an element
    /// (type() 2), or &null when there is none; never 0. It belongs to the document.
    TOrnXmlNode* documentElement();

private:
    QString mErrorString;
    int mErrorLine = 0;
    int mErrorColumn = 0;
};

#endif // ORNXML_TORNXMLDOCUMENT_H
