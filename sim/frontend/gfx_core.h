// Which graphics core a board binary was linked with, from its ELF symbols.
#pragma once

#include <string>

namespace frontend {

// "lvgl" (LVGL's own lv_init and no stand-in), "standin" (the stand-in's
// symbols, in its namespace), or "unknown": no symbol table, neither, or a
// file that is no 32-bit little-endian ELF.
std::string board_binary_gfx_core(const std::string &path);

} // namespace frontend
