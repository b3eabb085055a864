#include "core/rpp.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace dawp {
namespace {

using vbtest::RunOnSmallStack;

using Tokens = std::vector<std::string>;

RppTree Parsed(const std::string& text) {
    RppTree tree;
    std::string error;
    EXPECT_TRUE(ParseRpp(text, tree, error)) << error;
    return tree;
}

// A tree whose root block's line holds exactly `tokens`, as the parser reads it.
RppTree WithTokens(const Tokens& tokens) {
    std::string text = "<";
    for (const std::string& token : tokens) text += RppQuote(token) + " ";
    RppTree tree = Parsed(text + "\n>\n");
    EXPECT_EQ(tree.Root().tokens, tokens);
    return tree;
}

std::string ParseError(const std::string& text) {
    RppTree tree;
    std::string error;
    EXPECT_FALSE(ParseRpp(text, tree, error));
    return error;
}

// Counts nodes and the deepest nesting without recursing, as any walk over file input must.
struct TreeShape {
    size_t nodes = 0;
    size_t depth = 0;
};
TreeShape Shape(const RppNode& root) {
    TreeShape s;
    std::vector<std::pair<const RppNode*, size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        ++s.nodes;
        if (d > s.depth) s.depth = d;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            stack.push_back({&*it, d + 1});
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Tokenising

TEST(RppTokenizeTest, Table) {
    struct Row {
        std::string line;
        Tokens want;
    };
    const Row rows[] = {
        {"", {}},
        {" \t \t", {}},
        {"a 'b c' d", {"a", "b c", "d"}},
        {"x '", {"x", ""}},
        {"'open", {"open"}},
        {"''", {""}},
        {"\"\" \"\"", {"", ""}},
        {"'a b'c", {"a b", "c"}},  // a glued letter is a new token
        {"\"a\"\"b\"", {"a", "b"}},
        {"`it's \"x\"`", {"it's \"x\""}},         // the other quotes are plain inside
        {"hel\"lo world", {"hel\"lo", "world"}},  // quotes inside a plain token stay
        {"a\\ b", {"a\\", "b"}},                  // no escapes
        {"a\rb\x01 c", {"a\rb\x01", "c"}},        // only blank and tab separate
        {"\tNAME\t\t\"x y\"  ", {"NAME", "x y"}},
        {"NAME <", {"NAME", "<"}},
        {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(RppTokenize(row.line), row.want);
    }
}

// ---------------------------------------------------------------------------------------------
// Quoting

// What RppTokenize must read back from RppQuote(s).
std::string ReadBack(const std::string& s) {
    std::string t = s;
    bool dq = false, sq = false, bt = false;
    for (char& c : t) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        dq |= c == '"';
        sq |= c == '\'';
        bt |= c == '`';
    }
    if (dq && sq && bt) {
        std::string u;
        for (char c : t) {
            if (c != '`') u += c;
        }
        return u;
    }
    return t;
}

TEST(RppQuoteTest, Table) {
    struct Row {
        std::string in;
        std::string want;
    };
    const Row rows[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "`it's \"x\"`"},
        {"`a` 'b' \"c\"", "`a 'b' \"c\"`"},
        {"a\tb\nc\r", "\"a b c \""},
        {"<TRACK", "\"<TRACK\""},
        {">", "\">\""},
        {"|notes", "\"|notes\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(RppQuote(row.in), row.want);
    }
}

// Every quoted text must come back as exactly one token, both from the tokeniser and through
// the parser as the field of a line and as a line of its own.
void ExpectRoundTrip(const std::string& s) {
    const std::string q = RppQuote(s);
    EXPECT_EQ(RppTokenize(q), Tokens{ReadBack(s)});
    const RppTree tree = Parsed("<P\nNAME " + q + "\n" + q + "\n>\n");
    const RppNode& root = tree.Root();
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].tokens, (Tokens{"NAME", ReadBack(s)}));
    EXPECT_FALSE(root.children[1].block);
    EXPECT_EQ(root.children[1].tokens, Tokens{ReadBack(s)});
}

TEST(RppQuoteTest, EveryByteValueReadsBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        all += c;
        ExpectRoundTrip(std::string(1, c));
        ExpectRoundTrip(std::string("a") + c + "b");
        ExpectRoundTrip(std::string(1, c) + " x " + c);
        ExpectRoundTrip(std::string("\"'") + c);  // two kinds of quote already taken
    }
    ExpectRoundTrip(all);
    std::string reversed(all.rbegin(), all.rend());
    ExpectRoundTrip(reversed);
}

