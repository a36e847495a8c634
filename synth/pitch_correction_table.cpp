// Written by bench/calibrate_pitch; do not edit by hand.
// Whole cents added to each key's pitch, per soundfont and guitar program;
// the sample rates that take each sample's fraction of a cent, and the
// whole cents measured with them.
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

const signed char kTimGM6mb_sf20_rated_24[] = {
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3, -3, -3, -1, -1, -1, -2, -2, -2, -2};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_25[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -1,
    -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_26[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3,
    -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_27[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3,
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -4, -4, -4, -4, -4, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_28[] = {
    -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -2,
    -2, -2, -2, -2, -2, -4, -4, -4, -4, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_29[] = {
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3,
    -3, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -2, -2, -3, -3, -3, -3, -3, -3};  // keys 28..69
const signed char kTimGM6mb_sf20_rated_30[] = {
    -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -2,
    -2, -2, -2, -2, -4, -4, -4, -4, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -3, -3, -3};  // keys 28..69
const ProgramPitchCorrection kTimGM6mb_sf20RatedPrograms[] = {
    {24, 28, 42, kTimGM6mb_sf20_rated_24},
    {25, 28, 42, kTimGM6mb_sf20_rated_25},
    {26, 28, 42, kTimGM6mb_sf20_rated_26},
    {27, 28, 42, kTimGM6mb_sf20_rated_27},
    {28, 28, 42, kTimGM6mb_sf20_rated_28},
    {29, 28, 42, kTimGM6mb_sf20_rated_29},
    {30, 28, 42, kTimGM6mb_sf20_rated_30},
};
const ShippedSampleRate kTimGM6mb_sf20Rates[] = {
    {285, 44103}, {286, 44094}, {287, 44109}, {288, 44108}, {289, 44101}, {290, 44102},
    {291, 44108}, {296, 44095}, {297, 44101}, {298, 44090}, {299, 44093}, {300, 44112},
    {301, 44098}, {302, 44108}, {303, 44093}, {304, 44111}, {305, 44109}, {306, 44103},
    {307, 44109}, {308, 44093}, {309, 44111}, {310, 44093}, {311, 44090}, {312, 44091},
    {315, 44097}, {316, 44093}, {317, 44092}, {318, 44088}, {320, 44109}, {321, 44110},
    {322, 44106}, {323, 44087}, {324, 44107}, {327, 44090}, {328, 44101}, {329, 44099},
    {330, 44110}, {331, 44094}, {373, 44108}, {374, 44109},
};

const SoundfontPitchCorrection kTable[] = {
    {"TimGM6mb.sf2", 5969788u, 0x8c98b4809724f95full, "measured 2026-12-15 with FluidSynth 2.3.1 at 48000 Hz", kTimGM6mb_sf20Programs, 7, kTimGM6mb_sf20Rates, 40, kTimGM6mb_sf20RatedPrograms},
};

}  // namespace

const SoundfontPitchCorrection* const kSoundfontPitchCorrections = kTable;
const std::size_t kSoundfontPitchCorrectionCount = sizeof kTable / sizeof kTable[0];

}  // namespace platform::synth
