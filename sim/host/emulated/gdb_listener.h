// Where gdb connects: a TCP port on 127.0.0.1 ("PORT", 0 for any free one)
// or a unix socket path ("unix:PATH") that this creates and removes.
#pragma once

#include <string>

namespace sim {

class GdbListener {
  public:
    GdbListener() = default;
    ~GdbListener();
    GdbListener(const GdbListener &) = delete;
    GdbListener &operator=(const GdbListener &) = delete;

    // False, with the reason, when it cannot listen there.
    bool listen(const std::string &where, std::string &why);
    bool listening() const { return fd_ >= 0; }
    // "127.0.0.1:PORT" or the socket's path.
    const std::string &address() const { return address_; }
    // Waits for a debugger; -1 with the reason when none came (a signal).
    int accept(std::string &why);
    // Stops listening; removes the socket file.
    void close();

  private:
    bool bind_unix(const std::string &path, std::string &why);
    bool bind_loopback(const std::string &port, std::string &why);

    int fd_ = -1;
    std::string address_;
    std::string path_; // the unix socket's, to remove
};

} // namespace sim
