// The texts a status is shown in: its reason phrase, and a proxy's refusal
// to open a tunnel (whether curl or the client's own tunnel read it).

#include "platform/http.hpp"
#include "platform/http_detail.hpp"

namespace velkin::platform::http {

// Finds the status in the fixed table below and returns its standard phrase. Any code not listed,
// such as 306, 509 or 999, gives nullopt, and callers then show only the number.
std::optional<std::string_view> reason_phrase(int status) {
    // Pairs of code and phrase. Each code appears once, so the first match is the only one. Being
    // static constexpr, the table is built at compile time and nothing is allocated per call.
    static constexpr std::pair<int, std::string_view> table[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    // A linear scan over about sixty entries, which is cheap for text built once per refusal.
    for (const auto& [code, text] : table)
        if (code == status) return text;
    return std::nullopt;
}

namespace detail {

// Proxy p:8080, host h and status 407 give "The proxy at p:8080 refused the connection to h: 407
// Proxy Authentication Required". Status 599 gives the same text ending in ": 599".
std::string refusal_text(const std::string& proxy_at, std::string_view host, int status) {
    // With no phrase for the status, the text ends at the number, with no trailing space.
    const auto phrase = reason_phrase(status);
    return "The proxy at " + proxy_at + " refused the connection to " + std::string(host) + ": " +
           std::to_string(status) + (phrase ? " " + std::string(*phrase) : std::string());
}

}  // namespace detail

}  // namespace velkin::platform::http
