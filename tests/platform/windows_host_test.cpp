// A stand-in for REAPER for Windows: loads the built DLL with LoadLibraryW and plays the host's
// part, with the host's binary interface declared here independently of the library's own
// declarations. REAPER for Windows is built with MSVC, whose ProjectStateContext vtable holds one
// destructor slot, so add-line is slot 1 there (slot 2 under the Itanium ABI that MinGW follows).
// The context handed to the import is built by hand in MSVC's layout, with a trap in every other
// slot: a library that calls the wrong slot records a trap instead of a line.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/fake_host.h"
#include "support/test_support.h"

namespace {

// The host's view of its records, shared with the POSIX fake host.
using fakehost::ImportRecord;
using fakehost::PluginInfo;

using Entry = int (*)(HINSTANCE instance, PluginInfo* rec);

// What the host saw; one process runs every case, so each case clears it first.
std::vector<std::string> g_lines;
std::vector<int> g_traps;
std::string g_console;
ImportRecord* g_import = nullptr;
using MenuHook = void (*)(const char* menuName, HMENU menu, int flag);
MenuHook g_menuHook = nullptr;
constexpr int kExportCommandId = 41234;  // what this host numbers the export action

int Register(const char* name, void* info) {
    if (!name) return 0;
    if (std::strcmp(name, "projectimport") == 0) g_import = static_cast<ImportRecord*>(info);
    if (std::strcmp(name, "hookcustommenu") == 0) g_menuHook = reinterpret_cast<MenuHook>(info);
    if (std::strcmp(name, "custom_action") == 0) return kExportCommandId;
    return 1;
}

void ShowConsoleMsg(const char* text) { g_console += text ? text : ""; }

// Stands in for the host functions the export needs bound; the menu test never calls them.
void NeverCalled() { g_traps.push_back(-1); }

void* GetFunc(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "ShowConsoleMsg") == 0) return reinterpret_cast<void*>(&ShowConsoleMsg);
    for (const char* exportNeeds : {"EnumProjects", "GetUserFileName", "Main_SaveProjectEx",
                                    "GetTrack", "GetMasterTrack", "TrackFX_GetParamIdent"}) {
        if (std::strcmp(name, exportNeeds) == 0) return reinterpret_cast<void*>(&NeverCalled);
    }
    return nullptr;  // every other host function is missing
}

// The context: an object whose first word points at its vtable, as MSVC lays it out.
//   0  scalar deleting destructor
//   1  void AddLine(const char* format, ...)
//   2  int GetLine(char* buffer, int size)     (and the rest of the interface after it)
// x64 has one calling convention, so a member function is a plain function taking `this` first.
struct Context {
    void* const* vtable;
};

void AddLine(Context*, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_lines.push_back(buffer);
}

template <int Slot>
intptr_t Trap(Context*, intptr_t, intptr_t, intptr_t) {
    g_traps.push_back(Slot);
    return 0;  // GetLine's "no more lines"
}

void* const kMsvcVtable[] = {
    reinterpret_cast<void*>(&Trap<0>), reinterpret_cast<void*>(&AddLine),
    reinterpret_cast<void*>(&Trap<2>), reinterpret_cast<void*>(&Trap<3>),
    reinterpret_cast<void*>(&Trap<4>), reinterpret_cast<void*>(&Trap<5>),
    reinterpret_cast<void*>(&Trap<6>), reinterpret_cast<void*>(&Trap<7>),
};

class WindowsHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = VB_PLUGIN_PATH;
        module_ = LoadLibraryA(path.c_str());
        ASSERT_NE(module_, nullptr) << "cannot load " << path;
        entry_ = reinterpret_cast<Entry>(
            reinterpret_cast<void*>(GetProcAddress(module_, "ReaperPluginEntry")));
        ASSERT_NE(entry_, nullptr);
        static PluginInfo info = {0x20E, nullptr, &Register, &GetFunc};
        ASSERT_EQ(entry_(module_, &info), 1);
        ASSERT_NE(g_import, nullptr);
    }
    void SetUp() override {
        g_lines.clear();
        g_traps.clear();
        g_console.clear();
    }
    static HMODULE module_;
    static Entry entry_;
};

