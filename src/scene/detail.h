// The detail of messages about the scene: where they point, what was meant.
#pragma once

#include <string>
#include <string_view>

namespace zefra {

// The place writer of the message path (set_detail_writer) while a scene is read: the lines
//   <file>:<line>:<column>: <description>
//   <the source line, tabs as spaces>
//   <a caret under the token's first character>
//   included from <file>:<line>        (one for each include, innermost first)
//   did you mean '<name>'?             (when a suggestion was given)
// each after two blanks. False when the message points at no place in the scene.
bool write_scene_place(std::string* out, std::string_view description);

// A suggestion for the next message about the scene ("did you mean 'Shiny'?").
void suggest_in_next_message(std::string word);

// The line as shown (tabs to the next multiple of 8 columns, control characters as '?', a
// carriage return at its end left out; of a long line, at most 60 bytes on either side of the
// token, "..." standing for the rest) and the caret's place in it.
struct shown_line {
    std::string text;
    std::size_t caret;
    long long column;  // 1 + the characters before the token (a tab is one)
};
// `hidden` characters of the line come before `before` and are not shown.
shown_line show_line(const std::string& before, const std::string& after, long long hidden = 0);

// The number of single-character insertions, deletions and substitutions that turn a into b,
// or `limit` + 1 when that is more than `limit`.
int edit_distance(std::string_view a, std::string_view b, int limit);
// The keyword or declared name nearest the word, within an edit distance of 2 (of the nearest,
// the first keyword in the table's order, else the name declared last); empty when none is.
std::string closest_word(std::string_view word);

}  // namespace zefra
