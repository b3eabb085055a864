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
const char* const kEffectWords[] = {"verb",  "delay",  "echo", "room",  "hall",   "plate", "chorus",
                                    "doubl", "spring", "slap", "throw", "return", "fx"};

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

double Identity(double v) { return v; }

size_t At(int i) { return static_cast<size_t>(i); }

// Turns per-node counts into the start of each node's run in one array, in place (the last entry
// past the nodes then ends the last run); returns the length of the array.
size_t CountsToStarts(std::vector<size_t>& start) {
    size_t total = 0;
    for (size_t& first : start) {
        const size_t here = first;
        first = total;
        total += here;
    }
    return total;
}

// ---- Main outputs
// ---------------------------------------------------------------------------------

// How well a track would serve as the main output of a track whose main send is off. Compared
// member by member, the first difference deciding.
struct Score {
    int64_t feedsFromSameSender = 0;  // other candidate destinations of the same sender that feed
                                      // this one
    int64_t unityFromSendless = 0;    // unity receives from tracks without a main send
    int64_t fewerOtherInputs = 0;     // minus the number of its other inputs
    unsigned notEffect = 0;           // 1 when the name does not look like an effect return
};

bool Greater(const Score& x, const Score& y) {
    if (x.feedsFromSameSender != y.feedsFromSameSender) {
        return x.feedsFromSameSender > y.feedsFromSameSender;
    }
    if (x.unityFromSendless != y.unityFromSendless) {
        return x.unityFromSendless > y.unityFromSendless;
    }
    if (x.fewerOtherInputs != y.fewerOtherInputs) return x.fewerOtherInputs > y.fewerOtherInputs;
    return x.notEffect > y.notEffect;
}

bool Equal(const Score& x, const Score& y) {
    return x.feedsFromSameSender == y.feedsFromSameSender &&
           x.unityFromSendless == y.unityFromSendless && x.fewerOtherInputs == y.fewerOtherInputs &&
           x.notEffect == y.notEffect;
}

// One plain receive of another track: a candidate for the main output of a track whose main send
// is off.
struct Candidate {
    int destination;  // the receiving track
    size_t receive;   // the receive's place among the receiving track's receives
};

// The plain receives of every track, gathered in one pass over all receives.
struct PlainReceives {
    // Per track: its unity inputs from tracks without a main send.
    std::vector<int64_t> fromSendless;
    // Per track: the distinct sources of its plain receives, in ascending order.
    std::vector<std::vector<int>> sources;
    // Per track without a main send: its candidates, in track order and then in the order of the
    // receives.
    std::vector<std::vector<Candidate>> candidates;
};

PlainReceives GatherPlainReceives(const std::vector<TrackOut>& tracks) {
    const size_t count = tracks.size();
    const auto inRange = [count](int src) { return src >= 0 && At(src) < count; };
    PlainReceives plain;
    plain.fromSendless.assign(count, 0);
    plain.sources.resize(count);
    plain.candidates.resize(count);
    for (const TrackOut& receiver : tracks) {
        for (size_t i = 0; i < receiver.receives.size(); ++i) {
            const Receive& receive = receiver.receives[i];
            if (!IsPlain(receive) || !inRange(receive.src)) continue;
            plain.sources[At(receiver.index)].push_back(receive.src);
            if (tracks[At(receive.src)].mainSend) continue;
            ++plain.fromSendless[At(receiver.index)];
            plain.candidates[At(receive.src)].push_back({receiver.index, i});
        }
    }
    for (std::vector<int>& sources : plain.sources) {
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    }
    return plain;
}

// The distinct destinations of one sender's candidates, each with the number of candidates that
// name it, in ascending order of destination.
class Destinations {
public:
    void Count(const std::vector<Candidate>& candidates) {
        list_.clear();
        for (const Candidate& candidate : candidates) list_.emplace_back(candidate.destination, 1);
        std::sort(list_.begin(), list_.end());
        size_t kept = 0;
        for (size_t i = 0; i < list_.size(); ++i) {
            if (kept > 0 && list_[kept - 1].first == list_[i].first) {
                ++list_[kept - 1].second;
            } else {
                list_[kept++] = list_[i];
            }
        }
        list_.resize(kept);
    }

