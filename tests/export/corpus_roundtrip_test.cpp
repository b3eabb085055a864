// Both directions on the real files of the corpus: a REAPER project exported to DAWproject and
// imported back, and a DAWproject archive imported and exported again, keep what both halves
// carry: tracks and their names in order, folders, channel volume, pan, mute, solo, colour and
// channel count, main sends and receives, tempo and time signature. Where the format cannot carry
// a value, the test expects what it becomes instead, with the reason beside the rule.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/roundtrip_support.h"
#include "import/convert.h"

namespace {

namespace fs = std::filesystem;

// Corpus files below `folder` whose names end in one of `extensions`, relative to the corpus
// folder and sorted, so the cases keep their names from run to run.
std::vector<std::string> CorpusFiles(const std::string& folder,
                                     const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    const fs::path base = fs::path(VB_CORPUS_DIR);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(base / folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string ext = it->path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        files.push_back(fs::relative(it->path(), base).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string CaseName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

bool Near(double a, double b) {
    const double diff = std::fabs(a - b);
    return diff <= 1e-12 || diff <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// REAPER project text -> DAWproject -> REAPER project text

struct Recv {
    int src = 0;
    int mode = 0;
    double volume = 1;
    double pan = 0;
    bool mute = false;
    bool plain = false;     // unity, post-fader, stereo, unautomated: can stand for a main output
    bool isOutput = false;  // stands for its sender's main output
};

struct Chan {
    std::string name;
    int depth = 0;
    int parent = -2;
    double volume = 1;
    double pan = 0;
    bool mute = false;
    bool solo = false;
    uint32_t colour = 0;  // 0 = no PEAKCOL line
    int channels = 2;
    bool mainSend = true;
    std::vector<Recv> receives;
};

struct Project {
    double bpm = 120;
    int numerator = 4;
    int denominator = 4;
    Chan master;
    std::vector<Chan> tracks;
};

uint32_t Colour(const dawp::RppNode* line) {
    return line != nullptr ? static_cast<uint32_t>(line->Int(1, 0)) : 0;
}

// What a project text says, read the way the export reads it: folder levels from ISBUS (a folder
// opens after its own track; a closing track is still inside and closes at most the open levels),
// receives with the envelopes that follow their AUXRECV line.
Project ReadRpp(const std::string& text) {
    Project p;
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    if (const dawp::RppNode* tempo = root.Child("TEMPO")) {
        p.bpm = tempo->Num(1, 120);
        p.numerator = tempo->Int(2, 4);
        p.denominator = tempo->Int(3, 4);
    }
    if (const dawp::RppNode* v = root.Child("MASTER_VOLUME")) {
        p.master.volume = v->Num(1, 1);
        p.master.pan = v->Num(2, 0);
    }
    if (const dawp::RppNode* ms = root.Child("MASTERMUTESOLO")) {
        p.master.mute = (ms->Int(1, 0) & 1) != 0;
        p.master.solo = (ms->Int(1, 0) & 2) != 0;
    }
    if (const dawp::RppNode* nch = root.Child("MASTER_NCH")) p.master.channels = nch->Int(1, 2);
    p.master.colour = Colour(root.Child("MASTERPEAKCOL"));

    std::vector<int> open;  // indexes of the open folders
    for (const dawp::RppNode* t : root.Children("TRACK")) {
        Chan c;
        if (const dawp::RppNode* name = t->Child("NAME")) c.name = name->Token(1);
        if (const dawp::RppNode* v = t->Child("VOLPAN")) {
            c.volume = v->Num(1, 1);
            c.pan = v->Num(2, 0);
        }
        if (const dawp::RppNode* ms = t->Child("MUTESOLO")) {
            c.mute = ms->Int(1, 0) != 0;
            c.solo = ms->Int(2, 0) != 0;
        }
        c.colour = Colour(t->Child("PEAKCOL"));
        if (const dawp::RppNode* nch = t->Child("NCHAN")) c.channels = nch->Int(1, 2);
        if (const dawp::RppNode* ms = t->Child("MAINSEND")) c.mainSend = ms->Int(1, 1) != 0;
        for (const dawp::RppNode& line : t->children) {
            const std::string_view key = line.Token(0);
            if (key == "AUXRECV") {
                Recv r;
                r.src = line.Int(1, 0);
                r.mode = line.Int(2, 0);
                r.volume = line.Num(3, 1);
                r.pan = line.Num(4, 0);
                r.mute = line.Int(5, 0) != 0;
                r.plain = r.mode == 0 && std::fabs(r.volume - 1) < 1e-6 &&
                          std::fabs(r.pan) < 1e-6 && !r.mute && line.Int(8, 0) == 0 &&
                          line.Int(9, 0) == 0;
                c.receives.push_back(r);
            } else if ((key == "AUXVOLENV" || key == "AUXPANENV" || key == "AUXMUTEENV") &&
                       !c.receives.empty()) {
                c.receives.back().plain = false;
            }
        }
        const dawp::RppNode* isBus = t->Child("ISBUS");
        const int a = isBus != nullptr ? isBus->Int(1, 0) : 0;
        const int b = isBus != nullptr ? isBus->Int(2, 0) : 0;
        c.depth = static_cast<int>(open.size());
        c.parent = open.empty() ? -2 : open.back();
        p.tracks.push_back(c);
        if (a == 1) {
            open.push_back(static_cast<int>(p.tracks.size()) - 1);
        } else if (a == 2 && b < 0) {
            const size_t levels = b == INT_MIN ? 1 : static_cast<size_t>(-static_cast<long>(b));
            open.resize(open.size() - std::min(open.size(), levels));
        }
    }
    return p;
}

// The original project as it should come back from a DAWproject archive.
Project AfterRoundTrip(Project p) {
    // The format has no solo on the master channel.
    p.master.solo = false;
    const int n = static_cast<int>(p.tracks.size());
    auto channel = [](Chan& c) {
        // Only a colour with REAPER's "colour set" bit is a colour; the export writes its RGB
        // and the import sets that bit again. The bits above it are not part of the colour.
        c.colour = (c.colour & 0x1000000u) != 0 ? (c.colour & 0x1FFFFFFu) : 0;
        // A REAPER track has an even number of channels, at least 2: the import raises an odd
        // count (3 is exported as 3) to the next even one.
        if (c.channels < 3) {
            c.channels = 2;
        } else if (c.channels % 2 != 0) {
            ++c.channels;
        }
        // A channel's pan in the format is 0..1, so a pan beyond hard left or right is clamped.
        c.pan = std::max(-1.0, std::min(1.0, c.pan));
    };
    channel(p.master);
    for (Chan& t : p.tracks) channel(t);

    // Main outputs. A track with its main send on feeds its folder or the master. A track whose
    // main send is off reaches the mix through its plain receive, which becomes its output and
    // comes back as it was, with the main send off; when that receive is on its own folder, the
    // output is the folder, which REAPER says with the main send. Without a plain receive the
    // channel has no output in the format, and a channel without one is read back as feeding
    // its folder or the master. (The export's choice among several plain receives, and rings of
    // outputs, are covered by the routing tests with built fixtures; these files have neither.)
    std::vector<int> output(static_cast<size_t>(n), -1);  // a track index; -1 is the master
    for (int s = 0; s < n; ++s) {
        Chan& sender = p.tracks[s];
        output[s] = sender.parent >= 0 ? sender.parent : -1;
        if (sender.mainSend) continue;
        std::vector<std::pair<int, size_t>> candidates;
        for (int d = 0; d < n; ++d) {
            const std::vector<Recv>& rs = p.tracks[d].receives;
            for (size_t i = 0; i < rs.size(); ++i) {
                if (rs[i].src == s && rs[i].plain) candidates.emplace_back(d, i);
            }
        }
        if (candidates.empty()) {
            sender.mainSend = true;
            output[s] = -1;  // no path to any track when the export looks for rings
            continue;
        }
        if (candidates.size() > 1) {
            ADD_FAILURE() << "track " << s << " '" << sender.name
                          << "' has several unity receives to choose its output from; this test "
                             "does not model that choice";
            continue;
        }
        const int d = candidates[0].first;
        std::vector<Recv>& rs = p.tracks[d].receives;
        output[s] = d;
        if (d == sender.parent) {
            sender.mainSend = true;
            rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(candidates[0].second));
        } else {
            rs[candidates[0].second].isOutput = true;
        }
    }

    // Sends, in the order the export takes them: by receiving track, then by AUXRECV line.
    std::vector<std::vector<int>> sendsTo(static_cast<size_t>(n));  // kept sends, by sender
    const auto reaches = [&](int from, int target) {
        std::vector<bool> seen(static_cast<size_t>(n), false);
        std::vector<int> stack{from};
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            if (u == target) return true;
            if (u < 0 || seen[u]) continue;
            seen[u] = true;
            stack.push_back(output[u]);
            stack.insert(stack.end(), sendsTo[u].begin(), sendsTo[u].end());
        }
        return false;
    };
    for (int d = 0; d < n; ++d) {
        std::vector<Recv> kept;
        for (Recv r : p.tracks[d].receives) {
            if (!r.isOutput) {
                // A receive from no track, or from the receiving track itself, is not exported.
                if (r.src < 0 || r.src >= n || r.src == d) continue;
                // Nor is a send that would close a ring of routing (a feedback path that many
                // programs cannot play): two tracks sending to each other keep one send.
                if (reaches(d, r.src)) continue;
                sendsTo[r.src].push_back(d);
            }
            // The format knows post-fader and pre-fader sends only: pre-FX (1) and every other
            // pre-fader kind come back as REAPER's pre-fader mode 3.
            if (r.mode != 0) r.mode = 3;
            r.pan = std::max(-1.0, std::min(1.0, r.pan));
            kept.push_back(r);
        }
        p.tracks[d].receives = kept;
    }
    return p;
}

// The format lists sends under their sender, so a track's receives come back grouped by source:
// compare them in one order on both sides.
std::vector<Recv> Sorted(std::vector<Recv> rs) {
    auto key = [](const Recv& r) {
        return std::make_tuple(r.src, r.mode, r.mute, r.volume, r.pan);
    };
    std::sort(rs.begin(), rs.end(),
              [&key](const Recv& x, const Recv& y) { return key(x) < key(y); });
    return rs;
}

void CompareChannel(const Chan& want, const Chan& got, const std::string& who) {
    EXPECT_EQ(got.name, want.name) << who << ": name";
    EXPECT_EQ(got.depth, want.depth) << who << ": folder depth";
    EXPECT_EQ(got.parent, want.parent) << who << ": parent folder";
    EXPECT_TRUE(Near(got.volume, want.volume))
        << who << ": volume " << got.volume << ", want " << want.volume;
    EXPECT_TRUE(Near(got.pan, want.pan)) << who << ": pan " << got.pan << ", want " << want.pan;
    EXPECT_EQ(got.mute, want.mute) << who << ": mute";
    EXPECT_EQ(got.solo, want.solo) << who << ": solo";
    EXPECT_EQ(got.colour, want.colour) << who << ": colour";
    EXPECT_EQ(got.channels, want.channels) << who << ": channel count";
    EXPECT_EQ(got.mainSend, want.mainSend) << who << ": main send";
    const std::vector<Recv> w = Sorted(want.receives);
    const std::vector<Recv> g = Sorted(got.receives);
    ASSERT_EQ(g.size(), w.size()) << who << ": receive count";
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string r = who + ": receive from " + std::to_string(w[i].src);
        EXPECT_EQ(g[i].src, w[i].src) << r << ": source";
        EXPECT_EQ(g[i].mode, w[i].mode) << r << ": mode";
        EXPECT_TRUE(Near(g[i].volume, w[i].volume)) << r << ": volume " << g[i].volume;
        EXPECT_TRUE(Near(g[i].pan, w[i].pan)) << r << ": pan " << g[i].pan;
        EXPECT_EQ(g[i].mute, w[i].mute) << r << ": mute";
    }
}

class RppRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RppRoundTrip, KeepsTracksChannelsRoutingAndTempo) {
    const std::string text = exporttest::ReadText(exporttest::CorpusPath(GetParam()));
    ASSERT_FALSE(text.empty());
    const std::string back = exporttest::RoundTrip(text);
    ASSERT_FALSE(back.empty());

