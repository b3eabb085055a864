#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using dawp::Base64Decode;
using dawp::Base64Encode;
using dawp::FormatDouble;
using dawp::ParseDouble;
using dawp::Utf16ToUtf8;
using dawp::Utf8ToUtf16;

const double kInf = std::numeric_limits<double>::infinity();

#if !defined(_WIN32)
// The POSIX body's defining algorithm, written the slow way: integers below 1e15 with "%.0f",
// everything else with "%.*g" at the first precision from 1 to 17 whose text reads back exactly
// (17 untested), both in the C locale whatever the process locale is.
std::string ReferenceFormat(double v) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!std::isfinite(v) || v == 0) return "0";
    const locale_t previous = uselocale(cLocale);
    char buf[64];
    std::string result;
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        snprintf(buf, sizeof(buf), "%.0f", v);
        result = buf;
    } else {
        for (int p = 1; p <= 17; ++p) {
            snprintf(buf, sizeof(buf), "%.*g", p, v);
            if (p == 17 || strtod_l(buf, nullptr, cLocale) == v) break;
        }
        result = buf;
    }
    uselocale(previous);
    return result;
}
#endif

double FromText(const char* text) { return strtod(text, nullptr); }

// A large, deterministic set of doubles that covers every branch of the layout: random bit
// patterns (long digit strings, huge and tiny exponents, subnormals), short decimals with every
// digit count, every power of two (where the shortest digits and printf's rounding can part) and
// its neighbours, powers of ten and their neighbours (the %g switch between plain and exponent
// form), and integers and halves around 1e15 and 2^53 (the integer rule's edge).
std::vector<double> EdgeAndRandomValues() {
    std::vector<double> values;
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 150000; ++i) {
        const uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof(v));
        if (std::isfinite(v)) values.push_back(v);
    }
    for (int i = 0; i < 100000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 17);
        uint64_t limit = 1;
        for (int d = 0; d < digits; ++d) limit *= 10;
        const int exponent = static_cast<int>(rng() % 60) - 30;
        char text[64];
        snprintf(text, sizeof(text), "%llue%d", static_cast<unsigned long long>(rng() % limit),
                 exponent);
        const double v = FromText(text);
        values.push_back((rng() & 1) ? -v : v);
    }
    for (int e = -1074; e <= 1023; ++e) {
        const double v = std::ldexp(1.0, e);
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, kInf)}) {
            values.push_back(w);
            values.push_back(-w);
        }
    }
    for (int k = -323; k <= 308; ++k) {
        char text[32];
        snprintf(text, sizeof(text), "1e%d", k);
        const double v = FromText(text);
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, kInf), 9.5 * v, 9.999 * v}) {
            values.push_back(w);
        }
    }
    for (double base : {1e15, 9007199254740992.0, 1e16, 1e17, 0.0}) {
        for (int d = -1000; d <= 1000; ++d) {
            values.push_back(base + d);
            values.push_back(base + d + 0.5);
            values.push_back(-(base + d * 0.25));
        }
    }
    for (double v : {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, DBL_EPSILON, 1.0 / 3, 2.0 / 3, 0.1,
                     0.2, 0.3, 0.1 + 0.2, 44100.0, 48000.5, 120.0, 0.0001, 0.00001, 1e-7}) {
        values.push_back(v);
        values.push_back(-v);
    }
    // Scaling near the top of the range overflows; non-finite values are in the table instead.
    std::vector<double> finite;
    finite.reserve(values.size());
    for (double v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    return finite;
}

// Sets the process locale (all categories) for the scope of a test and puts the old one back.
class ProcessLocale {
public:
    ProcessLocale() {
        const char* current = setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
    }
    ~ProcessLocale() { setlocale(LC_ALL, saved_.c_str()); }
    // Switches to the first installed locale whose decimal point is a comma; false when none is.
    bool UseDecimalComma() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                 "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8",
                                 "German_Germany.1252", "French_France.1252"}) {  // Windows' names
            if (setlocale(LC_ALL, name) != nullptr &&
                std::strcmp(localeconv()->decimal_point, ",") == 0) {
                return true;
            }
        }
        setlocale(LC_ALL, saved_.c_str());
        return false;
    }

