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
// off from the master. So no
// route that closes a loop is made: an output that would do it keeps the main
// send, a send that would do it is skipped, each with a warning. A route put
// off for that reason is tried again once the rest of the routing is in place,
// because a later output can switch off the main send the loop went through.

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
const char kMasterSend[] =
    "Sends from or to the master channel are not possible in REAPER and were skipped";
const char kVcaSend[] = "A send to a VCA channel was skipped";
const char kOutputLoop[] =
    "Output routing that would form a feedback loop was replaced by the master or parent folder";
const char kSendLoop[] = "A send that would form a feedback loop was skipped";

// Bitwig writes send levels as a linear gain of at most 1 that stands for
// -inf..+12 dB on its send knobs: full scale is +12 dB.
constexpr double kBitwigSendFactor = 3.9810717055349722;  // 10^(12/20)

// The audio paths between tracks as they stand: a track feeds its parent
// folder while its main send is on, and the destination of every receive it
// has. Feeding the master leads nowhere further (the master sends to no
// track), so the master is no node here.
class SignalGraph {
public:
  explicit SignalGraph(const std::vector<Track>& tracks)
      : tracks_(tracks),
        feeds_(tracks.size()),
        inbound_(tracks.size(), 0),
        seen_(tracks.size(), 0) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].mainSend && tracks[i].parent >= 0) ++inbound_[size_t(tracks[i].parent)];
      for (const Receive& receive : tracks[i].receives) AddFeed(receive.source, int(i));
    }
  }

  // Whether a new path from `source` to `destination` would close a loop:
  // whether `destination` already reaches `source`.
  bool WouldLoop(int source, int destination) {
    // A track that nothing feeds yet cannot be reached. This answers most
    // checks at once, among them every link of a long chain of outputs
    // written in document order.
    if (inbound_[size_t(source)] == 0) return false;
    // Depth-first over the paths from `destination`, each track at most once:
    // an explicit stack, so a chain of any length costs no call depth.
    if (++generation_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      generation_ = 1;
    }
    stack_.clear();
    stack_.push_back(destination);
    seen_[size_t(destination)] = generation_;
    while (!stack_.empty()) {
      const int track = stack_.back();
      stack_.pop_back();
      if (track == source) return true;
      const Track& record = tracks_[size_t(track)];
      if (record.mainSend && record.parent >= 0) Visit(record.parent);
      for (int next : feeds_[size_t(track)]) Visit(next);
    }
    return false;
  }

  // `source` stops feeding its parent folder (call before clearing mainSend).
  void MainSendOff(int source) {
    const Track& record = tracks_[size_t(source)];
    if (record.mainSend && record.parent >= 0) --inbound_[size_t(record.parent)];
  }

  // `source` now also feeds `destination` through a receive.
  void AddFeed(int source, int destination) {
    feeds_[size_t(source)].push_back(destination);
    ++inbound_[size_t(destination)];
  }

private:
  void Visit(int track) {
    if (seen_[size_t(track)] == generation_) return;
    seen_[size_t(track)] = generation_;
    stack_.push_back(track);
  }

  const std::vector<Track>& tracks_;
  std::vector<std::vector<int>> feeds_;  // track -> destinations of its receives
  std::vector<int> inbound_;             // paths into each track
  std::vector<unsigned> seen_;           // generation in which a track was visited
  unsigned generation_ = 0;
  std::vector<int> stack_;
};

// A route put off because it would have closed a loop.
struct PendingRoute {
  int source;
  int destination;
  pugi::xml_node send;  // null for a channel output
  bool done;
};

double AttrDouble(pugi::xml_node element, const char* name, double def) {
  double value = def;
  ParseDouble(element.attribute(name).value(), value);
  return value;
}

// The channel output of `source` as a receive on `destination`.
void RouteOutput(Converter& c, SignalGraph& graph, int source, int destination) {
  graph.MainSendOff(source);
  c.tracks[size_t(source)].mainSend = false;
  Receive receive;
  receive.source = source;
  c.tracks[size_t(destination)].receives.push_back(receive);
  graph.AddFeed(source, destination);
}