TEST(RppQuoteTest, QuoteMixturesReadBack) {
    const std::string pieces[] = {"\"", "'", "`", " ", "\t", "<", ">", "|", "x", "\r\n"};
    // Every string of up to four pieces.
    std::vector<std::string> level{""};
    for (int len = 0; len < 4; ++len) {
        std::vector<std::string> next;
        for (const std::string& s : level) {
            SCOPED_TRACE(s);
            ExpectRoundTrip(s);
            for (const std::string& p : pieces) next.push_back(s + p);
        }
        level.swap(next);
    }
    for (const std::string& s : level) {
        SCOPED_TRACE(s);
        ExpectRoundTrip(s);
    }
}

TEST(RppQuoteTest, RandomBytesReadBack) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        for (int n = len(rng); n > 0; --n) s += static_cast<char>(byte(rng));
        SCOPED_TRACE(i);
        ExpectRoundTrip(s);
    }
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(ParseRppTest, TrackExample) {
    const RppTree tree = Parsed("<REAPER_PROJECT 0.1\n  <TRACK\n    NAME 'Lead vox'\n  >\n>\n");
    const RppNode& root = tree.Root();
    EXPECT_TRUE(root.block);
    EXPECT_EQ(root.tokens, (Tokens{"REAPER_PROJECT", "0.1"}));
    EXPECT_EQ(root.line, "REAPER_PROJECT 0.1");
    ASSERT_EQ(root.children.size(), 1u);
    const RppNode& track = root.children[0];
    EXPECT_TRUE(track.block);
    EXPECT_EQ(track.tokens, Tokens{"TRACK"});
    ASSERT_EQ(track.children.size(), 1u);
    EXPECT_FALSE(track.children[0].block);
    EXPECT_EQ(track.children[0].tokens, (Tokens{"NAME", "Lead vox"}));
    EXPECT_EQ(track.children[0].line, "NAME 'Lead vox'");
}

TEST(ParseRppTest, LineEndingsAndByteOrderMark) {
    const std::string lf = "<A 1\nB 2\n<C\nD\n>\n>\n";
    const RppTree wantTree = Parsed(lf);
    const RppNode& want = wantTree.Root();
    const std::string same[] = {
        "\xEF\xBB\xBF" + lf,
        "<A 1\r\nB 2\r\n<C\r\nD\r\n>\r\n>\r\n",
        "<A 1\r\nB 2\r\n<C\r\nD\r\n>\r\n>",  // no final line feed
        "\n\n  <A 1 \t\r\n\t B 2\n \n<C\nD\n  >  \n>\n\n",
    };
    for (const std::string& text : same) {
        SCOPED_TRACE(text);
        const RppTree gotTree = Parsed(text);
        const RppNode& got = gotTree.Root();
        EXPECT_EQ(got.tokens, want.tokens);
        ASSERT_EQ(got.children.size(), 2u);
        EXPECT_EQ(got.children[0].tokens, want.children[0].tokens);
        EXPECT_EQ(got.children[0].line, "B 2");
        EXPECT_EQ(got.children[1].children.size(), 1u);
    }

    // The mark counts only at the very start: on the second line it is text, so no block.
    const RppTree lateTree = Parsed("<A\n\xEF\xBB\xBF<B\n>\n");
    const RppNode& late = lateTree.Root();
    ASSERT_EQ(late.children.size(), 1u);
    EXPECT_FALSE(late.children[0].block);
    EXPECT_EQ(late.children[0].line, "\xEF\xBB\xBF<B");

    // A carriage return alone ends no line: all of it is one block line.
    const RppTree crTree = Parsed("<A x\rB y\r>\r");
    const RppNode& cr = crTree.Root();
    EXPECT_TRUE(cr.children.empty());
    EXPECT_EQ(cr.tokens, (Tokens{"A", "x\rB", "y\r>"}));
}

TEST(ParseRppTest, WhichBlockIsTheProject) {
    const RppTree aTree = Parsed("<A\n>\n<B\n>\n");
    const RppNode& a = aTree.Root();
    EXPECT_EQ(a.Token(0), "A");
    const RppTree bTree = Parsed("x\n<A\n>\ny\n");
    const RppNode& b = bTree.Root();
    EXPECT_EQ(b.Token(0), "A");
    EXPECT_TRUE(b.children.empty());
}