    size_t size() const { return list_.size(); }
    int Track(size_t slot) const { return list_[slot].first; }
    int64_t Candidates(size_t slot) const { return list_[slot].second; }

    // The slot of `track`, or size() when it is none of the destinations.
    size_t SlotOf(int track) const {
        const auto found =
            std::lower_bound(list_.begin(), list_.end(), std::make_pair(track, int64_t{0}));
        if (found == list_.end() || found->first != track) return list_.size();
        return static_cast<size_t>(found - list_.begin());
    }

private:
    std::vector<std::pair<int, int64_t>> list_;  // destination, candidate count
};

// The score of each destination, by slot. Its first part counts the candidates whose destination
// x (another track without a main send) feeds d at unity: d then already collects part of this
// sender's mix. The shorter of the two lists is walked and the other searched, so a bus with
// thousands of inputs costs little per sender.
void ScoreDestinations(const Destinations& destinations, const std::vector<TrackOut>& tracks,
                       const PlainReceives& plain, std::vector<Score>& scores) {
    scores.assign(destinations.size(), Score());
    for (size_t k = 0; k < destinations.size(); ++k) {
        const int d = destinations.Track(k);
        const std::vector<int>& sources = plain.sources[At(d)];
        Score& score = scores[k];
        if (destinations.size() <= sources.size()) {
            for (size_t other = 0; other < destinations.size(); ++other) {
                const int x = destinations.Track(other);
                if (x == d || tracks[At(x)].mainSend) continue;
                if (std::binary_search(sources.begin(), sources.end(), x)) {
                    score.feedsFromSameSender += destinations.Candidates(other);
                }
            }
        } else {
            for (const int x : sources) {
                if (x == d || tracks[At(x)].mainSend) continue;
                const size_t slot = destinations.SlotOf(x);
                if (slot < destinations.size()) {
                    score.feedsFromSameSender += destinations.Candidates(slot);
                }
            }
        }
        const TrackOut& destination = tracks[At(d)];
        score.unityFromSendless = plain.fromSendless[At(d)];
        score.fewerOtherInputs =
            -(static_cast<int64_t>(destination.receives.size()) - plain.fromSendless[At(d)]);
        score.notEffect = LooksLikeEffect(destination.name) ? 0u : 1u;
    }
}

// The place in `candidates` of the first candidate with the greatest score; `tie` is set when
// another destination has the same score.
size_t BestCandidate(const std::vector<Candidate>& candidates, const Destinations& destinations,
                     const std::vector<Score>& scores, bool& tie) {
    size_t best = 0;
    size_t bestSlot = destinations.SlotOf(candidates[0].destination);
    tie = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].destination == candidates[best].destination) continue;
        const size_t slot = destinations.SlotOf(candidates[i].destination);
        if (Greater(scores[slot], scores[bestSlot])) {
            best = i;
            bestSlot = slot;
            tie = false;
        } else if (Equal(scores[slot], scores[bestSlot])) {
            tie = true;
        }
    }
    return best;
}

// The main outputs chosen so far, for each track and for the master, which comes after the last
// track: a track index, Master(), or -1 for none. `next` is the same forest for finding where a
// chain of outputs ends; a track without a main send points at itself until its output is chosen.
class MainOutputs {
public:
    explicit MainOutputs(const std::vector<TrackOut>& tracks)
        : master_(static_cast<int>(tracks.size())),
          output_(tracks.size() + 1, -1),
          next_(tracks.size() + 1) {
        next_[At(master_)] = master_;
        for (const TrackOut& track : tracks) {
            if (track.mainSend) {
                Set(track.index, ParentOrMaster(track));
            } else {
                next_[At(track.index)] = track.index;
            }
        }
    }