HMODULE WindowsHost::module_ = nullptr;
Entry WindowsHost::entry_ = nullptr;

TEST_F(WindowsHost, ImportWritesEveryLineThroughSlotOne) {
    ASSERT_NE(g_import, nullptr);
    // A copy of the corpus file: whatever the import extracts beside it stays in our own folder.
    const vbtest::TempFolder folder("vb_windows_host");
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.File("eq.dawproject");
    std::error_code ec;
    std::filesystem::copy_file(
        std::string(VB_CORPUS_DIR) + "/dawproject/bitwig-5.3.12_eq.dawproject", file, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(g_import->WantProjectFile(file.c_str()));
    Context context = {kMsvcVtable};
    EXPECT_EQ(g_import->LoadProject(file.c_str(), &context), 0) << g_console;
    EXPECT_TRUE(g_traps.empty()) << "called vtable slot " << g_traps.front();
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.front().rfind("<REAPER_PROJECT", 0), 0u) << g_lines.front();
    EXPECT_EQ(g_lines.back(), ">");
}

TEST_F(WindowsHost, LinesWithPercentSignsArriveUnchanged) {
    ASSERT_NE(g_import, nullptr);
    // A failed import writes no line and reports on the console; the name holds a '%'.
    Context context = {kMsvcVtable};
    EXPECT_EQ(g_import->LoadProject("missing %s %d.dawproject", &context), -1);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_TRUE(g_traps.empty());
    EXPECT_NE(g_console.find("DAWproject import failed: missing %s %d.dawproject\n"),
              std::string::npos)
        << g_console;
}

// The hook extends a real USER32 menu: after the first anchor ("Export project to..." items of
// other exporters following it stay before ours), with MIIM_TYPE and MIIM_ID as USER32 numbers
// them. Each row is one File menu, read back with USER32's own calls.
TEST_F(WindowsHost, FileMenuGetsTheExportItem) {
    ASSERT_NE(g_menuHook, nullptr);
    struct Item {
        UINT id;
        const char* text;  // null: a separator
    };
    struct Row {
        const char* name;
        std::vector<Item> items;
        int expectedAt;
    };
    const std::vector<Row> rows = {
        {"anchor 40849",
         {{40001, "New"}, {40849, "Export project to MIDI..."}, {0, nullptr}, {40004, "Quit"}},
         2},
        {"other exporters after the anchor",
         {{40849, "Render..."},
          {50000, "Export project to AAF..."},
          {50001, "Export project to OMF..."},
          {40004, "Quit"}},
         3},
        {"second anchor 40015", {{40001, "New"}, {40015, "Render..."}, {40004, "Quit"}}, 2},
        {"no anchor: at the end", {{40001, "New"}, {40004, "Quit"}}, 2},
        {"empty menu", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HMENU menu = CreateMenu();
        ASSERT_NE(menu, nullptr);
        for (const Item& item : row.items) {
            if (item.text) {
                ASSERT_TRUE(AppendMenuA(menu, MF_STRING, item.id, item.text));
            } else {
                ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
            }
        }
        g_menuHook("Main file", menu, 0);
        g_menuHook("Main file", menu, 0);  // a second build adds nothing
        g_menuHook("Main edit", menu, 0);  // another menu is left alone
        ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(row.items.size()) + 1);
        EXPECT_EQ(GetMenuItemID(menu, row.expectedAt), static_cast<UINT>(kExportCommandId));
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        info.dwTypeData = text;
        info.cch = sizeof text;
        ASSERT_TRUE(GetMenuItemInfoA(menu, row.expectedAt, TRUE, &info));
        EXPECT_EQ(info.fType, static_cast<UINT>(MFT_STRING));
        EXPECT_STREQ(text, "Export project to DAWproject...");
        DestroyMenu(menu);
    }
    EXPECT_TRUE(g_traps.empty());
}

// The DLL names only the entry point in its export table.
TEST_F(WindowsHost, ExportsOnlyTheEntryPoint) {
    const auto* base = reinterpret_cast<const unsigned char*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        exported.push_back(reinterpret_cast<const char*>(base + names[i]));
    }
    EXPECT_EQ(exported, std::vector<std::string>{"ReaperPluginEntry"});
}

}  // namespace
