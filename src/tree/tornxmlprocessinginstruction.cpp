// SPDX-License-Identifier: MIT
#include "tornxmlprocessinginstruction.h"

// TOrnXmlProcessingInstruction's members, but output(), which writing keeps (io/writer.cpp).

TOrnXmlProcessingInstruction::TOrnXmlProcessingInstruction(TOrnXmlNode* parent,
                                                           const QString& target,
                                                           const QString& instruction)
    : TOrnXmlNode(nullptr), mTarget(target), mInstruction(instruction)
{
    // As for elements: attach once the node answers as an instruction, then set the
    // parent.
    if (parent && !parent->isNull()) {
        parent->addChild(this);
        mParent = parent;
    }
}

TOrnXmlProcessingInstruction::TOrnXmlProcessingInstruction(
    const TOrnXmlProcessingInstruction& other) = default;

TOrnXmlProcessingInstruction&
TOrnXmlProcessingInstruction::operator=(const TOrnXmlProcessingInstruction& other) = default;

TOrnXmlProcessingInstruction::~TOrnXmlProcessingInstruction() = default;

int TOrnXmlProcessingInstruction::type()
{
    return ProcessingInstructionNode;
}

QString TOrnXmlProcessingInstruction::name() const
{
    return QStringLiteral("__pi__");
}

QString TOrnXmlProcessingInstruction::data()
{
    return QString();
}

QString TOrnXmlProcessingInstruction::target() const
{
    return mTarget;
}

void TOrnXmlProcessingInstruction::setTarget(const QString& target)
{
    mTarget = target;
}

QString TOrnXmlProcessingInstruction::instruction() const
{
    // "<?pi?>" reads as an empty instruction; one built without any must not differ.
    return mInstruction.isNull() ? QStringLiteral("") : mInstruction;
}

void TOrnXmlProcessingInstruction::setInstruction(const QString& instruction)
{
    mInstruction = instruction;
}
