#include "import/converter.h"

#include <cstring>

#include "core/number_text.h"
#include "import/xml_read.h"

namespace dawp {

namespace {

const char kMetadataUnreadable[] =
    "metadata.xml could not be parsed; the song's title, artist and other details were not "
    "imported";

const char kMetadataTooLarge[] =
    "metadata.xml is too large to read; the song's title, artist and other details were not "
    "imported";

// How many tracks ahead the channel step fetches a channel.
constexpr size_t kChannelsAhead = 4;

}  // namespace

const char kProjectLimitCut[] =
    "The project is larger than one import can hold (1 GiB of project text); the rest of it was "
    "left out";

pugi::xml_node LoadSongMetadata(pugi::xml_node projectRoot, const std::vector<uint8_t>& metadataXml,
                                pugi::xml_document& doc, bool* unreadable) {
    doc.reset();
    if (unreadable) *unreadable = false;
    if (!metadataXml.empty()) {
        if (doc.load_buffer(metadataXml.data(), metadataXml.size(), pugi::parse_default,
                            pugi::encoding_auto)) {
            return doc.child("MetaData");
        }
        // A broken metadata.xml counts as absent: pugixml keeps the part it
        // parsed before the error, which must not pass for the song's metadata.
        doc.reset();
        if (unreadable) *unreadable = true;
    }
    pugi::xml_node embedded = projectRoot.child("xMetaData");
    if (!embedded) return pugi::xml_node();
    pugi::xml_node copy = doc.append_copy(embedded);
    copy.set_name("MetaData");
    return copy;
}

Converter::Converter(const ConvertOptions& opts, ConvertReport& rep)
    : options(&opts), report(&rep) {}

void Converter::Warn(const std::string& text) { WarnCounted(text); }

WarningCounter Converter::WarnCounted(const std::string& text) {
    // Warnings carry names from the file (plug-ins, devices, expressions, entries): the tally
    // shows them escaped, so that they cannot break or reorder the console line they are printed
    // on, and caps how many of each kind it shows.
    return lastWarning = CountWarning(warningCounts, text);
}

bool Converter::RefuseHold() {
    if (projectLeft >= 0) {
        projectLeft = -1;
        Warn(kProjectLimitCut);
    }
    return false;
}

void Converter::CountStructure(pugi::xml_node structure) {
    // Tracks nest in tracks; what lies below a Channel is never a track. The
    // walk reads little of each track, so it mostly waits for memory: what
    // follows a track is fetched ahead.
    FetchAhead nodesAhead;
    FetchAhead textAhead;
    ForEachElementBelow(structure, [&](pugi::xml_node element) {
        const char* name = element.name();
        if (name[0] == 'T' && std::strcmp(name, "Track") == 0) {
            ++trackElements;
            nodesAhead.Fetch(element.internal_object());
            textAhead.Fetch(name);
            return true;
        }
        if (name[0] == 'C' && std::strcmp(name, "Channel") == 0) ++channelElements;
        return false;
    });
}

bool Converter::Convert(EntryBytes&& projectXml, const std::vector<uint8_t>& metadataXml,
                        RppSink& sink, std::string& error) {
    BoundRepetition();
    projectLeft = projectLimit;
    const pugi::xml_parse_result parsed = document.Load(std::move(projectXml), liftNotes);
    if (document.Oversized()) {
        error =
            "project.xml is too large to import: once parsed, its elements and attributes "
            "would take more than " +
            FormatDouble(static_cast<double>(document.maxParsedBytes) / 1e9) + " GB of memory";
        return false;
    }
    return ConvertParsed(parsed, metadataXml, sink, error);
}

bool Converter::ConvertParsed(const pugi::xml_parse_result& parsed,
                              const std::vector<uint8_t>& metadataXml, RppSink& sink,
                              std::string& error) {
    // 1. project.xml parsed (encoding detected from the BOM / declaration).
    if (!parsed) {
        error = std::string("project.xml could not be parsed: ") + parsed.description();
        return false;
    }

    // 2. The root.
    pugi::xml_node root = document.Project();
    if (!root) {
        error = "project.xml has no <Project> element";
        return false;
    }

    // 3. Song metadata.
    //    metadata.xml is parsed only while its document fits in what the
    //    project's leaves of kMaxParsedBytes.
    pugi::xml_document metadataDoc;
    bool metadataUnreadable = false;
    const std::vector<uint8_t> none;
    const bool metadataFits = ParsedBytes(reinterpret_cast<const char*>(metadataXml.data()),
                                          metadataXml.size()) <= document.ParsedRoom();
    pugi::xml_node metadata =
        LoadSongMetadata(root, metadataFits ? metadataXml : none, metadataDoc, &metadataUnreadable);
    if (!metadataFits && !metadata) Warn(kMetadataTooLarge);
    if (metadataUnreadable && !metadata) Warn(kMetadataUnreadable);

    // 4. Offset of the whole timeline, in seconds.
    timeOffset = 0;
    double offset = 0;
    if (AttrNumber(root, "xTimeOffset", offset)) timeOffset = offset;

    // 5. Source application. The report's text carries the version; the member,
    //    used to recognise the writer's quirks, does not.
    pugi::xml_node app = root.child("Application");
    application = app.attribute("name").value();
    fromBitwig = application.find("Bitwig") != std::string::npos;
    report->application = application;
    pugi::xml_attribute version = app.attribute("version");
    if (version) report->application += std::string(" ") + version.value();

    // 6. The Track and Channel elements of the structure, for sizing its
    //    records. The ids are indexed at the first lookup (see
    //    ProjectDocument::ElementById).
    CountStructure(root.child("Structure"));

    // 7. Time unit of the arrangement.
    pugi::xml_node arrangement = root.child("Arrangement");
    arrangementInBeats =
        std::strcmp(arrangement.child("Lanes").attribute("timeUnit").value(), "seconds") != 0;

    // 8. Tempo and time signature: base tempo and signature from Transport, the
    //    tempo map and signature points, and tempoId / signatureId registered
    //    as parameter targets.
    BuildTempoMap(arrangement);

    // 9. Tracks, folders, master and VCAs; the last of their ids is
    //    registered (trackIds and channelIds are sealed at their first lookup).
    AddStructure(root.child("Structure"), 0, -2, pugi::xml_node());

    // 10. Channels: the master first, then every track with a Channel element,
    //     in index order. Each registers up to three targets (volume, pan,
    //     mute); the map is sized for them at once.
    targets.ReserveMore(3 * (tracks.size() + 1));
    if (hasMaster) ApplyChannel(-1, master.channel, true);
    for (size_t i = 0; i < tracks.size(); ++i) {
        // The channel, its attributes and children, which pugixml places after
        // it: far beyond the caches in a large project.
        if (i + kChannelsAhead < tracks.size())
            Prefetch(tracks[i + kChannelsAhead].channel.internal_object(), 0, 1024);
        if (tracks[i].channel) ApplyChannel(int(i), tracks[i].channel, !tracks[i].inactive);
    }

    // 11. Routing and sends; the last automation target is registered
    //     (targets are sealed at their first lookup).
    ApplyRouting();

    // 12. Timeline: a fresh View with beats = arrangementInBeats; Walk over the
    //     Arrangement's Lanes (track -2, no MIDI collector, depth 0).
    View view;
    view.beats = arrangementInBeats;
    if (pugi::xml_node lanes = arrangement.child("Lanes")) Walk(lanes, -2, view, nullptr, 0);

    // 13. Markers: MarkersLeaf over the Arrangement's Markers with a copy of
    //     that view, in the Markers element's own unit when it has one.
    if (pugi::xml_node arrangementMarkers = arrangement.child("Markers")) {
        View markerView = view;
        SwitchUnit(arrangementMarkers, markerView);
        MarkersLeaf(arrangementMarkers, markerView);
    }

    // 14. Scenes, only when the arrangement gave no items.
    if (itemCount == 0) ConvertScenes(root.child("Scenes"));

    // 15. Post-load work.
    CollectPostLoad();

    // 16. The project text: the only place where lines reach the sink.
    Emit(sink, metadata);

    // 17-18. Counts and the flattened warnings.
    report->tracks = static_cast<int>(tracks.size());
    report->items = itemCount;
    AppendWarnings(warningCounts, report->warnings);
    return true;
}

}  // namespace dawp