    const Project want = AfterRoundTrip(ReadRpp(text));
    const Project got = ReadRpp(back);
    EXPECT_TRUE(Near(got.bpm, want.bpm)) << "tempo " << got.bpm << ", want " << want.bpm;
    EXPECT_EQ(got.numerator, want.numerator) << "signature numerator";
    EXPECT_EQ(got.denominator, want.denominator) << "signature denominator";
    CompareChannel(want.master, got.master, "master");
    ASSERT_EQ(got.tracks.size(), want.tracks.size()) << "track count";
    for (size_t i = 0; i < want.tracks.size(); ++i) {
        CompareChannel(want.tracks[i], got.tracks[i],
                       "track " + std::to_string(i) + " '" + want.tracks[i].name + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RppRoundTrip,
                         testing::ValuesIn(CorpusFiles("rpp", {".rpp", ".RPP"})), CaseName);

// ---------------------------------------------------------------------------------------------
// DAWproject -> REAPER project text -> DAWproject

struct XmlChannel {
    std::string name;
    int depth = 0;  // enclosing folder Tracks
    double volume = 1;
    double pan = 0;
    bool mute = false;
    bool solo = false;
};

struct XmlProject {
    double bpm = 120;
    int numerator = 4;
    int denominator = 4;
    XmlChannel master;
    std::vector<XmlChannel> tracks;
};

double Attr(pugi::xml_node node, const char* name, double def) {
    pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_double(def) : def;
}

// A channel's level as linear gain and its pan as -1..1, from the units these files use.
void ReadChannel(pugi::xml_node channel, XmlChannel& c, const std::string& who) {
    if (pugi::xml_node v = channel.child("Volume")) {
        const std::string unit = v.attribute("unit").value();
        const double value = Attr(v, "value", 1);
        if (unit == "linear") {
            c.volume = value;
        } else if (unit == "decibel") {
            c.volume = std::pow(10.0, value / 20);
        } else {
            ADD_FAILURE() << who << ": volume unit '" << unit << "' not read by this test";
        }
    }
    if (pugi::xml_node pan = channel.child("Pan")) {
        const std::string unit = pan.attribute("unit").value();
        if (unit == "normalized") {
            const double lo = Attr(pan, "min", 0);
            const double hi = Attr(pan, "max", 1);
            c.pan = (Attr(pan, "value", 0.5) - lo) / (hi - lo) * 2 - 1;
        } else {
            ADD_FAILURE() << who << ": pan unit '" << unit << "' not read by this test";
        }
    }
    const auto flag = [](pugi::xml_attribute a) {
        const std::string v = a.value();
        return v == "true" || v == "1";
    };
    c.mute = flag(channel.child("Mute").attribute("value"));
    c.solo = flag(channel.attribute("solo"));
}

bool IsFolder(pugi::xml_node track) {
    const std::string type = std::string(" ") + track.attribute("contentType").value() + " ";
    return type.find(" tracks ") != std::string::npos || track.child("Track");
}

// The tracks of a Structure in document order (pugixml walks it without recursion). The first
// top-level, non-folder Track (or bare Channel) with a master channel is the master.
XmlProject ReadProjectXml(const std::string& xml) {
    XmlProject p;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    EXPECT_TRUE(parsed) << parsed.description();
    pugi::xml_node project = doc.child("Project");
    pugi::xml_node transport = project.child("Transport");
    p.bpm = Attr(transport.child("Tempo"), "value", 120);
    p.numerator = static_cast<int>(Attr(transport.child("TimeSignature"), "numerator", 4));
    p.denominator = static_cast<int>(Attr(transport.child("TimeSignature"), "denominator", 4));

    struct Walker : pugi::xml_tree_walker {
        XmlProject* p = nullptr;
        bool haveMaster = false;
        bool for_each(pugi::xml_node& node) override {
            const std::string tag = node.name();
            const bool top = std::string(node.parent().name()) == "Structure";
            if (tag != "Track" && !(tag == "Channel" && top)) return true;
            pugi::xml_node channel = tag == "Track" ? node.child("Channel") : node;
            XmlChannel c;
            c.name = node.attribute("name").value();
            for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
                if (std::string(up.name()) == "Track") ++c.depth;
            }
            ReadChannel(channel, c, "'" + c.name + "'");
            if (top && !haveMaster && std::string(channel.attribute("role").value()) == "master" &&
                (tag == "Channel" || !IsFolder(node))) {
                haveMaster = true;
                p->master = c;
            } else {
                p->tracks.push_back(c);
            }
            return true;
        }
    } walker;
    walker.p = &p;
    project.child("Structure").traverse(walker);
    return p;
}

std::string ProjectXmlOf(const std::string& archive) {
    std::vector<exporttest::ZipItem> items;
    EXPECT_TRUE(exporttest::ReadZip(archive, items)) << archive;
    for (const exporttest::ZipItem& item : items) {
        if (item.name == "project.xml") return item.data;
    }
    ADD_FAILURE() << "no project.xml in " << archive;
    return std::string();
}

void CompareXmlChannel(const XmlChannel& want, const XmlChannel& got, const std::string& who) {
    EXPECT_EQ(got.name, want.name) << who << ": name";
    EXPECT_EQ(got.depth, want.depth) << who << ": folder depth";
    EXPECT_TRUE(Near(got.volume, want.volume))
        << who << ": volume " << got.volume << ", want " << want.volume;
    EXPECT_TRUE(Near(got.pan, want.pan)) << who << ": pan " << got.pan << ", want " << want.pan;
    EXPECT_EQ(got.mute, want.mute) << who << ": mute";
    EXPECT_EQ(got.solo, want.solo) << who << ": solo";
}

class DawProjectRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(DawProjectRoundTrip, KeepsTracksChannelsAndTempo) {
    const std::string path = exporttest::CorpusPath(GetParam());
    exporttest::TempDir dir;
    vbtest::VectorSink sink;
    dawp::ConvertOptions importOptions;
    importOptions.mediaDir = dir / "media";
    dawp::ConvertReport importReport;
    std::string error;
    ASSERT_TRUE(dawp::ConvertDawProject(path, sink, importOptions, importReport, error)) << error;

