// Keeps a program's notices to the operator readable when something keeps happening: a notice
// of one kind is printed at most once per interval. Those that come sooner are held back;
// once the interval has passed, the latest of them is printed with the number of the others,
// so the last line of a kind always tells how things stand.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class NoticeThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultInterval{10};

    explicit NoticeThrottle(Clock::duration interval = kDefaultInterval);

    // A notice of `kind` at `now`: the line to print now, or none when it is held back.
    std::optional<std::string> Offer(const std::string& kind, const std::string& text,
                                     Clock::time_point now);
    // The held-back notices whose interval has passed at `now`, one line for each kind, in the
    // order they came. Call it now and then (once a second does).
    std::vector<std::string> TakeDue(Clock::time_point now);

    // "text (3 more like this held back)"; the text alone for none.
    static std::string WithHeldBack(const std::string& text, std::int64_t heldBack);

private:
    struct Kind {
        Clock::time_point lastPrinted;
        std::int64_t held = 0;           // held back since the last printed line
        std::string latest;              // the latest of those
        Clock::time_point latestOffered;
    };

    Clock::duration m_interval;
    std::map<std::string, Kind> m_kinds;
};
