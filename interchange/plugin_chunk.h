#pragma once

// Plug-in chunks from DAWproject state files (the import's direction).
//
// Every DAWproject plug-in device becomes a plug-in block in REAPER project
// text. BuildPluginChunk writes that block from the device's PluginInfo and
// the bytes of its state file: .fxp/.fxb for VST2, .vstpreset for VST3 and
// .clap-preset for CLAP. The state file is outside input: every offset and
// size read from it is checked against the bytes actually there, and no
// memory is set aside on the strength of a count it declares.

#include <cstdint>
#include <string>
#include <vector>

#include "interchange/plugin_state.h"

namespace dawp {

// Appends the lines of one plug-in block (no indentation; the first opens the
// block with '<', the last is ">") to `lines`.
//  - false, error untouched: `format` is not 0, 1 or 2; nothing written.
//  - false, error set: the plug-in cannot be identified ("missing CLAP id",
//    "missing or invalid VST3 class id", "missing VST2 plug-in id"); nothing
//    written.
//  - true, error empty: the block was written, with its state when `state`
//    was not empty.
//  - true, error set: the block was written without its state; the text says
//    why ("not a .vstpreset file", "not an .fxp/.fxb file", "truncated VST2
//    preset", "unsupported VST2 preset kind '....'").
// The error is assigned, never appended to. The state in the chunk never
// holds a byte of the file twice: a VST3 controller range that shares bytes
// with the component range is left out, as when there is none.
bool BuildPluginChunk(const PluginInfo& info, const std::vector<uint8_t>& state,
                      std::vector<std::string>& lines, std::string& error);

}  // namespace dawp
