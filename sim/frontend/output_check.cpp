#include "output_check.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/output_file.h"

namespace frontend {

namespace {

bool fail(int err, std::string &why)
{
    why = std::strerror(err);
    return false;
}

std::string directory_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What names one file however it is spelt: the device and inode of a file
// that exists, the real directory and the name of one that does not yet;
// "" for a pipe or a device, which several outputs may share.
std::string identity(const std::string &path)
{
    if (sim::is_standard_output(path))
        return path; // one stream: two outputs on it clash
    const std::string target = sim::output_target(path);
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return "";
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    char dir[PATH_MAX];
    if (!realpath(directory_of(target).c_str(), dir))
        return target;
    const auto slash = target.rfind('/');
    return std::string(dir) + "/" +
           (slash == std::string::npos ? target : target.substr(slash + 1));
}

// "glass-" five digits ".png": one picture of a series.
bool series_name(const char *name)
{
    if (std::strncmp(name, "glass-", 6) != 0)
        return false;
    for (int i = 6; i < 11; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    return std::strcmp(name + 11, ".png") == 0;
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
    // As the writers do: through a link to its file; a pipe or a device is
    // written in place, a file is made beside its name and renamed onto it.
    if (sim::is_standard_output(path))
        return true;
    const std::string target = sim::output_target(path);
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR, why);
        if (!S_ISREG(st.st_mode))
            return access(target.c_str(), W_OK) == 0 || fail(errno, why);
    } else if (errno != ENOENT) {
        return fail(errno, why);
    }
    const std::string dir = directory_of(target);
    if (stat(dir.c_str(), &st) != 0)
        return fail(errno, why);
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR, why);
    return access(dir.c_str(), W_OK | X_OK) == 0 || fail(errno, why);
}

std::string output_clash(const std::vector<std::string> &files, const std::string &board_binary)
{
    std::vector<std::string> seen;
    const std::string binary = board_binary.empty() ? "" : identity(board_binary);
    for (const std::string &f : files) {
        const std::string id = identity(f);
        if (id.empty())
            continue;
        if (id == binary)
            return f + " is the board binary itself";
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == id)
                return files[i] == f
                           ? (sim::is_standard_output(f) ? "two outputs go to standard output (-)"
                                                         : f + " is asked for twice")
                           : f + " and " + files[i] + " are one file";
        }
        seen.push_back(id);
    }
    return "";
}

bool holds_picture_series(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        if ((found = series_name(e->d_name)))
            break;
    }
    closedir(d);
    return found;
}

} // namespace frontend
