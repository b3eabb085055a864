#pragma once
// The exporter's state and its steps. Internal to export/: the public entry is export/export.h.
//
// One Exporter lives on the stack of ExportDawProject for one export. It owns the parsed project
// and every record that points into it, and fills an ExportOutput that outlives it. Its steps are
// spread over the files of export/; Run (exporter.cpp) calls them in a fixed order, and that
// order fixes the element order and every id number of project.xml.
//
// Lifetimes follow from ownership: records hold `const RppNode*` into the exporter's own tree and
// pugi::xml_node handles into the output's documents. The tree and the records are members of one
// exporter, made and released with it (the tree, declared first, last); the output exists before
// the exporter is made and lives on after it. So no record outlives what it points at, and once
// the exporter is gone nothing is left that could read the tree.
//
// Text from the project (names, paths, metadata) must enter the documents only through
// SetTextAttribute / SetTextContent, which make it well-formed XML text (see XmlSafeText).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/keyed_hash.h"
#include "core/rpp.h"
#include "core/tempo_map.h"
#include "core/warnings.h"
#include "export/archive.h"
#include "export/export.h"
#include "interchange/audio_probe.h"
#include "interchange/builtin_devices.h"
#include "interchange/container.h"

namespace dawp {

// ---- Text entering the XML documents ------------------------------------------------------------

// `text` made fit for an XML 1.0 document, which REAPER project text does not guarantee: C0
// control bytes other than tab, line feed and carriage return are dropped (pugixml would write
// them as character references such as "&#27;", which XML forbids), every ill-formed UTF-8
// sequence becomes U+FFFD (one per maximal ill-formed subpart), and so do U+FFFE and U+FFFF, which
// XML does not allow either. Well-formed text comes back unchanged.
std::string XmlSafeText(const std::string& text);

// The length of the UTF-8 sequence that starts at text[i] (i < text.size()): a whole well-formed
// sequence (`valid` true; 1 for ASCII), or the maximal ill-formed part that starts there, at least
// one byte (`valid` false).
size_t Utf8Sequence(const std::string& text, size_t i, bool& valid);

// Appends the attribute `name` with XmlSafeText(text) as its value; returns the attribute.
pugi::xml_attribute SetTextAttribute(pugi::xml_node node, const char* name,
                                     const std::string& text);

// Sets the element's text content to XmlSafeText(text).
void SetTextContent(pugi::xml_node node, const std::string& text);

// Appends the attribute `name` with the number's text as FormatDouble writes it; returns the
// attribute. The text is made in a buffer on the stack, so a loop over many points allocates
// nothing but what the document itself holds.
pugi::xml_attribute AppendNumberAttribute(pugi::xml_node node, const char* name, double value);

// The name of a plug-in as it appears in its state file's name ("plugins/" + this + "-" + n + "."
// + extension): ASCII letters, digits and '-' are kept and every other ASCII byte becomes '_'; a
// well-formed UTF-8 character is kept whole, while an ill-formed sequence, a C1 control or
// U+FFFE/U+FFFF becomes one '_'. The result does not depend on the process's locale and is valid
// UTF-8 that XML carries unchanged.
std::string StateFileName(const std::string& name);

// A point of a REAPER pan envelope (+1 left .. -1 right, clamped to that range) as a value of a
// normalized pan lane (0 left .. 1 right). Track and send pan envelopes share it.
double PanEnvelopeValue(double v);

// ---- Records of the export ----------------------------------------------------------------------

// The import has records of its own named EnvPoint and Receive, and both halves end up in one
// binary (the plug-in, the tests). Two different classes with one qualified name break the one
// definition rule without any diagnostic: the linker keeps one copy of each inline member (vector
// copies, destructors) and the other half runs it on the wrong layout. The inline namespace gives
// the export's records names of their own while code here still writes them unqualified.
inline namespace exportrecords {

// One envelope point as read from the project text.
struct EnvPoint {
    double time = 0;   // seconds (PT token 1)
    double value = 0;  // the envelope's raw value (PT token 2)
    int shape = 0;     // REAPER's point shape (PT token 3): 0 linear, 1 square, 2+ curved
};

// One AUXRECV line of a receiving track, with the envelopes that belong to it.
struct Receive {
    int src = 0;        // index of the sending track among the TRACK blocks
    int mode = 0;       // 0 post-fader, 1 pre-FX, other values pre-fader kinds
    double volume = 1;  // linear gain
    double pan = 0;     // -1 left .. +1 right
    bool mute = false;
    int srcChan = 0;                   // source channel selection; 0 means channels 1/2
    int dstChan = 0;                   // destination channel selection
    const RppNode* volEnv = nullptr;   // AUXVOLENV
    const RppNode* panEnv = nullptr;   // AUXPANENV
    const RppNode* muteEnv = nullptr;  // AUXMUTEENV
    bool isMainOutput = false;         // became its sender's main output
};

// One output track, or the master.
struct TrackOut {
    const RppNode* trackNode = nullptr;  // the TRACK block; null for the master
    int index = -1;                      // position among the TRACK blocks; -1 for the master
    std::string name;
    int parent = -2;  // index of the enclosing folder track; -2 at the top level
    bool isFolder = false;
    bool mainSend = true;
    bool hasAudio = false;
    bool hasMidi = false;
    bool hasInstrument = false;
    std::vector<Receive> receives;
    pugi::xml_node trackElement;
    pugi::xml_node channelElement;
    pugi::xml_node volumeElement;
    // The channel's Devices element while ExportFx fills it; null once BuildChannel has removed
    // it again for a chain that left it empty (pugixml frees a removed node).
    pugi::xml_node devicesElement;
    std::string trackId;
    std::string channelId;
    std::string volumeId;
    std::string panId;
    std::string muteId;
    pugi::xml_node lanesElement;  // the track's Lanes in the arrangement, made when first needed
    pugi::xml_node clipsElement;  // its Clips element, made when first needed
};

// One MIDI event of a source.
struct MidiEvent {
    int64_t tick = 0;  // absolute position in ticks from the source start
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// The settings of one ITEM block that every clip kind reads (items.cpp).
struct ItemSettings {
    double position = 0;  // seconds
    double length = 0;    // seconds
    bool loop = false;
    bool muted = false;
    double fadeIn = 0;   // seconds
    double fadeOut = 0;  // seconds
    double volume = 1;
    int color = 0;
    bool hasColor = false;
};

// One take of an item.
struct Take {
    std::string name;
    double startOffset = 0;  // seconds into the source
    double playRate = 1;
    bool preservePitch = true;
    const RppNode* source = nullptr;  // the take's SOURCE block
    bool selected = false;
    bool stretchMarkers = false;                // SM lines
    std::vector<std::string> envelopeWarnings;  // one per kind of take envelope
};

// What was found out about one media file (under its media key, see MediaSource), kept for the
// whole export so that every item using the file, by any path, gets the same answers without
// touching the file again.
struct MediaFacts {
    bool exists = false;   // FileExists: present and no folder
    bool regular = false;  // a regular file; only these are probed
    bool probed = false;   // the built-in probe or the host's prober read all three facts
    bool header = false;   // not probed, but the built-in probe read an audio header's rate and
                           // channel count
    // A probe recognised the file as media (probed, header, or a video file's signature). Only
    // such files are embedded: any other file a project names stays where it is.
    bool media = false;
    MediaInfo info;  // all three facts when probed; rate and channels when header; else zero
};

// Where one FILE text of the project leads. Every spelling of one file's path (through links,
// "..", doubled or dotted separators, or letter case where the file system ignores it) leads to
// one key, so that the file is probed once and embedded once.
struct MediaSource {
    std::string path;  // the resolved path, as the File element names a file referenced by path
    // The key of the file's facts and of its archive entry: "i" and the file's identity for a
    // regular file whose identity the system gives, else "p" and the resolved path.
    std::string key;
};

// The events of one MIDI source block as read from its lines.
struct MidiData {
    std::vector<MidiEvent> events;  // kept events, in line order
    int64_t length = 0;             // the final running tick: the source length
    int sysexEvents = 0;            // X lines and blocks, not kept
    int mutedEvents = 0;            // muted E lines, not kept
    bool inRange = true;            // every delta and every running tick fit in 64 bits
};

// A MIDI source whose data block other items play through its pool: read and converted once.
struct PooledMidi {
    int ppq = 960;
    bool ignoresTempo = false;  // IGNTEMPO on
    MidiData data;              // its events are dropped once `content` holds them
    // The Clip element in Exporter::pooledContent whose children are what ExportMidi wrote for
    // the events, each "id" empty; null until converted.
    pugi::xml_node content;
    size_t ids = 0;  // the ids each copy of `content` draws
    // The bytes of that content's text, ids left empty, at the level `depth` of the document
    // (once `measured`).
    uint64_t textBytes = 0;
    size_t depth = 0;
    bool measured = false;
};

// The FX block of a chain that ExportFx is at, which the PARMENV blocks after it belong to.
struct ChainFx {
    int index = -1;    // among the chain's FX blocks, as the host counts them
    std::string name;  // for warnings: the block's name, or the plug-in's once its state is read
    pugi::xml_node device;                 // the device element; null when the FX was not exported
    BuiltinKind kind = BuiltinKind::None;  // a built-in device's kind; None for a plug-in
    bool vst2 = false;
    // A built-in device's parameter ids, by slider (empty for a slider without an element).
    std::vector<std::string> paramIds;
    // A plug-in's Parameters element, and its RealParameter ids by parameterID.
    pugi::xml_node parameters;
    std::unordered_map<int32_t, std::string> parameterTargets;
};

}  // namespace exportrecords

// ---- The exporter -------------------------------------------------------------------------------

// The most text project.xml may hold: what the import reads of an archive entry. A larger
// project.xml could not be imported again, so the export refuses to write it.
constexpr uint64_t kMaxProjectXmlBytes =
    static_cast<uint64_t>(DawProjectContainer::kMaxReadEntrySize);

// What an export hands to the archive: the two documents, the further entries and what the report
// gets once the archive is written. It outlives the Exporter that fills it, which lets the parsed
// project go before the text of project.xml is made.
struct ExportOutput {
    pugi::xml_document project;
    pugi::xml_document metadata;
    std::vector<ZipEntry> entries;  // after project.xml and metadata.xml, in creation order
    WarningTally warnings;
    int tracks = 0;  // TRACK blocks exported
    // The most bytes the text of project.xml may take (lowered by tests to keep them small).
    uint64_t projectXmlLimit = kMaxProjectXmlBytes;
    // Set when the export stopped early, because the text of project.xml would pass the limit:
    // the reason WriteExport gives, without writing anything.
    std::string error;
    // The free-space query before the archive is written, FreeDiskSpace when null (tests put in a
    // disk of their own).
    int64_t (*freeSpace)(const std::string& folder, int64_t* total) = nullptr;
};

// The error of an export whose project.xml would be larger than `limit` bytes; `pooled` when
// MIDI pools, written out for every item that plays them, took it past the limit.
std::string ProjectTooLargeError(uint64_t limit, bool pooled);

class Exporter {
public:
    // Exports `project`, a parsed REAPER project (a REAPER_PROJECT block at its root), into
    // `output`, which must outlive the exporter.
    Exporter(const ExportOptions& options, ExportReport& report, RppTree project,
             ExportOutput& output);
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Every step, in the export's fixed order; called once.
    void Run();

    // Counts one occurrence of a warning text.
    void Warn(const std::string& text) { CountWarning(output.warnings, text); }

    // Counts `times` occurrences of a warning text at once (none for 0), for loops over many
    // points that would otherwise look the text up once per point.
    void Warn(const std::string& text, int times) {
        if (times > 0) output.warnings[text] += times;
    }

    // The next element id: "id1", "id2", ... drawn from the one counter of the document.
    std::string NewId() { return "id" + std::to_string(++lastId); }

    // Appends the attribute "id" with the next element id (as NewId gives it) to `node`.
    void AppendId(pugi::xml_node node);

    // Maps each pool identifier to the SOURCE block holding the pool's MIDI data (the first such
    // block in file order), searching the whole project.
    void CollectPools();

    // Appends Project and its Application, Transport (Tempo, TimeSignature), Structure and
    // Arrangement (Lanes) to the output's project document.
    void BuildSkeleton();

    // Steps and members of the later parts of the export, in the order Run uses them.
    void ReadTempo();
    void ScanTracks();
    void WriteStructure();
    void BuildChannel(TrackOut& track, pugi::xml_node trackElement, const std::string& role);
    void ExportFx(TrackOut& track, const RppNode* chain);
    // ExportFx's steps (devices.cpp): one FX block, by kind, into `devices`; a PARMENV block of
    // the exported FX before it.
    void ExportFxBlock(pugi::xml_node devices, const RppNode& block, bool bypass, bool offline,
                       ChainFx& fx);
    void ExportJsfx(pugi::xml_node devices, const RppNode& block, bool bypass, bool offline,
                    ChainFx& fx);
    void ExportPlugin(pugi::xml_node devices, const RppNode& block, bool bypass, bool offline,
                      ChainFx& fx);
    void ExportParameterEnvelope(TrackOut& track, const RppNode& envelope, ChainFx& fx,
                                 std::vector<EnvPoint>& points);
    void BuildRouting();
    // Sets the channel's destination to the channel of track `out`, or of the master when `out`
    // is tracks.size().
    void SetDestination(const TrackOut& track, int out);
    // Appends the Send element for `receive`, one of the receiving track's receives, to the
    // sending track's channel, with its automation in the sender's lanes (`points` is scratch).
    void WriteSend(TrackOut& sender, const TrackOut& receiver, const Receive& receive,
                   std::vector<EnvPoint>& points);
    void ExportTrackEnvelopes(TrackOut& track);
    bool ReadEnvelope(const RppNode* envelope, std::vector<EnvPoint>& points);
    void AddPoints(TrackOut& track, const std::string& target, const char* unit,
                   const std::vector<EnvPoint>& points, double (*convert)(double), bool boolean);
    pugi::xml_node TrackLanes(TrackOut& track);
    pugi::xml_node TrackClips(TrackOut& track);
    void ExportItem(TrackOut& track, const RppNode& item);
    void ExportAudioClip(pugi::xml_node clip, const RppNode& source, const std::string& kind,
                         const ItemSettings& item, const Take& take, double sectionStart,
                         double sectionLength);
    const MediaSource& ResolveMedia(const std::string& file);
    const MediaFacts& ProbeMedia(const MediaSource& media);
    std::string MediaPathText(const MediaSource& media, const MediaFacts& facts);
    std::string FreeMediaName(const std::string& path);
    void ExportMidiClip(pugi::xml_node clip, const RppNode& source, const ItemSettings& item,
                        const Take& take);
    void ExportMidi(pugi::xml_node clip, const std::vector<MidiEvent>& events, int ppq);
    // The pooled source whose data is in `block`, read and converted on first use.
    PooledMidi& PooledSource(const RppNode& block);
    // Appends a copy of the pool's converted content to `clip`, with new ids; false, with nothing
    // appended, when the text of project.xml would pass its limit with it.
    bool AppendPooledContent(pugi::xml_node clip, PooledMidi& pool);
    void ExportMarkers(pugi::xml_node arrangement);
    void ExportTempoAutomation();
    void WriteMetadata(pugi::xml_document& metadata);

    const ExportOptions* options;
    ExportReport* report;
    ExportOutput& output;
    // The parsed project. Declared before every record that points into it, so it is released
    // after them.
    const RppTree tree;
    const RppNode& root;  // tree.Root(): the REAPER_PROJECT block
    int lastId = 0;
    TempoMap tempoMap{120};
    double bpm = 120;
    int numerator = 4;
    int denominator = 4;
    std::vector<EnvPoint> tempoPoints;                     // seconds, tempo, shape
    std::vector<std::pair<double, int>> signatureChanges;  // seconds, denominator << 16 | numerator
    std::string tempoId;
    std::string signatureId;
    pugi::xml_node arrangementLanes;  // parent of every track's lanes
    TrackOut master;
    std::vector<TrackOut> tracks;  // one per TRACK block, in file order
    // Keys: views into `tree`.
    std::unordered_map<std::string_view, const RppNode*, TextHasher> pools;
    std::set<std::string> usedNames;  // lower-cased archive names given to media files
    // Per kind of numbered name ("audio/" + stem + "-n." + extension, stem and extension
    // lower-cased): the lowest n whose name may still be free. Every lower n is taken, so each
    // name is tried at most once however many files share a stem.
    std::map<std::string, int> nextNameNumber;
    // FILE text -> where it leads.
    std::unordered_map<std::string, MediaSource, TextHasher> mediaPaths;
    // Media key -> the file's facts.
    std::unordered_map<std::string, MediaFacts, TextHasher> mediaFacts;
    // Media key -> its archive name.
    std::unordered_map<std::string, std::string, TextHasher> embedded;
    // Pooled MIDI sources read so far, by the block that holds their data: each pool's events
    // are read and converted once, however many items share the pool.
    std::unordered_map<const RppNode*, PooledMidi> pooledMidi;
    // Holds the converted content of every pool, one Clip element each, copied into each clip.
    pugi::xml_document pooledContent;
    // While ExportMidi converts a pool's events into pooledContent: its elements then get an
    // empty "id", filled in each copy.
    bool convertingPool = false;
    // Bytes of project.xml's text counted while the document is built: the content of every
    // pooled MIDI clip, which repeats its pool once per item. A lower bound of the whole text.
    uint64_t countedBytes = 0;
};

// Makes the texts of the output's documents (releasing the project document once its text is made)
// and writes the archive. The report gets the track count and the warnings only when the archive
// was written. On failure `error` is as WriteDawProjectArchive sets it; or says that project.xml
// would pass its limit (the export stopped early, or the text turned out longer); or, when the
// archive could take more than the destination's file system has free beyond FreeSpaceMargin,
// is "Not enough free disk space to write " + destination + " (...)": then nothing is written at
// all.
bool WriteExport(ExportOutput& output, const std::string& destination, ExportReport& report,
                 std::string& error);

// How deep the indentation of the documents' text goes. pugixml indents each line by two blanks
// per level of its element, so the indentation of a document whose elements nest N deep adds up
// to about N^2 blanks, and folders nest Track elements: 5,000 nested folders, a project text of
// 200 KB, would give 175 MB of blanks, and take as long to write. Lines deeper than this keep the
// indentation of this level, so the text grows linearly with the nesting. A real project never
// gets there, and so keeps two blanks per level throughout: a track in k folders puts its
// devices' parameters k + 7 levels below the Project, and the arrangement's lanes, clips, notes
// and points, which do not nest by folder, stay within ten levels. Only 58 or more nested folders
// go past the cap, which no one mixes in.
constexpr size_t kMaxIndentLevels = 64;

// The document as text: an XML declaration (version "1.0", encoding "UTF-8") prepended, then
// saved with two-space indentation, every element on its own line, no byte order mark; a line
// nested deeper than kMaxIndentLevels keeps the indentation of that level. Text and attribute
// values are saved as pugixml saves them.
std::string DocumentText(pugi::xml_document& document);

// The same text in pieces of up to kDocumentPieceSize bytes, in order: a large document is then
// neither copied again and again while its text grows nor held in one block of its size.
constexpr size_t kDocumentPieceSize = size_t{1} << 20;
std::vector<std::string> DocumentPieces(pugi::xml_document& document);

// The same pieces into `pieces`, unless the text is longer than `limit` bytes: then false, with
// `pieces` empty, having held no more than `limit` bytes of it at any time.
bool DocumentPieces(pugi::xml_document& document, uint64_t limit, std::vector<std::string>& pieces);

}  // namespace dawp
