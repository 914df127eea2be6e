#include "show/glass_window.h"

#include <SDL.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {

// The display libraries SDL tries write their own complaints to stderr (the
// Wayland client about XDG_RUNTIME_DIR, for one); SDL_GetError says what
// matters. Holds stderr on /dev/null while it lives.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(2))
    {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_;
};

class SdlWindow final : public GlassWindow {
  public:
    ~SdlWindow() override
    {
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool init(int scale, std::string &error)
    {
        const QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        // SDL falls back to drivers that show nothing; a window nobody sees is no window.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev" || driver.empty()) {
            error = "no display (SDL video driver '" + driver + "')";
            return false;
        }
        window_ =
            SDL_CreateWindow("quarnel-sim: the glass", SDL_WINDOWPOS_UNDEFINED,
                             SDL_WINDOWPOS_UNDEFINED, glass_width * scale, glass_height * scale, 0);
        if (window_)
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                         SDL_TEXTUREACCESS_STREAMING, glass_width, glass_height);
        if (!texture_) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    void show(const Image &glass) override
    {
        SDL_UpdateTexture(texture_, nullptr, glass.rgb.data(), glass.width * 3);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    bool closed() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT)
                closed_ = true;
        }
        return closed_;
    }

  private:
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<GlassWindow> GlassWindow::open(int scale, std::string &error)
{
    auto w = std::make_unique<SdlWindow>();
    if (!w->init(scale, error))
        return nullptr;
    return w;
}

} // namespace sim
