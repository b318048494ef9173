// Switching the launcher between a foreground application and a UI element around the
// engine's UI. Each leaves the process type alone when it already is the wanted one.
#pragma once

// Makes the process a regular foreground application (which also brings it to the front).
void MakeForeground();
// Makes the process a UI element (no Dock icon, no menu bar, windows allowed).
void MakeBackground();
