// SPDX-License-Identifier: MIT
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

// Namespaces are worked out from the xmlns attributes in scope at each call: the
// elements' layout is fixed, so nothing about them can be stored, and the attributes
// are what the reader keeps of a document's declarations anyway.

namespace {

// \a length characters of \a name from \a from, empty rather than null when there are
// none: a name cut at its colon has both parts, even when one of them is empty.
QString part(const QString& name, qsizetype from, qsizetype length)
{
    return QString(name.constData() + from, length);
}

// The element above \a element, or 0 at a parent that is no element: declarations
// are in scope down a run of elements only.
const TOrnXmlElement* parentElement(const TOrnXmlElement* element)
{
    return dynamic_cast<const TOrnXmlElement*>(element->parent());
}

} // namespace

QString TOrnXmlElement::prefix() const
{
    const QString own = name();
    const qsizetype colon = own.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : part(own, 0, colon);
}

QString TOrnXmlElement::localName() const
{
    const QString own = name();
    const qsizetype colon = own.indexOf(QLatin1Char(':'));
    return colon < 0 ? own : part(own, colon + 1, own.size() - colon - 1);
}

QString TOrnXmlElement::namespaceUri() const
{
    const QString own = name();
    const qsizetype colon = own.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return lookupNamespaceUri(QString());
    // ":a" names no prefix, and so it does not fall into the default namespace either.
    if (colon == 0)
        return QString();
    return lookupNamespaceUri(part(own, 0, colon));
}

QString TOrnXmlElement::lookupNamespaceUri(const QString& prefix) const
{
    // Bound by definition, whatever a document declares for them.
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    if (prefix == QLatin1String("xmlns"))
        return QStringLiteral("http://www.w3.org/2000/xmlns/");
    const QString declaration =
        prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
    for (const TOrnXmlElement* element = this; element; element = parentElement(element)) {
        const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
        const auto found = attributes.constFind(declaration);
        // The nearest declaration decides; an empty one undeclares, so that nothing
        // further up applies.
        if (found != attributes.constEnd())
            return found.value().isEmpty() ? QString() : found.value();
    }
    return QString();
}

QString TOrnXmlElement::attributeNS(const QString& uri, const QString& localName) const
{
    const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(this);
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString& name = it.key();
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        // The local name first: it is compared in place, and only a match is worth
        // the walk up the tree that resolves its prefix.
        if (name.size() - colon - 1 != localName.size()
            || QStringView(name).mid(colon + 1) != localName)
            continue;
        if (colon < 0) {
            // The default namespace is not an attribute's; a declaration of it is in the
            // xmlns namespace, as the DOM has it.
            const bool declaration = name == QLatin1String("xmlns");
            if (declaration ? uri == QLatin1String("http://www.w3.org/2000/xmlns/") : uri.isEmpty())
                return it.value();
            continue;
        }
        if (colon == 0)
            continue;
        const QString resolved = lookupNamespaceUri(part(name, 0, colon));
        if (!resolved.isNull() && resolved == uri)
            return it.value();
    }
    return QString();
}
