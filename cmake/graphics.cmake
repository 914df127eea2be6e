# Placeholder until the graphics core lands: an empty interface library.
add_library(quarnel_gfx INTERFACE)
