#pragma once
// REAPER project text (.rpp): the tree of nodes the exporter reads, the tokeniser and quoting
// shared by reader and writers, and the line sink the importer writes through.
//
// The text is line-oriented. A line is a list of tokens separated by blanks or tabs, and a token
// may be quoted with ", ' or ` (no escapes). A line starting with '<' opens a block holding the
// lines after it; a line that is exactly ">" closes the innermost block. A line starting with '|'
// is free text (item notes) and is not tokenised.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dawp {

class RppNode;
class RppTree;

// The tokens of one line: views into the text of the tree that holds the line.
class RppTokens {
public:
    using value_type = std::string_view;
    using iterator = const std::string_view*;
    using const_iterator = const std::string_view*;

    RppTokens() = default;
    RppTokens(const std::string_view* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view operator[](size_t i) const { return data_[i]; }
    const std::string_view* begin() const { return data_; }
    const std::string_view* end() const { return data_ + size_; }

    // Whether the tokens are exactly `other`, in order.
    bool operator==(const std::vector<std::string>& other) const;
    bool operator!=(const std::vector<std::string>& other) const { return !(*this == other); }
    bool operator==(const RppTokens& other) const;
    bool operator!=(const RppTokens& other) const { return !(*this == other); }

private:
    const std::string_view* data_ = nullptr;
    size_t size_ = 0;
};

// The lines of a block: consecutive nodes in the node array of the tree that holds the block.
class RppChildren {
public:
    using value_type = RppNode;
    using iterator = const RppNode*;
    using const_iterator = const RppNode*;
    using reverse_iterator = std::reverse_iterator<const RppNode*>;
    using const_reverse_iterator = std::reverse_iterator<const RppNode*>;

    RppChildren() = default;
    RppChildren(const RppNode* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const RppNode& operator[](size_t i) const;
    // Child i; throws std::out_of_range when there is none.
    const RppNode& at(size_t i) const;
    const RppNode& front() const { return (*this)[0]; }
    const RppNode* begin() const { return data_; }
    const RppNode* end() const;
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    const RppNode* data_ = nullptr;
    size_t size_ = 0;
};

// One line or block of parsed project text: a view into the RppTree that holds it. A node owns
// nothing; its `line`, `tokens` and `children` point into its tree. Only a tree makes nodes, and
// a node can be neither copied nor moved out of it, so code holds nodes by reference or pointer
// and they live exactly as long as their tree.
class RppNode {
public:
    // The trimmed line. For a block, the text after the '<' (not trimmed again).
    std::string_view line;
    // The line's tokens as RppTokenize returns them. For a '|' line, exactly one token: the
    // whole line, '|' included.
    RppTokens tokens;
    // The lines of a block, in file order. Empty for a plain line.
    RppChildren children;
    // The line opened a block.
    bool block = false;

    RppNode(const RppNode&) = delete;
    RppNode& operator=(const RppNode&) = delete;
    ~RppNode() = default;

    // Token i, or an empty view when there is none.
    std::string_view Token(size_t i) const;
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

private:
    friend class RppTree;
    friend bool ParseRpp(const std::string& text, RppTree& tree, std::string& error);
    // Defined out of line, so that it counts as provided and no node can be made with braces as
    // an aggregate either.
    RppNode();
};

inline const RppNode& RppChildren::operator[](size_t i) const { return data_[i]; }
inline const RppNode* RppChildren::end() const { return data_ + size_; }

// A parsed project text, and the one owner of everything its nodes view: a copy of the text,
// every line's token list, and one array of all the nodes, in which the lines of each block lie
// side by side. A tree of any depth (a hostile file may nest blocks 100,000 deep) is therefore
// released without recursion. Moving a tree keeps every node where it is, so references into
// the tree stay valid in the tree it moved to.
class RppTree {
public:
    RppTree();
    RppTree(RppTree&& other) noexcept;
    RppTree& operator=(RppTree&& other) noexcept;  // releases the tree this one held
    RppTree(const RppTree&) = delete;
    RppTree& operator=(const RppTree&) = delete;
    ~RppTree();

    // The project: the first top-level block of the text. A node without tokens or children
    // when nothing was parsed into the tree.
    const RppNode& Root() const;

private:
    friend bool ParseRpp(const std::string& text, RppTree& tree, std::string& error);
    struct Storage;  // rpp.cpp
    std::unique_ptr<Storage> storage_;
    const RppNode* root_ = nullptr;
};

// A token as a C string, for readers that take one (strtod, strtol): copied to a buffer on the
// stack, or to the heap when it is long.
class TokenCString {
public:
    explicit TokenCString(std::string_view token);
    TokenCString(const TokenCString&) = delete;
    TokenCString& operator=(const TokenCString&) = delete;
    const char* c_str() const { return long_.empty() ? local_ : long_.c_str(); }

private:
    char local_[64];
    std::string long_;
};

// Whether `token` is exactly the literal `name`: the length is compared first, which rejects most
// keys without reading their text. For loops that test every line of a block against names.
template <size_t N>
bool TokenIs(std::string_view token, const char (&name)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), name, N - 1) == 0;
}

// Splits one line into tokens. Only blanks and tabs separate; a ", ' or ` at the start of a
// token quotes it up to the next occurrence of the same character (or the end of the line).
std::vector<std::string> RppTokenize(std::string_view line);

// Parses a whole project text into `tree`, which then holds a copy of the text and has the
// text's first top-level block as its root; what the tree held before is released. Fails with
// "Unbalanced '>' in the project" or "No REAPER project data found"; on failure the tree is
// untouched. Blocks still open at the end of the text are accepted as they are.
bool ParseRpp(const std::string& text, RppTree& tree, std::string& error);

// One quoted token that RppTokenize reads back as s, with tabs, CRs and LFs turned into blanks
// (and without backticks when s holds all three quote characters). Always quoted.
std::string RppQuote(std::string_view s);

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
