#pragma once

// State files from REAPER plug-in chunks, for the export: a VST2, VST3 or
// CLAP block of the project text becomes a DAWproject plug-in device whose
// state is a file under plugins/ in the format's own preset layout (.fxp for
// VST2, .vstpreset for VST3, the raw state as .clap-preset for CLAP; the
// layouts are described in plugin_state.h). A chunk written by the import's
// chunk builder reads back here into a state file that the builder accepts
// again; a VST2 bank comes back as a program chunk.

#include <string>
#include <vector>

#include "interchange/plugin_state.h"

namespace dawp {

// Reads a plug-in block: `tokens` are the block's head tokens (the first is
// the block name without '<', for example VST, the display name, the file,
// 0, "", the id with its suffix, ""); `lines` are the Base64 lines of the
// state: the body lines of a VST block, or the lines of a CLAP block's STATE
// child. `state` should be a fresh record; its name, vendor and instrument
// flag are set from the display name even when the block is then rejected.
//
//  false, error set   not a plug-in this reader handles, or it cannot be
//                     identified ("incomplete plug-in line", "unsupported
//                     plug-in type", "unrecognized plug-in id", "invalid VST3
//                     class id", "missing CLAP id")
//  true, error empty  identified; stateFile holds the state file, or stays
//                     empty for a VST block without state lines
//  true, error set    identified, but the state is unreadable ("unrecognized
//                     state data", "unrecognized VST3 state"); stateFile is
//                     empty
//
// The error is assigned, never appended to. Every bound is checked before a
// field is read; nothing is allocated from a size read from the state.
bool ReadReaperPlugin(const std::vector<std::string>& tokens, const std::vector<std::string>& lines,
                      ReaperPluginState& state, std::string& error);

}  // namespace dawp
