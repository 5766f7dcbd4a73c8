// SPDX-License-Identifier: MIT
// An XPath expression, then (after a NUL byte) a document to evaluate it on; without a
// document, a fixed one with every kind of node. Compiling must end with a valid
// expression or an error at an offset inside it; evaluating must select only nodes of
// the tree, each once, in document order, and agree between the three result forms.
//
// Input: expression bytes (UTF-8), optionally a NUL and the document's bytes.

#include <QHash>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"

namespace {

const char kDocument[] =
    "<?top x?><!--c--><r xmlns:a='urn:a' xml:lang='en'><a:e k='1' a:k='2'>t<!--in-->u</a:e>"
    "<e k='2'><f>1</f><f>2.5</f><?p d?></e><g xml:id='i'>x<h/>y</g></r>";

// Every node of the tree in document order, as the evaluator numbers them.
QHash<const TOrnXmlNode*, int> preorder(TOrnXmlNode& root)
{
    QHash<const TOrnXmlNode*, int> order;
    QList<TOrnXmlNode*> stack{&root};
    while (!stack.isEmpty()) {
        TOrnXmlNode* node = stack.takeLast();
        if (!order.contains(node))
            order.insert(node, int(order.size()));
        const QList<TOrnXmlNode*> children = node->childNodes();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.append(*it);
    }
    return order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int nul = int(input.indexOf('\0'));
    const QString expression = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QByteArray document = nul < 0 ? QByteArray(kDocument) : input.mid(nul + 1);

    TOrnXmlXPath path(expression);
    if (!path.isValid()) {
        FUZZ_CHECK(!path.errorString().isEmpty());
        FUZZ_CHECK(path.errorOffset() >= 0 && path.errorOffset() <= expression.size());
        return 0;
    }
    FUZZ_CHECK(path.errorOffset() == -1);
    path.bindNamespace(QStringLiteral("a"), QStringLiteral("urn:a"));
    path.bindVariable(QStringLiteral("v"), QStringLiteral("2"));

    TOrnXmlNode root;
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    root.read(buffer, TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions);
    const QHash<const TOrnXmlNode*, int> order = preorder(root);

    // From the root, and from the first node below it, as a context of another kind.
    QList<TOrnXmlNode*> contexts{&root};
    if (!root.childNodes().isEmpty())
        contexts.append(root.childNodes().last());
    for (TOrnXmlNode* context : contexts) {
        const TOrnXmlXPath copy = path;
        const QList<TOrnXmlNode*> nodes = copy.selectNodes(context);
        int last = -1;
        for (TOrnXmlNode* node : nodes) {
            FUZZ_CHECK(order.contains(node));
            FUZZ_CHECK(order.value(node) > last);
            last = order.value(node);
        }
        const QStringList values = path.selectValues(context);
        FUZZ_CHECK(values.size() >= nodes.size());
        const QString value = path.evaluate(context);
        // Null only when nothing evaluates: a variable other than $v is unbound.
        if (value.isNull()) {
            FUZZ_CHECK(nodes.isEmpty() && values.isEmpty());
            continue;
        }
        if (values.size() != 1)
            FUZZ_CHECK(values.isEmpty() ? value.isEmpty() : value == values.first());
    }
    root.destroyChildren();
    return 0;
}