private:
    std::string saved_;
};

const char kNoCommaLocale[] =
    "no locale with a decimal comma is installed; generate one (localedef -i de_DE -f UTF-8 "
    "de_DE.UTF-8) to run this case";

// ---- FormatDouble
// --------------------------------------------------------------------------------

struct FormatRow {
    double value;
    const char* text;
};

const FormatRow kFormatRows[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {std::numeric_limits<double>::quiet_NaN(), "0"},
    {kInf, "0"},
    {-kInf, "0"},
#if defined(_WIN32)  // the shortest form, plain or with an exponent
    {100000, "1e+05"},
    {0.0001, "1e-04"},
    {std::ldexp(1.0, -1017), "7.120236347223045e-307"},
#else  // integers below 1e15 plainly, else printf's %g at the first exact precision
    {100000, "100000"},
    {0.0001, "0.0001"},
    {std::ldexp(1.0, -1017), "7.1202363472230444e-307"},  // shortest digits 7.120236347223045
#endif
    {120, "120"},
    {-2.25, "-2.25"},
    {0.1, "0.1"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1.0 / 3, "0.3333333333333333"},
    {1e-5, "1e-05"},
    {999999999999999.0, "999999999999999"},
    {-999999999999999.0, "-999999999999999"},
    {1e15, "1e+15"},
    {9007199254740992.0, "9007199254740992"},
    {1.5e15, "1.5e+15"},
    {1e300, "1e+300"},
    {5e-324, "5e-324"},
    {-1e-7, "-1e-07"},
    {44100, "44100"},
    {999999999999999.5, "999999999999999.5"},
    {1e100, "1e+100"},
    {123456.789, "123456.789"},
    {0.5, "0.5"},
    {-3, "-3"},
    {1000000000000000.125, "1000000000000000.1"},
    {DBL_MAX, "1.7976931348623157e+308"},
};

TEST(FormatDouble, Table) {
    for (const FormatRow& row : kFormatRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatDouble(row.value), row.text);
    }
}

#if !defined(_WIN32)  // the POSIX body against its defining algorithm
// The fast layout must give exactly the text of the precision loop, value for value.
TEST(FormatDouble, MatchesPrecisionLoopOverLargeTable) {
    const std::vector<double> values = EdgeAndRandomValues();
    int mismatches = 0;
    for (double v : values) {
        const std::string expected = ReferenceFormat(v);
        const std::string actual = FormatDouble(v);
        if (actual != expected && ++mismatches <= 20) {
            ADD_FAILURE() << "value " << std::hexfloat << v << ": " << actual << " instead of "
                          << expected;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}
#endif

TEST(FormatDouble, ReadsBackExactly) {
    for (double v : EdgeAndRandomValues()) {
        if (std::fabs(v) < DBL_MIN)
            continue;  // subnormals: see ParseDouble.SubnormalsAreRangeErrors
        const std::string text = FormatDouble(v);
        double back = 0;
        ASSERT_TRUE(ParseDouble(text.c_str(), back)) << text;
        ASSERT_EQ(back, v) << text;
    }
}

// Neither the process locale nor a thread locale may turn the decimal point into a comma.
TEST(FormatDouble, IgnoresDecimalCommaLocale) {
    ProcessLocale locale;
    if (!locale.UseDecimalComma()) GTEST_SKIP() << kNoCommaLocale;
    char probe[16];
    snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale switch did not take effect";

    for (const FormatRow& row : kFormatRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatDouble(row.value), row.text);
    }

    double out = 0;
    EXPECT_TRUE(ParseDouble("0.5", out));
    EXPECT_EQ(out, 0.5);
    EXPECT_TRUE(ParseDouble("1,5", out));
    EXPECT_EQ(out, 1.0);
    EXPECT_TRUE(ParseDouble("-2.5e-3", out));
    EXPECT_EQ(out, -0.0025);
}

#if !defined(_WIN32)  // the POSIX body against its defining algorithm
TEST(FormatDouble, MatchesPrecisionLoopUnderDecimalCommaLocale) {
    ProcessLocale locale;
    if (!locale.UseDecimalComma()) GTEST_SKIP() << kNoCommaLocale;
    std::vector<double> values = EdgeAndRandomValues();
    values.resize(20000);
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));  // the slow branch
    for (double v : values) ASSERT_EQ(FormatDouble(v), ReferenceFormat(v)) << std::hexfloat << v;
}
#endif

