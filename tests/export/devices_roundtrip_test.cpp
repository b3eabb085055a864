// Export then import of the four built-in effects: the slider values come back, within the
// rounding of the unit conversions (milliseconds to seconds and back), and so do the plug-ins
// with their state.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/roundtrip_support.h"

namespace {

// Every JS block of the imported project: its path and its slider values.
struct Effect {
    // Second token of the JS head line, exactly as the imported project spells it, so a changed
    // folder or extension would show up in the comparison.
    std::string path;
    // Holds only the tokens that parse as numbers. The position equals the slider index as long as
    // no placeholder stands before the value.
    std::vector<double> sliders;
};

// Walks the tracks in file order and each chain from top to bottom, so the result can be compared
// by index. The master chain is not read. The parse check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::vector<Effect> Effects(const std::string& text) {
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    std::vector<Effect> effects;
    for (const dawp::RppNode* track : root.Children("TRACK")) {
        const dawp::RppNode* chain = track->Child("FXCHAIN");
        if (chain == nullptr) continue;
        for (const dawp::RppNode* js : chain->Children("JS")) {
            Effect effect;
            effect.path = js->Token(1);
            if (!js->children.empty()) {
                // The first child line of a JS block holds its sliders; lines after it are not
                // read.
                for (const std::string_view token : js->children.front().tokens) {
                    double v = 0;
                    if (dawp::ParseDouble(dawp::TokenCString(token).c_str(), v))
                        effect.sliders.push_back(v);
                }
            }
            effects.push_back(effect);
        }
    }
    return effects;
}

TEST(DevicesRoundTrip, TheFourEffectsKeepTheirSliderValues) {
    struct Row {
        const char* path;
        std::vector<double> sliders;
    };
    // Slider order of the equalizer: two leading values, then six per band. Band b starts at index
    // 2 + 6 * b, which makes 2 + 8 * 6 = 50 values.
    std::vector<double> eq = {-3.5, 2.25};
    const double types[8] = {0, 1, 2, 3, 4, 5, 6, 4};
    for (int b = 0; b < 8; ++b) {
        eq.push_back(b % 2);                                       // enabled
        eq.push_back(types[b]);                                    // type
        eq.push_back(55.5 * (b + 1) * (b + 1));                    // frequency
        eq.push_back(-6 + 1.7 * b);                                // gain
        eq.push_back(0.3 + 1.1 * b);                               // Q
        // Bands 3, 4 and 7 have type 3 or 4 and get the orders 4, 5 and 8; the other bands get 2.
        eq.push_back(types[b] == 3 || types[b] == 4 ? 1 + b : 2);  // order
    }
    const Row rows[] = {
        {"DAWproject/dawproject_eq.jsfx", eq},
        {"DAWproject/dawproject_compressor.jsfx", {-18.5, 3.5, 0.7, 123.4, -2, 4.5, 1}},
        {"DAWproject/dawproject_gate.jsfx", {-55, -33.3, 7, 0.03, 2500}},
        {"DAWproject/dawproject_limiter.jsfx", {-0.1, 6, -1.5, 0.013, 777}},
    };
    // One track per effect, in the order of the rows, so effect i of the result belongs to row i.
    std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n";
    for (const Row& row : rows) {
        text += "  <TRACK\n    NAME T\n    <FXCHAIN\n      BYPASS 0 0 0\n      <JS " +
                std::string(row.path) + " \"\"\n       ";
        for (double v : row.sliders) text += " " + dawp::FormatDouble(v);
        text += " - - -\n      >\n    >\n  >\n";
    }
    text += ">\n";

    std::vector<std::string> warnings;
    const std::string back = exporttest::RoundTrip(text, &warnings);
    EXPECT_TRUE(warnings.empty());
    const std::vector<Effect> effects = Effects(back);
    ASSERT_EQ(effects.size(), 4u) << back;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(effects[i].path, rows[i].path);
        // The import may write more values than the row lists; only the listed ones are compared.
        ASSERT_GE(effects[i].sliders.size(), rows[i].sliders.size());
        for (size_t s = 0; s < rows[i].sliders.size(); ++s) {
            const double want = rows[i].sliders[s];
            // The tolerance is relative above 1 and absolute below: 2500 may be off by 2.5e-6,
            // 0.013 by 1e-9.
            EXPECT_NEAR(effects[i].sliders[s], want, 1e-9 * std::fmax(1, std::fabs(want)))
                << "slider " << s;
        }
    }
}

}  // namespace
