// Runs the four bundled JSFX effects under jsusfx, an independent open-source
// interpreter of the effect language (built by tools/fetch-jsusfx.sh), and
// checks what they do to real signals: the equalizer's responses, the
// compressor's static curve and time constants, the gate's closing and
// opening, and the limiter's ceiling.
#include "interchange/builtin_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Last: the interpreter's header defines nullptr as a macro.
#include "jsusfx.h"
#undef nullptr

namespace {

constexpr double kPi = 3.14159265358979323846;

double Gain(double db) { return std::pow(10.0, db / 20.0); }
double Db(double gain) { return 20.0 * std::log10(gain); }

// Serves the effect text from memory as the one file the interpreter opens.
class TextLibrary : public JsusFxPathLibrary {
public:
    explicit TextLibrary(const char* text) : text_(text) {}
    bool resolveImportPath(const std::string& importPath, const std::string& parentPath,
                           std::string& resolvedPath) override {
        if (!parentPath.empty()) return false;  // the effects import nothing
        resolvedPath = importPath;
        return true;
    }
    std::istream* open(const std::string&) override { return new std::istringstream(text_); }
    void close(std::istream*& stream) override {
        delete stream;
        stream = nullptr;
    }

private:
    std::string text_;
};

class Interpreter : public JsusFx {
public:
    explicit Interpreter(JsusFxPathLibrary& library) : JsusFx(library) {}
    void displayMsg(const char*, ...) override {}
    void displayError(const char* fmt, ...) override {
        char buffer[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buffer, sizeof buffer, fmt, args);
        va_end(args);
        errors += buffer;
        errors += "\n";
    }
    // Sets the exact value, as the host does for a value read from project
    // text (the interpreter's own moveSlider rounds through float and steps).
    void SetSlider(int number, double value) {
        *sliders[number].owner = value;
        computeSlider = true;
    }
    std::string errors;
};

// One instance of an effect at a sample rate, fed in calls of any length.
class Effect {
public:
    Effect(const char* text, int srate) : library_(text), fx_(new Interpreter(library_)) {
        static const bool registered = (JsusFx::init(), true);
        (void)registered;
        compiled_ = fx_->compile(library_, "effect.jsfx", 0);
        if (compiled_) fx_->prepare(srate, 64);
    }
    bool compiled() const { return compiled_; }
    const std::string& errors() const { return fx_->errors; }
    Interpreter& fx() { return *fx_; }

    void Set(int slider, double value) { fx_->SetSlider(slider, value); }