TEST(ParseRppTest, Failures) {
    const std::string none = "No REAPER project data found";
    const std::string unbalanced = "Unbalanced '>' in the project";
    EXPECT_EQ(ParseError(""), none);
    EXPECT_EQ(ParseError("\n \t\r\n\n"), none);
    EXPECT_EQ(ParseError("a\nb\n"), none);
    EXPECT_EQ(ParseError("\xEF\xBB\xBF"), none);
    EXPECT_EQ(ParseError(">\n<A\n>\n"), unbalanced);
    EXPECT_EQ(ParseError("<A\n>\n>\n>\n"), unbalanced);
    EXPECT_EQ(ParseError("<A\n>\n<B\n>\n>\n"), unbalanced);  // a surplus close after the project

    // On failure the caller's tree keeps what it held.
    RppTree tree = Parsed("<KEEP me\nX\n>\n");
    const RppNode* const kept = &tree.Root();
    std::string error = "untouched";
    EXPECT_FALSE(ParseRpp("<A\n>\n>\n", tree, error));
    EXPECT_EQ(error, unbalanced);
    EXPECT_EQ(&tree.Root(), kept);
    EXPECT_EQ(tree.Root().tokens, (Tokens{"KEEP", "me"}));
    ASSERT_EQ(tree.Root().children.size(), 1u);
    EXPECT_FALSE(ParseRpp("", tree, error));
    EXPECT_EQ(tree.Root().Token(0), "KEEP");

    // On success the error text is left alone and the old content is replaced.
    error = "untouched";
    EXPECT_TRUE(ParseRpp("<NEW\n>\n", tree, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(tree.Root().Token(0), "NEW");
    EXPECT_TRUE(tree.Root().children.empty());
}

TEST(ParseRppTest, OddLines) {
    const RppTree tree = Parsed(
        "<A\n"
        "  |free text  \t\n"
        "  | x 'y\n"
        "<\n"
        ">>\n"
        "> x\n"
        ">\n"
        "<|note a\n"
        ">\n"
        "<  B c\n"
        "  <C\n"
        "    D\n");
    const RppNode& root = tree.Root();
    ASSERT_EQ(root.children.size(), 5u);
    EXPECT_EQ(root.children[0].tokens, Tokens{"|free text"});
    EXPECT_EQ(root.children[0].line, "|free text");
    EXPECT_EQ(root.children[1].tokens, Tokens{"| x 'y"});

    const RppNode& bare = root.children[2];
    EXPECT_TRUE(bare.block);
    EXPECT_TRUE(bare.tokens.empty());
    EXPECT_EQ(bare.line, "");
    EXPECT_EQ(bare.Token(0), "");
    ASSERT_EQ(bare.children.size(), 2u);  // ">>" and "> x" are lines, not closes
    EXPECT_EQ(bare.children[0].tokens, Tokens{">>"});
    EXPECT_EQ(bare.children[1].tokens, (Tokens{">", "x"}));

    EXPECT_EQ(root.children[3].tokens, Tokens{"|note a"});
    EXPECT_TRUE(root.children[3].block);

    // Unclosed blocks at the end are kept as they are, each holding the rest of the text.
    const RppNode& b = root.children[4];
    EXPECT_EQ(b.line, "  B c");
    EXPECT_EQ(b.tokens, (Tokens{"B", "c"}));
    ASSERT_EQ(b.children.size(), 1u);
    ASSERT_EQ(b.children[0].children.size(), 1u);
    EXPECT_EQ(b.children[0].children[0].tokens, Tokens{"D"});
}

// ---------------------------------------------------------------------------------------------
// Accessors

TEST(RppNodeTest, IntTable) {
    struct Row {
        std::string token;
        int want;
    };
    const Row rows[] = {
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"1e3", 1},
        {"12abc", 12},
        {"1.5", 1},
        {"0x1A", 0},
        {"  42", 42},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"", -99},
        {"abc", -99},
        {"-", -99},
        {"+", -99},
        {"--1", -99},
        {".5", -99},
        {std::string(100, '0') + "42", 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        const RppTree nTree = WithTokens({"KEY", row.token});
        const RppNode& n = nTree.Root();
        EXPECT_EQ(n.Int(1, -99), row.want);
    }
    const RppTree nTree = WithTokens({"KEY"});
    const RppNode& n = nTree.Root();
    EXPECT_EQ(n.Int(1, 5), 5);
    EXPECT_EQ(n.Int(SIZE_MAX, 5), 5);
}

// Out-of-range values keep their low 32 bits, the way a 64-bit long narrows. REAPER writes
// colours and flag words as unsigned 32-bit numbers, which come back as the same bits.
TEST(RppNodeTest, IntKeepsLowBitsOfLongValues) {
    if (sizeof(long) < 8) GTEST_SKIP() << "a 32-bit long saturates instead";
    struct Row {
        std::string token;
        int want;
    };
    const Row rows[] = {
        {"4294967297", 1},            // 2^32 + 1
        {"4294967295", -1},           // 0xFFFFFFFF
        {"2147483648", INT_MIN},      // 2^31
        {"16777216000", -402653184},  // 0x3E8000000
        {"-2147483649", INT_MAX},
        {"-4294967296", 0},
        {"99999999999999999999999", -1},  // strtol saturates at LONG_MAX first
        {"-99999999999999999999999", 0},  // LONG_MIN has low bits 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        const RppTree nTree = WithTokens({row.token});
        const RppNode& n = nTree.Root();
        EXPECT_EQ(n.Int(0, 7), row.want);
    }
}

TEST(RppNodeTest, NumTable) {
    struct Row {
        std::string token;
        double want;
    };
    const Row rows[] = {
        {"0.5", 0.5},    {"-2.25", -2.25},
        {"1e-05", 1e-5}, {"120", 120},
        {"1.5abc", 1.5}, {"abc", -1},
        {"1e999", -1},   {"", -1},
        {"-", -1},       {"0.5" + std::string(100, '0'), 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        const RppTree nTree = WithTokens({row.token});
        const RppNode& n = nTree.Root();
        EXPECT_EQ(n.Num(0, -1), row.want);
    }
    const RppTree empty;
    EXPECT_EQ(empty.Root().Num(0, 3.5), 3.5);
}

TEST(RppNodeTest, TokenAndChildren) {
    const RppTree tree = Parsed("<P\nNAME a\nname b\n<NAME c\n>\n|NAME\n\"\" empty\nNAMEX\n>\n");
    const RppNode& root = tree.Root();
    EXPECT_EQ(root.Token(0), "P");
    EXPECT_EQ(root.Token(1), "");
    EXPECT_EQ(root.Token(9), "");

    const RppNode* first = root.Child("NAME");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Token(1), "a");
    EXPECT_EQ(root.Child("name")->Token(1), "b");
    EXPECT_EQ(root.Child("Name"), nullptr);
    EXPECT_EQ(root.Child("NAM"), nullptr);
    EXPECT_EQ(root.Child("|NAME"), &root.children[3]);
    EXPECT_EQ(root.Child("")->Token(1), "empty");

    const std::vector<const RppNode*> all = root.Children("NAME");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], &root.children[0]);
    EXPECT_EQ(all[1], &root.children[2]);
    EXPECT_TRUE(all[1]->block);
    EXPECT_TRUE(root.Children("TRACK").empty());
    EXPECT_TRUE(root.children[0].Children("NAME").empty());
}

