// Song metadata: metadata.xml from the project's render metadata (RENDER_METADATA, whose TAG lines
// carry ID3-style tags), its notes (NOTES) and its author (AUTHOR).

#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/exporter.h"

namespace dawp {

void Exporter::WriteMetadata(pugi::xml_document& metadata) {
    // The elements in the order metadata.xml lists them, each with its render tag. Producer and
    // Arranger have no tag in REAPER and are never written.
    static const struct {
        const char* element;
        const char* tag;  // null: no render tag
    } fields[] = {
        {"Title", "TIT2"},          {"Artist", "TPE1"},    {"Album", "TALB"},
        {"OriginalArtist", "TOPE"}, {"Composer", "TCOM"},  {"Songwriter", "TEXT"},
        {"Producer", nullptr},      {"Arranger", nullptr}, {"Year", "TYER"},
        {"Genre", "TCON"},          {"Copyright", "TCOP"}, {"Website", "WXXX"},
        {"Comment", "COMM"},
    };

    pugi::xml_node element = metadata.append_child("MetaData");

    // "ID3:TIT2" and "TIT2" both give the key "TIT2"; a later line with the same key wins.
    std::map<std::string, std::string> tags;
    if (const RppNode* render = root.Child("RENDER_METADATA")) {
        for (const RppNode* tag : render->Children("TAG")) {
            const std::string_view token = tag->Token(1);
            const size_t colon = token.find(':');
            tags[std::string(colon == std::string_view::npos ? token : token.substr(colon + 1))] =
                tag->Token(2);
        }
    }

    // Note lines are "|" followed by the text. Empty lines before the first text are dropped.
    std::string notes;
    if (const RppNode* block = root.Child("NOTES")) {
        for (const RppNode& line : block->children) {
            const std::string_view piece = line.line.empty() ? line.line : line.line.substr(1);
            if (!notes.empty()) notes += '\n';
            notes += piece;
        }
    }

    for (const auto& field : fields) {
        std::string value;
        if (field.tag != nullptr) {
            const auto it = tags.find(field.tag);
            if (it != tags.end()) value = it->second;
        }
        const std::string name = field.element;
        if (value.empty() && name == "Year") {
            const auto it = tags.find("TDRC");
            if (it != tags.end()) value = it->second;
        }
        if (value.empty() && name == "Artist") {
            if (const RppNode* author = root.Child("AUTHOR")) value = author->Token(1);
        }
        if (value.empty() && name == "Comment") value = notes;
        if (!value.empty()) SetTextContent(element.append_child(field.element), value);
    }
}

}  // namespace dawp
