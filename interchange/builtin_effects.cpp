#include "interchange/builtin_effects.h"

// The texts are raw string literals: what stands between the delimiters is
// the file, byte for byte, starting right after the opening parenthesis and
// ending with the newline before the closing one.
//
// JSFX (EEL2) pitfalls kept in mind below: variable names are case-insensitive
// (A and a are one variable), "==" compares with a tolerance while "===" is
// exact, and "^" is the power operator.

namespace dawp {

// dawproject_eq.jsfx
const char kJsfxEqText[] = R"jsfx(desc:DAWproject Equalizer (8 bands)
//tags: equalizer filter
//author: vellumbridge
// Stands in for the DAWproject Equalizer. Bands are RBJ biquads; low and high
// pass of order 1 to 8 are Butterworth cascades, and order 2 uses the band's Q.

slider1:0<-24,24,0.1>Input Gain (dB)
slider2:0<-24,24,0.1>Output Gain (dB)
slider3:0<0,1,1{Off,On}>Band 1 Enabled
slider4:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 1 Type
slider5:60<20,20000,1:log>Band 1 Frequency (Hz)
slider6:0<-24,24,0.1>Band 1 Gain (dB)
slider7:0.707<0.1,18,0.001:log>Band 1 Q
slider8:2<1,8,1>Band 1 Order
slider9:0<0,1,1{Off,On}>Band 2 Enabled
slider10:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 2 Type
slider11:150<20,20000,1:log>Band 2 Frequency (Hz)
slider12:0<-24,24,0.1>Band 2 Gain (dB)
slider13:0.707<0.1,18,0.001:log>Band 2 Q
slider14:2<1,8,1>Band 2 Order
slider15:0<0,1,1{Off,On}>Band 3 Enabled
slider16:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 3 Type
slider17:400<20,20000,1:log>Band 3 Frequency (Hz)
slider18:0<-24,24,0.1>Band 3 Gain (dB)
slider19:0.707<0.1,18,0.001:log>Band 3 Q
slider20:2<1,8,1>Band 3 Order
slider21:0<0,1,1{Off,On}>Band 4 Enabled
slider22:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 4 Type
slider23:1000<20,20000,1:log>Band 4 Frequency (Hz)
slider24:0<-24,24,0.1>Band 4 Gain (dB)
slider25:0.707<0.1,18,0.001:log>Band 4 Q
slider26:2<1,8,1>Band 4 Order
slider27:0<0,1,1{Off,On}>Band 5 Enabled
slider28:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 5 Type
slider29:2500<20,20000,1:log>Band 5 Frequency (Hz)
slider30:0<-24,24,0.1>Band 5 Gain (dB)
slider31:0.707<0.1,18,0.001:log>Band 5 Q
slider32:2<1,8,1>Band 5 Order
slider33:0<0,1,1{Off,On}>Band 6 Enabled
slider34:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 6 Type
slider35:6000<20,20000,1:log>Band 6 Frequency (Hz)
slider36:0<-24,24,0.1>Band 6 Gain (dB)
slider37:0.707<0.1,18,0.001:log>Band 6 Q
slider38:2<1,8,1>Band 6 Order
slider39:0<0,1,1{Off,On}>Band 7 Enabled
slider40:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 7 Type
slider41:12000<20,20000,1:log>Band 7 Frequency (Hz)
slider42:0<-24,24,0.1>Band 7 Gain (dB)
slider43:0.707<0.1,18,0.001:log>Band 7 Q
slider44:2<1,8,1>Band 7 Order
slider45:0<0,1,1{Off,On}>Band 8 Enabled
slider46:0<0,6,1{Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch}>Band 8 Type
slider47:16000<20,20000,1:log>Band 8 Frequency (Hz)
slider48:0<-24,24,0.1>Band 8 Gain (dB)
slider49:0.707<0.1,18,0.001:log>Band 8 Q
slider50:2<1,8,1>Band 8 Order

@init
// Memory: 8 bands of 4 stages. Each stage has five coefficients (b0, b1, b2,
// a1, a2, normalised by a0) at coef and four state values (z1 and z2 of the
// left, then of the right channel) at zst. nst holds each band's number of
// active stages; 0 bypasses the band.
coef = 0;
zst = 160;
nst = 288;
memset(zst, 0, 128);

function set_stage(index, nb0, nb1, nb2, na0, na1, na2) local(p)
(
  p = coef + index * 5;
  p[0] = nb0 / na0;
  p[1] = nb1 / na0;
  p[2] = nb2 / na0;
  p[3] = na1 / na0;
  p[4] = na2 / na0;
);

@slider
ingain = 10^(slider1 / 20);
outgain = 10^(slider2 / 20);
band = 0;
loop(8,
  sl = 3 + band * 6;
  t = slider(sl + 1);
  f = min(max(slider(sl + 2), 10), 0.49 * srate);
  gdb = slider(sl + 3);
  q = max(slider(sl + 4), 0.025);
  ord = min(max(floor(slider(sl + 5) + 0.5), 1), 8);
  st = band * 4;
  ns = 0;
  slider(sl) > 0.5 ? (
    w0 = 2 * $pi * f / srate;
    cs = cos(w0);
    sn = sin(w0);
    amp = 10^(gdb / 40);
    alpha = sn / (2 * q);
    beta = 2 * sqrt(amp) * alpha;
    (t === 3 || t === 4) ? (
      // Butterworth: a first-order section for an odd order, then
      // second-order sections; order 2 takes the band's own Q.
      (ord & 1) ? (
        k = tan(w0 / 2);
        t === 3 ? set_stage(st, k, k, 0, k + 1, k - 1, 0)
                : set_stage(st, 1, -1, 0, k + 1, k - 1, 0);
        ns = 1;
      );
      i = 0;
      loop(floor(ord / 2),
        ang = (ord & 1) ? (i + 1) * $pi / ord : (2 * i + 1) * $pi / (2 * ord);
        sq = ord === 2 ? q : 1 / (2 * cos(ang));
        al = sn / (2 * sq);
        t === 3 ? set_stage(st + ns, (1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + al, -2 * cs, 1 - al)
                : set_stage(st + ns, (1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + al, -2 * cs, 1 - al);
        ns += 1;
        i += 1;
      );
    ) : (
      t === 0 ? (
        // Bell (peaking)
        set_stage(st, 1 + alpha * amp, -2 * cs, 1 - alpha * amp,
                  1 + alpha / amp, -2 * cs, 1 - alpha / amp);
      ) : t === 1 ? (
        // Low shelf
        set_stage(st, amp * ((amp + 1) - (amp - 1) * cs + beta),
                  2 * amp * ((amp - 1) - (amp + 1) * cs),
                  amp * ((amp + 1) - (amp - 1) * cs - beta),
                  (amp + 1) + (amp - 1) * cs + beta,
                  -2 * ((amp - 1) + (amp + 1) * cs),
                  (amp + 1) + (amp - 1) * cs - beta);
      ) : t === 2 ? (
        // High shelf
        set_stage(st, amp * ((amp + 1) + (amp - 1) * cs + beta),
                  -2 * amp * ((amp - 1) + (amp + 1) * cs),
                  amp * ((amp + 1) + (amp - 1) * cs - beta),
                  (amp + 1) - (amp - 1) * cs + beta,
                  2 * ((amp - 1) - (amp + 1) * cs),
                  (amp + 1) - (amp - 1) * cs - beta);
      ) : t === 5 ? (
        // Band pass, 0 dB at the peak
        set_stage(st, alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha);
      ) : (
        // Notch, and any type out of range
        set_stage(st, 1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha);
      );
      ns = 1;
    );
  );
  nst[band] = ns;
  band += 1;
);

@sample
x0 = spl0 * ingain;
x1 = spl1 * ingain;
band = 0;
loop(8,
  nst[band] > 0 ? (
    s = 0;
    loop(nst[band],
      // Transposed direct form II, one state pair per channel.
      p = coef + (band * 4 + s) * 5;
      z = zst + (band * 4 + s) * 4;
      y = p[0] * x0 + z[0];
      z[0] = p[1] * x0 - p[3] * y + z[1];
      z[1] = p[2] * x0 - p[4] * y;
      x0 = y;
      y = p[0] * x1 + z[2];
      z[2] = p[1] * x1 - p[3] * y + z[3];
      z[3] = p[2] * x1 - p[4] * y;
      x1 = y;
      s += 1;
    );
  );
  band += 1;
);
spl0 = x0 * outgain;
spl1 = x1 * outgain;
)jsfx";

// dawproject_compressor.jsfx
const char kJsfxCompressorText[] = R"jsfx(desc:DAWproject Compressor
//tags: dynamics compressor
//author: vellumbridge
// Stands in for the DAWproject Compressor: feed-forward, stereo linked.

slider1:-20<-60,0,0.1>Threshold (dB)
slider2:4<1,100,0.01:log>Ratio
slider3:10<0.01,500,0.01:log>Attack (ms)
slider4:100<1,5000,1:log>Release (ms)
slider5:0<-24,24,0.1>Input Gain (dB)
slider6:0<-24,24,0.1>Output Gain (dB)
slider7:0<0,1,1{Off,On}>Auto Makeup

@init
// Gain reduction in dB, smoothed.
env = 0;

@slider
ingain = 10^(slider5 / 20);
outgain = 10^(slider6 / 20);
slope = 1 - 1 / max(slider2, 1);
makeup = slider7 > 0.5 ? -slider1 * slope * 0.5 : 0;
ac = exp(-1 / (max(slider3, 0.01) * 0.001 * srate));
rc = exp(-1 / (max(slider4, 0.1) * 0.001 * srate));

@sample
spl0 *= ingain;
spl1 *= ingain;
lvl = max(abs(spl0), abs(spl1));
ldb = lvl > 0.00000001 ? 20 * log10(lvl) : -160;
gr = ldb > slider1 ? (ldb - slider1) * slope : 0;
env = gr > env ? gr + ac * (env - gr) : gr + rc * (env - gr);
g = 10^((makeup - env) / 20) * outgain;
spl0 *= g;
spl1 *= g;
)jsfx";

// dawproject_gate.jsfx
const char kJsfxGateText[] = R"jsfx(desc:DAWproject Noise Gate
//tags: dynamics gate expander
//author: vellumbridge
// Stands in for the DAWproject NoiseGate: downward expander, stereo linked.

slider1:-40<-80,0,0.1>Threshold (dB)
slider2:-80<-100,0,0.1>Range (dB)
slider3:10<1,100,0.01:log>Ratio
slider4:1<0.01,500,0.01:log>Attack (ms)
slider5:100<1,5000,1:log>Release (ms)

@init
// Gain reduction in dB, smoothed.
env = 0;

@slider
ac = exp(-1 / (max(slider4, 0.01) * 0.001 * srate));
rc = exp(-1 / (max(slider5, 0.1) * 0.001 * srate));

@sample
lvl = max(abs(spl0), abs(spl1));
ldb = lvl > 0.00000001 ? 20 * log10(lvl) : -160;
under = slider1 - ldb;
// The reduction grows with the ratio below the threshold and stops at the range.
red = under > 0 ? min(under * (max(slider3, 1) - 1), -slider2) : 0;
// Opening (less reduction) uses the attack time, closing the release time.
env = red < env ? red + ac * (env - red) : red + rc * (env - red);
g = 10^(-env / 20);
spl0 *= g;
spl1 *= g;
)jsfx";

