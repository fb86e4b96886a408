/*
 * Parses http and https addresses into Url values, resolving relative input against an optional
 * base. parse_url strips the input with clean_input, then a single-use Parser walks it left to
 * right. Each stage (scheme, authority, path segments, query, fragment) hands its position to the
 * next and fills one Url as it goes. Host text goes through parse_host, which sends bracketed text
 * to the IPv6 parser, maps non-ASCII names through libidn2 and turns names whose last label is
 * numeric into dotted IPv4. Bytes are percent-encoded per component as they are copied, and
 * Url::href and pathname serialize the result.
 */
#include "platform/url.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>

#include "model/text.hpp"

namespace velkin::platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Relies on text::hex_digit giving a negative value for anything that is not a hex digit.
bool is_hex(char c) { return text::hex_digit(c) >= 0; }

// Any scheme but "https" gets 80; the parser admits only http and https, so those are the only two
// cases.
constexpr std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

enum class EncodeSet { Userinfo, Path, Query, Fragment };

// Controls, DEL and every byte of 0x80 and above are escaped in every component; punctuation
// differs by set, e.g. '?' stays literal in query and fragment but becomes %3F in path and
// userinfo, '#' is escaped everywhere except the fragment, and '/' or '@' only in userinfo.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (c) {
        case ' ': case '"': case '<': case '>': return true;
        case '#': return set != EncodeSet::Fragment;
        case '\'': return set == EncodeSet::Query;
        case '`': return set != EncodeSet::Query;
        case '?': case '{': case '}': return set == EncodeSet::Path || set == EncodeSet::Userinfo;
        case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '^': case '|':
            return set == EncodeSet::Userinfo;
        default: return false;
    }
}

// Works byte by byte with upper-case hex, so a space gives "%20" and each byte of a multi-byte
// UTF-8 character gets its own escape; '%' itself is never escaped, so escapes already in the
// input survive.
void encode_into(std::string& out, char ch, EncodeSet set) {
    auto c = static_cast<unsigned char>(ch);
    if (!needs_encoding(c, set)) {
        out += ch;
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}


// ---- hosts ---------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // A "0x" or "0X" prefix selects hex and any other leading 0 selects octal, so "0x1F" is 31,
    // "010" is 8 and "08" fails because 8 is not an octal digit. A prefix with nothing after it,
    // as in "0x", counts as 0; an empty string fails.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (radix == 16 && is_hex(c)) d = text::hex_digit(c);
        else if (is_digit(c) && c - '0' < radix) d = c - '0';
        else return std::nullopt;
        // Because of the clamp below, v stays under 2^40 before each multiply, so even radix 16
        // cannot overflow 64 bits.
        v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // large enough to fail every range test
    }
    return v;
}

// Always returns at least one part and keeps empty ones: "a..b" gives "a", "", "b", a trailing dot
// gives a final empty part, and "" gives one empty part. The views point into s, which must
// outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host must be read as IPv4. One trailing empty label is ignored, so "1.2.3.4."
// tests "4"; "" and names such as "a.." whose last remaining label is empty give false. An
// all-digit label, or one parse_ipv4_number accepts such as "0x1f", gives true.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    // Only one trailing dot is forgiven; an empty part anywhere else fails in parse_ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = parse_ipv4_number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ip = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ip += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((ip >> (8 * i)) & 255);
        if (i) out += '.';
    }
    return out;
}

