#include "tools/mkdata/synth.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double RATE = 44100;
constexpr double TAU = 6.283185307179586;

double note_hz(double midi) { return 440.0 * pm::pow(2.0, (midi - 69) / 12.0); }

// A fixed noise source (xorshift), -1..1.
struct Noise {
  uint32_t s;
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (s / 4294967296.0) * 2 - 1;
  }
};

// Two-pole state-variable filter.
struct Svf {
  double low = 0, band = 0;
  double run(double in, double cutoff, double q) {
    double f = 2 * pm::sin(M_PI * std::min(cutoff, RATE / 6) / RATE);
    low += f * band;
    double high = in - low - q * band;
    band += f * high;
    return low;
  }
  double high_pass(double in, double cutoff, double q) {
    double l = run(in, cutoff, q);
    return in - l - q * band;
  }
};

// Band-limited sawtooth and square by summing harmonics below `limit` Hz;
// sin(h a) comes from the recurrence s(h+1) = 2 cos(a) s(h) - s(h-1).
double harmonics(double hz, double t, double limit, int step) {
  double a = TAU * hz * t;
  double c2 = 2 * pm::cos(a), prev = 0, cur = pm::sin(a), sum = 0;
  for (int h = 1; h * hz < limit; h++) {
    if ((h - 1) % step == 0) sum += cur / h;
    double next = c2 * cur - prev;
    prev = cur;
    cur = next;
  }
  return sum;
}

double saw(double hz, double t, double limit) { return harmonics(hz, t, limit, 1) * 0.6; }
double square(double hz, double t, double limit) { return harmonics(hz, t, limit, 2) * 0.8; }

std::vector<int16_t> to_pcm(std::vector<double> v, double peak = 0.92) {
  double m = 1e-9;
  for (double x : v) m = std::max(m, std::fabs(x));
  std::vector<int16_t> out(v.size());
  for (size_t i = 0; i < v.size(); i++) out[i] = static_cast<int16_t>(std::lround(v[i] / m * peak * 32767));
  return out;
}

// Relative note and finetune so that MIDI note `midi` plays the sample
// (whose tone is tone_hz at 44.1 kHz) at the note's true pitch.
void tune(XmSample* s, double midi, double tone_hz) {
  double x = 12 * pm::log2(RATE * note_hz(midi) / (tone_hz * 8363.0)) - (midi - 60);
  int rel = static_cast<int>(std::floor(x));
  int ft = static_cast<int>(std::lround((x - rel) * 128));
  if (ft >= 128) {
    rel++;
    ft -= 128;
  }
  if (ft > 127) ft = 127;
  s->relative_note = static_cast<int8_t>(rel);
  s->finetune = static_cast<int8_t>(ft);
}

XmInstrument one_sample(const char* name, std::vector<int16_t> data, double midi, double tone_hz, uint8_t volume) {
  XmInstrument in;
  in.name = name;
  XmSample s;
  s.name = name;
  s.data = std::move(data);
  s.volume = volume;
  tune(&s, midi, tone_hz);
  in.samples.push_back(s);
  for (int i = 0; i < 96; i++) in.note_sample[i] = 0;
  return in;
}

void envelope(XmInstrument* in, std::vector<std::pair<uint16_t, uint16_t>> points, int sustain, uint16_t fadeout) {
  in->volume_envelope.points = std::move(points);
  in->volume_envelope.on = true;
  in->volume_envelope.sustain_on = sustain >= 0;
  in->volume_envelope.sustain = static_cast<uint8_t>(sustain < 0 ? 0 : sustain);
  in->fadeout = fadeout;
}

void loop(XmInstrument* in, size_t start, size_t length) {
  in->samples[0].loop_type = 1;
  in->samples[0].loop_start = static_cast<uint32_t>(start);
  in->samples[0].loop_length = static_cast<uint32_t>(length);
}

XmInstrument kick() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.45));
  double phase = 0;
  Noise n{1234};
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double hz = 46 + 120 * pm::exp(-t * 28);
    phase += TAU * hz / RATE;
    double body = pm::sin(phase) * pm::exp(-t * 6.5);
    double click = n.next() * pm::exp(-t * 400) * 0.35;
    v[i] = pm::tanh((body + click) * 1.6);
  }
  return one_sample("kick", to_pcm(v), 60, note_hz(60), 64);
}

