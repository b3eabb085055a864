// Routing: each channel's output and its sends in REAPER's model.
//
// A DAWproject channel names one output (the Channel's "destination") and any
// number of sends. REAPER instead gives every track one main send, to its
// parent folder or the master, plus receives on the destination track. So an
// output to another track becomes a receive there with the source's main send
// off, an output to a VCA channel becomes a VCA membership, and each send
// becomes a receive with its own level, pan, pre/post mode and on/off state.
//
// Feedback. REAPER plays no routing loop unless feedback is allowed in its
// preferences, and a loop through main sends leaves every track on it cut
// off from the master. So no route that closes a loop is made: an output that
// would do it keeps the main send, a send that would do it is skipped, each
// with a warning.
//
// Where each loop is broken. Every wanted route (outputs and sends, in the
// order the channels are read) is first gathered, then the paths between tracks
// are taken as they would stand with all of them made: each route, and the main
// send of every track whose output is not routed elsewhere. The tracks that
// feed each other in a loop form one strongly connected group. A track whose
// output lies inside a group may lose that output and then feed its folder
// again, so its main send is counted as well; it may bring further outputs
// inside a group, whose main sends count in turn. The groups are taken with all
// of these in one pass, so the paths a walk sees include every path that a route
// it leaves out can open. Every loop lies inside one group.
//
// Within each group, a walk goes depth-first from the destination of the route
// read last among those inside the group, along the paths (main send first,
// then the routes in reading order). A route is not made, and not followed,
// where it leads to a track on the walk, or to a track whose main sends lead up
// to one: it would close a loop. Main sends are always followed; none leads to
// a track on the walk, since the route by which the walk came to its chain of
// main sends would have been refused. So a ring of outputs loses exactly its
// last link, and a main send is never cut. The walk never keeps a path back to
// a track still on it, so the paths it keeps among the tracks it reaches hold
// no loop, and each path it keeps from them into the group leads to a track it
// reached. Where it leaves tracks of the group unreached, another walk starts
// at the destination of the route read last among those between unreached
// tracks, and so on until no such route is left (main sends alone form no
// loop). Each track is entered once and each path followed or refused once,
// whatever the order of the routes; whether a route's destination leads up to
// a track on the walk is counted on a tree over the tracks' folder ranges, a
// logarithm per step. So the whole is O((tracks + routes) log tracks), with no
// second pass over any group.
//
// Last, a route left out that leads forward in an order of the paths made is
// made after all (it can close no loop). Where loops interlock, a route more
// than needed may still stay out; it is counted like the others.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"

namespace dawp {

namespace {

const char kUnknownOutput[] = "Output routing to an unknown channel was replaced by the master";
const char kUnknownSend[] = "A send to an unknown channel was skipped";
const char kSelfSend[] = "A send from a channel to itself was skipped";
const char kMasterSend[] =
    "Sends from or to the master channel are not possible in REAPER and were skipped";
const char kVcaSend[] = "A send to a VCA channel was skipped";
const char kOutputLoop[] =
    "Output routing that would form a feedback loop was replaced by the master or parent folder";
const char kSendLoop[] = "A send that would form a feedback loop was skipped";
const char kVcaToVca[] =
    "A VCA channel whose output is another VCA channel was not made a member of that VCA";
const char kFolderChildToMaster[] =
    "A track inside a folder whose output is the master was routed through its folder";

// Bitwig writes send levels as a linear gain of at most 1 that stands for
// -inf..+12 dB on its send knobs: full scale is +12 dB.
constexpr double kBitwigSendFactor = 3.9810717055349722;  // 10^(12/20)

// A route read from the file: a channel output (no send element) or a send.
struct WantedRoute {
    int source;
    int destination;
    pugi::xml_node send;  // null for a channel output
    bool made;            // false once it is left out to break a loop
};

// Finds the loops among the wanted routes and leaves out routes until there
// are none (see "Where each loop is broken" above).
class LoopBreaker {
public:
    LoopBreaker(const std::vector<Track>& tracks, std::vector<WantedRoute>& routes)
        : tracks_(tracks),
          routes_(routes),
          n_(tracks.size()),
          output_(n_, -1),
          suspect_(n_, 0),
          start_(n_ + 1, 0),
          order_(n_, -1),
          low_(n_, 0),
          group_(n_, -1),
          state_(n_, 0) {}

