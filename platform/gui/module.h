// The GUI kit: windows, owner-drawn buttons, images, message boxes and the message loop, served by
// a GTK 3 backend or a headless one (chosen by the run time's switches //gui:, //script:,
// //screen:, //transcript:).
//
// The kit's state array is the public list `_KITSTATE` (state.h says what its elements hold).
// Each window gets a public variable named like the window, each control one named
// window + "_" + control (as "WIN1_BTN1"), holding its position in the registry.
#pragma once

namespace gui {

// Registers the module "GUIKIT": the kit's public procedures and its INIT procedure
// INITGRADIENTFUNC$. Also installs the unrecoverable-error box and the transcript's exit hook.
void registerModule();

}  // namespace gui
