#pragma once
// Routing generators shared by the routing tests and the import benchmark.
//
// NestedRoutingProject: a project.xml whose routing has long paths and no loop, the worst case of
// loop detection that walks paths once per route: M folders, each inside the one before (F1
// outermost), each routed to the folder inside it and the deepest to a track X; every folder also
// sends to Y1, and Y1 to YN are chained by their outputs. Track indexes: F1..FM are 0..M-1, X is M,
// Y1..YN are M+1..M+N.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vbtest {

inline std::string NestedRoutingProject(int folders, int chain) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
        "<Application name=\"Generator\" version=\"1.0\"/><Structure>"
        "<Channel id=\"m\" role=\"master\"/>";
    for (int i = 1; i <= folders; ++i) {
        const std::string n = std::to_string(i);
        const std::string next = i < folders ? "f" + std::to_string(i + 1) : std::string("x");
        xml += "<Track id=\"tf" + n + "\" name=\"F" + n +
               "\" contentType=\"tracks\"><Channel id=\"f" + n + "\" destination=\"" + next +
               "\"><Sends><Send destination=\"y1\"/></Sends></Channel>";
    }
    for (int i = 0; i < folders; ++i) xml += "</Track>";
    xml += "<Track id=\"tx\" name=\"X\"><Channel id=\"x\"/></Track>";
    for (int j = 1; j <= chain; ++j) {
        const std::string n = std::to_string(j);
        xml += "<Track id=\"ty" + n + "\" name=\"Y" + n + "\"><Channel id=\"y" + n + "\"";
        if (j < chain) xml += " destination=\"y" + std::to_string(j + 1) + "\"";
        xml += "/></Track>";
    }
    xml += "</Structure></Project>\n";
    return xml;
}

// DescendantOutputsProject: `count` folders "d0" to "d<count-1>", each inside the one before,
// where folder i's output goes to folder i + count/2 (for i < count/2). Each output leads into
// the folder's own inside, whose main sends lead back up: a nest of interlocking loops, the worst
// case of breaking loops one by one. Track i is index i.
inline std::string DescendantOutputsProject(int count) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
        "<Application name=\"Generator\" version=\"1.0\"/><Structure>"
        "<Channel id=\"m\" role=\"master\"/>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "<Track id=\"t" + n + "\" name=\"D" + n +
               "\" contentType=\"tracks\"><Channel id=\"d" + n + "\"";
        if (i < count / 2) xml += " destination=\"d" + std::to_string(i + count / 2) + "\"";
        xml += "/>";
    }
    for (int i = 0; i < count; ++i) xml += "</Track>";
    xml += "</Structure></Project>\n";
    return xml;
}

// FolderSendsInsideProject: `count` folders "d0" to "d<count-1>", each inside the one before,
// where the outermost sends to every folder inside it, its Send elements listed in document
// order, from the deepest out, or shuffled by `shuffle` when one is given. Each send closes a
// loop with the main sends that lead back up, so all of them stay out; listed deepest first,
// they were the worst case of breaking loops in rounds (two sends per round, each round over the
// whole nest). Track i is index i.
inline std::string FolderSendsInsideProject(int count, bool deepestFirst,
                                            std::mt19937* shuffle = nullptr) {
    std::vector<int> order;
    for (int k = 1; k < count; ++k) order.push_back(deepestFirst ? count - k : k);
    if (shuffle) std::shuffle(order.begin(), order.end(), *shuffle);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
        "<Application name=\"Generator\" version=\"1.0\"/><Structure>"
        "<Channel id=\"m\" role=\"master\"/>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "<Track id=\"t" + n + "\" name=\"D" + n +
               "\" contentType=\"tracks\"><Channel id=\"d" + n + "\">";
        if (i == 0) {
            xml += "<Sends>";
            for (int to : order) xml += "<Send destination=\"d" + std::to_string(to) + "\"/>";
            xml += "</Sends>";
        }
        xml += "</Channel>";
    }
    for (int i = 0; i < count; ++i) xml += "</Track>";
    xml += "</Structure></Project>\n";
    return xml;
}

}  // namespace vbtest
