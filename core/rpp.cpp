#include "core/rpp.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/number_text.h"

namespace dawp {

// ---------------------------------------------------------------------------------------------
// The text of a tree
//
// A root holds a copy of the project text and the token lists of all its lines. The token lists
// are laid end to end in chunks allocated once each (never grown and copied): a line's tokens
// take the next free places of the current chunk, or a new chunk when they do not fit.

struct RppNode::Text {
    std::string text;
    std::vector<std::unique_ptr<std::string_view[]>> chunks;
    size_t used = 0;      // places taken in the last chunk
    size_t capacity = 0;  // places in the last chunk

    static constexpr size_t kChunk = 4096;

    // `count` contiguous places for one line's tokens (count > 0).
    std::string_view* Take(size_t count) {
        if (capacity - used < count) {
            capacity = count > kChunk ? count : kChunk;
            chunks.emplace_back(new std::string_view[capacity]);
            used = 0;
        }
        std::string_view* out = chunks.back().get() + used;
        used += count;
        return out;
    }
};

bool RppTokens::operator==(const std::vector<std::string>& other) const {
    if (other.size() != size_) return false;
    for (size_t i = 0; i < size_; ++i) {
        if (data_[i] != other[i]) return false;
    }
    return true;
}

bool RppTokens::operator==(const RppTokens& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

TokenCString::TokenCString(std::string_view token) {
    if (token.size() < sizeof local_) {
        std::memcpy(local_, token.data(), token.size());
        local_[token.size()] = '\0';
    } else {
        local_[0] = '\0';
        long_.assign(token.data(), token.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Node lifetime
//
// A node's children are held by value, so the compiler-generated destructor would recurse once
// per nesting level; a file with 100,000 nested blocks would overflow a 1 MB stack. Instead the
// subtree is detached into a work list and dismantled one node at a time: each node taken off
// the list first hands its own children to the list, so every node is destroyed with no
// children of its own and no destructor call goes deeper than one level.

RppNode::RppNode() = default;
RppNode::RppNode(RppNode&& other) noexcept = default;

RppNode::~RppNode() {
    if (children.empty()) return;
    std::vector<RppNode> pending;  // allocates only when a grandchild exists
    for (RppNode& c : children) {
        if (!c.children.empty()) pending.push_back(std::move(c));
    }
    children.clear();  // what is left holds no children
    while (!pending.empty()) {
        RppNode n = std::move(pending.back());
        pending.pop_back();
        for (RppNode& c : n.children) {
            if (!c.children.empty()) pending.push_back(std::move(c));
        }
        n.children.clear();
    }
}

RppNode& RppNode::operator=(RppNode&& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside the subtree this node is about to release (root = std::move(
    // root.children[0])), so take everything out of it before releasing anything. The text goes
    // last: `other`'s views may point into it.
    const std::string_view newLine = other.line;
    const RppTokens newTokens = other.tokens;
    std::vector<RppNode> newChildren = std::move(other.children);
    const bool newBlock = other.block;
    std::unique_ptr<Text> newText = std::move(other.text_);
    std::vector<RppNode> old = std::move(children);  // released at scope end, without recursion
    children = std::move(newChildren);
    line = newLine;
    tokens = newTokens;
    block = newBlock;
    other.line = std::string_view();
    other.tokens = RppTokens();
    if (newText) text_ = std::move(newText);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Accessors

std::string_view RppNode::Token(size_t i) const {
    return i < tokens.size() ? tokens[i] : std::string_view();
}

double RppNode::Num(size_t i, double def) const {
    if (i >= tokens.size()) return def;
    double v = 0;
    return ParseDouble(TokenCString(tokens[i]).c_str(), v) ? v : def;
}

int RppNode::Int(size_t i, int def) const {
    if (i >= tokens.size()) return def;
    const TokenCString token(tokens[i]);
    const char* s = token.c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    const long v = std::strtol(s, &end, 10);
    errno = savedErrno;
    if (end == s) return def;
    // REAPER writes some fields as unsigned 32-bit values (colours, flags) that a 64-bit long
    // reads as large positives; keeping the low 32 bits gives the same bit pattern back. The
    // narrowing goes through unsigned arithmetic, which wraps by definition.
    const unsigned int low = static_cast<unsigned int>(static_cast<unsigned long>(v));
    if (low <= 0x7FFFFFFFu) return static_cast<int>(low);
    return -static_cast<int>(~low) - 1;
}

const RppNode* RppNode::Child(const char* name) const {
    const std::string_view wanted(name);
    for (const RppNode& c : children) {
        if (c.Token(0) == wanted) return &c;
    }
    return nullptr;
}

std::vector<const RppNode*> RppNode::Children(const char* name) const {
    std::vector<const RppNode*> out;
    const std::string_view wanted(name);
    for (const RppNode& c : children) {
        if (c.Token(0) == wanted) out.push_back(&c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Tokens and quoting

namespace {

// Calls add(token) for each token of `line`, in order.
template <typename Add>
void ForEachToken(std::string_view line, Add&& add) {
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') {
            // No escapes: the token runs to the next same quote, or to the end of the line.
            const size_t start = i + 1;
            const size_t close = start < n ? line.find(c, start) : std::string_view::npos;
            if (close == std::string_view::npos) {
                add(line.substr(start < n ? start : n));
                break;
            }
            add(line.substr(start, close - start));
            i = close + 1;  // whatever follows the closing quote starts the next token
            continue;
        }
        const size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
        add(line.substr(start, i - start));
    }
}

}  // namespace

std::vector<std::string> RppTokenize(std::string_view line) {
    std::vector<std::string> out;
    ForEachToken(line, [&out](std::string_view token) { out.emplace_back(token); });
    return out;
}

std::string RppQuote(std::string_view s) {
    std::string text(s);
    bool dq = false, sq = false, bt = false;
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        dq = dq || c == '"';
        sq = sq || c == '\'';
        bt = bt || c == '`';
    }
    char q;
    if (!dq) {
        q = '"';
    } else if (!sq) {
        q = '\'';
    } else if (!bt) {
        q = '`';
    } else {
        // The format has no escape, so a text holding all three quote characters cannot be
        // written whole: the backticks are the least likely to matter.
        size_t w = 0;
        for (char c : text) {
            if (c != '`') text[w++] = c;
        }
        text.resize(w);
        q = '`';
    }
    std::string out;
    out.reserve(text.size() + 2);
    out += q;
    out += text;
    out += q;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool ParseRpp(const std::string& source, RppNode& root, std::string& error) {
    auto held = std::make_unique<RppNode::Text>();
    held->text = source;
    const std::string_view text = held->text;
    const size_t n = text.size();
    size_t pos = 0;
    if (n >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        pos = 3;
    }

    // The open blocks, outermost first: open[d] is the block at depth d; open[0] stands for the
    // top level, which is no block and never closes.
    // The lines of the open block at depth d gather in pending[d] and move into the block's own
    // children when it closes, in one allocation of their final count; appending to the block's
    // vector directly would reallocate and move its nodes again at every doubling. An open block
    // itself sits in its parent's pending list, which does not grow while a deeper block is
    // open, so the pointers in `open` stay valid (and the pending lists keep their buffers when
    // the list of them grows).
    std::vector<RppNode*> open;
    std::vector<std::vector<RppNode>> pending;
    open.push_back(nullptr);
    pending.emplace_back();
    const auto closeInnermost = [&open, &pending]() {
        std::vector<RppNode>& lines = pending[open.size() - 1];
        std::vector<RppNode>& children = open.back()->children;
        children.reserve(lines.size());
        for (RppNode& line : lines) children.push_back(std::move(line));
        lines.clear();  // keeps its buffer for the next block at this depth
        open.pop_back();
    };
    // One line's tokens before they move to their places in `held`.
    std::vector<std::string_view> scratch;

    while (pos < n) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = n;
        size_t b = pos;
        size_t e = eol;
        pos = eol + 1;
        while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
        if (b == e) continue;

        if (e - b == 1 && text[b] == '>') {
            if (open.size() == 1) {
                error = "Unbalanced '>' in the project";
                return false;
            }
            closeInnermost();
            continue;
        }

        // Built in place, at its spot in the pending list.
        std::vector<RppNode>& siblings = pending[open.size() - 1];
        siblings.emplace_back();
        RppNode& node = siblings.back();
        node.block = text[b] == '<';
        if (node.block) ++b;
        node.line = text.substr(b, e - b);
        scratch.clear();
        if (!node.line.empty() && node.line[0] == '|') {
            scratch.push_back(node.line);
        } else {
            ForEachToken(node.line, [&scratch](std::string_view token) { scratch.push_back(token); });
        }
        if (!scratch.empty()) {
            std::string_view* places = held->Take(scratch.size());
            std::copy(scratch.begin(), scratch.end(), places);
            node.tokens = RppTokens(places, scratch.size());
        }
        if (node.block) {
            open.push_back(&node);
            if (pending.size() < open.size()) pending.emplace_back();
        }
    }
    // Blocks still open here are accepted as they are: their content runs to the end.
    while (open.size() > 1) closeInnermost();

    for (RppNode& c : pending[0]) {
        if (c.block) {
            c.text_ = std::move(held);
            root = std::move(c);
            return true;
        }
    }
    error = "No REAPER project data found";
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sinks

void FileRppSink::Line(const std::string& line) {
    if (line == ">" && depth > 0) --depth;
    for (int i = 0; i < depth; ++i) std::fputs("  ", file);
    // Up to the first zero byte, as a C string.
    std::fwrite(line.data(), 1, std::strlen(line.c_str()), file);
    std::fputc('\n', file);
    if (!line.empty() && line[0] == '<') ++depth;
}

}  // namespace dawp