    // Processes a stereo signal; the outputs replace the inputs.
    void Run(std::vector<double>& left, std::vector<double>& right) {
        const double* in[2] = {left.data(), right.data()};
        std::vector<double> outLeft(left.size()), outRight(right.size());
        double* out[2] = {outLeft.data(), outRight.data()};
        fx_->process64(in, out, static_cast<int>(left.size()), 2, 2);
        left.swap(outLeft);
        right.swap(outRight);
    }
    // Processes the same signal on both channels and returns the left output.
    std::vector<double> Run(const std::vector<double>& signal) {
        std::vector<double> left = signal, right = signal;
        Run(left, right);
        return left;
    }

private:
    TextLibrary library_;
    std::unique_ptr<Interpreter> fx_;
    bool compiled_ = false;
};

std::vector<double> Sine(double freq, double amplitude, int srate, size_t count) {
    std::vector<double> s(count);
    for (size_t i = 0; i < count; ++i) s[i] = amplitude * std::sin(2 * kPi * freq * i / srate);
    return s;
}

std::vector<double> Constant(double value, size_t count) {
    return std::vector<double>(count, value);
}

// Amplitude of the component at freq over the last `window` samples, which
// hold a whole number of its periods.
double Amplitude(const std::vector<double>& y, double freq, int srate, size_t window) {
    double s = 0, c = 0;
    for (size_t i = y.size() - window; i < y.size(); ++i) {
        const double phase = 2 * kPi * freq * i / srate;
        s += y[i] * std::sin(phase);
        c += y[i] * std::cos(phase);
    }
    return 2 * std::hypot(s, c) / window;
}

TEST(JsfxInterpreter, CompilesEachEffectAndReadsItsSliders) {
    struct Row {
        const char* text;
        const char* desc;
        int sliders;
    } rows[] = {
        {dawp::kJsfxEqText, "DAWproject Equalizer (8 bands)", 50},
        {dawp::kJsfxCompressorText, "DAWproject Compressor", 7},
        {dawp::kJsfxGateText, "DAWproject Noise Gate", 5},
        {dawp::kJsfxLimiterText, "DAWproject Limiter", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.desc);
        Effect e(row.text, 48000);
        ASSERT_TRUE(e.compiled()) << e.errors();
        EXPECT_EQ("", e.errors());
        EXPECT_STREQ(row.desc, e.fx().desc);
        for (int i = 1; i < JsusFx::kMaxSliders; ++i)
            EXPECT_EQ(i <= row.sliders, e.fx().sliders[i].exists) << "slider" << i;
    }
    // The interpreter's reading of a few shaped sliders (it keeps floats).
    Effect eq(dawp::kJsfxEqText, 48000);
    const JsusFx_Slider& type = eq.fx().sliders[4];
    EXPECT_TRUE(type.isEnum);
    EXPECT_EQ((std::vector<std::string>{"Bell", "Low Shelf", "High Shelf", "Low Pass", "High Pass",
                                        "Band Pass", "Notch"}),
              type.enumNames);
    const JsusFx_Slider& freq = eq.fx().sliders[47];
    EXPECT_FLOAT_EQ(16000, freq.def);
    EXPECT_FLOAT_EQ(20, freq.min);
    EXPECT_FLOAT_EQ(20000, freq.max);
    EXPECT_STREQ("Band 8 Frequency (Hz)", freq.desc);
}

// ---------------------------------------------------------------- equalizer

constexpr int kRate = 48000;

// The first slider of band n (1 to 8), then its type, frequency, gain, Q and order.
int Band(int n) { return 6 * n - 3; }

struct BandSetting {
    int band;
    double type, freq, gain, q, order;
};

void EnableBand(Effect& e, const BandSetting& b) {
    const int s = Band(b.band);
    e.Set(s, 1);
    e.Set(s + 1, b.type);
    e.Set(s + 2, b.freq);
    e.Set(s + 3, b.gain);
    e.Set(s + 4, b.q);
    e.Set(s + 5, b.order);
}

// Steady-state gain in dB of the equalizer with these bands at freq (a
// multiple of 10 Hz, so that 0.1 s holds whole periods).
double EqGainDb(const std::vector<BandSetting>& bands, double freq, int srate = kRate) {
    Effect e(dawp::kJsfxEqText, srate);
    EXPECT_TRUE(e.compiled()) << e.errors();
    for (const BandSetting& b : bands) EnableBand(e, b);
    const double amplitude = 0.1;
    const std::vector<double> y = e.Run(Sine(freq, amplitude, srate, srate / 2));
    return Db(Amplitude(y, freq, srate, srate / 10) / amplitude);
}

TEST(JsfxEqualizer, BellBoostsAndCutsAtItsFrequencyOnly) {
    for (double gain : {12.0, -12.0}) {
        SCOPED_TRACE(gain);
        const std::vector<BandSetting> bell = {{4, 0, 1000, gain, 1.0, 2}};
        EXPECT_NEAR(gain, EqGainDb(bell, 1000), 0.01);
        EXPECT_NEAR(0, EqGainDb(bell, 50), 0.2);
        EXPECT_NEAR(0, EqGainDb(bell, 15000), 0.3);
    }
}

TEST(JsfxEqualizer, EveryBandReadsItsOwnSliders) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(6, EqGainDb({{n, 0, 2000, 6, 2, 2}}, 2000), 0.01);
    }
    // Bands in series add up.
    EXPECT_NEAR(12, EqGainDb({{1, 0, 2000, 6, 2, 2}, {8, 0, 2000, 6, 2, 2}}, 2000), 0.01);
}

TEST(JsfxEqualizer, ShelvesReachTheirGainAtTheFarEnd) {
    const std::vector<BandSetting> low = {{2, 1, 200, 6, 0.707, 2}};
    EXPECT_NEAR(6, EqGainDb(low, 20), 0.3);
    EXPECT_NEAR(3, EqGainDb(low, 200), 0.01);  // half the gain at the corner
    EXPECT_NEAR(0, EqGainDb(low, 10000), 0.05);

    const std::vector<BandSetting> high = {{6, 2, 4000, -6, 0.707, 2}};
    EXPECT_NEAR(0, EqGainDb(high, 50), 0.05);
    EXPECT_NEAR(-3, EqGainDb(high, 4000), 0.01);
    EXPECT_NEAR(-6, EqGainDb(high, 20000), 0.3);
}

