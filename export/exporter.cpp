#include "export/exporter.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"

namespace dawp {

// ---- Text entering the XML documents ------------------------------------------------------------

size_t Utf8Sequence(const std::string& text, size_t i, bool& valid) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const unsigned char c = s[i];
    valid = true;
    if (c < 0x80) return 1;
    // Lead byte: the number of continuation bytes and the range of the first one, which rules
    // out overlong forms, UTF-16 surrogates (ED A0..BF) and code points above U+10FFFF.
    size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (c == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
        need = 2;
    } else if (c == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3;
    } else if (c == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5..FF.
        valid = false;
        return 1;
    }
    size_t j = i + 1;
    size_t got = 0;
    while (got < need && j < n) {
        const unsigned char d = s[j];
        if (d < (got == 0 ? lo : 0x80) || d > (got == 0 ? hi : 0xBF)) break;
        ++j;
        ++got;
    }
    valid = got == need;
    return j - i;
}

std::string XmlSafeText(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // XML 1.0 allows no C0 control but tab, line feed and carriage return, not even as a
            // character reference.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
            ++i;
            continue;
        }
        bool valid = false;
        const size_t length = Utf8Sequence(text, i, valid);
        if (!valid) {
            // A sequence cut short or a byte that starts none: its bytes so far become one
            // replacement character, and the byte that broke it is looked at again as the start
            // of what follows.
            out += kReplacement;
        } else if (c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) {
            out += kReplacement;  // U+FFFE and U+FFFF are no XML characters
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

namespace {

// Whether XmlSafeText would give `text` back unchanged without looking at UTF-8 sequences: plain
// ASCII with no control byte but tab, line feed and carriage return. Most names and paths are.
bool IsPlainXmlText(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
    }
    return true;
}

}  // namespace

pugi::xml_attribute SetTextAttribute(pugi::xml_node node, const char* name,
                                     const std::string& text) {
    pugi::xml_attribute attribute = node.append_attribute(name);
    if (IsPlainXmlText(text)) {
        attribute.set_value(text.data(), text.size());
    } else {
        attribute.set_value(XmlSafeText(text).c_str());
    }
    return attribute;
}

void SetTextContent(pugi::xml_node node, const std::string& text) {
    node.text().set(XmlSafeText(text).c_str());
}

pugi::xml_attribute AppendNumberAttribute(pugi::xml_node node, const char* name, double value) {
    char text[kFormatDoubleMax];
    const size_t length = FormatDoubleTo(value, text);
    pugi::xml_attribute attribute = node.append_attribute(name);
    attribute.set_value(text, length);
    return attribute;
}

// ---- Documents as text
// ----------------------------------------------------------------------------

namespace {

class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// Fills pieces of kDocumentPieceSize bytes one after the other. Past `limit` bytes in all it
// drops what it holds and only counts.
class PieceWriter : public pugi::xml_writer {
public:
    explicit PieceWriter(uint64_t byteLimit) : limit(byteLimit) {}
    void write(const void* data, size_t size) override {
        total += size;
        if (total > limit) {
            std::vector<std::string>().swap(pieces);
            return;
        }
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (pieces.empty() || pieces.back().size() == kDocumentPieceSize) {
                pieces.emplace_back();
                pieces.back().reserve(kDocumentPieceSize);
            }
            std::string& piece = pieces.back();
            const size_t n = std::min(size, kDocumentPieceSize - piece.size());
            piece.append(bytes, n);
            bytes += n;
            size -= n;
        }
    }
    std::vector<std::string> pieces;
    uint64_t limit;
    uint64_t total = 0;
};

// Whether some node of `document` lies more than `levels` levels below its top.
bool NestsDeeperThan(const pugi::xml_document& document, size_t levels) {
    size_t depth = 0;  // of `node`, the top being 0
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.first_child()) {
            if (++depth > levels) return true;
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling() && depth > 0) {
            node = node.parent();
            --depth;
        }
        node = node.next_sibling();
    }
    return false;
}

