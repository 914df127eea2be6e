#include "output_check.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace frontend {

namespace {

bool fail(int err, std::string &why)
{
    why = std::strerror(err);
    return false;
}

} // namespace

bool can_fill_dir(const std::string &path, std::string &why)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? can_write_file(path, why) : fail(errno, why);
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR, why);
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return fail(errno, why);
    return true;
}

bool can_write_file(const std::string &path, std::string &why)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR, why);
        return access(path.c_str(), W_OK) == 0 || fail(errno, why);
    }
    if (errno != ENOENT)
        return fail(errno, why);
    // A new file: its directory must take it.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0)
        return fail(errno, why);
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR, why);
    return access(dir.c_str(), W_OK | X_OK) == 0 || fail(errno, why);
}

} // namespace frontend