    int Master() const { return master_; }
    int Of(int track) const { return output_[At(track)]; }
    // The enclosing folder track, or the master at the top level.
    int ParentOrMaster(const TrackOut& track) const {
        return track.parent >= 0 && track.parent < master_ ? track.parent : master_;
    }

    void Set(int track, int out) {
        output_[At(track)] = out;
        next_[At(track)] = out;
    }

    // The end of the chain of outputs that starts at `track`: the first node that points at
    // itself. The chain is shortened on the way (every node is pointed at its grandparent), so
    // long chains of buses are walked quickly the next time.
    int ChainEnd(int track) {
        while (next_[At(track)] != track) {
            int& link = next_[At(track)];
            link = next_[At(link)];
            track = link;
        }
        return track;
    }

private:
    int master_;
    std::vector<int> output_;
    std::vector<int> next_;
};

// ---- Rings of sends
// -------------------------------------------------------------------------------

// The strongly connected component of every node of a graph given as adjacency in one array
// (the targets of node v are to[start[v]] .. to[start[v + 1] - 1]). Tarjan's algorithm with an
// explicit stack: a project can chain tens of thousands of tracks.
std::vector<int> Components(int n, const std::vector<size_t>& start, const std::vector<int>& to) {
    const size_t count = static_cast<size_t>(n);
    std::vector<int> order(count, -1);
    std::vector<int> low(count, 0);
    std::vector<int> component(count, -1);
    std::vector<char> onStack(count, 0);
    std::vector<int> open;                     // nodes whose component is not finished yet
    std::vector<std::pair<int, size_t>> walk;  // the current path: node, next edge to look at
    int counter = 0;
    int components = 0;
    for (int first = 0; first < n; ++first) {
        if (order[At(first)] != -1) continue;
        const auto enter = [&](int v) {
            order[At(v)] = low[At(v)] = counter++;
            open.push_back(v);
            onStack[At(v)] = 1;
            walk.emplace_back(v, start[At(v)]);
        };
        enter(first);
        while (!walk.empty()) {
            const int v = walk.back().first;
            const size_t edge = walk.back().second;
            if (edge < start[At(v) + 1]) {
                ++walk.back().second;
                const int w = to[edge];
                if (order[At(w)] == -1) {
                    enter(w);
                } else if (onStack[At(w)]) {
                    low[At(v)] = std::min(low[At(v)], order[At(w)]);
                }
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) {
                const size_t up = At(walk.back().first);
                low[up] = std::min(low[up], low[At(v)]);
            }
            if (low[At(v)] == order[At(v)]) {
                int w;
                do {
                    w = open.back();
                    open.pop_back();
                    onStack[At(w)] = 0;
                    component[At(w)] = components;
                } while (w != v);
                ++components;
            }
        }
    }
    return component;
}

// Which sends may be kept without closing a ring. A send can close a ring only inside one
// strongly connected part of the graph of all main outputs and would-be sends; only there is a
// path searched, over the outputs and the sends kept so far.
//
// The main outputs form a forest (no ring of outputs is ever made), and the tracks a track's
// outputs lead up to are its ancestors there. Numbered in post-order, each track's subtree is a
// contiguous range of numbers that ends at the track itself, so whether one track's outputs lead
// to another is answered at once, without walking the chain between them: a folder nested
// thousands deep costs a send from its top to its bottom no more than a flat one. For the same
// reason the search from the receiving end goes up a chain of outputs only to the tracks on it
// that have kept sends, each found in a logarithmic number of steps on a tree over the same
// ranges; the others add nothing to what the chain reaches.
class RingGuard {
public:
    RingGuard(const std::vector<TrackOut>& tracks, const MainOutputs& outputs)
        : outputs_(outputs),
          count_(tracks.size()),
          keptSends_(count_),
          keptFrom_(count_),
          outputFrom_(count_),
          seenForward_(count_, 0),
          seenBackward_(count_, 0) {
        FindComponents(tracks);
        NumberOutputForest();
        for (const TrackOut& track : tracks) {
            const int out = outputs_.Of(track.index);
            if (InRange(out) && component_[At(out)] == component_[At(track.index)]) {
                outputFrom_[At(out)].push_back(track.index);
            }
        }
    }

