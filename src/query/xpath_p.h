// SPDX-License-Identifier: MIT
#ifndef ORNXML_XPATH_P_H
#define ORNXML_XPATH_P_H

#include <QHash>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "tornxmlxpath.h"

class TOrnXmlNode;

namespace OrnXPath {

// The compiled form of an expression. Built once by compile() and never written again, so
// that one compiled expression can be evaluated on several threads at once.

enum class Type : unsigned char { NodeSet, Boolean, Number, String };

enum class Axis : unsigned char {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Parent,
    Preceding,
    PrecedingSibling,
    Self
};

enum class Test : unsigned char {
    Name,       // a name as written, or prefix:local
    AnyName,    // *
    PrefixAny,  // prefix:*
    AnyNode,    // node()
    Text,       // text()
    Comment,    // comment()
    Instruction // processing-instruction() with or without a target
};

enum class Op : unsigned char {
    Or,
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Arith, // a chain of + - * div mod, left to right, operators in arithOps
    Negate,
    Union,
    Literal,
    Number,
    Variable,
    Function,
    Path
};

enum class ArithOp : unsigned char { Add, Sub, Mul, Div, Mod };

enum class Function : unsigned char {
    Last,
    Position,
    Count,
    Id,
    LocalName,
    NamespaceUri,
    Name,
    String,
    Concat,
    StartsWith,
    Contains,
    SubstringBefore,
    SubstringAfter,
    Substring,
    StringLength,
    NormalizeSpace,
    Translate,
    Boolean,
    Not,
    True,
    False,
    Lang,
    Number,
    Sum,
    Floor,
    Ceiling,
    Round
};

struct Step
{
    Axis axis = Axis::Child;
    Test test = Test::AnyNode;
    QString name;   // as written: "a:b", "b", or the target of processing-instruction('t')
    QString prefix; // before the colon; empty without one
    QString local;  // after the colon, or the whole name
    bool hasTarget = false;
    std::vector<int> predicates;
    // The first predicate is the number k (a whole number from 1): the axis walk may stop
    // after k nodes passed the test.
    long long stopAfter = 0;
    // No predicate depends on the position or the size of the context: the result of the
    // step on a node-set is the union of its results on its nodes, so nodes whose results
    // are already taken in can be passed over.
    bool positionFree = true;
};

struct Expr
{
    Op op = Op::Literal;
    Type type = Type::String;
    Function function = Function::String;
    std::vector<int> args;         // operands, function arguments
    std::vector<ArithOp> arithOps; // between args, for Op::Arith
    QString text;                  // a literal's text, a variable's name
    double number = 0;             // a number literal's value
    // Op::Path: a filter expression (args[0] when hasFilter) with its predicates, then steps.
    bool absolute = false;
    bool hasFilter = false;
    std::vector<int> filterPredicates;
    std::vector<Step> steps;
    // position() or last() is called somewhere below, at this context or a nested one.
    bool usesPosition = false;
};

struct Compiled
{
    std::vector<Expr> exprs;
    int root = -1;
    QStringList variables; // every variable the expression refers to
};

struct CompileResult
{
    std::shared_ptr<const Compiled> compiled;
    QString error;
    int errorOffset = -1;
};

// Deeper nesting than this is refused: the parser and the evaluator recurse once per level,
// through some fifteen frames of the parser's descent, about 3 KB of stack a level in a
// release build (8 KB under AddressSanitizer): 100 levels fit a worker thread's 512 KiB.
constexpr int MaxDepth = 100;

CompileResult compile(const QString& expression);

struct Bindings
{
    QHash<QString, QString> namespaces;
    QHash<QString, QString> variables;
};

enum class ResultKind { Nodes, Values, String };

struct Result
{
    bool ok = false;
    QList<TOrnXmlNode*> nodes;
    QStringList values;
    QString string;
};

Result evaluate(const Compiled& compiled, const Bindings& bindings, const TOrnXmlNode* context,
                ResultKind kind);

// XPath's number conversions: the number of a string ("NaN" for anything but an optional
// minus and a decimal number between white space), and the string of a number.
double stringToNumber(QStringView text);
QString numberToString(double value);

} // namespace OrnXPath

class TOrnXmlXPathPrivate : public QSharedData
{
public:
    std::shared_ptr<const OrnXPath::Compiled> compiled;
    QString error;
    int errorOffset = -1;
    OrnXPath::Bindings bindings;
};

#endif // ORNXML_XPATH_P_H
