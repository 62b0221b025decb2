// What the HTTP front end answers to a request, decided from the request's head alone (its
// method, path, version and header lines as the HTTP library hands them over), without
// sockets, so every answer to every head can be tested and fuzzed:
// - a version other than HTTP/1.0 and HTTP/1.1 is 505 (400 when it is not a version at all);
// - a head over kLongestHead bytes is 431;
// - a Content-Length that is not a plain number, Content-Lengths that disagree, or one beside
//   a Transfer-Encoding (how requests are smuggled past proxies) are 400;
// - a path that is not from the root or holds blanks or control characters is 400;
// - a method other than GET and HEAD is 405, and GET or HEAD with a body 400: nothing here
//   takes a body, so it is never read, and the connection is closed after the answer;
// - otherwise the document of the path, or 404.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequestHead {
    std::string method;
    std::string path;     // without the query
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::size_t headBytes = 0;
};

enum class HttpDocument { None, Metrics, Units, Identification, LivePage, Events };

struct HttpAnswer {
    int status = 200;
    HttpDocument document = HttpDocument::None;  // None: the plain text below
    std::string text;                            // the body of an answer without a document
    bool close = false;     // close the connection after the answer (its body is not read)
    bool withoutBody = false;  // HEAD
};

inline constexpr std::size_t kLongestHead = 8192;

HttpAnswer RouteRequest(const HttpRequestHead& head);

// The host a client reached the server by, from its Host header, when it is a plain host
// name or address ("[::1]:80" gives "::1"); none otherwise.
std::optional<std::string> HostFromHeader(const std::string& host);

// The reason phrase of the statuses the front end answers with.
const char* HttpReason(int status);