    void Run() {
        // The groups, with every main send that an output left out on a loop can open (FindGroups
        // adds each as it is found), then the paths again with those main sends.
        BuildEdges();
        FindGroups();
        BuildEdges();
        // The routes inside each group, in reading order (a group of one track holds none: no
        // route leads from a track to itself).
        std::vector<int> first(size_t(groupCount_) + 1, 0);
        bool loops = false;
        for (const WantedRoute& route : routes_) {
            const int g = group_[size_t(route.source)];
            if (g != group_[size_t(route.destination)]) continue;
            ++first[size_t(g) + 1];
            loops = true;
        }
        if (!loops) return;
        for (size_t g = 0; g < size_t(groupCount_); ++g) first[g + 1] += first[g];
        std::vector<int> inside(size_t(first.back()));
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (size_t r = 0; r < routes_.size(); ++r) {
            const int g = group_[size_t(routes_[r].source)];
            if (g == group_[size_t(routes_[r].destination)])
                inside[size_t(fill[size_t(g)]++)] = int(r);
        }
        PrepareChains();
        bool dropped = false;
        for (size_t g = 0; g < size_t(groupCount_); ++g) {
            // A walk from the destination of the route read last; where it leaves tracks of the
            // group unreached, another from the destination of the route read last among those
            // between unreached tracks, until none is left.
            for (int k = first[g + 1]; k-- > first[g];) {
                const WantedRoute& route = routes_[size_t(inside[size_t(k)])];
                if (state_[size_t(route.source)] == 0 && state_[size_t(route.destination)] == 0)
                    dropped |= Walk(int(g), route.destination);
            }
        }
        if (dropped) Restore();
    }

private:
    static constexpr int kMainSend = -1;  // an edge that is no route

    struct Edge {
        int to;
        int route;  // index into routes_, or kMainSend
    };

    // Routes left out that lead forward in an order of the paths as they
    // stand (each path leads from a track to one later in the order) close no
    // loop: they are made after all, in reading order. A route made keeps the
    // order valid, since it leads forward too, and an output that switches a
    // main send off only takes a path away. A route of a real loop always leads
    // backward and stays out.
    void Restore() {
        std::fill(suspect_.begin(), suspect_.end(), 0);
        BuildEdges();
        std::vector<int> in(n_, 0);
        for (const Edge& edge : edges_) ++in[size_t(edge.to)];
        std::vector<int> ready;
        for (size_t t = n_; t-- > 0;)
            if (in[t] == 0) ready.push_back(int(t));
        std::vector<int>& position = order_;  // reused: place of each track in the order
        int placed = 0;
        while (!ready.empty()) {
            const int t = ready.back();
            ready.pop_back();
            position[size_t(t)] = placed++;
            for (int e = start_[size_t(t)]; e < start_[size_t(t) + 1]; ++e)
                if (--in[size_t(edges_[size_t(e)].to)] == 0) ready.push_back(edges_[size_t(e)].to);
        }
        if (placed != int(n_)) return;  // no order: the paths still hold a loop
        for (WantedRoute& route : routes_) {
            if (!route.made &&
                position[size_t(route.source)] < position[size_t(route.destination)]) {
                route.made = true;
            }
        }
    }

    // Every track's paths out: its main send to the parent folder unless its
    // output goes elsewhere, then its routes in reading order.
    void BuildEdges() {
        std::fill(output_.begin(), output_.end(), -1);
        std::fill(start_.begin(), start_.end(), 0);
        for (size_t r = 0; r < routes_.size(); ++r) {
            const WantedRoute& route = routes_[r];
            if (!route.made) continue;
            if (!route.send) output_[size_t(route.source)] = int(r);
            ++start_[size_t(route.source) + 1];
        }
        for (size_t t = 0; t < n_; ++t)
            if (FeedsParent(t)) ++start_[t + 1];
        for (size_t t = 0; t < n_; ++t) start_[t + 1] += start_[t];
        edges_.assign(size_t(start_[n_]), Edge{0, 0});
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t t = 0; t < n_; ++t)
            if (FeedsParent(t)) edges_[size_t(fill[t]++)] = {tracks_[t].parent, kMainSend};
        for (size_t r = 0; r < routes_.size(); ++r) {
            const WantedRoute& route = routes_[r];
            if (route.made)
                edges_[size_t(fill[size_t(route.source)]++)] = {route.destination, int(r)};
        }
    }

