#pragma once
// Plays a file into a widget of the main window. Not built yet: it never plays.

#include <QString>

class TFFPlayer {
public:
    bool IsPlaying() const { return false; }
    void Pause() {}
    void Resume() {}
    void Stop() {}
};
