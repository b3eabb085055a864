// Audio and video clips, embedded media files and warped content: the leaves
// of the timeline walk that make media items, and the warp map that stretches
// audio and moves notes.
//
// Embedded media are extracted into a folder beside the imported file. Entry
// names are outside input: every piece of the path is checked, folders (the
// media folder beside the archive too) are made one level at a time from the
// folder above, held open, without following links, and a file is written only
// under a temporary name of its own in its held folder and then given a name
// that nothing holds yet. A file already in the folder is reused only when its
// bytes match the entry; nothing this import did not create is replaced or
// removed. One entry gives at most one file per import, whatever spelling
// reaches it, and an entry that failed is not tried again.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"
#include "import/converter.h"

namespace dawp {

const char kWarpedContentSkipped[] = "Content inside warped clips other than notes was skipped";

int FadeShapeCode(double value) {
    value = std::trunc(value);
    return value >= 0 && value <= 6 ? static_cast<int>(value) : 0;
}

namespace {

constexpr double kEpsilon = 1e-9;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Neighbouring warp stretches merge when their rates differ by less than this
// part of the rate.
constexpr double kRateTolerance = 1e-6;
// Warp times and content times beyond this (seconds or beats, some 30,000
// years) are taken as absent: the rates and positions made from them would no
// longer be numbers the host can use.
constexpr double kMaxWarpTime = 1e12;
// Host envelope point shapes are 0..5.
constexpr double kMaxEnvelopeShape = 5;
// The highest channel of a file that an item can play on its own (the host's
// track channel limit).
constexpr double kMaxChannel = 127;
// The most names ("x.wav", "x-2.wav", ...) tried for one extracted file.
constexpr int kMaxNameSuffix = 100000;
// The most folders above an embedded file inside the media folder. Real archives nest a few
// levels; an entry deeper than this is refused like an unsafe name.
constexpr size_t kMaxMediaFolders = 64;

const char kExternalMissing[] = "External media file not found: ";
const char kEntryMissing[] = "Media file missing from the DAWproject: ";
const char kNoMediaFolder[] = "Could not create a folder for the embedded audio files";
const char kExtractFailed[] = "Could not extract media file: ";
const char kUnsafeEntryName[] =
    "Embedded media file whose name is not a safe file name was skipped: ";
const char kUnsafeExternalName[] =
    "External media file whose name is not a safe file name was skipped: ";
const char kWarpedInBeats[] = "Audio warped in beats is not converted";
const char kNoWarpMarkers[] = "Warped content without warp markers was skipped";

// A control character (a line feed) in a file's name would end or break the
// line of project text that names the file, or be written as another byte.
bool HasControlCharacter(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// The folder beside the archive that receives its media: its parent and its name.
void BesideArchive(const std::string& sourcePath, std::string& parent, std::string& name) {
    parent = SystemSeparators(SystemDirName(sourcePath));
    name = SystemFileStem(sourcePath) + "-media";
}

}  // namespace

bool Converter::ChooseMediaDir() {
    if (!mediaDir.empty()) return true;
    if (mediaDirFailed) return false;
    // Every candidate is a path of this system (a '\' in the archive's name is
    // part of the name on POSIX, not a separator). The caller's folder first,
    // made as the caller named it.
    if (!options->mediaDir.empty()) {
        const std::string folder = SystemSeparators(options->mediaDir);
        if (CreateDirectories(folder)) mediaFolder = HeldFolder::Open(folder);
    }
    // Then the folder beside the archive. The archive's folder is the user's
    // choice, but what stands in it came with the archive: a link named like
    // the media folder (from an unpacked bundle) would lead the media anywhere,
    // so only a real folder is taken.
    if (!mediaFolder.IsOpen()) {
        std::string parent;
        std::string name;
        BesideArchive(sourcePath, parent, name);
        mediaFolder = HeldFolder::Open(parent).MakeFolder(name, &mediaDirMade);
    }
    // The shared temporary folder last. Other users may write there too, so
    // both levels must be this user's own real folders, closed to everyone
    // else: a link or folder planted there by someone else would receive the
    // media.
    if (!mediaFolder.IsOpen()) {
        MakePrivateDirectories(SystemSeparators(TempDirectory()),
                               {"dawproject-import", SystemFileStem(sourcePath)}, &mediaFolder);
    }
    if (!mediaFolder.IsOpen()) {
        mediaDirFailed = true;
        Warn(kNoMediaFolder);
        return false;
    }
    mediaDir = mediaFolder.Path();
    report->mediaDir = mediaDir;
    return true;
}

void Converter::DropEmptyMediaDir() {
    // A file this import extracted or took (mediaTargets) keeps the folder.
    if (!mediaDirMade || !mediaTargets.empty()) return;
    // From the folder above, with nothing inside held (Windows removes no folder
    // that is held open). When anything is in it, it stays, and is taken again
    // as any folder beside the archive is.
    mediaLevels.clear();
    mediaFolder.Close();
    std::string parent;
    std::string name;
    BesideArchive(sourcePath, parent, name);
    const HeldFolder above = HeldFolder::Open(parent);
    if (!above.RemoveEmptyFolder(name)) {
        bool made = false;
        mediaFolder = above.MakeFolder(name, &made);
        if (mediaFolder.IsOpen()) return;
    }
    mediaDir.clear();
    mediaDirMade = false;
    mediaFolderNames.clear();
    report->mediaDir.clear();
}

std::string Converter::EmbeddedMediaFile(const std::string& path) {
    const std::string entry = DawProjectContainer::EntryName(path);
    // Keyed by the entry the container finds, not by the spelling that reached
    // it: the container ignores letter case, so several spellings lead to one
    // entry, which gives one file. A failure is kept as well ("") and said
    // once: every further reference or loop pass over a failing entry costs
    // one lookup, not another extraction. So is an entry the archive lacks.
    if (!missingMedia.empty() && missingMedia.count(ToLower(entry)) != 0) return std::string();
    const int index = container.Locate(entry);
    if (index < 0) {
        missingMedia.insert(ToLower(entry));
        Warn(kEntryMissing + PrintableName(entry));
        return std::string();
    }
    const auto done = extractedMedia.find(index);
    if (done != extractedMedia.end()) return done->second;
    std::string file = ExtractMediaEntry(entry, index);
    extractedMedia.emplace(index, file);
    return file;
}

std::string Converter::ExtractMediaEntry(const std::string& entry, int index) {
    const int64_t size = container.EntrySize(entry);
    if (size < 0) {
        Warn(kEntryMissing + PrintableName(entry));
        return std::string();
    }
    if (!ChooseMediaDir()) return std::string();

    // The path inside the media folder: empty, "." and ".." pieces dropped; a
    // piece that no file system may take as a name, or more folders than any
    // real archive nests, refuse the entry.
    std::vector<std::string> pieces;
    bool refused = false;
    for (size_t at = 0; at <= entry.size() && !refused;) {
        size_t slash = entry.find('/', at);
        if (slash == std::string::npos) slash = entry.size();
        std::string piece = entry.substr(at, slash - at);
        at = slash + 1;
        if (piece.empty() || piece == "." || piece == "..") continue;
        refused = !IsSafeFileName(piece) || pieces.size() > kMaxMediaFolders;
        pieces.push_back(std::move(piece));
    }
    if (refused || pieces.empty()) {
        DropEmptyMediaDir();
        Warn(kUnsafeEntryName + PrintableName(entry));
        return std::string();
    }
    const size_t folders = pieces.size() - 1;

    // Folders one level at a time, each made from the one above and held open,
    // each a real folder: a link standing in the media folder would lead the
    // file out of it. The levels held for the entry before stay as far as they
    // are this entry's too. The ones made here go again when the extraction
    // fails (deepest first; only while empty).
    std::string spelled;  // the folder's path as the entry spells it, ASCII-lowered
    std::string key;      // the folder's path as made, ASCII-lowered
    size_t level = 0;
    for (; level < folders && level < mediaLevels.size(); ++level) {
        const std::string lowered = ToLower(pieces[level]);
        if (mediaLevels[level].spelled != lowered) break;
        spelled += lowered + "/";
        key += ToLower(mediaLevels[level].name) + "/";
    }
    mediaLevels.erase(mediaLevels.begin() + static_cast<std::ptrdiff_t>(level), mediaLevels.end());
    const size_t firstOpened = level;
    std::string temp;  // the extracted data, waiting for its name
    const auto fail = [&] {
        if (!temp.empty()) RemoveFile(temp);
        while (mediaLevels.size() > firstOpened && mediaLevels.back().made) {
            const std::string name = mediaLevels.back().name;
            mediaLevels.pop_back();  // closed first: Windows removes no folder held open
            const HeldFolder& above = mediaLevels.empty() ? mediaFolder : mediaLevels.back().folder;
            if (!above.RemoveEmptyFolder(name)) break;
        }
        DropEmptyMediaDir();
        Warn(kExtractFailed + PrintableName(entry));
        return std::string();
    };
    // No path could name the file (the folders could be made from their
    // handles, deeper than a path reaches).
    std::string path = mediaDir;
    for (const std::string& piece : pieces) path = JoinSystemPath(path, piece);
    if (!PathWithinSystemLimit(path)) return fail();
    for (; level < folders; ++level) {
        const HeldFolder& above = level == 0 ? mediaFolder : mediaLevels[level - 1].folder;
        const std::string lowered = ToLower(pieces[level]);
        spelled += lowered + "/";
        const auto given = mediaFolderNames.find(spelled);
        if (given != mediaFolderNames.end() && given->second.empty()) return fail();
        std::string name = given != mediaFolderNames.end() ? given->second : pieces[level];
        bool made = false;
        HeldFolder folder = above.MakeFolder(name, &made);
        if (!folder.IsOpen() && given == mediaFolderNames.end() &&
            above.KindOf(name) == PathKind::File) {
            // A file holds the name (an entry "a" beside "a/b.wav"): the folder
            // takes the next free name, as a file would, and keeps it for this
            // import.
            for (int n = 2; !folder.IsOpen() && n <= kMaxNameSuffix; ++n) {
                name = pieces[level] + "-" + std::to_string(n);
                folder = above.MakeFolder(name, &made);
                if (!folder.IsOpen() && above.KindOf(name) != PathKind::File) break;
            }
            mediaFolderNames.emplace(spelled, folder.IsOpen() ? name : std::string());
        }
        if (!folder.IsOpen()) return fail();
        key += ToLower(name) + "/";
        mediaLevels.push_back(MediaLevel{lowered, name, made, std::move(folder)});
    }
    const HeldFolder& folder = folders == 0 ? mediaFolder : mediaLevels.back().folder;

    // The first name that this import has not given to another entry and
    // that either holds this entry's bytes already or is free. The file is
    // named by its path in the project, and reached from its held folder here.
    const std::string& name = pieces.back();
    const std::string stem = FileStem(name);
    const std::string extension = name.substr(stem.size());
    int& next = mediaNextSuffix[key + ToLower(name)];
    if (next == 0) next = 1;
    for (int n = next; n <= kMaxNameSuffix; ++n) {
        const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
        const std::string target = JoinSystemPath(folder.Path(), candidate);
        const std::string reach = JoinSystemPath(folder.Reach(), candidate);
        const std::string targetKey = key + ToLower(candidate);
        const auto claim = [&] {
            mediaTargets.emplace(targetKey, index);
            if (n == next) next = n + 1;
            return target;
        };
        if (mediaTargets.count(targetKey) != 0) {
            if (n == next) next = n + 1;
            continue;
        }
        const PathKind kind = folder.KindOf(candidate);
        // A name the system cannot even look at (too long, no permission), or
        // a path too long to name the file: the further suffixes only make it
        // longer in the same folder.
        if (kind == PathKind::Unknown || !PathWithinSystemLimit(target)) break;
        if (kind == PathKind::File && temp.empty() && container.FileMatchesEntry(entry, reach))
            return claim();
        if (kind != PathKind::Missing) continue;
        if (temp.empty()) {
            // The declared size must fit before anything is written, and leave
            // the disk a margin: many entries of a small archive may each fit.
            int64_t total = -1;
            const int64_t space =
                (mediaFreeSpace ? mediaFreeSpace : FreeDiskSpace)(folder.Reach(), &total);
            if (size > mediaSizeCap || !LeavesFreeSpaceMargin(size, space, total)) break;
            FILE* reserved = OpenTempFileBeside(reach, temp);
            if (!reserved) break;
            std::fclose(reserved);
            if (!container.ExtractEntry(entry, temp)) break;
        }
        bool taken = false;
        if (RenameFileNoReplace(temp, reach, &taken)) {
            temp.clear();
            return claim();
        }
        // Something took the name meanwhile (or stood there unseen, as a
        // dangling link does under wine): the next one. When the name is still
        // free, the rename itself cannot be done here, under any name.
        if (!taken && folder.KindOf(candidate) == PathKind::Missing) break;
    }
    return fail();
}

void Converter::ReadMedia(pugi::xml_node node, MediaRead& media) {
    lastWarning = WarningCounter();
    const auto done = [&] { media.warning = lastWarning; };
    AttrNumber(node, "duration", media.duration);
    media.hasChannel = AttrNumber(node, "xChannel", media.channel);
    const pugi::xml_node fileNode = node.child("File");
    const std::string path = fileNode.attribute("path").value();
    if (path.empty()) return done();
    std::string file;
    if (AttrBool(fileNode, "external", false)) {
        // The document's path may use either separator; the archive's folder is
        // a path of this system.
        file = SystemSeparators(IsAbsolutePath(path) ? NativeSeparators(path)
                                                     : JoinSystemPath(SystemDirName(sourcePath),
                                                                      NativeSeparators(path)));
        // The project text would name another file than the one looked up.
        if (HasControlCharacter(file)) {
            Warn(kUnsafeExternalName + PrintableName(file));
            return done();
        }
        // Every item of a file is looked up once: a loop makes one per pass.
        auto found = externalMediaFound.find(file);
        if (found == externalMediaFound.end())
            found = externalMediaFound.emplace(file, FileExists(file)).first;
        if (!found->second) Warn(kExternalMissing + file);
    } else if (fromContainer) {
        file = EmbeddedMediaFile(path);
    }
    media.file = std::move(file);
    done();
}

void Converter::AudioLeaf(pugi::xml_node node, int track, View view, double rate,
                          bool preservePitch) {
    // Finding the file, and its numbers: inside repetition from a record read
    // once, with the warning finding it gave, counted again.
    MediaRead local;
    bool read = false;
    const MediaRead& media = ReadOnce(mediaReads, node, local, [&](MediaRead& record) {
        ReadMedia(node, record);
        read = true;
    });
    if (!read) media.warning.CountAgain();
    if (media.file.empty()) return;
    const std::string& file = media.file;

    // The item: the media from the view's offset, cut to the window.
    const double duration = media.duration;
    const double offset = view.offset;
    const double contentEnd = offset + duration / rate;
    const double endLimit = std::isfinite(view.windowEnd) ? view.windowEnd : contentEnd;
    const double start = std::isfinite(view.windowStart) ? view.windowStart : offset;
    const double end = duration > 0 && contentEnd < endLimit ? contentEnd : endLimit;
    const double raw = (start - offset) * rate;

    Item item;
    if (raw < 0) {
        item.position = start - raw / rate;
        item.sourceOffset = 0;
    } else {
        item.position = start;
        item.sourceOffset = raw;
    }
    item.length = end - item.position;
    if (!std::isfinite(item.position) || !std::isfinite(item.length) ||
        !std::isfinite(item.sourceOffset)) {
        return;
    }
    item.playRate = rate;
    item.preservePitch = preservePitch;
    item.muted = view.muted;
    item.gain = view.gain;
    item.fadeInShape = view.fadeInShape;
    item.fadeOutShape = view.fadeOutShape;
    item.fadeIn = raw < 0 ? 0 : std::min(item.length, view.fadeIn);
    item.fadeOut = !std::isfinite(view.windowEnd) || end >= view.windowEnd - kEpsilon
                       ? std::min(item.length, view.fadeOut)
                       : 0;
    if (media.hasChannel) {
        const double channel = std::trunc(media.channel);
        if (channel >= 0 && channel <= kMaxChannel)
            item.channelMode = static_cast<int>(channel) + 3;
    }
    // The clip's gain envelope goes to every item below the clip: after the
    // first, outside repetition, each further item repeats it and pays for
    // it, else the item is left without it. Inside repetition every copy pays
    // before it is built, or the item is not made. Its points are read at its
    // first use.
    if (view.gainEnvelope) {
        GainEnvelopeRead& envelope = gainEnvelopes[view.gainEnvelope.internal_object()];
        if (!envelope.used) ReadGainEnvelope(view.gainEnvelope, envelope.points);
        const long long cost =
            static_cast<long long>(envelope.points.size()) * (kReplayBytes + kPointBytes);
        const bool first = !envelope.used;
        envelope.used = true;
        if (repeating && !SpendRepeated(cost, repeatKind)) return;
        if (repeating || first || SpendRepeated(cost, Repeat::kReferences)) {
            for (const EnvPoint& point : envelope.points) {
                EnvPoint p = point;
                p.time = (point.time + view.gainEnvelopeStart - item.position) * rate;
                if (std::isfinite(p.time)) item.gainEnvelope.push_back(p);
            }
        }
    }
    item.name = view.name.empty() ? FileName(file) : std::string(view.name);
    if (IsElementNamed(node, "Video")) {
        item.sourceType = "VIDEO";
    } else {
        const std::string extension = LowerExtension(file);
        item.sourceType = extension == "flac"   ? "FLAC"
                          : extension == "mp3"  ? "MP3"
                          : extension == "ogg"  ? "VORBIS"
                          : extension == "opus" ? "OPUS"
                                                : "WAVE";
    }
    item.file = file;
    AddItem(track, std::move(item));
}

void Converter::ReadGainEnvelope(pugi::xml_node envelope, std::vector<EnvPoint>& points) {
    for (pugi::xml_node point = envelope.child("Point"); point;
         point = point.next_sibling("Point")) {
        double time = 0;
        AttrNumber(point, "time", time);
        double value = 1;
        if (!AttrNumber(point, "value", value) || value < 0) value = 1;
        double shape = 0;
        AttrNumber(point, "shape", shape);
        shape = std::trunc(shape);
        EnvPoint p;
        p.time = time;
        p.value = value;
        p.shape = shape >= 0 && shape <= kMaxEnvelopeShape ? static_cast<int>(shape) : 0;
        points.push_back(p);
    }
}

bool Converter::SkippedInWarpedContent(pugi::xml_node node) {
    bool skipped = IsElementNamed(node, "Audio") || IsElementNamed(node, "Video") ||
                   IsElementNamed(node, "Markers") || IsElementNamed(node, "markers");
    if (!skipped && IsElementNamed(node, "Points")) {
        LaneRead local;
        skipped = !ReadLane(node, local).expression;
    }
    if (skipped) Warn(kWarpedContentSkipped);
    return skipped;
}

void Converter::WarpsLeaf(pugi::xml_node node, int track, const View& view,
                          MidiCollector* collector, int depth) {
    // 1. to 3. The content's unit (seconds without the attribute), the media
    //    element, the other content and the warp markers: inside repetition
    //    from a record read once, each warp marker paying for its record.
    WarpsRead local;
    const WarpsRead& read = ReadOnce(warpsReads, node, local, [&](WarpsRead& record) {
        const pugi::xml_attribute unit = node.attribute("contentTimeUnit");
        record.contentBeats = unit && std::strcmp(unit.value(), "seconds") != 0;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (IsElementNamed(child, "Audio") || IsElementNamed(child, "Video")) {
                record.media = child;
            } else if (IsElementNamed(child, "Warp")) {
                double time = 0;
                double contentTime = 0;
                if (AttrNumber(child, "time", time, MagnitudeAtMost{kMaxWarpTime}) &&
                    AttrNumber(child, "contentTime", contentTime, MagnitudeAtMost{kMaxWarpTime}))
                    record.warps.emplace_back(time, contentTime);
            } else if (!record.content && IsTimelineElement(child)) {
                record.content = child;
            }
        }
    });
    const bool contentBeats = read.contentBeats;
    const pugi::xml_node media = read.media;
    const pugi::xml_node content = read.content;
    std::vector<WarpMarker> markers;
    for (const auto& [time, contentTime] : read.warps) {
        if (!SpendIfRepeated(kReplayBytes + kPointBytes)) return;
        const double seconds = SecondsOf(view.offset + time, view.beats);
        if (std::isfinite(seconds)) markers.push_back(WarpMarker{seconds, contentTime});
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const WarpMarker& a, const WarpMarker& b) { return a.time < b.time; });

