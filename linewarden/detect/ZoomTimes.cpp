#include "linewarden/detect/ZoomTimes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>

#include "linewarden/text/UnicodeText.h"

namespace linewarden {

namespace {

using Text = std::u32string;

constexpr std::size_t kMostDigits = 6;   // a group longer than this is no part of a clock or a timer

// A word of a line (its letters) or a number (its digits).
struct Item {
    enum Kind { word, number } kind = word;
    std::string text;          // of a word: in ASCII lower case, any other letter as U+007F
    long value = 0;            // of a number
    std::size_t digits = 0;    // of a number
    std::size_t begin = 0;
    std::size_t end = 0;
    bool capitalised = false;  // of a word: its first letter is a capital
    bool partOfTime = false;   // of a number: a colon joins it to another number
};

std::string asciiLower(const Text& text, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        if (c >= U'A' && c <= U'Z') out.push_back(static_cast<char>(c - U'A' + U'a'));
        else if (c < 0x80) out.push_back(static_cast<char>(c));
        else out += "\x7f";   // not ASCII: no word below matches it
    }
    return out;
}

std::vector<Item> itemsOf(const Text& line) {
    std::vector<Item> items;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isLetter(line[i])) {
            std::size_t end = i;
            while (end < line.size() && isLetter(line[end])) ++end;
            items.push_back({Item::word, asciiLower(line, i, end), 0, 0, i, end, line[i] >= U'A' && line[i] <= U'Z', false});
            i = end;
        } else if (decimalDigitValue(line[i]) >= 0) {
            std::size_t end = i;
            long value = 0;
            while (end < line.size() && decimalDigitValue(line[end]) >= 0) {
                if (end - i < kMostDigits) value = value * 10 + decimalDigitValue(line[end]);
                ++end;
            }
            const bool colonBefore = i > 0 && line[i - 1] == U':';
            const bool colonAfter = end < line.size() && line[end] == U':';
            items.push_back({Item::number, {}, value, end - i, i, end, false, colonBefore || colonAfter});
            i = end;
        } else {
            ++i;
        }
    }
    return items;
}

bool isOneOf(const std::string& word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Only blanks and the punctuation of a written date (",", ".") between two items.
bool closeTogether(const Text& line, const Item& a, const Item& b) {
    for (std::size_t i = a.end; i < b.begin; ++i) {
        if (!isWhiteSpace(line[i]) && line[i] != U',' && line[i] != U'.') return false;
    }
    return true;
}

bool isDayNumber(const Item& item) {
    return item.kind == Item::number && !item.partOfTime && item.digits <= 2 && item.value >= 1 && item.value <= 31;
}

bool isMonth(const std::string& word) {
    return isOneOf(word, {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                          "october", "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep",
                          "sept", "oct", "nov", "dec"});
}

// A month next to a day number ("December 14", "14 Dec", "14th December"), a weekday, a
// relative day, or a date in digits ("14/12/2024", "2024-12-14").
bool isDateLine(const Text& line, const std::vector<Item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == Item::number) {
            // d/m/y, m/d/y, y-m-d, d.m.y: three numbers joined by the same sign.
            if (i + 2 < items.size() && items[i + 1].kind == Item::number && items[i + 2].kind == Item::number &&
                item.end + 1 == items[i + 1].begin && items[i + 1].end + 1 == items[i + 2].begin) {
                const char32_t sign = line[item.end];
                const bool sameSign = line[items[i + 1].end] == sign && (sign == U'/' || sign == U'.' || sign == U'-');
                const bool yearFirst = item.digits == 4 && items[i + 1].digits <= 2 && items[i + 2].digits <= 2;
                const bool yearLast = item.digits <= 2 && items[i + 1].digits <= 2 &&
                                      (items[i + 2].digits == 2 || items[i + 2].digits == 4);
                if (sameSign && (yearFirst || yearLast)) return true;
            }
            continue;
        }
        const std::string& word = item.text;
        if (isOneOf(word, {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "today",
                           "yesterday", "tomorrow"})) {
            return true;
        }
        if (item.capitalised && isOneOf(word, {"mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat", "sun"})) {
            return true;
        }
        if (!isMonth(word)) continue;
        if (i + 1 < items.size() && isDayNumber(items[i + 1]) && closeTogether(line, item, items[i + 1])) return true;
        if (i >= 1) {
            // "14th December": skip the ordinal's letters written on to the number.
            std::size_t day = i - 1;
            if (day >= 1 && items[day].kind == Item::word && items[day - 1].end == items[day].begin &&
                isOneOf(items[day].text, {"st", "nd", "rd", "th"})) {
                --day;
            }
            if (isDayNumber(items[day]) && closeTogether(line, items[i - 1], item)) return true;
        }
    }
    return false;
}

