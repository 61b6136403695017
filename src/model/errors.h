// Run-time errors of the dialogue: each carries a number and a Portuguese description, the text
// that the handlers' failure rules show in the status field.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

class DialogueError : public std::runtime_error
{
public:
    DialogueError(int number, const std::string &description)
        : std::runtime_error(description), m_number(number)
    {
    }
    int number() const { return m_number; }
    std::string description() const { return what(); }

private:
    int m_number;
};

// An index outside a control array's range, or outside a list's items.
class InvalidIndex : public DialogueError
{
public:
    static constexpr int Number = 381;
    InvalidIndex() : DialogueError(Number, "Índice de matriz de propriedades inválido") {}
};

// A handler read a response field that the line does not have.
class MissingField : public DialogueError
{
public:
    static constexpr int Number = 9;
    explicit MissingField(std::size_t field)
        : DialogueError(Number, "Campo " + std::to_string(field) + " ausente na resposta")
    {
    }
};

// A text that should have been a number was not.
class TypeMismatch : public DialogueError
{
public:
    static constexpr int Number = 13;
    TypeMismatch() : DialogueError(Number, "Tipo incompatível") {}
};

} // namespace quorvel