// Parses the text between the brackets into eight 16-bit pieces and serializes them in compressed
// lower-case form. compress records the piece index where "::" stood; a leading "::" is consumed
// up front, while a lone leading ':' fails.
std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> a{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        // A ':' at the start of a group means the previous group also ended in ':', i.e. "::"; a
        // second one in the same address fails, as does input left after eight pieces.
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        int value = 0, length = 0;
        // Reads at most four hex digits; a fifth is left for the checks below, which reject it, so
        // "12345" fails.
        while (length < 4 && p < in.size() && is_hex(in[p])) {
            value = value * 16 + text::hex_digit(in[p]);
            ++p;
            ++length;
        }
        // A '.' after digits means an embedded IPv4 tail: p rewinds to the group's start and the
        // digits are re-read as decimal. The tail takes two pieces, so piece must be at most 6.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4 = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return std::nullopt;
                }
                // Each decimal number needs a digit, no leading zero ("01" fails, "0" is fine) and
                // a value up to 255.
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    int n = at(p) - '0';
                    if (ipv4 == -1) ipv4 = n;
                    else if (ipv4 == 0) return std::nullopt;
                    else ipv4 = ipv4 * 10 + n;
                    if (ipv4 > 255) return std::nullopt;
                    ++p;
                }
                a[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(a[static_cast<std::size_t>(piece)] * 0x100 + ipv4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            // Fewer than four numbers fail; the tail must end the address, so the main loop stops
            // here.
            if (numbers_seen != 4) return std::nullopt;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A trailing single ':' such as "1:" fails.
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        a[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces written after "::" to the end, leaving the zeros already in the array in
    // the gap. For "1::2", piece is 2 and compress 1, so one swap moves a[1] to a[7], giving
    // 1,0,0,0,0,0,0,2. Without "::" exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[static_cast<std::size_t>(piece)], a[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Serialize: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_len = 1;
    // best_len starts at 1 so only runs of two or more zero pieces qualify, and the strict > keeps
    // the first of equal runs: 1:0:0:2:0:0:3:4 compresses at index 1 and prints "[1::2:0:0:3:4]".
    for (int i = 0; i < 8;) {
        if (a[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    // After the "::" marker, ignore0 skips the rest of that zero run; a run at index 0 writes "::"
    // itself because no earlier piece wrote a ':' separator. Pieces print without leading zeros,
    // so 0x00ab becomes "ab".
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (best == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string h;
        std::uint16_t v = a[static_cast<std::size_t>(i)];
        do {
            h.insert(h.begin(), kHex[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v);
        out += h;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Rejects controls, space, DEL and URL delimiters; '.' is allowed because it separates labels.
bool forbidden_domain_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
        case ']': case '^': case '|':
            return true;
        default: return false;
    }
}

// A label written as "xn--..." must decode to one that would be accepted
// written out, and encode back to itself, as the reference checks it.
bool valid_a_label(const std::string& label) {
    // Accepted only when conversion succeeds and returns exactly the same text; the output buffer
    // is released on every path.
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_ALABEL_ROUNDTRIP);
    bool ok = rc == IDN2_OK && out && label == out;
    std::free(out);
    return ok;
}

std::optional<std::string> parse_host(std::string_view input) {
    // Bracketed text is IPv6 only; "[" without a closing "]" fails, and "[]" fails in parse_ipv6
    // for having no pieces.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Escapes are decoded before any check, so "%41" counts as 'A' and an escaped delimiter such
    // as "%2F" is rejected just like a literal '/'.
    std::string domain = percent_decode(input);
    // Before libidn2 sees it: it takes a C string, so a NUL would cut the
    // host short.
    bool ascii = true;
    for (char c : domain) {
        auto b = static_cast<unsigned char>(c);
        // Forbidden ASCII is rejected here; any byte of 0x80 or above marks the name as non-ASCII
        // and leaves it to libidn2.
        if (b < 0x80 && forbidden_domain_char(b)) return std::nullopt;
        ascii = ascii && b < 0x80;
    }
    std::string ascii_domain;
    // Pure-ASCII names are only lower-cased; libidn2 sees just their "xn--" labels, for the
    // round-trip check.
    if (ascii) {
        ascii_domain = text::ascii_lower(domain);
        for (auto label : split_dots(ascii_domain))
            if (label.substr(0, 4) == "xn--" && !valid_a_label(std::string(label))) return std::nullopt;
    } else {
        char* out = nullptr;
        // Non-ASCII names are NFC-normalized and converted to their ASCII form, then lower-cased;
        // any conversion error rejects the host.
        int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK || !out) {
            std::free(out);
            return std::nullopt;
        }
        ascii_domain = out;
        std::free(out);
        ascii_domain = text::ascii_lower(ascii_domain);
    }
    if (ascii_domain.empty()) return std::nullopt;
    // Checked again on the final text, because for non-ASCII input the converted form has not been
    // checked yet.
    for (char c : ascii_domain)
        if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
    // A numeric last label commits the host to IPv4, so "example.123" fails instead of becoming a
    // domain.
    if (ends_in_number(ascii_domain)) return parse_ipv4(ascii_domain);
    return ascii_domain;
}

// "." and ".." segments are also recognized in escaped spellings; is_double_dot lower-cases first
// so "%2E%2e" matches.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    const std::string l = text::ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_special_slash(char c) { return c == '/' || c == '\\'; }

// The input as the rules see it: leading and trailing C0 controls and spaces
// removed, tabs and line breaks removed everywhere.
std::string clean_input(std::string_view in) {
    std::size_t b = 0, e = in.size();
    while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i)
        if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out += in[i];
    return out;
}

// Single-use parser: run() walks in_ once and fills url_, and after a failure fault() gives the
// reason from the last fail call. base_ is borrowed and must outlive run().
class Parser {
public:
    Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

    // A scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'; without
    // that ':' the whole input is relative, so "foo/bar" resolves against the base.
    std::optional<Url> run() {
        std::size_t p = 0;
        // Scheme.
        bool has_scheme = false;
        if (!in_.empty() && is_alpha(in_[0])) {
            std::size_t i = 1;
            while (i < in_.size() && (is_alpha(in_[i]) || is_digit(in_[i]) || in_[i] == '+' || in_[i] == '-' ||
                                      in_[i] == '.'))
                ++i;
            if (i < in_.size() && in_[i] == ':') {
                const std::string scheme = text::ascii_lower(in_.substr(0, i));
                // Schemes match case-insensitively; anything but http or https stops parsing with
                // kUnsupportedScheme.
                if (scheme != "http" && scheme != "https") return fail(kUnsupportedScheme);
                url_.scheme = scheme;
                has_scheme = true;
                p = i + 1;
            }
        }
        // With a base of the same scheme and no "//" next, the rest is relative: "http:page"
        // against an http base resolves like "page". Otherwise any run of slashes or backslashes
        // is skipped, so "http:example.com" still reaches the authority.
        if (has_scheme) {
            if (base_ && base_->scheme == url_.scheme && !starts_two_slashes(p))
                return relative(p);
            return authority(skip_slashes(p));
        }
        if (!base_) return fail("relative URL without a base");
        url_.scheme = base_->scheme;
        return relative(p);
    }

    std::string_view fault() const { return fault_; }

private:
    std::nullopt_t fail(std::string_view why) {
        fault_ = why;
        return std::nullopt;
    }

    // Only forward slashes count here, while skip_slashes and relative() also accept backslashes.
    bool starts_two_slashes(std::size_t p) const {
        return p + 1 < in_.size() && in_[p] == '/' && in_[p + 1] == '/';
    }
    std::size_t skip_slashes(std::size_t p) const {
        while (p < in_.size() && is_special_slash(in_[p])) ++p;
        return p;
    }
    char at(std::size_t p) const { return p < in_.size() ? in_[p] : '\0'; }
    bool eof(std::size_t p) const { return p >= in_.size(); }

    // Two leading slashes start a new authority; one keeps the base authority with a new path.
    // Otherwise the base path and query are copied: empty input gives the base without its
    // fragment, "?x" replaces only the query, "#x" only the fragment, and anything else drops the
    // base's last segment and appends, so "c" against "/a/b" gives "/a/c".
    std::optional<Url> relative(std::size_t p) {
        if (!eof(p) && is_special_slash(in_[p])) {
            if (!eof(p + 1) && is_special_slash(in_[p + 1])) return authority(skip_slashes(p));
            copy_authority();
            return path(p);
        }
        copy_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (eof(p)) return url_;
        if (in_[p] == '?') {
            url_.query.reset();
            return query(p + 1);
        }
        if (in_[p] == '#') return fragment(p + 1);
        url_.query.reset();
        if (!url_.path.empty()) url_.path.pop_back();
        return path_segments_from(p);
    }

    void copy_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // The authority runs to the first '/', '\', '?' or '#'. The last '@' ends the userinfo, so in
    // "a@b@host" the user is "a%40b"; the first ':' in it starts the password and later ones are
    // escaped into it.
    std::optional<Url> authority(std::size_t p) {
        std::size_t end = p;
        while (!eof(end) && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' && in_[end] != '#') ++end;
        std::string_view auth(in_.data() + p, end - p);
        auto at_sign = auth.rfind('@');
        std::string_view hostport = auth;
        if (at_sign != std::string_view::npos) {
            std::string_view userinfo = auth.substr(0, at_sign);
            hostport = auth.substr(at_sign + 1);
            // Userinfo with nothing after the '@' is an error.
            if (hostport.empty()) return fail("empty host");
            bool in_password = false;
            for (char c : userinfo) {
                if (c == ':' && !in_password) {
                    in_password = true;
                    continue;
                }
                encode_into(in_password ? url_.password : url_.username, c, EncodeSet::Userinfo);
            }
        }
        // Host, then an optional port after a ":" outside brackets.
        std::size_t colon = std::string_view::npos;
        bool brackets = false;
        // Colons inside brackets belong to the IPv6 host, so "[::1]:8080" splits after the ']'.
        for (std::size_t i = 0; i < hostport.size(); ++i) {
            if (hostport[i] == '[') brackets = true;
            else if (hostport[i] == ']') brackets = false;
            else if (hostport[i] == ':' && !brackets) {
                colon = i;
                break;
            }
        }
        std::string_view host_text = hostport.substr(0, colon);
        if (host_text.empty()) return fail("empty host");
        auto host = parse_host(host_text);
        if (!host) return fail("invalid host");
        url_.host = *host;
        if (colon != std::string_view::npos) {
            std::string_view port_text = hostport.substr(colon + 1);
            // An empty port, as in "host:", is accepted and leaves port unset.
            if (!port_text.empty()) {
                std::uint32_t port = 0;
                for (char c : port_text) {
                    if (!is_digit(c)) return fail("invalid port number");
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    // Testing after each digit keeps port under 655360, so the 32-bit value cannot
                    // overflow.
                    if (port > 65535) return fail("invalid port number");
                }
                if (port != default_port(url_.scheme)) url_.port = static_cast<std::uint16_t>(port);
            }
        }
        return path(end);
    }

    // Path start: a leading slash belongs to the path.
    std::optional<Url> path(std::size_t p) {
        url_.path.clear();
        if (!eof(p) && is_special_slash(in_[p])) ++p;
        return path_segments_from(p);
    }

    // Collects one segment up to '/', '\', '?', '#' or the end, then applies dot rules: ".."
    // removes the last segment and "." is dropped. When either is the final segment, an empty one
    // is added so the path keeps its trailing slash: "/a/b/.." gives "a", "" and serializes as
    // "/a/". An empty path yields one empty segment, serialized "/".
    std::optional<Url> path_segments_from(std::size_t p) {
        std::string buffer;
        for (;;) {
            char c = at(p);
            bool end = eof(p) || c == '/' || c == '\\' || c == '?' || c == '#';
            if (!end) {
                // Encoding happens before the dot test and leaves '%' alone, so "%2e" stays
                // recognizable.
                encode_into(buffer, c, EncodeSet::Path);
                ++p;
                continue;
            }
            bool slash = !eof(p) && (c == '/' || c == '\\');
            if (is_double_dot(buffer)) {
                if (!url_.path.empty()) url_.path.pop_back();
                if (!slash) url_.path.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash) url_.path.emplace_back();
            } else {
                url_.path.push_back(buffer);
            }
            buffer.clear();
            if (eof(p)) return url_;
            if (c == '?') return query(p + 1);
            if (c == '#') return fragment(p + 1);
            ++p;
        }
    }

    // Runs to '#' or the end; a bare "?" still sets an empty query, which href keeps as a trailing
    // "?".
    std::optional<Url> query(std::size_t p) {
        std::string q;
        while (!eof(p) && in_[p] != '#') encode_into(q, in_[p++], EncodeSet::Query);
        url_.query = q;
        if (eof(p)) return url_;
        return fragment(p + 1);
    }

    // Takes the rest of the input; like query, an empty fragment is kept and serialized as "#".
    std::optional<Url> fragment(std::size_t p) {
        std::string f;
        while (!eof(p)) encode_into(f, in_[p++], EncodeSet::Fragment);
        url_.fragment = f;
        return url_;
    }

    std::string in_;
    const Url* base_;
    Url url_;
    // Every reason passed to fail is a string literal or kUnsupportedScheme, so this view stays
    // valid after the parser is gone.
    std::string_view fault_ = "invalid URL";
};

}  // namespace

// A '%' followed by two hex digits becomes one byte, so "a%2Fb" gives "a/b", while "%G1" and a
// trailing "%4" are copied unchanged. Decoded bytes may be anything, including NUL.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += static_cast<char>(text::hex_digit(s[i + 1]) * 16 + text::hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Each segment gets a leading '/', so "a", "" gives "/a/"; no segments at all gives "/".
std::string Url::pathname() const {
    std::string out;
    for (const auto& s : path) {
        out += '/';
        out += s;
    }
    return out.empty() ? "/" : out;
}


// Userinfo appears only when a username or password is set, and the port only when set, which
// authority() avoids for the scheme's default.
std::string Url::href() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    return Parser(clean_input(input), base).run();
}

UrlParse parse_url_reporting(std::string_view input, const Url* base) {
    Parser parser(clean_input(input), base);
    auto url = parser.run();
    // Empty fault on success; on failure the view refers to a static string, so it outlives the
    // parser.
    return {std::move(url), url ? std::string_view() : parser.fault()};
}

// pathname() always begins with '/', so substr(1) is safe; "/" gives one empty segment and "/a/"
// gives "a" and "".
std::vector<std::string> url_path_segments(const Url& url) {
    std::string p = url.pathname().substr(1);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto slash = p.find('/', start);
        if (slash == std::string::npos) {
            out.push_back(p.substr(start));
            return out;
        }
        out.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace velkin::platform