// A line that is a date and nothing else: Team Chat's day separator ("Today", "Monday, December 14").
bool isDateAlone(const Text& line, const std::vector<Item>& items) {
    if (!isDateLine(line, items)) return false;
    return std::all_of(items.begin(), items.end(), [](const Item& item) {
        return item.kind == Item::number || isMonth(item.text) ||
               isOneOf(item.text, {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
                                   "today", "yesterday", "mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri",
                                   "sat", "sun", "st", "nd", "rd", "th"});
    });
}

// The tabs of Zoom's main window; a meeting's toolbar has none of them (its "Chat", "Apps",
// "Whiteboards" and "Notes" are left out for that reason).
constexpr std::array<std::string_view, 11> kNavigation{"home",     "team chat", "meetings", "contacts",
                                                       "phone",    "mail",      "calendar", "docs",
                                                       "clips",    "scheduler", "hub"};

// The navigation tabs a line shows, as capitalised words ("Team Chat" as two).
void addNavigation(const std::vector<Item>& items, std::set<std::string_view>& found) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != Item::word || !items[i].capitalised) continue;
        if (items[i].text == "team" && i + 1 < items.size() && items[i + 1].text == "chat" && items[i + 1].capitalised) {
            found.insert("team chat");
            continue;
        }
        if (items[i].text == "teamchat") found.insert("team chat");   // as read at times
        for (const std::string_view tab : kNavigation) {
            if (items[i].text == tab) found.insert(tab);
        }
    }
}

// A line of Team Chat's message box, which shows "Message" and the chat's name until one types.
bool isComposer(const std::vector<Item>& items) {
    return !items.empty() && items.front().kind == Item::word && items.front().capitalised &&
           (items.front().text == "message" ||
            (items.front().text == "type" && items.size() > 1 && items[1].text == "message"));
}

// --- times --------------------------------------------------------------------------------------

struct Token {
    std::size_t line = 0;        // among the non-empty lines
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t afterSuffix = 0; // after its AM/PM, if any
    std::vector<std::pair<long, std::size_t>> groups;   // value, number of digits
    bool meridiem = false;
    bool range = false;
};

bool isDigit(char32_t c) { return decimalDigitValue(c) >= 0; }

// Where "AM", "am", "a.m.", "A.M", "a. m.", "PM" and the like end after a time, if they follow it.
std::optional<std::size_t> meridiemEnd(const Text& line, std::size_t at) {
    std::size_t i = at;
    while (i < line.size() && isWhiteSpace(line[i])) ++i;
    if (i >= line.size() || (line[i] != U'a' && line[i] != U'A' && line[i] != U'p' && line[i] != U'P')) return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == U'.') ++i;
    if (i < line.size() && isWhiteSpace(line[i])) ++i;
    if (i >= line.size() || (line[i] != U'm' && line[i] != U'M')) return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == U'.') ++i;
    if (i < line.size() && isLetter(line[i])) return std::nullopt;   // "10:42 Amy"
    return i;
}

