/*
 * Creates the directory on construction, aborting the process if that fails, and deletes the whole
 * tree on destruction.
 */
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>

#include <ftw.h>
#include <unistd.h>

namespace qtest {

TempDir::TempDir()
{
    char templ[] = "/tmp/quarnel-test-XXXXXX";
    if (!mkdtemp(templ)) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = templ;
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits contents before their directory, so each is empty when removed; FTW_PHYS
    // removes symbolic links without following them.
    nftw(
        path_.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace qtest