// ---- ParseDouble
// ---------------------------------------------------------------------------------

struct ParseRow {
    const char* text;
    bool ok;
    double value;  // when ok
};

const ParseRow kParseRows[] = {
    {" \t+ 2.5", true, 2.5},
    {"+-5", true, -5},
    {"-.5", true, -0.5},
    {".5e1", true, 5},
    {"1.5abc", true, 1.5},
    {"1,5", true, 1},
    {"12abc", true, 12},
    {"100000", true, 100000},
    {"1e+05", true, 100000},  // the Windows build's spelling
    {"1e-04", true, 0.0001},
    {"0.30000000000000004", true, 0.1 + 0.2},
    {"-0", true, -0.0},
#if defined(_WIN32)  // the standard library's conversion stops at the 'x'
    {"0x1A", true, 0},
    {"-0x10", true, -0.0},
    {"0X1p3", true, 0},
#else  // strtod reads hexadecimal
    {"0x1A", true, 26},
    {"-0x10", true, -16},
    {"0X1p3", true, 8},
#endif
    {"1.7976931348623157e+308", true, DBL_MAX},
    {"0.000e5", true, 0},
    {"1e", true, 1},
    {"1e+", true, 1},
    {"2.", true, 2},
    {"00012.50", true, 12.5},
    {"0.1000000000000000055511151231257827021181583404541015625", true, 0.1},
    {"9007199254740993", true, 9007199254740992.0},  // halfway: rounds to even
    {"1e-400", false, 0},
    {"-1e-400", false, 0},
    {"0.0000000001e-400", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"\t+ +", false, 0},
    {"\n1", false, 0},
    {"\r1", false, 0},
    {"abc", false, 0},
    {"inf", false, 0},
    {"- 5", false, 0},
    {"-+5", false, 0},
    {"-", false, 0},
    {".", false, 0},
    {"1e999", false, 0},
    {"-1e999", false, 0},
    // Non-finite values: strtod reads these after the accepted '-'.
    {"-inf", false, 0},
    {"-INF", false, 0},
    {"-infinity", false, 0},
    {"-nan", false, 0},
    {"-NaN(123)", false, 0},
    {"NaN", false, 0},
};

TEST(ParseDouble, Table) {
    for (const ParseRow& row : kParseRows) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        double out = 12345.25;
        const bool ok = ParseDouble(row.text, out);
        EXPECT_EQ(ok, row.ok);
        if (row.ok) {
            EXPECT_EQ(out, row.value);
            EXPECT_EQ(std::signbit(out), std::signbit(row.value));
        } else {
            EXPECT_EQ(out, 12345.25) << "out written on failure";
        }
    }
}

TEST(ParseDouble, NullFails) {
    double out = 7;
    EXPECT_FALSE(ParseDouble(nullptr, out));
    EXPECT_EQ(out, 7);
}

// glibc reports a subnormal result as a range error, so such a number fails and the caller's
// default stands. Only overflow failing and ordinary values reading exactly are relied upon.
TEST(ParseDouble, SubnormalsAreRangeErrors) {
    double out = 7;
    if (ParseDouble("5e-324", out)) {
        EXPECT_EQ(out, DBL_TRUE_MIN);
    } else {
        EXPECT_EQ(out, 7);
    }
    EXPECT_TRUE(ParseDouble("2.2250738585072014e-308", out));
    EXPECT_EQ(out, DBL_MIN);
}