// Nodes are views that only a tree makes: none can be made, copied or moved out of its tree, so
// none can outlive the tree that holds what it views.
static_assert(!std::is_default_constructible<RppNode>::value, "only a tree makes nodes");
static_assert(!std::is_copy_constructible<RppNode>::value, "a node stays in its tree");
static_assert(!std::is_move_constructible<RppNode>::value, "a node stays in its tree");
static_assert(!std::is_copy_assignable<RppNode>::value, "a node stays in its tree");
static_assert(!std::is_copy_constructible<RppTree>::value, "a tree has one owner");

TEST(RppTreeTest, MovingKeepsEveryNodeInPlace) {
    RppTree tree = Parsed("<A\n<B x\n<C\nD\n>\n>\n>\n");
    const RppNode* const root = &tree.Root();
    const RppNode* const d = &root->children[0].children[0].children[0];

    RppTree moved(std::move(tree));
    EXPECT_EQ(&moved.Root(), root);
    EXPECT_EQ(d->Token(0), "D");
    // The tree moved from holds nothing any more.
    EXPECT_TRUE(tree.Root().tokens.empty());
    EXPECT_TRUE(tree.Root().children.empty());

    // Moving over a tree releases the tree it held.
    RppTree other = Parsed("<E\nF\n>\n");
    other = std::move(moved);
    EXPECT_EQ(&other.Root(), root);
    EXPECT_EQ(other.Root().children[0].Token(1), "x");
    RppTree& self = other;
    other = std::move(self);
    EXPECT_EQ(&other.Root(), root);
    other = RppTree();
    EXPECT_TRUE(other.Root().tokens.empty());
    EXPECT_THROW(other.Root().children.at(0), std::out_of_range);

    // The tree reads its own copy of the text, short texts included.
    {
        std::string text = "<G h\n>\n";
        std::string error;
        ASSERT_TRUE(ParseRpp(text, other, error));
        text.assign(text.size(), 'x');
    }
    RppTree again(std::move(other));
    EXPECT_EQ(again.Root().tokens, (Tokens{"G", "h"}));
    EXPECT_EQ(again.Root().line, "G h");

    // Growing a vector of trees moves them and must keep every node where it was.
    std::vector<RppTree> many;
    std::vector<const RppNode*> roots;
    for (int i = 0; i < 100; ++i) {
        many.push_back(Parsed("<T " + std::to_string(i) + "\n<U\nV\n>\n>\n"));
        roots.push_back(&many.back().Root());
    }
    for (size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(&many[i].Root(), roots[i]);
        EXPECT_EQ(many[i].Root().Int(1, -1), static_cast<int>(i));
        EXPECT_EQ(Shape(many[i].Root()).nodes, 3u);
    }
}

