#pragma once
// The program's speech follows the user as the screen reader's own does
// (platform/speech.h): a key pressed in any of the program's windows, its
// menus and boxes included, cuts what the program is saying and drops what
// waits; a window coming to the front makes the other windows' waiting texts
// stale, and a window that goes takes its own with it. GUI thread only.
namespace vorlent::platform {

void make_speech_follow_the_user();

}  // namespace vorlent::platform
