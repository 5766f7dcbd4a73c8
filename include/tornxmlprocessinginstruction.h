// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLPROCESSINGINSTRUCTION_H
#define ORNXML_TORNXMLPROCESSINGINSTRUCTION_H

#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

/// A processing instruction, `<?target instruction?>`, kept by a read with
/// TOrnXmlNode::KeepProcessingInstructions, or built by a caller. The XML declaration
/// is not one. It is part of no text content: data() is a null string. Platform
/// selection never selects it. Owns nothing but its two texts.
///
/// \ornxmlbox{tornxmlprocessinginstruction.h}
class ORNXML_EXPORT TOrnXmlProcessingInstruction : public TOrnXmlNode
{
public:
    /// An instruction for \a target holding \a instruction; when \a parent is not 0 it
    /// attaches itself as the parent's last child, filed under "__pi__" by an element
    /// parent.
    TOrnXmlProcessingInstruction(TOrnXmlNode* parent = nullptr, const QString& target = QString(),
                                 const QString& instruction = QString());
    /// Member-wise: the same texts and parent pointer, in no parent's list.
    TOrnXmlProcessingInstruction(const TOrnXmlProcessingInstruction& other);
    /// Member-wise, as the copy constructor; no parent's list changes.
    TOrnXmlProcessingInstruction& operator=(const TOrnXmlProcessingInstruction& other);

    ~TOrnXmlProcessingInstruction() override;
    /// Always 5.
    int type() override;
    /// Always "__pi__"; target() is the instruction's own name.
    QString name() const override;
    /// Always a null string: an instruction is no part of any text content.
    /// instruction() gives what it holds.
    QString data() override;
    /// Writes "<?", the target, a space and the instruction when there is one, and
    /// "?>", in UTF-8. Returns false, with the same bytes written, when a parser would
    /// not read them back as this instruction: the target is not an XML name (a null or
    /// empty one too; a colon may stand anywhere) or is "xml" in any letter case, or the
    /// instruction starts with white space (space, tab, line feed, carriage return: a
    /// parser takes it for the separator after the target), holds a carriage return
    /// (read back as a line feed), "?>" or a character that XML cannot carry.
    /// Otherwise true. Linear in the texts. Writing a tree calls it only for a
    /// subclass: an instruction of this class is written with the elements around it,
    /// in the same bytes and with the same answer.
    bool output(QTextStream& stream) override;

    /// The target, the name after "<?"; a null string when none was given.
    QString target() const;
    /// Replaces the target; nothing is checked until the instruction is written.
    void setTarget(const QString& target);
    /// What follows the target and the white space after it, up to "?>" (the
    /// instruction's data; data() is every node's text content, hence the name); empty,
    /// never null, when there is nothing, whether the instruction was read (`<?pi?>`)
    /// or built without one.
    QString instruction() const;
    /// Replaces the instruction; nothing is checked until it is written.
    void setInstruction(const QString& instruction);

    // The const forms of type() and data(), which the overrides above would hide. The
    // reference lists them among TOrnXmlNode's members: a using-declaration is not
    // documented, as Doxygen would list every overload of the name again here.
    /// \cond
    using TOrnXmlNode::data;
    using TOrnXmlNode::type;
    /// \endcond

protected:
    /// The name after "<?".
    QString mTarget;
    /// What follows the target and its white space.
    QString mInstruction;
};

#endif // ORNXML_TORNXMLPROCESSINGINSTRUCTION_H
