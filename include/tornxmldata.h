// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLDATA_H
#define ORNXML_TORNXMLDATA_H

#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

/// A run of character data, held exactly as the parser reported it: references
/// resolved, nothing trimmed or normalised. Owns nothing but its text; the reader
/// creates one per run of text between two tags, however Expat split it.
///
/// \ornxmlbox{tornxmldata.h}
class ORNXML_EXPORT TOrnXmlData : public TOrnXmlNode
{
public:
    /// A data node holding \a text; when \a parent is not 0 it attaches itself as the
    /// parent's last child, filed under "__data__" by an element parent.
    TOrnXmlData(TOrnXmlNode* parent, const QString& text);
    /// Member-wise: the same text and parent pointer, in no parent's list.
    TOrnXmlData(const TOrnXmlData& other);
    /// Member-wise, as the copy constructor; no parent's list changes.
    TOrnXmlData& operator=(const TOrnXmlData& other);

    ~TOrnXmlData() override;
    /// Always 3.
    int type() override;
    /// Always "__data__".
    QString name() const override;
    /// The node's own text, whatever children it may have been given. Constant time:
    /// the text is shared, not copied.
    QString data() override;
    /// Writes the text in UTF-8 with "&", "<" and ">" escaped; false when it holds a
    /// character that XML cannot carry, as write() tells, else true. Linear in the text.
    bool output(QTextStream& stream) override;

    /// Appends \a text to the node's text. Amortised linear in \a text.
    void append(QString text);
    /// Replaces the node's text with \a text, kept as given: a null text stays null
    /// (data() is then a null string, as for a node built with one), an empty one
    /// empty. Constant time: the text is shared, not copied.
    void setText(const QString& text);

    // The const forms of type() and data(), which the overrides above would hide. The
    // reference lists them among TOrnXmlNode's members: a using-declaration is not
    // documented, as Doxygen would list every overload of the name again here.
    /// \cond
    using TOrnXmlNode::data;
    using TOrnXmlNode::type;
    /// \endcond

protected:
    /// The text, as given and appended.
    QString mText;

private:
    friend struct OrnXmlTreeAccess;
};

#endif // ORNXML_TORNXMLDATA_H