    const std::string archive = dir / "again.dawproject";
    dawp::ExportOptions exportOptions;
    exportOptions.embedMedia = false;
    dawp::ExportReport exportReport;
    ASSERT_TRUE(
        dawp::ExportDawProject(JoinLines(sink.lines), archive, exportOptions, exportReport, error))
        << error;

    XmlProject want = ReadProjectXml(ProjectXmlOf(path));
    const XmlProject got = ReadProjectXml(ProjectXmlOf(archive));
    // The tempo at the start comes back as the Transport's tempo. Where the file's tempo
    // automation starts at another tempo, that one is the project's tempo in REAPER, and REAPER
    // holds at most 960 BPM. openDAW 0.1 maps its tempo points from 0..1 onto 30..180 BPM
    // although they are BPM already (150 BPM is written as 22530), so this file starts at the
    // top of REAPER's range, and the import says so in a warning.
    if (GetParam() == "dawproject/opendaw-0.1_tape-tempo-automation-float-wav.dawproject") {
        want.bpm = 960;
        EXPECT_NE(std::find(importReport.warnings.begin(), importReport.warnings.end(),
                            "A tempo outside 1 to 960 BPM was kept within that range (6x)"),
                  importReport.warnings.end());
    }
    EXPECT_TRUE(Near(got.bpm, want.bpm)) << "tempo " << got.bpm << ", want " << want.bpm;
    EXPECT_EQ(got.numerator, want.numerator) << "signature numerator";
    EXPECT_EQ(got.denominator, want.denominator) << "signature denominator";
    XmlChannel master = want.master;
    master.name = "Master";  // the export names the master channel's track "Master"
    CompareXmlChannel(master, got.master, "master");
    ASSERT_EQ(got.tracks.size(), want.tracks.size()) << "track count";
    for (size_t i = 0; i < want.tracks.size(); ++i) {
        CompareXmlChannel(want.tracks[i], got.tracks[i],
                          "track " + std::to_string(i) + " '" + want.tracks[i].name + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DawProjectRoundTrip,
                         testing::ValuesIn(CorpusFiles("dawproject", {".dawproject"})), CaseName);

}  // namespace
