#include "core/warnings.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "core/files.h"
#include "core/keyed_hash.h"

namespace dawp {

namespace {

// Where the kind of `text` ends: after its first "'", "(" or ": ", else its end. A colon that no
// blank follows ("C:\music", "12:30") is part of the sentence.
size_t KindEnd(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'' || c == '(') return at + 1;
        if (c == ':' && at + 1 < text.size() && text[at + 1] == ' ') return at + 2;
    }
    return text.size();
}

// Adds `hash` to the tally's set of texts not shown; false when it was there.
bool AddHidden(WarningTally& tally, uint64_t hash) {
    std::vector<uint64_t>& slots = tally.hidden;
    if (hash == 0) hash = 1;  // 0 marks a free slot
    if (2 * (tally.hiddenCount + 1) > slots.size()) {
        std::vector<uint64_t> old(std::max<size_t>(64, 2 * slots.size()), 0);
        old.swap(slots);
        tally.hiddenCount = 0;
        for (const uint64_t value : old) {
            if (value != 0) AddHidden(tally, value);
        }
    }
    const size_t mask = slots.size() - 1;
    // The high bits of the product pick the slot, so that hashes differing only there spread too.
    for (size_t at = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 20) & mask;;
         at = (at + 1) & mask) {
        if (slots[at] == hash) return false;
        if (slots[at] == 0) {
            slots[at] = hash;
            ++tally.hiddenCount;
            return true;
        }
    }
}

// True when PrintableName leaves `text` as it is; printable ASCII is decided without a copy.
bool NeedsNoEscape(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) return PrintableName(text) == text;
    }
    return true;
}

// " (Nx)" for N of two or more, else nothing.
std::string Times(long long count) {
    return count < 2 ? std::string() : " (" + std::to_string(count) + "x)";
}

// The line that counts the texts of a kind that are not shown.
std::string MoreLine(const std::string& kind, const WarningKindCount& count) {
    std::string text = kind;
    while (!text.empty() &&
           (text.back() == '\'' || text.back() == '(' || text.back() == ':' || text.back() == ' '))
        text.pop_back();
    if (!text.empty()) text += ": ";
    text += "... and " + GroupedDecimal(count.moreTexts) + " more";
    if (count.moreTimes > count.moreTexts) text += Times(count.moreTimes);
    return text;
}

}  // namespace

std::string ShownText(const std::string& text) {
    // Escaping never shortens a text, so only as much of a long one is escaped as can be shown. A
    // sequence that the first cut splits lies past the second; that backs off to the start of a
    // UTF-8 sequence (after escaping, every sequence left is well formed).
    const bool longer = text.size() > kMaxWarningBytes;
    std::string shown = PrintableName(longer ? text.substr(0, kMaxWarningBytes) : text);
    if (!longer && shown.size() <= kMaxWarningBytes) return shown;
    size_t cut = kMaxWarningBytes - 3;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
    return shown;
}

std::string WarningKind(const std::string& text) { return text.substr(0, KindEnd(text)); }

WarningCounter CountWarning(WarningTally& tally, const std::string& text) {
    // Most texts are fixed sentences that need no change: they are looked up as they are.
    const bool plain = NeedsNoEscape(text);
    std::string escaped = plain ? std::string() : PrintableName(text);
    const std::string& key = plain ? text : escaped;
    auto found = tally.find(key);
    if (found != tally.end()) {
        ++found->second;
        return WarningCounter{&found->second, nullptr};
    }
    const size_t kindEnd = KindEnd(key);
    auto kind = tally.kinds.find(std::string_view(key).substr(0, kindEnd));
    const bool kindFull = kind != tally.kinds.end() && kind->second.shown >= kMaxTextsPerKind;
    if (!kindFull && tally.size() < kMaxWarningTexts) {
        if (kind == tally.kinds.end())
            kind = tally.kinds.emplace(key.substr(0, kindEnd), WarningKindCount()).first;
        ++kind->second.shown;
        return WarningCounter{&tally.emplace(key, 1).first->second, nullptr};
    }
    // Not shown: counted under its kind when the kind is full, else among the texts the full
    // tally leaves out. Once either is full it stays full, so a text is always counted where it
    // was counted first.
    WarningKindCount& more = kindFull ? kind->second : tally.overflow;
    if (AddHidden(tally, TextHash(key))) ++more.moreTexts;
    ++more.moreTimes;
    return WarningCounter{nullptr, &more.moreTimes};
}

void AppendWarnings(const WarningTally& tally, std::vector<std::string>& out) {
    out.reserve(out.size() + tally.size() + tally.kinds.size() + 1);
    // The texts of one kind lie together (they begin with the kind): the count of those not
    // shown follows the last of them.
    const auto none = tally.kinds.end();
    auto kind = none;
    for (const auto& entry : tally) {
        const size_t kindEnd = KindEnd(entry.first);
        if (kind == none || entry.first.compare(0, kindEnd, kind->first) != 0) {
            if (kind != none && kind->second.moreTexts > 0)
                out.push_back(MoreLine(kind->first, kind->second));
            kind = tally.kinds.find(std::string_view(entry.first).substr(0, kindEnd));
        }
        out.push_back(ShownText(entry.first) + Times(entry.second));
    }
    if (kind != none && kind->second.moreTexts > 0)
        out.push_back(MoreLine(kind->first, kind->second));
    const WarningKindCount& overflow = tally.overflow;
    if (overflow.moreTexts > 0) {
        out.push_back("... and " + GroupedDecimal(overflow.moreTexts) + " more warnings" +
                      (overflow.moreTimes > overflow.moreTexts ? Times(overflow.moreTimes) : ""));
    }
}

std::string GroupedDecimal(long long value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace dawp
