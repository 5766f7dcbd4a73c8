#include "torndomfilter.h"
#include "tornxmlnode.h"

// The library's four static objects, defined in one translation unit so that they are
// built in this order and destroyed in the reverse one. None depends on another today;
// keeping them together keeps it that way visibly.

// A segment of a search text: a child name followed by conditions in parentheses.
// Unicode properties make \w class letters and digits beyond ASCII.
QRegularExpression TOrnXmlNode::sReSearch(QStringLiteral("([-_\\w]+)\\(([^)]+)\\)"),
                                          QRegularExpression::UseUnicodePropertiesOption);

TOrnXmlNode TOrnXmlNode::null;

// One filter condition. The value runs to the end of the piece, line feeds included.
QRegularExpression TOrnDomFilter::sReParam(QStringLiteral("([-_\\w]+)=(.*)"),
                                           QRegularExpression::UseUnicodePropertiesOption
                                               | QRegularExpression::DotMatchesEverythingOption);

TOrnDomFilter TOrnDomFilter::s_null;