    // Marks `track` suspect if its output is routed on a loop among the groups being taken and
    // its main send would feed its folder; called once its own paths are taken.
    bool Suspect(int track) {
        const int route = output_[size_t(track)];
        if (route < 0 || suspect_[size_t(track)]) return false;
        const int destination = routes_[size_t(route)].destination;
        if (order_[size_t(destination)] < 0 || group_[size_t(destination)] >= 0) return false;
        suspect_[size_t(track)] = 1;
        return FeedsParent(size_t(track));
    }

    bool FeedsParent(size_t track) const {
        return (output_[track] < 0 || suspect_[track]) && tracks_[track].mainSend &&
               tracks_[track].parent >= 0;
    }

    // Strongly connected groups (Tarjan), with an explicit stack. A track whose output is routed
    // on a loop (its destination still open, so leading back to the track) is marked suspect once
    // its own paths are taken, and its main send is taken as one path more. Whether a destination
    // leads back is settled by then: a group once closed gains no path later, since every track
    // it reaches is closed and decided too. So one pass finds the groups as they stand with every
    // main send that counts, as taking groups and main sends in turn until none is added would.
    void FindGroups() {
        std::fill(order_.begin(), order_.end(), -1);
        std::fill(group_.begin(), group_.end(), -1);
        groupCount_ = 0;
        int counter = 0;
        std::vector<int> open;                    // tracks not yet in a group
        std::vector<std::pair<int, int>> frames;  // track, next edge
        for (size_t root = 0; root < n_; ++root) {
            if (order_[root] >= 0) continue;
            auto enter = [&](int t) {
                order_[size_t(t)] = low_[size_t(t)] = counter++;
                open.push_back(t);
                frames.push_back({t, start_[size_t(t)]});
            };
            enter(int(root));
            while (!frames.empty()) {
                const int t = frames.back().first;
                const int next = frames.back().second;
                const int end = start_[size_t(t) + 1];
                if (next < end || (next == end && Suspect(t))) {
                    ++frames.back().second;
                    const int to = next < end ? edges_[size_t(next)].to : tracks_[size_t(t)].parent;
                    if (order_[size_t(to)] < 0) {
                        enter(to);
                    } else if (group_[size_t(to)] < 0) {
                        low_[size_t(t)] = std::min(low_[size_t(t)], order_[size_t(to)]);
                    }
                    continue;
                }
                frames.pop_back();
                if (!frames.empty()) {
                    const int up = frames.back().first;
                    low_[size_t(up)] = std::min(low_[size_t(up)], low_[size_t(t)]);
                }
                if (low_[size_t(t)] != order_[size_t(t)]) continue;
                const int g = groupCount_++;
                int member;
                do {
                    member = open.back();
                    open.pop_back();
                    group_[size_t(member)] = g;
                } while (member != t);
            }
        }
    }

    // For the test of a route against the walk (OnWalkAbove): where each track's folder ends in
    // the track order, and the folder above the last track that the track's chain of main sends
    // reaches (-1 if none). The tracks stand in document pre-order (AddStructure): a folder comes
    // before its tracks, and they follow it in one run.
    void PrepareChains() {
        end_.resize(n_);
        above_.resize(n_);
        for (size_t t = 0; t < n_; ++t) end_[t] = int(t) + 1;
        for (size_t t = n_; t-- > 0;) {
            const int parent = tracks_[t].parent;
            if (parent >= 0) end_[size_t(parent)] = std::max(end_[size_t(parent)], end_[t]);
        }
        for (size_t t = 0; t < n_; ++t) {
            const int parent = tracks_[t].parent;
            above_[t] = FeedsParent(t) ? above_[size_t(parent)] : std::max(parent, -1);
        }
        onWalk_.assign(n_ + 1, 0);
    }

