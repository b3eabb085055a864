#pragma once
// REAPER project text (.rpp): the node tree the exporter reads, the tokeniser and quoting
// shared by reader and writers, and the line sink the importer writes through.
//
// The text is line-oriented. A line is a list of tokens separated by blanks or tabs, and a token
// may be quoted with ", ' or ` (no escapes). A line starting with '<' opens a block holding the
// lines after it; a line that is exactly ">" closes the innermost block. A line starting with '|'
// is free text (item notes) and is not tokenised.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dawp {

// One line or block of parsed project text. Nodes own their subtree and are moved, never copied.
// Destruction and move assignment work without recursion, so a tree of any depth (a hostile file
// may nest blocks 100,000 deep) is released on a small stack.
struct RppNode {
    // The line's tokens as RppTokenize returns them. For a '|' line, exactly one token: the
    // whole line, '|' included.
    std::vector<std::string> tokens;
    // The trimmed line. For a block, the text after the '<' (not trimmed again).
    std::string line;
    // The lines of a block, in file order. Empty for a plain line.
    std::vector<RppNode> children;
    // The line opened a block.
    bool block = false;

    RppNode() = default;
    RppNode(RppNode&& other) noexcept = default;
    // Moves tokens, line and children, releasing what this node held, and copies block.
    // Safe when `other` lies inside this node's own subtree.
    RppNode& operator=(RppNode&& other) noexcept;
    RppNode(const RppNode&) = delete;
    RppNode& operator=(const RppNode&) = delete;
    ~RppNode();

    // Token i, or a shared empty string when there is none.
    const std::string& Token(size_t i) const;
    // Token i read by ParseDouble; def when there is no token i or it does not parse.
    double Num(size_t i, double def) const;
    // Token i read as a base-10 long by strtol (leading white space and one sign accepted,
    // reading stops at the first non-digit), narrowed to int keeping the low 32 bits of a
    // 64-bit long. def when there is no token i or no digit was read.
    int Int(size_t i, int def) const;
    // The first child whose Token(0) equals name exactly, or null.
    const RppNode* Child(const char* name) const;
    // Every child whose Token(0) equals name exactly, in file order.
    std::vector<const RppNode*> Children(const char* name) const;
};

// Whether `token` is exactly the literal `name`: the length is compared first, which rejects most
// keys without reading their text. For loops that test every line of a block against names.
template <size_t N>
bool TokenIs(const std::string& token, const char (&name)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), name, N - 1) == 0;
}

// Splits one line into tokens. Only blanks and tabs separate; a ", ' or ` at the start of a
// token quotes it up to the next occurrence of the same character (or the end of the line).
std::vector<std::string> RppTokenize(const std::string& line);

// Parses a whole project text and move-assigns its first top-level block into root.
// Fails with "Unbalanced '>' in the project" or "No REAPER project data found"; on failure root
// is untouched. Blocks still open at the end of the text are accepted as they are.
bool ParseRpp(const std::string& text, RppNode& root, std::string& error);

// One quoted token that RppTokenize reads back as s, with tabs, CRs and LFs turned into blanks
// (and without backticks when s holds all three quote characters). Always quoted.
std::string RppQuote(const std::string& s);

// Where writers send project text: one call per line, no terminator, no indentation; a block
// opens with a line starting with '<' and closes with a line that is exactly ">".
class RppSink {
public:
    virtual ~RppSink() = default;
    virtual void Line(const std::string& line) = 0;
};

// Writes the lines to a C stream, indenting block content by two blanks per level. The stream
// is not owned: the sink never opens, flushes or closes it.
class FileRppSink : public RppSink {
public:
    explicit FileRppSink(FILE* f) : file(f) {}
    void Line(const std::string& line) override;

    FILE* file = nullptr;
    int depth = 0;  // blocks open in the text written so far; never negative
};

}  // namespace dawp