    // False when a send from `sender` to `receiver` (another known track) would close a ring;
    // otherwise the send is kept, and later sends are checked against it.
    bool Keep(int sender, int receiver) {
        if (component_[At(sender)] != component_[At(receiver)]) return true;
        if (OutputsLead(receiver, sender)) return false;
        // A send to where the sender's outputs lead anyway (a track into its own folder) opens
        // no new path: it is kept, and the searches never look at it.
        if (OutputsLead(sender, receiver)) return true;
        if (Reaches(receiver, sender)) return false;
        if (keptSends_[At(sender)].empty()) MarkSender(sender);
        keptSends_[At(sender)].push_back(receiver);
        keptFrom_[At(receiver)].push_back(sender);
        return true;
    }

private:
    // One end of the search: the nodes reached, and where it is in looking at their edges.
    struct Side {
        std::vector<int> queue;
        size_t node = 0;  // position in `queue` of the node whose edges are being looked at
        size_t edge = 0;  // next edge of that node
    };

    bool InRange(int track) const { return track >= 0 && At(track) < count_; }

    // The graph of every main output and every send that is not one, as adjacency in one array.
    void FindComponents(const std::vector<TrackOut>& tracks) {
        std::vector<size_t> start(count_ + 1, 0);
        const auto isSend = [this](const TrackOut& receiver, const Receive& receive) {
            return !receive.isMainOutput && InRange(receive.src) && receive.src != receiver.index;
        };
        for (const TrackOut& track : tracks) {
            if (InRange(outputs_.Of(track.index))) ++start[At(track.index)];
            for (const Receive& receive : track.receives) {
                if (isSend(track, receive)) ++start[At(receive.src)];
            }
        }
        const size_t total = CountsToStarts(start);
        std::vector<int> to(total);
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (const TrackOut& track : tracks) {
            const int out = outputs_.Of(track.index);
            if (InRange(out)) to[fill[At(track.index)]++] = out;
            for (const Receive& receive : track.receives) {
                if (isSend(track, receive)) to[fill[At(receive.src)]++] = track.index;
            }
        }
        component_ = Components(static_cast<int>(count_), start, to);
    }