std::vector<Token> tokensOf(const Text& line, std::size_t lineIndex) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (!isDigit(line[i])) {
            ++i;
            continue;
        }
        Token token;
        token.line = lineIndex;
        token.begin = i;
        std::size_t j = i;
        for (;;) {
            const std::size_t start = j;
            long value = 0;
            while (j < line.size() && isDigit(line[j])) {
                if (j - start < kMostDigits) value = value * 10 + decimalDigitValue(line[j]);
                ++j;
            }
            token.groups.emplace_back(value, j - start);
            if (j + 1 < line.size() && line[j] == U':' && isDigit(line[j + 1])) {
                ++j;
                continue;
            }
            break;
        }
        if (token.groups.size() >= 2) {
            token.end = j;
            const auto suffix = meridiemEnd(line, j);
            token.meridiem = suffix.has_value();
            token.afterSuffix = suffix.value_or(j);
            tokens.push_back(std::move(token));
        }
        i = j;
    }
    return tokens;
}

bool timerShaped(const Token& token) {
    for (std::size_t g = 0; g + 1 < token.groups.size(); ++g) {
        if (token.groups[g].second >= 2 && token.groups[g + 1].second >= 2) return true;
    }
    return false;
}

bool clockLike(const Token& token) {
    return token.groups.size() == 2 && token.groups[0].second <= 2 && token.groups[0].first <= 23 &&
           token.groups[1].second == 2 && token.groups[1].first <= 59;
}

long secondsOf(const Token& token) {
    if (token.groups.size() > 3) return 0;   // no clock and no timer: never followed
    long seconds = 0;
    for (const auto& [value, digits] : token.groups) seconds = seconds * 60 + value;
    return seconds;
}

// A position in the window's non-empty lines.
struct Place {
    std::size_t line;
    std::size_t at;
};

class Window {
public:
    explicit Window(std::vector<Text> lines) : lines_(std::move(lines)) {}

    // Past blanks, going on to the next lines at most `breaks` times.
    Place skipBlanks(Place place, int& breaks) const {
        for (;;) {
            const Text& line = lines_[place.line];
            while (place.at < line.size() && isWhiteSpace(line[place.at])) ++place.at;
            if (place.at < line.size() || breaks == 0 || place.line + 1 >= lines_.size()) return place;
            --breaks;
            place = {place.line + 1, 0};
        }
    }

    // Past a range's separator ("-", "–", "—", "~", "to", "until", ...), if one stands here.
    std::optional<Place> pastSeparator(Place place) const {
        const Text& line = lines_[place.line];
        if (place.at >= line.size()) return std::nullopt;
        const char32_t c = line[place.at];
        if (c == U'-' || c == U'\u2010' || c == U'\u2011' || c == U'\u2013' || c == U'\u2014' || c == U'\u2212' ||
            c == U'~' || c == U'\uFF5E') {
            return Place{place.line, place.at + 1};
        }
        std::size_t end = place.at;
        while (end < line.size() && isLetter(line[end])) ++end;
        if (end == place.at || (end < line.size() && !isWhiteSpace(line[end]))) return std::nullopt;
        if (!isOneOf(asciiLower(line, place.at, end), {"to", "till", "until", "through", "thru", "and"})) return std::nullopt;
        return Place{place.line, end};
    }

    const Text& line(std::size_t index) const { return lines_[index]; }

private:
    std::vector<Text> lines_;
};

// The word right before a time that makes it a time of day: "at 14:00", "from 13:30", "@14:00"; for
// a time that begins its line, the word may end the line before ("let's meet at" over "15:00").
bool afterTimeWord(const Text& line, std::size_t begin, const Text* lineBefore) {
    if (begin == 0 && lineBefore) return afterTimeWord(*lineBefore, lineBefore->size(), nullptr);
    std::size_t i = begin;
    while (i > 0 && isWhiteSpace(line[i - 1])) --i;
    if (i > 0 && (line[i - 1] == U'@' || line[i - 1] == U'\uFF20')) return true;
    std::size_t start = i;
    while (start > 0 && isLetter(line[start - 1])) --start;
    if (start == i) return false;
    return isOneOf(asciiLower(line, start, i), {"at", "from", "until", "till", "til", "by", "before", "after", "since",
                                                "around", "between", "starting", "starts", "ends", "due"});
}

