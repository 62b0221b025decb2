/*
 * Turns a parsed request head into a decision: a status with a short text, or the document to
 * serve. The checks in RouteRequest run in a fixed order and the first that fails gives the
 * answer, so later ones rely on what earlier ones established. HostFromHeader stands apart and
 * reduces a Host value to its bare name or address. Everything here works on its arguments alone
 * and keeps no state between calls.
 */
#include "service/HttpRequestRoute.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // The cast matters because std::tolower is undefined for a negative char, which a
               // header byte above 0x7f can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The limit of 18 digits keeps every accepted value within 64 bits, so the std::stoull calls in
// BodyOf cannot throw.
bool Digits(const std::string& text)
{
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

HttpAnswer Plain(int status, bool close)
{
    HttpAnswer answer;
    answer.status = status;
    answer.text = std::string(HttpReason(status)) + "\n";
    answer.close = close;
    return answer;
}

// Whether the head brings a body: 400 when it says so in a way that cannot be trusted.
enum class Body { None, Some, Malformed };

Body BodyOf(const HttpRequestHead& head)
{
    std::optional<std::string> length;
    bool transferEncoding = false;
    for (const auto& [name, value] : head.headers) {
        if (SameName(name, "Transfer-Encoding")) {
            transferEncoding = true;
        } else if (SameName(name, "Content-Length")) {
            // Repeated lengths pass only if they are numerically equal: "5" and "05" agree, "5"
            // and "6" do not.
            if (!Digits(value) || (length && std::stoull(*length) != std::stoull(value)))
                return Body::Malformed;
            length = value;
        }
    }
    // With both headers present the end of the body would be ambiguous, so the pair counts as
    // malformed. A length of 0 alone is no body.
    if (transferEncoding) return length ? Body::Malformed : Body::Some;
    return length && std::stoull(*length) > 0 ? Body::Some : Body::None;
}

}  // namespace

HttpAnswer RouteRequest(const HttpRequestHead& head)
{
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") {
        const std::string& v = head.version;
        // Separates a well-formed but unsupported version from garbage: "HTTP/2.0" gets 505,
        // "HTTP/2" gets 400.
        const bool aVersion = v.size() == 8 && v.compare(0, 5, "HTTP/") == 0 &&
                              std::isdigit(static_cast<unsigned char>(v[5])) && v[6] == '.' &&
                              std::isdigit(static_cast<unsigned char>(v[7]));
        return Plain(aVersion ? 505 : 400, true);
    }
    if (head.headBytes > kLongestHead) return Plain(431, true);
    const Body body = BodyOf(head);
    if (body == Body::Malformed) return Plain(400, true);
    // A path as sent: from the root, without blanks or control characters.
    if (head.path.empty() || head.path.front() != '/' ||
        std::any_of(head.path.begin(), head.path.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return Plain(400, true);
    // The method is judged before the path, so a POST to an unknown path gets 405, not 404. The
    // connection closes if a body was announced, since its bytes would otherwise be read as the
    // next request.
    if (head.method != "GET" && head.method != "HEAD") return Plain(405, body != Body::None);
    if (body != Body::None) return Plain(400, true);

    HttpAnswer answer;
    answer.withoutBody = head.method == "HEAD";
    // Paths match exactly and case-sensitively: "/metrics/" is a 404.
    if (head.path == "/metrics")
        answer.document = HttpDocument::Metrics;
    else if (head.path == "/api/units")
        answer.document = HttpDocument::Units;
    else if (head.path == "/lxi/identification")
        answer.document = HttpDocument::Identification;
    else if (head.path == "/")
        answer.document = HttpDocument::LivePage;
    else if (head.path == "/events")
        answer.document = HttpDocument::Events;
    else
        return Plain(404, false);
    return answer;
}

// Returns the host without port or brackets, so "[fe80::1]:80" gives "fe80::1"; nullopt if the
// form is wrong. Only the characters are checked, not whether the address is valid.
std::optional<std::string> HostFromHeader(const std::string& host)
{
    // "name", "name:port", "[v6]" or "[v6]:port".
    std::string name;
    std::size_t rest;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos || close == 1) return std::nullopt;
        name = host.substr(1, close - 1);
        if (!std::all_of(name.begin(), name.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return std::nullopt;
        rest = close + 1;
    } else {
        // Without a colon, find gives npos and the minimum makes the whole text the name. An
        // unbracketed "fe80::1" splits into "fe80" and ":1", which fails the port check.
        rest = std::min(host.find(':'), host.size());
        name = host.substr(0, rest);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
            }))
            return std::nullopt;
    }
    if (rest == host.size()) return name;
    // Here rest is below host.size(), so the substr start is at most the size and cannot throw;
    // "name:" yields an empty port and is rejected.
    const std::string port = host.substr(rest + 1);
    if (host[rest] != ':' || port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return name;
}

const char* HttpReason(int status)
{
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Error";
    }
}