// ---------------------------------------------------------------------------------------------
// Depth: a file may nest blocks without end. Parsing, walking, moving and releasing such a tree
// must fit the 1 MB main-thread stack of Windows.

TEST(ParseRppTest, HundredThousandNestedBlocks) {
    constexpr size_t kDepth = 100000;
    std::string open;
    open.reserve(kDepth * 5);
    for (size_t i = 0; i < kDepth; ++i) open += "<X a\n";
    std::string closes;
    closes.reserve(kDepth * 2);
    for (size_t i = 0; i < kDepth; ++i) closes += ">\n";

    struct Case {
        const char* what;
        std::string text;
        size_t nodes;
    };
    const Case cases[] = {
        {"unclosed", open, kDepth},
        {"closed", open + "LEAF\n" + closes, kDepth + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnSmallStack([&] {
            RppTree tree;
            std::string error;
            ASSERT_TRUE(ParseRpp(c.text, tree, error)) << error;
            const TreeShape s = Shape(tree.Root());
            EXPECT_EQ(s.depth, c.nodes);
            EXPECT_EQ(s.nodes, c.nodes);

            // Move the deep tree over another deep tree, then let a vector release it.
            RppTree again;
            ASSERT_TRUE(ParseRpp(c.text, again, error));
            again = std::move(tree);
            EXPECT_EQ(Shape(again.Root()).depth, c.nodes);
            std::vector<RppTree> holder;
            holder.push_back(std::move(again));
            holder.emplace_back();  // grows the vector: the deep tree is moved once more
            holder.clear();
        });
    }
    // One close too many after the deep project is still noticed.
    RunOnSmallStack([&] {
        RppTree tree;
        std::string error;
        EXPECT_FALSE(ParseRpp(open + closes + ">\n", tree, error));
        EXPECT_EQ(error, "Unbalanced '>' in the project");
    });
}

// ---------------------------------------------------------------------------------------------
// Files saved by REAPER

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ParseRppTest, EveryCorpusProjectIsOneBalancedBlock) {
    const std::filesystem::path dir = std::filesystem::path(VB_CORPUS_DIR) / "rpp";
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".rpp" && ext != ".RPP") continue;
        SCOPED_TRACE(e.path().filename().string());
        ++files;
        const std::string text = ReadFile(e.path());

        // An independent count over the lines: every block closes, none closes twice, and the
        // first block holds every line after it.
        long depth = 0;
        size_t contentLines = 0;
        bool balancedAtEnd = false;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t b = line.find_first_not_of(" \t");
            const size_t l = line.find_last_not_of(" \t\r");
            if (b == std::string::npos || l == std::string::npos || l < b) continue;
            line = line.substr(b, l - b + 1);
            ASSERT_FALSE(balancedAtEnd) << "text after the project block: " << line;
            if (line == ">") {
                --depth;
                ASSERT_GE(depth, 0);
                balancedAtEnd = depth == 0;
            } else {
                ++contentLines;
                if (line[0] == '<') ++depth;
            }
        }
        EXPECT_TRUE(balancedAtEnd);

        RppTree tree;
        std::string error;
        ASSERT_TRUE(ParseRpp(text, tree, error)) << error;
        const RppNode& root = tree.Root();
        EXPECT_TRUE(root.block);
        EXPECT_EQ(root.Token(0), "REAPER_PROJECT");
        EXPECT_EQ(Shape(root).nodes, contentLines);
        EXPECT_NE(root.Child("TEMPO"), nullptr);
    }
    EXPECT_GE(files, 19u);
}