// Saves a document as pugixml's document.save(writer, "  ", format_indent, encoding_utf8) does,
// but with the indentation capped at kMaxIndentLevels levels; SaveDocument uses it only for a
// document that nests deeper than that.
//
// pugixml itself has no such cap, and the work of its save grows with the blanks it writes, so
// the nesting is walked here, with an explicit stack: an element whose children are all
// elements (or other nodes of a line of their own) is opened here, with its start tag on a line
// of its own, its children below it, then its end tag on a line of its own, each indented by its
// capped depth. Every other node (an element without children, one that holds text, the
// declaration) is saved by pugixml's print at its capped depth, which is the layout pugixml gives
// it inside the whole document. The start tag, with its attributes escaped by pugixml, is what
// pugixml prints for a copy of the element without children, "<Name attributes/>", with ">" in
// place of the "/>". So every line within kMaxIndentLevels levels is the line pugixml writes, and
// text and attribute values, line feeds and leading blanks included, are pugixml's own output.
// (Only the lines inside an element that holds both text and elements could go deeper than the
// cap, as pugixml saves such an element whole; the exporter writes none.)
class IndentedSaver {
public:
    explicit IndentedSaver(pugi::xml_writer& target) : buffer(target) {}

    void Save(const pugi::xml_document& document) {
        std::vector<pugi::xml_node> open;  // the opened elements, the innermost last
        pugi::xml_node node = document.first_child();
        while (node) {
            const size_t levels = std::min(open.size(), kMaxIndentLevels);
            if (IsOpened(node)) {
                AppendBlanks(2 * levels);
                AppendStartTag(node);
                Append("\n", 1);
                open.push_back(node);
                node = node.first_child();
                continue;
            }
            node.print(buffer, "  ", pugi::format_indent, pugi::encoding_utf8,
                       static_cast<unsigned int>(levels));
            while (!node.next_sibling() && !open.empty()) {
                node = open.back();
                open.pop_back();
                AppendBlanks(2 * std::min(open.size(), kMaxIndentLevels));
                Append("</", 2);
                Append(node.name(), std::strlen(node.name()));
                Append(">\n", 2);
            }
            node = node.next_sibling();
        }
        buffer.Flush();
    }

private:
    // Gathers the many small pieces of text into blocks before they go to the target.
    class Buffer : public pugi::xml_writer {
    public:
        explicit Buffer(pugi::xml_writer& target) : out(target) {}
        void write(const void* data, size_t size) override {
            const char* bytes = static_cast<const char*>(data);
            if (used + size > sizeof block) Flush();
            if (size >= sizeof block) {
                out.write(bytes, size);
                return;
            }
            std::memcpy(block + used, bytes, size);
            used += size;
        }
        void Flush() {
            if (used > 0) out.write(block, used);
            used = 0;
        }

    private:
        pugi::xml_writer& out;
        size_t used = 0;
        char block[16384];
    };

    // Whether `node` is an element that this walk opens: one with children, none of them text.
    // pugixml writes an element's text on the line of its start tag, and whatever follows the
    // text inside the element right after it, so such an element is left to pugixml whole.
    static bool IsOpened(pugi::xml_node node) {
        if (node.type() != pugi::node_element || !node.first_child() || *node.value() != '\0') {
            return false;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
        }
        return true;
    }

    void Append(const char* bytes, size_t size) { buffer.write(bytes, size); }

    void AppendBlanks(size_t count) {
        static const char kBlanks[] = "                                ";
        while (count > 0) {
            const size_t n = std::min(count, sizeof kBlanks - 1);
            Append(kBlanks, n);
            count -= n;
        }
    }

    void AppendStartTag(pugi::xml_node element) {
        scratch.reset();
        pugi::xml_node copy = scratch.append_child(element.name());
        for (pugi::xml_attribute attribute : element.attributes()) copy.append_copy(attribute);
        tag.text.clear();
        copy.print(tag, "", pugi::format_raw, pugi::encoding_utf8);
        // "<Name attributes/>" without its "/>"
        Append(tag.text.data(), tag.text.size() - 2);
        Append(">", 1);
    }

    Buffer buffer;
    pugi::xml_document scratch;  // holds the copy of one element at a time
    StringWriter tag;
};

// Prepends the XML declaration and saves the document through `writer`, indented two blanks per
// level up to kMaxIndentLevels levels.
void SaveDocument(pugi::xml_document& document, pugi::xml_writer& writer) {
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    if (NestsDeeperThan(document, kMaxIndentLevels)) {
        IndentedSaver(writer).Save(document);
    } else {
        document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    }
}

}  // namespace