// The Send element `send` of `source` as a receive on `destination`, with its
// automation targets.
void RouteSend(Converter& c, SignalGraph& graph, int source, int destination,
               pugi::xml_node send) {
  Receive receive;
  receive.source = source;

  pugi::xml_node volume = send.child("Volume");
  double factor = 1;
  if (volume) {
    double max = 0;
    if (c.fromBitwig && std::string(volume.attribute("unit").value()) == "linear" &&
        ParseDouble(volume.attribute("max").value(), max) && max <= 1.0001) {
      factor = kBitwigSendFactor;
    }
    receive.volume =
        c.VolumeValue(volume, AttrDouble(volume, "value", 1.0), std::string()) * factor;
  }
  pugi::xml_node pan = send.child("Pan");
  if (pan) receive.pan = c.PanValue(pan, AttrDouble(pan, "value", 0.5), std::string());
  receive.mode = std::string(send.attribute("type").value()) == "pre" ? 3 : 0;
  receive.mute = !AttrBool(send.child("Enable"), "value", true);

  std::vector<Receive>& receives = c.tracks[size_t(destination)].receives;
  const int position = static_cast<int>(receives.size());
  receives.push_back(std::move(receive));
  graph.AddFeed(source, destination);

  // Automation of the send finds its receive by position, which never
  // changes once appended.
  ParamTarget target;
  target.track = destination;
  target.index = position;
  if (volume) {
    target.kind = kTargetSendVolume;
    target.node = volume;
    target.scale = factor;
    RegisterId(c.targets, volume.attribute("id").value(), target);
  }
  if (pan) {
    target.kind = kTargetSendPan;
    target.node = pan;
    target.scale = 1;
    RegisterId(c.targets, pan.attribute("id").value(), target);
  }
}

// The Channel's "destination" of track `source` (never the master).
void ResolveOutput(Converter& c, SignalGraph& graph, std::vector<PendingRoute>& pending,
                   int source) {
  Track& record = c.tracks[size_t(source)];
  const std::string id = record.channel.attribute("destination").value();
  if (id.empty()) return;
  const int* found = FindId(c.channelIds, id);
  if (!found) {
    c.Warn(kUnknownOutput);
    return;
  }
  const int destination = *found;
  if (destination == -1) return;  // the master: what the main send does already
  if (c.tracks[size_t(destination)].isVca) {
    // A VCA controls its members' levels; it carries no audio. The members
    // are grouped once the project is loaded.
    if (!record.isVca) c.vcaMembers[destination].push_back(source);
    return;
  }
  // An output to the parent folder is REAPER's main send as it stands.
  if (destination == source || destination == record.parent) return;
  if (graph.WouldLoop(source, destination)) {
    pending.push_back({source, destination, pugi::xml_node(), false});
    return;
  }
  RouteOutput(c, graph, source, destination);
}

// The "Send" children of the channel's "Sends", in document order; `source`
// is -1 for the master.
void ResolveSends(Converter& c, SignalGraph& graph, std::vector<PendingRoute>& pending,
                  int source, pugi::xml_node channel) {
  for (pugi::xml_node send : channel.child("Sends").children("Send")) {
    const int* found = FindId(c.channelIds, send.attribute("destination").value());
    if (!found || *found == source) {
      c.Warn(kUnknownSend);
      continue;
    }
    const int destination = *found;
    if (source == -1 || destination == -1) {
      c.Warn(kMasterSend);
      continue;
    }
    if (c.tracks[size_t(destination)].isVca) {
      c.Warn(kVcaSend);
      continue;
    }
    if (graph.WouldLoop(source, destination)) {
      pending.push_back({source, destination, send, false});
      continue;
    }
    RouteSend(c, graph, source, destination, send);
  }
}

}  // namespace

void Converter::ApplyRouting() {
  SignalGraph graph(tracks);
  std::vector<PendingRoute> pending;

  if (hasMaster) ResolveSends(*this, graph, pending, -1, master.channel);
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!tracks[i].channel) continue;
    ResolveOutput(*this, graph, pending, int(i));
    ResolveSends(*this, graph, pending, int(i), tracks[i].channel);
  }

  // Routes that would have closed a loop, tried again until none more can be
  // made: an output switched off later may have broken the path back. Every
  // route is checked against the paths as they stand, so none closes a loop.
  for (bool progress = !pending.empty(); progress;) {
    progress = false;
    for (PendingRoute& route : pending) {
      if (route.done || graph.WouldLoop(route.source, route.destination)) continue;
      if (route.send)
        RouteSend(*this, graph, route.source, route.destination, route.send);
      else
        RouteOutput(*this, graph, route.source, route.destination);
      route.done = true;
      progress = true;
    }
  }
  for (const PendingRoute& route : pending)
    if (!route.done) Warn(route.send ? kSendLoop : kOutputLoop);
}

}  // namespace dawp