TEST(ParseRppTest, TrickyStringsProject) {
    RppTree tree;
    std::string error;
    ASSERT_TRUE(
        ParseRpp(ReadFile(std::filesystem::path(VB_CORPUS_DIR) / "rpp" / "rppp_tricky-strings.RPP"),
                 tree, error))
        << error;
    const RppNode& root = tree.Root();
    std::vector<std::string> names;
    for (const RppNode* track : root.Children("TRACK")) {
        const RppNode* name = track->Child("NAME");
        ASSERT_NE(name, nullptr);
        names.emplace_back(name->Token(1));
    }
    const std::vector<std::string> want = {
        "",
        "\"",
        "\"\"",
        "\"\"\"",
        "'",
        "''",
        "'''",
        "`",
        "``",
        "```",
        "''''''\"\"\"",
        "NAME",
        "hel\"lo",
        "hello\"",
        "<HELLO world >",
        "<>",
        "<",
    };
    EXPECT_EQ(names, want);
    // A name holding all three quote characters is stored twice, the second time as notes.
    const RppNode* tricky = root.Children("TRACK")[10];
    const std::vector<const RppNode*> both = tricky->Children("NAME");
    ASSERT_EQ(both.size(), 2u);
    ASSERT_TRUE(both[1]->block);
    EXPECT_EQ(both[1]->children.at(0).tokens, Tokens{"|'''```\"\"\""});

    // Written back, the names come out as tokens that read the same.
    for (const std::string& n : want) {
        if (n == "''''''\"\"\"") continue;
        EXPECT_EQ(RppTokenize(RppQuote(n)), Tokens{n});
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

// What a FileRppSink writes for `lines`, read back from a file in a temporary folder.
std::string WriteThroughSink(const std::vector<std::string>& lines) {
    vbtest::TempFolder folder;
    const std::string path = folder.File("sink.rpp");
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return "";
    {
        FileRppSink sink(f);
        EXPECT_EQ(sink.depth, 0);
        for (const std::string& l : lines) sink.Line(l);
    }
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileRppSinkTest, IndentsBlocks) {
    EXPECT_EQ(WriteThroughSink({"<A", "B", "<C", ">", ">", ">"}), "<A\n  B\n  <C\n  >\n>\n>\n");
    // Only a leading '<' opens and only an exact ">" closes; a ">" at depth 0 stays there.
    EXPECT_EQ(WriteThroughSink({">", "X", "<A", "", "<<", " <", ">>", ">", ">", ">", "Y"}),
              ">\nX\n<A\n  \n  <<\n     <\n    >>\n  >\n>\n>\nY\n");
    // A line is written up to its first zero byte.
    EXPECT_EQ(WriteThroughSink({std::string("ab\0cd", 5), "<\0x"}), "ab\n<\n");

    // Through the sink and back through the parser.
    const std::string text = WriteThroughSink(
        {"<REAPER_PROJECT 0.1", "<TRACK", "NAME " + RppQuote("a \"b\""), ">", ">"});
    const RppTree tree = Parsed(text);
    const RppNode& root = tree.Root();
    EXPECT_EQ(root.Child("TRACK")->Child("NAME")->Token(1), "a \"b\"");
}

TEST(FileRppSinkTest, DepthFollowsTheLines) {
    vbtest::TempFolder folder;
    FILE* f = std::fopen(folder.File("sink.rpp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    FileRppSink sink(f);
    sink.Line("<A");
    sink.Line("<B");
    EXPECT_EQ(sink.depth, 2);
    sink.Line(">");
    sink.Line(">");
    sink.Line(">");
    EXPECT_EQ(sink.depth, 0);
    RppSink& base = sink;
    base.Line("<C");
    EXPECT_EQ(sink.depth, 1);
    std::fclose(f);
}

}  // namespace
}  // namespace dawp
