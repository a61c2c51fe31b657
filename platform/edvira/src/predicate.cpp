// Predicate formats: clauses "KEY = %@" or "KEY IN %@" joined by AND. Each clause becomes
// "<fixed column> = ?" or "<fixed column> IN (SELECT value FROM json_each(?))", so a list of
// any length binds as one parameter (a JSON array) and reuses one prepared statement.
#include "columns.h"

#include "support/json_write.h"

#include <cctype>
#include <string>
#include <vector>

namespace edvira {
namespace {

// The text is a view into the format, so a token must not outlive the string that the format
// points to.
struct Token {
    enum Kind { word, equals, placeholder, end, bad } kind;
    std::string_view text;
};

class Lexer {
public:
    explicit Lexer(std::string_view text)
        : text_(text)
    {
    }

    // Once the text is used up, every further call answers end, so the parser can ask for the next
    // token without checking first.
    Token next()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return { Token::end, {} };
        }
        const std::size_t start = pos_;
        const char c = text_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
            while (pos_ < text_.size()
                && (std::isalnum(static_cast<unsigned char>(text_[pos_])) != 0 || text_[pos_] == '_')) {
                ++pos_;
            }
            return { Token::word, text_.substr(start, pos_ - start) };
        }
        // Tested before the single sign; otherwise "==" would come out as two equals tokens and
        // the second would be refused where %@ is expected.
        if (text_.substr(pos_, 2) == "==") {
            pos_ += 2;
            return { Token::equals, text_.substr(start, 2) };
        }
        if (c == '=') {
            ++pos_;
            return { Token::equals, text_.substr(start, 1) };
        }
        if (text_.substr(pos_, 2) == "%@") {
            pos_ += 2;
            return { Token::placeholder, text_.substr(start, 2) };
        }
        // Digits, quotes and brackets end up here, so a format can't hold literal values: they
        // come in only through %@.
        ++pos_;
        return { Token::bad, text_.substr(start, 1) };
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Ignores case in word only, so keyword must be given in capitals: "and" matches "AND". Comparing
// the sizes first keeps keyword[i] in range.
bool is_keyword(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i]) {
            return false;
        }
    }
    return true;
}

// Writes one list element. A null becomes SQL NULL when json_each reads it back, and that equals
// no row's value.
void append_json(std::string& out, const Scalar& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        support::json::append_number(out, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        support::json::append_number(out, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        support::json::append_string(out, *text);
    } else {
        out += "null";
    }
}

Status failure(std::string message)
{
    return { support::Code::invalid_input, std::move(message) };
}

} // namespace

// Only the fixed column texts and operators reach where_sql; keys are looked up and values go to
// parameters, in the order of their question marks, because the store binds them by position. With
// arguments 5 and the list 1, 2, "a = %@ AND b IN %@" gives two clauses and the parameters 5 and
// "[1,2]", if the type has both keys.
Result<CompiledPredicate> compile_predicate(
    ObjectType type, std::string_view format, std::span<const Argument> arguments)
{
    CompiledPredicate compiled;
    Lexer lexer(format);
    std::size_t used = 0;
    for (bool first = true;; first = false) {
        Token token = lexer.next();
        // The end is accepted only between clauses: after a trailing AND the next token is end,
        // which fails below as a missing key.
        if (token.kind == Token::end) {
            if (first) {
                return failure("empty predicate format");
            }
            break;
        }
        if (!first) {
            if (token.kind != Token::word || !is_keyword(token.text, "AND")) {
                return failure("expected AND in predicate format");
            }
            token = lexer.next();
            compiled.where_sql += " AND ";
        }
        if (token.kind != Token::word) {
            return failure("expected a key in predicate format");
        }
        const detail::Column* column = detail::find_column(type, token.text);
        if (column == nullptr) {
            return failure(
                "unknown key \"" + std::string(token.text) + "\" for " + std::string(class_name_of(type)));
        }
        const Token op = lexer.next();
        // IN reaches the parser as an ordinary word; only its place after a key makes it an
        // operator.
        const bool is_in = op.kind == Token::word && is_keyword(op.text, "IN");
        if (op.kind != Token::equals && !is_in) {
            return failure("expected = or IN after key " + std::string(column->key));
        }
        if (lexer.next().kind != Token::placeholder) {
            return failure("expected %@ after operator");
        }
        // Must come before arguments[used++], which has no bounds check of its own.
        if (used == arguments.size()) {
            return failure("too few arguments for predicate format");
        }
        const Argument& argument = arguments[used++];
        compiled.where_sql += column->sql;
        // The operator decides which kind of argument is allowed: a list for IN and a single value
        // for =. Neither is converted into the other.
        if (is_in) {
            const auto* list = std::get_if<std::vector<Scalar>>(&argument);
            if (list == nullptr) {
                return failure("IN needs a list argument");
            }
            std::string array = "[";
            for (const Scalar& value : *list) {
                // More than the opening bracket means an element is already there, so the text
                // grows as "[1", "[1,", "[1,2". An empty list gives "[]", which is valid and
                // matches no row.
                if (array.size() > 1) {
                    array += ',';
                }
                append_json(array, value);
            }
            compiled.where_sql += " IN (SELECT value FROM json_each(?))";
            compiled.parameters.emplace_back(array + "]");
        } else {
            const auto* value = std::get_if<Scalar>(&argument);
            if (value == nullptr) {
                return failure("= needs a single value argument");
            }
            compiled.where_sql += " = ?";
            compiled.parameters.push_back(*value);
        }
    }
    // Every argument must have been used by a placeholder, so a format that lacks a clause is
    // refused and doesn't silently select more rows.
    if (used != arguments.size()) {
        return failure("too many arguments for predicate format");
    }
    return compiled;
}

} // namespace edvira
