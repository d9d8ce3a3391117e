// The compiled source of the precompiled-header targets (cmake/VelkTargets.cmake): empty.