// A digital Butterworth filter of order n made by the bilinear transform with
// the corner prewarped: |H|^2 = 1 / (1 + w^(2n)), w the warped frequency ratio.
double ButterworthDb(bool lowPass, int order, double corner, double freq, int srate) {
    double w = std::tan(kPi * freq / srate) / std::tan(kPi * corner / srate);
    if (!lowPass) w = 1 / w;
    return -10 * std::log10(1 + std::pow(w, 2 * order));
}

TEST(JsfxEqualizer, LowAndHighPassAreButterworthCascades) {
    for (int type : {3, 4}) {
        for (int order = 1; order <= 8; ++order) {
            // Order 2 takes the band's Q (here the Butterworth one); the others ignore it.
            const double q = order == 2 ? std::sqrt(0.5) : 5.0;
            const std::vector<BandSetting> band = {{3, double(type), 1000, 0, q, double(order)}};
            for (double freq : {250.0, 500.0, 1000.0, 2000.0, 4000.0}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " order " << order << " at " << freq);
                EXPECT_NEAR(ButterworthDb(type == 3, order, 1000, freq, kRate),
                            EqGainDb(band, freq), 0.01);
            }
        }
    }
}

TEST(JsfxEqualizer, SecondOrderPassUsesTheBandQ) {
    // A resonant low pass: the gain at the corner is Q.
    EXPECT_NEAR(Db(4), EqGainDb({{1, 3, 1000, 0, 4, 2}}, 1000), 0.01);
    EXPECT_NEAR(Db(4), EqGainDb({{1, 4, 1000, 0, 4, 2}}, 1000), 0.01);
    // The order slider rounds: 2.6 is order 3, which ignores Q.
    EXPECT_NEAR(ButterworthDb(true, 3, 1000, 1000, kRate),
                EqGainDb({{1, 3, 1000, 0, 4, 2.6}}, 1000), 0.01);
}

TEST(JsfxEqualizer, BandPassAndNotch) {
    const std::vector<BandSetting> bandPass = {{5, 5, 1000, 0, 2, 2}};
    EXPECT_NEAR(0, EqGainDb(bandPass, 1000), 0.01);
    EXPECT_LT(EqGainDb(bandPass, 100), -20);
    EXPECT_LT(EqGainDb(bandPass, 10000), -20);

    // Type 6 is the notch, and so is any type that is not exactly 0 to 5.
    for (double type : {6.0, 2.5, 3.5, 7.0}) {
        SCOPED_TRACE(type);
        const std::vector<BandSetting> notch = {{5, type, 1000, 0, 2, 2}};
        EXPECT_LT(EqGainDb(notch, 1000), -60);
        EXPECT_NEAR(0, EqGainDb(notch, 100), 0.1);
        EXPECT_NEAR(0, EqGainDb(notch, 10000), 0.1);
    }
}

TEST(JsfxEqualizer, FrequencyIsLimitedBelowHalfTheSampleRate) {
    // 20000 Hz at 32 kHz is computed at 0.49 x 32000 = 15680 Hz.
    const std::vector<BandSetting> notch = {{1, 6, 20000, 0, 2, 2}};
    EXPECT_LT(EqGainDb(notch, 15680, 32000), -60);
    EXPECT_GT(EqGainDb(notch, 15000, 32000), -20);
}

TEST(JsfxEqualizer, GainsApplyAndDisabledBandsPassTheSignalUnchanged) {
    const std::vector<double> x = Sine(440, 0.5, kRate, 4800);
    {
        Effect e(dawp::kJsfxEqText, kRate);  // every band is off by default
        ASSERT_TRUE(e.compiled()) << e.errors();
        EXPECT_EQ(x, e.Run(x));
    }
    {
        Effect e(dawp::kJsfxEqText, kRate);
        e.Set(1, 6);
        e.Set(2, -3);
        const std::vector<double> y = e.Run(x);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i] * Gain(3), y[i], 1e-12) << i;
    }
}

