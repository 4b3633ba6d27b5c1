#pragma once
// Joins the tool palettes to the main window: they are made with it, keep their places in the
// profile when it closes, and answer the window's palette commands.
namespace cant::view {
void InstallPalettes();
}  // namespace cant::view