    // The count of tracks on the walk is kept per folder range: a track on the walk counts for
    // every track of its own range (itself and what its folder holds).
    void CountOnWalk(int track, int delta) {
        for (size_t i = size_t(track) + 1; i <= n_; i += i & (~i + 1)) onWalk_[i] += delta;
        for (size_t i = size_t(end_[size_t(track)]) + 1; i <= n_; i += i & (~i + 1))
            onWalk_[i] -= delta;
    }
    // The tracks on the walk among `track` and the folders around it.
    int OnWalkAround(int track) const {
        int count = 0;
        for (size_t i = size_t(track) + 1; i > 0; i -= i & (~i + 1)) count += onWalk_[i];
        return count;
    }
    // Whether `track`, or a track its chain of main sends leads to, is on the walk.
    bool OnWalkAbove(int track) const {
        const int above = above_[size_t(track)];
        return OnWalkAround(track) > (above >= 0 ? OnWalkAround(above) : 0);
    }

    // Depth-first through group `g` from `root`, main sends first, then the routes in reading
    // order. A route is not made, and not followed, when it leads to a track on the walk or to one
    // whose main sends lead to a track on the walk. Returns whether a route was left out.
    bool Walk(int g, int root) {
        bool dropped = false;
        std::vector<std::pair<int, int>>& frames = frames_;  // track, next edge; empty here
        auto enter = [&](int t) {
            state_[size_t(t)] = 1;
            CountOnWalk(t, 1);
            frames.push_back({t, start_[size_t(t)]});
        };
        enter(root);
        while (!frames.empty()) {
            const int t = frames.back().first;
            const int next = frames.back().second;
            if (next >= start_[size_t(t) + 1]) {
                state_[size_t(t)] = 2;
                CountOnWalk(t, -1);
                frames.pop_back();
                continue;
            }
            ++frames.back().second;
            const Edge edge = edges_[size_t(next)];
            if (group_[size_t(edge.to)] != g || state_[size_t(edge.to)] == 2) continue;
            if (edge.route >= 0 && OnWalkAbove(edge.to)) {
                routes_[size_t(edge.route)].made = false;
                dropped = true;
                continue;
            }
            enter(edge.to);  // a main send never leads to a track on the walk
        }
        return dropped;
    }