TEST(JsfxEqualizer, ReenabledBandContinuesFromItsState) {
    // While a band is off its state stands still, so A, off during B, then C
    // gives the same C as A followed directly by C.
    const BandSetting bell = {2, 0, 300, 12, 4, 2};
    const std::vector<double> a = Sine(300, 0.3, kRate, 1000);
    const std::vector<double> b = Sine(1234, 0.7, kRate, 777);
    const std::vector<double> c = Sine(700, 0.2, kRate, 1000);

    Effect interrupted(dawp::kJsfxEqText, kRate);
    EnableBand(interrupted, bell);
    interrupted.Run(a);
    interrupted.Set(Band(2), 0);
    EXPECT_EQ(b, interrupted.Run(b));
    interrupted.Set(Band(2), 1);
    const std::vector<double> got = interrupted.Run(c);

    Effect direct(dawp::kJsfxEqText, kRate);
    EnableBand(direct, bell);
    direct.Run(a);
    const std::vector<double> want = direct.Run(c);
    for (size_t i = 0; i < c.size(); ++i) ASSERT_DOUBLE_EQ(want[i], got[i]) << i;
}

// ------------------------------------------------------------------ dynamics

// Output level in dB after a constant input at `levelDb` has settled.
double SettledDb(Effect& e, double levelDb, double seconds = 1.5) {
    const std::vector<double> y = e.Run(Constant(Gain(levelDb), size_t(seconds * kRate)));
    return Db(std::fabs(y.back()));
}

TEST(JsfxCompressor, ReducesGainAboveTheThresholdByTheRatio) {
    struct Row {
        double threshold, ratio, level, makeup, want;
    } rows[] = {
        {-20, 4, -30, 0, -30},    // below: untouched
        {-20, 4, -10, 0, -17.5},  // 10 dB over at 4:1 leaves 2.5 dB
        {-20, 4, 0, 0, -15},     {-40, 2, -10, 0, -25},
        {-10, 100, 0, 0, -9.9},  {-20, 4, -30, 1, -22.5},  // auto makeup: 20 x 0.75 x 0.5 = 7.5 dB
        {-20, 4, 0, 1, -7.5},    {-20, 1, 0, 1, 0},        // ratio 1: no reduction, no makeup
        {-20, 0.5, 0, 0, 0},                               // ratios below 1 count as 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.threshold << " " << r.ratio << " " << r.level << " " << r.makeup);
        Effect e(dawp::kJsfxCompressorText, kRate);
        ASSERT_TRUE(e.compiled()) << e.errors();
        e.Set(1, r.threshold);
        e.Set(2, r.ratio);
        e.Set(7, r.makeup);
        EXPECT_NEAR(r.want, SettledDb(e, r.level), 0.01);
    }
}

TEST(JsfxCompressor, InputAndOutputGainsSurroundTheDetector) {
    Effect e(dawp::kJsfxCompressorText, kRate);
    e.Set(5, 6);  // -20 dB in becomes -14 dB, 6 dB over the threshold
    e.Set(6, -3);
    EXPECT_NEAR(-20 + 6 / 4.0 - 3, SettledDb(e, -20), 0.01);
}

TEST(JsfxCompressor, AttackAndReleaseAreOnePoleTimeConstants) {
    Effect e(dawp::kJsfxCompressorText, kRate);
    e.Set(3, 10);   // attack 10 ms = 480 samples
    e.Set(4, 100);  // release 100 ms = 4800 samples
    // A step to 0 dB wants 15 dB of reduction; after one attack time 1 - 1/e of it.
    std::vector<double> y = e.Run(Constant(1.0, 480));
    EXPECT_NEAR(-15 * (1 - std::exp(-1.0)), Db(y.back()), 0.01);
    y = e.Run(Constant(1.0, kRate));
    EXPECT_NEAR(-15, Db(y.back()), 0.01);
    // Below the threshold the reduction falls to 1/e of 15 dB in one release time.
    y = e.Run(Constant(Gain(-40), 4800));
    EXPECT_NEAR(-40 - 15 * std::exp(-1.0), Db(y.back()), 0.01);
}

TEST(JsfxCompressor, ChannelsAreLinked) {
    // The louder side, left or right and of either sign, sets one gain for both.
    for (bool loudLeft : {true, false}) {
        SCOPED_TRACE(loudLeft ? "loud left" : "loud right");
        Effect e(dawp::kJsfxCompressorText, kRate);
        std::vector<double> loud = Constant(-1.0, kRate), quiet = Constant(Gain(-40), kRate);
        if (loudLeft)
            e.Run(loud, quiet);
        else
            e.Run(quiet, loud);
        EXPECT_NEAR(-15, Db(-loud.back()), 0.01);
        EXPECT_NEAR(-55, Db(quiet.back()), 0.01);  // the quiet side gets the same 15 dB
    }
}

