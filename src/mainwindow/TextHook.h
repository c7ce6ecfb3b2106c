#pragma once
// The main window's side of the text overlay hook: reading the edit window's text settings.
// The hook itself (drawing, per-task state) lives in rules/TextOverlay.

#include "rules/TextOverlay.h"

class TfrmOption;

namespace vidmaro {

// Reads the text controls of the edit window and the values TextStyle, TextPosX and TextPosY.
// Main thread only.
TextOverlaySettings readTextOverlaySettings(const TfrmOption &form, const ProgramValues &values);

} // namespace vidmaro