    // 4. Warped notes.
    if (!media || contentBeats) {
        if (!content) {
            Warn(kWarpedInBeats);
            return;
        }
        if (markers.empty()) {
            Warn(kNoWarpMarkers);
            return;
        }
        // Audio beside warped notes is not stretched with them.
        if (media) Warn(kWarpedContentSkipped);
        WarpNotes(content, markers, contentBeats, track, view, collector, depth);
        return;
    }

    // 5. Warped audio. Inside warped notes it has no timeline to go to.
    if (warpedEvents) {
        Warn(kWarpedContentSkipped);
        return;
    }
    const bool preservePitch = std::strcmp(media.attribute("algorithm").value(), "repitch") != 0;

    // Stretches of constant rate between neighbouring markers.
    struct RateStretch {
        double start;
        double end;
        double anchorTime;
        double anchorContent;
        double rate;
    };
    std::vector<RateStretch> segments;
    for (size_t i = 1; i < markers.size(); ++i) {
        const WarpMarker& a = markers[i - 1];
        const WarpMarker& b = markers[i];
        const double timeSpan = b.time - a.time;
        const double contentSpan = b.contentTime - a.contentTime;
        if (!(timeSpan > kEpsilon) || !(contentSpan > kEpsilon)) continue;
        const double rate = contentSpan / timeSpan;
        if (!segments.empty() && std::fabs(segments.back().rate - rate) < rate * kRateTolerance) {
            segments.back().end = b.time;
        } else {
            segments.push_back(RateStretch{a.time, b.time, a.time, a.contentTime, rate});
        }
    }

