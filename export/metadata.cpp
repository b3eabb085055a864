// Song metadata: metadata.xml, a document of its own beside project.xml.

#include <pugixml.hpp>

#include "export/exporter.h"

namespace dawp {

// The MetaData element is written even when it stays empty: a document without an element is not
// well-formed XML, and strict readers refuse the archive.
void Exporter::WriteMetadata(pugi::xml_document& metadata) { metadata.append_child("MetaData"); }

}  // namespace dawp
