#pragma once
// A sound device that never opens: the player then plays pictures only, on its own clock, as on
// a machine without sound.

#include "engine/TFFPlayer.h"

namespace playertest {

class NoSoundDevice : public TPlayAudioOutput {
public:
    bool Open(const QString &, int &, int &) override { return false; }
    int64_t BytesFree() override { return 0; }
    int64_t Write(const char *, int64_t) override { return -1; }
    int64_t PlayedUs() override { return 0; }
    void Suspend() override {}
    void Resume() override {}
};

} // namespace playertest