    if (!segments.empty()) {
        // The outer stretches carry their rates on for ever.
        segments.front().start = -kInfinity;
        segments.back().end = kInfinity;
        for (const RateStretch& segment : segments) {
            View part;
            part.beats = false;
            part.offset = segment.anchorTime - segment.anchorContent / segment.rate;
            part.windowStart = std::max(segment.start, view.windowStart);
            part.windowEnd = std::min(segment.end, view.windowEnd);
            if (!(part.windowEnd - part.windowStart > kEpsilon)) continue;
            const bool atStart = part.windowStart == view.windowStart ||
                                 std::fabs(part.windowStart - view.windowStart) <= kEpsilon;
            const bool atEnd = part.windowEnd == view.windowEnd ||
                               std::fabs(part.windowEnd - view.windowEnd) <= kEpsilon;
            part.fadeIn = atStart ? view.fadeIn : 0;
            part.fadeOut = atEnd ? view.fadeOut : 0;
            part.muted = view.muted;
            part.name = view.name;
            AudioLeaf(media, track, part, segment.rate, preservePitch);
        }
        return;
    }

    // One marker or none, or no usable pair: the media shifted, at rate 1.
    View shifted = view;
    if (shifted.beats) {
        shifted.offset = tempoMap.ToSeconds(shifted.offset);
        shifted.beats = false;
    }
    if (!markers.empty()) shifted.offset = markers.front().time - markers.front().contentTime;
    AudioLeaf(media, track, shifted, 1.0, preservePitch);
}

}  // namespace dawp
