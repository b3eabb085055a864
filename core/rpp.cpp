#include "core/rpp.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/number_text.h"

namespace dawp {

// ---------------------------------------------------------------------------------------------
// What a tree holds
//
// A copy of the project text, the token lists of all its lines and one array of all its nodes.
// The token lists are laid end to end in chunks allocated once each (never grown and copied): a
// line's tokens take the next free places of the current chunk, or a new chunk when they do not
// fit. The node array is allocated once at its final size, counted in a first pass over the
// lines. The storage stays at one address for the tree's whole life, whichever RppTree holds it.

struct RppTree::Storage {
    std::string text;
    std::unique_ptr<RppNode[]> nodes;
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

const RppNode& RppChildren::at(size_t i) const {
    if (i >= size_) throw std::out_of_range("RppChildren::at");
    return data_[i];
}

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
        // An empty view may have no data at all, which memcpy must not be given.
        if (!token.empty()) std::memcpy(local_, token.data(), token.size());
        local_[token.size()] = '\0';
    } else {
        local_[0] = '\0';
        long_.assign(token.data(), token.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Lifetime

RppNode::RppNode() = default;

RppTree::RppTree() = default;
RppTree::RppTree(RppTree&& other) noexcept
    : storage_(std::move(other.storage_)), root_(std::exchange(other.root_, nullptr)) {}

RppTree& RppTree::operator=(RppTree&& other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        root_ = std::exchange(other.root_, nullptr);
    }
    return *this;
}

RppTree::~RppTree() = default;

const RppNode& RppTree::Root() const {
    static const RppNode kEmpty;
    return root_ != nullptr ? *root_ : kEmpty;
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

namespace {

// The lines of a project text that make nodes: each line trimmed of blanks, tabs and a CR, empty
// lines skipped; a byte order mark at the start is no part of the first line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
            static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF) {
            pos_ = 3;
        }
    }

    // The next non-empty line, or false at the end of the text.
    bool Next(std::string_view& line) {
        const size_t n = text_.size();
        while (pos_ < n) {
            size_t eol = text_.find('\n', pos_);
            if (eol == std::string_view::npos) eol = n;
            size_t b = pos_;
            size_t e = eol;
            pos_ = eol + 1;
            while (b < e && (text_[b] == ' ' || text_[b] == '\t')) ++b;
            while (e > b && (text_[e - 1] == ' ' || text_[e - 1] == '\t' || text_[e - 1] == '\r')) {
                --e;
            }
            if (b == e) continue;
            line = text_.substr(b, e - b);
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool IsClose(std::string_view line) { return line.size() == 1 && line[0] == '>'; }

}  // namespace

bool ParseRpp(const std::string& source, RppTree& into, std::string& error) {
    auto storage = std::make_unique<RppTree::Storage>();
    storage->text = source;
    const std::string_view text = storage->text;
    std::string_view line;

    // First pass: the number of lines of each block, in the order the blocks open, and of the
    // top level, so that every block's lines get their final places at once. Blocks still open
    // at the end of the text are accepted as they are: their content runs to the end.
    std::vector<size_t> counts;  // per block
    std::vector<size_t> open;    // indices into counts of the open blocks, outermost first
    size_t topLevel = 0;
    size_t total = 0;
    for (LineReader lines(text); lines.Next(line);) {
        if (IsClose(line)) {
            if (open.empty()) {
                error = "Unbalanced '>' in the project";
                return false;
            }
            open.pop_back();
            continue;
        }
        ++total;
        ++(open.empty() ? topLevel : counts[open.back()]);
        if (line[0] == '<') {
            open.push_back(counts.size());
            counts.push_back(0);
        }
    }

    // Second pass: each node is built in its place. The top level takes the first places; a
    // block, when it opens, takes the next free run of places for its lines.
    storage->nodes.reset(new RppNode[total]);
    RppNode* const nodes = storage->nodes.get();
    size_t nextFree = topLevel;
    size_t nextBlock = 0;
    struct Filling {
        RppNode* next;  // the place of the block's next line
    };
    std::vector<Filling> filling{{nodes}};  // the top level, then the open blocks
    std::vector<std::string_view> scratch;  // one line's tokens before they take their places
    for (LineReader lines(text); lines.Next(line);) {
        if (IsClose(line)) {
            filling.pop_back();
            continue;
        }
        RppNode& node = *filling.back().next++;
        node.block = line[0] == '<';
        if (node.block) line.remove_prefix(1);
        node.line = line;
        scratch.clear();
        if (!line.empty() && line[0] == '|') {
            scratch.push_back(line);
        } else {
            ForEachToken(line, [&scratch](std::string_view token) { scratch.push_back(token); });
        }
        if (!scratch.empty()) {
            std::string_view* places = storage->Take(scratch.size());
            std::copy(scratch.begin(), scratch.end(), places);
            node.tokens = RppTokens(places, scratch.size());
        }
        if (node.block) {
            const size_t count = counts[nextBlock++];
            RppNode* const first = nodes + nextFree;
            node.children = RppChildren(first, count);
            nextFree += count;
            filling.push_back({first});
        }
    }

    for (size_t i = 0; i < topLevel; ++i) {
        if (nodes[i].block) {
            into.storage_ = std::move(storage);
            into.root_ = &nodes[i];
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