// dawproject_limiter.jsfx
const char kJsfxLimiterText[] = R"jsfx(desc:DAWproject Limiter
//tags: dynamics limiter
//author: vellumbridge
// Stands in for the DAWproject Limiter: stereo linked, ceiling at the threshold.

slider1:-1<-30,0,0.1>Threshold (dB)
slider2:0<-24,24,0.1>Input Gain (dB)
slider3:0<-24,24,0.1>Output Gain (dB)
slider4:1<0.01,100,0.01:log>Attack (ms)
slider5:50<1,2000,1:log>Release (ms)

@init
// Gain reduction in dB, smoothed.
env = 0;

@slider
ingain = 10^(slider2 / 20);
outgain = 10^(slider3 / 20);
ceiling = 10^(slider1 / 20);
ac = exp(-1 / (max(slider4, 0.01) * 0.001 * srate));
rc = exp(-1 / (max(slider5, 0.1) * 0.001 * srate));

@sample
spl0 *= ingain;
spl1 *= ingain;
lvl = max(abs(spl0), abs(spl1));
ldb = lvl > 0.00000001 ? 20 * log10(lvl) : -160;
gr = ldb > slider1 ? ldb - slider1 : 0;
env = gr > env ? gr + ac * (env - gr) : gr + rc * (env - gr);
g = 10^(-env / 20);
// The smoothed gain lets the first samples of a jump through; the hard clip
// at the threshold level keeps them under the ceiling.
spl0 = min(max(spl0 * g, -ceiling), ceiling) * outgain;
spl1 = min(max(spl1 * g, -ceiling), ceiling) * outgain;
)jsfx";

}  // namespace dawp
