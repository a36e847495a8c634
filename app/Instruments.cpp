#include "app/Instruments.h"

namespace instruments {

const std::array<const char*, Count> DisplayNames = {
    "Acoustic Guitar (Nylon)", "Acoustic Guitar (Steel)", "Electric Guitar (Jazz)", "Electric Guitar (Clean)",
    "Electric Guitar (Muted)", "Overdriven Guitar",       "Distortion Guitar",
};

namespace {
// Kept apart from the display names: the lookup compares against these.
const struct {
    const char* matchText;
    vb::Long program;
} kPrograms[Count] = {
    {"acoustic guitar (nylon)", 24}, {"acoustic guitar (steel)", 25}, {"electric guitar (jazz)", 26},
    {"electric guitar (clean)", 27}, {"electric guitar (muted)", 28}, {"overdriven guitar", 29},
    {"distortion guitar", 30},
};
}  // namespace

vb::Long GetInstrumentNumber(const std::string& name) {
    std::string lower = name;
    // The match texts are plain ASCII, so lowering ASCII letters decides every
    // match; other bytes stay as they are whatever the process locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& entry : kPrograms)
        if (lower == entry.matchText)
            return entry.program;
    return 0;
}

std::vector<int> Programs() {
    std::vector<int> programs;
    for (const auto& entry : kPrograms)
        programs.push_back(static_cast<int>(entry.program));
    return programs;
}

}  // namespace instruments
