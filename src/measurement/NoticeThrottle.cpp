/*
 * Limits how often notices of one kind appear, with a separate record for each kind. Offer answers
 * at once with a line or holds the notice back; TakeDue later releases what was held if no newer
 * notice did so first. Both restart the interval when they give out a line, and neither reads a
 * clock: the caller passes the time.
 */
#include "measurement/NoticeThrottle.h"

#include <algorithm>

NoticeThrottle::NoticeThrottle(Clock::duration interval) : m_interval(interval) {}

std::optional<std::string> NoticeThrottle::Offer(const std::string& kind, const std::string& text,
                                                 Clock::time_point now)
{
    const auto found = m_kinds.find(kind);
    if (found == m_kinds.end() || now - found->second.lastPrinted >= m_interval) {
        // Held-back ones of this kind are older than this one: it tells how things stand.
        const std::int64_t held = found == m_kinds.end() ? 0 : found->second.held;
        // Overwrites the record that `found` may point to, so the held count has to be read first.
        m_kinds[kind] = Kind{now, 0, {}, {}};
        return WithHeldBack(text, held);
    }
    Kind& seen = found->second;
    ++seen.held;
    seen.latest = text;
    seen.latestOffered = now;
    return std::nullopt;
}

std::vector<std::string> NoticeThrottle::TakeDue(Clock::time_point now)
{
    std::vector<std::pair<Clock::time_point, std::string>> due;
    for (auto& [kind, seen] : m_kinds) {
        if (seen.held == 0 || now - seen.lastPrinted < m_interval) continue;
        // The latest notice is itself printed, so it is not among those counted: 4 held gives "3
        // more".
        due.emplace_back(seen.latestOffered, WithHeldBack(seen.latest, seen.held - 1));
        seen = Kind{now, 0, {}, {}};
    }
    // The map runs in order of kind, so the lines are sorted by when their latest notice came.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& [offered, line] : due) lines.push_back(std::move(line));
    return lines;
}

std::string NoticeThrottle::WithHeldBack(const std::string& text, std::int64_t heldBack)
{
    if (heldBack <= 0) return text;
    return text + " (" + std::to_string(heldBack) + " more like this held back)";
}