// A time zone's offset: "(GMT+01:00)", "UTC -05:00".
bool afterZone(const Text& line, std::size_t begin) {
    std::size_t i = begin;
    while (i > 0 && isWhiteSpace(line[i - 1])) --i;
    if (i > 0 && (line[i - 1] == U'+' || line[i - 1] == U'-' || line[i - 1] == U'\u2212')) --i;
    while (i > 0 && isWhiteSpace(line[i - 1])) --i;
    if (i < 3) return false;
    const std::string zone = asciiLower(line, i - 3, i);
    return (zone == "gmt" || zone == "utc") && (i == 3 || !isLetter(line[i - 4]));
}

bool hasLetterOutside(const Text& line, std::size_t begin, std::size_t end) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((i < begin || i >= end) && isLetter(line[i])) return true;
    }
    return false;
}

}  // namespace

bool isMeridiemBeforeDash(std::string_view line) {
    const Text text = codePoints(line);
    const auto end = meridiemEnd(text, 0);
    if (!end) return false;
    std::size_t i = *end;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    return i + 1 == text.size() && i > *end && (text[i] == U'-' || text[i] == U'\u2013');
}

bool isZoomMeetingTitle(std::string_view title) {
    return title == "Zoom" || title.starts_with("Zoom Meeting") || title.starts_with("Zoom Webinar") ||
           title == "zoom_linux_float_video_window" || title == "zoom floating video window" ||
           title == "as_toolbar" || title == "share screen window";
}

