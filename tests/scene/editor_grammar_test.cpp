// The editor grammars in editors/ know exactly the words of the tokenizer's keyword table: a
// keyword added to the table without them, or a word they highlight that is not one, fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scene/token.h"

namespace zefra {
namespace {

std::string source_file(const std::string& path) {
    std::ifstream f(std::string(ZEFRA_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::set<std::string> keyword_table() {
    std::set<std::string> words;
    for (int i = 0; keyword_spelling(i) != nullptr; ++i) words.insert(keyword_spelling(i));
    return words;
}

// The words of the Vim file's "syn keyword <group> ..." lines, counted per word; groups marked
// "contained" (markers inside comments) are not words of the language.
std::map<std::string, int> vim_keywords(const std::string& text) {
    std::map<std::string, int> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream items(line);
        std::string syn, keyword, group;
        if (!(items >> syn >> keyword >> group) || syn != "syn" || keyword != "keyword") continue;
        std::vector<std::string> list;
        bool contained = false;
        for (std::string word; items >> word;) {
            if (word == "contained") contained = true;
            else list.push_back(word);
        }
        if (!contained)
            for (const std::string& word : list) words[word]++;
    }
    return words;
}

// The words of the TextMate grammar's keyword rules, each written "\\b(?:one|two|...)\\b" in
// the JSON text (no other rule has that form).
std::map<std::string, int> textmate_keywords(const std::string& text) {
    std::map<std::string, int> words;
    const std::string open = "\\\\b(?:", close = ")\\\\b";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const std::size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        std::istringstream list(text.substr(at, end - at));
        for (std::string word; std::getline(list, word, '|');) words[word]++;
        at = end;
    }
    return words;
}

TEST(EditorGrammars, KnowEveryKeywordOnceAndNothingElse) {
    const std::set<std::string> table = keyword_table();
    ASSERT_GT(table.size(), 50u);
    ASSERT_TRUE(table.count("colour") && table.count("color") && table.count("smooth_triangle"));
    struct {
        const char* file;
        std::map<std::string, int> words;
    } grammars[] = {
        {"editors/vim/syntax/zefra.vim", vim_keywords(source_file("editors/vim/syntax/zefra.vim"))},
        {"editors/vscode/syntaxes/zefra.tmLanguage.json",
         textmate_keywords(source_file("editors/vscode/syntaxes/zefra.tmLanguage.json"))},
    };
    for (const auto& g : grammars) {
        SCOPED_TRACE(g.file);
        for (const std::string& word : table)
            EXPECT_TRUE(g.words.count(word)) << "keyword missing: " << word;
        for (const auto& [word, count] : g.words) {
            EXPECT_TRUE(table.count(word)) << "not a keyword: " << word;
            EXPECT_EQ(count, 1) << "listed more than once: " << word;
        }
    }
}

TEST(EditorGrammars, KeywordTableListsEverySpellingTheTokenizerKnows) {
    // keyword_spelling walks the same table find_keyword searches: every word it lists is a keyword,
    // and both spellings of the colour keyword have the one code.
    int count = 0;
    for (; keyword_spelling(count) != nullptr; ++count)
        EXPECT_NE(find_keyword(keyword_spelling(count)), NO_KEYWORD) << keyword_spelling(count);
    EXPECT_EQ(keyword_spelling(-1), nullptr);
    EXPECT_EQ(find_keyword("colour"), find_keyword("color"));
    // Every keyword code has a word in the table.
    std::set<int> codes;
    for (int i = 0; i < count; ++i) codes.insert(find_keyword(keyword_spelling(i)));
    EXPECT_EQ(static_cast<int>(codes.size()), NUMBER - FIRST_KEYWORD);
}

}  // namespace
}  // namespace zefra