XmInstrument snare() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.3));
  Noise n{777};
  Svf f;
  double phase = 0;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    phase += TAU * (180 + 60 * pm::exp(-t * 40)) / RATE;
    double tone = pm::sin(phase) * pm::exp(-t * 22) * 0.7;
    double noise = f.high_pass(n.next(), 1800, 0.8) * pm::exp(-t * 12) * 1.3;
    v[i] = tone + noise;
  }
  return one_sample("snare", to_pcm(v), 60, note_hz(60), 64);
}

XmInstrument clap() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.35));
  Noise n{4321};
  Svf f;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double env = 0;
    for (int k = 0; k < 3; k++) {
      double tk = t - k * 0.011;
      if (tk >= 0) env += pm::exp(-tk * 180);
    }
    double tail = t > 0.022 ? pm::exp(-(t - 0.022) * 14) * 0.6 : 0;
    v[i] = f.run(n.next(), 2500, 0.7) * (env + tail);
  }
  return one_sample("clap", to_pcm(v), 60, note_hz(60), 64);
}

XmInstrument hat(double length, double decay, const char* name, uint32_t seed) {
  std::vector<double> v(static_cast<size_t>(RATE * length));
  Noise n{seed};
  Svf f;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    // Metallic: noise plus a few inharmonic square partials.
    double metal = 0;
    for (double hz : {3140.0, 4270.0, 5830.0, 7250.0}) metal += (pm::sin(TAU * hz * t) > 0 ? 1 : -1) * 0.15;
    v[i] = f.high_pass(n.next() * 0.8 + metal, 7000, 0.8) * pm::exp(-t * decay);
  }
  return one_sample(name, to_pcm(v, 0.92), 60, note_hz(60), 64);
}

// A shaker: soft-edged high noise, for the sixteenths on the other side.
XmInstrument shaker() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.12));
  Noise n{8086};
  Svf f;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double env = (1 - pm::exp(-t * 260)) * pm::exp(-t * 38);
    v[i] = f.high_pass(n.next(), 8500, 0.9) * env;
  }
  return one_sample("shaker", to_pcm(v, 0.92), 60, note_hz(60), 64);
}

XmInstrument crash() {
  std::vector<double> v(static_cast<size_t>(RATE * 2.2));
  Noise n{999};
  Svf f, g;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double metal = 0;
    for (double hz : {2210.0, 3170.0, 4390.0, 5610.0, 6930.0}) metal += pm::sin(TAU * hz * t + hz) * 0.12;
    double x = f.high_pass(n.next() + metal, 3500, 0.7);
    v[i] = g.run(x, 12000, 0.9) * pm::exp(-t * 2.2) * (1 - pm::exp(-t * 300));
  }
  return one_sample("crash", to_pcm(v, 0.8), 60, note_hz(60), 64);
}

XmInstrument tom() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.5));
  double phase = 0;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    phase += TAU * (110 + 80 * pm::exp(-t * 12)) / RATE;
    v[i] = pm::sin(phase) * pm::exp(-t * 7);
  }
  return one_sample("tom", to_pcm(v), 60, note_hz(60), 64);
}

// Bass: a sawtooth through a resonant low-pass whose cutoff falls after the
// attack; the tail loops on whole cycles.
XmInstrument bass() {
  const double hz = 65.5;  // near C2, with a whole number of cycles in the loop
  size_t n = static_cast<size_t>(RATE * 2.0);
  std::vector<double> v(n);
  Svf f, g;
  for (size_t i = 0; i < n; i++) {
    double t = i / RATE;
    double cutoff = 260 + 1400 * pm::exp(-t * 9);
    double x = saw(hz, t, 3000) + 0.5 * pm::sin(TAU * hz * t);
    v[i] = pm::tanh(g.run(f.run(x, cutoff, 0.5), cutoff * 1.3, 1.0) * 1.4);
  }
  XmInstrument in = one_sample("bass", to_pcm(v), 36, hz, 64);
  // Loop the last 32 whole cycles (about half a second); the filter has
  // settled by then.
  size_t loop_len = static_cast<size_t>(std::lround(32 * RATE / hz));
  loop(&in, n - loop_len, loop_len);
  envelope(&in, {{0, 64}, {4, 60}, {40, 44}, {60, 40}}, 3, 2400);
  return in;
}

