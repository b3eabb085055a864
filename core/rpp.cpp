#include "core/rpp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/number_text.h"

namespace dawp {

// ---------------------------------------------------------------------------------------------
// Node lifetime
//
// A node's children are held by value, so the compiler-generated destructor would recurse once
// per nesting level; a file with 100,000 nested blocks would overflow a 1 MB stack. Instead the
// subtree is detached into a work list and dismantled one node at a time: each node taken off
// the list first hands its own children to the list, so every node is destroyed with no
// children of its own and no destructor call goes deeper than one level.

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
    // root.children[0])), so take everything out of it before releasing anything.
    std::vector<std::string> newTokens = std::move(other.tokens);
    std::string newLine = std::move(other.line);
    std::vector<RppNode> newChildren = std::move(other.children);
    const bool newBlock = other.block;
    std::vector<RppNode> old = std::move(children);  // released at scope end, without recursion
    children = std::move(newChildren);
    tokens = std::move(newTokens);
    line = std::move(newLine);
    block = newBlock;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Accessors

const std::string& RppNode::Token(size_t i) const {
    static const std::string empty;
    return i < tokens.size() ? tokens[i] : empty;
}

double RppNode::Num(size_t i, double def) const {
    if (i >= tokens.size()) return def;
    double v = 0;
    return ParseDouble(tokens[i].c_str(), v) ? v : def;
}

int RppNode::Int(size_t i, int def) const {
    if (i >= tokens.size()) return def;
    const char* s = tokens[i].c_str();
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

namespace {

// Token(0) of `node` is exactly the `length` bytes of `name`: the length is compared first, which
// rejects most lines without reading their text.
bool FirstTokenIs(const RppNode& node, const char* name, size_t length) {
    if (node.tokens.empty()) return length == 0;
    const std::string& first = node.tokens[0];
    return first.size() == length && std::memcmp(first.data(), name, length) == 0;
}

}  // namespace

const RppNode* RppNode::Child(const char* name) const {
    const size_t length = std::strlen(name);
    for (const RppNode& c : children) {
        if (FirstTokenIs(c, name, length)) return &c;
    }
    return nullptr;
}

std::vector<const RppNode*> RppNode::Children(const char* name) const {
    std::vector<const RppNode*> out;
    const size_t length = std::strlen(name);
    for (const RppNode& c : children) {
        if (FirstTokenIs(c, name, length)) out.push_back(&c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Tokens and quoting

std::vector<std::string> RppTokenize(const std::string& line) {
    // The token spans are found first, so the vector is allocated once at its final size rather
    // than grown (and its strings moved) token by token.
    struct Span {
        size_t start;
        size_t length;
    };
    constexpr size_t kLocal = 16;
    Span local[kLocal];
    std::vector<Span> more;  // only for lines of more than kLocal tokens
    size_t count = 0;
    auto add = [&](size_t start, size_t length) {
        if (count < kLocal) {
            local[count] = {start, length};
        } else {
            more.push_back({start, length});
        }
        ++count;
    };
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
            const size_t close = start < n ? line.find(c, start) : std::string::npos;
            if (close == std::string::npos) {
                const size_t from = start < n ? start : n;
                add(from, n - from);
                break;
            }
            add(start, close - start);
            i = close + 1;  // whatever follows the closing quote starts the next token
            continue;
        }
        const size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
        add(start, i - start);
    }
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const Span& span = k < kLocal ? local[k] : more[k - kLocal];
        out.emplace_back(line, span.start, span.length);
    }
    return out;
}

std::string RppQuote(const std::string& s) {
    std::string text = s;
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

bool ParseRpp(const std::string& text, RppNode& root, std::string& error) {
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

    while (pos < n) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = n;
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
        node.line.assign(text, b, e - b);
        if (!node.line.empty() && node.line[0] == '|') {
            node.tokens.push_back(node.line);
        } else {
            node.tokens = RppTokenize(node.line);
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
