/*
 * Builds the error texts that record reading shares and throws them as json::ReadError, the type
 * read_text and read_tree catch.
 */
#include "model/record.hpp"

#include "model/text.hpp"

namespace velkin::model {

// Two names are joined with "or"; three or more are listed after "one of", as in `a`, `b`, `c`.
std::string expected_names(const std::string_view* names, std::size_t n) {
    auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
    if (n == 0) return "there are no variants";
    if (n == 1) return quoted(names[0]);
    if (n == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string out = "one of ";
    for (std::size_t k = 0; k < n; ++k) {
        if (k) out += ", ";
        out += quoted(names[k]);
    }
    return out;
}

std::string unknown_variant_text(std::string_view name, const std::string& expected) {
    // Only the unknown name has its control characters escaped; expected is used as given.
    return "unknown variant `" + text::escape_controls(name) + "`, expected " + expected;
}

void throw_tree_error(std::string msg) { throw json::ReadError(msg); }

void throw_tree_invalid_type(const json::Value& v, std::string_view expecting) {
    throw json::ReadError("invalid type: " + json::describe_value(v) + ", expected " + std::string(expecting));
}

namespace detail {

std::string struct_name(std::string_view name) { return "struct " + std::string(name); }

std::string length_expectation(std::string_view name, std::size_t n) {
    // For example, a name Point and n 2 give "struct Point with 2 elements".
    return "struct " + std::string(name) + " with " + std::to_string(n) + " elements";
}

}  // namespace detail
}  // namespace velkin::model