    // Numbers the forest of main outputs in post-order (children in track order), with the size
    // of each track's subtree. A track outside the forest (on a ring of outputs, which the
    // outputs step never makes) keeps -1 and is never taken to lead anywhere by OutputsLead.
    void NumberOutputForest() {
        post_.assign(count_, -1);
        size_.assign(count_, 0);
        std::vector<size_t> start(count_ + 1, 0);
        for (size_t t = 0; t < count_; ++t) {
            const int out = outputs_.Of(static_cast<int>(t));
            if (InRange(out)) ++start[At(out)];
        }
        const size_t total = CountsToStarts(start);
        std::vector<int> children(total);
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t t = 0; t < count_; ++t) {
            const int out = outputs_.Of(static_cast<int>(t));
            if (InRange(out)) children[fill[At(out)]++] = static_cast<int>(t);
        }
        depth_.assign(count_, 0);
        int counter = 0;
        std::vector<std::pair<int, size_t>> walk;  // the current path: node, its next child
        std::vector<int> entered;                  // the counter when each node on it was entered
        for (size_t root = 0; root < count_; ++root) {
            if (InRange(outputs_.Of(static_cast<int>(root)))) continue;
            walk.emplace_back(static_cast<int>(root), start[root]);
            entered.push_back(counter);
            while (!walk.empty()) {
                const int v = walk.back().first;
                const size_t next = walk.back().second;
                if (next < start[At(v) + 1]) {
                    ++walk.back().second;
                    walk.emplace_back(children[next], start[At(children[next])]);
                    entered.push_back(counter);
                    depth_[At(children[next])] = static_cast<int>(walk.size()) - 1;
                    continue;
                }
                post_[At(v)] = counter++;
                size_[At(v)] = counter - entered.back();
                entered.pop_back();
                walk.pop_back();
            }
        }
        deepestSender_.assign(2 * count_, -1);
    }

    // Records that `sender` now has kept sends: every track in its subtree may find it as the
    // nearest such track its outputs lead to. Each canonical range of the tree keeps the deepest
    // sender over it.
    void MarkSender(int sender) {
        const int q = post_[At(sender)];
        if (q < 0) return;
        size_t lo = At(q - size_[At(sender)] + 1) + count_;
        size_t hi = At(q) + 1 + count_;
        for (; lo < hi; lo >>= 1, hi >>= 1) {
            if (lo & 1) KeepDeeper(deepestSender_[lo++], sender);
            if (hi & 1) KeepDeeper(deepestSender_[--hi], sender);
        }
    }

    void KeepDeeper(int& slot, int sender) const {
        if (slot < 0 || depth_[At(sender)] > depth_[At(slot)]) slot = sender;
    }

    // The nearest track above `track` on its chain of outputs that has kept sends; -1 for none.
    int SenderAbove(int track) const {
        const int up = outputs_.Of(track);
        if (!InRange(up) || post_[At(up)] < 0) return -1;
        int found = -1;
        for (size_t i = At(post_[At(up)]) + count_; i >= 1; i >>= 1) {
            if (deepestSender_[i] >= 0) KeepDeeper(found, deepestSender_[i]);
        }
        return found;
    }

    // Whether the main outputs of `track` lead to `to` (or it is `to` itself).
    bool OutputsLead(int track, int to) const {
        const int p = post_[At(track)];
        const int q = post_[At(to)];
        return p >= 0 && q >= 0 && p <= q && p > q - size_[At(to)];
    }

    // The edge'th neighbour of u on one side, -2 when u has no more. On the forward side these
    // are u's kept sends, then the nearest track above u with kept sends of its own (-1 when
    // there is none); where u's outputs lead is tested by OutputsLead instead.
    int ForwardEdge(int u, size_t edge) const {
        const std::vector<int>& sends = keptSends_[At(u)];
        if (edge < sends.size()) return sends[edge];
        return edge == sends.size() ? SenderAbove(u) : -2;
    }
    int BackwardEdge(int u, size_t edge) const {
        const std::vector<int>& outputs = outputFrom_[At(u)];
        if (edge < outputs.size()) return outputs[edge];
        const std::vector<int>& senders = keptFrom_[At(u)];
        return edge - outputs.size() < senders.size() ? senders[edge - outputs.size()] : -2;
    }

    // One step of a side: looks at one edge, or moves on to the next node. False when the side
    // has nothing left to look at; `met` is set when it reached a node the other side has seen.
    template <typename EdgeOf, typename Meets>
    bool Step(Side& side, const EdgeOf& edgeOf, const Meets& meets, std::vector<uint64_t>& mine,
              const std::vector<uint64_t>& other, int part, bool& met) const {
        if (side.node >= side.queue.size()) return false;
        const int w = edgeOf(side.queue[side.node], side.edge);
        if (w == -2) {  // this node is done
            ++side.node;
            side.edge = 0;
            return side.node < side.queue.size();
        }
        ++side.edge;
        if (!InRange(w) || component_[At(w)] != part || mine[At(w)] == search_) return true;
        if (other[At(w)] == search_ || meets(w)) {
            met = true;
            return true;
        }
        mine[At(w)] = search_;
        side.queue.push_back(w);
        return true;
    }

    // Whether `from` reaches `target` over outputs and kept sends, inside their component. The
    // search runs from both ends at once, one edge on each side in turn, and ends as soon as one
    // side has nothing left: a path needs both sides to go on. A one-way search would walk the
    // whole chain behind `from` for every send, which a ring of sends listed in the opposite
    // order turns into work that grows with the square of the ring. The sides also meet where a
    // track reached from `from` has outputs leading to `target`, or one that reaches `target` is
    // where the outputs of `from` lead: a chain of outputs is never walked to find that.
    bool Reaches(int from, int target) {
        const int part = component_[At(target)];
        ++search_;
        forward_.queue.assign(1, from);
        forward_.node = forward_.edge = 0;
        backward_.queue.assign(1, target);
        backward_.node = backward_.edge = 0;
        seenForward_[At(from)] = search_;
        seenBackward_[At(target)] = search_;
        if (from == target) return true;
        const auto forwardEdge = [this](int u, size_t edge) { return ForwardEdge(u, edge); };
        const auto backwardEdge = [this](int u, size_t edge) { return BackwardEdge(u, edge); };
        const auto leadsToTarget = [this, target](int w) { return OutputsLead(w, target); };
        const auto fromLeadsTo = [this, from](int w) { return OutputsLead(from, w); };
        bool met = false;
        for (;;) {
            if (!Step(forward_, forwardEdge, leadsToTarget, seenForward_, seenBackward_, part,
                      met)) {
                return false;
            }
            if (met) return true;
            if (!Step(backward_, backwardEdge, fromLeadsTo, seenBackward_, seenForward_, part,
                      met)) {
                return false;
            }
            if (met) return true;
        }
    }

    const MainOutputs& outputs_;
    size_t count_;
    std::vector<int> component_;
    std::vector<std::vector<int>> keptSends_;   // sender -> receivers
    std::vector<std::vector<int>> keptFrom_;    // receiver -> senders
    std::vector<std::vector<int>> outputFrom_;  // track -> the tracks whose output it is
    Side forward_;
    Side backward_;
    std::vector<uint64_t> seenForward_;
    std::vector<uint64_t> seenBackward_;
    uint64_t search_ = 0;
    std::vector<int> post_;   // place of each track in the post-order of the output forest
    std::vector<int> size_;   // the number of tracks in its subtree, itself included
    std::vector<int> depth_;  // its depth in the output forest, a root being 0
    // A segment tree over the post-order: per canonical range, the deepest track with kept sends
    // whose subtree covers it (-1 for none).
    std::vector<int> deepestSender_;
};

}  // namespace

