// Main outputs and sends.
//
// REAPER describes routing from the receiving side: a track feeds its parent folder or the master
// unless its main send ("MAINSEND 0") is off, and it lists what it receives from other tracks on
// AUXRECV lines. DAWproject describes it from the sending side: each Channel has one
// `destination` and a list of Send elements. A track whose main send is off usually reaches the
// mix through one unity post-fader receive on a bus; that receive becomes its destination, and
// every other receive becomes a Send on the sending track's channel.
//
// Routing loops. REAPER refuses routing that feeds a track back into itself unless the user has
// allowed feedback routing, and other programs write what they like, so a project can hold a ring
// of receives. A ring of main outputs would leave its tracks feeding each other with no way to
// the master, and a ring through sends is a feedback path that many programs cannot play. So an
// output that would lead back to its own track is not made (the track keeps its master/parent
// output), and a send that would close a ring is skipped; both are counted as warnings.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"

namespace dawp {

namespace {

// Words that mark a track as an effect return rather than a bus. A track that sends at unity to
// "Drum Bus" and to "Reverb" belongs to the drum bus; the reverb is a send.
const char* const kEffectWords[] = {"verb",  "delay",  "echo",   "room", "hall",
                                    "plate", "chorus", "doubl",  "spring", "slap",
                                    "throw", "return", "fx"};

// A unity, post-fader, unautomated stereo receive: one that can stand for a main output.
bool IsPlain(const Receive& r) {
    return r.mode == 0 && std::fabs(r.volume - 1) < 1e-6 && std::fabs(r.pan) < 1e-6 && !r.mute &&
           r.volEnv == nullptr && r.panEnv == nullptr && r.muteEnv == nullptr && r.srcChan == 0 &&
           r.dstChan == 0;
}

bool LooksLikeEffect(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const char* word : kEffectWords) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// How well a track would serve as the main output of a track whose main send is off. Compared
// member by member, the first difference deciding.
struct Score {
    int64_t a = 0;   // other candidate destinations of the same sender that feed this one
    int64_t b = 0;   // unity receives from tracks without a main send
    int64_t c = 0;   // minus the number of its other inputs
    unsigned e = 0;  // 1 when the name does not look like an effect return
};

bool Greater(const Score& x, const Score& y) {
    if (x.a != y.a) return x.a > y.a;
    if (x.b != y.b) return x.b > y.b;
    if (x.c != y.c) return x.c > y.c;
    return x.e > y.e;
}

bool Equal(const Score& x, const Score& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.e == y.e;
}

double Identity(double v) { return v; }

// The end of the chain of outputs that starts at `t`: the first node that points at itself. The
// chain is shortened on the way (every node is pointed at its grandparent), so long chains of
// buses are walked quickly the next time.
int ChainEnd(std::vector<int>& next, int t) {
    while (next[static_cast<size_t>(t)] != t) {
        int& link = next[static_cast<size_t>(t)];
        link = next[static_cast<size_t>(link)];
        t = link;
    }
    return t;
}

// The strongly connected component of every node of a graph given as adjacency in one array
// (the targets of node v are to[start[v]] .. to[start[v + 1] - 1]). Tarjan's algorithm with an
// explicit stack: a project can chain tens of thousands of tracks.
std::vector<int> Components(int n, const std::vector<size_t>& start, const std::vector<int>& to) {
    const size_t count = static_cast<size_t>(n);
    std::vector<int> order(count, -1);
    std::vector<int> low(count, 0);
    std::vector<int> component(count, -1);
    std::vector<char> onStack(count, 0);
    std::vector<int> open;  // nodes whose component is not finished yet
    std::vector<std::pair<int, size_t>> walk;  // the current path: node, next edge to look at
    int counter = 0;
    int components = 0;
    for (int root = 0; root < n; ++root) {
        if (order[static_cast<size_t>(root)] != -1) continue;
        const auto enter = [&](int v) {
            order[static_cast<size_t>(v)] = low[static_cast<size_t>(v)] = counter++;
            open.push_back(v);
            onStack[static_cast<size_t>(v)] = 1;
            walk.emplace_back(v, start[static_cast<size_t>(v)]);
        };
        enter(root);
        while (!walk.empty()) {
            const int v = walk.back().first;
            const size_t edge = walk.back().second;
            if (edge < start[static_cast<size_t>(v) + 1]) {
                ++walk.back().second;
                const int w = to[edge];
                if (order[static_cast<size_t>(w)] == -1) {
                    enter(w);
                } else if (onStack[static_cast<size_t>(w)]) {
                    low[static_cast<size_t>(v)] =
                        std::min(low[static_cast<size_t>(v)], order[static_cast<size_t>(w)]);
                }
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) {
                const size_t up = static_cast<size_t>(walk.back().first);
                low[up] = std::min(low[up], low[static_cast<size_t>(v)]);
            }
            if (low[static_cast<size_t>(v)] == order[static_cast<size_t>(v)]) {
                int w;
                do {
                    w = open.back();
                    open.pop_back();
                    onStack[static_cast<size_t>(w)] = 0;
                    component[static_cast<size_t>(w)] = components;
                } while (w != v);
                ++components;
            }
        }
    }
    return component;
}

}  // namespace

void Exporter::BuildRouting() {
    const int n = static_cast<int>(tracks.size());
    const size_t count = tracks.size();
    const int kMaster = n;  // the master in the output arrays below
    const auto inRange = [n](int src) { return src >= 0 && src < n; };
    const auto at = [](int i) { return static_cast<size_t>(i); };

    // One pass over every receive: the unity inputs of each track from tracks without a main
    // send, the sources of each track's plain receives, and for each track without a main send
    // its plain receives elsewhere (the candidates for its main output) in track order and in
    // the order of the receives.
    std::vector<int64_t> inCount(count, 0);
    std::vector<std::vector<int>> plainSources(count);
    std::vector<std::vector<std::pair<int, size_t>>> candidates(count);  // destination, receive
    for (const TrackOut& d : tracks) {
        for (size_t i = 0; i < d.receives.size(); ++i) {
            const Receive& q = d.receives[i];
            if (!IsPlain(q) || !inRange(q.src)) continue;
            plainSources[at(d.index)].push_back(q.src);
            if (tracks[at(q.src)].mainSend) continue;
            ++inCount[at(d.index)];
            candidates[at(q.src)].emplace_back(d.index, i);
        }
    }
    for (std::vector<int>& sources : plainSources) {
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    }

    // The outputs chosen so far: a track index, kMaster, or -1 for none. `next` is the same
    // forest for finding where a chain of outputs ends; a track without a main send points at
    // itself until its output is chosen.
    std::vector<int> output(count + 1, -1);
    std::vector<int> next(count + 1);
    next[at(kMaster)] = kMaster;
    const auto parentOrMaster = [&](const TrackOut& t) {
        return inRange(t.parent) ? t.parent : kMaster;
    };
    for (const TrackOut& t : tracks) {
        if (t.mainSend) {
            output[at(t.index)] = parentOrMaster(t);
            next[at(t.index)] = output[at(t.index)];
        } else {
            next[at(t.index)] = t.index;
        }
    }

    const auto setDestination = [&](const TrackOut& t, int out) {
        const TrackOut& to = out == kMaster ? master : tracks[at(out)];
        pugi::xml_node channel = t.channelElement;
        channel.append_attribute("destination") = to.channelId.c_str();
    };

    // Main outputs of the tracks without a main send.
    std::vector<std::pair<int, int64_t>> destinations;  // distinct destination, candidate count
    std::vector<Score> scores;                          // per entry of `destinations`
    for (TrackOut& s : tracks) {
        if (s.mainSend) continue;
        const std::vector<std::pair<int, size_t>>& list = candidates[at(s.index)];
        if (list.empty()) {
            Warn("'" + s.name +
                 "' has its master/parent send off and no unity post-fader send, so it has no "
                 "main output");
            continue;
        }

        destinations.clear();
        for (const auto& candidate : list) destinations.emplace_back(candidate.first, 1);
        std::sort(destinations.begin(), destinations.end());
        size_t kept = 0;
        for (size_t i = 0; i < destinations.size(); ++i) {
            if (kept > 0 && destinations[kept - 1].first == destinations[i].first) {
                ++destinations[kept - 1].second;
            } else {
                destinations[kept++] = destinations[i];
            }
        }
        destinations.resize(kept);
        const auto slot = [&destinations](int d) {
            return static_cast<size_t>(
                std::lower_bound(destinations.begin(), destinations.end(),
                                 std::make_pair(d, int64_t{0})) -
                destinations.begin());
        };

        // The score of each distinct destination. Its first part counts the candidates whose
        // destination x (another track without a main send) feeds d at unity: d then already
        // collects part of this sender's mix. The shorter of the two lists is walked and the
        // other searched, so a bus with thousands of inputs costs little per sender.
        scores.assign(destinations.size(), Score());
        for (size_t k = 0; k < destinations.size(); ++k) {
            const int d = destinations[k].first;
            const std::vector<int>& sources = plainSources[at(d)];
            Score& score = scores[k];
            if (destinations.size() <= sources.size()) {
                for (const auto& other : destinations) {
                    const int x = other.first;
                    if (x == d || tracks[at(x)].mainSend) continue;
                    if (std::binary_search(sources.begin(), sources.end(), x)) {
                        score.a += other.second;
                    }
                }
            } else {
                for (const int x : sources) {
                    if (x == d || tracks[at(x)].mainSend) continue;
                    const size_t j = slot(x);
                    if (j < destinations.size() && destinations[j].first == x) {
                        score.a += destinations[j].second;
                    }
                }
            }
            const TrackOut& dest = tracks[at(d)];
            score.b = inCount[at(d)];
            score.c = -(static_cast<int64_t>(dest.receives.size()) - inCount[at(d)]);
            score.e = LooksLikeEffect(dest.name) ? 0u : 1u;
        }

        // The first candidate with the greatest score wins; another destination with the same
        // score makes it a tie.
        size_t best = 0;
        size_t bestSlot = slot(list[0].first);
        bool tie = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].first == list[best].first) continue;
            const size_t k = slot(list[i].first);
            if (Greater(scores[k], scores[bestSlot])) {
                best = i;
                bestSlot = k;
                tie = false;
            } else if (Equal(scores[k], scores[bestSlot])) {
                tie = true;
            }
        }

        const int d = list[best].first;
        TrackOut& dest = tracks[at(d)];
        if (ChainEnd(next, d) == s.index) {
            // The chosen bus already leads back to this track: making it the output would close
            // a ring with no way out. Keep the master/parent output instead, unless the parent
            // folder itself now leads back here.
            Warn("'" + s.name + "' has its master/parent send off, but its unity send to '" +
                 dest.name + "' would form a feedback loop; its output is the master/parent");
            int out = parentOrMaster(s);
            if (out != kMaster && ChainEnd(next, out) == s.index) out = kMaster;
            output[at(s.index)] = out;
            next[at(s.index)] = out;
            setDestination(s, out);
            continue;
        }
        if (tie) {
            Warn("'" + s.name +
                 "' sends at 0 dB to several tracks that look alike; its output is '" + dest.name +
                 "', the others are sends");
        }
        dest.receives[list[best].second].isMainOutput = true;
        output[at(s.index)] = d;
        next[at(s.index)] = d;
        setDestination(s, d);
        dest.channelElement.attribute("role").set_value("submix");
    }

    // Main outputs of the tracks with a main send: the parent folder, or the master.
    for (const TrackOut& t : tracks) {
        if (t.mainSend) setDestination(t, output[at(t.index)]);
    }

    // Sends. A send can close a ring only inside one strongly connected part of the graph of all
    // outputs and would-be sends; only there is a path searched, over what was kept so far.
    std::vector<size_t> start(count + 1, 0);
    for (const TrackOut& t : tracks) {
        if (inRange(output[at(t.index)])) ++start[at(t.index)];
        for (const Receive& q : t.receives) {
            if (!q.isMainOutput && inRange(q.src) && q.src != t.index) ++start[at(q.src)];
        }
    }
    size_t total = 0;
    for (size_t& s : start) {
        const size_t here = s;
        s = total;
        total += here;
    }
    std::vector<int> to(total);
    {
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (const TrackOut& t : tracks) {
            if (inRange(output[at(t.index)])) to[fill[at(t.index)]++] = output[at(t.index)];
            for (const Receive& q : t.receives) {
                if (!q.isMainOutput && inRange(q.src) && q.src != t.index) {
                    to[fill[at(q.src)]++] = t.index;
                }
            }
        }
    }
    const std::vector<int> component = Components(n, start, to);

    // The kept edges inside components, both ways: the sends kept so far, and the outputs.
    std::vector<std::vector<int>> keptSends(count);  // sender -> receivers
    std::vector<std::vector<int>> keptFrom(count);   // receiver -> senders
    std::vector<std::vector<int>> outputFrom(count);  // track -> the tracks whose output it is
    for (const TrackOut& t : tracks) {
        const int out = output[at(t.index)];
        if (inRange(out) && component[at(out)] == component[at(t.index)]) {
            outputFrom[at(out)].push_back(t.index);
        }
    }

    // Whether `from` reaches `target` over outputs and kept sends, inside their component. The
    // search runs from both ends at once, one edge on each side in turn, and ends as soon as one
    // side has nothing left: a path needs both sides to go on. A one-way search would walk the
    // whole chain behind `from` for every send, which a ring of sends listed in the opposite
    // order turns into work that grows with the square of the ring.
    struct Side {
        std::vector<int> queue;
        size_t node = 0;  // position in `queue` of the node whose edges are being looked at
        size_t edge = 0;  // next edge of that node
    };
    Side forward;
    Side backward;
    std::vector<uint64_t> seenForward(count, 0);
    std::vector<uint64_t> seenBackward(count, 0);
    uint64_t search = 0;
    // The edge'th neighbour of u on one side, -2 when u has no more. Edge 0 on the forward side
    // is u's output, which is -1 or the master when it leads to no track.
    const auto forwardEdge = [&](int u, size_t edge) {
        const std::vector<int>& sends = keptSends[at(u)];
        if (edge == 0) return output[at(u)];
        return edge - 1 < sends.size() ? sends[edge - 1] : -2;
    };
    const auto backwardEdge = [&](int u, size_t edge) {
        const std::vector<int>& outputs = outputFrom[at(u)];
        if (edge < outputs.size()) return outputs[edge];
        const std::vector<int>& senders = keptFrom[at(u)];
        return edge - outputs.size() < senders.size() ? senders[edge - outputs.size()] : -2;
    };
    // One step of a side: looks at one edge, or moves on to the next node. False when the side
    // has nothing left to look at; `met` is set when it reached a node the other side has seen.
    const auto step = [&](Side& side, const auto& edgeOf, std::vector<uint64_t>& mine,
                          const std::vector<uint64_t>& other, int part, bool& met) {
        if (side.node >= side.queue.size()) return false;
        const int w = edgeOf(side.queue[side.node], side.edge);
        if (w == -2) {  // this node is done
            ++side.node;
            side.edge = 0;
            return side.node < side.queue.size();
        }
        ++side.edge;
        if (!inRange(w) || component[at(w)] != part || mine[at(w)] == search) return true;
        if (other[at(w)] == search) {
            met = true;
            return true;
        }
        mine[at(w)] = search;
        side.queue.push_back(w);
        return true;
    };
    const auto reaches = [&](int from, int target) {
        const int part = component[at(target)];
        ++search;
        forward.queue.assign(1, from);
        forward.node = forward.edge = 0;
        backward.queue.assign(1, target);
        backward.node = backward.edge = 0;
        seenForward[at(from)] = search;
        seenBackward[at(target)] = search;
        if (from == target) return true;
        bool met = false;
        for (;;) {
            if (!step(forward, forwardEdge, seenForward, seenBackward, part, met)) return false;
            if (met) return true;
            if (!step(backward, backwardEdge, seenBackward, seenForward, part, met)) return false;
            if (met) return true;
        }
    };

    std::vector<EnvPoint> points;  // reused for every envelope
    for (TrackOut& r : tracks) {
        for (const Receive& q : r.receives) {
            if (q.isMainOutput) continue;
            if (!inRange(q.src) || q.src == r.index) {
                Warn("A send from an unknown track was skipped");
                continue;
            }
            if (component[at(q.src)] == component[at(r.index)]) {
                if (reaches(r.index, q.src)) {
                    Warn("A send that would form a feedback loop was skipped");
                    continue;
                }
                keptSends[at(q.src)].push_back(r.index);
                keptFrom[at(r.index)].push_back(q.src);
            }

            TrackOut& t = tracks[at(q.src)];
            pugi::xml_node sends = t.channelElement.child("Sends");
            if (!sends) sends = t.channelElement.insert_child_before("Sends", t.volumeElement);
            pugi::xml_node send = sends.append_child("Send");
            send.append_attribute("destination") = r.channelId.c_str();
            send.append_attribute("type") = q.mode == 0 ? "post" : "pre";
            if (q.mode == 1) Warn("Pre-FX sends were exported as pre-fader sends");
            if (q.srcChan != 0) {
                Warn("Sends from other channels than 1/2 (multi-output instruments, MIDI-only "
                     "sends) were exported as sends of the whole track");
            }
            AppendId(send);

            pugi::xml_node enable = send.append_child("Enable");
            enable.append_attribute("value") = q.mute ? "false" : "true";
            const std::string enableId = NewId();
            enable.append_attribute("id") = enableId.c_str();

            pugi::xml_node pan = send.append_child("Pan");
            pan.append_attribute("unit") = "normalized";
            pan.append_attribute("min") = "0";
            pan.append_attribute("max") = "1";
            // The scan reads only finite numbers; a NaN would slip through the clamp, so the
            // record is not trusted blindly.
            const double p = std::isfinite(q.pan) ? std::min(1.0, std::max(-1.0, q.pan)) : 0.0;
            AppendNumberAttribute(pan, "value", (p + 1) * 0.5);
            const std::string panId = NewId();
            pan.append_attribute("id") = panId.c_str();

            pugi::xml_node volume = send.append_child("Volume");
            volume.append_attribute("unit") = "linear";
            volume.append_attribute("min") = "0";
            // A gain below 0 means silence; the element's range starts at 0.
            const double v = std::isfinite(q.volume) ? std::max(q.volume, 0.0) : 1.0;
            AppendNumberAttribute(volume, "max", std::max(v, 2.0));
            AppendNumberAttribute(volume, "value", v);
            const std::string volumeId = NewId();
            volume.append_attribute("id") = volumeId.c_str();

            // The send's automation lives in the sending track's lanes.
            if (ReadEnvelope(q.volEnv, points)) {
                AddPoints(t, volumeId, "linear", points, Identity, false);
            }
            if (ReadEnvelope(q.panEnv, points)) {
                AddPoints(t, panId, "normalized", points, PanEnvelopeValue, false);
            }
            if (ReadEnvelope(q.muteEnv, points)) {
                AddPoints(t, enableId, nullptr, points, Identity, true);
            }
        }
    }
}

}  // namespace dawp