// The inline reader of short decimals: what it accepts it reads exactly as a correctly rounding
// reader does (from_chars here, independent of the body under test), and everything else it leaves
// to ParseDouble without writing.
TEST(ParseShortDecimal, ReadsShortDecimalsExactlyAndLeavesTheRest) {
    const struct {
        const char* text;
        bool accepted;
    } kRows[] = {
        {"36", true},
        {"0.25", true},
        {"-1.5", true},
        {"-0", true},
        {"0.1", true},
        {"00012.50", true},
        {"123456789012345", true},    // 15 digits
        {"12345678.9012345", true},   // 15 digits with a point
        {"9007199254740993", false},  // 16 digits: beyond an exact integer
        {"0.1234567890123456", false},
        {"2.", false},
        {".5", false},
        {"-.5", false},
        {" 1", false},
        {"+1", false},
        {"1e5", false},
        {"1.5abc", false},
        {"1,5", false},
        {"", false},
        {"-", false},
        {"--1", false},
        {"0x1A", false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        double out = 12345.25;
        ASSERT_EQ(dawp::ParseShortDecimal(row.text, out), row.accepted);
        double expected = 12345.25;
        if (row.accepted) std::from_chars(row.text, row.text + std::strlen(row.text), expected);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(std::signbit(out), std::signbit(expected));
    }
    // Every digit count and point position, random digits.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 15);
        const int point = static_cast<int>(rng() % digits);  // digits before the point
        std::string text = (rng() & 1) ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        double out = 0;
        ASSERT_TRUE(dawp::ParseShortDecimal(text.c_str(), out)) << text;
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(out, expected) << text;
    }
}

// ---- Base64
// --------------------------------------------------------------------------------------

std::string Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Decode(const std::string& text) {
    std::vector<unsigned char> out;
    const size_t n = Base64Decode(text, out);
    EXPECT_EQ(n, out.size());
    return std::string(out.begin(), out.end());
}

TEST(Base64, EncodeTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.second);
        EXPECT_EQ(Encode(row.first), row.second);
    }
}

TEST(Base64, DecodeTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"YWI=", "ab"},
        {"YWJj\nYWJj", "abc"},  // a line break ends the data
        {"YQ", "a"},            // no padding needed
        {"YWI", "ab"},
        {"Y", ""},  // six bits make no byte
        {"", ""},
        {"YWJj YWJj", "abc"},
        {"+/+/", std::string("\xFB\xFF\xBF", 3)},
        {"-_-_", ""},       // the URL alphabet is not read
        {"YQ==YWJj", "a"},  // nothing after '=' is read
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(Decode(row.first), row.second);
    }
}

TEST(Base64, DecodeAppendsAfterExistingBytes) {
    std::vector<unsigned char> out = {1, 2};
    EXPECT_EQ(Base64Decode("YWJj", out), 3u);
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2, 'a', 'b', 'c'}));
}

// A chunk arrives as thousands of short lines decoded into one buffer: the buffer must grow
// geometrically, not be copied on every line.
TEST(Base64, DecodingLineByLineReallocatesRarely) {
    std::vector<unsigned char> out;
    const std::string line(128, 'A');  // 96 zero bytes a line
    int moves = 0;
    const unsigned char* data = nullptr;
    for (int i = 0; i < 10000; ++i) {
        Base64Decode(line, out);
        if (out.data() != data) ++moves, data = out.data();
    }
    EXPECT_EQ(out.size(), 960000u);
    EXPECT_LT(moves, 40);
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(7);
    for (size_t length = 0; length < 300; ++length) {
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        const std::string text = Base64Encode(bytes.data(), bytes.size());
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        std::vector<unsigned char> back;
        Base64Decode(text, back);
        ASSERT_EQ(back, bytes) << "length " << length;
    }
}

// ---- UTF-16
// --------------------------------------------------------------------------------------

