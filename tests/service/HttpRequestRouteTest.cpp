// What the HTTP front end answers to a request head: versions, head sizes, the framing of a
// body (how requests are smuggled), methods, paths; and the host a client names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/HttpRequestRoute.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The defaults make a plain request, so a case spells out only what it is about. The size of the
// head is a number handed in, not measured from the strings, which lets a case sit exactly at
// kLongestHead without building a head that long.
HttpRequestHead Head(std::string method, std::string path, Headers headers = {},
                     std::string version = "HTTP/1.1", std::size_t bytes = 100)
{
    return HttpRequestHead{std::move(method), std::move(path), std::move(version),
                           std::move(headers), bytes};
}

}  // namespace

TEST(HttpRequestRoute, EveryHeadGetsItsAnswer)
{
    struct Case {
        const char* what;
        HttpRequestHead head;
        int status;
        HttpDocument document;
        bool close;
    };
    // The 200 rows name a document and keep the connection; the others expect HttpDocument::None.
    // The 404, and the 405 without a body, keep the connection too, since those requests end with
    // their head. The 400, 431 and 505 rows close it, and so does the PUT: its 268435456 announced
    // bytes could otherwise be taken for the next request.
    const Case cases[] = {
        {"metrics", Head("GET", "/metrics"), 200, HttpDocument::Metrics, false},
        {"units", Head("GET", "/api/units"), 200, HttpDocument::Units, false},
        {"identification", Head("GET", "/lxi/identification"), 200, HttpDocument::Identification, false},
        {"page", Head("GET", "/", {}, "HTTP/1.0"), 200, HttpDocument::LivePage, false},
        {"stream", Head("GET", "/events"), 200, HttpDocument::Events, false},
        {"HEAD", Head("HEAD", "/metrics"), 200, HttpDocument::Metrics, false},
        {"elsewhere", Head("GET", "/favicon.ico"), 404, HttpDocument::None, false},
        {"a space in the path", Head("GET", "/a b"), 400, HttpDocument::None, true},
        {"no path", Head("GET", ""), 400, HttpDocument::None, true},
        {"POST without a body", Head("POST", "/metrics"), 405, HttpDocument::None, false},
        {"PUT with a body", Head("PUT", "/api/units", {{"Content-Length", "268435456"}}), 405,
         HttpDocument::None, true},
        {"a version we do not speak", Head("GET", "/", {}, "HTTP/9.9"), 505, HttpDocument::None, true},
        {"HTTP/2.0 in a text head", Head("GET", "/", {}, "HTTP/2.0"), 505, HttpDocument::None, true},
        {"not a version", Head("GET", "/", {}, "FTP/1.1"), 400, HttpDocument::None, true},
        {"a head at the limit", Head("GET", "/", {}, "HTTP/1.1", kLongestHead), 200,
         HttpDocument::LivePage, false},
        {"a head over it", Head("GET", "/", {}, "HTTP/1.1", kLongestHead + 1), 431,
         HttpDocument::None, true},
        {"Content-Length: 0", Head("GET", "/metrics", {{"content-length", "0"}}), 200,
         HttpDocument::Metrics, false},
        {"Content-Length: abc", Head("GET", "/metrics", {{"Content-Length", "abc"}}), 400,
         HttpDocument::None, true},
        {"Content-Length: -1", Head("GET", "/metrics", {{"Content-Length", "-1"}}), 400,
         HttpDocument::None, true},
        {"Content-Length: 1, 2", Head("GET", "/metrics", {{"Content-Length", "1, 2"}}), 400,
         HttpDocument::None, true},
        {"a Content-Length too long to count",
         Head("GET", "/metrics", {{"Content-Length", std::string(40, '9')}}), 400,
         HttpDocument::None, true},
        {"two that agree", Head("GET", "/metrics", {{"Content-Length", "0"}, {"CONTENT-LENGTH", "00"}}),
         200, HttpDocument::Metrics, false},
        {"two that disagree", Head("GET", "/metrics", {{"Content-Length", "0"}, {"Content-Length", "5"}}),
         400, HttpDocument::None, true},
        {"beside a Transfer-Encoding",
         Head("GET", "/metrics", {{"Content-Length", "4"}, {"Transfer-Encoding", "chunked"}}), 400,
         HttpDocument::None, true},
        {"GET with a body", Head("GET", "/metrics", {{"Content-Length", "5"}}), 400,
         HttpDocument::None, true},
        {"GET with a chunked body", Head("GET", "/metrics", {{"Transfer-Encoding", "chunked"}}), 400,
         HttpDocument::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpAnswer answer = RouteRequest(c.head);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.document, c.document);
        EXPECT_EQ(answer.close, c.close);
        // HEAD expects the same status and document as GET, and this flag alone says that the body
        // is left out. It is compared for every row, so an answer to another method, refused or
        // not, must leave it unset.
        EXPECT_EQ(answer.withoutBody, c.head.method == "HEAD");
        // Without a document the answer carries its own text, the reason phrase of the status and
        // a newline, so a refusal is never empty.
        if (c.document == HttpDocument::None) {
            EXPECT_EQ(answer.text, std::string(HttpReason(c.status)) + "\n");
        }
    }
}

TEST(HttpRequestRoute, TheHostAClientNamesIsTakenOnlyWhenPlain)
{
    // A port and the brackets of an IPv6 address are stripped, so "[fe80::1]:80" gives "fe80::1".
    // Refused are a colon without digits alone after it, brackets that are empty, left open or
    // followed by something other than a port, and a letter that is no hex digit, as in "[g::1]".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"meter.local", "meter.local"},
        {"meter.local:8080", "meter.local"},
        {"192.168.1.7:80", "192.168.1.7"},
        {"[fe80::1]:80", "fe80::1"},
        {"[::1]", "::1"},
        {"", std::nullopt},
        {"a b", std::nullopt},
        {"<b>", std::nullopt},
        {"meter:", std::nullopt},
        {"meter:8x", std::nullopt},
        {"[]", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[g::1]", std::nullopt},
    };
    // The result is compared as an optional, so an empty string in place of std::nullopt fails as
    // well.
    for (const auto& [host, name] : cases) EXPECT_EQ(HostFromHeader(host), name) << host;
}
