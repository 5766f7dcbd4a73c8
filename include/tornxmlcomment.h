// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLCOMMENT_H
#define ORNXML_TORNXMLCOMMENT_H

#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

/// A comment, `<!--text-->`, kept by a read with TOrnXmlNode::KeepComments, or built
/// by a caller. It is part of no text content: data() is a null string, so neither an
/// element's text nor a plain node's takes it in. Platform selection never selects it.
/// Owns nothing but its text.
///
/// \ornxmlbox{tornxmlcomment.h}
class ORNXML_EXPORT TOrnXmlComment : public TOrnXmlNode
{
public:
    /// A comment holding \a text (what stands between "<!--" and "-->"); when \a parent
    /// is not 0 it attaches itself as the parent's last child, filed under "__comment__"
    /// by an element parent.
    TOrnXmlComment(TOrnXmlNode* parent = nullptr, const QString& text = QString());
    /// Member-wise: the same text and parent pointer, in no parent's list.
    TOrnXmlComment(const TOrnXmlComment& other);
    /// Member-wise, as the copy constructor; no parent's list changes.
    TOrnXmlComment& operator=(const TOrnXmlComment& other);

    ~TOrnXmlComment() override;
    /// Always 4.
    int type() override;
    /// Always "__comment__".
    QString name() const override;
    /// Always a null string: a comment is no part of any text content. text() gives
    /// what it says.
    QString data() override;
    /// Writes "<!--", the text in UTF-8 and "-->". Returns false, with the same bytes
    /// written, when a parser would not read them back as this comment: the text holds
    /// "--" or ends with "-", holds a carriage return (read back as a line feed), or
    /// holds a character that XML cannot carry (as write() tells). Otherwise true.
    /// Linear in the text. Writing a tree calls it only for a subclass: a comment of
    /// this class is written with the elements around it, in the same bytes and with
    /// the same answer.
    bool output(QTextStream& stream) override;

    /// The text between "<!--" and "-->", as the parser reported it (line ends as line
    /// feeds); empty, never null, when there is none, whether the comment was read
    /// (`<!---->`) or built without a text.
    QString text() const;
    /// Replaces the text; nothing is checked until the comment is written.
    void setText(const QString& text);

    // The const forms of type() and data(), which the overrides above would hide. The
    // reference lists them among TOrnXmlNode's members: a using-declaration is not
    // documented, as Doxygen would list every overload of the name again here.
    /// \cond
    using TOrnXmlNode::data;
    using TOrnXmlNode::type;
    /// \endcond

protected:
    /// The text between "<!--" and "-->".
    QString mText;
};

#endif // ORNXML_TORNXMLCOMMENT_H