void Exporter::BuildRouting() {
    MainOutputs outputs(tracks);

    // Main outputs of the tracks without a main send.
    const PlainReceives plain = GatherPlainReceives(tracks);
    Destinations destinations;
    std::vector<Score> scores;  // per slot of `destinations`
    for (TrackOut& sender : tracks) {
        if (sender.mainSend) continue;
        const std::vector<Candidate>& candidates = plain.candidates[At(sender.index)];
        if (candidates.empty()) {
            Warn("'" + sender.name +
                 "' has its master/parent send off and no unity post-fader send, so it has no "
                 "main output");
            continue;
        }
        destinations.Count(candidates);
        ScoreDestinations(destinations, tracks, plain, scores);
        bool tie = false;
        const Candidate& best = candidates[BestCandidate(candidates, destinations, scores, tie)];

        TrackOut& destination = tracks[At(best.destination)];
        if (outputs.ChainEnd(best.destination) == sender.index) {
            // The chosen bus already leads back to this track: making it the output would close
            // a ring with no way out. Keep the master/parent output instead, unless the parent
            // folder itself now leads back here.
            Warn("'" + sender.name + "' has its master/parent send off, but its unity send to '" +
                 destination.name +
                 "' would form a feedback loop; its output is the master/parent");
            int out = outputs.ParentOrMaster(sender);
            if (out != outputs.Master() && outputs.ChainEnd(out) == sender.index) {
                out = outputs.Master();
            }
            outputs.Set(sender.index, out);
            SetDestination(sender, out);
            continue;
        }
        if (tie) {
            Warn("'" + sender.name +
                 "' sends at 0 dB to several tracks that look alike; its output is '" +
                 destination.name + "', the others are sends");
        }
        destination.receives[best.receive].isMainOutput = true;
        outputs.Set(sender.index, best.destination);
        SetDestination(sender, best.destination);
        destination.channelElement.attribute("role").set_value("submix");
    }

    // Main outputs of the tracks with a main send: the parent folder, or the master.
    for (const TrackOut& track : tracks) {
        if (track.mainSend) SetDestination(track, outputs.Of(track.index));
    }

    // Sends: every other receive, unless it would close a ring.
    RingGuard rings(tracks, outputs);
    std::vector<EnvPoint> points;  // reused for every envelope
    for (const TrackOut& receiver : tracks) {
        for (const Receive& receive : receiver.receives) {
            if (receive.isMainOutput) continue;
            const bool known = receive.src >= 0 && At(receive.src) < tracks.size();
            if (!known || receive.src == receiver.index) {
                Warn("A send from an unknown track was skipped");
                continue;
            }
            if (!rings.Keep(receive.src, receiver.index)) {
                Warn("A send that would form a feedback loop was skipped");
                continue;
            }
            WriteSend(tracks[At(receive.src)], receiver, receive, points);
        }
    }
}

