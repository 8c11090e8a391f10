/*
 * Builds the place shown under a message about the scene: file, line and column, the source line
 * with a caret, the includes and perhaps a suggested word. write_scene_place asks source_of for
 * the position and gives both halves of the line to show_line, which expands tabs and trims long
 * text. A suggestion waits in a file-wide string until the next write_scene_place takes it;
 * closest_word finds candidates by edit_distance.
 */
#include "scene/detail.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "scene/token.h"

namespace zefra {

namespace {

std::string suggestion;  // for the next message only

constexpr std::size_t TAB_STOP = 8;
constexpr std::size_t SHOWN_AROUND = 60;  // bytes of a long line shown on either side

bool continues_character(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends the characters as shown; `width` counts the columns shown.
void append_shown(std::string* out, const std::string& text, std::size_t* width, int* characters) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            // The next stop lies strictly beyond the current width: from 3 it is 8 (five spaces),
            // from 8 it is 16.
            const std::size_t to = (*width / TAB_STOP + 1) * TAB_STOP;
            out->append(to - *width, ' ');
            *width = to;
        } else if (c < 0x20 || c == 0x7F) {
            out->push_back('?');
            ++*width;
        } else {
            out->push_back(ch);
            // A character of several bytes takes one column.
            if (!continues_character(c)) ++*width;
        }
        if (!continues_character(c)) ++*characters;
    }
}

}  // namespace

shown_line show_line(const std::string& before, const std::string& after, long long hidden) {
    shown_line shown{"", 0, 1};
    std::size_t width = 0;
    int characters = 0;
    std::string start;
    append_shown(&start, before, &width, &characters);
    // A tab is one character however wide it is shown, so a lone tab before the token gives column
    // 2 but caret 8.
    shown.column = hidden + characters + 1;
    // Of a long line, the part around the token: "..." for what is left out.
    if (hidden > 0 && start.size() <= SHOWN_AROUND) {
        start = "..." + start;
    } else if (start.size() > SHOWN_AROUND) {
        // The limit counts bytes, so the cut can fall inside a character; it then moves forward
        // past the continuation bytes, while the tail's cut below moves back.
        std::size_t cut = start.size() - SHOWN_AROUND;
        while (cut < start.size() && continues_character(static_cast<unsigned char>(start[cut])))
            cut++;
        start = "..." + start.substr(cut);
    }
    shown.text = start;
    shown.caret = 0;
    for (const char c : start) shown.caret += !continues_character(static_cast<unsigned char>(c));
    std::string rest = after;
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    std::string end;
    // The width carries on from the text before the token, which keeps tabs here on the whole
    // line's stops.
    append_shown(&end, rest, &width, &characters);
    if (end.size() > SHOWN_AROUND) {
        std::size_t cut = SHOWN_AROUND;
        while (cut > 0 && continues_character(static_cast<unsigned char>(end[cut]))) cut--;
        end = end.substr(0, cut) + "...";
    }
    shown.text += end;
    return shown;
}

void suggest_in_next_message(std::string word) { suggestion = std::move(word); }

bool write_scene_place(std::string* out, std::string_view description) {
    std::string suggested;
    // Taken before source_of can fail, so a suggestion is dropped with its message and cannot
    // reach a later one.
    if (!suggestion.empty()) suggested.swap(suggestion);
    token_source source;
    if (!source_of(std::nullopt, &source)) return false;
    const shown_line shown = show_line(source.before, source.after, source.hidden);
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, ":%d:%lld: ", source.line, shown.column);
    *out += "  " + source.file + numbers;
    out->append(description);
    *out += '\n';
    // An empty line (the end of a file) has nothing to point at.
    if (shown.text.find_first_not_of(' ') != std::string::npos) {
        *out += "  " + shown.text + "\n";
        *out += "  " + std::string(shown.caret, ' ') + "^\n";
    }
    for (const auto& [file, line] : source.included_from)
        *out += "  included from " + file + ":" + std::to_string(line) + "\n";
    if (!suggested.empty()) *out += "  did you mean '" + suggested + "'?\n";
    return true;
}

int edit_distance(std::string_view a, std::string_view b, int limit) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    // One edit changes the length by at most one, so a larger difference settles it. A result of
    // limit + 1 means any distance above the limit.
    if (n - m > limit || m - n > limit) return limit + 1;
    // One row of the table at a time.
    std::vector<int> row(static_cast<std::size_t>(m) + 1);
    for (int j = 0; j <= m; j++) row[j] = j;
    for (int i = 1; i <= n; i++) {
        int diagonal = row[0];
        row[0] = i;
        int smallest = row[0];
        for (int j = 1; j <= m; j++) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
            smallest = std::min(smallest, row[j]);
        }
        // Later rows never go below this row's smallest value, so the distance is already past the
        // limit.
        if (smallest > limit) return limit + 1;
    }
    return std::min(row[m], limit + 1);
}

// Among equally near words the first wins, keywords before declared names; the result is empty
// when none is within two edits.
std::string closest_word(std::string_view word) {
    constexpr int LIMIT = 2;
    std::string best;
    int best_distance = LIMIT + 1;
    const auto consider = [&](std::string_view candidate) {
        if (candidate == word) return;
        const int d = edit_distance(word, candidate, LIMIT);
        // As many changes as the word has characters would turn it into anything.
        if (d >= static_cast<int>(word.size())) return;
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    };
    for (int i = 0; const char* k = keyword_spelling(i); i++) consider(k);
    for (const declaration* d = declaration_list(); d != nullptr; d = d->next)
        if (d->kind != NEW_NAME) consider(d->name);
    return best;
}

}  // namespace zefra
