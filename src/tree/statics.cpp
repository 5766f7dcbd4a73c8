// SPDX-License-Identifier: MIT
#include "torndomfilter.h"
#include "tornxmlnode.h"

namespace {

// Compiled here, once, rather than at the first match of some later call.
QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression expression(pattern, options);
    expression.optimize();
    return expression;
}

} // namespace

// The library's four static objects, defined in one translation unit so that they are
// built in this order and destroyed in the reverse one. None depends on another today;
// keeping them together keeps it that way visibly.
//
// PCRE2 matches nothing in a text that holds a lone surrogate: every subject of the two
// expressions goes through OrnXmlMatchSubject (query/matchsubject_p.h) first.

// A segment of a search text: a child name followed by conditions in parentheses.
// Unicode properties make \w class letters and digits beyond ASCII.
QRegularExpression TOrnXmlNode::sReSearch = compiled(
    QStringLiteral("([-_\\w]+)\\(([^)]+)\\)"), QRegularExpression::UseUnicodePropertiesOption);

TOrnXmlNode TOrnXmlNode::null;

// One filter condition. The value runs to the end of the piece, line feeds included. A
// key may hold ":", as attribute names do: "xml:lang=en" is a condition.
QRegularExpression TOrnDomFilter::sReParam = compiled(
    QStringLiteral("([-_:\\w]+)=(.*)"), QRegularExpression::UseUnicodePropertiesOption
                                            | QRegularExpression::DotMatchesEverythingOption);

TOrnDomFilter TOrnDomFilter::s_null;