TEST(JsfxGate, ClosesBelowTheThresholdAndOpensAbove) {
    struct Row {
        double threshold, range, ratio, level, want;
    } rows[] = {
        {-40, -80, 10, -30, -30},   // above: open
        {-40, -80, 10, -42, -60},   // 2 dB under at 10:1: 18 dB down
        {-40, -80, 10, -50, -130},  // 90 dB wanted, the range stops it at 80
        {-40, -20, 2, -45, -50},   {-40, -80, 1, -50, -50},  // ratio 1 never reduces
        {-40, 0, 10, -50, -50},                              // nor does range 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.threshold << " " << r.range << " " << r.ratio << " " << r.level);
        Effect e(dawp::kJsfxGateText, kRate);
        ASSERT_TRUE(e.compiled()) << e.errors();
        e.Set(1, r.threshold);
        e.Set(2, r.range);
        e.Set(3, r.ratio);
        EXPECT_NEAR(r.want, SettledDb(e, r.level, 2.0), 0.01);
    }
}

TEST(JsfxGate, OpensWithTheAttackAndClosesWithTheRelease) {
    Effect e(dawp::kJsfxGateText, kRate);  // -40 dB, range -80, 10:1, 1 ms, 100 ms
    // Closing from open: 80 dB of reduction, 1 - 1/e of it after one release time.
    std::vector<double> y = e.Run(Constant(Gain(-60), 4800));
    EXPECT_NEAR(-60 - 80 * (1 - std::exp(-1.0)), Db(y.back()), 0.01);
    y = e.Run(Constant(Gain(-60), 2 * kRate));
    EXPECT_NEAR(-140, Db(y.back()), 0.01);
    // Opening: 1/e of the reduction left after one attack time (48 samples).
    y = e.Run(Constant(Gain(-20), 48));
    EXPECT_NEAR(-20 - 80 * std::exp(-1.0), Db(y.back()), 0.01);
    y = e.Run(Constant(Gain(-20), 960));
    EXPECT_NEAR(-20, Db(y.back()), 0.001);
}

TEST(JsfxGate, ChannelsAreLinked) {
    for (bool loudLeft : {true, false}) {
        SCOPED_TRACE(loudLeft ? "loud left" : "loud right");
        Effect e(dawp::kJsfxGateText, kRate);
        std::vector<double> loud = Constant(-Gain(-30), kRate), quiet = Constant(Gain(-70), kRate);
        if (loudLeft)
            e.Run(loud, quiet);
        else
            e.Run(quiet, loud);
        EXPECT_NEAR(-70, Db(quiet.back()), 0.001);  // held open by the loud side
    }
}

TEST(JsfxLimiter, HoldsItsCeiling) {
    struct Row {
        double threshold, inputGain, outputGain;
    } rows[] = {{-1, 0, 0}, {0, 6, -3}, {-12, 12, 0}, {-6, 0, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.threshold << " " << r.inputGain << " " << r.outputGain);
        Effect e(dawp::kJsfxLimiterText, kRate);
        ASSERT_TRUE(e.compiled()) << e.errors();
        e.Set(1, r.threshold);
        e.Set(2, r.inputGain);
        e.Set(3, r.outputGain);
        std::vector<double> left = Sine(1000, 1.0, kRate, kRate / 2),
                            right = Sine(1500, 0.9, kRate, kRate / 2);
        e.Run(left, right);
        const double ceiling = Gain(r.threshold) * Gain(r.outputGain);
        double peak = 0;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LE(peak, ceiling * (1 + 1e-12));
        // The first peaks come before the smoothed gain has caught up: the hard
        // clip takes them, right at the ceiling.
        EXPECT_NEAR(ceiling, peak, 1e-12);
    }
}

TEST(JsfxLimiter, SettlesAtTheThresholdAndReleasesSlowly) {
    Effect e(dawp::kJsfxLimiterText, kRate);
    e.Set(1, -6);
    EXPECT_NEAR(-6, SettledDb(e, 0, 0.5), 0.01);
    // Release 50 ms (2400 samples): 1/e of the 6 dB left after one release time.
    const std::vector<double> y = e.Run(Constant(Gain(-12), 2400));
    EXPECT_NEAR(-12 - 6 * std::exp(-1.0), Db(y.back()), 0.01);
    Effect quiet(dawp::kJsfxLimiterText, kRate);
    EXPECT_NEAR(-12, SettledDb(quiet, -12, 0.1), 1e-9);  // below: untouched
}

}  // namespace