std::string DocumentText(pugi::xml_document& document) {
    StringWriter writer;
    SaveDocument(document, writer);
    return std::move(writer.text);
}

std::vector<std::string> DocumentPieces(pugi::xml_document& document) {
    std::vector<std::string> pieces;
    DocumentPieces(document, std::numeric_limits<uint64_t>::max(), pieces);
    return pieces;
}

bool DocumentPieces(pugi::xml_document& document, uint64_t limit,
                    std::vector<std::string>& pieces) {
    PieceWriter writer(limit);
    SaveDocument(document, writer);
    pieces = std::move(writer.pieces);
    return writer.total <= limit;
}

std::string ProjectTooLargeError(uint64_t limit, bool pooled) {
    const std::string size = limit % (uint64_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                              : std::to_string(limit) + " bytes";
    std::string text = "The project is too large to export: its project.xml would be larger than " +
                       size + ", more than can be imported again";
    if (pooled) text += " (pooled MIDI is written out in full for every item that plays it)";
    return text;
}

// ---- The exporter
// ---------------------------------------------------------------------------------

Exporter::Exporter(const ExportOptions& exportOptions, ExportReport& exportReport, RppTree project,
                   ExportOutput& exportOutput)
    : options(&exportOptions),
      report(&exportReport),
      output(exportOutput),
      tree(std::move(project)),
      root(tree.Root()) {}

void Exporter::AppendId(pugi::xml_node node) {
    char text[2 + std::numeric_limits<int>::digits10 + 2] = {'i', 'd'};
    const std::to_chars_result end = std::to_chars(text + 2, text + sizeof text, ++lastId);
    node.append_attribute("id").set_value(text, static_cast<size_t>(end.ptr - text));
}

void Exporter::Run() {
    // The steps run in this fixed order: it fixes the order of the elements and the id numbers.

    // Pooled MIDI data, before any track is read.
    CollectPools();

    // Tempo and time signature.
    ReadTempo();

    // Track scan: one TrackOut per TRACK block, with its receives.
    ScanTracks();

    BuildSkeleton();

    // Structure: the master's and every track's Track element, nested by folder, each with its
    // Channel (BuildChannel) and devices (ExportFx).
    WriteStructure();

    // Main outputs and sends.
    BuildRouting();

    // Items and envelopes: the master's envelopes, then per track its items in file order and
    // after them its envelopes.
    ExportTrackEnvelopes(master);
    for (TrackOut& track : tracks) {
        for (const RppNode* item : track.trackNode->Children("ITEM")) {
            ExportItem(track, *item);
            // The text of project.xml would pass its limit: nothing more is worth building.
            if (!output.error.empty()) return;
        }
        ExportTrackEnvelopes(track);
    }

    // Markers and regions, then tempo and time-signature automation, into the Arrangement.
    ExportMarkers(arrangementLanes.parent());
    ExportTempoAutomation();

    // Song metadata, in a document of its own.
    WriteMetadata(output.metadata);

    output.tracks = static_cast<int>(tracks.size());
}

namespace {

// The most bytes the archive can take: each entry's data (deflate can grow data that does not
// pack by a few bytes per block; media are stored as they are) and its headers, local and
// central, with room for their 64-bit extensions, and the end records.
int64_t ArchiveSizeBound(const std::vector<std::string>& projectXml, const std::string& metadataXml,
                         const std::vector<ZipEntry>& entries) {
    const auto headers = [](size_t nameLength) { return 256 + 2 * int64_t(nameLength); };
    const auto deflated = [](size_t size) { return int64_t(size) + int64_t(size >> 10) + 64; };
    int64_t bytes = 256 + headers(11) + headers(12) + deflated(metadataXml.size());
    for (const std::string& piece : projectXml) bytes += deflated(piece.size());
    for (const ZipEntry& entry : entries) {
        // A media file that cannot be sized now fails when the archive reads it.
        bytes += headers(entry.name.size()) +
                 (entry.sourcePath.empty() ? deflated(entry.data.size())
                                           : std::max<int64_t>(FileSize(entry.sourcePath), 0));
    }
    return bytes;
}

std::string Megabytes(int64_t bytes) { return std::to_string((bytes + 999999) / 1000000); }

}  // namespace

bool WriteExport(ExportOutput& output, const std::string& destination, ExportReport& report,
                 std::string& error) {
    // An export that stopped early, or whose project.xml turns out longer than the import reads,
    // writes nothing: not even the partial file.
    if (!output.error.empty()) {
        error = output.error;
        return false;
    }
    // The project document goes as soon as its text is made: only the texts are held while the
    // archive is written.
    std::vector<std::string> projectXml;
    const bool fits = DocumentPieces(output.project, output.projectXmlLimit, projectXml);
    output.project.reset();
    if (!fits) {
        error = ProjectTooLargeError(output.projectXmlLimit, false);
        return false;
    }
    const std::string metadataXml = DocumentText(output.metadata);

    // The archive must fit with the margin an import leaves: a project that names large media
    // (or one file many times) must not fill the disk, and nothing is written when it would.
    std::string folder = SystemDirName(destination);
    if (folder.empty()) folder = ".";
    int64_t total = -1;
    const int64_t available = (output.freeSpace ? output.freeSpace : FreeDiskSpace)(folder, &total);
    const int64_t needed = ArchiveSizeBound(projectXml, metadataXml, output.entries);
    if (!LeavesFreeSpaceMargin(needed, available, total)) {
        error = "Not enough free disk space to write " + destination + " (" + Megabytes(needed) +
                " MB needed, " + Megabytes(available) + " MB free, of which " +
                Megabytes(FreeSpaceMargin(total)) + " MB must stay free)";
        return false;
    }

    if (!WriteDawProjectArchive(destination, projectXml, metadataXml, output.entries, error)) {
        return false;
    }

    // The report's track count and warnings only for an archive that was written.
    report.tracks = output.tracks;
    AppendWarnings(output.warnings, report.warnings);
    return true;
}

void Exporter::CollectPools() {
    // Pre-order over the blocks below the root, with an explicit stack: a project file can nest
    // blocks far deeper than the call stack allows. Children are pushed in reverse so that they
    // come off the stack in file order, which makes the first pool block in file order win.
    std::vector<const RppNode*> stack;
    const auto pushBlockChildren = [&stack](const RppNode& parent) {
        for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
            if (it->block) stack.push_back(&*it);
        }
    };
    pushBlockChildren(root);
    while (!stack.empty()) {
        const RppNode* block = stack.back();
        stack.pop_back();
        if (block->Token(0) == "SOURCE" && block->Child("HASDATA") != nullptr) {
            if (const RppNode* pooled = block->Child("POOLEDEVTS")) {
                pools.emplace(pooled->Token(1), block);  // keeps an earlier entry for the key
            }
        }
        pushBlockChildren(*block);
    }
}

