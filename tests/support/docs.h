// Reading the documents as a reader does: the README's code blocks, the
// manual pages' examples, and a transcript's commands with the answers typed.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace docs {

using strings = std::vector<std::string>;

inline strings lines_of(const std::string& text)
{
    strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One block of commands: its kind (the README's fence says it: sh, console,
// bat, powershell; a manual page's are "man") and its lines.
struct block {
    std::string kind;
    strings lines;
};

inline std::vector<block> readme_blocks(const std::string& readme)
{
    std::vector<block> blocks;
    bool inside = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.rfind("```", 0) == 0) {
            if (!inside)
                blocks.push_back({line.substr(3), {}});
            inside = !inside;
        } else if (inside) {
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

// A page's EXAMPLES, each .EX block as a reader sees it.
inline std::vector<block> man_examples(const std::string& page)
{
    std::vector<block> blocks;
    bool examples = false, inside = false;
    for (const std::string& line : lines_of(page)) {
        if (line.rfind(".SH", 0) == 0)
            examples = line == ".SH EXAMPLES";
        else if (examples && line == ".EX") {
            blocks.push_back({"man", {}});
            inside = true;
        } else if (line == ".EE")
            inside = false;
        else if (examples && inside)
            blocks.back().lines.push_back(
                replaced(replaced(replaced(replaced(line, "\\-", "-"), "\\en", "\\n"), "\\e", "\\"), "\\&", ""));
    }
    return blocks;
}

// One command of a transcript, its comment, and the lines it printed.
struct step {
    std::string command;
    std::string comment;
    strings shown;
};

// A transcript's commands ("$ " lines) and what each showed.
inline std::vector<step> transcript(const strings& lines)
{
    std::vector<step> steps;
    for (const std::string& line : lines) {
        if (line.rfind("$ ", 0) == 0) {
            step s;
            s.command = line.substr(2);
            if (const size_t hash = s.command.find(" #"); hash != std::string::npos) {
                s.comment = s.command.substr(hash + 2);
                s.command.erase(s.command.find_last_not_of(' ', hash) + 1);
            }
            steps.push_back(s);
        } else if (!steps.empty()) {
            steps.back().shown.push_back(line);
        }
    }
    return steps;
}

// The keys that the dialogue's prompts shown in a transcript were answered with.
inline std::string keys_answered(const strings& shown)
{
    static const std::regex prompt(R"(^(Where is SB's VPLAY\.EXE located\?|Enter song [1-5] of the list:) ?(.*)$)");
    static const std::regex confirm(R"(^Is the above correct\? \(y/n\)(.)$)");
    std::string keys;
    std::smatch m;
    for (const std::string& line : shown) {
        if (std::regex_match(line, m, prompt))
            keys += m[2].str() + "\n";
        else if (std::regex_match(line, m, confirm))
            keys += m[1].str();
    }
    return keys;
}

} // namespace docs