void Exporter::SetDestination(const TrackOut& track, int out) {
    const TrackOut& to = out == static_cast<int>(tracks.size()) ? master : tracks[At(out)];
    pugi::xml_node channel = track.channelElement;
    channel.append_attribute("destination") = to.channelId.c_str();
}

void Exporter::WriteSend(TrackOut& sender, const TrackOut& receiver, const Receive& receive,
                         std::vector<EnvPoint>& points) {
    pugi::xml_node sends = sender.channelElement.child("Sends");
    if (!sends) sends = sender.channelElement.insert_child_before("Sends", sender.volumeElement);
    pugi::xml_node send = sends.append_child("Send");
    send.append_attribute("destination") = receiver.channelId.c_str();
    send.append_attribute("type") = receive.mode == 0 ? "post" : "pre";
    if (receive.mode == 1) Warn("Pre-FX sends were exported as pre-fader sends");
    if (receive.srcChan != 0) {
        Warn(
            "Sends from other channels than 1/2 (multi-output instruments, MIDI-only "
            "sends) were exported as sends of the whole track");
    }
    AppendId(send);

    pugi::xml_node enable = send.append_child("Enable");
    enable.append_attribute("value") = receive.mute ? "false" : "true";
    const std::string enableId = NewId();
    enable.append_attribute("id") = enableId.c_str();

    pugi::xml_node pan = send.append_child("Pan");
    pan.append_attribute("unit") = "normalized";
    pan.append_attribute("min") = "0";
    pan.append_attribute("max") = "1";
    // The scan reads only finite numbers; a NaN would slip through the clamp, so the record is
    // not trusted blindly.
    const double panValue =
        std::isfinite(receive.pan) ? std::min(1.0, std::max(-1.0, receive.pan)) : 0.0;
    AppendNumberAttribute(pan, "value", (panValue + 1) * 0.5);
    const std::string panId = NewId();
    pan.append_attribute("id") = panId.c_str();

    pugi::xml_node volume = send.append_child("Volume");
    volume.append_attribute("unit") = "linear";
    volume.append_attribute("min") = "0";
    // A gain below 0 means silence; the element's range starts at 0.
    const double gain = std::isfinite(receive.volume) ? std::max(receive.volume, 0.0) : 1.0;
    AppendNumberAttribute(volume, "max", std::max(gain, 2.0));
    AppendNumberAttribute(volume, "value", gain);
    const std::string volumeId = NewId();
    volume.append_attribute("id") = volumeId.c_str();

    // The send's automation lives in the sending track's lanes.
    if (ReadEnvelope(receive.volEnv, points)) {
        AddPoints(sender, volumeId, "linear", points, Identity, false);
    }
    if (ReadEnvelope(receive.panEnv, points)) {
        AddPoints(sender, panId, "normalized", points, PanEnvelopeValue, false);
    }
    if (ReadEnvelope(receive.muteEnv, points)) {
        AddPoints(sender, enableId, nullptr, points, Identity, true);
    }
}

}  // namespace dawp
