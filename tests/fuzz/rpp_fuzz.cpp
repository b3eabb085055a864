// Parses any bytes as REAPER project text and checks what the rest of the system relies on:
// every walk is iterative, tokens match the tokeniser, quoting reads back, and writing the tree
// out and parsing it again gives the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rpp.h"

namespace {

// Aborts in every build, unlike assert, which NDEBUG removes, so libFuzzer records the input as a
// crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

class StringSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override {
        text += line;
        text += '\n';
    }
    std::string text;
};

// Writes the tree back as lines in document order, closing every block.
void Write(const dawp::RppNode& root, dawp::RppSink& sink) {
    // A block goes on the stack twice: first to write its opening line, then with true to write
    // the ">" once its children are done.
    std::vector<std::pair<const dawp::RppNode*, bool>> stack{{&root, false}};
    while (!stack.empty()) {
        // The pair is copied out, so n and closing stay valid after pop_back.
        auto [n, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            sink.Line(">");
            continue;
        }
        sink.Line((n->block ? "<" : "") + std::string(n->line));
        if (!n->block) continue;
        stack.push_back({n, true});
        // Pushed in reverse because the stack pops the last entry first: for children A and B it
        // holds closing, B, A, and writes A, B, ">".
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            stack.push_back({&*it, false});
        }
    }
}

bool SameTree(const dawp::RppNode& a, const dawp::RppNode& b) {
    std::vector<std::pair<const dawp::RppNode*, const dawp::RppNode*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        // The child counts must match before the loop below may index both lists with the same i.
        if (x->block != y->block || x->line != y->line || x->tokens != y->tokens ||
            x->children.size() != y->children.size()) {
            return false;
        }
        for (size_t i = 0; i < x->children.size(); ++i) {
            stack.push_back({&x->children[i], &y->children[i]});
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    dawp::RppTree tree;
    std::string error;
    if (!dawp::ParseRpp(text, tree, error)) {
        // Refused input is fine, but only with one of these two messages.
        Check(error == "Unbalanced '>' in the project" || error == "No REAPER project data found");
        return 0;
    }
    const dawp::RppNode& root = tree.Root();
    Check(root.block);

    std::vector<const dawp::RppNode*> stack{&root};
    while (!stack.empty()) {
        const dawp::RppNode* n = stack.back();
        stack.pop_back();
        // Write skips the children of a node that is not a block, so such children would be lost
        // on the way out.
        Check(n->block || n->children.empty());
        // A line starting with '|' is kept whole as its single token, bar included, and is not
        // split.
        if (!n->line.empty() && n->line[0] == '|') {
            Check(n->tokens.size() == 1 && n->tokens[0] == n->line);
        } else {
            Check(n->tokens == dawp::RppTokenize(n->line));
        }
        // Runs one past the last token, so with two tokens i is 0, 1 and 2, and the accessors also
        // meet a missing index.
        for (size_t i = 0; i <= n->tokens.size(); ++i) {
            const std::string_view t = n->Token(i);
            (void)n->Num(i, 0.0);
            (void)n->Int(i, 0);
            const std::vector<std::string> back = dawp::RppTokenize(dawp::RppQuote(t));
            Check(back.size() == 1);
        }
        const dawp::TokenCString name(n->Token(0));
        const dawp::RppNode* first = n->Child(name.c_str());
        const std::vector<const dawp::RppNode*> all = n->Children(name.c_str());
        // Child must return the same node as the first entry of Children, or null when there is
        // none.
        Check(first == (all.empty() ? nullptr : all.front()));
        for (const dawp::RppNode& c : n->children) stack.push_back(&c);
    }

    StringSink sink;
    Write(root, sink);
    dawp::RppTree againTree;
    Check(dawp::ParseRpp(sink.text, againTree, error));
    const dawp::RppNode& again = againTree.Root();
    Check(SameTree(root, again));
    return 0;
}
