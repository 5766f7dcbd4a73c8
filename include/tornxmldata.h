#ifndef ORNXML_TORNXMLDATA_H
#define ORNXML_TORNXMLDATA_H

#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

/// A run of character data, held exactly as the parser reported it: references
/// resolved, nothing trimmed or normalised.
class ORNXML_EXPORT TOrnXmlData : public TOrnXmlNode
{
public:
    /// A data node holding \a text; when \a parent is not 0 it attaches itself as the
    /// parent's last child, filed under "__data__" by an element parent.
    TOrnXmlData(TOrnXmlNode* parent, const QString& text);
    TOrnXmlData(const TOrnXmlData& other);
    TOrnXmlData& operator=(const TOrnXmlData& other);

    ~TOrnXmlData() override;
    /// Always 3.
    int type() override;
    /// Always "__data__".
    QString name() const override;
    /// The node's own text, whatever children it may have been given.
    QString data() override;
    /// Writes the text with "&", "<" and ">" escaped; always true.
    bool output(QTextStream& stream) override;

    /// Appends \a text to the node's text.
    void append(QString text);

protected:
    QString mText;

private:
    friend struct OrnXmlTreeAccess;
};

#endif // ORNXML_TORNXMLDATA_H
