// Feeds arbitrary request heads to what the HTTP front end makes of them: the input is cut
// into a request line ("METHOD PATH VERSION") and header lines ("Name: value") as the HTTP
// library hands them over. Every head gets one of the front end's statuses, a document only
// with 200, and the host a client names is part of what it sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/HttpRequestRoute.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    HttpRequestHead head;
    head.headBytes = size;
    std::size_t at = 0;
    for (int line = 0; at <= text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string current = text.substr(at, end - at);
        at = end + 1;
        if (line == 0) {
            const std::size_t first = current.find(' ');
            const std::size_t last = current.rfind(' ');
            head.method = current.substr(0, first);
            if (first != std::string::npos && last > first) {
                head.path = current.substr(first + 1, last - first - 1);
                head.version = current.substr(last + 1);
            }
            continue;
        }
        const std::size_t colon = current.find(':');
        if (colon == std::string::npos) continue;
        head.headers.emplace_back(current.substr(0, colon), current.substr(colon + 1));
    }
    const HttpAnswer answer = RouteRequest(head);
    switch (answer.status) {
        case 200: case 400: case 404: case 405: case 431: case 505: break;
        default: std::abort();
    }
    if ((answer.document != HttpDocument::None) != (answer.status == 200)) std::abort();
    if (answer.document == HttpDocument::None && answer.text != std::string(HttpReason(answer.status)) + "\n")
        std::abort();
    if (answer.withoutBody != (head.method == "HEAD") && answer.status == 200) std::abort();
    for (const auto& [name, value] : head.headers)
        if (const auto host = HostFromHeader(value))
            if (host->empty() || value.find(*host) == std::string::npos) std::abort();
    return 0;
}
