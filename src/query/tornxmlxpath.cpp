// SPDX-License-Identifier: MIT
#include "tornxmlxpath.h"

#include "tornxmlnode.h"
#include "xpath_p.h"

TOrnXmlXPath::TOrnXmlXPath(const QString& expression) : d(new TOrnXmlXPathPrivate)
{
    OrnXPath::CompileResult result = OrnXPath::compile(expression);
    d->compiled = std::move(result.compiled);
    d->error = result.error;
    d->errorOffset = result.errorOffset;
}

TOrnXmlXPath::TOrnXmlXPath(const TOrnXmlXPath& other) = default;
TOrnXmlXPath& TOrnXmlXPath::operator=(const TOrnXmlXPath& other) = default;
TOrnXmlXPath::~TOrnXmlXPath() = default;

bool TOrnXmlXPath::isValid() const
{
    return d->compiled != nullptr;
}

QString TOrnXmlXPath::errorString() const
{
    return d->error;
}

int TOrnXmlXPath::errorOffset() const
{
    return d->errorOffset;
}

void TOrnXmlXPath::bindNamespace(const QString& prefix, const QString& uri)
{
    d->bindings.namespaces.insert(prefix, uri);
}

void TOrnXmlXPath::bindVariable(const QString& name, const QString& value)
{
    d->bindings.variables.insert(name, value);
}

QList<TOrnXmlNode*> TOrnXmlXPath::selectNodes(const TOrnXmlNode* context) const
{
    if (!d->compiled)
        return {};
    return OrnXPath::evaluate(*d->compiled, d->bindings, context, OrnXPath::ResultKind::Nodes)
        .nodes;
}

TOrnXmlNode* TOrnXmlXPath::selectNode(const TOrnXmlNode* context) const
{
    return selectNodes(context).value(0, &TOrnXmlNode::null);
}

QStringList TOrnXmlXPath::selectValues(const TOrnXmlNode* context) const
{
    if (!d->compiled)
        return {};
    return OrnXPath::evaluate(*d->compiled, d->bindings, context, OrnXPath::ResultKind::Values)
        .values;
}

QString TOrnXmlXPath::evaluate(const TOrnXmlNode* context) const
{
    if (!d->compiled)
        return QString();
    return OrnXPath::evaluate(*d->compiled, d->bindings, context, OrnXPath::ResultKind::String)
        .string;
}

// TOrnXmlNode's own XPath calls: a node that is not there (the null node) asks nothing of
// the compiler either.

TOrnXmlNode* TOrnXmlNode::selectNode(const QString& expression) const
{
    return isNull() ? &null : TOrnXmlXPath(expression).selectNode(this);
}

QList<TOrnXmlNode*> TOrnXmlNode::selectNodes(const QString& expression) const
{
    return isNull() ? QList<TOrnXmlNode*>() : TOrnXmlXPath(expression).selectNodes(this);
}