void Exporter::BuildSkeleton() {
    pugi::xml_node projectElement = output.project.append_child("Project");
    projectElement.append_attribute("version") = "1.0";

    // The version of the saving REAPER: the header's token 2 is "7.27/macOS-arm64" or just "6.83".
    const std::string_view saved = root.Token(2);
    // Made XML-safe before the test for empty: a version of nothing but control bytes is no
    // version either.
    std::string version = XmlSafeText(std::string(saved.substr(0, saved.find('/'))));
    if (version.empty()) version = "unknown";
    pugi::xml_node application = projectElement.append_child("Application");
    application.append_attribute("name") = "REAPER";
    SetTextAttribute(application, "version", version);

    pugi::xml_node transport = projectElement.append_child("Transport");
    pugi::xml_node tempo = transport.append_child("Tempo");
    tempo.append_attribute("unit") = "bpm";
    tempo.append_attribute("min") = "20";
    tempo.append_attribute("max") = "960";
    AppendNumberAttribute(tempo, "value", bpm);
    tempoId = NewId();
    tempo.append_attribute("id") = tempoId.c_str();

    pugi::xml_node signature = transport.append_child("TimeSignature");
    signature.append_attribute("numerator") = numerator;
    signature.append_attribute("denominator") = denominator;
    signatureId = NewId();
    signature.append_attribute("id") = signatureId.c_str();

    projectElement.append_child("Structure");

    pugi::xml_node arrangement = projectElement.append_child("Arrangement");
    AppendId(arrangement);
    arrangementLanes = arrangement.append_child("Lanes");
    arrangementLanes.append_attribute("timeUnit") = "beats";
    AppendId(arrangementLanes);
}

}  // namespace dawp