#if defined(_WIN32)
// How many U+FFFD the system writes for one broken sequence differs between Windows and wine's
// MultiByteToWideChar for some input (one for the sequence, or one for each of its bytes): a run
// of them counts as one.
std::u16string OneReplacementPerRun(const std::u16string& text) {
    std::u16string out;
    for (char16_t unit : text) {
        if (unit != 0xFFFD || out.empty() || out.back() != 0xFFFD) out += unit;
    }
    return out;
}
// The system's conversions turn an unpaired surrogate into U+FFFD.
constexpr bool kUnpairedSurrogatesSurvive = false;
#else
std::u16string OneReplacementPerRun(const std::u16string& text) { return text; }
constexpr bool kUnpairedSurrogatesSurvive = true;
#endif

TEST(Utf16, ToUtf8Table) {
    const std::pair<std::u16string, std::string> rows[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
#if defined(_WIN32)  // the system's conversion: an unpaired surrogate becomes U+FFFD
        {std::u16string{0xD83D}, "\xEF\xBF\xBD"},
        {std::u16string{0xD83D, 'x'}, "\xEF\xBF\xBDx"},
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
#else  // kept as a 3-byte form of itself
        {std::u16string{0xD83D}, "\xED\xA0\xBD"},                      // high surrogate at the end
        {std::u16string{0xD83D, 'x'}, "\xED\xA0\xBDx"},                // not followed by a low one
        {std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},  // reversed pair
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.second);
        EXPECT_EQ(Utf16ToUtf8(row.first), row.second);
    }
}

TEST(Utf16, FromUtf8Table) {
    const std::pair<std::string, std::u16string> rows[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\x80", std::u16string{0xFFFD}},
        {"\xBFx", std::u16string{0xFFFD, 'x'}},
        {"\xF8", std::u16string{0xFFFD}},
        {"\xFF", std::u16string{0xFFFD}},
#if defined(_WIN32)  // the system's rules: every broken sequence becomes U+FFFD
        {"\xC3", std::u16string{0xFFFD}},
        {"\xE2\x82", std::u16string{0xFFFD}},
        {"\xC3\x41", std::u16string{0xFFFD, 'A'}},
        {"\xC0\x80", std::u16string{0xFFFD}},
        {"\xED\xA0\xBD", std::u16string{0xFFFD}},
        {"a\xE2\x99"
         "b\xFF",
         std::u16string{'a', 0xFFFD, 'b', 0xFFFD}},
#else  // the lenient decoder
        {"\xC3", std::u16string{0x0003}},                              // cut off: the value so far
        {"\xE2\x82", std::u16string{0x0082}},
        {"\xC3\x41", std::u16string{0x00C1}},      // 0x41 taken as a continuation byte
        {"\xC0\x80", std::u16string{0x0000}},      // overlong form accepted
        {"\xED\xA0\xBD", std::u16string{0xD83D}},  // encoded surrogate accepted
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.first));
        EXPECT_EQ(OneReplacementPerRun(Utf8ToUtf16(row.first)), row.second);
    }
}

// Any UTF-16 text survives the trip through UTF-8 (unpaired surrogates included where the build
// keeps them), and valid UTF-8 survives the trip through UTF-16.
TEST(Utf16, RoundTrips) {
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::u16string text(rng() % 40, u'\0');
        for (auto& unit : text) {
            const unsigned pick = rng() % 4;
            unit = static_cast<char16_t>(pick == 0   ? rng() % 0x80
                                         : pick == 1 ? 0xD800 + rng() % 0x800
                                                     : rng() % 0x10000);
            if (!kUnpairedSurrogatesSurvive && unit >= 0xD800 && unit <= 0xDFFF) unit = u'?';
        }
        ASSERT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    }
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string unit;
        if (cp > 0xFFFF) {
            unit = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                    static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        } else {
            unit = {static_cast<char16_t>(cp)};
        }
        const std::string utf8 = Utf16ToUtf8(unit);
        ASSERT_EQ(utf8.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << cp;
        ASSERT_EQ(Utf8ToUtf16(utf8), unit) << cp;
    }
}

}  // namespace