// Pad: five detuned band-limited saws, every frequency a multiple of 0.5 Hz so
// a two-second loop holds whole cycles of all of them. The two pads detune
// their voices differently, so the same chord on both sides sounds wide.
XmInstrument pad(const char* name, const double (&f)[5], const double (&ph)[5]) {
  size_t n = static_cast<size_t>(RATE * 2);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; i++) {
    double t = i / RATE, s = 0;
    for (int k = 0; k < 5; k++) s += saw(f[k], t + ph[k] / f[k], 9000);
    s += 0.4 * pm::sin(TAU * 130.75 * t);  // sub octave
    v[i] = s;
  }
  // Round off the top: a gentle fixed low-pass run twice around the loop so
  // the filter state at the loop point matches.
  Svf lp;
  std::vector<double> out(n);
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < n; i++) out[i] = lp.run(v[i], 6500, 1.1);
  XmInstrument in = one_sample(name, to_pcm(out, 0.9), 60, 261.5, 64);
  loop(&in, 0, n);
  envelope(&in, {{0, 0}, {14, 64}, {40, 52}}, 2, 700);
  return in;
}

XmInstrument lead() {
  size_t n = static_cast<size_t>(RATE * 1);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; i++) {
    double t = i / RATE;
    v[i] = saw(523.0, t, 14000) * 0.6 + saw(525.0, t + 0.2, 14000) * 0.35 + square(522.0, t + 0.3, 14000) * 0.3;
  }
  Svf lp;
  std::vector<double> out(n);
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < n; i++) out[i] = lp.run(v[i], 11000, 0.8);
  XmInstrument in = one_sample("lead", to_pcm(out), 72, 523.0, 64);
  loop(&in, 0, n);
  envelope(&in, {{0, 0}, {2, 64}, {12, 50}, {30, 44}}, 3, 1800);
  return in;
}

// A plucked two-operator FM tone for arpeggios.
XmInstrument pluck() {
  std::vector<double> v(static_cast<size_t>(RATE * 0.9));
  const double hz = note_hz(72);
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double index = 3.4 * pm::exp(-t * 11);
    v[i] = pm::sin(TAU * hz * t + index * pm::sin(TAU * hz * 2 * t)) * pm::exp(-t * 5.5);
  }
  return one_sample("pluck", to_pcm(v), 72, hz, 64);
}

XmInstrument bell() {
  std::vector<double> v(static_cast<size_t>(RATE * 3.0));
  const double hz = note_hz(72);
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE;
    double index = 3.0 * pm::exp(-t * 2.5);
    // A harmonic FM body (modulator at 3x) keeps the pitch clear; a weak
    // inharmonic partial that dies fast gives the strike its bell colour.
    double s = pm::sin(TAU * hz * t + index * pm::sin(TAU * hz * 3 * t));
    s += 0.3 * pm::sin(TAU * hz * 2.0 * t) * pm::exp(-t * 3);
    s += 0.25 * pm::sin(TAU * hz * 2.76 * t) * pm::exp(-t * 9);
    v[i] = s * pm::exp(-t * 1.4) * (1 - pm::exp(-t * 800));
  }
  return one_sample("bell", to_pcm(v), 72, hz, 64);
}

XmInstrument riser() {
  std::vector<double> v(static_cast<size_t>(RATE * 3.8));
  Noise n{2468};
  Svf f;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / RATE, k = t / 3.8;
    double x = f.run(n.next(), 300 + 9000 * k * k, 0.6);
    v[i] = x * k * k * (k < 0.97 ? 1 : (1 - k) / 0.03);
  }
  return one_sample("riser", to_pcm(v, 0.7), 60, note_hz(60), 64);
}

}  // namespace

std::vector<XmInstrument> synth_instruments() {
  const double narrow[] = {261.5, 260.5, 262.5, 261.0, 262.0}, narrow_phase[] = {0, 1.1, 2.3, 0.7, 1.9};
  const double wide[] = {261.5, 263.0, 260.0, 262.5, 260.5}, wide_phase[] = {0.4, 2.0, 0.9, 1.5, 2.7};
  return {kick(), snare(), clap(), hat(0.06, 70, "hat", 31337), hat(0.4, 9, "open hat", 4242), crash(), bass(),
          pad("pad", narrow, narrow_phase), lead(), pluck(), bell(), riser(), tom(),
          pad("pad wide", wide, wide_phase), shaker()};
}
