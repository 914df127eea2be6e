// The performance label: frame rate and processor load, bottom right on the
// system layer, rewritten about every 300 ms of library time.
#pragma once

#include <cstdint>

namespace standin {

void perf_reset();
// After every refresh pass: how long it took in library time and how many
// pixels it rendered.
void perf_after_pass(uint32_t elapsed, uint32_t px);
// The label's text; empty before the first refresh pass.
const char *perf_text();

} // namespace standin