std::vector<ZoomTime> readZoomTimes(const std::vector<std::string>& lines, bool meetingWindow) {
    // The non-empty lines, with where they stand among all lines.
    std::vector<Text> texts;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        texts.push_back(codePoints(lines[i]));
        indices.push_back(i);
    }
    const Window window(texts);

    std::vector<Token> tokens;
    std::vector<bool> dated(texts.size());
    bool chat = false;   // Team Chat's day separators or its message box
    std::set<std::string_view> navigation;
    for (std::size_t l = 0; l < texts.size(); ++l) {
        auto found = tokensOf(texts[l], l);
        tokens.insert(tokens.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        const auto items = itemsOf(texts[l]);
        dated[l] = isDateLine(texts[l], items);
        chat = chat || isDateAlone(texts[l], items) || isComposer(items);
        addNavigation(items, navigation);
    }
    if (tokens.empty()) return {};
    const bool mainOrChat = navigation.size() >= 2 || chat;

    // A time ending its line whose AM or PM the recogniser read as a line of its own.
    for (Token& token : tokens) {
        if (token.meridiem || token.end != texts[token.line].size() || token.line + 1 >= texts.size()) continue;
        token.meridiem = meridiemEnd(texts[token.line + 1], 0).has_value();
    }

    // Ranges: a time, a separator and another time, over at most two line breaks in all; a range
    // whose separator ends its line may also have the meeting's name on a line between its halves.
    const auto tokenAt = [&](Place place) -> Token* {
        for (Token& token : tokens) {
            if (token.line == place.line && token.begin == place.at) return &token;
        }
        return nullptr;
    };
    for (Token& token : tokens) {
        int breaks = 2;
        Place place = window.skipBlanks({token.line, token.afterSuffix}, breaks);
        const auto separator = window.pastSeparator(place);
        if (!separator) continue;
        place = window.skipBlanks(*separator, breaks);
        Token* other = tokenAt(place);
        const bool separatorEndsLine = separator->at == window.line(separator->line).size();
        if (!other && separatorEndsLine && separator->line + 2 < texts.size()) other = tokenAt({separator->line + 2, 0});
        if (other) token.range = other->range = true;
    }

    std::vector<ZoomTime> times;
    std::set<long> bareValues;
    std::vector<bool> overDate;   // alone on its line near a date: Home's clock, or a timer near a list's dates
    for (const Token& token : tokens) {
        const Text& line = window.line(token.line);
        ZoomTime time;
        time.line = indices[token.line];
        time.seconds = secondsOf(token);
        time.timerShaped = timerShaped(token);
        {
            std::size_t i = token.afterSuffix;
            while (i < line.size() && isWhiteSpace(line[i])) ++i;
            time.beforeTrailingDash = i + 1 == line.size() && i > token.afterSuffix &&
                                      (line[i] == U'-' || line[i] == U'\u2013');
        }
        const bool alone = token.begin == 0 && token.afterSuffix == line.size();
        bool nearDate = false;
        for (std::size_t l = token.line >= 2 ? token.line - 2 : 0; l <= token.line + 2 && l < texts.size(); ++l) {
            nearDate = nearDate || (l != token.line && dated[l]);
        }
        if (token.meridiem && token.groups.size() <= 3) {
            time.kind = ZoomTimeKind::timeOfDay;
        } else if (!clockLike(token)) {
            time.kind = ZoomTimeKind::timer;   // seconds, or more than a clock shows
        } else if (token.range || dated[token.line] ||
                   afterTimeWord(line, token.begin, token.line > 0 ? &window.line(token.line - 1) : nullptr) ||
                   afterZone(line, token.begin)) {
            time.kind = ZoomTimeKind::timeOfDay;
        } else {
            time.kind = ZoomTimeKind::maybeTimer;   // bare, for now
            bareValues.insert(time.seconds);
        }
        overDate.push_back(alone && nearDate);
        times.push_back(std::move(time));
    }

    // The bare times: which may be clocks, which are timers.
    for (std::size_t t = 0; t < times.size(); ++t) {
        if (times[t].kind != ZoomTimeKind::maybeTimer) continue;
        const Token& token = tokens[t];
        const bool withWords = hasLetterOutside(window.line(token.line), token.begin, token.afterSuffix);
        const bool maybeClock =
            !meetingWindow && (overDate[t] || (mainOrChat && withWords) || bareValues.size() >= 2);
        if (!maybeClock) times[t].kind = ZoomTimeKind::timer;
    }

    // Slots: each time by its line with every time of that line masked, and its place on it.
    std::map<std::string, int> seenSlots;
    for (std::size_t t = 0; t < times.size(); ++t) {
        const Token& token = tokens[t];
        const Text& line = window.line(token.line);
        Text masked;
        int place = 0;
        std::size_t from = 0;
        for (std::size_t u = 0; u < tokens.size(); ++u) {
            if (tokens[u].line != token.line) continue;
            masked.append(line, from, tokens[u].begin - from).push_back(U'#');
            from = tokens[u].end;
            if (u < t) ++place;
        }
        masked.append(line, from);
        std::string slot = fromCodePoints(masked) + '\x1f' + std::to_string(place);
        const int repeat = seenSlots[slot]++;
        times[t].slot = std::move(slot) + '\x1f' + std::to_string(repeat);
    }
    return times;
}

void ZoomTicks::follow(std::vector<ZoomTime>& times, double now) {
    std::map<std::string, Seen> next;
    for (ZoomTime& time : times) {
        if (time.kind != ZoomTimeKind::maybeTimer) continue;
        Seen seen{time.seconds, now, 0, false};
        if (const auto last = seen_.find(time.slot); last != seen_.end()) {
            const double elapsed = now - last->second.at;
            const long moved = time.seconds - last->second.seconds;
            // A timer shown to the second moves on by the seconds that passed, give or take the
            // moment within the second at which each reading was taken.
            const bool ticked = elapsed > 0 && moved >= 1 &&
                                std::abs(static_cast<double>(moved) - elapsed) <= 1.5 + 0.1 * elapsed;
            seen.ticks = ticked ? std::min(last->second.ticks + 1, 2) : 0;
            seen.counted = seen.ticks >= 2 || (last->second.counted && moved >= 1);
        }
        if (seen.counted) time.kind = ZoomTimeKind::timer;
        next.emplace(time.slot, seen);
    }
    seen_ = std::move(next);
}

}  // namespace linewarden