    const std::vector<Track>& tracks_;
    std::vector<WantedRoute>& routes_;
    const size_t n_;
    std::vector<int> output_;    // track -> its output route still wanted, or -1
    std::vector<char> suspect_;  // track whose output lies on a loop: its main send counts too
    std::vector<int> start_;     // track -> first of its edges in edges_
    std::vector<Edge> edges_;
    std::vector<int> order_;  // Tarjan: visiting order, -1 = not yet
    std::vector<int> low_;
    std::vector<int> group_;  // track -> its group, -1 = not yet
    int groupCount_ = 0;
    std::vector<char> state_;  // walk: 0 new, 1 on the walk, 2 done
    std::vector<int> end_;     // track -> the first track after its folder
    std::vector<int> above_;   // track -> the folder above its chain of main sends, or -1
    std::vector<int> onWalk_;  // tracks on the walk, per folder range (a Fenwick tree)
    std::vector<std::pair<int, int>> frames_;  // walk: track, next edge
};

// The channel output of `source` as a receive on `destination`.
void MakeOutput(Converter& converter, int source, int destination) {
    converter.tracks[size_t(source)].mainSend = false;
    Receive receive;
    receive.source = source;
    converter.tracks[size_t(destination)].receives.push_back(receive);
}

// The Send element `send` of `source` as a receive on `destination`, with its
// automation targets.
void MakeSend(Converter& converter, int source, int destination, pugi::xml_node send) {
    Receive receive;
    receive.source = source;

    pugi::xml_node volume = send.child("Volume");
    double factor = 1;
    if (volume) {
        double max = 0;
        if (converter.fromBitwig && std::string(volume.attribute("unit").value()) == "linear" &&
            AttrNumber(volume, "max", max) && max <= 1.0001) {
            factor = kBitwigSendFactor;
        }
        receive.volume = converter.LevelGain(
            converter.VolumeValue(volume, AttrNumberOr(volume, "value", 1.0), std::string()) *
                factor,
            converter.VolumeValue(volume, 1.0, std::string()) * factor);
    }
    pugi::xml_node pan = send.child("Pan");
    if (pan) receive.pan = converter.PanValue(pan, AttrNumberOr(pan, "value", 0.5), std::string());
    receive.mode = std::string(send.attribute("type").value()) == "pre" ? 3 : 0;
    receive.mute = !AttrBool(send.child("Enable"), "value", true);

    std::vector<Receive>& receives = converter.tracks[size_t(destination)].receives;
    const int position = static_cast<int>(receives.size());
    receives.push_back(std::move(receive));

    // Automation of the send finds its receive by position, which never
    // changes once appended.
    ParamTarget target;
    target.track = destination;
    target.index = position;
    if (volume) {
        target.kind = kTargetSendVolume;
        target.node = volume;
        target.scale = factor;
        RegisterId(converter.targets, volume.attribute("id").value(), target);
    }
    if (pan) {
        target.kind = kTargetSendPan;
        target.node = pan;
        target.scale = 1;
        RegisterId(converter.targets, pan.attribute("id").value(), target);
    }
}

// The Channel's "destination" of track `source` (never the master).
void GatherOutput(Converter& converter, std::vector<WantedRoute>& routes, int source) {
    Track& record = converter.tracks[size_t(source)];
    const char* id = record.destination;
    if (!*id) return;
    const int* found = FindId(converter.channelIds.Sealed(), id);
    if (!found) {
        converter.Warn(kUnknownOutput);
        return;
    }
    const int destination = *found;
    if (destination == -1) {
        // REAPER sends a track inside a folder through that folder.
        if (record.parent >= 0) converter.Warn(kFolderChildToMaster);
        return;
    }
    if (converter.tracks[size_t(destination)].isVca) {
        // A VCA controls its members' levels; it carries no audio. The members
        // are grouped once the project is loaded. A VCA cannot follow another.
        if (record.isVca)
            converter.Warn(kVcaToVca);
        else
            converter.vcaMembers[destination].push_back(source);
        return;
    }
    // An output to the parent folder is REAPER's main send as it stands.
    if (destination == source || destination == record.parent) return;
    routes.push_back({source, destination, pugi::xml_node(), true});
}

// The "Send" children of the channel's "Sends" element `sends` (see
// Track::sends), in document order; `source` is -1 for the master.
void GatherSends(Converter& converter, std::vector<WantedRoute>& routes, int source,
                 pugi::xml_node sends) {
    for (pugi::xml_node send : sends.children("Send")) {
        const int* found =
            FindId(converter.channelIds.Sealed(), send.attribute("destination").value());
        if (!found) {
            converter.Warn(kUnknownSend);
            continue;
        }
        if (*found == source) {
            converter.Warn(kSelfSend);
            continue;
        }
        const int destination = *found;
        if (source == -1 || destination == -1) {
            converter.Warn(kMasterSend);
            continue;
        }
        if (converter.tracks[size_t(destination)].isVca) {
            converter.Warn(kVcaSend);
            continue;
        }
        routes.push_back({source, destination, send, true});
    }
}

}  // namespace

void Converter::ApplyRouting() {
    std::vector<WantedRoute> routes;
    if (hasMaster) GatherSends(*this, routes, -1, master.sends);
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].channel) continue;
        GatherOutput(*this, routes, int(i));
        GatherSends(*this, routes, int(i), tracks[i].sends);
    }

    // Without routes the folders' main sends alone close no loop.
    if (!routes.empty()) LoopBreaker(tracks, routes).Run();

    for (const WantedRoute& route : routes) {
        if (!route.made)
            Warn(route.send ? kSendLoop : kOutputLoop);
        else if (route.send)
            MakeSend(*this, route.source, route.destination, route.send);
        else
            MakeOutput(*this, route.source, route.destination);
    }
}

}  // namespace dawp
