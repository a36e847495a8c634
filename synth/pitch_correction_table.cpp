// Written by bench/calibrate_pitch; do not edit by hand.
// Whole cents added to each key's pitch, per soundfont and guitar program.
#include "synth/pitch_correction.h"

namespace platform::synth {

namespace {

const signed char kTimGM6mb_sf20_24[] = {
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3, -3, -3, -1, -1, -1, -2, -2, -2, -2};  // keys 28..69
const signed char kTimGM6mb_sf20_25[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -1,
    -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2};  // keys 28..69
const signed char kTimGM6mb_sf20_26[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3,
    -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_27[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3,
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -4, -4, -4, -4, -4, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_28[] = {
    -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -2,
    -2, -2, -2, -2, -2, -4, -4, -4, -4, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_29[] = {
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3,
    -3, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3, -3, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_30[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -2,
    -2, -2, -2, -2, -4, -4, -4, -4, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -3, -3, -3};  // keys 28..69
const ProgramPitchCorrection kTimGM6mb_sf20Programs[] = {
    {24, 28, 42, kTimGM6mb_sf20_24},
    {25, 28, 42, kTimGM6mb_sf20_25},
    {26, 28, 42, kTimGM6mb_sf20_26},
    {27, 28, 42, kTimGM6mb_sf20_27},
    {28, 28, 42, kTimGM6mb_sf20_28},
    {29, 28, 42, kTimGM6mb_sf20_29},
    {30, 28, 42, kTimGM6mb_sf20_30},
};

const SoundfontPitchCorrection kTable[] = {
    {"TimGM6mb.sf2", 5969788u, 0x8c98b4809724f95full, "measured 2026-12-15 with FluidSynth 2.3.1 at 48000 Hz", kTimGM6mb_sf20Programs, 7},
};

}  // namespace

const SoundfontPitchCorrection* const kSoundfontPitchCorrections = kTable;
const std::size_t kSoundfontPitchCorrectionCount = sizeof kTable / sizeof kTable[0];

}  // namespace platform::synth
